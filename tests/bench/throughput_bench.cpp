// Throughput of the real program: the test host sends several MB of KORVAN
// screen text (lines ending CR LF, so the screen scrolls) to korvan.exe over
// loopback Telnet, then IAC DO TIMING-MARK. The client answers WONT only
// after every earlier byte has been interpreted and painted, so the time
// from the first byte to that answer is the client's throughput.
//
// throughput_bench.exe [megabytes] [path\korvan.exe]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "settings/hosts.h"
#include "tools/testhost/testhost.h"
#include "settings/hostfile.h"

static bool WriteBenchHostFile(const char *path, unsigned short port)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    lstrcpynA(host.Name, "Throughput", sizeof host.Name);
    host.HostType = HOST_TELNET;
    host.TermType = TERM_KORVAN;
    lstrcpynA(host.Address, "127.0.0.1", sizeof host.Address);
    host.NetworkPort = port;
    return WriteHostFile(&host, path);
}

// Lines of 78 characters plus CR LF, each in its own colour.
static unsigned char *MakeText(int bytes, int *count)
{
    unsigned char *text = (unsigned char *)malloc(bytes + 128);
    if (!text)
        return NULL;
    static const char words[] = "The quick brown fox jumps over the lazy dog; "
                                "pack my box with five dozen liquor jugs. ";
    int n = 0, line = 0;
    while (n < bytes) {
        text[n++] = 27;
        text[n++] = 'G';
        text[n++] = (unsigned char)(0x01 + line % 15); // never 0xFF, never black on black
        char head[16];
        int h = _snprintf(head, sizeof head, "%08d ", line);
        memcpy(text + n, head, h);
        n += h;
        for (int i = h; i < 78; i++)
            text[n++] = words[(line + i) % (sizeof words - 1)];
        text[n++] = '\r';
        text[n++] = '\n';
        line++;
    }
    *count = n;
    return text;
}

static double Seconds(LONGLONG from, LONGLONG to)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)(to - from) / (double)f.QuadPart;
}

static bool Measure(TestHost *host, int bytes, double *mbPerSecond, int *sent)
{
    int count;
    unsigned char *text = MakeText(bytes, &count);
    if (!text)
        return false;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    bool ok = TestHostSend(host, text, count);
    LONGLONG answered = 0;
    ok = ok && TestHostSyncTime(host, 900000, &answered);
    free(text);
    if (!ok)
        return false;
    double s = Seconds(start.QuadPart, answered);
    *mbPerSecond = count / 1048576.0 / s;
    *sent = count;
    printf("  %d bytes in %.3f s\n", count, s);
    return true;
}

int main(int argc, char **argv)
{
    int megabytes = argc > 1 ? atoi(argv[1]) : 4;
    if (megabytes < 1 || megabytes > 256)
        megabytes = 4;
    char exe[MAX_PATH];
    if (argc > 2) {
        lstrcpynA(exe, argv[2], sizeof exe);
    } else {
        // The program sits one folder up from the benchmarks.
        GetModuleFileNameA(NULL, exe, sizeof exe);
        char *slash = strrchr(exe, '\\');
        if (slash)
            *slash = 0;
        slash = strrchr(exe, '\\');
        lstrcpynA(slash ? slash + 1 : exe, "korvan.exe", (int)(sizeof exe - (slash ? slash + 1 - exe : 0)));
    }
    if (GetFileAttributesA(exe) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "throughput_bench: %s not found\n", exe);
        return 1;
    }

    TestHost *host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    if (!host) {
        fprintf(stderr, "throughput_bench: cannot listen\n");
        return 1;
    }
    char file[MAX_PATH];
    GetTempPathA(sizeof file, file);
    char name[64];
    _snprintf(name, sizeof name, "kvbench%lu.kvd", GetCurrentProcessId());
    lstrcatA(file, name);
    if (!WriteBenchHostFile(file, TestHostPort(host))) {
        fprintf(stderr, "throughput_bench: cannot write %s\n", file);
        TestHostStop(host);
        return 1;
    }

    char command[2 * MAX_PATH + 16];
    _snprintf(command, sizeof command, "\"%s\" /F \"%s\"", exe, file);
    command[sizeof command - 1] = 0;
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(exe, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        fprintf(stderr, "throughput_bench: cannot start %s (%lu)\n", exe, GetLastError());
        DeleteFileA(file);
        TestHostStop(host);
        return 1;
    }

    int status = 1;
    double warm, rate;
    int sent;
    if (!TestHostWaitConnected(host, 60000)) {
        fprintf(stderr, "throughput_bench: korvan.exe did not connect\n");
    } else if (!TestHostSync(host, 60000)) {
        fprintf(stderr, "throughput_bench: korvan.exe did not answer TIMING-MARK\n");
    } else {
        printf("warm-up:\n");
        if (Measure(host, 256 * 1024, &warm, &sent)) {
            printf("measure:\n");
            if (Measure(host, megabytes * 1048576, &rate, &sent)) {
                printf("throughput: %.2f MB/s (%d bytes of KORVAN screen text, interpreted and painted)\n",
                       rate, sent);
                status = 0;
            }
        }
        if (status)
            fprintf(stderr, "throughput_bench: no answer to TIMING-MARK\n");
    }
    TestHostClose(host);
    if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DeleteFileA(file);
    TestHostStop(host);
    return status;
}
