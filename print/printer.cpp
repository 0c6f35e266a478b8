#include "print/printer.h"
#include "app/msgbox.h"
#include "app/startup.h"
#include "res/resource.h"
#include "settings/options.h"
#include <string.h>

#define PRINTER_RING_SIZE 0x80000
#define PRINTER_IDLE_CHECK_MS 1000

struct PrinterChannel {
    int index;
    HWND notifyWindow;
    CRITICAL_SECTION lock;
    DWORD readPosition;
    DWORD writePosition;
    DWORD freeCount;
    DWORD size;
    BYTE *buffer;
    DWORD lastQueued;
    HANDLE thread;
    volatile LONG stop;
    HANDLE wakeEvent;
    char deviceName[sizeof Options.Printer1];
    HANDLE device;
    // A job runs from the device's opening to the job time-out; a reopen
    // inside it (Retry after a failure) goes on where the job had got to.
    bool jobOpen;
    bool overlapped;
    OVERLAPPED io;
    bool writePending;
    DWORD error;
    volatile LONG discard;
    bool dialogShowing;
    // Bookkeeping of this file: whether the wake event is known to be set
    // (saves a kernel call per queued byte), whether the lock exists, and
    // whether buffer, events and thread were all made.
    bool wakeSet;
    bool lockReady;
    bool active;
};

static PrinterChannel Channels[2];
// Counts remakes, so a dialog that outlives its channel leaves the new one alone.
static LONG ChannelGeneration;

static bool IsNtFamily(void)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Lock held by the caller, as for every helper below that takes a channel.
static void WakeChannel(PrinterChannel *ch)
{
    if (!ch->wakeSet) {
        ch->wakeSet = true;
        SetEvent(ch->wakeEvent);
    }
}

static void ReportFailure(PrinterChannel *ch, DWORD code)
{
    ch->error = code ? code : ERROR_GEN_FAILURE;
    // A channel the user chose to discard is not asked about again.
    if (!ch->discard)
        PostMessageA(ch->notifyWindow, WM_PRINTER_ERROR, (WPARAM)ch->index, 0);
}

static void CloseDevice(PrinterChannel *ch)
{
    CloseHandleAndClear(&ch->device);
    ch->writePending = false;
}

