// The tool where it lives, for any installer system: an example installer
// writes the game's record and ships the tool, and its uninstaller runs the
// tool and acts on its exit status. The checker's tables are the model: its
// row for the system (uninstaller_check/installer_systems.h) gives the
// silent command lines and the trees the system keeps for itself, its
// scenarios (uninstaller_check/scenarios.h) the cases and their names. The
// harness adds a case of its own (tool_cannot_start) and the checks; an
// example is described by an adapter: what its logs say, what it installs
// and leaves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registry_harness.h"

struct example_installer {
    // The checker's name for its installer system.
    char const* system;
    // The uninstaller's file in the install folder, which the uninstall
    // string names; null where the system uninstalls by product code.
    char const* uninstaller;
    // The example's own option naming its log ("/LOG="), added to the
    // install and to the uninstall string, where the system's command lines
    // name no log; empty where they do.
    char const* log_option;
    // Whether the uninstall runs in place (the system's in-place command
    // line): waited for, its exit status its own.
    bool in_place;
    // Where the install log and the uninstall log end once the system's last
    // process is done with the files and the registry (a process that outlives
    // the one waited for); empty where the exit of that one is the end.
    char const* log_closed_line;
    // What the install log says about the tool's version ("a.b.c.d").
    std::string (*version_line)(std::string const& version);
    // What the uninstall log says about the tool's exit status, or about a
    // tool that could not be started (no status), run from the install folder.
    std::string (*status_line)(std::optional<DWORD> tool_status, std::string const& folder);
    // The files the installer puts in the install folder.
    std::vector<std::string> installed_files;
    // Those that a completed uninstall leaves there (the folder stays with them).
    std::vector<std::string> left_by_uninstall;
    // Its uninstall entries (subkeys of the Uninstall key, 32-bit view),
    // which a completed uninstall removes.
    std::vector<std::wstring> own_entries;
    // Whether the uninstaller may list its own temporary copy for deletion
    // at the next restart (PendingFileRenameOperations). Whatever it adds
    // there must be a deletion in the temporary folder.
    bool deletes_temporary_copy_at_restart;
    // The uninstaller's exit status when the example stops it, where the
    // example sets it; where the system picks it, any non-zero status.
    std::optional<DWORD> stopped_status;
    // Whether the installer writes the game's record. Where the game writes
    // it when it runs (the package owns none of its keys), the installer
    // must not, and the harness writes it after the install, as the game would.
    bool installer_writes_record = true;
    // Further trees, beyond those the system keeps for itself, that the
    // uninstall may change either way (its entry, where a stopped uninstall
    // may drop it): paths relative to HKEY_LOCAL_MACHINE, in either view.
    std::vector<std::wstring> own_trees = {};
    // The package's product code, where the system uninstalls by it.
    std::wstring product_code = {};
    // Whether a clean slate uninstalls what an earlier case left registered
    // (a stopped Windows Installer uninstall keeps the product on Windows).
    bool uninstall_for_clean_slate = false;
};

// "remove_install_keys exit status N:", as the examples log it.
std::string logged_exit_status(DWORD tool_status);
// "Installed remove_install_keys.exe version a.b.c.d" and its line end.
std::string logged_version(std::string const& version);

// SUITE PACKAGE VERSION [CASE...]: every case, or those named, for one
// example installer; 0 when all passed.
int run_uninstaller_suite(example_installer const& example, int argc, char* argv[]);
