// Feeds KORVAN streams through TermFeedBytes with painting left out and
// prints the throughput in MB/s: plain text, application screens, and the
// streams that must not fall off a cliff (an attribute per character,
// nothing but scroll commands).
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <vector>
#include "term/interp.h"
#include "term/screen.h"

// Painting and printing are not what is measured.
static volatile LONG RepaintCalls;
static void TermRepaint(TermSession *session)
{
    RepaintCalls = RepaintCalls + 1;
}
static void ShowLockIndicators(TermSession *session, BYTE bits)
{
}
static bool PrinterWriteByte(TermSession *session, int channel, BYTE value)
{
    return channel == 0 || channel == 1;
}

static const TermFrontEnd RecordingFrontEnd = { TermRepaint, ShowLockIndicators, NULL, NULL, PrinterWriteByte };

static unsigned RandomState = 12345;
static unsigned Random(unsigned range)
{
    RandomState = RandomState * 1103515245u + 12345u;
    return (RandomState >> 16) % range;
}

static const char *const Words[] = {
    "CUSTOMER", "ORDER", "invoice", "total", "quantity", "price", "12.50", "0042",
    "stock", "warehouse", "delivery", "account", "balance", "F1=Help", "F3=Exit",
    "the", "of", "and", "to", "item", "code", "description", "date", "2026-12-12",
};

static void Put(std::vector<BYTE> &out, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        out.push_back((BYTE)b);
}

static void PutText(std::vector<BYTE> &out, int length)
{
    int written = 0;
    while (written < length) {
        const char *w = Words[Random(sizeof Words / sizeof Words[0])];
        int n = (int)strlen(w);
        if (written + n + 1 > length)
            break;
        out.insert(out.end(), w, w + n);
        out.push_back(' ');
        written += n + 1;
    }
}

// One application screen: a clear, a title bar, addressed fields with
// attribute changes, a scrolled list area, then some line-mode output.
static void PutScreen(std::vector<BYTE> &out)
{
    if (Random(4) == 0)
        Put(out, {27, '+'});
    Put(out, {27, 0x82, 0, 0, 0, 27, 'G', 0x1F});
    PutText(out, 79);
    Put(out, {27, 'G', 0x07});
    for (int field = 0; field < 12; field++) {
        Put(out, {27, 0x82, 0, (int)(2 + Random(20)), (int)Random(40)});
        Put(out, {27, 'G', 0x0E});
        PutText(out, 12);
        Put(out, {27, 'G', 0x70});
        PutText(out, 10 + Random(20));
        Put(out, {27, 'G', 0x07});
    }
    Put(out, {27, 0x8B, 0x17});
    for (int i = 0; i < 6; i++) {
        Put(out, {27, 0x86, 4, 0, 16, 80, 1});
        Put(out, {27, 0x82, 0, 19, 2});
        PutText(out, 70);
    }
    Put(out, {27, 0x87, 4, 0, 16, 80, 2});
    Put(out, {27, 0x86, 10, 20, 5, 40, 0});
    Put(out, {27, 0x8B, 0x07, 27, '~'});
    Put(out, {27, 0x82, 0, 24, 0});
    for (int line = 0; line < 20; line++) {
        PutText(out, 20 + Random(60));
        Put(out, {13, 10});
    }
    Put(out, {27, 'H', 27, '.', '1', 27, 0x82, 0, 23, 10});
}

// Lines of 78 characters and CR LF: the screen scrolls once a line.
static void PutPlainText(std::vector<BYTE> &out, size_t bytes)
{
    static const char words[] = "The quick brown fox jumps over the lazy dog; "
                                "pack my box with five dozen liquor jugs. ";
    for (int line = 0; out.size() < bytes; line++) {
        for (int i = 0; i < 78; i++)
            out.push_back((BYTE)words[(line + i) % (sizeof words - 1)]);
        Put(out, {13, 10});
    }
}

// Every character in an attribute of its own.
static void PutAttributeText(std::vector<BYTE> &out, size_t bytes)
{
    for (int n = 0; out.size() < bytes; n++) {
        Put(out, {27, 'G', (n * 7 + 1) & 0xFF, 'A' + n % 26});
        if (n % 78 == 77)
            Put(out, {13, 10});
    }
}

// Nothing but scroll commands over most of the screen.
static void PutScrollCommands(std::vector<BYTE> &out, size_t bytes)
{
    for (int n = 0; out.size() < bytes; n++) {
        if (n % 2)
            Put(out, {27, 0x86, 1, 0, 23, 80, 1});
        else
            Put(out, {27, 0x87, 0, 0, 25, 80, 1 + n % 3});
    }
}

// Feeds the stream in blocks of 64 KB, as reads deliver it, timed in 1 MB
// slices (the machine may be shared): overall, median and best slice.
static void Measure(TermSession *session, const char *name, const std::vector<BYTE> &stream, int passes)
{
    LARGE_INTEGER frequency, start, stop, first, last;
    QueryPerformanceFrequency(&frequency);
    const size_t slice = 1u << 20;
    const size_t block = 65536;
    std::vector<double> rates;
    TermReset(session);
    QueryPerformanceCounter(&first);
    for (int pass = 0; pass < passes; pass++) {
        for (size_t offset = 0; offset < stream.size(); offset += slice) {
            size_t bytes = stream.size() - offset < slice ? stream.size() - offset : slice;
            QueryPerformanceCounter(&start);
            for (size_t at = 0; at < bytes; at += block)
                TermFeedBytes(session, stream.data() + offset + at, (int)(bytes - at < block ? bytes - at : block));
            QueryPerformanceCounter(&stop);
            double seconds = (double)(stop.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
            rates.push_back((double)bytes / (1024.0 * 1024.0) / seconds);
        }
    }
    QueryPerformanceCounter(&last);
    std::sort(rates.begin(), rates.end());
    double megabytes = (double)stream.size() / (1024.0 * 1024.0);
    double overall = megabytes * passes / ((double)(last.QuadPart - first.QuadPart) / (double)frequency.QuadPart);
    printf("interp_bench: %-26s %5.1f MB x %d: overall %7.1f MB/s, median slice %7.1f MB/s, best slice %7.1f MB/s\n",
           name, megabytes, passes, overall, rates[rates.size() / 2], rates.back());
}

int main(void)
{
    TermSession *session = TermSessionCreateScreen(NULL);
    if (!session) {
        fprintf(stderr, "cannot create the session\n");
        return 1;
    }
    session->frontEnd = &RecordingFrontEnd;
    const size_t size = 8u << 20;
    std::vector<BYTE> stream;
    stream.reserve(size + 4096);
    PutPlainText(stream, size);
    Measure(session, "plain text (scrolling)", stream, 5);
    stream.clear();
    while (stream.size() < size)
        PutScreen(stream);
    Measure(session, "application screens", stream, 5);
    stream.clear();
    PutAttributeText(stream, size);
    Measure(session, "an attribute per character", stream, 5);
    stream.clear();
    PutScrollCommands(stream, size);
    Measure(session, "scroll commands", stream, 5);
    TermSessionFree(session);
    return 0;
}
