/*
 * Runs a program and whatever it starts inside one job object. run_in_job sets up the job and the
 * standard handles, then calls a start function that creates the process suspended. It joins the
 * process to the job and resumes it, and wait_for_job waits for that process and polls the job
 * until none is left or the deadline passes. Processes still alive then are listed by image name
 * and killed with the job, while piped output is drained by read_pipe on a thread of its own.
 * quote_argument builds arguments for the C runtime's splitting.
 */
#include "winmachine/process.h"


#include <functional>

#include "winmachine/text.h"

namespace {

std::string failed(char const* call, DWORD error)
{
    return std::string(call) + " failed: error " + std::to_string(error);
}

void add_error(run_result& result, std::string const& what)
{
    // Errors pile up in order, joined by "; ", so one result can tell of several failures.
    result.error += (result.error.empty() ? "" : "; ") + what;
}

// The job's processes that have not ended, or an error.
bool active_processes(HANDLE job, DWORD& active, std::string& error)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                   nullptr)) {
        error = failed("QueryInformationJobObject", GetLastError());
        return false;
    }
    // ActiveProcesses counts the job's processes that have not ended, those the first process
    // started included.
    active = accounting.ActiveProcesses;
    return true;
}

std::wstring image_name(DWORD process_id)
{
    HANDLE const process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) {
        // Where the process cannot be opened, its id as text serves as the name.
        return L"process " + std::to_wstring(process_id);
    }
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    std::wstring name = QueryFullProcessImageNameW(process, 0, path, &size) ? std::wstring(path, size)
                                                                           : L"process " + std::to_wstring(process_id);
    CloseHandle(process);
    // No slash gives npos, and npos + 1 wraps to 0, so the whole string is kept: "process 12"
    // stays as it is, while "C:\x\setup.exe" becomes "setup.exe".
    return name.substr(name.find_last_of(L"\\/") + 1);
}

// The image names of the job's processes, from its list of process ids.
std::vector<std::wstring> processes_in(HANDLE job, std::string& error)
{
    // The list struct holds one id itself, so with the 1023 more there is room for 1024 ids; a job
    // with more makes the query fail, and no names come back.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more_ids[1023];
    } ids{};
    std::vector<std::wstring> names;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
        error = failed("QueryInformationJobObject", GetLastError());
        return names;
    }
    ULONG_PTR const* const listed = ids.list.ProcessIdList;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        names.push_back(image_name(static_cast<DWORD>(listed[i])));
    }
    return names;
}

struct pipe_reader {
    HANDLE pipe;
    // cppcheck-suppress unusedStructMember ; read_pipe reads it through its thread parameter
    output_mode mode;
    std::string out;
};

// Reads the child's output on a thread of its own, so that the wait for
// the child can have a time-out even while the child keeps the pipe open.
// The thread closes its end when it is done, which is how a reader leaves.
DWORD WINAPI read_pipe(void* parameter)
{
    auto* const reader = static_cast<pipe_reader*>(parameter);
    char buffer[4096];
    DWORD got = 0;
    // The loop ends when ReadFile fails, which happens once every write end is closed and the pipe
    // is empty, or when the read is cancelled.
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        reader->out.append(buffer, got);
        // In this mode one chunk is taken and the reader then closes its end, so the child goes on
        // writing into a pipe that no one reads.
        if (reader->mode == output_mode::reader_leaves_early) {
            break;
        }
    }
    CloseHandle(reader->pipe);
    return 0;
}

struct standard_handles {
    HANDLE input;
    HANDLE output;
    HANDLE error;
};

// Starts the process suspended with these handles; false, with the error, where it cannot.
using start_function = std::function<bool(standard_handles const&, PROCESS_INFORMATION&, DWORD&)>;

// Waits, at most until the deadline, for every process of the job to end.
// False, with the error, where the job cannot be asked.
bool wait_for_job(HANDLE job, HANDLE process, DWORD start, DWORD allowed, run_result& result)
{
    // Unsigned arithmetic keeps elapsed right across a wrap of GetTickCount: with 300000 allowed
    // and 120000 gone, 180000 remain, and once elapsed reaches allowed every wait is zero.
    auto const remaining = [&] {
        DWORD const elapsed = GetTickCount() - start;
        return elapsed >= allowed ? 0 : allowed - elapsed;
    };
    DWORD const waited = WaitForSingleObject(process, remaining());
    // A time-out still returns true because the job was watched; the caller tells a hang from its
    // own count of active processes.
    if (waited == WAIT_TIMEOUT) {
        return true;
    }
    if (waited != WAIT_OBJECT_0) {
        add_error(result, failed("WaitForSingleObject", GetLastError()));
        return false;
    }
    // exit_code is set only here, where the first process ended by itself; otherwise it keeps
    // 0xFFFFFFFF.
    if (!GetExitCodeProcess(process, &result.exit_code)) {
        add_error(result, failed("GetExitCodeProcess", GetLastError()));
    }
    // The first process may end before what it started does, so the job is polled every 50 ms
    // until it is empty or the time is used up.
    for (;;) {
        DWORD active = 0;
        std::string error;
        if (!active_processes(job, active, error)) {
            add_error(result, error);
            return false;
        }
        if (active == 0 || remaining() == 0) {
            return true;
        }
        Sleep(50);
    }
}

