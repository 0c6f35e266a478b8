#ifndef KORVAN_TESTUTIL_H
#define KORVAN_TESTUTIL_H
#include <windows.h>
#include <string>

// Pumps this thread's messages until done() is true or ms have passed;
// returns done()'s last answer. Never sleeps for a fixed time.
typedef bool (*TestCondition)(void *context);
bool PumpUntil(TestCondition done, void *context, DWORD ms);

// Pumps messages for about ms milliseconds (for "nothing more arrives" checks).
void PumpFor(DWORD ms);

// Makes an empty folder under the temporary directory; path gets its name
// (no trailing backslash). Returns false on failure.
bool MakeTempFolder(char *path, int size);

// Deletes a folder and everything in it.
void RemoveFolder(const char *path);

// A hidden top-level window whose messages tests can observe.
HWND CreateHiddenWindow(WNDPROC proc);

// The clipboard's CF_OEMTEXT, "<none>" without it, "<not opened>" when the
// clipboard could not be opened.
std::string ClipboardOemText(HWND owner);
// The clipboard holding only text as CF_OEMTEXT.
bool SetClipboardOemText(HWND owner, const std::string &text);
// The same for CF_TEXT (ANSI) and CF_UNICODETEXT.
bool SetClipboardAnsiText(HWND owner, const std::string &text);
bool SetClipboardUnicodeText(HWND owner, const std::wstring &text);

// A Windows program a test starts (korvan.exe) joins a job that this test
// program alone holds; the job, and every program in it, ends when this
// program ends, however it ends. The test program itself stays out of it.
bool EndWithThisTest(HANDLE process);
// Ends every program that joined (for a test case found stuck).
void EndTestChildren(void);
#endif
