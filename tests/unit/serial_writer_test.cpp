// The serial I/O thread's writer, on a named pipe in non-blocking mode as its
// device: a write to a full pipe completes at once having moved nothing,
// which a slow serial driver may do too. A reader thread plays the host and
// reads only while its gate is open.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <vector>
#include "comm/iowin.h"
#include "comm/serial.h"
#include "settings/hosts.h"
#include "testutil.h"

typedef std::vector<BYTE> Bytes;

static Bytes Pattern(size_t size, int seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; i++)
        out[i] = (BYTE)((i * 11 + seed) % 253);
    return out;
}

struct PipeHost {
    HANDLE device;      // the program's end, non-blocking
    HANDLE peer;        // the host's end
    HANDLE gate;        // set: the host reads
    HANDLE thread;
    CRITICAL_SECTION lock;
    Bytes received;
};

static DWORD WINAPI PipeReader(void *param)
{
    PipeHost *host = (PipeHost *)param;
    BYTE buf[1024];
    for (;;) {
        WaitForSingleObject(host->gate, INFINITE);
        DWORD n = 0;
        if (!ReadFile(host->peer, buf, sizeof buf, &n, NULL) || n == 0)
            return 0;
        EnterCriticalSection(&host->lock);
        host->received.insert(host->received.end(), buf, buf + n);
        LeaveCriticalSection(&host->lock);
    }
}

static size_t HostReceived(PipeHost *host)
{
    EnterCriticalSection(&host->lock);
    size_t n = host->received.size();
    LeaveCriticalSection(&host->lock);
    return n;
}

static std::vector<UINT> Codes;

static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_IO_NOTIFY) {
        Codes.push_back(((const IoNotify *)lParam)->code);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

static int CountCodes(UINT code)
{
    int n = 0;
    for (UINT c : Codes)
        n += c == code;
    return n;
}

class SerialWriter : public testing::Test {
protected:
    PipeHost host;
    HWND owner = NULL;
    HWND ioWin = NULL;
    IoConnection *io = NULL;

    void SetUp() override
    {
        Codes.clear();
        memset((void *)&host, 0, sizeof host);
        InitializeCriticalSection(&host.lock);
        char name[64];
        snprintf(name, sizeof name, "\\\\.\\pipe\\korvan_serial_writer_%lu", GetCurrentProcessId());
        host.device = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT, 1, 512, 512, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, host.device);
        host.peer = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, host.peer);
        host.gate = CreateEventA(NULL, TRUE, FALSE, NULL);
        host.thread = CreateThread(NULL, 0, PipeReader, &host, 0, NULL);
        ASSERT_TRUE(host.thread != NULL);

        owner = CreateHiddenWindow(OwnerProc);
        ioWin = CreateIoWindow(owner, 1037, WM_IO_NOTIFY);
        ASSERT_TRUE(ioWin != NULL);
        io = IoGetRecord(ioWin);
        // A serial channel as the connect request leaves it, on the pipe.
        io->hostCopy.HostType = HOST_SERIAL;
        io->channel = host.device;
        io->wakeEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        io->ioState = IO_CONNECTED;
        io->thread = CreateThread(NULL, 0, SerialIoThread, io, 0, NULL);
        ASSERT_TRUE(io->thread != NULL);
    }

    void TearDown() override
    {
        if (io)
            CloseSerialPort(io);   // ends the thread and closes the program's end
        if (ioWin)
            DestroyWindow(ioWin);
        if (owner)
            DestroyWindow(owner);
        if (host.thread) {
            SetEvent(host.gate);
            CloseHandle(host.peer);
            WaitForSingleObject(host.thread, 5000);
            CloseHandle(host.thread);
        }
        if (host.gate)
            CloseHandle(host.gate);
        DeleteCriticalSection(&host.lock);
    }
};

struct CountWait {
    PipeHost *host;
    size_t count;
};

static bool HostHas(void *context)
{
    CountWait *wait = (CountWait *)context;
    return HostReceived(wait->host) >= wait->count;
}

// The first piece fills the pipe; the rest meets a write that moves nothing.
// Nothing else wakes the writer, yet everything reaches the host once it reads.
TEST_F(SerialWriter, BytesLeftByAWriteThatMovedNothingGoOutWithoutAnotherWakeUp)
{
    Bytes sent = Pattern(6000, 1);
    SendMessageA(ioWin, WM_IO_SEND, sent.size(), (LPARAM)sent.data());
    PumpFor(100);
    EnterCriticalSection(&io->lock);
    LONG queued = IoQueuedBytes(io);
    LeaveCriticalSection(&io->lock);
    EXPECT_GT(queued, 0) << "the pipe took everything at once";
    SetEvent(host.gate);
    CountWait wait = { &host, sent.size() };
    ASSERT_TRUE(PumpUntil(HostHas, &wait, 10000)) << HostReceived(&host) << " of " << sent.size();
    EnterCriticalSection(&host.lock);
    EXPECT_TRUE(host.received == sent);
    LeaveCriticalSection(&host.lock);
}

struct RoomWait {
    int before;
};

static bool RoomTold(void *context)
{
    return CountCodes(IO_ROOM) > ((RoomWait *)context)->before;
}

// The serial writer drains on its own thread; the word that room is back
// still reaches the owner on the window's thread, once per wait.
TEST_F(SerialWriter, BulkSenderHearsWhenTheLineHasDrained)
{
    Bytes all = Pattern(700 * 43, 2);
    const size_t piece = 700;
    size_t offset = 0;
    int waits = 0;
    while (offset < all.size()) {
        if (SendMessageA(ioWin, WM_IO_SEND_ROOM, piece, 0) < (LRESULT)piece) {
            waits++;
            RoomWait wait = { CountCodes(IO_ROOM) };
            SetEvent(host.gate);
            ASSERT_TRUE(PumpUntil(RoomTold, &wait, 10000)) << "at " << offset;
            EXPECT_EQ(wait.before + 1, CountCodes(IO_ROOM));
            continue;
        }
        SendMessageA(ioWin, WM_IO_SEND, piece, (LPARAM)(all.data() + offset));
        offset += piece;
    }
    EXPECT_GE(waits, 1);
    SetEvent(host.gate);
    CountWait wait = { &host, all.size() };
    ASSERT_TRUE(PumpUntil(HostHas, &wait, 10000)) << HostReceived(&host);
    EnterCriticalSection(&host.lock);
    EXPECT_TRUE(host.received == all);
    LeaveCriticalSection(&host.lock);
    printf("%d waits for %lu bytes\n", waits, (unsigned long)all.size());
}
