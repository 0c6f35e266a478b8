// What the benchmarks that drive the real program share.
#ifndef KORVAN_BENCH_COMMON_H
#define KORVAN_BENCH_COMMON_H
#include <windows.h>
#include <stdio.h>
#include <string.h>

// korvan.exe: argv[index] when given, else one folder up from this benchmark.
static inline void BenchKorvanPath(int argc, char **argv, int index, char *exe, int size)
{
    if (argc > index) {
        lstrcpynA(exe, argv[index], size);
        return;
    }
    GetModuleFileNameA(NULL, exe, (DWORD)size);
    exe[size - 1] = 0;
    char *slash = strrchr(exe, '\\');
    if (slash)
        *slash = 0;
    slash = strrchr(exe, '\\');
    char *name = slash ? slash + 1 : exe;
    lstrcpynA(name, "korvan.exe", (int)(size - (name - exe)));
}

// Starts korvan.exe with arguments (quoted as needed by the caller).
static inline bool BenchStartKorvan(const char *exe, const char *arguments, PROCESS_INFORMATION *pi)
{
    char command[2 * MAX_PATH + 16];
    _snprintf(command, sizeof command, "\"%s\" %s", exe, arguments);
    command[sizeof command - 1] = 0;
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    return CreateProcessA(exe, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, pi) != 0;
}

// A Unix program (xdotool, xterm): Wine starts it but gives no handle to
// wait on, so callers wait for what it causes.
static inline bool BenchStartUnix(const char *commandLine)
{
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    char line[1024];
    lstrcpynA(line, commandLine, sizeof line);
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}
#endif
