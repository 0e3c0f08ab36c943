#include "harness_process.h"

#include <cstdio>

namespace {

// Quotes one argument so the C runtime splits it back unchanged.
std::string quote_argument(std::string const& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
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

}  // namespace

run_result run_tool(std::string const& exe, std::vector<std::string> const& args, output_mode mode)
{
    std::string command_line = quote_argument(exe);
    for (std::string const& arg : args) {
        command_line += ' ';
        command_line += quote_argument(arg);
    }
    return run_process(exe, command_line, mode);
}

namespace {

struct pipe_reader {
    HANDLE pipe;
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
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        reader->out.append(buffer, got);
        if (reader->mode == output_mode::reader_leaves_early) {
            break;
        }
    }
    CloseHandle(reader->pipe);
    return 0;
}

void add_failure(run_result& result, std::string const& what)
{
    if (!result.failure.empty()) {
        result.failure += "; ";
    }
    result.failure += what;
}

std::string file_name(std::string const& path)
{
    std::size_t const slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

run_result run_process(std::string const& exe, std::string const& command_line, output_mode mode,
                       DWORD timeout_seconds)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (mode != output_mode::closed) {
        CreatePipe(&read_end, &write_end, &inheritable, mode == output_mode::reader_leaves_early ? 512 : 0);
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::vector<char> mutable_command(command_line.begin(), command_line.end());
    mutable_command.push_back('\0');
    // In a job of its own, suspended until it is in it: on a time-out the
    // process goes together with whatever it started (an uninstaller's
    // copy of itself, the tool).
    HANDLE const job = CreateJobObjectA(nullptr, nullptr);
    BOOL const started = CreateProcessA(exe.c_str(), mutable_command.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    DWORD const start_error = GetLastError();
    if (write_end != nullptr) {
        CloseHandle(write_end);
    }

    run_result result{0xFFFFFFFF, std::string(), std::string()};
    if (!started) {
        result.failure = "cannot start " + file_name(exe) + ": CreateProcess error " + std::to_string(start_error);
        if (read_end != nullptr) {
            CloseHandle(read_end);
        }
        if (job != nullptr) {
            CloseHandle(job);
        }
        return result;
    }
    if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
    }
    ResumeThread(process.hThread);

    pipe_reader reader{read_end, mode, std::string()};
    HANDLE const reading = read_end != nullptr ? CreateThread(nullptr, 0, read_pipe, &reader, 0, nullptr) : nullptr;
    if (reading == nullptr && read_end != nullptr) {
        add_failure(result, "cannot start the reader of " + file_name(exe) + "'s output");
        CloseHandle(read_end);
    }
    if (WaitForSingleObject(process.hProcess, timeout_seconds * 1000) == WAIT_TIMEOUT) {
        add_failure(result, file_name(exe) + " did not end within " + std::to_string(timeout_seconds) +
                                " s and was killed");
        if (job != nullptr) {
            TerminateJobObject(job, 0xFFFFFFFF);
        }
        TerminateProcess(process.hProcess, 0xFFFFFFFF);
        WaitForSingleObject(process.hProcess, 5000);
    } else {
        GetExitCodeProcess(process.hProcess, &result.exit_code);
    }
    if (reading != nullptr) {
        // A process the child started may still hold the pipe: wait a little, then leave it.
        if (WaitForSingleObject(reading, 5000) == WAIT_TIMEOUT) {
            CancelSynchronousIo(reading);
            WaitForSingleObject(reading, 1000);
        }
        CloseHandle(reading);
        result.out = reader.out;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (job != nullptr) {
        CloseHandle(job);
    }
    return result;
}

std::string expected_echo(std::string const& exe, std::vector<std::string> const& args)
{
    std::string out = exe + "\r\n";
    for (std::string const& arg : args) {
        out += arg + "\r\n";
    }
    return out;
}

std::string temp_file(char const* name)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    std::string const path = std::string(folder) + name;
    DeleteFileA(path.c_str());
    return path;
}

std::string read_file(std::string const& path)
{
    std::string text;
    if (std::FILE* const file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, got);
        }
        std::fclose(file);
    }
    return text;
}
