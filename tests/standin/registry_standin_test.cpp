// The stand-in answers as the real registry does (as measured under Wine).
#include "registry_standin.h"

#include "registry_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class StandinDeletion : public testing::TestWithParam<registry_cases::deletion_case> {};

// The shared table's deletions, which the Windows suite runs on the real
// registry: seeded with A\B\C, where C holds a value, and A\D.
TEST_P(StandinDeletion, AnswersAsTheRegistryDoes)
{
    // Reset so that every parameterised case starts from the same seeded tree.
    standin::reset();
    // Setting a value under A\B\C also creates A and A\B, as the spelling test below shows parents
    // appearing in the snapshot.
    standin::set_value(HKEY_LOCAL_MACHINE, "A\\B\\C", "name", "data");
    standin::add_key(HKEY_LOCAL_MACHINE, "A\\D");

    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, GetParam().path), GetParam().status);
    std::vector<std::string> keys;
    for (std::string const& line : standin::snapshot(HKEY_LOCAL_MACHINE)) {
        // Value lines carry a tab after the key path, so lines without one are the remaining keys.
        if (line.find('\t') == std::string::npos) {
            keys.push_back(line);
        }
    }
    EXPECT_EQ(keys, GetParam().left);
    if (standin::key_exists(HKEY_LOCAL_MACHINE, "A\\B\\C")) {
        // Sorted, the tree is A, A\B, A\B\C, its value line, then A\D; the tab sorts before any
        // backslash, so index 3 is C's value, which must survive unchanged wherever C itself does.
        EXPECT_EQ(standin::snapshot(HKEY_LOCAL_MACHINE)[3], "A\\B\\C\tname=data");
    }
}

INSTANTIATE_TEST_SUITE_P(SharedTable, StandinDeletion, testing::ValuesIn(registry_cases::deletion_cases()),
                         [](testing::TestParamInfo<registry_cases::deletion_case> const& case_info) {
                             // Each instance is named after its table row.
                             return case_info.param.name;
                         });

TEST(Standin, TheRootItselfIsNotDeleted)
{
    standin::reset();
    standin::add_key(HKEY_LOCAL_MACHINE, "A");
    // Win32 codes: an empty path is refused with 5 (access denied), and a lone backslash with 161
    // (bad path name).
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), 5);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "\\"), 161);
    EXPECT_TRUE(standin::key_exists(HKEY_LOCAL_MACHINE, "A"));
}

TEST(Standin, TheToolSeesOneViewOfTheLocalMachine)
{
    standin::reset();
    standin::add_key(HKEY_LOCAL_MACHINE, "A", standin::registry_view::other);
    // The tool's view of the local machine does not see a key written in the other view, so
    // deletion reports 2 (not found) and the key stays.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A"), 2);
    EXPECT_TRUE(standin::key_exists(HKEY_LOCAL_MACHINE, "A", standin::registry_view::other));
    EXPECT_FALSE(standin::key_exists(HKEY_LOCAL_MACHINE, "A"));
}

TEST(Standin, RootsAreSeparateAndUnknownRootsAreRefused)
{
    standin::reset();
    standin::add_key(HKEY_CURRENT_USER, "A");
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A"), 2);
    // Lookup ignores case: "a" finds "A".
    EXPECT_TRUE(standin::key_exists(HKEY_CURRENT_USER, "a"));
    EXPECT_EQ(RegDeleteKeyA(static_cast<HKEY>(99), "A"), 6);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), 0);
    EXPECT_FALSE(standin::key_exists(HKEY_CURRENT_USER, "A"));
}

TEST(Standin, KeepsTheFirstSpellingOfAName)
{
    standin::reset();
    standin::add_key(HKEY_LOCAL_MACHINE, "Games\\Kestry");
    // The second spelling differs only in case, so it reaches the same keys, and the snapshot
    // keeps the spelling that created them.
    standin::set_value(HKEY_LOCAL_MACHINE, "GAMES\\kestry", "Dir", "C:\\");
    EXPECT_EQ(standin::snapshot(HKEY_LOCAL_MACHINE),
              (std::vector<std::string>{"Games", "Games\\Kestry", "Games\\Kestry\tDir=C:\\"}));
}

TEST(Standin, FileBackedRegistrySurvivesARoundTrip)
{
    standin::reset();
    standin::set_value(HKEY_LOCAL_MACHINE, "A\\B", "Dir", "C:\\Games\\With Blank");
    standin::add_key(HKEY_CURRENT_USER, "U\\V");
    // Quotes and backslashes in a value's name and data check that the file format escapes them
    // and reads them back.
    standin::set_value(HKEY_LOCAL_MACHINE, "A\\Quote", "say \"hi\"", "back\\slash");
    std::vector<std::string> const machine = standin::snapshot(HKEY_LOCAL_MACHINE);
    std::vector<std::string> const user = standin::snapshot(HKEY_CURRENT_USER);
    std::string const file = testing::TempDir() + "standin_round_trip.reg";

    standin::save(file);
    standin::reset();
    standin::load(file);
    // The file is no longer needed once loaded; the comparison uses the snapshots held in memory.
    std::remove(file.c_str());

    EXPECT_EQ(standin::snapshot(HKEY_LOCAL_MACHINE), machine);
    EXPECT_EQ(standin::snapshot(HKEY_CURRENT_USER), user);
}

}  // namespace
