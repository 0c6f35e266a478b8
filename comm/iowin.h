#ifndef KORVAN_COMM_IOWIN_H
#define KORVAN_COMM_IOWIN_H
#include <windows.h>
#include "settings/hosts.h"

#define WM_IO_NOTIFY     (WM_USER + 10)
#define WM_IO_CONNECT    (WM_USER + 100)
#define WM_IO_DISCONNECT (WM_USER + 101)
#define WM_IO_SEND       (WM_USER + 102)
#define WM_IO_SEND_ROOM  (WM_USER + 103)   // result: bytes the send queue takes now
#define WM_IO_HOSTFOUND  (WM_USER + 200)
#define WM_IO_EVENT      (WM_USER + 201)

enum { IO_IDLE = 0, IO_OPENING, IO_LOOKUP, IO_DIALING, IO_CONNECTING, IO_CONNECTED };
enum { IO_STATUS = 1, IO_CONNECT_DONE = 2, IO_CLOSED = 3, IO_DATA = 4 };

enum { IO_RING_SIZE = 4096 };
// Largest block one read hands to the owner.
enum { IO_RECV_SIZE = 65536 };
// The connection window's timer that lets a read deferred for input go on.
enum { IO_READ_TIMER_ID = 1 };

// Answer to a connect request while one is already served.
enum { IO_ERROR_BUSY = 170 };

struct IoNotify {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
    DWORD_PTR value;
    BYTE *data;
};

// One asynchronous host-name look-up. Winsock writes its answer into `entry`
// whenever it comes, even after a cancel (Wine ignores cancels), so each
// look-up has its own block, kept until its answer has arrived; blocks still
// waiting when the window goes are never freed.
struct IoLookup {
    IoLookup *next;
    HANDLE task;
    alignas(8) char entry[1024];   // MAXGETHOSTSTRUCT
};

// The connection window's record; allocated zero-filled.
//
// The send ring: bytes queued run from sendHead to sendTail, wrapping at
// sendSize; one byte always stays free, so sendHead == sendTail means empty
// and sendFree is at most sendSize - 1. sendHead, sendTail and sendFree are
// read and changed only while `lock` is held. IoQueueSend (GUI thread) is the
// only producer; the channel's writer is the only consumer. A writer drains
// the ring like this, never waiting while it holds the lock:
//
//     EnterCriticalSection(&io->lock);
//     while (!io->writePending && (n = IoRingPiece(io)) > 0) {
//         issue a write of n bytes from io->sendRing + io->sendHead;
//         done at once with k bytes:  IoRingConsume(io, k); go on
//         still under way:           writePending = 1; stop (consume later)
//         failed:                    IoRingClear(io); stop
//     }
//     LeaveCriticalSection(&io->lock);
//
// An overlapped write that completes later is consumed under the lock with
// IoRingConsume (or IoRingClear when it failed). When a serial channel is
// open (wakeEvent set) IoQueueSend signals wakeEvent after queueing; for a
// socket it sends itself WM_IO_EVENT FD_WRITE. The ring is emptied whenever
// the channel closes, so nothing queued for one connection reaches the next.
//
// Channel events are posted as WM_IO_EVENT with wParam = the value of
// `channel` they belong to and lParam = WSAMAKESELECTREPLY(event, error).
// An event whose wParam differs from the current `channel`, or that arrives
// when no channel is open, is ignored; events still queued when a channel
// closes are removed from the queue.
//
// Input comes first: when keys or mouse buttons wait in the GUI thread's
// queue, the next read (a socket FD_READ, or the serial thread's next
// delivery) waits for IO_READ_TIMER_ID, which the message loop serves only
// after the input. The serial thread hands its bytes over by sending the
// connection window WM_IO_EVENT FD_READ with recvCount bytes in recvBuffer.
struct IoConnection {
    DWORD ioState;
    HWND window;
    HWND owner;
    UINT notifyMsg;
    HostEntry hostCopy;
    HANDLE channel;          // serial device, or the socket
    HANDLE thread;
    HANDLE wakeEvent;
    volatile LONG stopRequest;
    OVERLAPPED readOverlapped;
    OVERLAPPED writeOverlapped;
    OVERLAPPED eventOverlapped;
    DWORD writePending;
    CRITICAL_SECTION lock;
    LONG sendHead;
    LONG sendTail;
    LONG sendFree;
    LONG sendSize;
    BYTE sendRing[IO_RING_SIZE];
    BYTE recvBuffer[IO_RECV_SIZE];
    DWORD recvCount;              // serial: bytes in recvBuffer being handed over
    volatile LONG readDeferred;   // the next read waits for IO_READ_TIMER_ID
    HANDLE lookupTask;       // the current connection's name look-up; 0 when none
    IoLookup *lookups;       // look-ups whose answer has not arrived yet
    alignas(8) char hostBuffer[1024];   // the host entry of a dotted address
    char lineBuffer[128];
    DWORD lineLength;
};

HWND CreateIoWindow(HWND owner, UINT childId, UINT notifyMsg);
LRESULT CALLBACK IoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The record of a connection window, or NULL.
IoConnection *IoGetRecord(HWND window);

// Queues count bytes whole or drops them whole (nothing reported), then
// wakes the channel's writer. GUI thread.
void IoQueueSend(IoConnection *io, const BYTE *bytes, DWORD count);

// Ring helpers for a channel's writer; the caller holds io->lock.
// IoRingPiece: bytes that can be written in one piece from sendHead.
LONG IoRingPiece(IoConnection *io);
void IoRingConsume(IoConnection *io, LONG count);
void IoRingClear(IoConnection *io);

// Sends the owner one notification and returns when it has been handled.
// May be called from the serial I/O thread.
void IoSendNotify(IoConnection *io, UINT code, DWORD_PTR value, BYTE *data);
// IO_STATUS with the string-table text id, %1 = insert (NULL: no insert).
void IoSendStatus(IoConnection *io, UINT textId, const char *insert);

// Closes the channel of the current host (socket or serial device), empties
// the send ring and drops the channel's events still queued; sends nothing.
void IoCloseChannel(IoConnection *io);
// Closes the channel, state IO_IDLE, IO_CONNECT_DONE with error (never 0).
void IoFailConnect(IoConnection *io, DWORD error);
#endif
