#include "app/msgbox.h"
#include "app/startup.h"
#include <stdio.h>
#include <string.h>

// LoadResString hands out one of four buffers in turn, so a caller may hold
// up to four texts at once (a caption and a message, for instance).
static char ResStringBuffers[4][128];
static int ResStringNext;

// Owner and hook of the message box being opened; GUI thread only.
static HWND BoxOwner;
static HHOOK BoxHook;
static HWND BoxWindow;

const char *LoadResString(UINT id)
{
    char *buffer = ResStringBuffers[ResStringNext];
    ResStringNext = (ResStringNext + 1) & 3;
    buffer[0] = 0;
    int length = LoadStringA(AppInstance, id, buffer, sizeof ResStringBuffers[0]);
    if (length <= 0 || buffer[0] == 0)
        lstrcpyA(buffer, "???");
    buffer[sizeof ResStringBuffers[0] - 1] = 0;
    return buffer;
}

char *FormatResMessage(UINT id, const char *arg)
{
    char format[512];
    format[0] = 0;
    if (LoadStringA(AppInstance, id, format, sizeof format) <= 0)
        format[0] = 0;
    format[sizeof format - 1] = 0;

    // Only %1 is meant; the other inserts point at an empty text so that a
    // stray %2 in a translation never reads past the array.
    DWORD_PTR inserts[9];
    inserts[0] = (DWORD_PTR)(arg ? arg : "");
    for (int i = 1; i < 9; i++)
        inserts[i] = (DWORD_PTR)"";

    char *result = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                      FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  format, 0, 0, (LPSTR)&result, 1024, (va_list *)inserts);
    if (length == 0 && result) {
        LocalFree(result);
        result = NULL;
    }
    return result;
}

static void CenterBoxPosition(int width, int height, int *x, int *y)
{
    RECT owner;
    if (!BoxOwner || !GetWindowRect(BoxOwner, &owner))
        return;
    *x = owner.left + (owner.right - owner.left + 1) / 2 - width / 2;
    *y = owner.top + (owner.bottom - owner.top + 1) / 2 - height / 2;
}

// Places the box at its creation; some platforms move the box again while
// it lays itself out, so the position is set once more when the box is
// activated, with its final size. The hook goes away after that.
static LRESULT CALLBACK CenterBoxHook(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK hook = BoxHook;
    if (code == HCBT_CREATEWND && !BoxWindow) {
        CBT_CREATEWNDA *create = (CBT_CREATEWNDA *)lParam;
        if (create && create->lpcs)
            CenterBoxPosition(create->lpcs->cx, create->lpcs->cy, &create->lpcs->x, &create->lpcs->y);
        BoxWindow = (HWND)wParam;
        return CallNextHookEx(hook, code, wParam, lParam);
    }
    if (code == HCBT_ACTIVATE && BoxWindow && (HWND)wParam == BoxWindow) {
        RECT box;
        if (GetWindowRect(BoxWindow, &box)) {
            int x = box.left, y = box.top;
            CenterBoxPosition(box.right - box.left, box.bottom - box.top, &x, &y);
            SetWindowPos(BoxWindow, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
        UnhookWindowsHookEx(hook);
        BoxHook = NULL;
        BoxWindow = NULL;
        return result;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

int CenteredMessageBox(HWND owner, const char *text, const char *caption, UINT flags)
{
    BoxOwner = owner;
    BoxWindow = NULL;
    BoxHook = SetWindowsHookExA(WH_CBT, CenterBoxHook, NULL, GetCurrentThreadId());
    int result = MessageBoxA(owner, text, caption, flags);
    if (BoxHook) {
        UnhookWindowsHookEx(BoxHook);
        BoxHook = NULL;
    }
    BoxWindow = NULL;
    return result;
}

int ErrorBox(HWND owner, UINT textId)
{
    return CenteredMessageBox(owner, LoadResString(textId), LoadResString(16389), MB_OK | MB_ICONHAND);
}

bool ConfirmBox(HWND owner, UINT questionId)
{
    return CenteredMessageBox(owner, LoadResString(questionId), LoadResString(16390),
                              MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CenterWindowOnParent(HWND reference, HWND window)
{
    RECT outer, inner;
    if (!GetWindowRect(reference, &outer) || !GetWindowRect(window, &inner))
        return;
    int x = outer.left + (outer.right - outer.left + 1) / 2 - (inner.right - inner.left + 1) / 2;
    int y = outer.top + (outer.bottom - outer.top + 1) / 2 - (inner.bottom - inner.top + 1) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void TrimSpaces(char *text)
{
    if (!text)
        return;
    char *start = text;
    while (*start == ' ')
        start++;
    if (start != text)
        memmove(text, start, strlen(start) + 1);
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

bool SameTextIgnoringCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (UpperAscii(*a) != UpperAscii(*b))
            return false;
        if (!*a)
            return true;
    }
}

DWORD LeadingNumber(const char *text)
{
    DWORD value = 0;
    for (const char *p = text; *p >= '0' && *p <= '9' && value <= 999999; p++)
        value = value * 10 + (DWORD)(*p - '0');
    return value;
}

bool IsDottedNumber(const char *text)
{
    if (!text)
        return false;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p != '.' && (*p < '0' || *p > '9'))
            return false;
    }
    return true;
}

bool CloseHandleAndClear(HANDLE *handle)
{
    HANDLE old = (HANDLE)InterlockedExchangePointer((PVOID *)handle, NULL);
    if (!old)
        return true;
    return CloseHandle(old) != FALSE;
}

void SetLimitedText(HWND dlg, int id, const char *text, int limit)
{
    SendDlgItemMessageA(dlg, id, EM_LIMITTEXT, limit, 0);
    SetDlgItemTextA(dlg, id, text);
}

void SetNumberText(HWND dlg, int id, DWORD value)
{
    char text[16];
    _snprintf(text, sizeof text, "%lu", (unsigned long)value);
    text[sizeof text - 1] = 0;
    SetDlgItemTextA(dlg, id, text);
}

void ReadTrimmedText(HWND dlg, int id, char *field, int size)
{
    field[0] = 0;
    GetDlgItemTextA(dlg, id, field, size);
    field[size - 1] = 0;
    TrimSpaces(field);
}
