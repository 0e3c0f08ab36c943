// The uninstaller suite for the example Windows Installer package
// (integration/msi): installed with msiexec, uninstalled by its product
// code as the installed-programs list does. The package's custom action
// DLL writes the tool's status, and at install its version, into msiexec's
// verbose log. The game writes its record itself, so the harness does.
//
// Usage: msi_uninstaller_suite.exe PACKAGE.msi VERSION [CASE...]
#include "harness_msi.h"
#include "uninstaller_harness.h"

#include <cstdio>

namespace {

std::string product_code;      // read from the package
std::string installed_folder;  // where the uninstall runs the tool from

process_command install(std::string const& package, std::string const& log)
{
    return {narrow(msiexec_path()), "msiexec /i \"" + package + "\" /qn /l*v \"" + log + "\""};
}

// msiexec returns once Windows Installer is done, custom action and all.
process_command uninstall(std::string const& folder, std::string const& log)
{
    installed_folder = folder;
    return {narrow(msiexec_path()), "msiexec /x " + product_code + " /qn /l*v \"" + log + "\""};
}

// What the custom action logs of the tool's run: its echo (its own path,
// blanks and all, then its argument) and its exit status; or that
// CreateProcess could not start it.
std::string status_line(std::optional<DWORD> tool_status)
{
    if (!tool_status.has_value()) {
        return "remove_install_keys could not be started";
    }
    // The echo's lines end in CR LF; Wine's log ends each message with LF.
    return "remove_install_keys output:\r\n" + installed_folder + "\\remove_install_keys.exe\r\n/uninstall\r\n\n" +
           logged_exit_status(*tool_status);
}

std::string version_line(std::string const& version)
{
    return "Installed remove_install_keys.exe version " + version + ",";
}

// A stopped uninstall leaves the product registered on Windows (Wine drops
// it): with the record gone, the tool finds nothing and the uninstall completes.
void forget_installed()
{
    require_ran(run_process(narrow(msiexec_path()), "msiexec /x " + product_code + " /qn", output_mode::read_all,
                            installer_timeout_seconds));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 1) {
        product_code = narrow(msi_product_code(widen(windows_path(argv[1]))));
        if (product_code.empty()) {
            std::fprintf(stderr, "cannot read the ProductCode of %s\n", argv[1]);
            return 2;
        }
    }
    std::wstring const uninstall_entry =
        software + L"\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
        std::wstring(product_code.begin(), product_code.end());
    installer_system const msi = {
        .name = "Windows Installer",
        .install = install,
        .uninstall = uninstall,
        .log_closed_line = "",  // msiexec's exit is the end
        .version_line = version_line,
        .status_line = status_line,
        .installed_files = {"remove_install_keys.exe", "kestry.txt"},
        .left_by_uninstall = {},  // a completed uninstall removes the files and the folder
        .own_keys = {},  // its registration is in own_trees: a stopped uninstall under Wine drops it too
        .deletes_temporary_copy_at_restart = false,
        .stopped_status = std::nullopt,  // 1603 on Windows, but Windows Installer picks it: any non-zero status
        .installer_writes_record = false,  // the game writes its record when it runs
        .own_trees = {software + L"\\Classes\\Installer",
                      software + L"\\Microsoft\\Windows\\CurrentVersion\\Installer", uninstall_entry},
        .forget_installed = forget_installed,
    };
    return run_uninstaller_suite(msi, argc, argv);
}
