// What the process runner is tried on: a program that stays, or that
// starts a copy of itself which stays and then returns at once (as an
// uninstaller that runs a copy of itself from the temporary folder does).
//
// Usage: process_probe.exe stay SECONDS
//        process_probe.exe leave-a-copy SECONDS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: process_probe.exe stay|leave-a-copy SECONDS\n");
        return 2;
    }
    std::string const mode = argv[1];
    DWORD const seconds = std::strtoul(argv[2], nullptr, 10);
    if (mode == "stay") {
        Sleep(seconds * 1000);
        return 0;
    }
    if (mode != "leave-a-copy") {
        std::fprintf(stderr, "no mode %s\n", mode.c_str());
        return 2;
    }
    char self[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) {
        return 3;
    }
    std::string command_line = std::string("\"") + self + "\" stay " + argv[2];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION copy{};
    if (!CreateProcessA(self, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &copy)) {
        return 4;
    }
    CloseHandle(copy.hThread);
    CloseHandle(copy.hProcess);
    return 7;
}
