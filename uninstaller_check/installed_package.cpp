/*
 * Installs a package with its installer system's silent command and finds out what the install
 * added: the new uninstall entry, the files new under the Program Files folders (and, outside
 * them, those changed under the entry's InstallLocation), and under WOW64 the HKEY_LOCAL_MACHINE
 * lines it wrote. install runs install_and_look and hands what it saw to judge_install.
 * write_state saves the result, and read_state reads it back in a later run. entry_exists and
 * delete_entry take the entry found here, and an empty name means none.
 */
#include "installed_package.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "checker_record.h"
#include "winmachine/msi.h"
#include "winmachine/process.h"
#include "winmachine/registry.h"
#include "winmachine/windows_text.h"

namespace {

std::wstring const uninstall_key = uninstall_key_path;

HKEY root_key(entry_root root)
{
    return root == entry_root::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The user's root takes no view flag (0); each HKLM root asks for its own view.
REGSAM view(entry_root root)
{
    return root == entry_root::hklm_64bit_view ? view64 : root == entry_root::hklm_32bit_view ? view32 : 0;
}

// Lists the names under the Uninstall key in the 32-bit HKLM view and HKCU, and in the 64-bit view
// only under WOW64; a root that cannot be opened adds nothing.
std::vector<uninstall_entry> list_entries()
{
    std::vector<entry_root> roots = {entry_root::hklm_32bit_view, entry_root::current_user};
    if (running_under_wow64()) {
        roots.push_back(entry_root::hklm_64bit_view);
    }
    std::vector<uninstall_entry> entries;
    for (entry_root const root : roots) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_key(root), uninstall_key.c_str(), 0, KEY_READ | view(root), &key) != ERROR_SUCCESS) {
            continue;
        }
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD size = sizeof name / sizeof name[0];
            // Any failure, including the end of the list, stops the enumeration of this root.
            if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            entries.push_back({root, name});
        }
        RegCloseKey(key);
    }
    return entries;
}

// The root must match, so a name found under both HKCU and HKLM counts as two entries.
bool same_entry(uninstall_entry const& a, uninstall_entry const& b)
{
    return a.root == b.root && same_registry_name(a.name, b.name);
}

// Returns empty when the key or the value cannot be read or is not a string.
std::wstring entry_value(uninstall_entry const& entry, wchar_t const* name)
{
    HKEY key = nullptr;
    std::wstring const path = uninstall_key + L"\\" + entry.name;
    if (RegOpenKeyExW(root_key(entry.root), path.c_str(), 0, KEY_READ | view(entry.root), &key) != ERROR_SUCCESS) {
        return {};
    }
    // As long as the value is, and REG_EXPAND_SZ expanded, as Windows'
    // list of programs runs it.
    std::wstring value;
    std::vector<wchar_t> data(256);
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        LSTATUS const read = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, data.data(), &size);
        // Grows the buffer to the reported size plus one character and reads again; a value that
        // grew in between just loops once more.
        if (read == ERROR_MORE_DATA && size > data.size() * sizeof(wchar_t)) {
            data.resize(size / sizeof(wchar_t) + 1);
            continue;
        }
        if (read == ERROR_SUCCESS) {
            value = data.data();
        }
        break;
    }
    RegCloseKey(key);
    return value;
}

std::wstring environment(wchar_t const* name)
{
    wchar_t value[MAX_PATH] = {};
    DWORD const size = GetEnvironmentVariableW(name, value, MAX_PATH);
    // Returns empty when the variable is unset or does not fit MAX_PATH, where the call returns
    // the size it needs instead.
    return size > 0 && size < MAX_PATH ? std::wstring(value) : std::wstring();
}

