/*
 * A hidden child window owns one IoConnection record and handles a host connection from its window
 * procedure. The owner drives it with WM_IO_CONNECT, WM_IO_DISCONNECT, WM_IO_SEND and
 * WM_IO_SEND_ROOM, and hears back through notifyMsg carrying an IoNotify block. Outgoing bytes go
 * into a fixed ring, and then into a growable overflow buffer, both guarded by the record's
 * critical section; the transports drain the ring with IoRingPiece and IoRingConsume. Telnet, SSH
 * and serial transports report through WM_IO_EVENT, carrying the channel handle and a
 * WSAMAKESELECTREPLY code. The record lives from CreateIoWindow until WM_DESTROY, which closes the
 * channel and frees it.
 */
#include "comm/iowin.h"
#include <winsock.h>
#include <string.h>
#include "app/msgbox.h"
#include "app/startup.h"
#include "comm/serial.h"
#include "comm/ssh.h"
#include "comm/telnet_socket.h"

static const char IoClassName[] = "KORVAN.IoWin";

IoConnection *IoGetRecord(HWND window)
{
    // IoCreate stores the record during WM_CREATE and IoDestroy clears it, so this is NULL before
    // WM_CREATE and after WM_DESTROY.
    return (IoConnection *)GetWindowLongPtrA(window, GWLP_USERDATA);
}

static void IoFreeOverflow(IoConnection *io)
{
    // The pointer is detached under the lock and freed outside it.
    EnterCriticalSection(&io->lock);
    BYTE *overflow = io->sendOverflow;
    io->sendOverflow = NULL;
    io->overflowStart = io->overflowLength = io->overflowSize = 0;
    LeaveCriticalSection(&io->lock);
    if (overflow)
        LocalFree(overflow);
}

// The overflow goes first because IoFreeOverflow enters the critical section, which must still
// exist. The record itself is freed last.
static void IoFreeRecord(IoConnection *io)
{
    IoFreeOverflow(io);
    DeleteCriticalSection(&io->lock);
    CloseHandleAndClear(&io->readOverlapped.hEvent);
    CloseHandleAndClear(&io->writeOverlapped.hEvent);
    CloseHandleAndClear(&io->eventOverlapped.hEvent);
    LocalFree(io);
}

HWND CreateIoWindow(HWND owner, UINT childId, UINT notifyMsg)
{
    // LPTR zero-fills the record, so ring indexes, channel, window and all flags start at zero.
    IoConnection *io = (IoConnection *)LocalAlloc(LPTR, sizeof(IoConnection));
    if (!io)
        return NULL;
    io->ioState = IO_IDLE;
    io->owner = owner;
    io->notifyMsg = notifyMsg;
    io->readOverlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    io->writeOverlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    io->eventOverlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    InitializeCriticalSection(&io->lock);
    io->sendSize = IO_RING_SIZE;
    // One slot always stays empty, so head == tail only ever means empty: a ring of N bytes holds
    // at most N-1.
    io->sendFree = IO_RING_SIZE - 1;
    io->sendLimit = IO_SEND_LIMIT;

    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = IoWndProc;
    wc.hInstance = AppInstance;
    wc.lpszClassName = IoClassName;
    RegisterClassA(&wc);   // fails harmlessly once the class exists

    // The record travels as lpCreateParams and is picked up in WM_CREATE.
    HWND window = CreateWindowExA(0, IoClassName, "", WS_CHILD, 0, 0, 1, 1, owner,
                                  (HMENU)(UINT_PTR)childId, AppInstance, io);
    if (!window) {
        // WM_DESTROY frees the record when creation got as far as WM_CREATE.
        if (!io->window)
            IoFreeRecord(io);
        return NULL;
    }
    return window;
}

