#ifndef KORVAN_COMM_IOWIN_H
#define KORVAN_COMM_IOWIN_H
#include <windows.h>
#include "settings/hosts.h"

#define WM_IO_NOTIFY     (WM_USER + 10)
#define WM_IO_CONNECT    (WM_USER + 100)
#define WM_IO_DISCONNECT (WM_USER + 101)
#define WM_IO_SEND       (WM_USER + 102)
#define WM_IO_SEND_ROOM  (WM_USER + 103)   // result: bytes a bulk sender may queue now
#define WM_IO_HOSTFOUND  (WM_USER + 200)
#define WM_IO_EVENT      (WM_USER + 201)

enum { IO_IDLE = 0, IO_OPENING, IO_LOOKUP, IO_DIALING, IO_CONNECTING, IO_CONNECTED };
// 5 is the SSH channel's IO_PROMPT (comm/ssh.h).
enum { IO_STATUS = 1, IO_CONNECT_DONE = 2, IO_CLOSED = 3, IO_DATA = 4, IO_ROOM = 6 };

enum { IO_RING_SIZE = 4096 };
// Largest block one read hands to the owner.
enum { IO_RECV_SIZE = 65536 };
// The connection window's timer that lets a read deferred for input go on.
enum { IO_READ_TIMER_ID = 1 };

// Answer to a connect request while one is already served.
enum { IO_ERROR_BUSY = 170 };

// Sending. Bytes accepted by WM_IO_SEND are never dropped in silence: what
// does not fit into the ring waits behind it in an overflow buffer, in
// order, and only when ring and overflow together would pass sendLimit
// (IO_SEND_LIMIT) does the connection end, with IO_CLOSED carrying
// IO_ERROR_SEND_QUEUE_FULL (WSAENOBUFS). Small senders (keys, Telnet
// replies) just send. Bulk senders (paste) must not fill the queue; they
// send only what fits under its high-water mark:
//
//     WM_IO_SEND_ROOM, wParam = the least the sender wants to queue (0: any):
//         the bytes that fit under IO_SEND_HIGH_WATER now (0 when not
//         connected). When that is less than wParam (or 0), the sender
//         waits: while connected, IO_ROOM is sent once the queue has drained
//         to where wParam bytes fit, or to IO_SEND_LOW_WATER if sooner.
//     IO_ROOM, value = the room now: ask again and go on. It comes from the
//         message loop, never from inside a WM_IO_SEND, and at most once per
//         answer that was too small.
//
// A sender that goes as fast as the connection takes it sends what the room
// allows, asks again, and when told too little goes on at IO_ROOM (or its
// next timer tick). wParam above IO_SEND_HIGH_WATER counts as that mark.
enum {
    IO_SEND_HIGH_WATER = 3072,
    IO_SEND_LOW_WATER = 1024,
    IO_SEND_LIMIT = 1 << 20,
    IO_ERROR_SEND_QUEUE_FULL = 10055
};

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
// and sendFree is at most sendSize - 1. Bytes that found the ring full wait
// in sendOverflow (from overflowStart, overflowLength of them) and move into
// the ring as it drains. Every send field is read and changed only while
// `lock` is held. IoQueueSend (GUI thread) is the only producer; the
// channel's writer is the only consumer. A writer drains the ring like this,
// never waiting while it holds the lock:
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
// IoRingConsume (or IoRingClear when it failed). IoRingConsume refills the
// ring from the overflow and, when a waiting bulk sender's level is reached,
// posts the window FD_WRITE, on which it sends IO_ROOM. When a serial channel
// is open (wakeEvent set) IoQueueSend signals wakeEvent after queueing; for a
// socket it sends itself WM_IO_EVENT FD_WRITE. The queue is emptied whenever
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
    BYTE *sendOverflow;      // allocated as needed, freed when the channel closes
    LONG overflowStart;
    LONG overflowLength;
    LONG overflowSize;
    LONG sendLimit;          // most bytes ring and overflow hold together
    LONG sendEnding;         // the limit was passed; the connection is ending
    LONG roomWanted;         // a bulk sender waits for the queue to reach roomLevel
    LONG roomLevel;
    LONG roomReady;          // roomLevel was reached; IO_ROOM is due
    DWORD socketFull;        // a send would block: Winsock posts FD_WRITE when it takes more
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

// Queues count bytes (ring first, then the overflow) and wakes the channel's
// writer. Past sendLimit nothing more is queued and the connection is ended
// (a posted FD_CLOSE with IO_ERROR_SEND_QUEUE_FULL). GUI thread.
void IoQueueSend(IoConnection *io, const BYTE *bytes, DWORD count);
// WM_IO_SEND_ROOM: the bytes a bulk sender may queue now; when fewer than
// wanted (or none), IO_ROOM follows once the queue has drained, while connected.
LONG IoSendRoom(IoConnection *io, DWORD wanted);
// Bytes waiting in ring and overflow; the caller holds io->lock.
LONG IoQueuedBytes(IoConnection *io);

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
// the send queue and drops the channel's events still queued; sends nothing.
void IoCloseChannel(IoConnection *io);
// Closes the channel, state IO_IDLE, IO_CONNECT_DONE with error (never 0).
void IoFailConnect(IoConnection *io, DWORD error);
#endif
