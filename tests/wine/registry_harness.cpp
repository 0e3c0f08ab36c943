/*
 * Sets up, reads and compares the machine's registry for the Windows suites and runs the tool
 * under test, collecting each failure into one list that run_suite prints and clears after every
 * case. Keys are written and removed through the platform API in a chosen view. Snapshots turn
 * HKEY_LOCAL_MACHINE into sorted text lines, either by walking each view or, under Wine, by
 * parsing a saved tree, so that expect_only_removed can diff a before and an after state with set
 * differences. Processes run suspended in a job of their own, with their output read on a separate
 * thread, so a time-out can kill all they started. A failure raised outside a case stays in the
 * list and is reported with the next case that ends.
 */
#include "registry_harness.h"

#include "game_record.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

// Each path is built from its parent, so the six keys nest; these are 32-bit view paths relative
// to HKEY_LOCAL_MACHINE.
std::wstring const software = L"SOFTWARE";
std::wstring const vendor = software + L"\\Quorvane";
std::wstring const vastrel = vendor + L"\\Pallisor\\Installed Games\\vastrel";
std::wstring const game_key = vastrel + L"\\Kestry-2007";
std::wstring const online_content_key = game_key + L"\\online_content";
std::wstring const content_key = online_content_key + L"\\Kestry_velloc_eu";
std::vector<std::wstring> const whole_record = {content_key, online_content_key, game_key};

// OR-ed into the access mask of each open, create or delete to pick the registry view.
REGSAM const view32 = KEY_WOW64_32KEY;
REGSAM const view64 = KEY_WOW64_64KEY;

namespace {

// Failures are collected per case and printed by run_suite.
std::vector<std::string>& failures()
{
    // A function-local static, so the list exists on the first fail() call whenever that comes,
    // and lives as long as the program.
    static std::vector<std::string> list;
    return list;
}

}  // namespace