void IoSendNotify(IoConnection *io, UINT code, DWORD_PTR value, BYTE *data)
{
    IoNotify block;
    block.hwndFrom = io->window;
    // idFrom is the child id given at creation; it also goes out as wParam.
    block.idFrom = (UINT_PTR)GetWindowLongPtrA(io->window, GWLP_ID);
    block.code = code;
    block.value = value;
    block.data = data;
    // SendMessageA is synchronous, so the block, and any data or text it points to, is valid only
    // while the owner handles it.
    SendMessageA(io->owner, io->notifyMsg, block.idFrom, (LPARAM)&block);
}

void IoSendStatus(IoConnection *io, UINT textId, const char *insert)
{
    // The text is freed as soon as the owner returns, so an owner that keeps it must copy it.
    char *text = FormatResMessage(textId, insert ? insert : "");
    IoSendNotify(io, IO_STATUS, (DWORD_PTR)(text ? text : ""), NULL);
    if (text)
        LocalFree(text);
}

LONG IoQueuedBytes(IoConnection *io)
{
    // The ring holds sendSize-1-sendFree bytes. For example, with sendSize 8 and sendFree 3 the
    // ring holds 4; with 10 more in overflow, 14 are queued.
    return io->sendSize - 1 - io->sendFree + io->overflowLength;
}

// Returns the contiguous run starting at head: up to tail when tail is ahead, else up to the
// array's end. With size 8, head 6 and tail 2 it gives 2; after consuming those, head is 0 and the
// next call gives 2 again.
LONG IoRingPiece(IoConnection *io)
{
    if (io->sendHead == io->sendTail)
        return 0;
    if (io->sendTail > io->sendHead)
        return io->sendTail - io->sendHead;
    return io->sendSize - io->sendHead;
}

// Caller holds the lock; count fits into sendFree.
static void IoRingPut(IoConnection *io, const BYTE *bytes, LONG count)
{
    // The copy is split at the array's end. With size 8, tail 6 and count 4, two bytes land at 6-7
    // and two at 0-1, and tail becomes 2.
    LONG first = io->sendSize - io->sendTail;
    if (first > count)
        first = count;
    memcpy(io->sendRing + io->sendTail, bytes, (size_t)first);
    memcpy(io->sendRing, bytes + first, (size_t)(count - first));
    io->sendTail += count;
    if (io->sendTail >= io->sendSize)
        io->sendTail -= io->sendSize;
    io->sendFree -= count;
}

// Caller holds the lock. Makes room for count more bytes at the end of the
// overflow, growing it (never past sendLimit); false when memory runs out.
static bool IoOverflowReserve(IoConnection *io, LONG count)
{
    LONG needed = io->overflowLength + count;
    // There are three cases: the bytes fit after the current start; they fit once the live bytes
    // are moved to the front; or the buffer must grow.
    if (io->overflowStart + needed <= io->overflowSize)
        return true;
    if (needed <= io->overflowSize) {
        memmove(io->sendOverflow, io->sendOverflow + io->overflowStart, (size_t)io->overflowLength);
        io->overflowStart = 0;
        return true;
    }
    // Doubles from the ring size until past half of sendLimit, then jumps straight to needed. With
    // size 16, sendLimit 100 and needed 70, the size goes 16, 32, 64, then 70.
    LONG size = io->overflowSize ? io->overflowSize : (LONG)IO_RING_SIZE;
    while (size < needed)
        size = size > io->sendLimit / 2 ? needed : size * 2;
    BYTE *grown = (BYTE *)LocalAlloc(LMEM_FIXED, (SIZE_T)size);
    // On failure the old buffer and its bytes stay untouched.
    if (!grown)
        return false;
    if (io->sendOverflow) {
        memcpy(grown, io->sendOverflow + io->overflowStart, (size_t)io->overflowLength);
        LocalFree(io->sendOverflow);
    }
    io->sendOverflow = grown;
    io->overflowSize = size;
    io->overflowStart = 0;
    return true;
}

