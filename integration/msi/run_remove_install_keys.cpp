// The custom action that runs remove_install_keys.exe when the example
// package is uninstalled, and decides from its exit status whether the
// uninstall goes on. Windows Installer runs it deferred, without
// impersonation (as LocalSystem), before it removes any registry value or
// file of the package.
//
// ---- begin: the custom action to copy ----
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>

namespace {

DWORD const tool_timeout_ms = 60 * 1000;
// The tool echoes its command line; more than this is not worth a log.
std::string::size_type const echo_limit = 64 * 1024;
wchar_t const tool_arguments[] = L" /uninstall";

// One line in the installer's log (a verbose log shows it as written).
void log_line(MSIHANDLE install, INSTALLMESSAGE kind, std::wstring const& text)
{
    MSIHANDLE const record = MsiCreateRecord(1);
    // "[1]" as the template, so that brackets in the text stay literal.
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, text.c_str());
    MsiProcessMessage(install, kind, record);
    MsiCloseHandle(record);
}

// The error shows in a message box with a user interface, in the log under /qn.
UINT fail(MSIHANDLE install, std::wstring const& reason)
{
    log_line(install, INSTALLMESSAGE_INFO, reason);
    log_line(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_ICONERROR | MB_OK),
             reason + L" The uninstall is rolled back and the game stays, for a second try.");
    return ERROR_INSTALL_FAILURE;
}

// A deferred action sees no property but CustomActionData: here the tool's path.
std::wstring custom_action_data(MSIHANDLE install)
{
    wchar_t empty[1] = L"";
    DWORD size = 0;
    if (MsiGetPropertyW(install, L"CustomActionData", empty, &size) != ERROR_MORE_DATA) {
        return {};
    }
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, L"CustomActionData", value.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    value.resize(size);
    return value;
}

std::wstring widen(std::string const& bytes)
{
    if (bytes.empty()) {
        return {};
    }
    int const length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::wstring::size_type>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

// Moves what the pipe holds now into echo, without blocking. False once
// the pipe is closed at the other end and empty.
bool drain(HANDLE pipe, std::string& echo)
{
    for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == FALSE) {
            return false;
        }
        if (available == 0) {
            return true;
        }
        char buffer[4096];
        DWORD got = 0;
        DWORD const want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
        if (ReadFile(pipe, buffer, want, &got, nullptr) == FALSE) {
            return false;
        }
        if (echo.size() < echo_limit) {
            echo.append(buffer, got);
        }
    }
}

struct tool_run {
    bool started;
    bool timed_out;
    DWORD error;    // why it could not be started
    DWORD status;   // its exit status
    std::string echo;
};

// Starts the tool with its standard output and error on a pipe, reads the
// pipe while it runs and waits at most tool_timeout_ms, then kills it.
tool_run run_tool(std::wstring const& tool)
{
    tool_run run = {false, false, 0, 0, std::string()};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, &inherit, 0) == FALSE) {
        run.error = GetLastError();
        return run;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing_in;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process = {};
    // Quoted: the install folder holds blanks. CreateProcessW may write to the command line.
    std::wstring command_line = L"\"" + tool + L"\"" + tool_arguments;
    BOOL const created = CreateProcessW(tool.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    run.error = created != FALSE ? 0 : GetLastError();
    CloseHandle(write_end);  // the child holds the only write end: its exit ends the pipe
    if (nothing_in != INVALID_HANDLE_VALUE) {
        CloseHandle(nothing_in);
    }
    if (created == FALSE) {
        CloseHandle(read_end);
        return run;
    }
    run.started = true;
    CloseHandle(process.hThread);

    DWORD const start = GetTickCount();
    for (;;) {
        bool const open = drain(read_end, run.echo);
        if (WaitForSingleObject(process.hProcess, open ? 20 : 100) == WAIT_OBJECT_0) {
            drain(read_end, run.echo);
            break;
        }
        if (GetTickCount() - start >= tool_timeout_ms) {
            run.timed_out = true;
            TerminateProcess(process.hProcess, ERROR_TIMEOUT);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(read_end);
    return run;
}

}  // namespace

// Deferred, no impersonation, at uninstall only; CustomActionData holds the
// tool's full path. Succeeds when the tool removed the game's record (0) or
// found it gone (2); otherwise the uninstall fails and is rolled back.
extern "C" __declspec(dllexport) UINT __stdcall RunRemoveInstallKeys(MSIHANDLE install)
{
    std::wstring const tool = custom_action_data(install);
    if (tool.empty()) {
        return fail(install, L"remove_install_keys: CustomActionData does not name the tool.");
    }
    tool_run const run = run_tool(tool);
    if (!run.started) {
        return fail(install, L"remove_install_keys could not be started from " + tool + L": error " +
                                 std::to_wstring(run.error) + L".");
    }
    log_line(install, INSTALLMESSAGE_INFO, L"remove_install_keys output:\r\n" + widen(run.echo));
    if (run.timed_out) {
        return fail(install, L"remove_install_keys did not finish within " + std::to_wstring(tool_timeout_ms / 1000) +
                                 L" seconds and was stopped (error " + std::to_wstring(ERROR_TIMEOUT) + L").");
    }
    std::wstring const said = L"remove_install_keys exit status " + std::to_wstring(run.status) + L": ";
    if (run.status == ERROR_SUCCESS) {
        log_line(install, INSTALLMESSAGE_INFO, said + L"the game's registry record was removed.");
        return ERROR_SUCCESS;
    }
    if (run.status == ERROR_FILE_NOT_FOUND) {
        // The game key cannot be missing while keys under it remain.
        log_line(install, INSTALLMESSAGE_INFO, said + L"the game's registry record was already gone.");
        return ERROR_SUCCESS;
    }
    std::wstring const why = run.status == ERROR_ACCESS_DENIED
                                 ? L"something else lives under the game key, or the rights were lacking"
                                 : L"the platform's error code for the game key's deletion";
    return fail(install, said + L"the game's registry record could not be removed (" + why + L").");
}
// ---- end: the custom action to copy ----

// Deferred, at install, after the files are in place: writes the installed
// tool's version, as its version resource says, into the installer's log
// (for whoever supports the game). CustomActionData holds the tool's path.
// A tool whose version cannot be read is said so; the install goes on.
extern "C" __declspec(dllexport) UINT __stdcall LogRemoveInstallKeysVersion(MSIHANDLE install)
{
    std::wstring const tool = custom_action_data(install);
    wchar_t version[64] = L"";
    DWORD size = sizeof version / sizeof version[0];
    UINT const read = MsiGetFileVersionW(tool.c_str(), version, &size, nullptr, nullptr);
    if (read != ERROR_SUCCESS || size == 0) {
        log_line(install, INSTALLMESSAGE_INFO, L"Installed remove_install_keys.exe: no version readable from " + tool +
                                                   L" (error " + std::to_wstring(read) + L").");
    } else {
        log_line(install, INSTALLMESSAGE_INFO, L"Installed remove_install_keys.exe version " + std::wstring(version) +
                                                   L", as its version resource says.");
    }
    return ERROR_SUCCESS;
}
