// A package installed silently, and what a later run needs to know of it:
// its uninstall entry, the files it put in place, where they went. Written
// as a state file, so that each scenario can run from a copy of the
// installed machine (a Wine prefix) without installing again. Plain C++:
// the file's reading and writing on Windows are in installed_package.cpp.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "installer_systems.h"

// Where an uninstall entry is: HKLM\...\Uninstall in one view, or HKCU's.
enum class entry_root { hklm_32bit_view, hklm_64bit_view, current_user };

struct uninstall_entry {
    entry_root root;
    std::wstring name;  // the subkey of ...\CurrentVersion\Uninstall
};

struct installed_package {
    installer_system const* system;
    std::wstring package;
    std::wstring product_code;  // where the system has one
    uninstall_entry entry;
    std::wstring uninstall_string;
    std::wstring install_folder;
    std::vector<std::wstring> files;  // what the install put in place
    bool installer_wrote_record;
    // Under WOW64, the lines the install added to HKEY_LOCAL_MACHINE as its
    // 64-bit side holds it: what of them is in the other view is the
    // package's own (a 64-bit entry, its settings), for its uninstall to remove.
    std::vector<std::wstring> hklm_written;
};

// {name} in the template replaced by each value; a value is put in as it
// stands, never searched for further names.
std::wstring fill(char const* command_template, std::vector<std::pair<char const*, std::wstring>> const& values);

// The program an uninstall string starts: quoted, or unquoted up to ".exe"
// (a path with blanks), or up to the first blank; and its folder.
std::wstring uninstaller_exe(std::wstring const& uninstall_string);
std::wstring uninstaller_folder(std::wstring const& uninstall_string);

// The state file's text, UTF-8, one "name=value" a line, ending in "end".
std::string state_text(installed_package const& installed);
// The package a state file's text describes; an empty error on success.
// Refused: an unknown line or root, a missing or repeated field, a file
// cut short (no "end").
installed_package parse_state(std::string const& text, std::string& error);
