// Modem dialer: wakes, resets and initialises the modem, dials and waits for
// the result word, on the serial I/O thread.
#include <winsock.h>
#include <windows.h>
#include <string.h>
#include "comm/modem.h"
#include "comm/serial.h"
#include "comm/iowin.h"
#include "settings/options.h"
#include "app/startup.h"
#include "res/resource.h"

// The error a failed dialogue posts with FD_CONNECT; DialModem posts it on every ending except a
// stop.
enum { MODEM_FAILED = ERROR_NOT_READY };  // 21
// MODEM_WRITE_LIMIT_MS bounds each single byte in WriteModemChar; MODEM_REPLY_MS is how long each
// command waits for its "OK".
enum { MODEM_WRITE_LIMIT_MS = 10000, MODEM_REPLY_MS = 5000 };
// lineBuffer holds 128 bytes; capping the length at 126 leaves room for the terminator written at
// each CR.
enum { MODEM_LINE_LIMIT = 126 };

int ModemCommandStep(const char *text, int *position, BYTE *byte)
{
    const char *p = text + *position;
    if (*p == 0)
        return MODEM_STEP_END;
    if (*p == '~') {
        *position += 1;
        return MODEM_STEP_PAUSE;
    }
    // Caret notation subtracts 0x40 from the next character, so "^M" gives 0x4D - 0x40 = 0x0D
    // (CR), and "^m" gives the same once folded to upper case.
    if (*p == '^') {
        BYTE x = (BYTE)p[1];
        if (x == 0) {  // a caret at the very end is ignored
            *position += 1;
            return MODEM_STEP_END;
        }
        if (x >= 'a' && x <= 'z')
            x = (BYTE)(x - 'a' + 'A');
        *byte = (BYTE)(x - 0x40);
        *position += 2;
        return MODEM_STEP_BYTE;
    }
    *byte = (BYTE)*p;
    *position += 1;
    return MODEM_STEP_BYTE;
}

void ExpandDialCommand(const char *command, const char *number, char *output)
{
    int length = 0;
    const char *p = command;
    // Both loops stop at DIAL_COMMAND_SIZE - 1, so output needs DIAL_COMMAND_SIZE bytes. For
    // example, "ATDT%1^M" with "5551234" gives "ATDT5551234^M"; the caret is expanded only later,
    // when SendModemCommand sends the text.
    while (*p && length < DIAL_COMMAND_SIZE - 1) {
        if (p[0] == '%' && p[1] == '1') {
            for (const char *q = number; *q && length < DIAL_COMMAND_SIZE - 1; q++)
                output[length++] = *q;
            p += 2;
        } else {
            output[length++] = *p++;
        }
    }
    output[length] = 0;
}

int ModemReplyFeed(IoConnection *io, const BYTE *bytes, DWORD count, const char *const words[5])
{
    // lineLength survives between calls so a reply split over two reads joins into one line; the
    // clamp keeps a leftover length inside the buffer.
    if (io->lineLength > MODEM_LINE_LIMIT)
        io->lineLength = MODEM_LINE_LIMIT;
    for (DWORD i = 0; i < count; i++) {
        BYTE c = bytes[i];
        if (c == 0x0A)
            continue;
        // A CR ends the line and resets lineLength before the test, so on a match the bytes after
        // it in this block are dropped, not kept for the next line.
        if (c == 0x0D) {
            io->lineBuffer[io->lineLength] = 0;
            io->lineLength = 0;
            for (int w = 0; w < 5; w++) {
                if (words[w] && strstr(io->lineBuffer, words[w]))
                    return w + 1;
            }
            continue;
        }
        // At 127 characters the length falls back to 126, so every further character overwrites
        // index 126, and the CR's terminator then replaces it.
        io->lineBuffer[io->lineLength++] = (char)c;
        if (io->lineLength == MODEM_LINE_LIMIT + 1)
            io->lineLength = MODEM_LINE_LIMIT;  // an over-long line keeps its first 126 characters
    }
    return 0;
}

bool WaitOrStop(IoConnection *io, DWORD ms)
{
    // The tick difference is unsigned, so it stays right across a GetTickCount wrap.
    DWORD start = GetTickCount();
    if (io->stopRequest)
        return false;
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            break;
        // The wake event is manual-reset: it is reset after each wake, and the loop waits again
        // for what is left of ms unless a stop was requested.
        if (WaitForSingleObject(io->wakeEvent, ms - elapsed) != WAIT_OBJECT_0)
            break;
        ResetEvent(io->wakeEvent);
        if (io->stopRequest)
            break;
    }
    return !io->stopRequest;
}

bool PulseDTR(IoConnection *io)
{
    EscapeCommFunction(io->channel, CLRDTR);
    if (!WaitOrStop(io, 500))
        return false;
    EscapeCommFunction(io->channel, SETDTR);
    return WaitOrStop(io, 1000);
}

