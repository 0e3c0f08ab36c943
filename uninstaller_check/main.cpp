// uninstaller_check: installs an NSIS, Inno Setup or MSI package silently,
// shapes the game's record as a player's machine may have it, runs the
// package's own uninstaller the system's silent way and judges from the
// state afterwards whether it ran the tool and acted on its status.
#include "installed_package.h"
#include "winmachine/msi.h"
#include "winmachine/process.h"
#include "winmachine/text.h"
#include "report.h"
#include "scenarios.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace {

// Printed to stdout for --help, and to stderr ahead of a refusal of the options.
char const usage[] =
    "usage: uninstaller_check PACKAGE [--scenario NAME]... [--nsis-mode in-place|as-users-run-it]\n"
    "                         [--timeout S] [--junit FILE] [--i-am-on-a-throwaway-machine]\n"
    "       uninstaller_check PACKAGE --install-only --state FILE [--timeout S] [--junit FILE]\n"
    "       uninstaller_check [PACKAGE] --from-installed FILE [--scenario NAME]... [options]\n"
    "       uninstaller_check --list-scenarios\n"
    "Installs the package silently, runs its uninstaller in each scenario and judges the result.\n"
    "Scenarios: every one --list-scenarios names, one a line (default: all).\n"
    "It changes HKEY_LOCAL_MACHINE and installs software: it runs only inside a Wine prefix,\n"
    "or on a throwaway machine (Windows Sandbox, a VM snapshot) with --i-am-on-a-throwaway-machine.\n"
    "Exit status: 0 every case passed, 1 a case failed or the install did, 2 refused.\n";

// in_place comes from --nsis-mode; state names the file --install-only writes, from_installed the
// one read instead of installing.
struct options {
    std::wstring package;
    std::vector<std::string> scenarios;
    bool in_place = false;
    DWORD timeout_seconds = installer_timeout_seconds;
    std::wstring junit;
    bool throwaway = false;
    bool install_only = false;
    std::wstring state;
    std::wstring from_installed;
    bool list_scenarios = false;
};

// Exit status 2, the "refused" of the usage text.
int refuse(std::string const& why)
{
    std::fprintf(stderr, "uninstaller_check: %s\n", why.c_str());
    return 2;
}

bool inside_wine()
{
    // Wine's ntdll exports wine_get_version and Windows' does not, so the export tells the two
    // apart.
    HMODULE const ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Empty where the options are good, else why not.
std::string parse(std::vector<std::wstring> const& args, options& o, bool& help)
{
    // An option given as the last argument has no value, so it falls to the '-' branch and is
    // refused as unknown or missing its value; value() advances i, so the loop skips the argument
    // it consumed. Errors return at once: an error before --help is refused, while --help before
    // an error wins, as main checks help first.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const arg = utf8(args[i]);
        bool const has_value = i + 1 < args.size();
        auto const value = [&] { return args[++i]; };
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--list-scenarios") {
            o.list_scenarios = true;
        } else if (arg == "--scenario" && has_value) {
            std::string const name = utf8(value());
            if (std::none_of(scenarios().begin(), scenarios().end(),
                             [&](scenario const& s) { return name == s.name; })) {
                return "no scenario named " + name;
            }
            // A name given twice is kept twice, but main runs each scenario at most once, walking
            // the table.
            o.scenarios.push_back(name);
        } else if (arg == "--nsis-mode" && has_value) {
            std::string const mode = utf8(value());
            if (mode != "in-place" && mode != "as-users-run-it") {
                return "--nsis-mode takes in-place or as-users-run-it, not " + mode;
            }
            o.in_place = mode == "in-place";
        } else if (arg == "--timeout" && has_value) {
            std::wstring const seconds = value();
            wchar_t* end = nullptr;
            unsigned long const parsed = std::wcstoul(seconds.c_str(), &end, 10);
            // The whole text must be digits, end reaching the terminator, so "30s" is refused, as
            // is 0; the upper bound is one day.
            if (seconds.empty() || *end != L'\0' || parsed == 0 || parsed > 86400) {
                return "--timeout takes seconds from 1 to 86400, not " + utf8(seconds);
            }
            o.timeout_seconds = static_cast<DWORD>(parsed);
        } else if (arg == "--junit" && has_value) {
            o.junit = value();
        } else if (arg == "--state" && has_value) {
            o.state = value();
        } else if (arg == "--from-installed" && has_value) {
            o.from_installed = value();
        } else if (arg == "--install-only") {
            o.install_only = true;
        } else if (arg == "--i-am-on-a-throwaway-machine") {
            o.throwaway = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option or missing value: " + arg;
        } else if (o.package.empty()) {
            o.package = args[i];
        } else {
            return "more than one package: " + arg;
        }
    }
    // --list-scenarios is good only on its own; help wins over whatever else was found.
    if (help || (o.list_scenarios && args.size() == 1)) {
        return {};
    }
    if (o.list_scenarios) {
        return "--list-scenarios takes nothing else";
    }
    if (o.install_only && (o.state.empty() || !o.from_installed.empty())) {
        return "--install-only needs --state FILE, and no --from-installed";
    }
    // With --from-installed the state file names the package, so PACKAGE may be left out.
    if (o.package.empty() && o.from_installed.empty()) {
        return "no package given";
    }
    return {};
}

