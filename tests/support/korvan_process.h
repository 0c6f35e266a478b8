// The real korvan.exe as end-to-end tests start, watch and end it.
#ifndef KORVAN_PROCESS_H
#define KORVAN_PROCESS_H
#include <windows.h>
#include <string>

struct KorvanProcess {
    PROCESS_INFORMATION pi;
    bool started;
};

// The folder of korvan.exe: the parent of this test program's folder.
std::string KorvanFolder(void);
bool KorvanBuilt(void);

// Starts korvan.exe with arguments, in its own folder.
bool StartKorvanProcess(KorvanProcess *k, const std::string &arguments);
// Whether the program has ended; a PumpUntil condition on a KorvanProcess.
bool KorvanEnded(void *program);
// Waits for the program to end; its exit code, or -1 (ended by force) when it did not.
int WaitKorvanExit(KorvanProcess *k, DWORD ms);
// Ends the program if it still runs and lets go of it.
void StopKorvanProcess(KorvanProcess *k);

// Fresh options with the frame at the top-left corner, where nothing else
// opens; the application key is open.
void ResetKorvanOptions(void);

// The text of a window of another process, without hanging on it.
std::string ProgramWindowText(HWND window);
bool WaitProgramWindowText(HWND window, const std::string &text, DWORD ms);
// A visible top-level window of process pid of class className (and with
// caption, unless NULL), or NULL. FindWindow by class was seen to miss a new
// instance's frame right after an earlier instance had been ended.
HWND FindProcessWindow(DWORD pid, const char *className, const char *caption);
// A visible top-level window of process pid of class className (and with
// caption, unless NULL), waited for up to ms; NULL when none came.
HWND WaitProcessWindow(DWORD pid, const char *className, const char *caption, DWORD ms);

// Starts a Unix program by its path; Wine gives no handle to wait on, so
// callers wait for what the program causes.
bool RunUnix(const std::string &commandLine);
bool Xdo(const std::string &args);
// The X window Wine keeps for a top-level window.
unsigned long XWindowOf(HWND window);
#endif
