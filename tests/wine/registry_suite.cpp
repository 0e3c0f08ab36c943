// Drives the real remove_install_keys.exe on a real registry: each case
// seeds HKEY_LOCAL_MACHINE, runs the exe once, and checks its exit code, its
// standard output, and the whole of HKEY_LOCAL_MACHINE in both views.
//
// A Windows program, so the same suite runs under Wine or on Windows.
// Usage: registry_suite.exe PATH_TO_EXE [CASE...]   (no CASE: all of them)
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "game_record.h"
#include "hostile_arguments.h"
#include "registry_cases.h"
#include "registry_harness.h"

namespace {

// Default arguments for every removal case: one with a space, one empty, and one made of printf
// directives.
std::vector<std::string> const arguments = {"/uninstall", "two words", "", "%s%n"};

// One run of the tool. The seed steps are applied first, and removed lists the keys expected to be
// gone afterwards. needs_wow64 is passed to run_suite with the case, and args and mode default to
// the standard arguments and a full read of the output.
struct removal_case {
    std::string name;
    std::vector<registry_cases::step> seed;
    std::vector<std::string> removed;  // tool view paths
    DWORD exit_code;
    bool needs_wow64 = false;
    std::vector<std::string> args = arguments;
    output_mode mode = output_mode::read_all;
};

// The shared table's cases, as the host suite runs them against the stand-in.
std::vector<removal_case> table_cases()
{
    std::vector<removal_case> cases;
    // Table cases keep the default arguments and output mode. Only the status is converted to
    // DWORD, and needs_two_views becomes needs_wow64.
    for (registry_cases::removal_case const& c : registry_cases::removal_cases()) {
        cases.push_back({c.name, c.seed, c.removed, static_cast<DWORD>(c.status), c.needs_two_views});
    }
    return cases;
}

// What a Windows command line holds: 32767 characters in all.
constexpr hostile_arguments::command_line_room windows_room{3000, 7, 4500};

// Whatever the command line holds, or wherever the output goes, the record
// and only the record is removed.
std::vector<removal_case> command_line_cases()
{
    // Every command-line case seeds the record and its neighbours and expects exit code 0 with
    // whole_record removed, so only the arguments and the output mode vary.
    auto const input_case = [](std::string name, std::vector<std::string> args,
                               output_mode mode = output_mode::read_all) {
        return removal_case{std::move(name), {registry_cases::record(), registry_cases::neighbours()},
                            record::whole_record, 0, false, std::move(args), mode};
    };
    std::vector<removal_case> cases;
    for (hostile_arguments::argument_case& c : hostile_arguments::cases(windows_room)) {
        cases.push_back(input_case(std::move(c.name), std::move(c.args)));
    }
    std::vector<std::string> const long_arguments =
        hostile_arguments::long_arguments(windows_room.long_count, windows_room.long_length);
    cases.push_back(input_case("output_closed", long_arguments, output_mode::closed));
    cases.push_back(input_case("output_reader_leaves_early", long_arguments, output_mode::reader_leaves_early));
    return cases;
}

void run_removal_case(std::string const& exe, removal_case const& c, bool wow64)
{
    // Clears first so that keys left by an earlier or failed case do not count toward this one.
    clear_test_keys();
    for (registry_cases::step const& step : c.seed) {
        apply(step);
    }
    // Records which record keys the seed created, so that a key the seed never made is not later
    // reported as removed.
    std::vector<bool> existed;
    for (std::wstring const& key : whole_record) {
        existed.push_back(key_exists(view32, key));
    }
    // Snapshot of both views, taken before the run, for expect_only_removed to compare against.
    hklm_state const before = take_hklm_state(wow64);

    run_result const result = run_tool(exe, c.args, c.mode);
    require_ran(result);

    if (result.exit_code != c.exit_code) {
        fail("exit code " + std::to_string(result.exit_code) + ", expected " + std::to_string(c.exit_code));
    }
    std::string const echo = expected_echo(exe, c.args);
    // Only a full read must match the echo exactly. Output of 2000 bytes or more is reported by
    // size alone, to keep the failure message short.
    if (c.mode == output_mode::read_all && result.out != echo) {
        fail(result.out.size() < 2000 ? "standard output was [" + result.out + "]"
                                      : "standard output differs: " + std::to_string(result.out.size()) +
                                            " bytes, " + std::to_string(echo.size()) + " expected");
    }
    // A reader that leaves early may get any prefix of the echo. With echo "ab", output "a"
    // passes, while output longer than the echo fails because the compared substring is shorter.
    if (c.mode == output_mode::reader_leaves_early && echo.compare(0, result.out.size(), result.out) != 0) {
        fail("standard output does not begin with the echo");
    }
    // The expected paths are narrow tool-view strings, widened so they can be matched against
    // whole_record.
    std::vector<std::wstring> removed;
    for (std::string const& key : c.removed) {
        removed.push_back(widen(key));
    }
    for (std::size_t i = 0; i < whole_record.size(); ++i) {
        std::wstring const& key = whole_record[i];
        bool const expect_gone = std::find(removed.begin(), removed.end(), key) != removed.end();
        bool const there = key_exists(view32, key);
        if (expect_gone && there) {
            fail(utf8(key) + " still there");
        } else if (!expect_gone && existed[i] && !there) {
            fail(utf8(key) + " was removed");
        }
    }
    // Checks everything else in HKEY_LOCAL_MACHINE in both views: nothing changed except the
    // removed keys.
    expect_only_removed(before, removed);
    clear_test_keys();
}

// RegDeleteKeyA itself, as the stand-in answers it, under a key of its own.
void run_deletion_case(registry_cases::deletion_case const& c)
{
    std::wstring const base = vendor + L"\\deletion_test";
    // Any tree left from an earlier run is deleted, then A\B\C (holding one value) and A\D are
    // built fresh under the base.
    require_done(delete_tree(view32, base));
    require_done(set_value(view32, base + L"\\A\\B\\C", L"name", L"data"));
    require_done(add_key(view32, base + L"\\A\\D"));
    HKEY key = nullptr;
    require_success(RegOpenKeyExW(HKEY_LOCAL_MACHINE, base.c_str(), 0, KEY_ALL_ACCESS | view32, &key), "open base");
    LONG const status = RegDeleteKeyA(key, c.path);
    // The handle is closed right after the call, before any check that could fail.
    RegCloseKey(key);
    if (status != c.status) {
        fail("RegDeleteKeyA answered " + std::to_string(status) + ", expected " + std::to_string(c.status));
    }
    std::vector<std::string> left;
    // The four keys are checked in a fixed order, so each case's left list must follow it. For
    // example, a successful deletion of "A\\D" leaves A, A\B, A\B\C.
    for (char const* path : {"A", "A\\B", "A\\B\\C", "A\\D"}) {
        if (key_exists(view32, base + L"\\" + widen(path))) {
            left.emplace_back(path);
        }
    }
    if (left != c.left) {
        std::string said;
        for (std::string const& path : left) {
            said += " " + path;
        }
        fail("keys left:" + said);
    }
    require_done(delete_tree(view32, base));
}

// The echo as bytes at the Windows boundary: each argument and CR LF.
void run_echo_case(std::string const& exe)
{
    // These arguments exercise command-line quoting: an empty argument, percent signs, a trailing
    // backslash and embedded quotes.
    std::vector<std::string> const args = {"a", "two words", "", "%s", "100%", "C:\\Program Files\\", "say \"hi\""};
    run_result const result = run_tool(exe, args);
    require_ran(result);
    std::string const expected = expected_echo(exe, args);
    if (result.out != expected) {
        fail("standard output was [" + result.out + "], expected [" + expected + "]");
    }
    // Nothing seeds the record here, so the tool must answer ERROR_FILE_NOT_FOUND. This depends on
    // earlier cases having cleared their keys.
    if (result.exit_code != ERROR_FILE_NOT_FOUND) {
        fail("exit code " + std::to_string(result.exit_code) + " with no record present");
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: registry_suite PATH_TO_EXE [CASE...]\n");
        return 2;
    }
    // The suite reports the tool's path in Windows form.
    std::string const exe = windows_path(argv[1]);
    bool const wow64 = running_under_wow64();
    std::printf("registry suite on %s, tool %s\n", wow64 ? "64-bit Windows (WOW64)" : "32-bit Windows", exe.c_str());

    std::vector<suite_case> cases;
    std::vector<removal_case> removals = table_cases();
    for (removal_case& c : command_line_cases()) {
        removals.push_back(std::move(c));
    }
    // Each lambda holds a reference into removals and deletions, so neither vector may change size
    // before run_suite returns.
    for (removal_case const& c : removals) {
        cases.push_back({c.name, [&exe, &c, wow64] { run_removal_case(exe, c, wow64); }, c.needs_wow64});
    }
    cases.push_back({"echo_at_windows_boundary", [&exe] { run_echo_case(exe); }});
    std::vector<registry_cases::deletion_case> const deletions = registry_cases::deletion_cases();
    for (registry_cases::deletion_case const& c : deletions) {
        cases.push_back({c.name, [&c] { run_deletion_case(c); }});
    }
    // The remaining arguments name the cases to run; with none, every case runs.
    return run_suite(cases, std::vector<std::string>(argv + 2, argv + argc), wow64);
}