// Where the job goes on in a file reopened inside it: after what the job
// wrote, or at the end of a file that has since become shorter.
static ULONGLONG JobResumePosition(PrinterChannel *ch, HANDLE h)
{
    ULARGE_INTEGER written, size;
    written.LowPart = ch->io.Offset;
    written.HighPart = ch->io.OffsetHigh;
    size.LowPart = GetFileSize(h, &size.HighPart);
    if (size.LowPart == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return written.QuadPart;
    return size.QuadPart < written.QuadPart ? size.QuadPart : written.QuadPart;
}

static void OpenDevice(PrinterChannel *ch)
{
    ch->overlapped = IsNtFamily();
    DWORD flags = ch->overlapped ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL;
    HANDLE h = CreateFileA(ch->deviceName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, flags, NULL);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
        h = CreateFileA(ch->deviceName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                        flags, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        ReportFailure(ch, GetLastError());
        return;
    }
    ULARGE_INTEGER position;
    position.QuadPart = 0;
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    if (ch->jobOpen && disk)
        position.QuadPart = JobResumePosition(ch, h);
    ch->io.Offset = position.LowPart;
    ch->io.OffsetHigh = position.HighPart;
    // A new job replaces what an earlier job left in a file; a job that goes
    // on keeps what it wrote and drops only what a failed write left behind.
    if (disk) {
        LONG high = (LONG)position.HighPart;
        SetFilePointer(h, (LONG)position.LowPart, &high, FILE_BEGIN);
        SetEndOfFile(h);
    }
    ch->device = h;
    ch->jobOpen = true;
}

static void AdvanceReadPosition(PrinterChannel *ch, DWORD count)
{
    ULARGE_INTEGER offset;
    offset.LowPart = ch->io.Offset;
    offset.HighPart = ch->io.OffsetHigh;
    offset.QuadPart += count;
    ch->io.Offset = offset.LowPart;
    ch->io.OffsetHigh = offset.HighPart;
    // After a discard the positions were reset under the write; they stay so.
    if (ch->discard)
        return;
    ch->freeCount += count;
    ch->readPosition = (ch->readPosition + count) % ch->size;
}

static void CompletePendingWrite(PrinterChannel *ch)
{
    if (ch->writePending) {
        ch->writePending = false;
        DWORD written = 0;
        if (GetOverlappedResult(ch->device, &ch->io, &written, TRUE)) {
            AdvanceReadPosition(ch, written);
        } else {
            ReportFailure(ch, GetLastError());
            CloseDevice(ch);
        }
    }
    ResetEvent(ch->io.hEvent);
}

// Hands the device the next contiguous run. False when nothing more can be
// written now (zero bytes accepted), so the thread does not spin.
static bool WriteNextRun(PrinterChannel *ch)
{
    DWORD count = ch->writePosition > ch->readPosition ? ch->writePosition - ch->readPosition
                                                       : ch->size - ch->readPosition;
    const BYTE *from = ch->buffer + ch->readPosition;
    DWORD written = 0;
    BOOL ok;
    DWORD code = 0;
    if (ch->overlapped) {
        ok = WriteFile(ch->device, from, count, NULL, &ch->io);
        if (ok)
            ok = GetOverlappedResult(ch->device, &ch->io, &written, FALSE);
        if (!ok)
            code = GetLastError();
    } else {
        // The producer keeps queueing while a synchronous write blocks.
        LeaveCriticalSection(&ch->lock);
        ok = WriteFile(ch->device, from, count, &written, NULL);
        if (!ok)
            code = GetLastError();
        EnterCriticalSection(&ch->lock);
    }
    if (ok) {
        AdvanceReadPosition(ch, written);
        ResetEvent(ch->io.hEvent);
        return written != 0;
    }
    if (code == ERROR_IO_PENDING) {
        ch->writePending = true;
        return true;
    }
    ReportFailure(ch, code);
    CloseDevice(ch);
    return false;
}

// False when the device could not be opened (no job time-out check then).
static bool DrainQueue(PrinterChannel *ch)
{
    while (!ch->error && !ch->writePending && ch->readPosition != ch->writePosition) {
        if (!ch->device) {
            OpenDevice(ch);
            if (!ch->device)
                return false;
        }
        if (!WriteNextRun(ch))
            break;
    }
    return true;
}

static void CheckJobTimeout(PrinterChannel *ch)
{
    if (!ch->device || ch->writePending || ch->readPosition != ch->writePosition)
        return;
    // 64-bit product: a huge stored time-out must not wrap into a short one.
    ULONGLONG limit = (ULONGLONG)Options.PrinterTimeout * 1000;
    DWORD idle = GetTickCount() - ch->lastQueued;
    if (idle >= limit) {
        CloseDevice(ch);
        ch->jobOpen = false;
    }
}

static DWORD NextWaitLimit(PrinterChannel *ch)
{
    return ch->device && !ch->error && !ch->writePending ? PRINTER_IDLE_CHECK_MS : INFINITE;
}

static void ShutDownDevice(PrinterChannel *ch)
{
    // The pending write reads from the ring, which is freed after this thread ends.
    if (ch->writePending) {
        DWORD written;
        CancelIo(ch->device);
        GetOverlappedResult(ch->device, &ch->io, &written, TRUE);
    }
    CloseDevice(ch);
}

static DWORD WINAPI PrinterThread(void *param)
{
    PrinterChannel *ch = (PrinterChannel *)param;
    HANDLE events[2] = { ch->wakeEvent, ch->io.hEvent };
    EnterCriticalSection(&ch->lock);
    ch->writePending = false;
    ResetEvent(ch->io.hEvent);
    DWORD limit = NextWaitLimit(ch);
    LeaveCriticalSection(&ch->lock);
    for (;;) {
        DWORD woken = WaitForMultipleObjects(2, events, FALSE, limit);
        if (ch->stop)
            break;
        EnterCriticalSection(&ch->lock);
        if (woken == WAIT_OBJECT_0) {
            ResetEvent(ch->wakeEvent);
            ch->wakeSet = false;
        } else if (woken == WAIT_OBJECT_0 + 1) {
            CompletePendingWrite(ch);
        }
        if (ch->error || DrainQueue(ch))
            CheckJobTimeout(ch);
        limit = NextWaitLimit(ch);
        LeaveCriticalSection(&ch->lock);
    }
    EnterCriticalSection(&ch->lock);
    ShutDownDevice(ch);
    LeaveCriticalSection(&ch->lock);
    return 0;
}

static void CloseChannel(PrinterChannel *ch)
{
    if (!ch->lockReady)
        return;
    if (ch->thread) {
        InterlockedExchange(&ch->stop, 1);
        SetEvent(ch->wakeEvent);
        WaitForSingleObject(ch->thread, INFINITE);
        CloseHandle(ch->thread);
    }
    if (ch->buffer)
        LocalFree(ch->buffer);
    if (ch->wakeEvent)
        CloseHandle(ch->wakeEvent);
    if (ch->io.hEvent)
        CloseHandle(ch->io.hEvent);
    DeleteCriticalSection(&ch->lock);
    memset(ch, 0, sizeof *ch);
}

// A channel whose buffer, events or thread cannot be made stays inactive:
// it refuses bytes, and closing cleans up whatever was made.
static bool OpenChannel(PrinterChannel *ch, int index, HWND notifyWindow, const char *deviceName)
{
    memset(ch, 0, sizeof *ch);
    ch->index = index;
    ch->notifyWindow = notifyWindow;
    InitializeCriticalSection(&ch->lock);
    ch->lockReady = true;
    ch->wakeEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    ch->io.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    ch->size = PRINTER_RING_SIZE;
    ch->freeCount = ch->size - 1;
    ch->buffer = (BYTE *)LocalAlloc(LPTR, ch->size);
    // A copy, so an edit of the options never hands the thread a half-changed name.
    lstrcpynA(ch->deviceName, deviceName, sizeof ch->deviceName);
    if (!ch->wakeEvent || !ch->io.hEvent || !ch->buffer)
        return false;
    DWORD id;
    ch->thread = CreateThread(NULL, 4096, PrinterThread, ch, 0, &id);
    if (!ch->thread)
        return false;
    ch->active = true;
    return true;
}

bool OpenPrinterChannels(HWND notifyWindow)
{
    ClosePrinterChannels();
    bool first = OpenChannel(&Channels[0], 0, notifyWindow, Options.Printer1);
    bool second = OpenChannel(&Channels[1], 1, notifyWindow, Options.Printer2);
    return first && second;
}

void ClosePrinterChannels(void)
{
    CloseChannel(&Channels[0]);
    CloseChannel(&Channels[1]);
    InterlockedIncrement(&ChannelGeneration);
}

bool PrinterWriteByte(int channel, BYTE value)
{
    if (channel != 0 && channel != 1)
        return false;
    PrinterChannel *ch = &Channels[channel];
    if (!ch->active)
        return false;
    if (ch->discard)
        return true;
    EnterCriticalSection(&ch->lock);
    if (ch->freeCount == 0) {
        if (!ch->error)
            ReportFailure(ch, ERROR_PRINTQ_FULL);
        LeaveCriticalSection(&ch->lock);
        return false;
    }
    ch->buffer[ch->writePosition] = value;
    ch->writePosition = ch->writePosition + 1 == ch->size ? 0 : ch->writePosition + 1;
    ch->freeCount--;
    ch->lastQueued = GetTickCount();
    // During a pending write the thread waits for its completion instead.
    if (!ch->writePending)
        WakeChannel(ch);
    LeaveCriticalSection(&ch->lock);
    return true;
}

static void ShowErrorText(HWND dialog, DWORD code)
{
    char *text = NULL;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                   NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&text, 0, NULL);
    if (text) {
        // System texts end in a line break, which a label would show as a blank line.
        size_t n = strlen(text);
        while (n && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
            text[--n] = 0;
        SetDlgItemTextA(dialog, IDC_PRINTER_ERROR_TEXT, text);
        LocalFree(text);
    } else {
        // No system text for this code: the number at least tells what failed.
        SetDlgItemInt(dialog, IDC_PRINTER_ERROR_TEXT, code, FALSE);
    }
}

static INT_PTR OnPrinterErrorInit(HWND dialog, PrinterChannel *ch)
{
    HWND owner = GetParent(dialog);
    if (owner)
        CenterWindowOnParent(owner, dialog);
    EnterCriticalSection(&ch->lock);
    DWORD code = ch->error;
    LeaveCriticalSection(&ch->lock);
    SetDlgItemTextA(dialog, IDC_PRINTER_DEVICE, ch->deviceName);
    ShowErrorText(dialog, code);
    MessageBeep(MB_ICONHAND);
    return TRUE;
}

static INT_PTR OnPrinterErrorCommand(HWND dialog, WORD id)
{
    // Only the two buttons answer; Esc and the close box do nothing.
    if (id == IDC_PRINTER_RETRY || id == IDC_PRINTER_DISCARD)
        EndDialog(dialog, id);
    return TRUE;
}

static INT_PTR CALLBACK PrinterErrorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnPrinterErrorInit(dialog, (PrinterChannel *)lParam);
    case WM_COMMAND:
        return OnPrinterErrorCommand(dialog, LOWORD(wParam));
    }
    return FALSE;
}

