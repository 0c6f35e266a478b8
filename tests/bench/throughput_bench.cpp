// Throughput of the real program: the test host sends several MB of KORVAN
// screen text (lines ending CR LF, so the screen scrolls) to korvan.exe over
// loopback Telnet, then IAC DO TIMING-MARK. The client answers WONT only
// after every earlier byte has been interpreted and painted, so the time
// from the first byte to that answer is the client's throughput. Streams
// that once fell off a cliff follow (byte 255 text, an attribute per
// character, scroll commands), then xterm shows the same colour lines under
// the same display, timed from its start to the end of its cat less its
// start-up, and the ratio is printed.
//
// throughput_bench.exe [megabytes, 32] [path\korvan.exe]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "settings/hosts.h"
#include "tools/testhost/testhost.h"
#include "bench_common.h"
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

static const char Words[] = "The quick brown fox jumps over the lazy dog; "
                           "pack my box with five dozen liquor jugs. ";

// The line's 78 characters: its number, then words.
static int LineText(int line, unsigned char *out)
{
    char head[16];
    int h = _snprintf(head, sizeof head, "%08d ", line);
    memcpy(out, head, h);
    for (int i = h; i < 78; i++)
        out[i] = (unsigned char)Words[(line + i) % (sizeof Words - 1)];
    return 78;
}

// Lines of 78 characters plus CR LF, each in its own colour.
static unsigned char *MakeText(int bytes, int *count)
{
    unsigned char *text = (unsigned char *)malloc(bytes + 128);
    if (!text)
        return NULL;
    int n = 0, line = 0;
    while (n < bytes) {
        text[n++] = 27;
        text[n++] = 'G';
        text[n++] = (unsigned char)(0x01 + line % 15); // never 0xFF, never black on black
        n += LineText(line, text + n);
        text[n++] = '\r';
        text[n++] = '\n';
        line++;
    }
    *count = n;
    return text;
}

// The same lines for xterm: the colour by SGR.
static unsigned char *MakeAnsiText(int bytes, int *count)
{
    unsigned char *text = (unsigned char *)malloc(bytes + 128);
    if (!text)
        return NULL;
    int n = 0, line = 0;
    while (n < bytes) {
        n += _snprintf((char *)text + n, 16, "\x1b[%dm", 31 + line % 7);
        n += LineText(line, text + n);
        text[n++] = '\r';
        text[n++] = '\n';
        line++;
    }
    *count = n;
    return text;
}

// Text made of byte 255, which Telnet sends doubled.
static unsigned char *MakeText255(int bytes, int *count)
{
    unsigned char *text = (unsigned char *)malloc(bytes + 128);
    if (!text)
        return NULL;
    int n = 0;
    while (n < bytes) {
        memset(text + n, 255, 78);
        n += 78;
        text[n++] = '\r';
        text[n++] = '\n';
    }
    *count = n;
    return text;
}

// Every character in an attribute of its own.
static unsigned char *MakeAttributeText(int bytes, int *count)
{
    unsigned char *text = (unsigned char *)malloc(bytes + 128);
    if (!text)
        return NULL;
    int n = 0;
    for (int i = 0; n < bytes; i++) {
        text[n++] = 27;
        text[n++] = 'G';
        text[n++] = (unsigned char)(1 + (i * 7) % 254);
        text[n++] = (unsigned char)('A' + i % 26);
        if (i % 78 == 77) {
            text[n++] = '\r';
            text[n++] = '\n';
        }
    }
    *count = n;
    return text;
}

// Nothing but scroll commands over most of the screen.
static unsigned char *MakeScrollCommands(int bytes, int *count)
{
    unsigned char *text = (unsigned char *)malloc(bytes + 128);
    if (!text)
        return NULL;
    int n = 0;
    for (int i = 0; n < bytes; i++) {
        const unsigned char up[7] = { 27, 0x86, 1, 0, 23, 80, 1 };
        const unsigned char down[7] = { 27, 0x87, 0, 0, 25, 80, (unsigned char)(1 + i % 3) };
        memcpy(text + n, i % 2 ? up : down, 7);
        n += 7;
    }
    *count = n;
    return text;
}

typedef unsigned char *(*TextMaker)(int bytes, int *count);

static double Seconds(LONGLONG from, LONGLONG to)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)(to - from) / (double)f.QuadPart;
}

static LONGLONG Now(void)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Sends the text as Telnet data (255 doubled), then IAC DO TIMING-MARK; the
// client answers only once everything before it is interpreted and painted.
static bool Measure(TestHost *host, const char *name, TextMaker make, int bytes, double *mbPerSecond)
{
    int count;
    unsigned char *text = make(bytes, &count);
    if (!text)
        return false;
    LONGLONG start = Now();
    bool ok = TestHostSendData(host, text, count);
    LONGLONG answered = 0;
    ok = ok && TestHostSyncTime(host, 900000, &answered);
    free(text);
    if (!ok) {
        fprintf(stderr, "throughput_bench: no answer to TIMING-MARK after %s\n", name);
        return false;
    }
    double s = Seconds(start, answered);
    *mbPerSecond = count / 1048576.0 / s;
    printf("korvan: %-28s %6.1f MB in %7.3f s: %8.2f MB/s\n", name, count / 1048576.0, s, *mbPerSecond);
    fflush(stdout);
    return true;
}

