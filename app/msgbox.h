#ifndef KORVAN_APP_MSGBOX_H
#define KORVAN_APP_MSGBOX_H
#include <windows.h>
#include "app/text.h"

int CenteredMessageBox(HWND owner, const char *text, const char *caption, UINT flags);
int ErrorBox(HWND owner, UINT textId);
bool ConfirmBox(HWND owner, UINT questionId);
void CenterWindowOnParent(HWND reference, HWND window);

// Dialog fields.
void SetLimitedText(HWND dlg, int id, const char *text, int limit);
void SetNumberText(HWND dlg, int id, DWORD value);
// The whole text, cut to the field, without leading and trailing blanks.
void ReadTrimmedText(HWND dlg, int id, char *field, int size);
#endif
