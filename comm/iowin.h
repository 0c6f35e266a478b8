#ifndef KORVAN_COMM_IOWIN_H
#define KORVAN_COMM_IOWIN_H
#include <windows.h>
#include "settings/hosts.h"

#define WM_IO_NOTIFY     (WM_USER + 10)
#define WM_IO_CONNECT    (WM_USER + 100)
#define WM_IO_DISCONNECT (WM_USER + 101)
#define WM_IO_SEND       (WM_USER + 102)
#define WM_IO_HOSTFOUND  (WM_USER + 200)
#define WM_IO_EVENT      (WM_USER + 201)

enum { IO_IDLE = 0, IO_OPENING, IO_LOOKUP, IO_DIALING, IO_CONNECTING, IO_CONNECTED };
enum { IO_STATUS = 1, IO_CONNECT_DONE = 2, IO_CLOSED = 3, IO_DATA = 4 };

enum { IO_RING_SIZE = 4096 };

struct IoNotify {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
    DWORD_PTR value;
    BYTE *data;
};

// The connection window's record; allocated zero-filled.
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
    BYTE recvBuffer[IO_RING_SIZE];
    HANDLE lookupTask;
    char hostBuffer[1024];
    char lineBuffer[128];
    DWORD lineLength;
};

HWND CreateIoWindow(HWND owner, UINT childId, UINT notifyMsg);
LRESULT CALLBACK IoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#endif