// Caller holds the lock: overflow bytes move into the room the ring has.
static void IoRingRefill(IoConnection *io)
{
    // Overflow drains only into room the ring frees, so ring bytes are always older than overflow
    // bytes.
    LONG count = io->overflowLength < io->sendFree ? io->overflowLength : io->sendFree;
    if (count <= 0)
        return;
    IoRingPut(io, io->sendOverflow + io->overflowStart, count);
    io->overflowStart += count;
    io->overflowLength -= count;
    if (io->overflowLength == 0)
        io->overflowStart = 0;
}

void IoRingConsume(IoConnection *io, LONG count)
{
    // Head moves past count sent bytes, wrapping at sendSize. The freed room is refilled from the
    // overflow at once.
    io->sendHead += count;
    if (io->sendHead >= io->sendSize)
        io->sendHead -= io->sendSize;
    io->sendFree += count;
    IoRingRefill(io);
    // Told from the message loop, so a bulk sender never runs inside a send.
    if (io->roomWanted && IoQueuedBytes(io) <= io->roomLevel) {
        // roomReady lets IoTellRoom, on the posted FD_WRITE, know that a notice is owed.
        io->roomWanted = 0;
        io->roomReady = 1;
        PostMessageA(io->window, WM_IO_EVENT, (WPARAM)io->channel, WSAMAKESELECTREPLY(FD_WRITE, 0));
    }
}

// Only indexes and flags are reset; the overflow buffer stays allocated. Clearing sendEnding lets
// a later channel accept sends again.
void IoRingClear(IoConnection *io)
{
    io->sendHead = 0;
    io->sendTail = 0;
    io->sendFree = io->sendSize - 1;
    io->overflowStart = 0;
    io->overflowLength = 0;
    io->sendEnding = 0;
    io->roomWanted = 0;
    io->roomReady = 0;
}

// The queue would pass its limit: the host has long stopped taking bytes.
// The close is posted, as this may run deep inside the owner's handling.
static void IoEndOnFullQueue(IoConnection *io)
{
    // With no channel there is nothing to close, and the call is dropped.
    if (io->channel)
        PostMessageA(io->window, WM_IO_EVENT, (WPARAM)io->channel,
                     WSAMAKESELECTREPLY(FD_CLOSE, IO_ERROR_SEND_QUEUE_FULL));
}

void IoQueueSend(IoConnection *io, const BYTE *bytes, DWORD count)
{
    if (count && !bytes)
        return;
    EnterCriticalSection(&io->lock);
    if (io->sendEnding) {
        LeaveCriticalSection(&io->lock);
        return;
    }
    // A chunk that does not fit under sendLimit is refused whole; nothing of it is queued.
    DWORD room = (DWORD)(io->sendLimit - IoQueuedBytes(io));
    // While the overflow holds bytes, all new bytes go there even when the ring has room, so they
    // stay behind the older ones.
    DWORD toRing = io->overflowLength ? 0 : (count < (DWORD)io->sendFree ? count : (DWORD)io->sendFree);
    LONG toOverflow = (LONG)(count - toRing);
    if (count > room || (toOverflow > 0 && !IoOverflowReserve(io, toOverflow))) {
        // sendEnding latches: every later send is dropped until IoRingClear resets it.
        io->sendEnding = 1;
        LeaveCriticalSection(&io->lock);
        IoEndOnFullQueue(io);
        return;
    }
    IoRingPut(io, bytes, (LONG)toRing);
    if (toOverflow > 0) {
        memcpy(io->sendOverflow + io->overflowStart + io->overflowLength, bytes + toRing, (size_t)toOverflow);
        io->overflowLength += toOverflow;
    }
    LeaveCriticalSection(&io->lock);

    // When a wakeEvent exists, the thread waiting on it is woken. Otherwise an FD_WRITE is sent
    // straight to this window so queued bytes go out at once, unless socketFull is set.
    if (io->wakeEvent)
        SetEvent(io->wakeEvent);
    else if (io->channel && !io->socketFull)
        SendMessageA(io->window, WM_IO_EVENT, (WPARAM)io->channel, WSAMAKESELECTREPLY(FD_WRITE, 0));
}

