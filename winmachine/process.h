// Running a program and everything it starts, in a job object of its own:
// it is started suspended and joins the job before it runs, so that what it
// starts (an uninstaller's copy of itself, the tool) is waited for and, at
// the time-out, killed with it. A program that cannot join the job is not
// run at all. What went wrong is in the result; judging it is the caller's.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

// How long the tool, and an installer or uninstaller, may run before it is
// killed with all it started.
inline constexpr DWORD tool_timeout_seconds = 30;
inline constexpr DWORD installer_timeout_seconds = 300;

// Where the program's standard output goes.
enum class output_mode {
    discarded,            // NUL, as standard input and error too
    read_all,             // a pipe read to the end
    closed,               // no standard output handle at all
    reader_leaves_early,  // a small pipe whose reader takes one chunk and goes
};

struct run_result {
    bool started = false;          // it ran in the job
    DWORD exit_code = 0xFFFFFFFF;  // of the process started; 0xFFFFFFFF where it did not end by itself
    bool hung = false;             // processes of the job still ran at the time-out: all were killed
    DWORD milliseconds = 0;
    std::string out;    // standard output, where read
    std::string error;  // why it could not be run or watched; empty where it was
    // The image names of the job's processes still alive at the time-out,
    // before they were killed; empty where they could not be listed.
    std::vector<std::wstring> still_running = {};
};

// Starts the command line (its first word names the program) and waits until
// every process of its job has ended, at most timeout_seconds in all.
run_result run_process_tree(std::wstring const& command_line, output_mode output, DWORD timeout_seconds);
// The same with the program and the command line as bytes in the ANSI code
// page, passed on as they are (the C runtime's arguments are such bytes).
run_result run_process_tree_ansi(std::string const& exe, std::string const& command_line, output_mode output,
                                 DWORD timeout_seconds);

// One argument quoted so that the C runtime splits it back unchanged.
std::string quote_argument(std::string const& argument);
