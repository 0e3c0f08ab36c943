#include "harness_registry.h"

#include <algorithm>

#include "game_record.h"
#include "harness_process.h"

REGSAM const view32 = KEY_WOW64_32KEY;
REGSAM const view64 = KEY_WOW64_64KEY;

bool running_under_wow64()
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}

namespace {

// Creates the key under root, in that view, and sets a string value in it
// unless name is empty.
void write_value(HKEY root, REGSAM view, std::wstring const& path, std::wstring const& name,
                 std::wstring const& data, std::source_location where)
{
    HKEY key = nullptr;
    require_success(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
                    "create " + narrow(path), where);
    if (key == nullptr) {
        return;
    }
    if (!name.empty()) {
        auto const* bytes = reinterpret_cast<BYTE const*>(data.c_str());
        require_success(RegSetValueExW(key, name.c_str(), 0, REG_SZ, bytes,
                                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                        "set value in " + narrow(path), where);
    }
    RegCloseKey(key);
}

}  // namespace

void set_value(REGSAM view, std::wstring const& path, std::wstring const& name, std::wstring const& data,
               std::source_location where)
{
    write_value(HKEY_LOCAL_MACHINE, view, path, name, data, where);
}

void add_key(REGSAM view, std::wstring const& path, std::source_location where)
{
    set_value(view, path, L"", L"", where);
}

void delete_tree(REGSAM view, std::wstring const& path, std::source_location where)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    require_success(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0), "clear " + narrow(path), where);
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

namespace {

// Where a step writes: the root, and the view (the user's tree has one).
HKEY root_of(registry_cases::place where)
{
    return where == registry_cases::place::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM view_of(registry_cases::place where)
{
    using registry_cases::place;
    return where == place::other_view ? view64 : where == place::tool_view ? view32 : 0;
}

// The fixture's entries; those it gives under the user stay there.
void write_entries(std::vector<reg_file::entry> const& entries, registry_cases::place where,
                   std::source_location source)
{
    for (reg_file::entry const& e : entries) {
        registry_cases::place const place_of_entry =
            e.root == "HKEY_CURRENT_USER" ? registry_cases::place::current_user : where;
        write_value(root_of(place_of_entry), view_of(place_of_entry), widen(e.path),
                    e.is_value ? widen(e.name) : std::wstring(), widen(e.data), source);
    }
}

}  // namespace

void apply(registry_cases::step const& step, std::source_location where)
{
    using registry_cases::place;
    using registry_cases::step_kind;
    switch (step.kind) {
    case step_kind::record: write_entries(record::record_entries(), step.where, where); break;
    case step_kind::neighbours: write_entries(record::neighbour_entries(), place::tool_view, where); break;
    case step_kind::add_key:
    case step_kind::set_value:
        write_value(root_of(step.where), view_of(step.where), widen(step.path), widen(step.name), widen(step.data),
                    where);
        break;
    case step_kind::remove_tree:
        if (step.where == place::current_user) {
            RegDeleteTreeW(HKEY_CURRENT_USER, widen(step.path).c_str());
        } else {
            delete_tree(view_of(step.where), widen(step.path), where);
        }
        break;
    }
}

void clear_test_keys(std::source_location where)
{
    for (REGSAM const view : {view32, view64}) {
        delete_tree(view, vendor, where);
        delete_tree(view, software + L"\\Other Vendor", where);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, vendor.c_str());
}

namespace {

std::wstring hex(BYTE const* bytes, DWORD size)
{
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
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkey_count, &longest_subkey, nullptr, &value_count,
                     &longest_name, &longest_data, nullptr, nullptr);

    std::vector<wchar_t> name(std::max(longest_name, longest_subkey) + 2);
    std::vector<BYTE> data(longest_data + 2);
    for (DWORD index = 0; index < value_count; ++index) {
        DWORD name_size = static_cast<DWORD>(name.size());
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size) ==
            ERROR_SUCCESS) {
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
        std::wstring const subkey_path = path.empty() ? subkey_name : path + L"\\" + subkey_name;
        lines.push_back(subkey_path);
        HKEY subkey = nullptr;
        LONG const opened = RegOpenKeyExW(key, subkey_name.c_str(), 0, KEY_READ | view, &subkey);
        if (opened != ERROR_SUCCESS) {
            lines.push_back(subkey_path + L"\t<unreadable " + std::to_wstring(opened) + L">");
            continue;
        }
        collect(subkey, view, subkey_path, lines);
        RegCloseKey(subkey);
    }
}

// Every key of HKEY_LOCAL_MACHINE in one view as a "path" line and every
// value as "path<TAB>name<TAB>type<TAB>hex data", sorted.
std::vector<std::wstring> snapshot(REGSAM view, std::string& failure)
{
    std::vector<std::wstring> lines;
    HKEY root = nullptr;
    LONG const opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ | view, &root);
    if (opened != ERROR_SUCCESS) {
        if (!failure.empty()) {
            failure += "; ";
        }
        failure += "open HKLM: status " + std::to_string(opened);
    }
    if (root != nullptr) {
        collect(root, view, L"", lines);
        RegCloseKey(root);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Wine saves a branch in one server request, as text. Returns the keys and
// values as snapshot() does, with physical paths (WOW64's 32-bit view under
// Wow6432Node), or nothing where the registry is not Wine's (Windows saves
// a binary hive).
bool saved_tree(std::vector<std::wstring>& lines)
{
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        TOKEN_PRIVILEGES backup{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
        if (LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &backup.Privileges[0].Luid)) {
            AdjustTokenPrivileges(token, FALSE, &backup, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    std::string const file = temp_file("hklm_snapshot.reg");
    if (RegSaveKeyA(HKEY_LOCAL_MACHINE, file.c_str(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::string const text = read_file(file);
    DeleteFileA(file.c_str());
    return parse_saved_tree(text, lines);
}

}  // namespace

hklm_state take_hklm_state(bool wow64)
{
    hklm_state state{{}, {}, wow64, false, {}};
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

void expect_only_removed(hklm_state const& before, std::vector<std::wstring> const& removed,
                         std::source_location where)
{
    expect_only_removed(before, take_hklm_state(before.wow64), removed, where);
}