LONG IoSendRoom(IoConnection *io, DWORD wanted)
{
    // Room here is measured against IO_SEND_HIGH_WATER, not sendLimit, and is 0 on any channel
    // that is not connected.
    if (io->ioState != IO_CONNECTED)
        return 0;
    if (wanted > (DWORD)IO_SEND_HIGH_WATER)
        wanted = IO_SEND_HIGH_WATER;
    EnterCriticalSection(&io->lock);
    LONG room = io->sendEnding ? 0 : IO_SEND_HIGH_WATER - IoQueuedBytes(io);
    if (room < 0)
        room = 0;
    // A wanted of 0 counts as 1. roomLevel is the smaller of high-wanted and low water: with high
    // 8000, low 2000 and wanted 1000 it is min(7000, 2000) = 2000. The clamp above keeps the level
    // from going negative.
    if (room < (LONG)(wanted ? wanted : 1) && !io->sendEnding) {
        // Told once the queue has drained to where the sender's bytes fit,
        // or to the low-water mark if that comes first.
        LONG level = IO_SEND_HIGH_WATER - (LONG)wanted;
        io->roomWanted = 1;
        io->roomLevel = level < (LONG)IO_SEND_LOW_WATER ? level : (LONG)IO_SEND_LOW_WATER;
    }
    LeaveCriticalSection(&io->lock);
    return room;
}

// FD_WRITE: a waiting bulk sender hears that the queue has drained.
static void IoTellRoom(IoConnection *io)
{
    EnterCriticalSection(&io->lock);
    // The flag is read and cleared under the lock, so each request yields one IO_ROOM at most.
    bool ready = io->roomReady != 0;
    io->roomReady = 0;
    LONG room = IO_SEND_HIGH_WATER - IoQueuedBytes(io);
    LeaveCriticalSection(&io->lock);
    if (ready && io->ioState == IO_CONNECTED)
        IoSendNotify(io, IO_ROOM, (DWORD_PTR)(room > 0 ? room : 0), NULL);
}

// Events of a closed channel that are still queued would otherwise look like
// events of the next channel, which may well get the same handle value.
static void IoDropQueuedEvents(IoConnection *io)
{
    MSG msg;
    bool quit = false;
    WPARAM quitCode = 0;
    // Removes this window's posted messages numbered from WM_IO_HOSTFOUND to WM_IO_EVENT,
    // including any FD_READ, FD_WRITE or FD_CLOSE of the old channel.
    while (PeekMessageA(&msg, io->window, WM_IO_HOSTFOUND, WM_IO_EVENT,
                        PM_REMOVE | PM_NOYIELD | PM_QS_POSTMESSAGE)) {
        // PeekMessage hands out WM_QUIT whatever the filter: give it back.
        if (msg.message == WM_QUIT) {
            quit = true;
            quitCode = msg.wParam;
        }
        // A look-up answered: with the channel closed this only frees its block.
        if (msg.message == WM_IO_HOSTFOUND)
            TelnetHostFound(io, msg.wParam, msg.lParam);
    }
    if (quit)
        PostQuitMessage((int)quitCode);
}

static bool IoIsSerialType(DWORD hostType)
{
    return hostType == HOST_SERIAL || hostType == HOST_MODEM;
}

void IoCloseChannel(IoConnection *io)
{
    // A pending deferred read is cancelled so its timer cannot fire for the next channel.
    if (io->readDeferred) {
        KillTimer(io->window, IO_READ_TIMER_ID);
        io->readDeferred = 0;
    }
    if (io->hostCopy.HostType == HOST_TELNET) {
        CloseTelnetSocket(io);
    } else if (io->hostCopy.HostType == HOST_SSH) {
        CloseSshChannel(io);
    } else if (IoIsSerialType(io->hostCopy.HostType)) {
        // The serial close runs only when a port handle or thread exists.
        if (io->channel || io->thread)
            CloseSerialPort(io);
    }
    EnterCriticalSection(&io->lock);
    // The indexes are reset under the lock; the overflow is freed after it is released, by
    // IoFreeOverflow, which takes the lock itself.
    IoRingClear(io);
    LeaveCriticalSection(&io->lock);
    IoFreeOverflow(io);
    if (io->window)
        IoDropQueuedEvents(io);
}

