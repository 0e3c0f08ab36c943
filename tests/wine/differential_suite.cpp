// The stand-in against the real registry, on generated states: each state
// is written into the stand-in, where the tool's removal runs in-process,
// and into the real registry, where the real exe runs; the exit status and
// the resulting trees (both views) must agree. A difference fails, with
// the seed that replays it and the state. The states must also reach the
// statuses 0, 2 and 5 and, under WOW64, the other view: states that agree
// but never get there prove little.
//
// Usage: differential_suite.exe TOOL_EXE [--states N] [--budget-seconds T] [--seed S]
// The seed is also taken from DIFFERENTIAL_SEED; each run prints it. The
// run stops early, saying so, when the budget is spent (a slow machine, or
// the emulated VM), but never before 20 states nor before the spread is
// reached. Fewer than 20 states (a replay) print the spread without asking
// for it.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "registry_harness.h"
#include "standin_side.h"
#include "state_generator.h"

namespace {

void collect(HKEY key, bool other_view, REGSAM view, std::string const& path, std::vector<std::string>& tree)
{
    tree.push_back(outcome_line(other_view, path, ""));
    wchar_t name[256];
    BYTE data[4096];
    for (DWORD index = 0;; ++index) {
        DWORD name_size = 256;
        DWORD data_size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) {
            break;
        }
        std::wstring text(reinterpret_cast<wchar_t const*>(data), data_size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        tree.push_back(outcome_line(other_view, path, utf8(std::wstring(name, name_size)) + "=" + utf8(text)));
    }
    for (DWORD index = 0;; ++index) {
        DWORD name_size = 256;
        if (RegEnumKeyExW(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        HKEY subkey = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ | view, &subkey) == ERROR_SUCCESS) {
            collect(subkey, other_view, view, path + "\\" + utf8(std::wstring(name, name_size)), tree);
            RegCloseKey(subkey);
        }
    }
}

// The compared branches below SOFTWARE, in each view the tool can be seen from.
std::vector<std::string> real_tree(bool wow64)
{
    std::vector<std::string> tree;
    for (bool const other_view : {false, true}) {
        if (other_view && !wow64) {
            continue;
        }
        REGSAM const view = other_view ? view64 : view32;
        HKEY software_key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ | view, &software_key) != ERROR_SUCCESS) {
            fail("cannot open SOFTWARE");
            continue;
        }
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD name_size = 256;
            if (RegEnumKeyExW(software_key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            std::string const top = utf8(std::wstring(name, name_size));
            HKEY key = nullptr;
            if (in_compared_branch(top) && RegOpenKeyExW(software_key, name, 0, KEY_READ | view, &key) == ERROR_SUCCESS) {
                collect(key, other_view, view, top, tree);
                RegCloseKey(key);
            }
        }
        RegCloseKey(software_key);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

outcome run_on_real_registry(std::string const& exe, std::vector<registry_cases::step> const& steps, bool wow64)
{
    clear_test_keys();
    for (registry_cases::step const& step : steps) {
        apply(step);
    }
    run_result const result = run_tool(exe, {"/uninstall"});
    require_ran(result);
    outcome real{static_cast<std::int32_t>(result.exit_code), real_tree(wow64)};
    clear_test_keys();
    return real;
}

std::string differences(std::vector<std::string> const& standin, std::vector<std::string> const& real)
{
    std::vector<std::string> only_standin;
    std::vector<std::string> only_real;
    std::set_difference(standin.begin(), standin.end(), real.begin(), real.end(), std::back_inserter(only_standin));
    std::set_difference(real.begin(), real.end(), standin.begin(), standin.end(), std::back_inserter(only_real));
    std::string text;
    for (std::string const& line : only_standin) {
        text += "    only in the stand-in: " + line + "\n";
    }
    for (std::string const& line : only_real) {
        text += "    only in the registry: " + line + "\n";
    }
    return text;
}

// How far the states reached: each status the tool returned, and how many
// states left something in the other view.
struct spread {
    std::map<std::int32_t, unsigned long> statuses;
    unsigned long other_view = 0;
};

void count(spread& reached, outcome const& real)
{
    ++reached.statuses[real.status];
    if (std::any_of(real.tree.begin(), real.tree.end(),
                    [](std::string const& line) { return line.rfind(outcome_line(true, "", ""), 0) == 0; })) {
        ++reached.other_view;
    }
}

// What the states never reached, one "missing ..." phrase each; empty where nothing.
std::vector<std::string> not_reached(spread const& reached, bool wow64)
{
    std::vector<std::string> missing;
    for (std::int32_t const status : {0, 2, 5}) {
        if (reached.statuses.count(status) == 0) {
            missing.push_back("status " + std::to_string(status));
        }
    }
    if (wow64 && reached.other_view == 0) {
        missing.push_back("the other view");
    }
    return missing;
}

void print(spread const& reached, bool wow64)
{
    std::printf("spread: statuses");
    for (auto const& [status, states] : reached.statuses) {
        std::printf(" %d (%lu states)", static_cast<int>(status), states);
    }
    if (wow64) {
        std::printf(", other view in %lu states", reached.other_view);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: differential_suite TOOL_EXE [--states N] [--budget-seconds T] [--seed S]\n");
        return 2;
    }
    std::string const exe = windows_path(argv[1]);
    unsigned long states = 400;
    unsigned long budget_seconds = 180;
    char const* const seed_variable = std::getenv("DIFFERENTIAL_SEED");
    std::uint64_t seed = seed_variable != nullptr
                             ? std::strtoull(seed_variable, nullptr, 0)
                             : (static_cast<std::uint64_t>(std::time(nullptr)) << 16U) ^ GetTickCount();
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string const option = argv[i];
        if (option == "--states") {
            states = std::strtoul(argv[i + 1], nullptr, 0);
        } else if (option == "--budget-seconds") {
            budget_seconds = std::strtoul(argv[i + 1], nullptr, 0);
        } else if (option == "--seed") {
            seed = std::strtoull(argv[i + 1], nullptr, 0);
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    bool const wow64 = running_under_wow64();
    std::printf("differential suite on %s, tool %s\nseed %" PRIu64 " (replay: DIFFERENTIAL_SEED=%" PRIu64 ")\n",
                wow64 ? "64-bit Windows (WOW64)" : "32-bit Windows", exe.c_str(), seed, seed);
    std::fflush(stdout);

    // Fewer states than this replay a seed: the spread is printed, not asked for.
    constexpr unsigned long minimum_states = 20;
    bool const spread_required = states >= minimum_states;
    DWORD const start = GetTickCount();
    unsigned long ran = 0;
    unsigned long differing = 0;
    unsigned long failed = 0;
    spread reached;
    for (; ran < states; ++ran) {
        DWORD const elapsed_ms = GetTickCount() - start;
        // Past the budget only while the spread is still short.
        if (ran >= minimum_states && elapsed_ms / 1000 >= budget_seconds && not_reached(reached, wow64).empty()) {
            std::printf("budget of %lu s spent: stopping after %lu of %lu states\n", budget_seconds, ran, states);
            break;
        }
        std::uint64_t const state_seed = seed + ran;
        std::vector<registry_cases::step> const steps = state_generator::generate(state_seed, wow64);
        outcome const standin = run_on_standin(steps);
        outcome const real = run_on_real_registry(exe, steps, wow64);
        // Set-up, the run and the reading of the tree: a state any of them failed proves nothing.
        std::vector<std::string> const failures = take_failures();
        if (!failures.empty()) {
            ++failed;
            std::printf("[ FAIL ] state %lu (DIFFERENTIAL_SEED=%" PRIu64 " --states 1):\n", ran, state_seed);
            for (std::string const& failure : failures) {
                std::printf("         %s\n", failure.c_str());
            }
            std::fflush(stdout);
            continue;
        }
        count(reached, real);
        std::string const tree_differences = differences(standin.tree, real.tree);
        if (standin.status != real.status || !tree_differences.empty()) {
            ++differing;
            std::printf("[ DIFF ] state %lu (DIFFERENTIAL_SEED=%" PRIu64 " --states 1): status %d on the stand-in, "
                        "%d on the registry\n  state:\n%s%s",
                        ran, state_seed, static_cast<int>(standin.status), static_cast<int>(real.status),
                        state_generator::describe(steps).c_str(), tree_differences.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("%lu states in %lu s, %lu differing, %lu failed\n", ran, (GetTickCount() - start) / 1000, differing,
                failed);
    print(reached, wow64);
    std::vector<std::string> const missing = not_reached(reached, wow64);
    for (std::string const& what : missing) {
        std::printf("%s no state reached %s%s\n", spread_required ? "[ FAIL ]" : "[ NOTE ]", what.c_str(),
                    spread_required ? "" : " (not asked of a replay)");
    }
    bool const spread_reached = missing.empty() || !spread_required;
    return differing == 0 && failed == 0 && ran > 0 && spread_reached ? 0 : 1;
}
