// Key latency of the real program while the host floods it: the test host
// sends colour lines over loopback Telnet as fast as korvan.exe takes them,
// and xdotool presses a key every 200 ms. Each press is timed from just
// before xdotool starts to the arrival of the scan code at the host. The
// same presses without a flood come first: their figures are mostly the
// start of xdotool, which the figures under flood hold too.
//
// key_latency_bench.exe [presses, 30] [path\korvan.exe]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <vector>
#include "settings/hosts.h"
#include "settings/hostfile.h"
#include "tools/testhost/testhost.h"
#include "bench_common.h"

// MAX_PRESSES bounds both rounds together, which is why main caps presses at MAX_PRESSES / 2 - 1
// (99). QUEUE_LIMIT is 4 MiB (4 << 20) of data left unsent at the test host.
enum { SCAN_A = 0x1E, MAX_PRESSES = 200, QUEUE_LIMIT = 4 << 20 };

// Arrival times of the key, filled by the test host's callback and read by the pressing thread, so
// every access goes through the lock.
struct Arrivals {
    CRITICAL_SECTION lock;
    int count;
    // times[k] is the counter value when the (k+1)th press arrived. count keeps growing past
    // MAX_PRESSES while times stops being written.
    LONGLONG times[MAX_PRESSES];
};

static LONGLONG Now(void)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

static double Milliseconds(LONGLONG ticks)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1000.0 * (double)ticks / (double)f.QuadPart;
}

// Runs on the test host's side for each key it decodes. Only a key-down of SCAN_A is recorded, so
// a press and its release from one xdotool run count once.
static void KeyArrived(TestHost *host, const TestHostKey *key, char ch, void *context)
{
    Arrivals *a = (Arrivals *)context;
    if (key->scan != SCAN_A || key->release)
        return;
    // The time is taken before the lock, so waiting for the lock is not counted as latency.
    LONGLONG now = Now();
    EnterCriticalSection(&a->lock);
    // Beyond MAX_PRESSES the arrival is still counted but not timed. Press stops before asking for
    // such a slot.
    if (a->count < MAX_PRESSES)
        a->times[a->count] = now;
    a->count++;
    LeaveCriticalSection(&a->lock);
}

static int ArrivalCount(Arrivals *a)
{
    EnterCriticalSection(&a->lock);
    int count = a->count;
    LeaveCriticalSection(&a->lock);
    return count;
}

// Shared between main and the flood thread. main sets stop to end the thread, and the thread adds
// each block it sent to queued, which main reads to see how far the flood has gone.
struct Flood {
    TestHost *host;
    volatile LONG stop;
    volatile LONGLONG queued;
};

// Wait condition for the flood: there is room while less than QUEUE_LIMIT is queued at the host.
// It also turns true once stop is set, so the thread's wait ends at once instead of after its
// timeout.
static bool QueueRoom(TestHost *host, void *context)
{
    return TestHostQueued(host) < QUEUE_LIMIT || ((Flood *)context)->stop;
}

// Builds a block of just over 1 MiB once and sends it again and again while the queue has room.
// The 12634 lines of 83 bytes each come to 1048622 bytes.
static DWORD WINAPI RunFlood(void *context)
{
    Flood *f = (Flood *)context;
    static const char words[] = "The quick brown fox jumps over the lazy dog; "
                                "pack my box with five dozen liquor jugs. ";
    std::vector<unsigned char> lines;
    for (int line = 0; lines.size() < (1u << 20); line++) {
        // Each line is ESC, G and a colour byte cycling from 1 to 15, then 78 characters of the
        // words shifted by the line number, then CR LF.
        lines.insert(lines.end(), { 27, 'G', (unsigned char)(1 + line % 15) });
        for (int i = 0; i < 78; i++)
            lines.push_back((unsigned char)words[(line + i) % (sizeof words - 1)]);
        lines.insert(lines.end(), { '\r', '\n' });
    }
    while (!f->stop) {
        // A timeout or a stop request only sends the loop back to its check of stop. A failed send
        // ends the thread.
        if (!TestHostWait(f->host, QueueRoom, f, 1000) || f->stop)
            continue;
        if (!TestHostSend(f->host, lines.data(), (int)lines.size()))
            break;
        f->queued = f->queued + (LONGLONG)lines.size();
    }
    return 0;
}

