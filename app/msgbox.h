#ifndef KORVAN_APP_MSGBOX_H
#define KORVAN_APP_MSGBOX_H
#include <windows.h>

// Texts from the string table: four rotating 128-byte buffers, GUI thread only.
const char *LoadResString(UINT id);
// The string as a FormatMessage format with %1 = arg; LocalFree the result.
// NULL on failure (callers treat it as empty).
char *FormatResMessage(UINT id, const char *arg);
int CenteredMessageBox(HWND owner, const char *text, const char *caption, UINT flags);
int ErrorBox(HWND owner, UINT textId);
bool ConfirmBox(HWND owner, UINT questionId);
void CenterWindowOnParent(HWND reference, HWND window);
void TrimSpaces(char *text);
char UpperAscii(char c);
// Equal over the whole length, letters A to Z without regard to case.
bool SameTextIgnoringCase(const char *a, const char *b);
// The leading decimal digits of text; values that grow past 999999 stop
// there, which is out of every range checked with it. 0 without digits.
DWORD LeadingNumber(const char *text);
bool IsDottedNumber(const char *text);
bool CloseHandleAndClear(HANDLE *handle);

// Dialog fields.
void SetLimitedText(HWND dlg, int id, const char *text, int limit);
void SetNumberText(HWND dlg, int id, DWORD value);
// The whole text, cut to the field, without leading and trailing blanks.
void ReadTrimmedText(HWND dlg, int id, char *field, int size);
#endif