// Seconds from the start of xterm running cat on unixFile to the done mark
// its shell leaves once cat has written everything; negative when xterm
// cannot be run or does not finish.
static double RunXterm(const char *unixFile, const char *doneUnix, const char *doneWindows)
{
    DeleteFileA(doneWindows);
    char command[512];
    _snprintf(command, sizeof command,
              "/usr/bin/xterm -geometry 80x25 -e /bin/sh -c \"cat %s; : > %s\"", unixFile, doneUnix);
    command[sizeof command - 1] = 0;
    LONGLONG start = Now();
    if (!BenchStartUnix(command))
        return -1;
    DWORD began = GetTickCount();
    while (GetFileAttributesA(doneWindows) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - began > 900000)
            return -1;
        Sleep(1);
    }
    double s = Seconds(start, Now());
    DeleteFileA(doneWindows);
    return s;
}

// The same text through xterm under the same display: the time to an
// empty file is taken off as xterm's start-up.
static bool MeasureXterm(int bytes, double *mbPerSecond)
{
    if (GetFileAttributesA("Z:\\usr\\bin\\xterm") == INVALID_FILE_ATTRIBUTES) {
        printf("xterm: not found (Debian package xterm); no comparison\n");
        return false;
    }
    char unixText[64], windowsText[64], unixEmpty[64], windowsEmpty[64], unixDone[64], windowsDone[64];
    DWORD id = GetCurrentProcessId();
    _snprintf(unixText, sizeof unixText, "/tmp/kvbench%lu.txt", id);
    _snprintf(windowsText, sizeof windowsText, "Z:\\tmp\\kvbench%lu.txt", id);
    _snprintf(unixEmpty, sizeof unixEmpty, "/tmp/kvbench%lu.empty", id);
    _snprintf(windowsEmpty, sizeof windowsEmpty, "Z:\\tmp\\kvbench%lu.empty", id);
    _snprintf(unixDone, sizeof unixDone, "/tmp/kvbench%lu.done", id);
    _snprintf(windowsDone, sizeof windowsDone, "Z:\\tmp\\kvbench%lu.done", id);
    int count;
    unsigned char *text = MakeAnsiText(bytes, &count);
    FILE *f = text ? fopen(windowsText, "wb") : NULL;
    bool written = f && fwrite(text, 1, count, f) == (size_t)count;
    if (f)
        written = fclose(f) == 0 && written;
    free(text);
    f = fopen(windowsEmpty, "wb");
    if (f)
        fclose(f);
    bool ok = false;
    if (written && f) {
        double startup = RunXterm(unixEmpty, unixDone, windowsDone);
        double total = RunXterm(unixText, unixDone, windowsDone);
        if (startup >= 0 && total > startup) {
            double s = total - startup;
            *mbPerSecond = count / 1048576.0 / s;
            printf("xterm:  %-28s %6.1f MB in %7.3f s: %8.2f MB/s (%.3f s of start-up taken off)\n",
                   "colour lines", count / 1048576.0, s, *mbPerSecond, startup);
            ok = true;
        } else {
            printf("xterm: did not finish\n");
        }
    }
    DeleteFileA(windowsText);
    DeleteFileA(windowsEmpty);
    return ok;
}

int main(int argc, char **argv)
{
    int megabytes = argc > 1 ? atoi(argv[1]) : 32;
    if (megabytes < 1 || megabytes > 256)
        megabytes = 32;
    char exe[MAX_PATH];
    BenchKorvanPath(argc, argv, 2, exe, sizeof exe);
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

    char arguments[MAX_PATH + 8];
    _snprintf(arguments, sizeof arguments, "/F \"%s\"", file);
    arguments[sizeof arguments - 1] = 0;
    PROCESS_INFORMATION pi;
    if (!BenchStartKorvan(exe, arguments, &pi)) {
        fprintf(stderr, "throughput_bench: cannot start %s (%lu)\n", exe, GetLastError());
        DeleteFileA(file);
        TestHostStop(host);
        return 1;
    }

    int status = 1;
    double rate = 0, other;
    int bytes = megabytes * 1048576;
    // The streams that once fell off a cliff, each a quarter of the size.
    int side = bytes / 4 > 1048576 ? bytes / 4 : 1048576;
    if (!TestHostWaitConnected(host, 60000)) {
        fprintf(stderr, "throughput_bench: korvan.exe did not connect\n");
    } else if (!TestHostSync(host, 60000)) {
        fprintf(stderr, "throughput_bench: korvan.exe did not answer TIMING-MARK\n");
    } else if (Measure(host, "warm-up", MakeText, 256 * 1024, &other)
               && Measure(host, "colour lines", MakeText, bytes, &rate)
               && Measure(host, "byte 255 text (doubled)", MakeText255, side, &other)
               && Measure(host, "an attribute per character", MakeAttributeText, side, &other)
               && Measure(host, "scroll commands", MakeScrollCommands, side, &other)) {
        status = 0;
    }
    TestHostClose(host);
    if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DeleteFileA(file);
    TestHostStop(host);
    double xterm;
    if (status == 0 && MeasureXterm(bytes, &xterm))
        printf("ratio: korvan / xterm = %.1f x on colour lines\n", rate / xterm);
    return status;
}
