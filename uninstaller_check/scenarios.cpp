#include "scenarios.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "checker_record.h"
#include "winmachine/msi.h"
#include "winmachine/process.h"
#include "winmachine/registry.h"

namespace {

using checker_record::extra_subkey;
using checker_record::game_key;
using checker_record::online_content_key;
using checker_record::software;
using checker_record::whole_record;

// --- commands

// The program an uninstall string starts: quoted, or unquoted up to ".exe"
// (a path with spaces), or up to the first space.
std::wstring uninstaller_exe(std::wstring const& uninstall_string)
{
    if (!uninstall_string.empty() && uninstall_string.front() == L'"') {
        return uninstall_string.substr(1, uninstall_string.find(L'"', 1) - 1);
    }
    std::wstring lower = uninstall_string;
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    std::size_t const exe = lower.find(L".exe");
    return exe != std::wstring::npos ? uninstall_string.substr(0, exe + 4)
                                     : uninstall_string.substr(0, uninstall_string.find(L' '));
}

std::wstring uninstaller_folder(std::wstring const& uninstall_string)
{
    std::wstring const exe = uninstaller_exe(uninstall_string);
    return exe.substr(0, exe.rfind(L'\\'));
}

bool runs_in_place(installed_package const& installed, run_options const& options)
{
    return options.in_place && installed.system->uninstall_in_place[0] != '\0';
}

std::wstring uninstall_command(installed_package const& installed, run_options const& options)
{
    std::wstring const log = fresh_temp_path(L"uninstaller_check_uninstall.log");
    DeleteFileW(log.c_str());
    char const* const command = runs_in_place(installed, options) ? installed.system->uninstall_in_place
                                                                  : installed.system->uninstall;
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
    std::string failure = checker_record::write_neighbours();
    if (failure.empty()) {
        failure = complete_record(installed);
    }
    if (failure.empty() && name == "record_already_gone") {
        failure = delete_tree(view32, game_key);
    } else if (failure.empty() && name == "extra_subkey") {
        failure = set_value(view32, extra_subkey, checker_record::extra_subkey_value,
                            checker_record::extra_subkey_data);
    }
    if (!failure.empty()) {
        return "cannot set up the record: " + failure;
    }
    for (std::wstring const& key : whole_record) {
        if (key_exists(view32, key) == (name == "record_already_gone")) {
            return "cannot set up the record: " + narrow(key);
        }
    }
    if (name == "extra_subkey" && !key_exists(view32, extra_subkey)) {
        return "cannot write " + narrow(extra_subkey);
    }
    if (!user_neighbour_exists()) {
        return "cannot write the record's neighbour under HKCU";
    }
    return {};
}

// --- snapshots

bool same_text(std::wstring const& a, std::wstring const& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring key_of(std::wstring const& line)
{
    return line.substr(0, line.find(L'\t'));
}

// The key path, or below it.
bool at_or_under(std::wstring const& path, std::wstring const& key)
{
    return path.size() >= key.size() && same_text(path.substr(0, key.size()), key) &&
           (path.size() == key.size() || path[key.size()] == L'\\');
}

// A 32-bit view path as the state spells it: a saved tree holds WOW64's
// 32-bit view where the 64-bit view sees it.
std::wstring in_state(hklm_state const& state, std::wstring const& path)
{
    return state.saved && state.wow64 ? in_64bit_tree(path) : path;
}

using lines = std::vector<std::wstring>;

template <typename keep>
lines chosen(lines const& all, keep const& wanted)
{
    lines out;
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
    return chosen(state.view32, [&](std::wstring const& line) {
        std::wstring const key = key_of(line);
        return std::any_of(keys.begin(), keys.end(), [&](std::wstring const& k) { return same_text(key, k); });
    });
}

lines key_lines(hklm_state const& state, std::wstring const& path)
{
    std::wstring const key = in_state(state, path);
    return chosen(state.view32, [&](std::wstring const& line) { return same_text(key_of(line), key); });
}

// HKLM\SOFTWARE as the 64-bit view has it, but the system's own trees and
// what the install wrote there (the package's own); nothing on 32-bit
// Windows, which has one view.
lines other_view_lines(hklm_state const& state, installed_package const& installed)
{
    if (!state.wow64) {
        return {};
    }
    std::set<std::wstring> const own(installed.hklm_written.begin(), installed.hklm_written.end());
    auto const& trees = installed.system->own_trees;
    return chosen(state.saved ? state.view32 : state.view64, [&](std::wstring const& line) {
        std::wstring const key = key_of(line);
        return at_or_under(key, software) && !at_or_under(key, software + L"\\Wow6432Node") &&
               !at_or_under(key, software + L"\\Classes\\Wow6432Node") && own.count(line) == 0 &&
               std::none_of(trees.begin(), trees.end(), [&](std::wstring const& tree) { return at_or_under(key, tree); });
    });
}

// The harness's differences between two sorted snapshots of a view: the
// first, and how many more; empty where they agree.
std::string difference(lines const& before, lines const& after, std::string const& view_name)
{
    std::vector<std::string> const found = tree_differences(after, before, view_name);
    if (found.empty()) {
        return {};
    }
    return found.size() == 1 ? found.front()
                             : found.front() + " (and " + std::to_string(found.size() - 1) + " more)";
}

// --- the verdict

struct files_after {
    std::size_t left;
    std::size_t total;
    std::wstring first_left;
    std::wstring first_gone;
};

files_after look_at_files(installed_package const& installed, std::wstring const& may_stay)
{
    files_after seen{0, 0, {}, {}};
    for (std::wstring const& file : installed.files) {
        if (!may_stay.empty() && same_text(file, may_stay)) {
            continue;
        }
        ++seen.total;
        if (file_exists(file)) {
            ++seen.left;
            seen.first_left = seen.first_left.empty() ? file : seen.first_left;
        } else {
            seen.first_gone = seen.first_gone.empty() ? file : seen.first_gone;
        }
    }
    return seen;
}

// Completed and stopped, from the files and the entry: empty where the
// uninstall ended as expected.
std::string judge_uninstall(installed_package const& installed, scenario const& s, run_options const& options)
{
    // Run in place, the uninstaller itself may stay: only a completed uninstall can tell.
    std::wstring const may_stay = runs_in_place(installed, options) && installed.system->uninstaller_stays_in_place
                                      ? uninstaller_exe(installed.uninstall_string)
                                      : std::wstring();
    files_after const files = look_at_files(installed, s.expect_completed ? may_stay : std::wstring());
    bool const entry = entry_exists(installed.entry);
    std::string const counted = std::to_string(files.left) + " of " + std::to_string(files.total);
    if (s.expect_completed) {
        if (files.left == files.total) {
            return "expected completed, but the uninstall stopped (all " + std::to_string(files.total) +
                   " installed files in place" + (entry ? ", entry still there)" : ")");
        }
        if (files.left > 0) {
            return "expected completed, but " + counted + " installed files are left, e.g. " + utf8(files.first_left);
        }
        if (entry) {
            return "expected completed, but the uninstall entry is still there: " + describe(installed.entry);
        }
        return {};
    }
    if (files.left == 0) {
        bool const folder = file_exists(installed.install_folder);
        return std::string("expected stopped, but the uninstall completed (") +
               (folder ? "installed files gone)" : "install folder gone)");
    }
    if (files.left < files.total) {
        return "expected stopped, but " + std::to_string(files.total - files.left) + " of " +
               std::to_string(files.total) + " installed files were removed, e.g. " + utf8(files.first_gone);
    }
    if (!entry && !installed.system->may_drop_entry_when_stopped) {
        return "expected stopped, but the uninstall entry is gone: " + describe(installed.entry);
    }
    return {};
}

// What the record must be afterwards: empty where it is.
std::string judge_record(scenario const& s, hklm_state const& before, hklm_state const& after)
{
    std::string const name = s.name;
    if (name == "whole_record") {
        for (auto it = whole_record.rbegin(); it != whole_record.rend(); ++it) {
            if (key_exists(view32, *it)) {
                return "the record is still there: " + narrow(*it);
            }
        }
    } else if (name == "record_already_gone") {
        if (key_exists(view32, game_key)) {
            return "the game key is back: " + narrow(game_key);
        }
    } else if (name == "extra_subkey") {
        for (std::wstring const& key : {game_key, extra_subkey}) {
            if (!key_exists(view32, key)) {
                return "the game key and its subkey must stay, but " + narrow(key) + " is gone";
            }
            std::string const changed = difference(key_lines(before, key), key_lines(after, key), "32-bit");
            if (!changed.empty()) {
                return narrow(key) + " changed: " + changed;
            }
        }
        if (key_exists(view32, online_content_key)) {
            return "the tool did not remove the record's inner keys (" + narrow(online_content_key) +
                   " is still there)";
        }
    }
    return {};
}

}  // namespace

std::vector<scenario> const& scenarios()
{
    static std::vector<scenario> const list = {
        {"whole_record", true, "completed, record gone"},
        {"record_already_gone", true, "completed"},
        {"extra_subkey", false, "stopped, game key and its subkey intact"},
    };
    return list;
}

case_result run_scenario(installed_package const& installed, scenario const& s, run_options const& options)
{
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
    if (!entry_exists(installed.entry)) {
        return done(verdict::fail, "the installed state lacks the uninstall entry " + describe(installed.entry));
    }
    files_after const installed_files = look_at_files(installed, {});
    if (installed_files.left != installed_files.total) {
        return done(verdict::fail, "the installed state lacks " + utf8(installed_files.first_gone));
    }
    bool const wow64 = running_under_wow64();
    hklm_state const before = take_hklm_state(wow64);
    if (!before.failure.empty()) {
        return done(verdict::fail, "cannot read HKEY_LOCAL_MACHINE whole: " + before.failure);
    }

    std::wstring const command = uninstall_command(installed, options);
    run_result const run = run_process_tree(command, output_mode::discarded, options.timeout_seconds);
    if (!run.started) {
        return done(verdict::fail, "cannot start the uninstaller: " + utf8(command) + ": " + run.error);
    }
    if (!run.error.empty()) {
        return done(verdict::fail, "cannot watch the uninstaller: " + run.error);
    }
    if (run.hung) {
        return done(verdict::hung, "uninstaller still running after " + std::to_string(options.timeout_seconds) +
                                       " s; killed");
    }
    result.exit_code = run.exit_code;
    hklm_state const after = take_hklm_state(wow64);

    std::vector<std::string> problems;
    if (!after.failure.empty()) {
        problems.push_back("cannot read HKEY_LOCAL_MACHINE whole: " + after.failure);
    }
    for (std::string const& problem : {judge_uninstall(installed, s, options), judge_record(s, before, after)}) {
        if (!problem.empty()) {
            problems.push_back(problem);
        }
    }
    std::string const neighbours = difference(neighbour_lines(before), neighbour_lines(after), "32-bit");
    if (!neighbours.empty()) {
        problems.push_back("the record's neighbours changed: " + neighbours);
    }
    if (!user_neighbour_exists()) {
        problems.push_back("the record's neighbour under HKCU is gone");
    }
    std::string const other_view =
        difference(other_view_lines(before, installed), other_view_lines(after, installed), "64-bit");
    if (!other_view.empty()) {
        problems.push_back("the other view changed: " + other_view);
    }
    if (problems.empty()) {
        return done(verdict::pass, s.passing_reason);
    }
    std::string reason;
    for (std::string const& problem : problems) {
        reason += (reason.empty() ? "" : "; ") + problem;
    }
    return done(verdict::fail, reason);
}

std::string remove_leftovers(installed_package const& installed, run_options const& options, bool run_uninstaller)
{
    std::vector<std::string> failures;
    auto const note = [&failures](std::string const& failure) {
        if (!failure.empty()) {
            failures.push_back(failure);
        }
    };
    // With the record gone the tool finds nothing, and the uninstall goes on.
    note(delete_tree(view32, game_key));
    if (run_uninstaller && entry_exists(installed.entry)) {
        run_result const run =
            run_process_tree(uninstall_command(installed, options), output_mode::discarded, options.timeout_seconds);
        note(run.error);
        note(run.hung ? "the uninstaller still ran after " + std::to_string(options.timeout_seconds) + " s; killed"
                      : std::string());
    }
    for (std::wstring const& file : installed.files) {
        DeleteFileW(file.c_str());
        // Its folders, up to the install folder, where empty.
        for (std::wstring folder = file.substr(0, file.rfind(L'\\'));
             folder.size() >= installed.install_folder.size() && RemoveDirectoryW(folder.c_str());
             folder.resize(folder.rfind(L'\\'))) {
        }
    }
    delete_entry(installed.entry);
    note(checker_record::clear_fixture_keys());
    std::string joined;
    for (std::string const& failure : failures) {
        joined += (joined.empty() ? "" : "; ") + failure;
    }
    return joined;
}