struct FrameSearch {
    DWORD pid;
    HWND frame;
};

// EnumWindows callback. Returning FALSE ends the enumeration at the first visible window of class
// KORVAN.MainWin that belongs to the process.
static BOOL CALLBACK FindFrame(HWND window, LPARAM context)
{
    FrameSearch *s = (FrameSearch *)context;
    DWORD pid = 0;
    char name[64] = "";
    GetWindowThreadProcessId(window, &pid);
    GetClassNameA(window, name, sizeof name);
    if (pid == s->pid && lstrcmpA(name, "KORVAN.MainWin") == 0 && IsWindowVisible(window)) {
        s->frame = window;
        return FALSE;
    }
    return TRUE;
}

static HWND WaitFrame(DWORD pid, DWORD ms)
{
    DWORD start = GetTickCount();
    FrameSearch s = { pid, NULL };
    // Polls every 20 ms until the window appears or ms have passed. The unsigned subtraction still
    // works when GetTickCount wraps.
    while (!s.frame && GetTickCount() - start < ms) {
        EnumWindows(FindFrame, (LPARAM)&s);
        if (!s.frame)
            Sleep(20);
    }
    return s.frame;
}

struct PressWait {
    Arrivals *arrivals;
    int wanted;
};

// Wait condition for one press: true once the arrival count reaches the number wanted.
static bool Arrived(TestHost *host, void *context)
{
    PressWait *w = (PressWait *)context;
    return ArrivalCount(w->arrivals) >= w->wanted;
}

// Presses the key count times, 200 ms apart; latencies in milliseconds.
static bool Press(TestHost *host, Arrivals *arrivals, int count, std::vector<double> *latencies)
{
    for (int i = 0; i < count; i++) {
        // before is the slot this press will fill. Pressing on with it at MAX_PRESSES would time a
        // press that times cannot hold.
        int before = ArrivalCount(arrivals);
        if (before >= MAX_PRESSES)
            return false;
        // The clock starts before xdotool is launched, so every figure includes xdotool's
        // start-up.
        LONGLONG start = Now();
        if (!BenchStartUnix("/usr/bin/xdotool key a"))
            return false;
        PressWait w = { arrivals, before + 1 };
        if (!TestHostWait(host, Arrived, &w, 30000)) {
            fprintf(stderr, "key_latency_bench: press %d never reached the host\n", i + 1);
            return false;
        }
        EnterCriticalSection(&arrivals->lock);
        // Reads the slot for this press rather than the latest one, so an extra arrival cannot
        // shift the timing.
        LONGLONG arrived = arrivals->times[before];
        LeaveCriticalSection(&arrivals->lock);
        latencies->push_back(Milliseconds(arrived - start));
        // Keeps the presses 200 ms apart.
        Sleep(200);
    }
    return true;
}

// Takes the vector by value so the caller's order is kept. The median is the element at size / 2:
// of 30 sorted values, the 16th. The vector must not be empty, which holds whenever Press returned
// true with presses of at least 1.
static void Report(const char *name, std::vector<double> latencies)
{
    std::sort(latencies.begin(), latencies.end());
    printf("%-22s %3d presses: median %6.1f ms, worst %6.1f ms, best %6.1f ms\n", name, (int)latencies.size(),
           latencies[latencies.size() / 2], latencies.back(), latencies.front());
}

