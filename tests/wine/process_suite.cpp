// The one process runner (winmachine/process.h) on real processes: it
// waits for what a program leaves running, kills and names what outlives
// the time-out, and says why a program could not be run.
//
// Usage: process_suite.exe PROCESS_PROBE_EXE [CASE...]
#include <cstdio>

#include "registry_harness.h"

namespace {

std::wstring probe;  // process_probe.exe, as Windows names it

std::wstring probe_command(char const* mode, int seconds)
{
    return L"\"" + probe + L"\" " + widen(mode) + L" " + std::to_wstring(seconds);
}

// The copy the program leaves is waited for: its exit ends the run, not the program's.
void waits_for_what_it_leaves()
{
    run_result const result = run_process_tree(probe_command("leave-a-copy", 3), output_mode::discarded, 30);
    require_ran(result);
    if (result.exit_code != 7) {
        fail("exit status " + std::to_string(result.exit_code) + ", expected the program's own, 7");
    }
    if (result.milliseconds < 2500) {
        fail("returned after " + std::to_string(result.milliseconds) + " ms, before the copy's 3 s were up");
    }
}

// At the time-out, what still runs is named, then killed with all else.
void kills_and_names_what_outlives_the_time_out()
{
    run_result const result = run_process_tree(probe_command("leave-a-copy", 120), output_mode::discarded, 2);
    require_done(result.error);
    if (!result.hung) {
        fail("not reported hung");
    }
    if (result.still_running.size() != 1 || !same_registry_name(result.still_running.front(), L"process_probe.exe")) {
        std::string names;
        for (std::wstring const& name : result.still_running) {
            names += " [" + utf8(name) + "]";
        }
        fail("still running:" + names + ", expected [process_probe.exe]");
    }
    if (result.milliseconds < 1500 || result.milliseconds > 15000) {
        fail("took " + std::to_string(result.milliseconds) + " ms for a 2 s time-out");
    }
}

void says_why_it_cannot_start()
{
    run_result const result = run_process_tree(L"\"" + probe + L".missing\" stay 1", output_mode::discarded, 30);
    if (result.started || result.error.find("cannot start") == std::string::npos) {
        fail("started " + std::to_string(result.started) + ", error [" + result.error + "]");
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_suite.exe PROCESS_PROBE_EXE [CASE...]\n");
        return 2;
    }
    probe = widen(windows_path(argv[1]));
    std::vector<suite_case> const cases = {
        {"waits_for_what_it_leaves", waits_for_what_it_leaves},
        {"kills_and_names_what_outlives_the_time_out", kills_and_names_what_outlives_the_time_out},
        {"says_why_it_cannot_start", says_why_it_cannot_start},
    };
    return run_suite(cases, std::vector<std::string>(argv + 2, argv + argc), running_under_wow64());
}
