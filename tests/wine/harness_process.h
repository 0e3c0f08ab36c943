// Starting programs for the Windows suites, through winmachine's one runner
// (process.h): the tool with its arguments quoted, and its expected echo;
// temporary files and their bytes.
#pragma once

#include <string>
#include <vector>

#include "winmachine/process.h"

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
