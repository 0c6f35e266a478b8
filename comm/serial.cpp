// Serial port channel: device set-up, the I/O thread and the close.
#include <winsock.h>
#include <windows.h>
#include <string.h>
#include "comm/serial.h"
#include "comm/modem.h"
#include "comm/iowin.h"
#include "settings/options.h"
#include "settings/hosts.h"
#include "app/msgbox.h"

enum { KORVAN_XON = 0x65, KORVAN_XOFF = 0x67, VT100_XON = 0x11, VT100_XOFF = 0x13 };

void SerialLineSettings(DCB *dcb, DWORD hostType, DWORD termType, DWORD baudRate)
{
    bool modem = hostType == HOST_MODEM;
    dcb->BaudRate = baudRate;
    dcb->fBinary = TRUE;
    dcb->fOutxCtsFlow = modem ? TRUE : FALSE;
    dcb->fOutxDsrFlow = FALSE;
    dcb->fDtrControl = DTR_CONTROL_ENABLE;
    dcb->fRtsControl = modem ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb->fDsrSensitivity = FALSE;
    dcb->fOutX = FALSE;
    dcb->fInX = TRUE;
    dcb->fErrorChar = FALSE;
    dcb->fNull = FALSE;
    dcb->fAbortOnError = FALSE;
    dcb->StopBits = ONESTOPBIT;
    if (termType == TERM_VT100) {
        dcb->ByteSize = 7;
        dcb->Parity = EVENPARITY;
        dcb->XonChar = VT100_XON;
        dcb->XoffChar = VT100_XOFF;
    } else {
        dcb->ByteSize = 8;
        dcb->Parity = NOPARITY;
        dcb->XonChar = (char)KORVAN_XON;
        dcb->XoffChar = (char)KORVAN_XOFF;
    }
}

DWORD SerialEventMask(DWORD hostType)
{
    return hostType == HOST_MODEM ? SERIAL_EVENTS_MODEM : SERIAL_EVENTS_LINE;
}

void SerialDevicePath(const char *device, char *path, int size)
{
    if (size <= 0)
        return;
    path[0] = 0;
    if (device[0] != '\\')
        lstrcpynA(path, "\\\\.\\", size);
    int used = lstrlenA(path);
    if (used < size - 1)
        lstrcpynA(path + used, device, size - used);
}

void SerialNotifyOwner(IoConnection *io, UINT code, DWORD_PTR value, BYTE *data)
{
    // Once a close has begun, the GUI thread only serves this send so as not
    // to deadlock; the owner hears nothing more from the channel.
    if (io->stopRequest)
        return;
    IoNotify notify;
    notify.hwndFrom = io->window;
    notify.idFrom = (UINT_PTR)GetDlgCtrlID(io->window);
    notify.code = code;
    notify.value = value;
    notify.data = data;
    SendMessageA(io->owner, io->notifyMsg, notify.idFrom, (LPARAM)&notify);
}

bool SerialStartLineWait(IoConnection *io, DWORD *events)
{
    *events = 0;
    ResetEvent(io->eventOverlapped.hEvent);
    if (WaitCommEvent(io->channel, events, &io->eventOverlapped)) {
        SetEvent(io->eventOverlapped.hEvent);
        return true;
    }
    return GetLastError() == ERROR_IO_PENDING;
}

void SerialEndLineWait(IoConnection *io, bool waiting)
{
    if (waiting) {
        // Setting the mask again ends a pending wait; collect it so that the
        // driver no longer writes into the caller's event word.
        DWORD mask = 0, count = 0;
        GetCommMask(io->channel, &mask);
        SetCommMask(io->channel, mask);
        GetOverlappedResult(io->channel, &io->eventOverlapped, &count, TRUE);
    }
    ResetEvent(io->eventOverlapped.hEvent);
}

