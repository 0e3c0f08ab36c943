// The registry through the platform's own API, for the Windows suites:
// setting up states (a failed step fails the running case) and taking the
// whole of HKEY_LOCAL_MACHINE (which leaves judging it to the caller).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <source_location>
#include <string>
#include <vector>

#include "harness_suite.h"
#include "harness_tree_diff.h"
#include "registry_cases.h"

// The two registry views a 32-bit program can name; on 32-bit Windows both
// are the one registry.
extern REGSAM const view32;
extern REGSAM const view64;

bool running_under_wow64();

void set_value(REGSAM view, std::wstring const& path, std::wstring const& name, std::wstring const& data,
               std::source_location where = std::source_location::current());
void add_key(REGSAM view, std::wstring const& path, std::source_location where = std::source_location::current());
void delete_tree(REGSAM view, std::wstring const& path, std::source_location where = std::source_location::current());
bool key_exists(REGSAM view, std::wstring const& path);

// One seed step of the shared registry cases, written through the
// platform's API: the tool view is the 32-bit view.
void apply(registry_cases::step const& step, std::source_location where = std::source_location::current());
// Removes everything the cases write, in both views and under the user.
void clear_test_keys(std::source_location where = std::source_location::current());

// HKEY_LOCAL_MACHINE as it is now (see hklm_state): on Wine one save of
// the whole tree (quick: one request), elsewhere a walk of each view.
hklm_state take_hklm_state(bool wow64);
// Fails unless HKEY_LOCAL_MACHINE is what it was, less exactly these keys
// (32-bit view paths) and their values, in either view.
void expect_only_removed(hklm_state const& before, std::vector<std::wstring> const& removed,
                         std::source_location where = std::source_location::current());
