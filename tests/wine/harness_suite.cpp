/*
 * Collects test failures and runs suite cases. Failures go into one function-local list: fail
 * appends "file:line: text", and the require_ and expect_ helpers turn status codes, failure
 * texts, process results and tree differences into such entries. run_suite runs each chosen case
 * and judges it by whether the list is empty afterwards, then prints and clears the list.
 * take_failures hands the list over and empties it, for callers that run their own loop. A case's
 * failures must be read before the next case runs, because every case shares the list.
 */
#include "harness_suite.h"

#include <algorithm>
#include <cstdio>

#include "winmachine/text.h"

namespace {

// Failures are collected per case and printed by run_suite.
std::vector<std::string>& failures()
{
    // A function-local static is built on first use, so fail works even when called during static
    // initialisation.
    static std::vector<std::string> list;
    return list;
}

}  // namespace

void fail(std::string const& what, std::source_location where)
{
    failures().push_back(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": " + what);
}

std::vector<std::string> take_failures()
{
    std::vector<std::string> taken;
    // Swapping hands over the entries and leaves the shared list empty for the next state.
    taken.swap(failures());
    return taken;
}

void require_success(LONG status, std::string const& what, std::source_location where)
{
    if (status != ERROR_SUCCESS) {
        fail(what + ": status " + std::to_string(status), where);
    }
}

void require_done(std::string const& failure, std::source_location where)
{
    if (!failure.empty()) {
        fail(failure, where);
    }
}

void require_ran(run_result const& result, std::source_location where)
{
    require_done(result.error, where);
    if (result.hung) {
        std::string names;
        for (std::wstring const& name : result.still_running) {
            // Names the processes still running after the kill, separated by commas.
            names += (names.empty() ? "" : ", ") + utf8(name);
        }
        fail("did not end within its time-out and was killed, with all it started (still running: " + names + ")",
             where);
    }
}

void expect_same_tree(std::vector<std::wstring> const& actual, std::vector<std::wstring> const& expected,
                      std::string const& view_name, std::source_location where)
{
    for (std::string const& difference : tree_differences(actual, expected, view_name)) {
        fail(difference, where);
    }
}

void expect_only_removed(hklm_state const& before, hklm_state const& after, std::vector<std::wstring> const& removed,
                         std::source_location where)
{
    for (std::string const& difference : only_removed_differences(before, after, removed)) {
        fail(difference, where);
    }
}

int run_suite(std::vector<suite_case> const& cases, std::vector<std::string> const& chosen, bool wow64)
{
    // Every name is checked before any case runs, so a misspelt name returns 2 without touching
    // the registry.
    for (std::string const& name : chosen) {
        if (std::none_of(cases.begin(), cases.end(), [&name](suite_case const& c) { return name == c.name; })) {
            std::fprintf(stderr, "no case named %s\n", name.c_str());
            return 2;
        }
    }
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (suite_case const& c : cases) {
        // An empty choice runs every case.
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end()) {
            continue;
        }
        if (c.needs_wow64 && !wow64) {
            ++skipped;
            std::printf("[ SKIP ] %s (one registry view on 32-bit Windows)\n", c.name.c_str());
            continue;
        }
        DWORD const start = GetTickCount();
        c.run();
        // Unsigned subtraction keeps the elapsed time right even if GetTickCount wraps during the
        // case.
        DWORD const elapsed = GetTickCount() - start;
        // Anything added to the list, including entries left over from before the first case,
        // counts against the case that just ran.
        if (failures().empty()) {
            ++passed;
            std::printf("[ PASS ] %s (%lu ms)\n", c.name.c_str(), elapsed);
        } else {
            ++failed;
            std::printf("[ FAIL ] %s (%lu ms)\n", c.name.c_str(), elapsed);
            for (std::string const& failure : failures()) {
                std::printf("         %s\n", failure.c_str());
            }
        }
        // Clearing here gives the next case an empty list.
        failures().clear();
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    // A run in which no case ran proves nothing.
    return failed == 0 && passed > 0 ? 0 : 1;
}
