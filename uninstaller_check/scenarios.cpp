/*
 * Runs one uninstall scenario against the installed state, and clears a package away afterwards.
 * run_scenario first shapes the game's registry record and its neighbours, checks that the entry
 * and files are present, and snapshots HKEY_LOCAL_MACHINE. It then runs the uninstall command as a
 * process tree. If judge_run passes that run, it fills an uninstall_seen with what remains: files,
 * folder, entry, record keys, neighbours and the other view's lines. judge then decides. The
 * snapshot helpers pick lines out of an hklm_state by key, with in_state spelling 32-bit paths for
 * a saved WOW64 tree. remove_leftovers and remove_failed_install undo an install whether or not
 * its uninstaller did, and collect each failure as text.
 */
#include "scenarios.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "checker_record.h"
#include "winmachine/msi.h"
#include "winmachine/process.h"
#include "winmachine/registry.h"
#include "winmachine/windows_text.h"

namespace {

using checker_record::extra_subkey;
using checker_record::game_key;
using checker_record::online_content_key;
using checker_record::software;
using checker_record::whole_record;

// --- commands

bool runs_in_place(installed_package const& installed, run_options const& options)
{
    // In place only where the option asks for it and the system has a non-empty in-place template;
    // otherwise the usual uninstall template is used.
    return options.in_place && installed.system->uninstall_in_place[0] != '\0';
}

std::wstring uninstall_command(installed_package const& installed, run_options const& options)
{
    // Deleted before the run, so no log from an earlier uninstall is there when this one starts.
    std::wstring const log = fresh_temp_path(L"uninstaller_check_uninstall.log");
    DeleteFileW(log.c_str());
    char const* const command = runs_in_place(installed, options) ? installed.system->uninstall_in_place
                                                                  : installed.system->uninstall;
    // A placeholder not among these names stays in the command as written, since fill copies an
    // unknown {name} unchanged.
    return fill(command, {{"uninstall_string", installed.uninstall_string},
                          {"uninstaller_folder", uninstaller_folder(installed.uninstall_string)},
                          {"product_code", installed.product_code},
                          {"msiexec", msiexec_path()},
                          {"log", log}});
}

// --- the record as the game keeps it

bool value_exists(REGSAM view, std::wstring const& path, std::wstring const& name)
{
    HKEY key = nullptr;
    // A key that cannot be opened counts as the value not existing.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    bool const exists = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
}

// The fixture's record in the 32-bit view, added to what the installer
// wrote of it; where it wrote no InstallDir, the folder it installed to,
// as the game writes it when it runs. Empty, or what could not be written.
std::string complete_record(installed_package const& installed)
{
    // Keys are added, but values are written only where absent, so whatever the installer wrote is
    // kept. InstallDir under game_key gets the install folder instead of the fixture's data. The
    // first failure stops the loop and is returned.
    for (checker_record::entry const& e : checker_record::record_entries()) {
        std::wstring const& path = e.path;
        if (!e.is_value) {
            std::string const failure = add_key(view32, path);
            if (!failure.empty()) {
                return failure;
            }
            continue;
        }
        std::wstring const& name = e.name;
        if (value_exists(view32, path, name)) {
            continue;
        }
        bool const folder = same_registry_name(e.path, game_key) && e.name == L"InstallDir";
        std::string const failure = set_value(view32, path, name, folder ? installed.install_folder : e.data);
        if (!failure.empty()) {
            return failure;
        }
    }
    return {};
}

bool user_neighbour_exists()
{
    // Only entries under HKEY_CURRENT_USER are opened, and the first that cannot be opened gives
    // false. HKLM entries leave key null, so nothing is closed for them.
    for (checker_record::entry const& e : checker_record::neighbour_entries()) {
        HKEY key = nullptr;
        if (e.under_current_user &&
            RegOpenKeyExW(HKEY_CURRENT_USER, e.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }
    return true;
}

// Returns what could not be set up, or nothing.
std::string shape(installed_package const& installed, scenario const& s)
{
    std::string const name = s.name;
    // Neighbours first, then the record, then the scenario's change to it; each step runs only if
    // every step before it succeeded.
    std::string failure = checker_record::write_neighbours();
    if (failure.empty()) {
        failure = complete_record(installed);
    }
    // Only two scenario names change the completed record: "record_already_gone" deletes the game
    // key's tree, and "extra_subkey" adds a value under extra_subkey.
    if (failure.empty() && name == "record_already_gone") {
        failure = delete_tree(view32, game_key);
    } else if (failure.empty() && name == "extra_subkey") {
        failure = set_value(view32, extra_subkey, checker_record::extra_subkey_value,
                            checker_record::extra_subkey_data);
    }
    if (!failure.empty()) {
        return "cannot set up the record: " + failure;
    }
    // Each key of whole_record is checked. In "record_already_gone" a key that still exists is
    // reported, and in any other scenario a key that is missing.
    auto const not_as_shaped = std::find_if(whole_record.begin(), whole_record.end(), [&](std::wstring const& key) {
        return key_exists(view32, key) == (name == "record_already_gone");
    });
    if (not_as_shaped != whole_record.end()) {
        return "cannot set up the record: " + utf8(*not_as_shaped);
    }
    if (name == "extra_subkey" && !key_exists(view32, extra_subkey)) {
        return "cannot write " + utf8(extra_subkey);
    }
    if (!user_neighbour_exists()) {
        return "cannot write the record's neighbour under HKCU";
    }
    return {};
}

// --- snapshots

std::wstring key_of(std::wstring const& line)
{
    // The key is the line's text before its first tab; a line with no tab is all key.
    return line.substr(0, line.find(L'\t'));
}

// A 32-bit view path as the state spells it: a saved tree holds WOW64's
// 32-bit view where the 64-bit view sees it.
std::wstring in_state(hklm_state const& state, std::wstring const& path)
{
    // Live states, and saved ones without WOW64, use the path unchanged.
    return state.saved && state.wow64 ? in_64bit_tree(path) : path;
}

using lines = std::vector<std::wstring>;

template <typename keep>
lines chosen(lines const& all, keep const& wanted)
{
    lines out;
    // Kept lines stay in their order in all.
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), wanted);
    return out;
}

// The fixture's neighbours of the record: its other keys under
// HKEY_LOCAL_MACHINE and the keys above them, each with its values. Keys the
// installer adds beside them (its own settings, say) are its own to remove.
lines neighbour_lines(hklm_state const& state)
{
    std::set<std::wstring> keys;
    for (checker_record::entry const& e : checker_record::neighbour_entries()) {
        if (e.under_current_user) {
            continue;
        }
        // The key, and those above it, up to the vendor's.
        std::size_t const vendor_end = std::min(e.path.find('\\', e.path.find('\\') + 1), e.path.size());
        for (std::size_t end = e.path.size(); end != std::string::npos && end >= vendor_end;
             end = e.path.rfind('\\', end - 1)) {
            keys.insert(in_state(state, e.path.substr(0, end)));
        }
    }
    // Only view32 lines are taken; a line is kept when its key matches one of those collected.
    return chosen(state.view32, [&](std::wstring const& line) {
        std::wstring const key = key_of(line);
        return std::any_of(keys.begin(), keys.end(), [&](std::wstring const& k) { return same_registry_name(key, k); });
    });
}

lines key_lines(hklm_state const& state, std::wstring const& path)
{
    std::wstring const key = in_state(state, path);
    return chosen(state.view32, [&](std::wstring const& line) { return same_registry_name(key_of(line), key); });
}

// HKLM\SOFTWARE as the 64-bit view has it, but the system's own trees and
// what the install wrote there (the package's own); nothing on 32-bit
// Windows, which has one view.
lines other_view_lines(hklm_state const& state, installed_package const& installed)
{
    // A state without WOW64 gives no lines at all.
    if (!state.wow64) {
        return {};
    }
    // own holds whole lines, key and value, so a line the install wrote is left out only while it
    // is unchanged.
    std::set<std::wstring> const own(installed.hklm_written.begin(), installed.hklm_written.end());
    auto const& trees = installed.system->own_trees;
    // A saved state is read from view32, a live one from view64. The Wow6432Node subtrees are left
    // out, being WOW64's 32-bit view again.
    return chosen(state.saved ? state.view32 : state.view64, [&](std::wstring const& line) {
        std::wstring const key = key_of(line);
        return at_or_under_registry_key(key, software) &&
               !at_or_under_registry_key(key, software + L"\\Wow6432Node") &&
               !at_or_under_registry_key(key, software + L"\\Classes\\Wow6432Node") && own.count(line) == 0 &&
               std::none_of(trees.begin(), trees.end(),
                            [&](std::wstring const& tree) { return at_or_under_registry_key(key, tree); });
    });
}

// Snapshot lines as the verdict takes them: UTF-8, sorted again in that
// order.
std::vector<std::string> in_utf8(lines const& wide)
{
    std::vector<std::string> out;
    out.reserve(wide.size());
    std::transform(wide.begin(), wide.end(), std::back_inserter(out), utf8);
    // Sorted after conversion, since UTF-8 byte order can differ from the wide strings' order, so
    // the before and after lists compare in one order.
    std::sort(out.begin(), out.end());
    return out;
}

key_seen seen_key(std::wstring const& path, hklm_state const& before, hklm_state const& after)
{
    // Existence is read now from the live 32-bit view, while the lines come from the two
    // snapshots.
    return {utf8(path), key_exists(view32, path), in_utf8(key_lines(before, path)), in_utf8(key_lines(after, path))};
}

}  // namespace


