// The shared registry cases on the real registry, for the Windows suites:
// their seed steps and clearing written through winmachine (registry.h),
// a failed step failing the running case, and the whole-tree check.
#pragma once

#include <source_location>
#include <string>
#include <vector>

#include "harness_suite.h"
#include "winmachine/registry.h"
#include "registry_cases.h"

// One seed step of the shared registry cases, written through the
// platform's API: the tool view is the 32-bit view.
void apply(registry_cases::step const& step, std::source_location where = std::source_location::current());
// Removes everything the cases write, in both views and under the user.
void clear_test_keys(std::source_location where = std::source_location::current());

// Fails unless HKEY_LOCAL_MACHINE is what it was, less exactly these keys
// (32-bit view paths) and their values, in either view.
void expect_only_removed(hklm_state const& before, std::vector<std::wstring> const& removed,
                         std::source_location where = std::source_location::current());
