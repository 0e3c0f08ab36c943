// The uninstaller suite for the example NSIS installer (integration/nsis).
//
// Usage: nsis_uninstaller_suite.exe SETUP_EXE VERSION [CASE...]
#include "uninstaller_harness.h"

namespace {

// nsExec's status where the tool could not be started is "error".
std::string status_line(std::optional<DWORD> tool_status, std::string const& /*folder*/)
{
    return tool_status.has_value() ? logged_exit_status(*tool_status) : "remove_install_keys exit status error:";
}

}  // namespace

int main(int argc, char* argv[])
{
    example_installer const nsis = {
        .system = "NSIS",
        .uninstaller = "uninstall.exe",
        .log_option = "/LOG=",  // the example's own: NSIS's command lines name no log
        // As an uninstall launcher runs it, but waiting for it: in place, the
        // uninstaller runs itself rather than a copy it does not wait for, so
        // its exit status is its own, and it cannot delete itself.
        .in_place = true,
        .log_closed_line = "",  // the uninstaller run in place is the last process
        .version_line = logged_version,
        .status_line = status_line,
        .installed_files = {"remove_install_keys.exe", "kestry.txt", "uninstall.exe"},
        .left_by_uninstall = {"uninstall.exe"},  // running in place, it cannot delete itself
        .own_entries = {L"Kestry-2007"},
        .deletes_temporary_copy_at_restart = false,  // runs in place: no temporary copy
        .stopped_status = 2,  // the example's SetErrorLevel: NSIS's "aborted by script"
    };
    return run_uninstaller_suite(nsis, argc, argv);
}
