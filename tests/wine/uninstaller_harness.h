// The tool where it lives, for any installer system: an example installer
// writes the game's record and ships the tool, and its uninstaller runs the
// tool and acts on its exit status. The harness owns the cases and the
// checks; an installer system is described by an adapter: how to install
// and uninstall silently, what its logs say, what it installs and leaves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registry_harness.h"

// A program and the whole command line to start it with.
struct process_command {
    std::string exe;
    std::string command_line;
};

struct installer_system {
    char const* name;
    // The silent install of package, logging to install_log. Must exit 0.
    process_command (*install)(std::string const& package, std::string const& install_log);
    // The silent uninstall of what is installed in folder, logging to
    // uninstall_log, waiting for it as far as the system lets anyone wait.
    process_command (*uninstall)(std::string const& folder, std::string const& uninstall_log);
    // Where the install log and the uninstall log end once the system's last
    // process is done with the files and the registry (a process that outlives
    // the one waited for); empty where the exit of that one is the end.
    char const* log_closed_line;
    // What the install log says about the tool's version ("a.b.c.d").
    std::string (*version_line)(std::string const& version);
    // What the uninstall log says about the tool's exit status, or about a
    // tool that could not be started (no status).
    std::string (*status_line)(std::optional<DWORD> tool_status);
    // The files the installer puts in the install folder.
    std::vector<std::string> installed_files;
    // Those that a completed uninstall leaves there (the folder stays with them).
    std::vector<std::string> left_by_uninstall;
    // Keys the installer system keeps for itself (32-bit view paths, each
    // subkey listed), which a completed uninstall removes: its uninstall entry.
    std::vector<std::wstring> own_keys;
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
    // Trees the installer system keeps for itself and changes as it sees fit,
    // whether the uninstall completes or stops (Windows Installer's
    // registration of the product): paths relative to HKEY_LOCAL_MACHINE,
    // each with all under it, in either view; left out of the comparison.
    std::vector<std::wstring> own_trees = {};
    // Undoes what an earlier case left installed beyond files and keys (a
    // product registration); none where deleting those is enough.
    void (*forget_installed)() = nullptr;
};

// "remove_install_keys exit status N:", as the examples log it.
std::string logged_exit_status(DWORD tool_status);
// "Installed remove_install_keys.exe version a.b.c.d" and its line end.
std::string logged_version(std::string const& version);

// SUITE PACKAGE VERSION [CASE...]: every case, or those named, for one
// installer system; 0 when all passed.
int run_uninstaller_suite(installer_system const& system, int argc, char* argv[]);
