/*
 * Windows helpers for the tests: a message pump with a deadline, temporary folders, hidden
 * windows, clipboard text, and a job object that ties started programs to this test process.
 * PumpUntil is the base that PumpFor and the clipboard writers build on. The clipboard writers
 * wait through PumpUntil until the clipboard opens, then replace everything on it with one format.
 * ChildJob is the only shared state. EndWithThisTest creates it on first use, and EndTestChildren
 * ends whatever joined it.
 */
#include "testutil.h"
#include <stdio.h>
#include <string.h>

bool PumpUntil(TestCondition done, void *context, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!done(context)) {
        // Unsigned subtraction gives the right elapsed time even when GetTickCount wraps past zero
        // between the two reads.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return done(context);
        // Sleeps for at most 20 ms, or for the time left if that is shorter, and wakes early on
        // any input. For example, ms 50 and elapsed 45 gives a 5 ms wait.
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms - elapsed < 20 ? ms - elapsed : 20, QS_ALLINPUT);
        MSG msg;
        // Drains every queued message, so windows that tests create get their messages between
        // checks of done.
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return true;
}

// Never becomes true, so PumpFor always pumps for the full time, and PumpUntil's false result is
// ignored.
static bool Never(void *) { return false; }

void PumpFor(DWORD ms)
{
    PumpUntil(Never, NULL, ms);
}

bool MakeTempFolder(char *path, int size)
{
    char base[MAX_PATH];
    if (!GetTempPathA(sizeof base, base))
        return false;
    // Tries names such as kvt<pid>_0, kvt<pid>_1 and so on, up to 1000 of them. CreateDirectoryA
    // fails when a name exists, so the first free index wins. GetTempPathA ends the base with a
    // backslash, so no separator is added.
    for (int i = 0; i < 1000; i++) {
        char name[MAX_PATH];
        _snprintf(name, sizeof name, "%skvt%lu_%d", base, GetCurrentProcessId(), i);
        // _snprintf leaves the buffer unterminated when it truncates, so the last byte is forced
        // to NUL. The same step follows each _snprintf below.
        name[sizeof name - 1] = 0;
        if (CreateDirectoryA(name, NULL)) {
            // lstrcpynA cuts the name to size characters, counting the terminator.
            lstrcpynA(path, name, size);
            return true;
        }
    }
    return false;
}

void RemoveFolder(const char *path)
{
    char pattern[MAX_PATH];
    _snprintf(pattern, sizeof pattern, "%s\\*", path);
    pattern[sizeof pattern - 1] = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // Skipping . and .. keeps the recursion from walking into this folder or its parent.
            if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
                continue;
            char child[MAX_PATH];
            _snprintf(child, sizeof child, "%s\\%s", path, fd.cFileName);
            child[sizeof child - 1] = 0;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolder(child);
            else
                DeleteFileA(child);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    // The folder is removed only after its contents. RemoveDirectoryA fails and leaves it in place
    // if anything inside could not be deleted.
    RemoveDirectoryA(path);
}

HWND CreateHiddenWindow(WNDPROC proc)
{
    // The counter gives every call its own class name, so each window gets the procedure it asked
    // for. Registering a name a second time would fail and leave the earlier procedure in place.
    static int serial;
    char cls[64];
    _snprintf(cls, sizeof cls, "KorvanTestWin%d", ++serial);
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc ? proc : DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
    // WS_VISIBLE is not set, so the window stays hidden.
    return CreateWindowA(cls, "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL, wc.hInstance, NULL);
}

std::string ClipboardOemText(HWND owner)
{
    std::string text = "<none>";
    if (!OpenClipboard(owner))
        return "<not opened>";
    HANDLE data = GetClipboardData(CF_OEMTEXT);
    const char *p = data ? (const char *)GlobalLock(data) : NULL;
    if (p) {
        text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

static bool ClipboardOpened(void *owner)
{
    return OpenClipboard((HWND)owner) != 0;
}

static bool SetClipboardBytes(HWND owner, UINT format, const void *bytes, size_t size)
{
    // Another program (Wine's clipboard manager, the program under test)
    // may hold the clipboard for a moment.
    if (!PumpUntil(ClipboardOpened, owner, 5000))
        return false;
    // Emptying first makes owner the clipboard owner and removes every other format, so the new
    // data is the only format present.
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    void *p = GlobalLock(memory);
    memcpy(p, bytes, size);
    GlobalUnlock(memory);
    bool done = SetClipboardData(format, memory) != NULL;
    CloseClipboard();
    return done;
}

bool SetClipboardOemText(HWND owner, const std::string &text)
{
    // The size counts the terminating NUL. For example, "ab" stores 3 bytes.
    return SetClipboardBytes(owner, CF_OEMTEXT, text.c_str(), text.size() + 1);
}

bool SetClipboardAnsiText(HWND owner, const std::string &text)
{
    return SetClipboardBytes(owner, CF_TEXT, text.c_str(), text.size() + 1);
}

bool SetClipboardUnicodeText(HWND owner, const std::wstring &text)
{
    // The size is in bytes and includes the wide terminator. For example, L"ab" is (2 + 1) * 2 = 6
    // bytes.
    return SetClipboardBytes(owner, CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

static HANDLE ChildJob;

bool EndWithThisTest(HANDLE process)
{
    // The job is created once, on first use. Later calls only add processes to it.
    if (!ChildJob) {
        HANDLE job = CreateJobObjectA(NULL, NULL);
        if (!job)
            return false;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        ZeroMemory(&limits, sizeof limits);
        // With this limit, closing the last handle to the job ends every process in it. That
        // handle is ChildJob, which closes when this program exits.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job);
            return false;
        }
        // If another thread stored a job first, that job is kept and this one is discarded, so
        // every process joins the same job.
        if (InterlockedCompareExchangePointer(&ChildJob, job, NULL) != NULL)
            CloseHandle(job);
    }
    return AssignProcessToJobObject(ChildJob, process) != 0;
}

void EndTestChildren(void)
{
    // Ends every process in the job with exit code 3. The job handle stays open, so later
    // processes can still join.
    if (ChildJob)
        TerminateJobObject(ChildJob, 3);
}
