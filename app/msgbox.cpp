/*
 * Opens message boxes centred on their owner, and provides small helpers for dialog fields.
 * CenteredMessageBox installs a thread CBT hook just before MessageBoxA. The hook moves the box
 * when it is created and again when it is activated, then removes itself. The three statics carry
 * the owner, hook and box into the callback, which has no other context.
 */
#include "app/msgbox.h"
#include "app/startup.h"
#include <stdio.h>
#include <string.h>

// Owner and hook of the message box being opened; GUI thread only.
static HWND BoxOwner;
static HHOOK BoxHook;
static HWND BoxWindow;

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
    // Only the first window created after the hook is set is taken as the box; later creations,
    // such as its buttons, just pass through.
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
        // The next hook is called before unhooking, so the chain still sees this activation.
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
    // If the box was never activated the hook is still set, and it is removed here.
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
    // The same centring arithmetic as CenterBoxPosition, applied to both windows' outer
    // rectangles.
    int x = outer.left + (outer.right - outer.left + 1) / 2 - (inner.right - inner.left + 1) / 2;
    int y = outer.top + (outer.bottom - outer.top + 1) / 2 - (inner.bottom - inner.top + 1) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void SetLimitedText(HWND dlg, int id, const char *text, int limit)
{
    SendDlgItemMessageA(dlg, id, EM_LIMITTEXT, limit, 0);
    SetDlgItemTextA(dlg, id, text);
}

void SetNumberText(HWND dlg, int id, DWORD value)
{
    char text[16];
    // 16 bytes hold the at most 10 digits of any 32-bit value.
    _snprintf(text, sizeof text, "%lu", (unsigned long)value);
    text[sizeof text - 1] = 0;
    SetDlgItemTextA(dlg, id, text);
}

void ReadTrimmedText(HWND dlg, int id, char *field, int size)
{
    // Cleared first so that a missing control yields an empty field.
    field[0] = 0;
    GetDlgItemTextA(dlg, id, field, size);
    field[size - 1] = 0;
    TrimSpaces(field);
}
