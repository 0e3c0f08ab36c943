/*
 * Writes, deletes and checks registry keys in a chosen 32- or 64-bit view, gathering failures as
 * text instead of stopping, and takes a whole picture of HKEY_LOCAL_MACHINE. take_hklm_state first
 * tries saved_tree, which enables the backup privilege, saves HKLM to a fresh temporary file and
 * parses it. Where that fails, it walks each view key by key with collect and sorts the lines that
 * snapshot returns.
 */
#include "winmachine/registry.h"

#include <algorithm>

#include "winmachine/text.h"

// OR'ed into an access mask, these pick the 32- or 64-bit view of the registry for the call.
REGSAM const view32 = KEY_WOW64_32KEY;
REGSAM const view64 = KEY_WOW64_64KEY;

bool running_under_wow64()
{
    BOOL wow64 = FALSE;
    // Where the call fails, wow64 keeps FALSE and the answer is false.
    IsWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}

namespace {

std::string status_failure(char const* what, std::wstring const& path, LONG status)
{
    return std::string(what) + " " + utf8(path) + ": status " + std::to_string(status);
}

void add_failure(std::string& failures, std::string const& failure)
{
    if (!failure.empty()) {
        // Empty failures are skipped, so a run of successes leaves failures empty and real
        // failures are joined with "; ".
        failures += (failures.empty() ? "" : "; ") + failure;
    }
}

}  // namespace

std::string set_value_under(HKEY root, REGSAM view, std::wstring const& path, std::wstring const& name,
                            std::wstring const& data)
{
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key where it exists and creates it, with any missing parents,
    // where it does not.
    LONG const created =
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) {
        return status_failure("cannot create", path, created);
    }
    std::string failure;
    // An empty name only makes sure the key exists, which is how add_key works; no value is
    // written.
    if (!name.empty()) {
        auto const* bytes = reinterpret_cast<BYTE const*>(data.c_str());
        // The size counts the terminating null, in bytes: "abc" is four wide characters, eight
        // bytes with a two-byte wchar_t.
        LONG const set = RegSetValueExW(key, name.c_str(), 0, REG_SZ, bytes,
                                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        if (set != ERROR_SUCCESS) {
            failure = status_failure("cannot set a value in", path, set);
        }
    }
    RegCloseKey(key);
    return failure;
}

std::string set_value(REGSAM view, std::wstring const& path, std::wstring const& name, std::wstring const& data)
{
    return set_value_under(HKEY_LOCAL_MACHINE, view, path, name, data);
}

std::string add_key(REGSAM view, std::wstring const& path)
{
    return set_value(view, path, L"", L"");
}

std::string delete_tree_under(HKEY root, REGSAM view, std::wstring const& path)
{
    HKEY key = nullptr;
    LONG const opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key);
    // A key that is not there counts as deleted, with no failure.
    if (opened == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    if (opened != ERROR_SUCCESS) {
        return status_failure("cannot open", path, opened);
    }
    // RegDeleteTreeW with no subkey name removes the key's subkeys and values but keeps the key,
    // so RegDeleteKeyExW removes it afterwards in the same view.
    LONG const emptied = RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    if (emptied != ERROR_SUCCESS) {
        return status_failure("cannot delete what is under", path, emptied);
    }
    LONG const deleted = RegDeleteKeyExW(root, path.c_str(), view, 0);
    return deleted == ERROR_SUCCESS ? std::string() : status_failure("cannot delete", path, deleted);
}

std::string delete_tree(REGSAM view, std::wstring const& path)
{
    return delete_tree_under(HKEY_LOCAL_MACHINE, view, path);
}

bool key_exists(REGSAM view, std::wstring const& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::string clear_test_keys(std::vector<std::wstring> const& trees)
{
    std::string failures;
    for (std::wstring const& tree : trees) {
        for (REGSAM const view : {view32, view64}) {
            add_failure(failures, delete_tree(view, tree));
        }
        // HKEY_CURRENT_USER is cleared too, with no view flag.
        add_failure(failures, delete_tree_under(HKEY_CURRENT_USER, 0, tree));
    }
    return failures;
}

std::wstring fresh_temp_path(wchar_t const* name)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    std::wstring const path = std::wstring(folder) + name;
    // Any earlier file is deleted first, since RegSaveKeyW does not write over an existing file.
    DeleteFileW(path.c_str());
    return path;
}

