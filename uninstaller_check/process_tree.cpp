#include "process_tree.h"

#include <vector>

namespace {

// How many of the job's processes still run; a failed query is an error,
// never "all ended".
DWORD active_processes(HANDLE job, std::string& error)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                   nullptr)) {
        error = "cannot query the job object: error " + std::to_string(GetLastError());
        return 0;
    }
    return accounting.ActiveProcesses;
}

// The image names of the job's processes still running.
std::vector<std::wstring> images_in(HANDLE job)
{
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more_ids[255];
    } ids{};
    std::vector<std::wstring> images;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
        return images;
    }
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        HANDLE const process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(ids.list.ProcessIdList[i]));
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (process != nullptr && QueryFullProcessImageNameW(process, 0, path, &size)) {
            std::wstring const image(path, size);
            images.push_back(image.substr(image.find_last_of(L"\\/") + 1));
        }
        if (process != nullptr) {
            CloseHandle(process);
        }
    }
    return images;
}

}  // namespace

tree_run run_process_tree(std::wstring const& command_line, DWORD timeout_seconds)
{
    tree_run result{false, 0, false, 0, 0, {}, {}};
    DWORD const start = GetTickCount();
    DWORD const allowed = timeout_seconds * 1000;
    auto const remaining = [&] {
        DWORD const elapsed = GetTickCount() - start;
        return elapsed >= allowed ? 0 : allowed - elapsed;
    };

    HANDLE const job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        result.start_error = GetLastError();
        return result;
    }
    // Should the checker die, its job's processes go with it.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        result.start_error = GetLastError();
        CloseHandle(job);
        return result;
    }

    // Its output, and that of what it starts (the tool's echo), goes
    // nowhere: the checker's own output is the table.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE const nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> mutable_line(command_line.begin(), command_line.end());
    mutable_line.push_back(L'\0');
    // Suspended until it is in the job, so that all it starts is in it too.
    BOOL const started = CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process);
    result.start_error = started ? 0 : GetLastError();
    if (nothing != INVALID_HANDLE_VALUE) {
        CloseHandle(nothing);
    }
    if (!started) {
        CloseHandle(job);
        return result;
    }
    // Outside the job, what it starts would neither be waited for nor
    // killed: the verdict would be read too early. Not run at all, then.
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        result.start_error = GetLastError();
        TerminateProcess(process.hProcess, 0xFFFFFFFF);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(job);
        return result;
    }
    result.started = true;
    ResumeThread(process.hThread);

    if (WaitForSingleObject(process.hProcess, remaining()) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &result.exit_code);
        while (active_processes(job, result.error) > 0 && remaining() > 0) {
            Sleep(100);
        }
    }
    result.hung = WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0 || active_processes(job, result.error) > 0;
    if (result.hung || !result.error.empty()) {
        result.still_running = images_in(job);
        TerminateJobObject(job, 0xFFFFFFFF);
        WaitForSingleObject(process.hProcess, 5000);
        std::string ignored;
        for (int i = 0; i < 50 && active_processes(job, ignored) > 0; ++i) {
            Sleep(100);
        }
    }
    result.milliseconds = GetTickCount() - start;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    return result;
}
