/*
 * Keeps an in-memory registry as trees of named keys, one for each root and view, inside one
 * function-local static that reset() replaces. RegDeleteKeyA checks its path the way the platform
 * does, deletes only keys without subkeys and logs every call with its status. When
 * REGISTRY_STANDIN_FILE is set, it loads the trees from that file first and saves them afterwards,
 * so the file is the state that processes share. The test helpers build and inspect the same
 * trees, and save() and load() convert them through reg_file, covering only the tool's view of
 * HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
 */
#include "registry_standin.h"

#include "reg_file.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace {

// The platform's error codes for success, file not found, access denied, invalid handle, invalid
// parameter and bad pathname, which RegDeleteKeyA returns as they are.
constexpr std::int32_t status_success = 0;
constexpr std::int32_t status_not_found = 2;
constexpr std::int32_t status_access_denied = 5;
constexpr std::int32_t status_invalid_handle = 6;
constexpr std::int32_t status_invalid_parameter = 87;
constexpr std::int32_t status_bad_pathname = 161;

constexpr char separator = '\\';

// Names keep the spelling they were created with, and values and subkeys stay in insertion order;
// a pointer into subkeys lasts only until that vector changes.
struct key_node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<key_node> subkeys;
};

struct registry_state {
    key_node local_machine;
    key_node local_machine_other_view;
    key_node current_user;
    std::vector<standin::registry_call> calls;
};

using standin::registry_view;

registry_state& state()
{
    static registry_state registry;
    return registry;
}

// HKEY_CURRENT_USER ignores the view; a root value outside the two enumerators yields null.
key_node* root_node(HKEY root, registry_view view = registry_view::tool)
{
    switch (root) {
    case registry_root::local_machine:
        return view == registry_view::tool ? &state().local_machine : &state().local_machine_other_view;
    case registry_root::current_user: return &state().current_user;
    }
    return nullptr;
}

// Folds ASCII letters only; all other bytes must match exactly.
char fold_case(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return fold_case(x) == fold_case(y); });
}

