// The uninstaller suite for the example NSIS installer (integration/nsis).
//
// Usage: nsis_uninstaller_suite.exe SETUP_EXE VERSION [CASE...]
#include "uninstaller_harness.h"

namespace {

process_command install(std::string const& setup, std::string const& log)
{
    return {setup, "\"" + setup + "\" /S /LOG=" + log};
}

// As an uninstall launcher runs it, but waiting for it: with _?= (last on
// the line) the uninstaller runs in place rather than from a copy it does
// not wait for, so its exit status is its own, and it cannot delete itself.
process_command uninstall(std::string const& folder, std::string const& log)
{
    std::string const uninstaller = folder + "\\uninstall.exe";
    return {uninstaller, "\"" + uninstaller + "\" /S /LOG=" + log + " _?=" + folder};
}

// nsExec's status where the tool could not be started is "error".
std::string status_line(std::optional<DWORD> tool_status)
{
    return tool_status.has_value() ? logged_exit_status(*tool_status) : "remove_install_keys exit status error:";
}

}  // namespace

int main(int argc, char* argv[])
{
    installer_system const nsis = {
        .name = "NSIS",
        .install = install,
        .uninstall = uninstall,
        .log_closed_line = "",  // the uninstaller run in place is the last process
        .version_line = logged_version,
        .status_line = status_line,
        .installed_files = {"remove_install_keys.exe", "kestry.txt", "uninstall.exe"},
        .left_by_uninstall = {"uninstall.exe"},  // running in place, it cannot delete itself
        .own_keys = {software + L"\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestry-2007"},
        .deletes_temporary_copy_at_restart = false,  // runs in place: no temporary copy
        .stopped_status = 2,  // the example's SetErrorLevel: NSIS's "aborted by script"
    };
    return run_uninstaller_suite(nsis, argc, argv);
}
