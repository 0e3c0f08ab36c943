// The uninstaller suite for the example Inno Setup installer (integration/inno).
//
// Usage: inno_uninstaller_suite.exe SETUP_EXE VERSION [CASE...]
#include "uninstaller_harness.h"

namespace {

// Exec's failure, with the error code, where the tool could not be started.
std::string status_line(std::optional<DWORD> tool_status, std::string const& /*folder*/)
{
    return tool_status.has_value() ? logged_exit_status(*tool_status) : "remove_install_keys could not be started";
}

}  // namespace

int main(int argc, char* argv[])
{
    example_installer const inno = {
        .system = "Inno Setup",
        // It runs a copy of itself from the temporary folder and exits with its
        // result once that copy signals; the copy then removes the uninstaller
        // and the folder and closes the log.
        .uninstaller = "unins000.exe",
        .log_option = "",  // the system's command lines name the log
        .in_place = false,
        .log_closed_line = "Log closed.",  // written by the last process, after the uninstaller's exit
        .version_line = logged_version,
        .status_line = status_line,
        .installed_files = {"remove_install_keys.exe", "kestry.txt", "unins000.exe", "unins000.dat"},
        .left_by_uninstall = {},  // the uninstaller removes itself and the folder
        .own_entries = {L"Kestry-2007_is1"},
        .deletes_temporary_copy_at_restart = true,  // its copy in the temporary folder, which it runs from
        .stopped_status = std::nullopt,  // Inno's own for a stopped uninstall: any non-zero status
    };
    return run_uninstaller_suite(inno, argc, argv);
}
