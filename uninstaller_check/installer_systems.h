// What the checker knows about installer systems: one row per system, and
// nothing about any one installer. Adding a system is adding a row.
#pragma once

#include <string>
#include <vector>

// Where uninstall entries live, under HKEY_LOCAL_MACHINE in either view and
// under HKEY_CURRENT_USER.
inline constexpr wchar_t uninstall_key_path[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct installer_system {
    char const* name;
    // How its packages are told apart, by content: bytes at the very start
    // (empty: none), and marks that must all be somewhere in the package.
    std::string magic_at_start;
    std::vector<std::string> marks;
    // Whether its packages carry a ProductCode, which names the installed
    // product (and its uninstall entry) and uninstalls it.
    bool has_product_code;
    // Command lines, with {package}, {log}, {msiexec}, {product_code},
    // {uninstall_string} (the entry's, as it stands) and {uninstaller_folder}
    // put in: the silent install, the silent uninstall as users run it, and
    // (empty where the system has none) the silent uninstall in place.
    char const* install;
    char const* uninstall;
    char const* uninstall_in_place;
    // Known leftovers. Run in place, the uninstaller cannot delete itself
    // (its folder stays with it).
    bool uninstaller_stays_in_place;
    // After a stopped uninstall the system may drop its registration (the
    // uninstall entry) although the files are back: "stopped" is then
    // judged by the files alone.
    bool may_drop_entry_when_stopped;
    // HKLM\SOFTWARE trees the system keeps for itself and changes on any
    // uninstall, in either view: left out of the "other view unchanged" check.
    std::vector<std::wstring> own_trees;
    // Image names ('*' for any run of characters) of the processes the
    // system runs for its installer and uninstaller: a time-out with only
    // these (or the program itself) left is one waiting for a person.
    std::vector<std::string> own_images;
};

std::vector<installer_system> const& installer_systems();
installer_system const* system_named(std::string const& name);

// The system whose marks the content carries; null for none. One told by
// the bytes at the start wins over marks found further in; where more than
// one is still left, ambiguous names them all.
installer_system const* tell_system(std::string const& content, std::string& ambiguous);


// At most this much of a package is read to tell its system: the marks sit
// in the first part, before whatever data the package carries.
inline constexpr std::size_t bytes_read_to_tell = 64U << 20U;