// A Unix path as Wine shows it (Z:), anything else as it is.
std::wstring windows_path_of(std::wstring const& path)
{
    return from_utf8(windows_path(utf8(path)));
}

// Reads 1 MiB at a time until bytes_read_to_tell or the end is reached, so the content may pass
// the limit by less than one chunk. readable is false only when the file cannot be opened; a
// failing read just ends with what was read.
std::string read_start(std::wstring const& path, bool& readable)
{
    std::string content;
    HANDLE const file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    readable = file != INVALID_HANDLE_VALUE;
    if (!readable) {
        return content;
    }
    std::vector<char> buffer(1 << 20);
    DWORD got = 0;
    while (content.size() < bytes_read_to_tell &&
           ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
        content.append(buffer.data(), got);
    }
    CloseHandle(file);
    return content;
}

// "an MSI, NSIS or Inno Setup", from the table.
std::string systems_named()
{
    std::string names;
    auto const& table = installer_systems();
    // Nothing before the first name, " or " before the last, ", " elsewhere: three rows give "A, B
    // or C", one row its name alone.
    for (std::size_t i = 0; i < table.size(); ++i) {
        names += i == 0 ? "" : i + 1 == table.size() ? " or " : ", ";
        names += table[i].name;
    }
    return names;
}

void say(std::string const& line)
{
    // Flushed so each progress line shows at once, during a long install.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void say_installed(installed_package const& installed)
{
    say("installed: entry " + describe(installed.entry) + ", " + std::to_string(installed.files.size()) +
        " files in " + utf8(installed.install_folder) + "; " +
        (installed.installer_wrote_record ? "the installer wrote the record"
                                          : "the installer wrote no record: the checker writes it, as the game would"));
}

}  // namespace