run_result run_in_job(start_function const& start_process, std::string const& program, output_mode output,
                      DWORD timeout_seconds)
{
    run_result result;
    DWORD const start = GetTickCount();
    // Every exit goes through finish, so milliseconds covers the set-up as well as the wait.
    auto const finish = [&] {
        result.milliseconds = GetTickCount() - start;
        return result;
    };

    HANDLE const job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        add_error(result, "cannot run " + program + ": " + failed("CreateJobObject", GetLastError()));
        return finish();
    }
    // Should this process die, its job's processes go with it.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        add_error(result, "cannot run " + program + ": " + failed("SetInformationJobObject", GetLastError()));
        CloseHandle(job);
        return finish();
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    HANDLE nothing = INVALID_HANDLE_VALUE;
    // By default the child shares this process's standard input and error; its output is set below
    // for each mode and stays null for closed.
    standard_handles handles{GetStdHandle(STD_INPUT_HANDLE), nullptr, GetStdHandle(STD_ERROR_HANDLE)};
    if (output == output_mode::discarded) {
        // The NUL handle is made inheritable so that the child can use it as all three standard
        // handles.
        nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr);
        if (nothing == INVALID_HANDLE_VALUE) {
            add_error(result, "cannot run " + program + ": cannot open NUL: error " + std::to_string(GetLastError()));
            CloseHandle(job);
            return finish();
        }
        handles = {nothing, nothing, nothing};
    } else if (output != output_mode::closed) {
        // The reader_leaves_early pipe asks for a 512-byte buffer, which a writer soon fills; 0
        // takes the system's default size.
        if (!CreatePipe(&read_end, &write_end, &inheritable, output == output_mode::reader_leaves_early ? 512 : 0)) {
            add_error(result, "cannot run " + program + ": " + failed("CreatePipe", GetLastError()));
            CloseHandle(job);
            return finish();
        }
        // The child must not inherit the reading end, or the pipe never ends.
        if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
            add_error(result, "cannot run " + program + ": " + failed("SetHandleInformation", GetLastError()));
            CloseHandle(read_end);
            CloseHandle(write_end);
            CloseHandle(job);
            return finish();
        }
        handles.output = write_end;
    }

    PROCESS_INFORMATION process{};
    DWORD start_error = 0;
    bool const started = start_process(handles, process, start_error);
    // Once the child holds its own copies, this process closes its copies of the write end and of
    // NUL, so the pipe ends when the child's last copy closes.
    for (HANDLE const handle : {write_end, nothing}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    if (!started) {
        add_error(result, "cannot start " + program + ": CreateProcess error " + std::to_string(start_error));
        if (read_end != nullptr) {
            CloseHandle(read_end);
        }
        CloseHandle(job);
        return finish();
    }
    // Outside the job, what it starts would neither be waited for nor
    // killed: a verdict would be read too early. Not run at all, then.
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        add_error(result, "cannot run " + program + " in a job: " + failed("AssignProcessToJobObject", GetLastError()));
        // The child is still suspended here, so it is ended before its main thread has run.
        TerminateProcess(process.hProcess, 0xFFFFFFFF);
        WaitForSingleObject(process.hProcess, 5000);
    } else if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
        add_error(result, "cannot run " + program + ": " + failed("ResumeThread", GetLastError()));
        // The suspended process is already in the job, so ending the job ends it.
        TerminateJobObject(job, 0xFFFFFFFF);
    } else {
        result.started = true;
    }

    // The reader starts even where the child never ran: with every write end closed, it reaches
    // the end of the pipe and leaves.
    pipe_reader reader{read_end, output, std::string()};
    HANDLE reading = nullptr;
    if (read_end != nullptr) {
        reading = CreateThread(nullptr, 0, read_pipe, &reader, 0, nullptr);
        if (reading == nullptr) {
            add_error(result, "cannot read " + program + "'s output: " + failed("CreateThread", GetLastError()));
            CloseHandle(read_end);
        }
    }

    if (result.started) {
        // The deadline counts from start, so the time spent setting up the job is part of the time
        // allowed.
        DWORD const allowed = timeout_seconds * 1000;
        bool const watched = wait_for_job(job, process.hProcess, start, allowed, result);
        DWORD active = 0;
        std::string error;
        if (watched && !active_processes(job, active, error)) {
            add_error(result, error);
        }
        // A hang needs a successful count; where the job could not be asked, the result carries an
        // error instead.
        result.hung = watched && error.empty() && active > 0;
        if (result.hung) {
            // Still a hang where the names cannot be listed: they stay unknown.
            std::string listing;
            result.still_running = processes_in(job, listing);
            if (!listing.empty()) {
                result.still_running.clear();
            }
        }
        // Whatever is left: at a time-out, or where the job could not be watched.
        if (result.hung || !result.error.empty()) {
            if (!TerminateJobObject(job, 0xFFFFFFFF)) {
                add_error(result, failed("TerminateJobObject", GetLastError()));
            }
            WaitForSingleObject(process.hProcess, 5000);
            error.clear();
            bool counted = active_processes(job, active, error);
            // After the kill the count is polled up to 100 times, 50 ms apart (about five
            // seconds), for the job to empty.
            for (int i = 0; i < 100 && counted && active > 0; ++i) {
                Sleep(50);
                counted = active_processes(job, active, error);
            }
            if (!counted) {
                add_error(result, "cannot tell whether the job's processes ended: " + error);
            } else if (active > 0) {
                add_error(result, std::to_string(active) + " of the job's processes still ran after it was ended");
            }
        }
    }
    if (reading != nullptr) {
        // A process outside the job may still hold the pipe: wait a little, then leave it.
        if (WaitForSingleObject(reading, 5000) == WAIT_TIMEOUT) {
            // CancelSynchronousIo breaks the thread's blocked ReadFile, so that it can close the
            // pipe and return.
            CancelSynchronousIo(reading);
            WaitForSingleObject(reading, 1000);
        }
        CloseHandle(reading);
        // out is filled only where a reader thread ran; otherwise it stays empty.
        result.out = reader.out;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    return finish();
}

