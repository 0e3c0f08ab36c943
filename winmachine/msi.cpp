/*
 * Reads a Windows Installer package's ProductCode with an SQL query on its Property table, closing
 * each handle it opened, and builds the path of msiexec.exe in the system directory.
 */
#include "winmachine/msi.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

std::wstring msi_product_code(std::wstring const& package)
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
            // A ProductCode is a braced GUID of 38 characters; a longer value does not fit, the
            // call returns ERROR_MORE_DATA, and the code stays empty.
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

std::wstring msiexec_path()
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\msiexec.exe";
}