std::wstring without_trailing_separator(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

bool under_folder(std::wstring const& path, std::wstring const& folder)
{
    // Strictly below: C:\Program Files\Game is under C:\Program Files, but the folder itself and
    // C:\Program Files (x86) are not.
    return path.size() > folder.size() && path[folder.size()] == L'\\' &&
           same_registry_name(path.substr(0, folder.size()), folder);
}

ULONGLONG ticks(FILETIME const& time)
{
    // Joins the two halves into one 100-nanosecond count, comparable with FILE_BASIC_INFO's times.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// When the file last changed, in any way: an installer may set the times
// it is given (its own build's), but not this one.
ULONGLONG changed_at(std::wstring const& path, WIN32_FIND_DATAW const& found)
{
    // Opened for attributes only and sharing everything, so a file still open elsewhere can be
    // read.
    HANDLE const file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILE_BASIC_INFO basic{};
    bool const read = file != INVALID_HANDLE_VALUE &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    // The change time moves on any write, rename or attribute change; when it cannot be read, the
    // later of the creation and write times is used.
    return read ? static_cast<ULONGLONG>(basic.ChangeTime.QuadPart)
                : std::max(ticks(found.ftCreationTime), ticks(found.ftLastWriteTime));
}

// The files under the folder; with made_since, only those changed since.
void list_files(std::wstring const& folder, std::set<std::wstring>& files, ULONGLONG made_since = 0)
{
    WIN32_FIND_DATAW found{};
    HANDLE const search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::wstring const name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        std::wstring const path = folder + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // Reparse points such as junctions are not followed, so a link cannot lead the search
            // into a loop or out of the folder.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                list_files(path, files, made_since);
            }
        } else if (made_since == 0 || changed_at(path, found) >= made_since) {
            files.insert(path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Where installers put programs: both Program Files folders.
std::vector<std::wstring> program_folders()
{
    std::vector<std::wstring> folders;
    // The two variables can name the same folder, which is then kept once; an unset variable adds
    // nothing.
    for (wchar_t const* name : {L"ProgramFiles", L"ProgramW6432"}) {
        std::wstring const folder = without_trailing_separator(environment(name));
        if (!folder.empty() && std::none_of(folders.begin(), folders.end(), [&](std::wstring const& f) {
                return same_registry_name(f, folder);
            })) {
            folders.push_back(folder);
        }
    }
    return folders;
}

}  // namespace

std::set<std::wstring> files_under(std::vector<std::wstring> const& folders)
{
    // A set, so the lists taken before and after an install are sorted and set_difference can
    // compare them.
    std::set<std::wstring> files;
    for (std::wstring const& folder : folders) {
        list_files(folder, files);
    }
    return files;
}

namespace {

std::wstring common_folder(std::vector<std::wstring> const& files)
{
    if (files.empty()) {
        return {};
    }
    // Starts from the first file's folder and cuts one level off at a time until each file lies
    // under it: C:\P\Game\a.exe and C:\P\Game\data\b.txt give C:\P\Game, and adding
    // C:\P\Other\c.exe gives C:\P. With no shared folder the result is empty.
    std::wstring common = files.front().substr(0, files.front().rfind(L'\\'));
    for (std::wstring const& file : files) {
        while (!common.empty() && !under_folder(file, common)) {
            std::size_t const cut = common.rfind(L'\\');
            common = cut == std::wstring::npos ? std::wstring() : common.substr(0, cut);
        }
    }
    return common;
}

std::string status_text(DWORD status)
{
    return std::to_string(status);
}

}  // namespace

run_seen seen_run(run_result const& run, std::wstring const& command, DWORD timeout_seconds)
{
    // Keeps what the judgement needs of a run, with its texts in UTF-8.
    run_seen seen{utf8(command), run.started, run.error, run.hung, {}, timeout_seconds};
    for (std::wstring const& image : run.still_running) {
        seen.still_running.push_back(utf8(image));
    }
    return seen;
}

std::string describe(uninstall_entry const& entry)
{
    // Without WOW64 there is only one HKLM view, so the view is named only under WOW64.
    std::string const where = entry.root == entry_root::current_user      ? "HKCU"
                              : !running_under_wow64()                    ? "HKLM"
                              : entry.root == entry_root::hklm_64bit_view ? "HKLM (64-bit view)"
                                                                          : "HKLM (32-bit view)";
    return where + "\\" + utf8(uninstall_key + L"\\" + entry.name);
}

bool entry_exists(uninstall_entry const& entry)
{
    // No name (no install found one) would name the Uninstall key itself.
    if (entry.name.empty()) {
        return false;
    }
    HKEY key = nullptr;
    std::wstring const path = uninstall_key + L"\\" + entry.name;
    if (RegOpenKeyExW(root_key(entry.root), path.c_str(), 0, KEY_READ | view(entry.root), &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void delete_entry(uninstall_entry const& entry)
{
    // No name would name the Uninstall key itself, every program's entry.
    if (entry.name.empty()) {
        return;
    }
    std::wstring const path = uninstall_key + L"\\" + entry.name;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_key(entry.root), path.c_str(), 0, KEY_ALL_ACCESS | view(entry.root), &key) ==
        ERROR_SUCCESS) {
        // Removes the entry's subkeys and values, then the key itself, in the entry's view;
        // failures are not reported.
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
        RegDeleteKeyExW(root_key(entry.root), path.c_str(), view(entry.root), 0);
    }
}

bool file_exists(std::wstring const& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The install, and where it went; error says what failed after the
// installer ran, seen how it ran. appeared: every uninstall entry the
// install added, and the files are what it put in Program Files, even
// where it failed or hung, for the checker to remove again.
installed_package install_and_look(installer_system const& system, std::wstring const& package,
                                   std::wstring const& product_code, DWORD timeout_seconds, run_seen& seen,
                                   std::string& error, std::vector<uninstall_entry>& appeared)
{
    wchar_t full[MAX_PATH] = {};
    DWORD const length = GetFullPathNameW(package.c_str(), MAX_PATH, full, nullptr);
    // Where a later run finds the package, whatever its working folder.
    std::wstring const absolute = length > 0 && length < MAX_PATH ? std::wstring(full) : package;
    // The entry starts with an empty name, which entry_exists and delete_entry take as no entry,
    // until one is found.
    installed_package installed{&system, absolute, product_code, {entry_root::hklm_32bit_view, {}}, {}, {}, {}, false, {}};
    // The fixture's keys are the checker's to write: none may be there before.
    std::string const cleared = checker_record::clear_fixture_keys();
    if (!cleared.empty()) {
        error = "cannot clear the fixture's keys: " + cleared;
        return installed;
    }
    // Snapshots taken before the run: the entries, the files under Program Files, the start time
    // and, under WOW64 only, the whole of HKEY_LOCAL_MACHINE.
    std::vector<uninstall_entry> const entries_before = list_entries();
    std::vector<std::wstring> const folders = program_folders();
    std::set<std::wstring> const files_before = files_under(folders);
    bool const wow64 = running_under_wow64();
    FILETIME started{};
    GetSystemTimeAsFileTime(&started);
    hklm_state const hklm_before = wow64 ? take_hklm_state(wow64) : hklm_state{};

    std::wstring const log = fresh_temp_path(L"uninstaller_check_install.log");
    // Removed so that the installer starts a new log.
    DeleteFileW(log.c_str());
    std::wstring const command =
        fill(system.install, {{"package", package}, {"log", log}, {"msiexec", msiexec_path()}});
    // Waits for the whole process tree, up to the timeout; its output is discarded.
    run_result const run = run_process_tree(command, output_mode::discarded, timeout_seconds);
    seen = seen_run(run, command, timeout_seconds);
    // When the installer did not start, seen carries the failure for the judgement and nothing is
    // gathered.
    if (!run.started) {
        return installed;
    }

    std::vector<uninstall_entry> const entries_after = list_entries();
    std::copy_if(entries_after.begin(), entries_after.end(), std::back_inserter(appeared),
                 [&](uninstall_entry const& entry) {
                     return std::none_of(entries_before.begin(), entries_before.end(),
                                         [&](uninstall_entry const& e) { return same_entry(e, entry); });
                 });
    std::set<std::wstring> const files_after = files_under(folders);
    // The new files are those in the after set and not in the before set, in sorted order.
    std::set_difference(files_after.begin(), files_after.end(), files_before.begin(), files_before.end(),
                        std::back_inserter(installed.files));
    // A first guess at the folder, kept when the run failed or hung; it is replaced below once the
    // entry is known.
    installed.install_folder = common_folder(installed.files);
    if (!run.error.empty() || run.hung) {
        return installed;
    }
    // 3010: done, a restart wanted.
    if (run.exit_code != 0 && run.exit_code != ERROR_SUCCESS_REBOOT_REQUIRED) {
        error = "the installer's exit status is " + status_text(run.exit_code) + " (" + utf8(command) + ")";
        return installed;
    }
    // Windows Installer names the entry by the product code.
    auto const by_code = std::find_if(appeared.begin(), appeared.end(), [&](uninstall_entry const& e) {
        // With no product code nothing matches by code, and exactly one appeared entry is then
        // needed.
        return !product_code.empty() && same_registry_name(e.name, product_code);
    });
    if (appeared.empty()) {
        error = "no new uninstall entry appeared (HKLM in either view, HKCU): was the package installed already?";
        return installed;
    }
    // Several new entries are accepted only when one of them carries the product code.
    if (by_code == appeared.end() && appeared.size() > 1) {
        std::string names;
        for (uninstall_entry const& e : appeared) {
            names += (names.empty() ? "" : ", ") + describe(e);
        }
        error = "more than one uninstall entry appeared: " + names;
        return installed;
    }
    installed.entry = by_code != appeared.end() ? *by_code : appeared.front();
    installed.uninstall_string = entry_value(installed.entry, L"UninstallString");
    // A system that uninstalls by product code needs no UninstallString.
    if (installed.uninstall_string.empty() && !system.has_product_code) {
        error = "the uninstall entry " + describe(installed.entry) + " has no UninstallString";
        return installed;
    }

    std::wstring const location = without_trailing_separator(entry_value(installed.entry, L"InstallLocation"));
    if (!location.empty() && std::none_of(folders.begin(), folders.end(), [&](std::wstring const& folder) {
            return under_folder(location, folder);
        })) {
        // Only what the install changed there: the folder may hold others'
        // files (an InstallLocation of C:\Games, say), which are not the
        // package's to lose. Two seconds' slack for coarse file times.
        std::set<std::wstring> elsewhere;
        // The start time less 20,000,000 ticks of 100 ns, so a file whose time was rounded down
        // below the start still counts.
        list_files(location, elsewhere, ticks(started) - 2 * 10'000'000ULL);
        installed.files.insert(installed.files.end(), elsewhere.begin(), elsewhere.end());
    }
    if (installed.files.empty()) {
        error = "the install put no new files in Program Files or in the entry's InstallLocation: was the package "
                "installed already?";
        return installed;
    }
    installed.install_folder = location.empty() ? common_folder(installed.files) : location;
    // Read after the install: the game key in the 32-bit view means the installer wrote the
    // record.
    installed.installer_wrote_record = key_exists(view32, checker_record::game_key);
    if (wow64) {
        hklm_state const hklm_after = take_hklm_state(wow64);
        if (!hklm_before.failure.empty() || !hklm_after.failure.empty()) {
            error = "cannot read HKEY_LOCAL_MACHINE whole: " + hklm_before.failure + hklm_after.failure;
            return installed;
        }
        // Lines present after the install and absent before go to hklm_written; each snapshot
        // picks its list by its own saved flag.
        auto const& before_lines = hklm_before.saved ? hklm_before.view32 : hklm_before.view64;
        std::set<std::wstring> const before(before_lines.begin(), before_lines.end());
        for (std::wstring const& line : hklm_after.saved ? hklm_after.view32 : hklm_after.view64) {
            if (before.count(line) == 0) {
                installed.hklm_written.push_back(line);
            }
        }
    }
    return installed;
}

}  // namespace

installed_package install(installer_system const& system, std::wstring const& package, std::wstring const& product_code,
                          DWORD timeout_seconds, judgement& outcome, std::vector<uninstall_entry>& appeared)
{
    // Cleared first, so only this install's entries are returned.
    appeared.clear();
    // Stays as not started when install_and_look returns before the run, as when the fixture's
    // keys cannot be cleared.
    run_seen seen{{}, false, {}, false, {}, timeout_seconds};
    std::string error;
    installed_package const installed =
        install_and_look(system, package, product_code, timeout_seconds, seen, error, appeared);
    outcome = judge_install(seen, system, utf8(package), error);
    return installed;
}

bool write_state(installed_package const& installed, std::wstring const& file)
{
    std::ofstream stream(file.c_str(), std::ios::binary);
    stream << state_text(installed);
    // True only when everything written reached the file.
    return static_cast<bool>(stream.flush());
}

installed_package read_state(std::wstring const& file, std::string& error)
{
    std::ifstream stream(file.c_str(), std::ios::binary);
    std::string text;
    char buffer[4096];
    // The last, short read sets failbit, but gcount still gives what it read, so the tail is kept.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(stream.gcount()));
    }
    // Only a file that cannot be opened or a read error fails here; reaching the end is expected.
    if (!stream.is_open() || stream.bad()) {
        error = "cannot read the state file " + utf8(file);
        return installed_package{nullptr, {}, {}, {entry_root::hklm_32bit_view, {}}, {}, {}, {}, false, {}};
    }
    // Any error that parse_state reports is prefixed with the file's name.
    installed_package const installed = parse_state(text, error);
    if (!error.empty()) {
        error = "the state file " + utf8(file) + " is not one the checker wrote: " + error;
    }
    return installed;
}