int main(int argc, char **argv)
{
    // Counts that are not numbers, under 1 or over 99 fall back to 30.
    int presses = argc > 1 ? atoi(argv[1]) : 30;
    if (presses < 1 || presses > MAX_PRESSES / 2 - 1)
        presses = 30;
    char exe[MAX_PATH];
    BenchKorvanPath(argc, argv, 2, exe, sizeof exe);
    // The Unix path of xdotool is checked through the Z: drive, which maps the Unix root under
    // Wine.
    if (GetFileAttributesA(exe) == INVALID_FILE_ATTRIBUTES || GetFileAttributesA("Z:\\usr\\bin\\xdotool") == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "key_latency_bench: needs %s and /usr/bin/xdotool\n", exe);
        return 1;
    }
    Arrivals arrivals;
    memset(&arrivals, 0, sizeof arrivals);
    InitializeCriticalSection(&arrivals.lock);
    // The host listens with its key callback before korvan.exe starts, so no early key is missed.
    TestHost *host = TestHostStartWithCallback(TH_NEGOTIATE | TH_OPEN, KeyArrived, &arrivals);
    if (!host) {
        fprintf(stderr, "key_latency_bench: cannot listen\n");
        return 1;
    }
    char file[MAX_PATH];
    GetTempPathA(sizeof file, file);
    char name[64];
    // The process id in the file name keeps concurrent runs apart.
    _snprintf(name, sizeof name, "kvkeys%lu.kvd", GetCurrentProcessId());
    lstrcatA(file, name);
    HostEntry entry;
    memset(&entry, 0, sizeof entry);
    lstrcpynA(entry.Name, "Keys", sizeof entry.Name);
    entry.HostType = HOST_TELNET;
    entry.TermType = TERM_KORVAN;
    lstrcpynA(entry.Address, "127.0.0.1", sizeof entry.Address);
    entry.NetworkPort = TestHostPort(host);
    if (!WriteHostFile(&entry, file)) {
        fprintf(stderr, "key_latency_bench: cannot write %s\n", file);
        TestHostStop(host);
        return 1;
    }
    char arguments[MAX_PATH + 8];
    // The size is forced to end in a zero because _snprintf does not add one when the text fills
    // the buffer.
    _snprintf(arguments, sizeof arguments, "/F \"%s\"", file);
    arguments[sizeof arguments - 1] = 0;
    PROCESS_INFORMATION pi;
    if (!BenchStartKorvan(exe, arguments, &pi)) {
        fprintf(stderr, "key_latency_bench: cannot start %s\n", exe);
        DeleteFileA(file);
        TestHostStop(host);
        return 1;
    }

    int status = 1;
    HWND frame = NULL;
    // The frame is looked for only once the connection is up and has answered the sync, and within
    // 30 s.
    if (!TestHostWaitConnected(host, 60000) || !TestHostSync(host, 60000)
        || !(frame = WaitFrame(pi.dwProcessId, 30000))) {
        fprintf(stderr, "key_latency_bench: korvan.exe did not come up connected\n");
    } else {
        SetForegroundWindow(frame);
        char focus[128];
        // The X window behind the frame comes from the Wine property, so xdotool focuses the same
        // window that SetForegroundWindow raised.
        _snprintf(focus, sizeof focus, "/usr/bin/xdotool windowfocus --sync %lu",
                  (unsigned long)(ULONG_PTR)GetPropA(frame, "__wine_x11_whole_window"));
        BenchStartUnix(focus);
        std::vector<double> idle, flooded;
        Flood flood = { host, 0, 0 };
        HANDLE thread = NULL;
        if (Press(host, &arrivals, presses, &idle)) {
            thread = CreateThread(NULL, 0, RunFlood, &flood, 0, NULL);
            // Well into the flood before the first press.
            while (thread && flood.queued < (16 << 20) && WaitForSingleObject(thread, 10) == WAIT_TIMEOUT)
                ;
            LONGLONG before = flood.queued;
            // A result counts only if the flood kept sending during the presses. Otherwise nothing
            // is reported and the status stays 1.
            if (thread && Press(host, &arrivals, presses, &flooded) && flood.queued > before) {
                Report("without a flood", idle);
                Report("during a flood", flooded);
                printf("flood: %.1f MB sent while the keys were pressed\n", (flood.queued - before) / 1048576.0);
                status = 0;
            }
            // Set atomically. QueueRoom then turns true, so the flood thread leaves its wait and
            // its loop.
            InterlockedExchange(&flood.stop, 1);
            if (thread) {
                WaitForSingleObject(thread, 30000);
                CloseHandle(thread);
            }
        }
    }
    // The connection is closed first. korvan.exe then has 15 s to exit before it is ended, and the
    // host is stopped only after that.
    TestHostClose(host);
    if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DeleteFileA(file);
    TestHostStop(host);
    DeleteCriticalSection(&arrivals.lock);
    return status;
}
