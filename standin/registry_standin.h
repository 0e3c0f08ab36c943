// An in-memory registry for hosts that have none. It answers RegDeleteKeyA
// the way the real one does, and lets tests seed keys and watch the calls.
//
// If REGISTRY_STANDIN_FILE names a file, each call loads the registry from
// it and writes it back, so a separate process can be seeded and inspected.
// The file is in the format regedit and `reg import` read.
//
// HKEY_LOCAL_MACHINE has two views, as on 64-bit Windows: the one the
// 32-bit tool sees (its RegDeleteKeyA acts there) and the other one, which
// the tool never reaches. HKEY_CURRENT_USER has one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class registry_root : std::uint8_t { local_machine = 1, current_user = 2 };

using HKEY = registry_root;
inline constexpr HKEY HKEY_LOCAL_MACHINE = registry_root::local_machine;
inline constexpr HKEY HKEY_CURRENT_USER = registry_root::current_user;

// Deletes the key at path under root if it has no subkeys; its values go with it.
// 0 on success; 2 if a key on the path is missing; 5 if the key has subkeys or
// is the root itself; 6 for an unknown root; 87 for a null path; 161 for a
// path that starts with a separator. Separators in a row count as one,
// trailing ones are ignored, and names compare without regard to case.
std::int32_t RegDeleteKeyA(HKEY root, char const* path);

namespace standin {

enum class registry_view : std::uint8_t { tool, other };

struct registry_call {
    HKEY root;
    std::string path;  // empty for a null path
    std::int32_t status;
};

// Empties the registry and the call log.
void reset();

// Creates the key at path and any missing keys above it.
void add_key(HKEY root, std::string_view path, registry_view view = registry_view::tool);

// Creates the key if needed and sets a string value in it.
void set_value(HKEY root, std::string_view path, std::string_view name, std::string_view data,
               registry_view view = registry_view::tool);

// Deletes the key and everything under it, if it is there.
void remove_tree(HKEY root, std::string_view path, registry_view view = registry_view::tool);

bool key_exists(HKEY root, std::string_view path, registry_view view = registry_view::tool);

// Every key under root, as "path" lines, and every value, as
// "path\tname=data" lines, in a stable order: a whole-tree snapshot.
std::vector<std::string> snapshot(HKEY root, registry_view view = registry_view::tool);

// The RegDeleteKeyA calls made since the last reset, in order.
std::vector<registry_call> const& calls();

// Writes the registry as the tool sees it to file, or replaces it with the
// file's content.
void save(std::string const& file);
void load(std::string const& file);

}  // namespace standin