case_result run_scenario(installed_package const& installed, scenario const& s, run_options const& options)
{
    // Starts as a failure with no exit code; done stamps the time since start, setup included, on
    // every return.
    case_result result{s.name, verdict::fail, std::nullopt, {}, 0};
    DWORD const start = GetTickCount();
    auto const done = [&](verdict outcome, std::string reason) {
        result.outcome = outcome;
        result.reason = std::move(reason);
        result.milliseconds = GetTickCount() - start;
        return result;
    };

    std::string const not_set_up = shape(installed, s);
    if (!not_set_up.empty()) {
        return done(verdict::fail, not_set_up);
    }
    // The installed state must hold the entry and every file before the run; otherwise the case
    // fails without running the uninstaller.
    if (!entry_exists(installed.entry)) {
        return done(verdict::fail, "the installed state lacks the uninstall entry " + describe(installed.entry));
    }
    auto const missing = std::find_if_not(installed.files.begin(), installed.files.end(), file_exists);
    if (missing != installed.files.end()) {
        return done(verdict::fail, "the installed state lacks " + utf8(*missing));
    }
    bool const wow64 = running_under_wow64();
    // Taken after shape, so the record as set up is part of the before state.
    hklm_state const before = take_hklm_state(wow64);
    if (!before.failure.empty()) {
        return done(verdict::fail, "cannot read HKEY_LOCAL_MACHINE whole: " + before.failure);
    }

    std::wstring const command = uninstall_command(installed, options);
    run_result const run = run_process_tree(command, output_mode::discarded, options.timeout_seconds);
    uninstall_seen seen{&s,
                        installed.system,
                        runs_in_place(installed, options),
                        options.under_wine,
                        utf8(uninstaller_exe(installed.uninstall_string)),
                        seen_run(run, command, options.timeout_seconds),
                        {},
                        false,
                        describe(installed.entry),
                        false,
                        {},
                        {},
                        {},
                        {},
                        {},
                        false,
                        {},
                        {}};
    // A run that did not pass ends the case here, with no exit code and nothing read from the
    // machine.
    judgement const ran = judge_run(seen.run, "uninstaller", *installed.system, seen.uninstaller_program);
    if (ran.outcome != verdict::pass) {
        return done(ran.outcome, ran.reason);
    }
    // The exit code is recorded only once the run itself has passed.
    result.exit_code = run.exit_code;
    hklm_state const after = take_hklm_state(wow64);
    seen.after_failure = after.failure;
    for (std::wstring const& file : installed.files) {
        seen.files.push_back({utf8(file), file_exists(file)});
    }
    seen.install_folder_left = file_exists(installed.install_folder);
    seen.entry_left = entry_exists(installed.entry);
    // The record's keys are pushed in the reverse of whole_record's order.
    for (auto key = whole_record.rbegin(); key != whole_record.rend(); ++key) {
        seen.record.push_back(seen_key(*key, before, after));
    }
    seen.saved_games = seen_key(extra_subkey, before, after);
    seen.neighbours_before = in_utf8(neighbour_lines(before));
    seen.neighbours_after = in_utf8(neighbour_lines(after));
    // Checked live after the run, as the snapshots cover HKEY_LOCAL_MACHINE alone.
    seen.user_neighbour_left = user_neighbour_exists();
    seen.other_view_before = in_utf8(other_view_lines(before, installed));
    seen.other_view_after = in_utf8(other_view_lines(after, installed));
    judgement const verdict_reached = judge(seen);
    return done(verdict_reached.outcome, verdict_reached.reason);
}