void IoFailConnect(IoConnection *io, DWORD error)
{
    // Close comes before the idle state and the notice, so an owner reacting to IO_CONNECT_DONE
    // finds the channel already closed and the record idle.
    IoCloseChannel(io);
    io->ioState = IO_IDLE;
    // An error of 0 would read as success, so a generic failure takes its place.
    IoSendNotify(io, IO_CONNECT_DONE, error ? error : ERROR_GEN_FAILURE, NULL);
}

static bool IoOpenChannel(IoConnection *io, DWORD *error)
{
    if (io->hostCopy.HostType == HOST_TELNET) {
        if (OpenTelnetSocket(io))
            return true;
        *error = (DWORD)WSAGetLastError();
        return false;
    }
    if (io->hostCopy.HostType == HOST_SSH) {
        if (OpenSshChannel(io))
            return true;
        *error = GetLastError();
        return false;
    }
    if (IoIsSerialType(io->hostCopy.HostType)) {
        if (OpenSerialPort(io))
            return true;
        *error = GetLastError();
        return false;
    }
    *error = ERROR_NOT_SUPPORTED;
    return false;
}

static void IoTerminateText(char *text, size_t size)
{
    text[size - 1] = 0;
}

static void IoConnect(IoConnection *io, const HostEntry *host)
{
    if (io->ioState != IO_IDLE) {
        IoSendNotify(io, IO_CONNECT_DONE, IO_ERROR_BUSY, NULL);
        return;
    }
    if (!host) {
        IoSendNotify(io, IO_CONNECT_DONE, ERROR_INVALID_PARAMETER, NULL);
        return;
    }
    io->ioState = IO_OPENING;
    // The copy frees the caller's HostEntry from outliving the message. Each text field is forced
    // to end at its last byte.
    memcpy(&io->hostCopy, host, sizeof io->hostCopy);
    IoTerminateText(io->hostCopy.Name, sizeof io->hostCopy.Name);
    IoTerminateText(io->hostCopy.Address, sizeof io->hostCopy.Address);
    IoTerminateText(io->hostCopy.AutoLoginUser, sizeof io->hostCopy.AutoLoginUser);
    IoTerminateText(io->hostCopy.AutoLoginPassword, sizeof io->hostCopy.AutoLoginPassword);
    IoTerminateText(io->hostCopy.Profile, sizeof io->hostCopy.Profile);
    IoTerminateText(io->hostCopy.ApplicationData, sizeof io->hostCopy.ApplicationData);
    IoTerminateText(io->hostCopy.PrivateKeyFile, sizeof io->hostCopy.PrivateKeyFile);

    DWORD error = 0;
    if (!IoOpenChannel(io, &error)) {
        io->ioState = IO_IDLE;
        IoSendNotify(io, IO_CONNECT_DONE, error ? error : ERROR_GEN_FAILURE, NULL);
        return;
    }
    // A serial port is connected at once. Modem and SSH wait for FD_CONNECT, and any other
    // accepted type starts a host look-up.
    switch (io->hostCopy.HostType) {
    case HOST_SERIAL:
        io->ioState = IO_CONNECTED;
        IoSendNotify(io, IO_CONNECT_DONE, 0, NULL);
        break;
    case HOST_MODEM:
        break;   // the I/O thread dials and posts FD_CONNECT
    case HOST_SSH:
        break;   // the SSH thread connects, logs in and posts FD_CONNECT
    default:
        if (!StartHostLookup(io))
            IoFailConnect(io, (DWORD)WSAGetLastError());
        break;
    }
}

