// A package installed silently, and what a later run needs to know of it:
// its uninstall entry, the files it put in place, where they went. Written
// to a state file, so that each scenario can run from a copy of the
// installed machine (a Wine prefix) without installing again.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "installer_systems.h"
#include "winmachine/text.h"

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

std::string utf8(std::wstring const& text);

// {name} in the template replaced by each value.
std::wstring fill(char const* command_template, std::vector<std::pair<char const*, std::wstring>> const& values);

std::string describe(uninstall_entry const& entry);
bool entry_exists(uninstall_entry const& entry);
void delete_entry(uninstall_entry const& entry);

// Installs silently and finds what appeared. Empty error on success.
installed_package install(installer_system const& system, std::wstring const& package, std::wstring const& product_code,
                          DWORD timeout_seconds, std::string& error);

bool file_exists(std::wstring const& path);

bool write_state(installed_package const& installed, std::wstring const& file);
// Empty error on success.
installed_package read_state(std::wstring const& file, std::string& error);