std::vector<std::string> remove_leftovers(installed_package const& installed, run_options const& options,
                                          bool run_uninstaller)
{
    std::vector<std::string> problems;
    auto const note = [&problems](std::string const& failure) {
        if (!failure.empty()) {
            problems.push_back(failure);
        }
    };
    // With the record gone the tool finds nothing, and the uninstall goes on.
    note(delete_tree(view32, game_key));
    // The uninstaller runs only when asked and while the entry still exists. A run that did not
    // pass, or a non-zero exit, is noted, and the removal goes on.
    if (run_uninstaller && entry_exists(installed.entry)) {
        std::wstring const command = uninstall_command(installed, options);
        run_result const run = run_process_tree(command, output_mode::discarded, options.timeout_seconds);
        judgement const ran = judge_run(seen_run(run, command, options.timeout_seconds), "uninstaller",
                                        *installed.system, utf8(uninstaller_exe(installed.uninstall_string)));
        if (ran.outcome != verdict::pass) {
            problems.push_back(ran.reason);
        } else if (run.exit_code != 0) {
            problems.push_back("the uninstaller, run again without the record, exited " +
                               std::to_string(run.exit_code));
        }
    }
    for (std::wstring const& file : installed.files) {
        if (!DeleteFileW(file.c_str())) {
            DWORD const error = GetLastError();
            // A file that is already gone is not a problem.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                problems.push_back("cannot delete " + utf8(file) + ": error " + std::to_string(error));
            }
        }
        // Its folders, up to the install folder, where empty.
        for (std::wstring folder = file.substr(0, file.rfind(L'\\'));
             folder.size() >= installed.install_folder.size() && RemoveDirectoryW(folder.c_str());
             folder.resize(folder.rfind(L'\\'))) {
        }
    }
    // An install folder left that holds none of others' files is the package's own leftover.
    if (!installed.install_folder.empty() && !RemoveDirectoryW(installed.install_folder.c_str())) {
        DWORD const error = GetLastError();
        std::set<std::wstring> const inside = files_under({installed.install_folder});
        bool const only_its_own = std::all_of(inside.begin(), inside.end(), [&](std::wstring const& file) {
            return std::find(installed.files.begin(), installed.files.end(), file) != installed.files.end();
        });
        if (file_exists(installed.install_folder) && only_its_own) {
            problems.push_back("cannot delete the install folder " + utf8(installed.install_folder) + ": error " +
                               std::to_string(error));
        }
    }
    // delete_entry's own result is not used; whether the entry still exists afterwards decides.
    delete_entry(installed.entry);
    if (entry_exists(installed.entry)) {
        problems.push_back("cannot delete the uninstall entry " + describe(installed.entry));
    }
    // The fixture keys are cleared last, and a failure is noted like the record's.
    note(checker_record::clear_fixture_keys());
    return problems;
}

// Leftovers are removed without running the uninstaller. Then every uninstall entry that appeared
// is deleted and checked, with the problems from both in one list.
std::vector<std::string> remove_failed_install(installed_package const& installed,
                                               std::vector<uninstall_entry> const& appeared,
                                               run_options const& options)
{
    std::vector<std::string> problems = remove_leftovers(installed, options, false);
    for (uninstall_entry const& entry : appeared) {
        delete_entry(entry);
        if (entry_exists(entry)) {
            problems.push_back("cannot delete the uninstall entry " + describe(entry));
        }
    }
    return problems;
}