// The names along a path. Separators in a row count as one, as the
// registry's own path parsing has it.
std::vector<std::string_view> split_path(std::string_view path)
{
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start < path.size()) {
        // For the last name, find returns npos and min clamps it to the end, so the loop stops. A,
        // two backslashes, B, backslash gives A and B; an empty path gives no names.
        std::size_t const end = std::min(path.find(separator, start), path.size());
        if (end > start) {
            names.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

std::vector<key_node>::iterator find_subkey(key_node& parent, std::string_view name)
{
    return std::find_if(parent.subkeys.begin(), parent.subkeys.end(),
                        [name](key_node const& key) { return same_name(key.name, name); });
}

// An empty path, or one made only of separators, returns the root itself.
key_node* find_key(key_node& root, std::string_view path)
{
    key_node* node = &root;
    for (std::string_view const name : split_path(path)) {
        auto const found = find_subkey(*node, name);
        if (found == node->subkeys.end()) {
            return nullptr;
        }
        node = &*found;
    }
    return node;
}

// A name that matches an existing subkey without regard to case reuses that subkey and its
// spelling; otherwise the name is appended as given.
key_node& create_key(HKEY root, std::string_view path, registry_view view)
{
    key_node* node = root_node(root, view);
    if (node == nullptr) {
        throw std::invalid_argument("unknown registry root");
    }
    for (std::string_view const name : split_path(path)) {
        auto found = find_subkey(*node, name);
        if (found == node->subkeys.end()) {
            node->subkeys.push_back(key_node{std::string(name), {}, {}});
            found = std::prev(node->subkeys.end());
        }
        node = &*found;
    }
    return *node;
}

std::int32_t delete_key(HKEY root, char const* path)
{
    key_node* const root_key = root_node(root);
    if (root_key == nullptr) {
        return status_invalid_handle;
    }
    if (path == nullptr) {
        return status_invalid_parameter;
    }
    // The checks run in this order, so a path of one backslash gets 161 rather than 5, and A
    // followed by backslashes is trimmed to A.
    std::string_view relative(path);
    if (!relative.empty() && relative.front() == separator) {
        return status_bad_pathname;
    }
    while (!relative.empty() && relative.back() == separator) {
        relative.remove_suffix(1);
    }
    if (relative.empty()) {
        return status_access_denied;
    }

    // The parent is looked up with the rest of the path, doubled separators included; a missing
    // key anywhere above the target gives 2, just as a missing target does.
    std::size_t const last_separator = relative.rfind(separator);
    key_node* parent = root_key;
    if (last_separator != std::string_view::npos) {
        parent = find_key(*root_key, relative.substr(0, last_separator));
        if (parent == nullptr) {
            return status_not_found;
        }
    }
    std::string_view const name =
        last_separator == std::string_view::npos ? relative : relative.substr(last_separator + 1);
    auto const target = find_subkey(*parent, name);
    if (target == parent->subkeys.end()) {
        return status_not_found;
    }
    if (!target->subkeys.empty()) {
        return status_access_denied;
    }
    // The erased node takes its values with it.
    parent->subkeys.erase(target);
    return status_success;
}

// Depth first: a key's values, then for each subkey its path line followed by its own contents.
// snapshot() sorts the result afterwards. Values on the root itself get an empty path before the
// tab.
void collect(key_node const& node, std::string const& path, std::vector<std::string>& lines)
{
    for (auto const& [name, data] : node.values) {
        lines.push_back(path + '\t' + name + '=' + data);
    }
    for (key_node const& subkey : node.subkeys) {
        std::string const subkey_path = path.empty() ? subkey.name : path + separator + subkey.name;
        lines.push_back(subkey_path);
        collect(subkey, subkey_path, lines);
    }
}

char const* root_name(HKEY root)
{
    return root == registry_root::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Any name other than HKEY_LOCAL_MACHINE maps to the current user; parse() lets only the two root
// names through.
HKEY root_from_name(std::string const& name)
{
    return name == "HKEY_LOCAL_MACHINE" ? registry_root::local_machine : registry_root::current_user;
}

// Each key is followed by its own values and then its subkeys, the grouping that write() turns
// into one block per key. Only keys below the root become entries.
void save_tree(HKEY root, key_node const& node, std::string const& path, std::vector<reg_file::entry>& entries)
{
    for (key_node const& subkey : node.subkeys) {
        std::string const subkey_path = path.empty() ? subkey.name : path + separator + subkey.name;
        entries.push_back({root_name(root), subkey_path, false, {}, {}});
        for (auto const& [name, data] : subkey.values) {
            entries.push_back({root_name(root), subkey_path, true, name, data});
        }
        save_tree(root, subkey, subkey_path, entries);
    }
}

}  // namespace

std::int32_t RegDeleteKeyA(HKEY root, char const* path)
{
    // Read on every call, so the file can be set or cleared between calls; load() and save() throw
    // if it cannot be read or written.
    char const* const file = std::getenv("REGISTRY_STANDIN_FILE");
    if (file != nullptr) {
        standin::load(file);
    }
    std::int32_t const status = delete_key(root, path);
    // Logged whatever the status, so tests also see refused calls.
    state().calls.push_back({root, path == nullptr ? std::string() : std::string(path), status});
    if (file != nullptr) {
        standin::save(file);
    }
    return status;
}

namespace standin {

void reset()
{
    // Replaces all three trees and the call log in one assignment.
    state() = registry_state{};
}

void add_key(HKEY root, std::string_view path, registry_view view)
{
    create_key(root, path, view);
}

void set_value(HKEY root, std::string_view path, std::string_view name, std::string_view data, registry_view view)
{
    // Value names also compare without regard to case; a match keeps its first spelling and only
    // takes the new data.
    key_node& key = create_key(root, path, view);
    auto const found = std::find_if(key.values.begin(), key.values.end(),
                                    [name](auto const& value) { return same_name(value.first, name); });
    if (found != key.values.end()) {
        found->second = std::string(data);
    } else {
        key.values.emplace_back(std::string(name), std::string(data));
    }
}

void remove_tree(HKEY root, std::string_view path, registry_view view)
{
    key_node* const root_key = root_node(root, view);
    // The last separator splits the parent path from the name. The whole subtree goes, values
    // included, and a missing parent or key leaves everything as it was.
    std::size_t const last_separator = path.rfind(separator);
    key_node* const parent =
        last_separator == std::string_view::npos ? root_key : find_key(*root_key, path.substr(0, last_separator));
    if (parent == nullptr) {
        return;
    }
    auto const target = find_subkey(*parent, last_separator == std::string_view::npos
                                                 ? path
                                                 : path.substr(last_separator + 1));
    if (target != parent->subkeys.end()) {
        parent->subkeys.erase(target);
    }
}

bool key_exists(HKEY root, std::string_view path, registry_view view)
{
    key_node* const root_key = root_node(root, view);
    return root_key != nullptr && find_key(*root_key, path) != nullptr;
}

std::vector<std::string> snapshot(HKEY root, registry_view view)
{
    std::vector<std::string> lines;
    if (key_node const* const root_key = root_node(root, view)) {
        collect(*root_key, std::string(), lines);
    }
    // Sorted so that trees built in different orders give equal snapshots.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<registry_call> const& calls()
{
    return state().calls;
}

void save(std::string const& file)
{
    std::vector<reg_file::entry> entries;
    // The other view of HKEY_LOCAL_MACHINE is not written; load() likewise leaves it, and the call
    // log, untouched.
    save_tree(registry_root::local_machine, state().local_machine, std::string(), entries);
    save_tree(registry_root::current_user, state().current_user, std::string(), entries);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << reg_file::write(entries);
    if (!out.flush()) {
        throw std::runtime_error("registry file: cannot write " + file);
    }
}

void load(std::string const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("registry file: cannot read " + file);
    }
    std::string text;
    char buffer[4096];
    // The gcount test keeps the last, short read, which sets failbit.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Both trees are cleared before parsing, so the file replaces them rather than merging; if
    // parse throws, they stay empty.
    state().local_machine = key_node{};
    state().current_user = key_node{};
    for (reg_file::entry const& e : reg_file::parse(text)) {
        if (e.is_value) {
            set_value(root_from_name(e.root), e.path, e.name, e.data);
        } else {
            add_key(root_from_name(e.root), e.path);
        }
    }
}

}  // namespace standin
