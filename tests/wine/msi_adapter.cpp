// The uninstaller suite for the example Windows Installer package
// (integration/msi): installed with msiexec, uninstalled by its product
// code as the installed-programs list does. The package's custom action
// DLL writes the tool's status, and at install its version, into msiexec's
// verbose log. The game writes its record itself, so the harness does.
//
// Usage: msi_uninstaller_suite.exe PACKAGE.msi VERSION [CASE...]
#include <cstdio>

#include "installer_systems.h"
#include "winmachine/msi.h"
#include "uninstaller_harness.h"

namespace {

// What the custom action logs of the tool's run: its echo (its own path,
// blanks and all, then its argument) and its exit status; or that
// CreateProcess could not start it.
std::string status_line(std::optional<DWORD> tool_status, std::string const& folder)
{
    if (!tool_status.has_value()) {
        return "remove_install_keys could not be started";
    }
    // The echo's lines end in CR LF; Wine's log ends each message with LF.
    return "remove_install_keys output:\r\n" + folder + "\\remove_install_keys.exe\r\n/uninstall\r\n\n" +
           logged_exit_status(*tool_status);
}

std::string version_line(std::string const& version)
{
    return "Installed remove_install_keys.exe version " + version + ",";
}

}  // namespace

int main(int argc, char* argv[])
{
    std::wstring product_code;
    if (argc > 1) {
        product_code = msi_product_code(widen(windows_path(argv[1])));
        if (product_code.empty()) {
            std::fprintf(stderr, "cannot read the ProductCode of %s\n", argv[1]);
            return 2;
        }
    }
    example_installer const msi = {
        .system = "MSI",
        .uninstaller = nullptr,  // msiexec returns once Windows Installer is done, custom action and all
        .log_option = "",
        .in_place = false,
        .log_closed_line = "",  // msiexec's exit is the end
        .version_line = version_line,
        .status_line = status_line,
        .installed_files = {"remove_install_keys.exe", "kestry.txt"},
        .left_by_uninstall = {},  // a completed uninstall removes the files and the folder
        .own_entries = {},  // its entry is in own_trees: a stopped uninstall under Wine drops it too
        .deletes_temporary_copy_at_restart = false,
        .stopped_status = std::nullopt,  // 1603 on Windows, but Windows Installer picks it: any non-zero status
        .installer_writes_record = false,  // the game writes its record when it runs
        .own_trees = {std::wstring(uninstall_key_path) + L"\\" + product_code},
        .product_code = product_code,
        // A stopped uninstall leaves the product registered on Windows (Wine drops it).
        .uninstall_for_clean_slate = true,
    };
    return run_uninstaller_suite(msi, argc, argv);
}