static void IoDisconnect(IoConnection *io)
{
    IoCloseChannel(io);
    io->ioState = IO_IDLE;
    IoSendNotify(io, IO_CLOSED, 0, NULL);
}

static void IoSend(IoConnection *io, WPARAM count, const BYTE *bytes)
{
    if (io->ioState == IO_CONNECTED)
        IoQueueSend(io, bytes, (DWORD)count);
}

static bool IoAwaitsConnect(IoConnection *io)
{
    // Telnet waits only in IO_CONNECTING; SSH waits in any state between idle and connected;
    // serial and modem wait while opening or dialing.
    if (io->hostCopy.HostType == HOST_TELNET)
        return io->ioState == IO_CONNECTING;
    if (io->hostCopy.HostType == HOST_SSH)
        return io->ioState != IO_IDLE && io->ioState != IO_CONNECTED;
    return io->ioState == IO_OPENING || io->ioState == IO_DIALING;
}

static void IoConnectEvent(IoConnection *io, DWORD error)
{
    if (!IoAwaitsConnect(io))
        return;
    if (error) {
        IoFailConnect(io, error);
        return;
    }
    if (io->hostCopy.HostType == HOST_TELNET)
        TelnetSocketConnected(io);
    io->ioState = IO_CONNECTED;
    IoSendNotify(io, IO_CONNECT_DONE, 0, NULL);
}

static void IoCloseEvent(IoConnection *io, DWORD error)
{
    // Taken before IoCloseChannel resets the state to idle.
    bool wasConnected = io->ioState == IO_CONNECTED;
    // A host that reads nothing gets nothing more read from it either.
    if (wasConnected && io->hostCopy.HostType == HOST_TELNET && error != IO_ERROR_SEND_QUEUE_FULL) {
        // The handle is kept so that a reentrant disconnect or a fresh connect during the drain
        // can be spotted afterwards.
        HANDLE channel = io->channel;
        TelnetSocketDrain(io);
        // The owner may have disconnected (or started anew) meanwhile.
        if (io->channel != channel || io->ioState != IO_CONNECTED || io->hostCopy.HostType != HOST_TELNET)
            return;
    }
    IoCloseChannel(io);
    io->ioState = IO_IDLE;
    if (wasConnected) {
        IoSendNotify(io, IO_CLOSED, error, NULL);
        return;
    }
    // A channel that ends before it was up has failed, even without an error.
    if (!error)
        error = io->hostCopy.HostType == HOST_TELNET ? WSAECONNRESET : ERROR_NOT_READY;
    IoSendNotify(io, IO_CONNECT_DONE, error, NULL);
}

// Asking also brings in the input the display has sent meanwhile.
static bool IoInputWaiting(void)
{
    // The high word of GetQueueStatus holds the kinds of key and mouse-button messages now in the
    // queue.
    return HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEBUTTON)) != 0;
}

// A read posted as a message would always be served before the user's keys;
// with input waiting it goes behind a 1 ms timer instead, which comes last.
static bool IoDeferReadForInput(IoConnection *io)
{
    if (io->readDeferred)
        return true;
    // When SetTimer fails, the caller reads at once instead.
    if (!IoInputWaiting() || !SetTimer(io->window, IO_READ_TIMER_ID, 1, NULL))
        return false;
    io->readDeferred = 1;
    return true;
}

static void IoReadTimer(IoConnection *io)
{
    // The timer is killed first, so it fires just once per deferral.
    KillTimer(io->window, IO_READ_TIMER_ID);
    if (!io->readDeferred)
        return;
    io->readDeferred = 0;
    // The channel may have closed or failed since the timer was set.
    if (!io->channel || io->ioState != IO_CONNECTED)
        return;
    if (io->hostCopy.HostType == HOST_TELNET)
        TelnetSocketRead(io);
    else if (io->hostCopy.HostType == HOST_SSH)
        SshChannelRead(io);   // hands over what the SSH thread holds
    else if (io->wakeEvent)
        SetEvent(io->wakeEvent);   // the serial thread reads again
}