namespace {

std::wstring hex(BYTE const* bytes, DWORD size)
{
    static wchar_t const digits[] = L"0123456789abcdef";
    std::wstring out;
    for (DWORD i = 0; i < size; ++i) {
        // Each byte gives two lowercase digits, high half first: 0x3A becomes "3a".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// Every key of the subtree as a "path" line and every value as
// "path<TAB>name<TAB>type<TAB>hex data". Subkeys are opened relative to
// their parent, which keeps a walk of the whole tree quick. What cannot be
// read goes into failure.
void collect(HKEY key, REGSAM view, std::wstring const& path, std::vector<std::wstring>& lines, std::string& failure)
{
    DWORD subkey_count = 0;
    DWORD longest_subkey = 0;
    DWORD value_count = 0;
    DWORD longest_name = 0;
    DWORD longest_data = 0;
    LONG const queried = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkey_count, &longest_subkey, nullptr,
                                          &value_count, &longest_name, &longest_data, nullptr, nullptr);
    if (queried != ERROR_SUCCESS) {
        add_failure(failure, status_failure("cannot query", path, queried));
        return;
    }

    std::wstring const shown = path.empty() ? L"HKLM" : path;
    // The longest sizes exclude the terminating null, hence the slack; one buffer serves for both
    // value names and subkey names.
    std::vector<wchar_t> name(std::max(longest_name, longest_subkey) + 2);
    std::vector<BYTE> data(longest_data + 2);
    // A value or key may grow while it is read: a bigger buffer, then again.
    constexpr int attempts = 8;
    for (DWORD index = 0; index < value_count; ++index) {
        DWORD name_size = 0;
        DWORD data_size = 0;
        DWORD type = 0;
        LONG status = ERROR_MORE_DATA;
        // On ERROR_MORE_DATA, data_size holds the size needed, so the next attempt makes data at
        // least that big and doubles name; after eight attempts the last status stands.
        for (int attempt = 0; attempt < attempts && status == ERROR_MORE_DATA; ++attempt) {
            if (attempt > 0) {
                name.resize(name.size() * 2);
                data.resize(std::max<std::size_t>(data_size + 2, data.size() * 2));
            }
            name_size = static_cast<DWORD>(name.size());
            data_size = static_cast<DWORD>(data.size());
            status = RegEnumValueW(key, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
        }
        // Items deleted during the walk can leave fewer than were counted, and the walk then ends
        // early.
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            add_failure(failure, status_failure("cannot read a value of", shown, status));
            continue;
        }
        // Data is written as hex whatever its type, so each value fits on one line of text.
        lines.push_back(path + L"\t" + std::wstring(name.data(), name_size) + L"\t" + std::to_wstring(type) + L"\t" +
                        hex(data.data(), data_size));
    }
    for (DWORD index = 0; index < subkey_count; ++index) {
        DWORD name_size = 0;
        LONG status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < attempts && status == ERROR_MORE_DATA; ++attempt) {
            if (attempt > 0) {
                name.resize(name.size() * 2);
            }
            name_size = static_cast<DWORD>(name.size());
            status = RegEnumKeyExW(key, index, name.data(), &name_size, nullptr, nullptr, nullptr, nullptr);
        }
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            add_failure(failure, status_failure("cannot read a subkey of", shown, status));
            continue;
        }
        std::wstring const subkey_name(name.data(), name_size);
        std::wstring const subkey_path = path.empty() ? subkey_name : path + L"\\" + subkey_name;
        lines.push_back(subkey_path);
        HKEY subkey = nullptr;
        LONG const opened = RegOpenKeyExW(key, subkey_name.c_str(), 0, KEY_READ | view, &subkey);
        if (opened != ERROR_SUCCESS) {
            // A subkey that cannot be opened is still listed, marked with its status, but is not
            // added to failure.
            lines.push_back(subkey_path + L"\t<unreadable " + std::to_wstring(opened) + L">");
            continue;
        }
        collect(subkey, view, subkey_path, lines, failure);
        RegCloseKey(subkey);
    }
}

// Every key of HKEY_LOCAL_MACHINE in one view, sorted.
std::vector<std::wstring> snapshot(REGSAM view, std::string& failure)
{
    std::vector<std::wstring> lines;
    HKEY root = nullptr;
    // A null subkey name opens HKLM itself, in the view asked for.
    LONG const opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ | view, &root);
    if (opened != ERROR_SUCCESS) {
        add_failure(failure, "cannot open HKLM: status " + std::to_string(opened));
        return lines;
    }
    collect(root, view, L"", lines, failure);
    RegCloseKey(root);
    // Sorting makes the result the same whatever order the enumeration gave.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The file's bytes; empty where it cannot be read.
std::string file_bytes(std::wstring const& path)
{
    std::string bytes;
    HANDLE const file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

// Wine saves a branch in one server request, as text. Returns the keys and
// values as snapshot() does, with physical paths (WOW64's 32-bit view under
// Wow6432Node); false where the registry is not Wine's (Windows saves a
// binary hive).
bool saved_tree(std::vector<std::wstring>& lines)
{
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        // RegSaveKeyW needs SeBackupPrivilege; where it is not granted, the save fails and the
        // key-by-key walk is used instead.
        TOKEN_PRIVILEGES backup{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
        if (LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &backup.Privileges[0].Luid)) {
            AdjustTokenPrivileges(token, FALSE, &backup, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    std::wstring const file = fresh_temp_path(L"hklm_snapshot.reg");
    if (RegSaveKeyW(HKEY_LOCAL_MACHINE, file.c_str(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::string const text = file_bytes(file);
    DeleteFileW(file.c_str());
    return parse_saved_tree(text, lines);
}

}  // namespace

hklm_state take_hklm_state(bool wow64)
{
    hklm_state state{{}, {}, wow64, false, {}};
    // Under Wine the saved text fills view32 alone, with both views at their physical paths, and
    // view64 stays empty.
    state.saved = saved_tree(state.view32);
    if (!state.saved) {
        // On 32-bit Windows the two views are one registry: one walk covers it.
        state.view32 = snapshot(view32, state.failure);
        if (wow64) {
            state.view64 = snapshot(view64, state.failure);
        }
    }
    return state;
}
