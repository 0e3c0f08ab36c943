// Running an installer or uninstaller and everything it starts: an
// uninstaller that copies itself to the temporary folder and returns at
// once is done only when its copy is.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

struct tree_run {
    bool started;
    DWORD start_error;  // why it did not start: CreateProcess, or joining the job
    bool hung;          // processes still ran at the time-out: all were killed
    DWORD exit_code;    // of the process started
    DWORD milliseconds;
    std::string error;  // could not run or watch the processes: nothing can be read from the machine
    std::vector<std::wstring> still_running;  // image names of the job's processes at the time-out, before the kill
};

// Starts the command line in a job object of its own and waits until every
// process in the job has ended, at most timeout_seconds in all.
tree_run run_process_tree(std::wstring const& command_line, DWORD timeout_seconds);