// Bytes the serial thread has read, handed over on the GUI thread.
static void IoSerialReceived(IoConnection *io)
{
    if (io->stopRequest || io->ioState != IO_CONNECTED)
        return;
    // The count is held to the buffer size, so the owner never reads past recvBuffer.
    DWORD count = io->recvCount < (DWORD)IO_RECV_SIZE ? io->recvCount : (DWORD)IO_RECV_SIZE;
    IoSendNotify(io, IO_DATA, count, io->recvBuffer);
    // With user input waiting, the next serial read starts from IoReadTimer, which sets wakeEvent.
    IoDeferReadForInput(io);
}

static void IoChannelEvent(IoConnection *io, WPARAM channel, LPARAM reply)
{
    // Events carrying any other handle belong to an earlier channel and are ignored.
    if (!io->channel || (HANDLE)channel != io->channel)
        return;
    DWORD error = WSAGETSELECTERROR(reply);
    bool socket = io->hostCopy.HostType == HOST_TELNET;
    switch (WSAGETSELECTEVENT(reply)) {
    case FD_READ:
        if (io->hostCopy.HostType == HOST_SSH) {
            if (!IoDeferReadForInput(io))
                SshChannelRead(io);
        } else if (!socket) {
            IoSerialReceived(io);
        } else if (!IoDeferReadForInput(io)) {
            TelnetSocketRead(io);
        }
        break;
    case FD_WRITE:
        // Only the socket transport writes here; every transport gets its room notice.
        if (socket)
            TelnetSocketWrite(io);
        IoTellRoom(io);
        break;
    case FD_CONNECT:
        IoConnectEvent(io, error);
        break;
    case FD_CLOSE:
        IoCloseEvent(io, error);
        break;
    default:
        break;
    }
}

static void IoCreate(HWND hwnd, const CREATESTRUCTA *create)
{
    IoConnection *io = (IoConnection *)create->lpCreateParams;
    // Setting window marks that WM_CREATE ran, which CreateIoWindow checks on failure.
    io->window = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)io);
}

static void IoDestroy(HWND hwnd, IoConnection *io)
{
    // Cleared first, so any message arriving during teardown goes to DefWindowProcA.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    IoCloseChannel(io);
    io->ioState = IO_IDLE;
    TelnetAbandonLookups(io);
    IoFreeRecord(io);
}

LRESULT CALLBACK IoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Handled before the record look-up, because user data is still empty until IoCreate sets it.
    if (msg == WM_CREATE) {
        IoCreate(hwnd, (const CREATESTRUCTA *)lParam);
        return 0;
    }
    IoConnection *io = IoGetRecord(hwnd);
    // Messages before WM_CREATE, such as WM_NCCREATE, and after WM_DESTROY get default handling.
    if (!io)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY:
        IoDestroy(hwnd, io);
        return 0;
    case WM_IO_CONNECT:
        IoConnect(io, (const HostEntry *)lParam);
        return 0;
    case WM_IO_DISCONNECT:
        IoDisconnect(io);
        return 0;
    case WM_IO_SEND:
        IoSend(io, wParam, (const BYTE *)lParam);
        return 0;
    case WM_IO_SEND_ROOM:
        // The return value is the room in bytes; 0 means the sender should wait for IO_ROOM.
        return IoSendRoom(io, (DWORD)wParam);
    case WM_IO_HOSTFOUND:
        TelnetHostFound(io, wParam, lParam);
        return 0;
    case WM_IO_EVENT:
        IoChannelEvent(io, wParam, lParam);
        return 0;
    case WM_TIMER:
        if (wParam == IO_READ_TIMER_ID)
            IoReadTimer(io);
        return 0;
    case WM_IO_SSH:
        return SshWindowRequest(io, wParam, lParam);
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
