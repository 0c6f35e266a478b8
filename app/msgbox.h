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
bool IsDottedNumber(const char *text);
bool CloseHandleAndClear(HANDLE *handle);
#endif