static void ApplyPrinterErrorAnswer(PrinterChannel *ch, INT_PTR answer)
{
    EnterCriticalSection(&ch->lock);
    if (answer == IDC_PRINTER_RETRY) {
        ch->discard = 0;
        ch->error = 0;
        WakeChannel(ch);
    } else {
        ch->discard = 1;
        ch->readPosition = 0;
        ch->writePosition = 0;
        ch->freeCount = ch->size - 1;
    }
    ch->dialogShowing = false;
    LeaveCriticalSection(&ch->lock);
}

bool PrinterErrorPrompt(HWND owner, int channel)
{
    if (channel != 0 && channel != 1)
        return false;
    PrinterChannel *ch = &Channels[channel];
    // A report that outlived its channel, or one already answered, asks nothing.
    if (!ch->active)
        return true;
    EnterCriticalSection(&ch->lock);
    bool showing = ch->dialogShowing;
    bool waiting = ch->error != 0 && !ch->discard;
    if (!showing && waiting)
        ch->dialogShowing = true;
    LeaveCriticalSection(&ch->lock);
    if (showing || !waiting)
        return true;
    LONG generation = ChannelGeneration;
    INT_PTR answer = DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_PRINTER_ERROR), owner,
                                     PrinterErrorDialogProc, (LPARAM)ch);
    if (generation == ChannelGeneration && ch->active)
        ApplyPrinterErrorAnswer(ch, answer);
    return true;
}