bool WriteModemChar(IoConnection *io, BYTE byte)
{
    HANDLE device = io->channel;
    BYTE buffer = byte;  // lives until the write has ended below
    DWORD written = 0;
    ResetEvent(io->writeOverlapped.hEvent);
    // The write is overlapped and the byte lives on this stack frame, so the function must not
    // return while the write may still be under way.
    BOOL ok = WriteFile(device, &buffer, 1, &written, &io->writeOverlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        HANDLE handles[2] = { io->wakeEvent, io->writeOverlapped.hEvent };
        DWORD start = GetTickCount();
        bool done = false;
        for (;;) {
            DWORD elapsed = GetTickCount() - start;
            if (elapsed >= MODEM_WRITE_LIMIT_MS)
                break;
            // This waits both for a stop (the wake event) and for the write to complete; a wake
            // without a stop just goes on waiting.
            DWORD which = WaitForMultipleObjects(2, handles, FALSE, MODEM_WRITE_LIMIT_MS - elapsed);
            if (which == WAIT_OBJECT_0 + 1) {
                done = true;
                break;
            }
            if (which != WAIT_OBJECT_0)
                break;
            ResetEvent(io->wakeEvent);
            if (io->stopRequest)
                break;
        }
        // On a time-out or a stop the write is purged and cancelled; the blocking
        // GetOverlappedResult after it then waits until the device has let go of the buffer.
        if (!done) {
            PurgeComm(device, PURGE_TXABORT | PURGE_TXCLEAR);
            CancelIo(device);
        }
        ok = GetOverlappedResult(device, &io->writeOverlapped, &written, TRUE);
    }
    ResetEvent(io->writeOverlapped.hEvent);
    return ok && written == 1;
}

bool SendModemCommand(IoConnection *io, const char *text)
{
    // A dialogue already stopped sends nothing, even for an empty command.
    if (io->stopRequest)
        return false;
    int position = 0;
    BYTE byte = 0;
    for (;;) {
        int step = ModemCommandStep(text, &position, &byte);
        if (step == MODEM_STEP_END)
            return true;
        if (step == MODEM_STEP_PAUSE) {
            if (!WaitOrStop(io, MODEM_PAUSE_MS))
                return false;
        } else if (!WriteModemChar(io, byte)) {
            return false;
        }
    }
}

int WaitModemReply(IoConnection *io, DWORD ms, const char *word1, const char *word2,
                   const char *word3, const char *word4, const char *word5)
{
    const char *const words[5] = { word1, word2, word3, word4, word5 };
    DWORD events = 0;
    bool waiting = SerialStartLineWait(io, &events);
    // A partial line from an earlier command must not join the first reply line of this one.
    io->lineLength = 0;
    DWORD start = GetTickCount();
    HANDLE handles[2] = { io->wakeEvent, io->eventOverlapped.hEvent };
    // The result stays -1 only when the loop ends through stopRequest; a time-out or a failed wait
    // sets 0.
    int result = -1;
    while (!io->stopRequest) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) {
            result = 0;
            break;
        }
        DWORD which = WaitForMultipleObjects(2, handles, FALSE, ms - elapsed);
        if (which == WAIT_OBJECT_0) {
            ResetEvent(io->wakeEvent);
            continue;
        }
        if (which != WAIT_OBJECT_0 + 1) {
            result = 0;  // the time is up (or the wait cannot be made)
            break;
        }
        DWORD count = 0;
        if (!GetOverlappedResult(io->channel, &io->eventOverlapped, &count, TRUE))
            events = 0;
        ResetEvent(io->eventOverlapped.hEvent);
        waiting = false;
        DWORD received = SerialReadQueued(io, events);
        if (events & EV_RLSD) {
            DWORD modemStatus = 0;
            GetCommModemStatus(io->channel, &modemStatus);
        }
        int word = ModemReplyFeed(io, io->recvBuffer, received, words);
        if (word > 0) {
            result = word;
            break;
        }
        // The line wait is started again after each event. SerialEndLineWait collects a wait still
        // pending, so the driver no longer writes into events after the return.
        waiting = SerialStartLineWait(io, &events);
    }
    SerialEndLineWait(io, waiting);
    return result;
}

// Status texts are loaded into this thread's own buffer: the shared buffers
// of the GUI thread's text helper are not safe here.
static void ModemStatus(IoConnection *io, UINT textId)
{
    // The text stays on this stack while SerialNotifyOwner's SendMessageA runs, which returns only
    // after the owner has handled it.
    char text[128];
    if (LoadStringA(AppInstance, textId, text, sizeof text) <= 0)
        text[0] = 0;
    SerialNotifyOwner(io, IO_STATUS, (DWORD_PTR)text, NULL);
}

