// Feeds a mixed VT stream (text, SGR, cursor addressing, erasing, line
// drawing, a few lines scrolled in a region and some UTF-8) through the
// VT102 engine with painting left out, and prints the throughput in MB/s:
// byte by byte through TermFeedByte, and in blocks of 64 KB through
// TermFeedBytes, as the terminal window hands on what it reads.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "term/interp.h"
#include "term/screen.h"
#include "term/vt.h"

static volatile LONG RepaintCalls;
static void CountRepaint(TermSession *session)
{
    RepaintCalls = RepaintCalls + 1;
}

static const TermFrontEnd CountingFrontEnd = { CountRepaint, NULL, NULL, NULL, NULL };

static unsigned RandomState = 12345;
static unsigned Random(unsigned range)
{
    RandomState = RandomState * 1103515245u + 12345u;
    return (RandomState >> 16) % range;
}

static const char *const Words[] = {
    "drwxr-xr-x", "root", "4096", "Dec", "12", "src", "include", "Makefile", "main.c", "-rw-r--r--",
    "the", "of", "and", "to", "build", "error:", "warning:", "note:", "int", "return", "0;", "}",
    "load", "average:", "0.42,", "Tasks:", "running,", "sleeping", "%Cpu(s):", "MiB", "Mem", "free",
};

static void PutText(std::string &out, int length)
{
    int written = 0;
    while (written < length) {
        const char *w = Words[Random(sizeof Words / sizeof Words[0])];
        int n = (int)strlen(w);
        if (written + n + 1 > length)
            break;
        out += w;
        out += ' ';
        written += n + 1;
    }
}

static void Put(std::string &out, const char *format, int a, int b)
{
    char text[64];
    snprintf(text, sizeof text, format, a, b);
    out += text;
}

// One screen of a full-screen program (coloured fields, a box, a status
// line) and a few lines of output scrolled in a region.
static void PutScreen(std::string &out)
{
    out += "\x1b[H\x1b[2J";
    out += "\x1b[1;37;44m";
    PutText(out, 79);
    out += "\x1b[K\x1b[0m";
    for (int field = 0; field < 14; field++) {
        Put(out, "\x1b[%d;%dH", 3 + (int)Random(18), 1 + (int)Random(40));
        Put(out, "\x1b[%d;%dm", 30 + (int)Random(8), 40 + (int)Random(8));
        PutText(out, 12);
        out += "\x1b[0m";
        if (Random(3) == 0) {
            Put(out, "\x1b[38;5;%dm", (int)Random(256), 0);
            PutText(out, 8);
            out += "\x1b[m";
        }
        PutText(out, 10 + (int)Random(25));
    }
    out += "\x1b[22;1H\x1b(0lqqqqqqqqqqqqqqqqqqqqk\x1b(B";
    out += "\x1b[23;1H\x1b(0x\x1b(B \xe2\x94\x80 caf\xc3\xa9 na\xc3\xafve \x1b(0x\x1b(B";
    out += "\x1b[5;20r\x1b[20;1H";
    for (int line = 0; line < 6; line++) {
        if (Random(4) == 0)
            out += "\x1b[1m";
        PutText(out, 20 + (int)Random(58));
        out += "\x1b[m\r\n";
    }
    out += "\x1b[r\x1b[25;1H\x1b[7m";
    PutText(out, 60);
    out += "\x1b[m\x1b[K";
}

// User and kernel time of this thread so far.
static double ThreadSeconds(void)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return (double)(k.QuadPart + u.QuadPart) / 1e7;
}

int main(int argc, char **argv)
{
    int megabytes = argc > 1 ? atoi(argv[1]) : 64;
    if (megabytes < 1)
        megabytes = 1;
    std::string stream;
    while (stream.size() < 4u * 1024 * 1024)
        PutScreen(stream);
    TermSession *session = TermSessionCreateScreen(NULL);
    if (!session)
        return 1;
    session->frontEnd = &CountingFrontEnd;
    session->termType = 1;
    TermReset(session);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const BYTE *bytes = (const BYTE *)stream.data();
    int size = (int)stream.size();
    // Timed in slices of one pass over the stream: on a shared machine the
    // best slice and the rate per second of this thread's processor time
    // show what the engine can do, the overall figure what it did.
    for (int pass = 0; pass < 2; pass++) {
        double fed = 0, seconds = 0, best = 0;
        double cpuStart = ThreadSeconds();
        while (fed < megabytes * 1048576.0) {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            if (pass == 0) {
                for (int i = 0; i < size; i++)
                    TermFeedByte(session, bytes[i]);
            } else {
                // The window hands on what one read gave, up to 64 KB.
                for (int i = 0; i < size; i += 65536)
                    TermFeedBytes(session, bytes + i, size - i < 65536 ? size - i : 65536);
            }
            QueryPerformanceCounter(&end);
            double slice = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
            seconds += slice;
            fed += size;
            if (slice > 0 && size / 1048576.0 / slice > best)
                best = size / 1048576.0 / slice;
        }
        double cpu = ThreadSeconds() - cpuStart;
        printf("VT engine, %s: %.0f MB in %.3f s: overall %.1f MB/s, best slice %.1f MB/s, %.1f MB per second "
               "of processor time\n",
               pass == 0 ? "byte by byte" : "in 64 KB blocks", fed / 1048576.0, seconds, fed / 1048576.0 / seconds, best,
               cpu > 0 ? fed / 1048576.0 / cpu : 0.0);
    }
    TermSessionFree(session);
    return 0;
}
