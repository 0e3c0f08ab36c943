// Set-up writes to the registry and the whole of HKEY_LOCAL_MACHINE, through
// the platform's API. Every write returns why it failed, empty on success:
// the caller decides what a failure means.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "winmachine/tree_diff.h"

// The two registry views a 32-bit program can name; on 32-bit Windows both
// are the one registry.
extern REGSAM const view32;
extern REGSAM const view64;

bool running_under_wow64();

// Creates the key under root in that view, and sets a string value in it
// unless name is empty.
[[nodiscard]] std::string set_value_under(HKEY root, REGSAM view, std::wstring const& path, std::wstring const& name,
                                          std::wstring const& data);
// The same under HKEY_LOCAL_MACHINE.
[[nodiscard]] std::string set_value(REGSAM view, std::wstring const& path, std::wstring const& name,
                                    std::wstring const& data);
[[nodiscard]] std::string add_key(REGSAM view, std::wstring const& path);
// The key and all below it, under root in that view; a key that is not
// there is no failure.
[[nodiscard]] std::string delete_tree_under(HKEY root, REGSAM view, std::wstring const& path);
[[nodiscard]] std::string delete_tree(REGSAM view, std::wstring const& path);
bool key_exists(REGSAM view, std::wstring const& path);
// Removes each of these trees (paths below the root) from both views of
// HKEY_LOCAL_MACHINE and from HKEY_CURRENT_USER.
[[nodiscard]] std::string clear_test_keys(std::vector<std::wstring> const& trees);

// HKEY_LOCAL_MACHINE as it is now (see hklm_state): on Wine one save of
// the whole tree (quick: one request), elsewhere a walk of each view.
hklm_state take_hklm_state(bool wow64);

// A path in the temporary folder, with no file there (any old one is deleted).
std::wstring fresh_temp_path(wchar_t const* name);
