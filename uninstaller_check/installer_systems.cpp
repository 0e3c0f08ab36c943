#include "installer_systems.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <algorithm>

std::vector<installer_system> const& installer_systems()
{
    static std::vector<installer_system> const table = {
        {"MSI", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), {}, true,
         "\"{msiexec}\" /i \"{package}\" /qn /l*v \"{log}\"",
         "\"{msiexec}\" /x {product_code} /qn /l*v \"{log}\"",
         "",
         false,
         true,  // Wine's msiexec; Windows keeps it
         {L"SOFTWARE\\Classes\\Installer", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer"}},
        {"NSIS", "", {std::string("\xEF\xBE\xAD\xDE", 4) + "NullsoftInst"}, false,
         "\"{package}\" /S",
         // It copies itself to the temporary folder, runs the copy and returns at once.
         "{uninstall_string} /S",
         // What it passes its copy: run where it is; _?= must come last.
         "{uninstall_string} /S _?={uninstaller_folder}",
         true,
         false,
         {}},
        {"Inno Setup", "", {"rDlPtS", "Inno Setup Setup Data ("}, false,
         "\"{package}\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /LOG=\"{log}\"",
         // Not the entry's QuietUninstallString: it lacks /SUPPRESSMSGBOXES.
         "{uninstall_string} /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /LOG=\"{log}\"",
         "",
         false,
         false,
         {}},
    };
    return table;
}

installer_system const* system_named(std::string const& name)
{
    for (installer_system const& system : installer_systems()) {
        if (name == system.name) {
            return &system;
        }
    }
    return nullptr;
}

installer_system const* tell_system(std::string const& content, std::string& ambiguous)
{
    installer_system const* found = nullptr;
    ambiguous.clear();
    for (installer_system const& system : installer_systems()) {
        bool const starts = content.compare(0, system.magic_at_start.size(), system.magic_at_start) == 0;
        bool const marked = std::all_of(system.marks.begin(), system.marks.end(), [&](std::string const& mark) {
            return content.find(mark) != std::string::npos;
        });
        if (!starts || !marked) {
            continue;
        }
        if (found != nullptr) {
            ambiguous += ambiguous.empty() ? std::string(found->name) + " and " + system.name
                                           : std::string(" and ") + system.name;
        }
        found = found == nullptr ? &system : found;
    }
    return found;
}

std::wstring read_product_code(std::wstring const& package)
{
    std::wstring code;
    MSIHANDLE database = 0;
    if (MsiOpenDatabaseW(package.c_str(), nullptr /* MSIDBOPEN_READONLY */, &database) != ERROR_SUCCESS) {
        return code;
    }
    MSIHANDLE view = 0;
    if (MsiDatabaseOpenViewW(database, L"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'", &view) ==
        ERROR_SUCCESS) {
        MSIHANDLE record = 0;
        if (MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
            wchar_t value[64] = {};
            DWORD size = sizeof value / sizeof value[0];
            if (MsiRecordGetStringW(record, 1, value, &size) == ERROR_SUCCESS) {
                code = value;
            }
            MsiCloseHandle(record);
        }
        MsiCloseHandle(view);
    }
    MsiCloseHandle(database);
    return code;
}