static void ModemResult(IoConnection *io, WORD error)
{
    // wParam carries the channel, so the window ignores a result that arrives after this channel
    // has been replaced.
    PostMessageA(io->window, WM_IO_EVENT, (WPARAM)io->channel, WSAMAKESELECTREPLY(FD_CONNECT, error));
}

// A stop posts nothing (the window is closing the channel); anything else
// that ends the dialogue early is a failure, so the window never stays
// dialling.
static void ModemEnded(IoConnection *io)
{
    if (!io->stopRequest)
        ModemResult(io, MODEM_FAILED);
}

// Sends a command and waits up to two times for "OK": 1 on "OK", 0 after two
// time-outs, -1 when the dialogue must end (stop or a byte not written).
static int ModemCommandOk(IoConnection *io, const char *command)
{
    // After "OK" a 2 s pause lets the modem settle before the next command; a stop during that
    // pause counts as -1.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!SendModemCommand(io, command))
            return -1;
        int reply = WaitModemReply(io, MODEM_REPLY_MS, "OK", NULL, NULL, NULL, NULL);
        if (reply < 0)
            return -1;
        if (reply == 1)
            return WaitOrStop(io, 2000) ? 1 : -1;
    }
    return 0;
}

static DWORD ConnectTimeoutMs(DWORD seconds)
{
    // The clamp keeps the product inside a DWORD: at most 4294967 s. For example, 60 gives 60000
    // ms.
    const DWORD largest = MAXDWORD / 1000;
    return (seconds > largest ? largest : seconds) * 1000;
}

void DialModem(IoConnection *io)
{
    // The options may change on the GUI thread while the dialogue runs.
    char init[sizeof Options.ModemInit], dialCmd[sizeof Options.DialCmd];
    char words[5][sizeof Options.Connect];
    lstrcpynA(init, Options.ModemInit, sizeof init);
    lstrcpynA(dialCmd, Options.DialCmd, sizeof dialCmd);
    lstrcpynA(words[0], Options.Connect, sizeof words[0]);
    lstrcpynA(words[1], Options.NoConnect1, sizeof words[1]);
    lstrcpynA(words[2], Options.NoConnect2, sizeof words[2]);
    lstrcpynA(words[3], Options.NoConnect3, sizeof words[3]);
    lstrcpynA(words[4], Options.NoConnect4, sizeof words[4]);
    DWORD connectMs = ConnectTimeoutMs(Options.ConnectTimeout);

    io->ioState = IO_DIALING;
    ModemStatus(io, IDS_MODEM_PREPARE);
    if (!PulseDTR(io))
        return;
    DWORD modemStatus = 0;
    GetCommModemStatus(io->channel, &modemStatus);
    // A modem that does not raise CTS after the DTR pulse fails at once, without sending any
    // command.
    if (!(modemStatus & MS_CTS_ON)) {
        ModemResult(io, MODEM_FAILED);
        return;
    }
    // A CR, then "+++" framed by 2 s silences, returns a modem still online to command mode.
    if (!SendModemCommand(io, "^M") || !WaitOrStop(io, 2000) ||
        !SendModemCommand(io, "+++") || !WaitOrStop(io, 2000)) {
        ModemEnded(io);
        return;
    }
    DWORD errors = 0;
    // Errors and echoes from the escape are cleared so they are not read as the reply to ATZ.
    ClearCommError(io->channel, &errors, NULL);
    PurgeComm(io->channel, PURGE_TXCLEAR | PURGE_RXCLEAR);

    ModemStatus(io, IDS_MODEM_INIT);
    // A reset without "OK" is tolerated; the initialisation must answer.
    int reply = ModemCommandOk(io, "ATZ^M");
    if (reply >= 0)
        reply = ModemCommandOk(io, init);
    // A failed initialisation (0) is reported as a failure; -1 goes through ModemEnded, so a stop
    // posts nothing.
    if (reply <= 0) {
        if (reply == 0)
            ModemResult(io, MODEM_FAILED);
        else
            ModemEnded(io);
        return;
    }

    ModemStatus(io, IDS_DIALING);
    char dial[DIAL_COMMAND_SIZE];
    // The host entry's Address is the number put in place of "%1".
    ExpandDialCommand(dialCmd, io->hostCopy.Address, dial);
    if (!SendModemCommand(io, dial) || !WaitOrStop(io, 3000)) {
        ModemEnded(io);
        return;
    }

    ModemStatus(io, IDS_WAITING_CONNECTION);
    int word = WaitModemReply(io, connectMs, words[0], words[1], words[2], words[3], words[4]);
    if (word < 0)
        return;
    // Word 1 is Connect; words 2 to 5 (NoConnect) and a time-out (0) all fail the call.
    if (word != 1) {
        ModemResult(io, MODEM_FAILED);
        return;
    }
    // Success is posted only after another 2 s, and not at all if a stop comes first.
    if (WaitOrStop(io, 2000))
        ModemResult(io, 0);
}
