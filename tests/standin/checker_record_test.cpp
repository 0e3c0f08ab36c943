// The checker's record, which the build generates from the fixture
// (uninstaller_check/game_record_data.cmake), against the fixture as the
// tests' own reader takes it: the same keys and values, in the same order.
#include <gtest/gtest.h>

#include <string>

#include "game_record_data.h"
#include "game_record.h"
#include "game_record_fixture.h"

namespace {

// The fixture is ASCII; anything else shows as '?', and differs.
std::string ascii(wchar_t const* text)
{
    std::string out;
    for (; text != nullptr && *text != L'\0'; ++text) {
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

TEST(CheckerRecord, HoldsTheFixturesKeysAndValuesInOrder)
{
    std::vector<reg_file::entry> const fixture = reg_file::parse(game_record_fixture);
    ASSERT_EQ(std::size(fixture_entries), fixture.size());
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + ": " + fixture[i].path);
        fixture_entry const& generated = fixture_entries[i];
        EXPECT_EQ(generated.root == fixture_root::current_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE",
                  fixture[i].root);
        EXPECT_EQ(ascii(generated.path), fixture[i].path);
        EXPECT_EQ(generated.name != nullptr, fixture[i].is_value);
        if (fixture[i].is_value) {
            EXPECT_EQ(ascii(generated.name), fixture[i].name);
            EXPECT_EQ(ascii(generated.data), fixture[i].data);
        }
    }
}

// The first key is the game key, as the checker takes it.
TEST(CheckerRecord, StartsWithTheGameKey)
{
    EXPECT_EQ(ascii(fixture_entries[0].path), record::game_key);
    EXPECT_EQ(fixture_entries[0].name, nullptr);
}

}  // namespace
