// Each case starts from a clean slate, installs silently, shapes the record,
// takes HKEY_LOCAL_MACHINE, runs the uninstaller silently and waiting, then
// checks the uninstaller's exit status, the tool's status as the uninstaller
// logged it, the files in the install folder, and the whole of
// HKEY_LOCAL_MACHINE in both views against what it was before.
#include "uninstaller_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "checker_record.h"
#include "installed_package.h"
#include "winmachine/msi.h"
#include "scenarios.h"

namespace {

// The checker's row for the example's system; the suite cannot run without one.
installer_system const& system_of(example_installer const& example)
{
    installer_system const* const system = system_named(example.system);
    if (system == nullptr) {
        std::fprintf(stderr, "the checker knows no installer system named %s\n", example.system);
        std::exit(2);
    }
    return *system;
}

std::wstring log_option(example_installer const& example, std::string const& log)
{
    return example.log_option[0] == '\0' ? std::wstring() : L" " + widen(example.log_option) + widen(log);
}

// The system's silent install, with the example's log.
std::wstring install_command(example_installer const& example, std::string const& package, std::string const& log)
{
    return fill(system_of(example).install, {{"package", widen(package)}, {"log", widen(log)},
                                             {"msiexec", msiexec_path()}}) +
           log_option(example, log);
}

// The system's silent uninstall of what is installed in folder, as users
// run it or in place, with the example's log.
std::wstring uninstall_command(example_installer const& example, std::string const& folder, std::string const& log)
{
    installer_system const& system = system_of(example);
    std::wstring const uninstall_string =
        example.uninstaller == nullptr ? std::wstring()
                                       : L"\"" + widen(folder) + L"\\" + widen(example.uninstaller) + L"\"" +
                                             log_option(example, log);
    return fill(example.in_place ? system.uninstall_in_place : system.uninstall,
                {{"uninstall_string", uninstall_string},
                 {"uninstaller_folder", widen(folder)},
                 {"product_code", example.product_code},
                 {"msiexec", msiexec_path()},
                 {"log", widen(log)}});
}

std::vector<std::wstring> own_entry_keys(example_installer const& example)
{
    std::vector<std::wstring> keys;
    for (std::wstring const& entry : example.own_entries) {
        keys.push_back(std::wstring(uninstall_key_path) + L"\\" + entry);
    }
    return keys;
}

// Where both examples install the stand-in game: the 32-bit Program Files
// folder (the environment of a 32-bit process names it, under WOW64 too).
std::string expected_install_folder()
{
    char folder[MAX_PATH] = {};
    GetEnvironmentVariableA("ProgramFiles", folder, MAX_PATH);
    return std::string(folder) + "\\Quorvane\\Kestry 2007";
}

std::string read_value(REGSAM view, std::wstring const& path, wchar_t const* name)
{
    wchar_t data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ | view, nullptr, data, &size) !=
        ERROR_SUCCESS) {
        return std::string();
    }
    return utf8(data);
}

bool file_exists(std::string const& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

char const* const tool_name = "remove_install_keys.exe";

bool starts_with_ignoring_case(std::wstring const& text, std::wstring const& start)
{
    return text.size() >= start.size() && same_key_name(std::wstring_view(text).substr(0, start.size()), start);
}

std::wstring const session_manager = L"System\\CurrentControlSet\\Control\\Session Manager";
std::wstring const pending_operations = L"PendingFileRenameOperations";

// Windows' list of files to rename or delete at the next restart: pairs of
// paths, the second empty for a deletion (so the list is split by size, not
// at the first empty string).
using file_operation = std::pair<std::wstring, std::wstring>;
std::vector<file_operation> pending_file_operations()
{
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, session_manager.c_str(), pending_operations.c_str(), RRF_RT_REG_MULTI_SZ,
                     nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2);
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, session_manager.c_str(), pending_operations.c_str(), RRF_RT_REG_MULTI_SZ,
                     nullptr, data.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    std::vector<file_operation> operations;
    std::size_t const length = size / sizeof(wchar_t);
    for (std::size_t at = 0; at + 1 < length;) {
        std::wstring const from(data.data() + at);
        at += from.size() + 1;
        std::wstring const to(at < length ? data.data() + at : L"");
        at += to.size() + 1;
        operations.emplace_back(from, to);
    }
    return operations;
}

