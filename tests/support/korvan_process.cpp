/*
 * Starts korvan.exe from the folder above the test program and watches it from outside. Each
 * started process is handed to EndWithThisTest, and waits go through PumpUntil, so the test thread
 * keeps pumping messages while it polls. When a wait runs out the process is ended by force with
 * exit code 99. Window helpers enumerate another process's top-level windows and read their text
 * with a timed message, so a hung program cannot stall the test.
 */
#include "korvan_process.h"
#include <string.h>
#include <vector>
#include "settings/registry.h"
#include "testutil.h"

std::string KorvanFolder(void)
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    std::string s = path;
    // Cuts off the last two path parts: C:\k\tests\t.exe becomes C:\k\tests and then C:\k.
    for (int i = 0; i < 2; i++) {
        size_t slash = s.find_last_of('\\');
        if (slash != std::string::npos)
            s.resize(slash);
    }
    return s;
}

bool KorvanBuilt(void)
{
    return GetFileAttributesA((KorvanFolder() + "\\korvan.exe").c_str()) != INVALID_FILE_ATTRIBUTES;
}

static bool CreateProgram(const std::string &commandLine, const char *folder, PROCESS_INFORMATION *pi)
{
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    // CreateProcessA may write into its command line, so it gets a writable, terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, folder, &si, pi))
        return false;
    EndWithThisTest(pi->hProcess);
    return true;
}

bool StartKorvanProcess(KorvanProcess *k, const std::string &arguments)
{
    // Zeroing first leaves started false and every handle NULL when creation fails, so
    // StopKorvanProcess then does nothing.
    ZeroMemory(k, sizeof *k);
    std::string folder = KorvanFolder();
    std::string commandLine = "\"" + folder + "\\korvan.exe\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    k->started = CreateProgram(commandLine, folder.c_str(), &k->pi);
    return k->started;
}

bool KorvanEnded(void *program)
{
    // A zero timeout makes this a poll that never blocks.
    return WaitForSingleObject(((KorvanProcess *)program)->pi.hProcess, 0) == WAIT_OBJECT_0;
}

static void EndByForce(KorvanProcess *k)
{
    TerminateProcess(k->pi.hProcess, 99);
    // Waits up to 10 seconds for the forced end to complete before the handles are used or closed.
    WaitForSingleObject(k->pi.hProcess, 10000);
}

int WaitKorvanExit(KorvanProcess *k, DWORD ms)
{
    if (!PumpUntil(KorvanEnded, k, ms)) {
        EndByForce(k);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(k->pi.hProcess, &code);
    return (int)code;
}

void StopKorvanProcess(KorvanProcess *k)
{
    if (!k->started)
        return;
    if (!KorvanEnded(k))
        EndByForce(k);
    CloseHandle(k->pi.hThread);
    CloseHandle(k->pi.hProcess);
    k->started = false;
}

void ResetKorvanOptions(void)
{
    // Deleting the whole Options tree first drops every value a previous test left behind.
    DeleteKeyTree(AppKey, "Options");
    HKEY options = CreateSubkey(AppKey, "Options");
    SetDwordValue(options, "FrameStatus", SW_SHOWNORMAL);
    SetDwordValue(options, "FrameLeft", 4);
    SetDwordValue(options, "FrameTop", 4);
    SetDwordValue(options, "FrameRight", 600);
    SetDwordValue(options, "FrameBottom", 400);
    CloseSubkey(&options);
}

std::string ProgramWindowText(HWND window)
{
    char text[512] = "";
    DWORD_PTR result;
    // Gives up after 5 seconds, or at once if the program is hung; the buffer then stays the empty
    // string it started as.
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &result);
    return text;
}

struct TextWait {
    HWND window;
    std::string text;
};

static bool HasText(void *context)
{
    TextWait *w = (TextWait *)context;
    return ProgramWindowText(w->window) == w->text;
}

bool WaitProgramWindowText(HWND window, const std::string &text, DWORD ms)
{
    TextWait w = { window, text };
    return PumpUntil(HasText, &w, ms);
}

struct WindowSearch {
    DWORD pid;
    const char *className;
    const char *caption;
    HWND found;
};

static BOOL CALLBACK MatchWindow(HWND window, LPARAM context)
{
    WindowSearch *s = (WindowSearch *)context;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[64];
    GetClassNameA(window, cls, sizeof cls);
    // The caption is compared last, since reading it sends a message to the other process.
    if (pid == s->pid && !strcmp(cls, s->className) && IsWindowVisible(window) &&
        (!s->caption || ProgramWindowText(window) == s->caption)) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindProcessWindow(DWORD pid, const char *className, const char *caption)
{
    WindowSearch s = { pid, className, caption, NULL };
    EnumWindows(MatchWindow, (LPARAM)&s);
    return s.found;
}

static bool FoundWindow(void *context)
{
    WindowSearch *s = (WindowSearch *)context;
    s->found = FindProcessWindow(s->pid, s->className, s->caption);
    return s->found != NULL;
}

HWND WaitProcessWindow(DWORD pid, const char *className, const char *caption, DWORD ms)
{
    WindowSearch s = { pid, className, caption, NULL };
    // Whether the wait timed out is not needed: found stays NULL unless a window appeared.
    PumpUntil(FoundWindow, &s, ms);
    return s.found;
}

bool RunUnix(const std::string &commandLine)
{
    PROCESS_INFORMATION pi;
    if (!CreateProgram(commandLine, NULL, &pi))
        return false;
    CloseHandle(pi.hThread);
    // Both handles are closed at once, so the program is never waited on here.
    CloseHandle(pi.hProcess);
    return true;
}

bool Xdo(const std::string &args)
{
    return RunUnix("/usr/bin/xdotool " + args);
}

unsigned long XWindowOf(HWND window)
{
    // Reads the property Wine stores on a top-level window; 0 when the window has none.
    return (unsigned long)(ULONG_PTR)GetPropA(window, "__wine_x11_whole_window");
}