int main()
{
    int count = 0;
    // The program's own name is skipped, min keeping a count of 0 from reaching past the end; the
    // array goes back through LocalFree once copied.
    wchar_t** const argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> const args(argv + std::min(count, 1), argv + count);
    LocalFree(argv);

    options o;
    bool help = false;
    std::string const bad = parse(args, o, help);
    if (help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!bad.empty()) {
        std::fputs(usage, stderr);
        return refuse(bad);
    }
    if (o.list_scenarios) {
        for (scenario const& s : scenarios()) {
            std::printf("%s\n", s.name);
        }
        return 0;
    }
    // Checked only after help and listing, so those work on any machine.
    if (!inside_wine() && !o.throwaway) {
        return refuse("refusing to run: it installs software and changes HKEY_LOCAL_MACHINE. Run it inside a Wine "
                      "prefix, or on a throwaway Windows machine (Windows Sandbox, a VM snapshot) with "
                      "--i-am-on-a-throwaway-machine");
    }
    run_options const run{o.in_place, o.timeout_seconds, inside_wine()};

    installed_package installed{};
    judgement installing{verdict::pass, {}};
    std::vector<uninstall_entry> appeared;
    // Cases or installs whose cleanup left problems; any one makes the exit status 1.
    std::size_t not_restored = 0;
    // What a failed or hung install put in place goes again, as far as it was found.
    auto const restore_after_failed_install = [&] {
        std::vector<std::string> const left = remove_failed_install(installed, appeared, run);
        for (std::string const& problem : left) {
            say("cannot restore the machine after the failed install: " + problem);
        }
        if (!left.empty()) {
            ++not_restored;
        }
    };
    installer_system const* system = nullptr;
    std::wstring package = windows_path_of(o.package);
    std::wstring product_code;
    if (!o.from_installed.empty()) {
        std::string unreadable;
        // The state file supplies system, package and product code; a PACKAGE given as well is
        // replaced.
        installed = read_state(windows_path_of(o.from_installed), unreadable);
        if (!unreadable.empty()) {
            return refuse(unreadable);
        }
        system = installed.system;
        package = installed.package;
        product_code = installed.product_code;
    } else {
        bool readable = false;
        std::string const content = read_start(package, readable);
        if (!readable) {
            return refuse("cannot read " + utf8(package));
        }
        std::string ambiguous;
        system = tell_system(content, ambiguous);
        if (!ambiguous.empty()) {
            return refuse("carries the marks of " + ambiguous + ", cannot tell: " + utf8(package));
        }
        // An MSI whose product code cannot be read is refused as though no system matched.
        if (system != nullptr && system->has_product_code) {
            product_code = msi_product_code(package);
            system = product_code.empty() ? nullptr : system;
        }
        if (system == nullptr) {
            return refuse("not an " + systems_named() + " package: " + utf8(package));
        }
        say(utf8(package) + ": " + system->name + " package" +
            (product_code.empty() ? std::string() : ", product code " + utf8(product_code)));
        installed = install(*system, package, product_code, o.timeout_seconds, installing, appeared);
        if (installing.outcome == verdict::pass) {
            say_installed(installed);
        } else {
            say(installing.reason);
            restore_after_failed_install();
        }
        // A failed install with --install-only writes no state; each requested case then takes the
        // install's failure as its verdict.
        if (o.install_only && installing.outcome == verdict::pass) {
            return write_state(installed, windows_path_of(o.state)) ? 0 : refuse("cannot write " + utf8(o.state));
        }
    }

    std::vector<case_result> results;
    // Undoes what the last case left, so that the next case, or the next
    // run on this machine, starts from the machine as it was.
    auto const restore = [&] {
        // Only called with at least one result; remove_leftovers is told whether that last case
        // hung.
        bool const last_hung = results.back().outcome == verdict::hung;
        std::vector<std::string> const left = remove_leftovers(installed, run, !last_hung);
        for (std::string const& problem : left) {
            say("cannot restore the machine after " + results.back().name + ": " + problem);
        }
        if (!left.empty()) {
            ++not_restored;
        }
    };
    // Cases run in the table's order, filtered by --scenario where given.
    for (scenario const& s : scenarios()) {
        if (!o.scenarios.empty() && std::find(o.scenarios.begin(), o.scenarios.end(), s.name) == o.scenarios.end()) {
            continue;
        }
        // Each further case from a fresh install; an install that failed
        // (or --install-only's) gives each case its verdict.
        if (!results.empty() && !o.install_only && installing.outcome == verdict::pass) {
            restore();
            installed = install(*system, package, product_code, o.timeout_seconds, installing, appeared);
            if (installing.outcome != verdict::pass) {
                say(installing.reason);
                restore_after_failed_install();
            }
        }
        // A case with no good install is not run: it carries the install's outcome and reason.
        case_result const result = installing.outcome == verdict::pass
                                       ? run_scenario(installed, s, run)
                                       : case_result{s.name, installing.outcome, std::nullopt, installing.reason, 0};
        results.push_back(result);
        std::printf("%s\n", table_line(result).c_str());
        std::fflush(stdout);
    }
    // What it installed itself it removes again; a state file's install
    // (--from-installed) belongs to whoever made it, a throwaway copy as a rule.
    if (!results.empty() && o.from_installed.empty() && !o.install_only && installing.outcome == verdict::pass) {
        restore();
    }
    std::printf("%s\n", summary_line(results).c_str());
    std::fflush(stdout);
    if (!o.junit.empty()) {
        // With no separator, npos + 1 wraps to 0 and the whole path is the name.
        std::wstring const name = package.substr(package.find_last_of(L"\\/") + 1);
        if (!write_junit(windows_path_of(o.junit), "uninstaller_check " + utf8(name) + " (" + system->name + ")",
                         system->name, results)) {
            say("cannot write " + utf8(o.junit));
            return 1;
        }
    }
    if (not_restored > 0) {
        say("the machine was not restored after " + std::to_string(not_restored) +
            " case(s) or install(s): later verdicts may be wrong (see above)");
    }
    bool const all_passed = std::all_of(results.begin(), results.end(),
                                        [](case_result const& r) { return r.outcome == verdict::pass; });
    // Exit 0 needs at least one case, every case passed and every cleanup done.
    return all_passed && !results.empty() && not_restored == 0 ? 0 : 1;
}