// Each operation added since before must delete something in the
// temporary folder.
void expect_only_temporary_deletions(std::vector<file_operation> const& before)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    std::wstring const temporary = L"\\??\\" + std::wstring(folder, folder + std::strlen(folder));
    for (file_operation const& operation : pending_file_operations()) {
        bool const known = std::find(before.begin(), before.end(), operation) != before.end();
        if (!known && (!starts_with_ignoring_case(operation.first, temporary) || !operation.second.empty())) {
            fail("the uninstaller listed for the next restart: " + utf8(operation.first) + " -> [" +
                 utf8(operation.second) + "]");
        }
    }
}

// A state less the list of operations for the next restart, which the
// uninstaller may change.
hklm_state without_pending_file_operations(hklm_state state)
{
    auto const pending = [](std::wstring const& line) {
        std::size_t const tab = line.find(L'\t');
        if (tab == std::wstring::npos || !same_key_name(std::wstring_view(line).substr(0, tab), session_manager)) {
            return false;
        }
        std::wstring const value = line.substr(tab + 1);
        // A walked value is "name<TAB>...", a saved one "\"name\"=...".
        return starts_with_ignoring_case(value, pending_operations + L"\t") ||
               starts_with_ignoring_case(value, L"\"" + pending_operations + L"\"=");
    };
    for (std::vector<std::wstring>* lines : {&state.view32, &state.view64}) {
        lines->erase(std::remove_if(lines->begin(), lines->end(), pending), lines->end());
    }
    return state;
}

// A state less the trees the installer system keeps for itself, and those
// the example adds.
hklm_state without_own_trees(example_installer const& example, hklm_state state)
{
    std::vector<std::wstring> trees = system_of(example).own_trees;
    trees.insert(trees.end(), example.own_trees.begin(), example.own_trees.end());
    auto const under = [](std::wstring const& line, std::wstring const& tree) {
        std::size_t const tab = line.find(L'\t');
        std::size_t const length = tab == std::wstring::npos ? line.size() : tab;
        return length >= tree.size() && starts_with_ignoring_case(line, tree) &&
               (length == tree.size() || line[tree.size()] == L'\\');
    };
    auto const own = [&](std::wstring const& line) {
        return std::any_of(trees.begin(), trees.end(), [&](std::wstring const& tree) {
            return under(line, tree) || under(line, in_64bit_tree(tree));
        });
    };
    for (std::vector<std::wstring>* lines : {&state.view32, &state.view64}) {
        lines->erase(std::remove_if(lines->begin(), lines->end(), own), lines->end());
    }
    return state;
}

// The game's record (the fixture's) as the game writes it when it runs,
// naming the folder it was installed to.
void write_record_as_the_game(std::string const& folder)
{
    apply(registry_cases::record());
    require_done(set_value(view32, game_key, L"InstallDir", widen(folder)));
}

// Whatever an earlier case, or a failed one, left: the record, the
// example's entries, what it keeps installed, the installed files and the folder.
void clean_slate(example_installer const& example, std::string const& folder)
{
    for (REGSAM const view : {view32, view64}) {
        require_done(delete_tree(view, vendor));
        for (std::wstring const& key : own_entry_keys(example)) {
            require_done(delete_tree(view, key));
        }
    }
    if (example.uninstall_for_clean_slate) {
        // With the record gone, the tool finds nothing and the uninstall completes.
        require_ran(run_process_tree(uninstall_command(example, folder, temp_file("kestry_forget.log")),
                                     output_mode::discarded, installer_timeout_seconds));
    }
    for (std::string const& name : example.installed_files) {
        DeleteFileA((folder + "\\" + name).c_str());
    }
    RemoveDirectoryA(folder.c_str());
}

// Waits, at most the time-out, for the log to hold the line the system
// writes last; at once where the system names none.
void wait_for_log_closed(example_installer const& system, std::string const& log, char const* which)
{
    if (system.log_closed_line[0] == '\0') {
        return;
    }
    DWORD constexpr timeout_seconds = 120;
    DWORD const start = GetTickCount();
    while (read_file(log).find(system.log_closed_line) == std::string::npos) {
        if (GetTickCount() - start > timeout_seconds * 1000) {
            fail(std::string(which) + " log lacks [" + system.log_closed_line + "] after " +
                 std::to_string(timeout_seconds) + " s: [" + read_file(log) + "]");
            return;
        }
        Sleep(100);
    }
}

