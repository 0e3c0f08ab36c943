// Installing a package silently and finding what it put in place
// (package_state.h), through the Windows API; the state file on disk.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "judge.h"
#include "package_state.h"
#include "winmachine/process.h"
#include "winmachine/text.h"

// How a process tree ran, as the verdict takes it.
run_seen seen_run(run_result const& run, std::wstring const& command, DWORD timeout_seconds);

std::string describe(uninstall_entry const& entry);
bool entry_exists(uninstall_entry const& entry);
void delete_entry(uninstall_entry const& entry);

// Installs silently and finds what appeared: outcome pass, or why not.
// appeared: every uninstall entry the install added, where it failed too;
// the files are then what it put in Program Files.
installed_package install(installer_system const& system, std::wstring const& package, std::wstring const& product_code,
                          DWORD timeout_seconds, judgement& outcome, std::vector<uninstall_entry>& appeared);

bool file_exists(std::wstring const& path);
// Every file under the folders, in their subfolders too.
std::set<std::wstring> files_under(std::vector<std::wstring> const& folders);

bool write_state(installed_package const& installed, std::wstring const& file);
// Empty error on success.
installed_package read_state(std::wstring const& file, std::string& error);