std::string narrow(std::wstring const& text)
{
    // Two calls: the first, with no buffer, returns the UTF-8 byte count, and the second fills a
    // string of exactly that size. The explicit length keeps a terminator out of the result, and
    // an empty input gives size 0 and an empty string.
    int const size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(std::string const& text)
{
    // The same two-call sizing, but from the ANSI code page rather than UTF-8, so the result suits
    // text such as command-line arguments handed to main.
    int const size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

void fail(std::string const& what)
{
    // Only appends: whether the case failed is decided by run_suite once the case returns.
    failures().push_back(what);
}

void require_success(LONG status, std::string const& what)
{
    if (status != ERROR_SUCCESS) {
        // The status is the Win32 error code the registry calls return, printed as a number: 5,
        // for example, is ERROR_ACCESS_DENIED.
        fail(what + ": status " + std::to_string(status));
    }
}

// --- registry set-up and inspection, through the platform's own API

namespace {

// Creates the key under root, in that view, and sets a string value in it
// unless name is empty.
void write_value(HKEY root, REGSAM view, std::wstring const& path, std::wstring const& name,
                 std::wstring const& data)
{
    HKEY key = nullptr;
    // Opens the key if it exists, or creates it and any missing parents, in the given view. On
    // failure, key stays null and the failure is already recorded.
    require_success(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
                    "create " + narrow(path));
    if (key == nullptr) {
        return;
    }
    // An empty name makes the call a bare key creation, which is how add_key works; it also means
    // the default value cannot be set through here.
    if (!name.empty()) {
        auto const* bytes = reinterpret_cast<BYTE const*>(data.c_str());
        // The byte count includes the terminating NUL: for "abc" it is (3 + 1) * 2 = 8 bytes.
        require_success(RegSetValueExW(key, name.c_str(), 0, REG_SZ, bytes,
                                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                        "set value in " + narrow(path));
    }
    RegCloseKey(key);
}

}  // namespace

void set_value(REGSAM view, std::wstring const& path, std::wstring const& name, std::wstring const& data)
{
    // Always the machine's tree; apply reaches the user's tree through write_value directly.
    write_value(HKEY_LOCAL_MACHINE, view, path, name, data);
}

void add_key(REGSAM view, std::wstring const& path)
{
    // The empty name makes write_value create the key, with any missing parents, and set no value.
    set_value(view, path, L"", L"");
}

void delete_tree(REGSAM view, std::wstring const& path)
{
    HKEY key = nullptr;
    // A failed open, an absent key among other causes, records no failure, so clearing a key that
    // is already gone passes.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) {
        return;
    }
    // The subtree is emptied first because RegDeleteKeyExW removes only a key with no subkeys. The
    // key itself is then deleted by path from the root with the view given again, since the open
    // handle does not serve for that.
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    require_success(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0), "clear " + narrow(path));
}

bool key_exists(REGSAM view, std::wstring const& path)
{
    HKEY key = nullptr;
    // Opened for reading only; any failed open, not only a missing key, reads as absent.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

namespace {

// Where a step writes: the root, and the view (the user's tree has one).
HKEY root_of(registry_cases::place where)
{
    // Every place other than current_user writes to the machine's tree.
    return where == registry_cases::place::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM view_of(registry_cases::place where)
{
    using registry_cases::place;
    // other_view is the 64-bit view and tool_view the 32-bit one; any other place, the user's tree
    // included, gets 0, the process's own view.
    return where == place::other_view ? view64 : where == place::tool_view ? view32 : 0;
}

// The fixture's entries; those it gives under the user stay there.
void write_entries(std::vector<reg_file::entry> const& entries, registry_cases::place where)
{
    for (reg_file::entry const& e : entries) {
        registry_cases::place const place_of_entry =
            e.root == "HKEY_CURRENT_USER" ? registry_cases::place::current_user : where;
        // A key entry (is_value false) passes an empty name, so only the key is created and its
        // data is not written.
        write_value(root_of(place_of_entry), view_of(place_of_entry), widen(e.path),
                    e.is_value ? widen(e.name) : std::wstring(), widen(e.data));
    }
}

}  // namespace

void apply(registry_cases::step const& step)
{
    using registry_cases::place;
    using registry_cases::step_kind;
    // Each step becomes registry writes or a removal. Neighbour entries always go to the tool's
    // view, whatever place the step names.
    switch (step.kind) {
    case step_kind::record: write_entries(record::record_entries(), step.where); break;
    case step_kind::neighbours: write_entries(record::neighbour_entries(), place::tool_view); break;
    case step_kind::add_key:
    case step_kind::set_value:
        write_value(root_of(step.where), view_of(step.where), widen(step.path), widen(step.name), widen(step.data));
        break;
    case step_kind::remove_tree:
        if (step.where == place::current_user) {
            // The user's tree has one view, so its subtree goes in one call with no view flag; its
            // status is not recorded, so a missing key raises no failure.
            RegDeleteTreeW(HKEY_CURRENT_USER, widen(step.path).c_str());
        } else {
            delete_tree(view_of(step.where), widen(step.path));
        }
        break;
    }
}

void clear_test_keys()
{
    // Both views are cleared, so a key a case wrote in either cannot reach the next case. The
    // user's tree is cleared once, with its status not recorded.
    for (REGSAM const view : {view32, view64}) {
        delete_tree(view, vendor);
        delete_tree(view, software + L"\\Other Vendor");
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, vendor.c_str());
}

namespace {

std::wstring hex(BYTE const* bytes, DWORD size)
{
    // Two lowercase digits per byte, high nibble first: the bytes 0x0A and 0xFF give "0aff".
    static wchar_t const digits[] = L"0123456789abcdef";
    std::wstring out;
    for (DWORD i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// Every key of the subtree as a "path" line and every value as
// "path<TAB>name<TAB>type<TAB>hex data". Subkeys are opened relative to
// their parent, which keeps a walk of the whole tree quick.
void collect(HKEY key, REGSAM view, std::wstring const& path, std::vector<std::wstring>& lines)
{
    DWORD subkey_count = 0;
    DWORD longest_subkey = 0;
    DWORD value_count = 0;
    DWORD longest_name = 0;
    DWORD longest_data = 0;
    // The longest name lengths come back in characters without the terminator, and the longest
    // data in bytes.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkey_count, &longest_subkey, nullptr, &value_count,
                     &longest_name, &longest_data, nullptr, nullptr);

    // One buffer serves both value and subkey names, so it is sized for the longer of the two,
    // with room to spare for the terminator.
    std::vector<wchar_t> name(std::max(longest_name, longest_subkey) + 2);
    std::vector<BYTE> data(longest_data + 2);
    for (DWORD index = 0; index < value_count; ++index) {
        DWORD name_size = static_cast<DWORD>(name.size());
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        // An index that fails to enumerate is left out of the lines without a failure.
        if (RegEnumValueW(key, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size) ==
            ERROR_SUCCESS) {
            // name_size comes back as the name's length, so the name is copied exactly. A REG_SZ
            // "a" gives type 1 and data 61000000: the letter and the terminator, two bytes each.
            lines.push_back(path + L"\t" + std::wstring(name.data(), name_size) + L"\t" + std::to_wstring(type) +
                            L"\t" + hex(data.data(), data_size));
        }
    }
    for (DWORD index = 0; index < subkey_count; ++index) {
        DWORD name_size = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &name_size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            continue;
        }
        std::wstring const subkey_name(name.data(), name_size);
        // The walk starts from an empty path, so top-level keys get no leading backslash:
        // "SOFTWARE", then "SOFTWARE\child".
        std::wstring const subkey_path = path.empty() ? subkey_name : path + L"\\" + subkey_name;
        lines.push_back(subkey_path);
        HKEY subkey = nullptr;
        // The view flag goes with every open, so the whole walk stays in the view the root was
        // opened in.
        LONG const opened = RegOpenKeyExW(key, subkey_name.c_str(), 0, KEY_READ | view, &subkey);
        if (opened != ERROR_SUCCESS) {
            // A key that cannot be opened shows as a line carrying the error code, and its subtree
            // is not walked, so a change in whether it can be read also shows in a diff.
            lines.push_back(subkey_path + L"\t<unreadable " + std::to_wstring(opened) + L">");
            continue;
        }
        collect(subkey, view, subkey_path, lines);
        RegCloseKey(subkey);
    }
}

// Every key of HKEY_LOCAL_MACHINE in one view as a "path" line and every
// value as "path<TAB>name<TAB>type<TAB>hex data", sorted.
std::vector<std::wstring> snapshot(REGSAM view)
{
    std::vector<std::wstring> lines;
    HKEY root = nullptr;
    // A null subkey opens the root itself again, this time with the view flag that the walk below
    // keeps using.
    require_success(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ | view, &root), "open HKLM");
    if (root != nullptr) {
        collect(root, view, L"", lines);
        RegCloseKey(root);
    }
    // expect_same_tree's set_difference needs sorted ranges. The sort is by code unit, so case
    // counts, and a key's own line, being a prefix, sorts before its value lines.
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool same_ignoring_case(std::wstring const& a, std::wstring const& b)
{
    // An ordinal comparison with case ignored, free of the locale's rules.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

// A snapshot with the given keys, and their values, taken out.
std::vector<std::wstring> without_keys(std::vector<std::wstring> lines, std::vector<std::wstring> const& keys)
{
    auto const removed = [&keys](std::wstring const& line) {
        // A line's key is everything before its first tab, so a key's own line and its value lines
        // go together. Matching is exact: removing "A\B" keeps "A\B\C", so every key to be dropped
        // must be listed.
        std::wstring const key_path = line.substr(0, line.find(L'\t'));
        return std::any_of(keys.begin(), keys.end(),
                           [&](std::wstring const& key) { return same_ignoring_case(key_path, key); });
    };
    // The lines are taken by value, so the caller's snapshot is left as it was.
    lines.erase(std::remove_if(lines.begin(), lines.end(), removed), lines.end());
    return lines;
}

void expect_same_tree(std::vector<std::wstring> const& actual, std::vector<std::wstring> const& expected,
                      std::string const& view_name)
{
    std::vector<std::wstring> missing;
    std::vector<std::wstring> extra;
    // The expected lines the actual tree lacks; the next call gives the reverse. Comparison is
    // exact, so a changed value shows as one line lost and one gained.
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    for (std::wstring const& line : missing) {
        fail(view_name + " view lost: " + narrow(line));
    }
    for (std::wstring const& line : extra) {
        fail(view_name + " view kept or gained: " + narrow(line));
    }
}

// --- running the tool

namespace {

// Quotes one argument so the C runtime splits it back unchanged.
std::string quote_argument(std::string const& arg)
{
    // A non-empty argument with no blank, tab or quote goes bare; an empty one still gets quotes,
    // so it stays one argument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char const c : arg) {
        // Trace for a\"b: the backslash is copied, the quote adds two more and is then copied,
        // giving "a\\\"b", which the C runtime reads back as a\"b.
        if (c == '"') {
            // Backslashes before a quote are doubled, and the quote escaped.
            quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        } else if (c == '\\') {
            ++backslashes;
        } else {
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

}  // namespace

run_result run_tool(std::string const& exe, std::vector<std::string> const& args, output_mode mode)
{
    // The program's own path is quoted like any argument; run_process also gets exe on its own, so
    // CreateProcess starts that file and does not search for it.
    std::string command_line = quote_argument(exe);
    for (std::string const& arg : args) {
        command_line += " " + quote_argument(arg);
    }
    return run_process(exe, command_line, mode);
}

namespace {

// Shared with the reader thread: the thread owns pipe and closes it, and run_process copies out
// only after waiting on the thread.
struct pipe_reader {
    HANDLE pipe;
    output_mode mode;
    std::string out;
};

// Reads the child's output on a thread of its own, so that the wait for
// the child can have a time-out even while the child keeps the pipe open.
// The thread closes its end when it is done, which is how a reader leaves.
DWORD WINAPI read_pipe(void* parameter)
{
    auto* const reader = static_cast<pipe_reader*>(parameter);
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails, or reads nothing, once every write end is closed, which ends the loop.
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        reader->out.append(buffer, got);
        // In reader_leaves_early mode the thread stops after its first chunk and closes the read
        // end while the child may still be writing.
        if (reader->mode == output_mode::reader_leaves_early) {
            break;
        }
    }
    CloseHandle(reader->pipe);
    return 0;
}

std::string file_name(std::string const& path)
{
    // Either separator is taken: "C:\a\b.exe" and "/a/b.exe" both give "b.exe".
    std::size_t const slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

run_result run_process(std::string const& exe, std::string const& command_line, output_mode mode,
                       DWORD timeout_seconds)
{
    // The pipe is made inheritable, and then the read end alone is not, so the child inherits only
    // the write end.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (mode != output_mode::closed) {
        // In reader_leaves_early mode the pipe gets a 512-byte buffer; 0 asks for the system's
        // default size.
        CreatePipe(&read_end, &write_end, &inheritable, mode == output_mode::reader_leaves_early ? 512 : 0);
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Only standard output is captured; input and error are this process's own. In closed mode
    // hStdOutput stays null, so the child has no standard output.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line, so it gets a writable, NUL-terminated copy.
    std::vector<char> mutable_command(command_line.begin(), command_line.end());
    mutable_command.push_back('\0');
    // In a job of its own, suspended until it is in it: on a time-out the
    // process goes together with whatever it started (an uninstaller's
    // copy of itself, the tool).
    HANDLE const job = CreateJobObjectA(nullptr, nullptr);
    BOOL const started = CreateProcessA(exe.c_str(), mutable_command.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    // Read at once, before the CloseHandle calls below can change the last error.
    DWORD const start_error = GetLastError();
    if (write_end != nullptr) {
        // The parent's copy of the write end is closed, so the reader sees the pipe end once the
        // child and whatever it started close theirs.
        CloseHandle(write_end);
    }

    // exit_code stays 0xFFFFFFFF where the process could not start or was killed; only a process
    // that ends within the time-out has its code read.
    run_result result{0xFFFFFFFF, std::string()};
    if (!started) {
        fail("cannot start " + file_name(exe) + ": CreateProcess error " + std::to_string(start_error));
        if (read_end != nullptr) {
            CloseHandle(read_end);
        }
        if (job != nullptr) {
            CloseHandle(job);
        }
        return result;
    }
    if (job != nullptr) {
        // Assigned while the process is still suspended, so nothing it starts can leave the job
        // before it is in it. Without a job, a time-out kills only the process itself.
        AssignProcessToJobObject(job, process.hProcess);
    }
    ResumeThread(process.hThread);

    pipe_reader reader{read_end, mode, std::string()};
    HANDLE const reading = read_end != nullptr ? CreateThread(nullptr, 0, read_pipe, &reader, 0, nullptr) : nullptr;
    if (reading == nullptr && read_end != nullptr) {
        fail("cannot start the reader of " + file_name(exe) + "'s output");
        CloseHandle(read_end);
    }
    // The wait is in milliseconds: a 30 s time-out waits 30000 ms.
    if (WaitForSingleObject(process.hProcess, timeout_seconds * 1000) == WAIT_TIMEOUT) {
        fail(file_name(exe) + " did not end within " + std::to_string(timeout_seconds) + " s and was killed");
        if (job != nullptr) {
            // Ending the job ends every process started in it. TerminateProcess also covers a run
            // with no job, and the short wait lets the kill finish before the handles close.
            TerminateJobObject(job, 0xFFFFFFFF);
        }
        TerminateProcess(process.hProcess, 0xFFFFFFFF);
        WaitForSingleObject(process.hProcess, 5000);
    } else {
        GetExitCodeProcess(process.hProcess, &result.exit_code);
    }
    if (reading != nullptr) {
        // A process the child started may still hold the pipe: wait a little, then leave it.
        if (WaitForSingleObject(reading, 5000) == WAIT_TIMEOUT) {
            // Wakes the reader thread from its blocked ReadFile, so it can close its end and
            // return.
            CancelSynchronousIo(reading);
            WaitForSingleObject(reading, 1000);
        }
        CloseHandle(reading);
        // Whatever the reader gathered is copied into the result; no output is captured in closed
        // mode, or where the thread could not start.
        result.out = reader.out;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (job != nullptr) {
        CloseHandle(job);
    }
    return result;
}

std::string expected_echo(std::string const& exe, std::vector<std::string> const& args)
{
    // The program path and then each argument, each on a line ending in CR LF: "t.exe" with {"/x"}
    // gives "t.exe\r\n/x\r\n".
    std::string out = exe + "\r\n";
    for (std::string const& arg : args) {
        out += arg + "\r\n";
    }
    return out;
}

bool running_under_wow64()
{
    BOOL wow64 = FALSE;
    // A failed call leaves wow64 FALSE, so it reads as false; a 64-bit process also reports false,
    // since it does not run under WOW64.
    IsWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}

// Where a 32-bit view path shows in the 64-bit view's own tree under WOW64.
std::wstring in_64bit_tree(std::wstring const& path)
{
    // path must begin with software: "SOFTWARE\A" gives "SOFTWARE\Wow6432Node\A". A shorter path
    // makes substr throw.
    return software + L"\\Wow6432Node" + path.substr(software.size());
}

std::string windows_path(std::string path)
{
    // A path that starts with a slash is taken as a Unix path and mapped through drive Z:, Wine's
    // default mapping of the root: "/tmp/x" gives "Z:\tmp\x". Any other path is returned as it is.
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}


std::string temp_file(char const* name)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    // GetTempPathA's result ends in a backslash, so the name is appended directly; any file left
    // under that name is deleted first, so a caller reads only what this run writes there.
    std::string const path = std::string(folder) + name;
    DeleteFileA(path.c_str());
    return path;
}

std::string read_file(std::string const& path)
{
    std::string text;
    // A missing or unreadable file gives an empty string, the same as an empty file.
    if (std::FILE* const file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, got);
        }
        std::fclose(file);
    }
    return text;
}

namespace {

// Wine saves a branch in one server request, as text: "[path] time" lines
// for keys, "#" lines for key metadata, value lines below, long values
// continued after a trailing backslash. Returns the keys and values as
// snapshot() does, with physical paths (WOW64's 32-bit view under
// Wow6432Node), or nothing where the registry is not Wine's (Windows saves
// a binary hive). Wine leaves volatile keys out of a save.
bool saved_tree(std::vector<std::wstring>& lines)
{
    HANDLE token = nullptr;
    // RegSaveKey needs SeBackupPrivilege. Each step of enabling it that fails is passed over, and
    // the save itself decides.
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        TOKEN_PRIVILEGES backup{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
        if (LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &backup.Privileges[0].Luid)) {
            AdjustTokenPrivileges(token, FALSE, &backup, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    std::string const file = temp_file("hklm_snapshot.reg");
    // A failed save makes take_hklm_state walk the views instead.
    if (RegSaveKeyA(HKEY_LOCAL_MACHINE, file.c_str(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::string const text = read_file(file);
    DeleteFileA(file.c_str());
    // The first 23 characters are Wine's text header; anything else, the binary hive Windows
    // writes among them, means falling back to the walk.
    if (text.compare(0, 23, "WINE REGISTRY Version 2") != 0) {
        return false;
    }

    std::wstring key;
    std::set<std::wstring> keys;
    std::string value;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Lines are split at LF, and a trailing CR is dropped.
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A value line starts with a quote (a named value) or @ (the default value). Once one has
        // begun, each following line is joined to it until one does not end in a backslash.
        if (!value.empty() || (!line.empty() && (line[0] == '"' || line[0] == '@'))) {
            value += line;
            if (!value.empty() && value.back() == '\\') {
                value.pop_back();
                continue;
            }
            // The value is kept as written, widened byte by byte, under "key<TAB>", so saved lines
            // differ in form from a walk's; the before and after states use the same method.
            lines.push_back(key + L"\t" + std::wstring(value.begin(), value.end()));
            value.clear();
        } else if (!line.empty() && line[0] == '[') {
            // The path runs from after the [ to the last ], which drops the time written after it.
            std::string path = line.substr(1, line.rfind(']') - 1);
            // Separators are written doubled.
            std::string single;
            for (std::size_t i = 0; i < path.size(); ++i) {
                single += path[i];
                // A doubled separator between two names becomes one.
                if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') {
                    ++i;
                }
            }
            key.assign(single.begin(), single.end());
            keys.insert(key);
        }
    }
    // A key is written only where it has values or no subkeys: its
    // ancestors are there all the same.
    std::set<std::wstring> all_keys;
    for (std::wstring const& path : keys) {
        // The walk adds each path's prefixes, from the full path up, cutting at each backslash:
        // "A\B\C" adds "A\B\C", "A\B" and "A". A prefix already in the set has all its ancestors
        // there too, so the walk stops.
        for (std::size_t cut = path.size(); cut != std::wstring::npos && cut > 0; cut = path.rfind(L'\\', cut - 1)) {
            if (!all_keys.insert(path.substr(0, cut)).second) {
                break;
            }
        }
    }
    // The key lines join the value lines, and the whole is sorted, as snapshot sorts its lines.
    lines.insert(lines.end(), all_keys.begin(), all_keys.end());
    std::sort(lines.begin(), lines.end());
    return true;
}

}  // namespace

hklm_state take_hklm_state(bool wow64)
{
    hklm_state state{{}, {}, wow64, false};
    // Where Wine's save works, view32 holds the whole machine tree and view64 stays empty; saved
    // tells expect_only_removed which form it has.
    state.saved = saved_tree(state.view32);
    if (!state.saved) {
        // On 32-bit Windows the two views are one registry: one walk covers it.
        state.view32 = snapshot(view32);
        if (wow64) {
            state.view64 = snapshot(view64);
        }
    }
    return state;
}

void expect_only_removed(hklm_state const& before, std::vector<std::wstring> const& removed)
{
    // The after state is taken the same way as before, with the wow64 flag that before recorded.
    expect_only_removed(before, take_hklm_state(before.wow64), removed);
}

void expect_only_removed(hklm_state const& before, hklm_state const& after, std::vector<std::wstring> const& removed)
{
    std::vector<std::wstring> removed64;
    for (std::wstring const& key : removed) {
        removed64.push_back(in_64bit_tree(key));
    }
    // A saved tree holds WOW64's 32-bit view where the 64-bit view sees it.
    bool const physical_paths = before.saved && before.wow64;
    // A saved tree is compared whole, as "saved HKLM". Under WOW64 its paths are physical, so the
    // Wow6432Node forms are removed; without WOW64 the plain paths apply.
    expect_same_tree(after.view32, without_keys(before.view32, physical_paths ? removed64 : removed),
                     before.saved ? "saved HKLM" : "32-bit");
    // The 64-bit view is compared only where the views were walked under WOW64; there the 32-bit
    // keys show under Wow6432Node, so they must be gone there too.
    if (!before.saved && before.wow64) {
        expect_same_tree(after.view64, without_keys(before.view64, removed64), "64-bit");
    }
}

int run_suite(std::vector<suite_case> const& cases, std::vector<std::string> const& chosen, bool wow64)
{
    for (std::string const& name : chosen) {
        // Every unknown name is rejected with status 2 before any case runs, so a misspelt case
        // cannot show as passed.
        if (std::none_of(cases.begin(), cases.end(), [&name](suite_case const& c) { return name == c.name; })) {
            std::fprintf(stderr, "no case named %s\n", name.c_str());
            return 2;
        }
    }
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (suite_case const& c : cases) {
        // Cases run in the list's order, not the order chosen, and a name chosen twice runs once.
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
        // The unsigned subtraction gives the elapsed time even across one wrap of GetTickCount.
        DWORD const elapsed = GetTickCount() - start;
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
        // Cleared after every case, pass or fail, so one case's failures never count against the
        // next.
        failures().clear();
        // Flushed so that each line appears as its case ends, even where stdout is a pipe.
        std::fflush(stdout);
    }
    // The status is 1 where any case failed or where every chosen case was skipped.
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    // A run in which no case ran proves nothing.
    return failed == 0 && passed > 0 ? 0 : 1;
}