std::string file_name(std::string const& path)
{
    std::size_t const slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

run_result run_process_tree(std::wstring const& command_line, output_mode output, DWORD timeout_seconds)
{
    auto const start = [&](standard_handles const& handles, PROCESS_INFORMATION& process, DWORD& error) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = handles.input;
        startup.hStdOutput = handles.output;
        startup.hStdError = handles.error;
        // CreateProcessW may write into its command line, so it gets a writable copy with a
        // terminating null, not the string's own buffer.
        std::vector<wchar_t> mutable_line(command_line.begin(), command_line.end());
        mutable_line.push_back(L'\0');
        // With no application name, the first word of the line names the program. Inheritance
        // passes the standard handles on, and CREATE_SUSPENDED lets run_in_job put the process in
        // the job before it runs.
        bool const started = CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                            nullptr, nullptr, &startup, &process) != FALSE;
        error = started ? 0 : GetLastError();
        return started;
    };
    return run_in_job(start, utf8(command_line), output, timeout_seconds);
}

run_result run_process_tree_ansi(std::string const& exe, std::string const& command_line, output_mode output,
                                 DWORD timeout_seconds)
{
    auto const start = [&](standard_handles const& handles, PROCESS_INFORMATION& process, DWORD& error) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = handles.input;
        startup.hStdOutput = handles.output;
        startup.hStdError = handles.error;
        std::vector<char> mutable_line(command_line.begin(), command_line.end());
        mutable_line.push_back('\0');
        bool const started = CreateProcessA(exe.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                                            CREATE_SUSPENDED, nullptr, nullptr, &startup, &process) != FALSE;
        error = started ? 0 : GetLastError();
        return started;
    };
    // Here the program is named apart from the line, and its file name alone labels it in errors.
    return run_in_job(start, file_name(exe), output, timeout_seconds);
}

std::string quote_argument(std::string const& arg)
{
    // An argument with no space, tab or quote goes as it is; an empty one becomes a pair of quotes
    // so that it is not lost.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    // backslashes counts the run just seen; the run is literal unless a quote or the closing quote
    // follows it.
    std::size_t backslashes = 0;
    for (char const c : arg) {
        if (c == '"') {
            // Backslashes before a quote are doubled, and the quote escaped.
            quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        } else if (c == '\\') {
            ++backslashes;
        } else {
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}