// What a case does between the installer and the uninstaller.
enum class before_uninstall {
    nothing,
    add_extra_subkey,  // the player's saved games under the game key
    remove_record_by_hand,
    delete_tool,       // the tool cannot be started
};

struct uninstall_case {
    std::string name;
    before_uninstall change;
    std::optional<DWORD> tool_status;  // as the uninstaller logged it; none: not started
    bool completes;                    // the uninstaller runs to the end, or is stopped
    std::vector<std::wstring> removed_from_record;  // 32-bit view paths
};

// The checker's scenarios, each with what the tool answers in it and what
// it removes, then the suite's own case: a tool that cannot be started.
std::vector<uninstall_case> uninstall_cases()
{
    std::vector<uninstall_case> cases;
    for (scenario const& s : scenarios()) {
        std::string const name = s.name;
        if (name == "whole_record") {
            cases.push_back({name, before_uninstall::nothing, ERROR_SUCCESS, s.expect_completed, whole_record});
        } else if (name == "extra_subkey") {
            cases.push_back({name, before_uninstall::add_extra_subkey, ERROR_ACCESS_DENIED, s.expect_completed,
                             {content_key, online_content_key}});
        } else if (name == "record_already_gone") {
            cases.push_back({name, before_uninstall::remove_record_by_hand, ERROR_FILE_NOT_FOUND, s.expect_completed,
                             {}});
        } else {
            std::fprintf(stderr, "the harness has no case for the checker's scenario %s\n", s.name);
            std::exit(2);
        }
    }
    cases.push_back({"tool_cannot_start", before_uninstall::delete_tool, std::nullopt, false, {}});
    return cases;
}

void install(example_installer const& example, std::string const& package, std::string const& version,
             std::string const& folder)
{
    std::string const log = temp_file("kestry_install.log");
    run_result const installed =
        run_process_tree(install_command(example, package, log), output_mode::discarded, installer_timeout_seconds);
    require_ran(installed);
    if (installed.exit_code != 0) {
        fail("installer exit status " + std::to_string(installed.exit_code));
        return;
    }
    wait_for_log_closed(example, log, "install");
    if (!example.installer_writes_record) {
        if (key_exists(view32, game_key)) {
            fail("installer wrote the game key, which the game writes");
        }
        write_record_as_the_game(folder);
    }
    for (std::wstring const& key : whole_record) {
        if (!key_exists(view32, key)) {
            fail("installer did not write " + utf8(key));
        }
    }
    for (std::wstring const& key : own_entry_keys(example)) {
        if (!key_exists(view32, key)) {
            fail("installer did not write its own " + utf8(key));
        }
    }
    std::string const record_folder = read_value(view32, game_key, L"InstallDir");
    if (record_folder != folder && record_folder != folder + "\\") {
        fail("the record's InstallDir is [" + record_folder + "], expected [" + folder + "]");
    }
    for (std::string const& name : example.installed_files) {
        if (!file_exists(folder + "\\" + name)) {
            fail("installer did not put " + name + " in " + folder);
        }
    }
    // The version resource, as the installer read it.
    std::string const version_line = example.version_line(version);
    std::string const said = read_file(log);
    if (said.find(version_line) == std::string::npos) {
        fail("installer log lacks [" + version_line + "]: [" + said + "]");
    }
}

// A completed uninstall removes every installed file but those the system
// leaves; a stopped one removes none (but the tool a case deleted itself).
void expect_files(example_installer const& example, std::string const& folder, uninstall_case const& c)
{
    for (std::string const& name : example.installed_files) {
        if (c.change == before_uninstall::delete_tool && name == tool_name) {
            continue;
        }
        bool const left = std::find(example.left_by_uninstall.begin(), example.left_by_uninstall.end(), name) !=
                          example.left_by_uninstall.end();
        bool const expected = !c.completes || left;
        if (file_exists(folder + "\\" + name) != expected) {
            fail(name + (expected ? " was removed although the uninstall was stopped"
                                  : " was left behind by a completed uninstall"));
        }
    }
    bool const folder_expected = !c.completes || !example.left_by_uninstall.empty();
    if (file_exists(folder) != folder_expected) {
        fail(folder + (folder_expected ? " was removed" : " was left behind"));
    }
}