DWORD SerialReadQueued(IoConnection *io, DWORD events)
{
    DWORD errors = 0;
    COMSTAT status;
    memset(&status, 0, sizeof status);
    ClearCommError(io->channel, &errors, &status);
    if (!(events & EV_RXCHAR))
        return 0;
    // Read only what is queued, so the read never waits for more.
    DWORD wanted = status.cbInQue < sizeof io->recvBuffer ? status.cbInQue : sizeof io->recvBuffer;
    if (wanted == 0)
        return 0;
    DWORD count = 0;
    BOOL ok = ReadFile(io->channel, io->recvBuffer, wanted, &count, &io->readOverlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(io->channel, &io->readOverlapped, &count, TRUE);
    ResetEvent(io->readOverlapped.hEvent);
    return ok ? count : 0;
}

// The dialogue runs without software flow control; the line settings are
// restored afterwards.
static void RunModemDialogue(IoConnection *io)
{
    HANDLE device = io->channel;
    DCB kept;
    memset(&kept, 0, sizeof kept);
    kept.DCBlength = sizeof kept;
    GetCommState(device, &kept);
    DCB plain = kept;
    plain.fInX = FALSE;
    plain.fOutX = FALSE;
    SetCommState(device, &plain);
    EscapeCommFunction(device, SETXON);
    DWORD errors = 0;
    ClearCommError(device, &errors, NULL);
    PurgeComm(device, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    DialModem(io);
    SetCommState(device, &kept);
}

static void FinishWrite(IoConnection *io)
{
    if (!io->writePending) {
        ResetEvent(io->writeOverlapped.hEvent);
        return;
    }
    io->writePending = 0;
    DWORD written = 0;
    BOOL ok = GetOverlappedResult(io->channel, &io->writeOverlapped, &written, TRUE);
    ResetEvent(io->writeOverlapped.hEvent);
    EnterCriticalSection(&io->lock);
    if (ok)
        IoRingConsume(io, (LONG)written);
    else
        IoRingClear(io);
    LeaveCriticalSection(&io->lock);
}

// A modem line's carrier: seen on once, and its loss reported once, whether
// the line event or the look after a new wait notices it first.
struct CarrierWatch {
    bool seen;
    bool lost;
};

static void ServeLineEvent(IoConnection *io, DWORD events, CarrierWatch *watch)
{
    DWORD count = 0;
    if (!GetOverlappedResult(io->channel, &io->eventOverlapped, &count, TRUE))
        events = 0;
    ResetEvent(io->eventOverlapped.hEvent);
    DWORD received = SerialReadQueued(io, events);
    if (received > 0 && io->ioState == IO_CONNECTED && !io->stopRequest) {
        // Handed over through the connection window, which puts the user's
        // input first (readDeferred).
        io->recvCount = received;
        SendMessageA(io->window, WM_IO_EVENT, (WPARAM)io->channel, WSAMAKESELECTREPLY(FD_READ, 0));
    }
    if (events & EV_RLSD) {
        DWORD modemStatus = 0;
        GetCommModemStatus(io->channel, &modemStatus);
        if (!(modemStatus & MS_RLSD_ON) && !watch->lost) {
            watch->lost = true;
            PostMessageA(io->window, WM_IO_EVENT, (WPARAM)io->channel, WSAMAKESELECTREPLY(FD_CLOSE, 0));
        }
    }
}

// Writes the ring in contiguous pieces until it is empty or a write stays
// under way. True when bytes are left that the device took none of at once
// (a write done at once that moved nothing): nothing else would wake the
// thread for them, so it tries again shortly.
static bool DrainSendRing(IoConnection *io)
{
    bool stalled = false;
    EnterCriticalSection(&io->lock);
    LONG piece;
    while (!io->writePending && (piece = IoRingPiece(io)) > 0) {
        DWORD written = 0;
        if (WriteFile(io->channel, io->sendRing + io->sendHead, (DWORD)piece, &written, &io->writeOverlapped)) {
            ResetEvent(io->writeOverlapped.hEvent);
            if (written == 0) {
                stalled = true;
                break;
            }
            IoRingConsume(io, (LONG)written);
        } else if (GetLastError() == ERROR_IO_PENDING) {
            io->writePending = 1;
        } else {
            IoRingClear(io);
        }
    }
    LeaveCriticalSection(&io->lock);
    return stalled;
}

// Nothing of this thread may stay under way once it ends: the record and the
// event word outlive it only until the close.
static void EndPendingWrite(IoConnection *io)
{
    if (!io->writePending)
        return;
    DWORD written = 0;
    CancelIo(io->channel);
    GetOverlappedResult(io->channel, &io->writeOverlapped, &written, TRUE);
    ResetEvent(io->writeOverlapped.hEvent);
    io->writePending = 0;
}

// The dialogue's result is posted; until the connection window has taken it,
// the state stays IO_DIALING and bytes the host sends right after the result
// word would be read and dropped. They wait in the driver instead. A failed
// call ends in a close, which sets the stop request. The wake event is left
// set for the loop: it may tell of bytes queued once the call was declared.
static void AwaitDialOutcome(IoConnection *io)
{
    while (io->ioState == IO_DIALING && !io->stopRequest)
        WaitForSingleObject(io->wakeEvent, 10);
}

// A wait for line events sees only changes from its own start, so a carrier
// that drops between one event and the next wait raises none. After each new
// wait a modem line's carrier is looked at as well: seen on, now off, the
// connection ends as on the event.
static void WatchCarrier(IoConnection *io, CarrierWatch *watch)
{
    if (io->hostCopy.HostType != HOST_MODEM || watch->lost)
        return;
    DWORD status = 0;
    if (!GetCommModemStatus(io->channel, &status))
        return;
    if (status & MS_RLSD_ON) {
        watch->seen = true;
    } else if (watch->seen) {
        watch->lost = true;
        PostMessageA(io->window, WM_IO_EVENT, (WPARAM)io->channel, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    }
}

DWORD WINAPI SerialIoThread(LPVOID record)
{
    IoConnection *io = (IoConnection *)record;
    if (io->hostCopy.HostType == HOST_MODEM) {
        RunModemDialogue(io);
        AwaitDialOutcome(io);
    }
    if (io->stopRequest)
        return 0;
    DWORD events = 0;
    bool waiting = SerialStartLineWait(io, &events);
    CarrierWatch carrier = { false, false };
    WatchCarrier(io, &carrier);
    bool stalled = DrainSendRing(io);
    HANDLE handles[3] = { io->wakeEvent, io->writeOverlapped.hEvent, io->eventOverlapped.hEvent };
    for (;;) {
        // While a read is deferred for the user's input, line events wait;
        // the connection window's timer sets the wake event when it is over.
        DWORD count = io->readDeferred ? 2 : 3;
        DWORD which = WaitForMultipleObjects(count, handles, FALSE, stalled ? (DWORD)SERIAL_WRITE_RETRY_MS : INFINITE);
        if (io->stopRequest)
            break;
        if (which == WAIT_OBJECT_0) {
            ResetEvent(io->wakeEvent);
        } else if (which == WAIT_OBJECT_0 + 1) {
            FinishWrite(io);
        } else if (which == WAIT_OBJECT_0 + 2) {
            ServeLineEvent(io, events, &carrier);
            waiting = SerialStartLineWait(io, &events);
            WatchCarrier(io, &carrier);
        } else if (which != WAIT_TIMEOUT) {
            break;
        }
        stalled = DrainSendRing(io);
    }
    SerialEndLineWait(io, waiting);
    EndPendingWrite(io);
    return 0;
}

bool OpenSerialPort(IoConnection *io)
{
    DWORD hostType = io->hostCopy.HostType;
    bool modem = hostType == HOST_MODEM;
    char path[64];
    SerialDevicePath(modem ? Options.ModemDevice : Options.LocalDevice, path, sizeof path);
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, NULL);
    if (device == INVALID_HANDLE_VALUE) {
        io->channel = 0;
        return false;
    }
    io->channel = device;
    SetupComm(device, SERIAL_QUEUE_SIZE, SERIAL_QUEUE_SIZE);

    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(device, &dcb);
    SerialLineSettings(&dcb, hostType, io->hostCopy.TermType, modem ? Options.ModemBaudRate : Options.LocalBaudRate);
    SetCommState(device, &dcb);

    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(device, &timeouts);
    SetCommMask(device, SerialEventMask(hostType));

    EscapeCommFunction(device, SETDTR);
    EscapeCommFunction(device, SETRTS);
    DWORD errors = 0;
    ClearCommError(device, &errors, NULL);
    EscapeCommFunction(device, SETXON);
    PurgeComm(device, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

    // Nothing of an earlier connection may go out on this one.
    EnterCriticalSection(&io->lock);
    IoRingClear(io);
    io->writePending = 0;
    LeaveCriticalSection(&io->lock);
    ResetEvent(io->readOverlapped.hEvent);
    ResetEvent(io->writeOverlapped.hEvent);
    ResetEvent(io->eventOverlapped.hEvent);

    io->stopRequest = 0;
    io->wakeEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD threadId = 0;
    if (io->wakeEvent)
        io->thread = CreateThread(NULL, 4096, SerialIoThread, io, 0, &threadId);
    if (!io->thread) {
        // A channel without its thread would look connected and never move.
        DWORD error = GetLastError();
        CloseSerialPort(io);
        SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

// The thread may be inside a synchronous notification to this thread, so the
// wait keeps serving sent messages until the thread has ended.
static void WaitForThreadEnd(HANDLE thread)
{
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void CloseSerialPort(IoConnection *io)
{
    if (io->thread) {
        InterlockedExchange(&io->stopRequest, 1);
        if (io->wakeEvent)
            SetEvent(io->wakeEvent);
        WaitForThreadEnd(io->thread);
        CloseHandleAndClear(&io->thread);
    }
    CloseHandleAndClear(&io->wakeEvent);
    if (io->channel) {
        DWORD errors = 0;
        ClearCommError(io->channel, &errors, NULL);
        SetCommMask(io->channel, 0);
        PurgeComm(io->channel, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        EscapeCommFunction(io->channel, SETXON);
        // Dropping DTR hangs up a modem.
        EscapeCommFunction(io->channel, CLRDTR);
        CloseHandleAndClear(&io->channel);
    }
    io->writePending = 0;
}
