// The entry point called in-process with argument counts no Linux kernel
// hands a process: zero and below.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "record.h"
#include "registry_standin.h"

// The tool's entry point, called in-process so argc can be zero or negative, which no spawned
// process gets.
int tool_main(int argc, char* argv[], char* envp[]);

namespace {

// Runs the entry point with standard output sent to a temporary file.
std::string echo_of(int argc, char* argv[], int& result)
{
    std::FILE* const capture = std::tmpfile();
    EXPECT_NE(capture, nullptr);
    std::fflush(stdout);
    // Flushing first and saving descriptor 1 keeps earlier buffered text out of the capture and
    // lets stdout be put back afterwards.
    int const saved_stdout = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);

    char* envp[] = {nullptr};
    result = tool_main(argc, argv, envp);

    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    std::string written;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
        written += static_cast<char>(c);
    }
    std::fclose(capture);
    return written;
}

class EntryWithoutArguments : public testing::TestWithParam<int> {};

TEST_P(EntryWithoutArguments, WritesNothingAndStillRemovesTheRecord)
{
    standin::reset();
    record::install();
    char program[] = "never echoed";
    char* argv[] = {program, nullptr};

    int result = -1;
    // With argc 0, argv points at its terminating null; with a negative count argv still holds a
    // program name, which must not appear in the output.
    EXPECT_EQ(echo_of(GetParam(), GetParam() == 0 ? argv + 1 : argv, result), "");

    // Three deletion calls and the game key gone: the removal runs whatever argc holds.
    EXPECT_EQ(standin::calls().size(), 3U);
    EXPECT_FALSE(standin::key_exists(HKEY_LOCAL_MACHINE, record::game_key));
    EXPECT_EQ(result, 0);
}

// -2147483647 - 1 is INT_MIN, written so because 2147483648 does not fit an int; the name negates
// it as long long for the same reason.
INSTANTIATE_TEST_SUITE_P(ArgumentCounts, EntryWithoutArguments, testing::Values(0, -1, -2147483647 - 1),
                         [](testing::TestParamInfo<int> const& case_info) {
                             return case_info.param == 0 ? std::string("zero")
                                                    : "minus_" + std::to_string(-static_cast<long long>(case_info.param));
                         });

TEST(Entry, ReturnsTheGameKeyStatusUnchanged)
{
    standin::reset();
    record::install();
    // A subkey the record lacks makes the game key deletion fail, so the status checked is
    // nonzero.
    standin::add_key(HKEY_LOCAL_MACHINE, record::game_key + "\\patches");
    char program[] = "remove_install_keys";
    char* argv[] = {program, nullptr};

    int result = -1;
    EXPECT_EQ(echo_of(1, argv, result), "remove_install_keys\n");
    EXPECT_EQ(result, 5);
    // The return value is the last call's status, the game key's, passed through as is.
    EXPECT_EQ(result, standin::calls().back().status);
}

}  // namespace