void run_uninstall_case(example_installer const& example, std::string const& package, std::string const& version,
                        uninstall_case const& c, bool wow64)
{
    std::string const folder = expected_install_folder();
    clean_slate(example, folder);
    install(example, package, version, folder);
    if (c.change == before_uninstall::add_extra_subkey) {
        require_done(set_value(view32, checker_record::extra_subkey, checker_record::extra_subkey_value,
                               checker_record::extra_subkey_data));
    } else if (c.change == before_uninstall::remove_record_by_hand) {
        require_done(delete_tree(view32, game_key));
    } else if (c.change == before_uninstall::delete_tool && !DeleteFileA((folder + "\\" + tool_name).c_str())) {
        fail(std::string("cannot delete the installed ") + tool_name);
    }
    hklm_state const before = take_hklm_state(wow64);
    std::vector<file_operation> const pending_before = pending_file_operations();

    std::string const log = temp_file("kestry_uninstall.log");
    run_result const result = run_process_tree(uninstall_command(example, folder, log), output_mode::discarded,
                                               installer_timeout_seconds);
    require_ran(result);
    wait_for_log_closed(example, log, "uninstall");

    if (c.completes && result.exit_code != 0) {
        fail("uninstaller exit status " + std::to_string(result.exit_code) + ", expected 0");
    } else if (!c.completes && (result.exit_code == 0 || (example.stopped_status.has_value() &&
                                                          result.exit_code != *example.stopped_status))) {
        fail("uninstaller exit status " + std::to_string(result.exit_code) + ", expected " +
             (example.stopped_status.has_value() ? std::to_string(*example.stopped_status) : "non-zero") +
             ": it should have stopped");
    }
    std::string const said = read_file(log);
    std::string const status_line = example.status_line(c.tool_status, folder);
    if (said.find(status_line) == std::string::npos) {
        fail("uninstaller log lacks [" + status_line + "]: [" + said + "]");
    }
    expect_files(example, folder, c);
    std::vector<std::wstring> removed = c.removed_from_record;
    if (c.completes) {
        for (std::wstring const& key : own_entry_keys(example)) {
            removed.push_back(key);
        }
    }
    if (example.deletes_temporary_copy_at_restart) {
        expect_only_temporary_deletions(pending_before);
        expect_only_removed(without_own_trees(example, without_pending_file_operations(before)),
                            without_own_trees(example, without_pending_file_operations(take_hklm_state(wow64))),
                            removed);
    } else {
        expect_only_removed(without_own_trees(example, before), without_own_trees(example, take_hklm_state(wow64)),
                            removed);
    }
    clean_slate(example, folder);
}

}  // namespace

std::string logged_exit_status(DWORD tool_status)
{
    return "remove_install_keys exit status " + std::to_string(tool_status) + ":";
}

std::string logged_version(std::string const& version)
{
    return "Installed remove_install_keys.exe version " + version + "\r\n";
}

int run_uninstaller_suite(example_installer const& example, int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PACKAGE VERSION [CASE...]\n", argc > 0 ? argv[0] : "uninstaller_suite");
        return 2;
    }
    std::string const package = windows_path(argv[1]);
    std::string const version = argv[2];
    bool const wow64 = running_under_wow64();
    std::printf("%s uninstaller suite on %s, installer %s\n", system_of(example).name,
                wow64 ? "64-bit Windows (WOW64)" : "32-bit Windows", package.c_str());

    std::vector<uninstall_case> const uninstalls = uninstall_cases();
    std::vector<suite_case> cases;
    for (uninstall_case const& c : uninstalls) {
        cases.push_back({c.name, [&, wow64] { run_uninstall_case(example, package, version, c, wow64); }});
    }
    return run_suite(cases, std::vector<std::string>(argv + 3, argv + argc), wow64);
}
