// The case runner of the Windows suites: each case runs, its failures are
// collected with where in the source they were raised, and a line is
// printed for it. Also the checks that fail the running case, and the
// wrapper that turns an error winmachine returns into a failure.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "harness_process.h"
#include "winmachine/tree_diff.h"

// Records a failure of the running case, naming the file and line.
void fail(std::string const& what, std::source_location where = std::source_location::current());
void require_success(LONG status, std::string const& what,
                     std::source_location where = std::source_location::current());
// Fails where a step returned why it failed (non-empty).
void require_done(std::string const& failure, std::source_location where = std::source_location::current());

// Fails where the program could not be run or watched, or outlived its time-out.
void require_ran(run_result const& result, std::source_location where = std::source_location::current());

// Fails once for each line the two snapshots do not share.
void expect_same_tree(std::vector<std::wstring> const& actual, std::vector<std::wstring> const& expected,
                      std::string const& view_name, std::source_location where = std::source_location::current());
// Fails unless after is before less exactly these keys (32-bit view paths)
// and their values, in either view.
void expect_only_removed(hklm_state const& before, hklm_state const& after, std::vector<std::wstring> const& removed,
                         std::source_location where = std::source_location::current());

// The failures raised since the last call, or since the running case
// began, handed over and forgotten: for a program that runs its own loop
// instead of run_suite.
std::vector<std::string> take_failures();

struct suite_case {
    std::string name;
    std::function<void()> run;
    bool needs_wow64 = false;
};
// Runs the chosen cases (all where none is chosen) and prints a line for
// each; 0 when all passed and at least one ran.
int run_suite(std::vector<suite_case> const& cases, std::vector<std::string> const& chosen, bool wow64);
