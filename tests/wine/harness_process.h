// Starting programs for the Windows suites: each in a job of its own, its
// standard output read on a thread of its own, killed with all it started
// when it outlives its time-out. Reports what went wrong in the result and
// leaves judging it to the caller.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

struct run_result {
    DWORD exit_code;  // 0xFFFFFFFF where the process did not start or was killed
    std::string out;
    // Why the run did not go as asked (the program did not start, its output
    // could not be read, it outlived its time-out and was killed); empty
    // where it did.
    std::string failure = {};
};

enum class output_mode {
    read_all,             // a pipe read to the end
    closed,               // no standard output handle at all
    reader_leaves_early,  // a small pipe whose reader takes one chunk and goes
};

// How long a test waits for the tool, and for an installer or uninstaller,
// before it kills the process with all it started.
inline constexpr DWORD tool_timeout_seconds = 30;
inline constexpr DWORD installer_timeout_seconds = 300;

// Starts exe with each argument quoted so the C runtime splits it back
// unchanged, and waits for it, at most tool_timeout_seconds.
run_result run_tool(std::string const& exe, std::vector<std::string> const& args,
                    output_mode mode = output_mode::read_all);
// The same with a command line as it stands.
run_result run_process(std::string const& exe, std::string const& command_line,
                       output_mode mode = output_mode::read_all, DWORD timeout_seconds = tool_timeout_seconds);
// What the tool writes for these arguments: each on a line of its own, CR LF.
std::string expected_echo(std::string const& exe, std::vector<std::string> const& args);

// A path in the temporary folder, with no file there yet.
std::string temp_file(char const* name);
// The file's bytes; empty where it cannot be read.
std::string read_file(std::string const& path);
