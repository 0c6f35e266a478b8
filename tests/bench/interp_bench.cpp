// Feeds a mixed KORVAN stream through TermFeedByte with painting left out
// and prints the throughput in MB/s.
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

int main(void)
{
    std::vector<BYTE> stream;
    stream.reserve(9u << 20);
    while (stream.size() < (8u << 20))
        PutScreen(stream);

    TermSession *session = TermSessionCreateScreen(NULL);
    if (!session) {
        fprintf(stderr, "cannot create the session\n");
        return 1;
    }
    session->frontEnd = &RecordingFrontEnd;
    TermReset(session);

    // The machine may be shared: the stream is timed in 1 MB slices, and the
    // median and best slice are reported beside the overall rate.
    LARGE_INTEGER frequency, start, stop, first, last;
    QueryPerformanceFrequency(&frequency);
    const int passes = 5;
    const size_t slice = 1u << 20;
    std::vector<double> rates;
    QueryPerformanceCounter(&first);
    for (int pass = 0; pass < passes; pass++) {
        for (size_t offset = 0; offset < stream.size(); offset += slice) {
            const BYTE *p = stream.data() + offset;
            const BYTE *end = p + (stream.size() - offset < slice ? stream.size() - offset : slice);
            size_t bytes = (size_t)(end - p);
            QueryPerformanceCounter(&start);
            while (p < end)
                TermFeedByte(session, *p++);
            QueryPerformanceCounter(&stop);
            double seconds = (double)(stop.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
            rates.push_back((double)bytes / (1024.0 * 1024.0) / seconds);
        }
    }
    QueryPerformanceCounter(&last);
    std::sort(rates.begin(), rates.end());
    double megabytes = (double)stream.size() / (1024.0 * 1024.0);
    double overall = megabytes * passes / ((double)(last.QuadPart - first.QuadPart) / (double)frequency.QuadPart);
    printf("interp_bench: %.1f MB stream x %d passes: overall %.1f MB/s, median slice %.1f MB/s, best slice %.1f MB/s\n",
           megabytes, passes, overall, rates[rates.size() / 2], rates.back());
    TermSessionFree(session);
    return 0;
}
