/*
 * Starts processes for the Windows suites and handles their temporary files. run_tool builds a
 * command line from the quoted executable and each quoted argument, separated by single spaces,
 * and hands it to run_process. run_process forwards the line unchanged, with the output mode and
 * time-out, to run_process_tree_ansi. expected_echo, temp_file and read_file give the expected
 * output text, a fresh temporary path and a file's bytes.
 */
#include "harness_process.h"

#include <cstdio>

run_result run_tool(std::string const& exe, std::vector<std::string> const& args, output_mode mode)
{
    std::string command_line = quote_argument(exe);
    for (std::string const& arg : args) {
        command_line += ' ';
        command_line += quote_argument(arg);
    }
    return run_process(exe, command_line, mode);
}

run_result run_process(std::string const& exe, std::string const& command_line, output_mode mode,
                       DWORD timeout_seconds)
{
    return run_process_tree_ansi(exe, command_line, mode, timeout_seconds);
}

std::string expected_echo(std::string const& exe, std::vector<std::string> const& args)
{
    // The echo holds the executable and arguments as given, not quoted, each ending in CR LF.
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
    // Any old file of that name is deleted; if none exists, the failed delete does not matter.
    DeleteFileA(path.c_str());
    return path;
}

std::string read_file(std::string const& path)
{
    std::string text;
    // Binary mode keeps CR LF pairs as they are, so the text can be compared with expected_echo.
    if (std::FILE* const file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got = 0;
        // Reads in 64 KiB chunks until fread returns 0, at end of file or on an error.
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, got);
        }
        std::fclose(file);
    }
    return text;
}
