// Throughput of the real program: the test host sends several MB of KORVAN
// screen text (lines ending CR LF, so the screen scrolls) to korvan.exe over
// loopback Telnet, then IAC DO TIMING-MARK. The client answers WONT only
// after every earlier byte has been interpreted and painted, so the time
// from the first byte to that answer is the client's throughput.
//
// It runs four times side by side: history off, history on (2000 lines),
// a raw session log, a text session log. The host and the history size go
// through the registry as a user would set them.
//
// history_bench.exe [megabytes] [path\korvan.exe]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "settings/hosts.h"
#include "tools/testhost/testhost.h"
#include "bench_common.h"
#include "settings/hostfile.h"
#include "settings/registry.h"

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

struct BenchConfig {
    const char *label;
    DWORD historyLines;
    const char *logName;   // file in the temporary folder, or NULL
    DWORD logKind;         // 0 raw, 1 text
};

// One run of korvan.exe with the host and options of config; the rate in MB/s.
static bool RunConfig(const char *exe, int megabytes, const BenchConfig *config, double *rate)
{
    TestHost *host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    if (!host) {
        fprintf(stderr, "history_bench: cannot listen\n");
        return false;
    }
    char logPath[MAX_PATH] = "";
    if (config->logName) {
        GetTempPathA(sizeof logPath, logPath);
        lstrcatA(logPath, config->logName);
        DeleteFileA(logPath);
    }
    HostEntry entry;
    memset(&entry, 0, sizeof entry);
    lstrcpynA(entry.Name, "Throughput", sizeof entry.Name);
    entry.HostType = HOST_TELNET;
    entry.TermType = TERM_KORVAN;
    lstrcpynA(entry.Address, "127.0.0.1", sizeof entry.Address);
    entry.NetworkPort = TestHostPort(host);
    lstrcpynA(entry.LogFile, logPath, sizeof entry.LogFile);
    entry.LogKind = config->logKind;
    HKEY options = CreateSubkey(AppKey, "Options");
    SetDwordValue(options, "HistoryLines", config->historyLines);
    CloseSubkey(&options);
    if (!SaveHost(&entry)) {
        fprintf(stderr, "history_bench: cannot store the host\n");
        TestHostStop(host);
        return false;
    }

    PROCESS_INFORMATION pi;
    bool ok = false;
    if (!BenchStartKorvan(exe, "/C Throughput /D", &pi)) {
        fprintf(stderr, "history_bench: cannot start %s (%lu)\n", exe, GetLastError());
    } else {
        double warm;
        int sent;
        printf("%s:\n", config->label);
        if (!TestHostWaitConnected(host, 60000) || !TestHostSync(host, 60000))
            fprintf(stderr, "history_bench: korvan.exe did not connect\n");
        else if (Measure(host, 256 * 1024, &warm, &sent) && Measure(host, megabytes * 1048576, rate, &sent))
            ok = true;
        else
            fprintf(stderr, "history_bench: no answer to TIMING-MARK\n");
        TestHostClose(host);
        if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    DeleteHost(entry.HostNumber);
    if (logPath[0])
        DeleteFileA(logPath);
    TestHostStop(host);
    return ok;
}

int main(int argc, char **argv)
{
    int megabytes = argc > 1 ? atoi(argv[1]) : 4;
    if (megabytes < 1 || megabytes > 256)
        megabytes = 4;
    char exe[MAX_PATH];
    BenchKorvanPath(argc, argv, 2, exe, sizeof exe);
    if (GetFileAttributesA(exe) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "history_bench: %s not found\n", exe);
        return 1;
    }
    if (!OpenAppKey()) {
        fprintf(stderr, "history_bench: cannot open the registry key\n");
        return 1;
    }
    DWORD oldHistory = 0;
    HKEY options = OpenSubkey(AppKey, "Options");
    bool hadHistory = options && QueryDwordValue(options, "HistoryLines", &oldHistory);
    CloseSubkey(&options);

    char rawName[64], textName[64];
    _snprintf(rawName, sizeof rawName, "kvbench%lu.log", GetCurrentProcessId());
    _snprintf(textName, sizeof textName, "kvbench%lu.txt", GetCurrentProcessId());
    const BenchConfig configs[] = {
        { "history off", 0, NULL, 0 },
        { "history on (2000 lines)", 2000, NULL, 0 },
        { "history on, raw log", 2000, rawName, 0 },
        { "history on, text log", 2000, textName, 1 },
    };
    const int count = sizeof configs / sizeof configs[0];
    double rates[count];
    int status = 0;
    for (int i = 0; i < count; i++) {
        if (!RunConfig(exe, megabytes, &configs[i], &rates[i])) {
            status = 1;
            rates[i] = 0;
        }
    }
    options = CreateSubkey(AppKey, "Options");
    if (hadHistory)
        SetDwordValue(options, "HistoryLines", oldHistory);
    else
        RegDeleteValueA(options, "HistoryLines");
    CloseSubkey(&options);
    CloseAppKey();

    printf("\nthroughput of %d MB of KORVAN screen text, interpreted and painted:\n", megabytes);
    for (int i = 0; i < count; i++) {
        double share = rates[0] > 0 ? 100.0 * rates[i] / rates[0] : 0;
        printf("  %-26s %8.2f MB/s  %5.1f %%\n", configs[i].label, rates[i], share);
    }
    return status;
}
