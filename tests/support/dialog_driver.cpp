/*
 * Runs a script of dialog steps on the test thread through a thread timer, so the modal dialogs'
 * own message loops are what drive it. StartDialogScript fills the single global script and sets a
 * 15 ms timer; each tick runs the current step, moves on when it returns true, and marks the
 * script failed once a step has been retried for more than 15 seconds or a dialog stays open that
 * long after the last step. A failed script posts WM_CLOSE to the thread's visible dialogs on
 * every later tick so the modal loops end. FinishDialogScript kills the timer and says whether
 * every step ran. Dialogs are found by enumerating this thread's visible windows of class
 * "#32770".
 */
#include "dialog_driver.h"
#include <string.h>

namespace {
// next indexes the step to run, stepStart is the tick when that step became current, and running
// marks a step in progress.
struct Script {
    std::vector<DialogStep> steps;
    size_t next;
    UINT_PTR timer;
    DWORD stepStart;
    bool running;
    bool failed;
    std::string failure;
};
// One script per thread at a time: StartDialogScript overwrites whatever was here.
Script TheScript;

struct FindContext {
    const std::function<bool(HWND)> *match;
    HWND found;
};

BOOL CALLBACK FindDialogProc(HWND window, LPARAM param)
{
    FindContext *context = (FindContext *)param;
    char cls[16];
    if (!IsWindowVisible(window) || !GetClassNameA(window, cls, sizeof cls) || strcmp(cls, "#32770"))
        return TRUE;
    // A window of the right class that match rejects lets the enumeration go on to the next
    // window.
    if (!(*context->match)(window))
        return TRUE;
    context->found = window;
    // Returning FALSE stops EnumThreadWindows, so the first matching dialog wins.
    return FALSE;
}

BOOL CALLBACK CloseDialogProc(HWND window, LPARAM)
{
    char cls[16];
    if (IsWindowVisible(window) && GetClassNameA(window, cls, sizeof cls) && !strcmp(cls, "#32770"))
        PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

void CALLBACK ScriptTick(HWND, UINT, UINT_PTR, DWORD)
{
    Script &s = TheScript;
    // A tick dispatched by a message loop entered inside a running step returns at once, so no
    // step ever runs inside another.
    if (s.running)
        return;
    if (s.failed) {
        // Every tick after a failure posts WM_CLOSE again, which also closes dialogs that open
        // later.
        EnumThreadWindows(GetCurrentThreadId(), CloseDialogProc, 0);
        return;
    }
    if (s.next >= s.steps.size()) {
        // Every step ran but a dialog stays open: close it rather than hang.
        if (GetTickCount() - s.stepStart > 15000 && FindThreadDialogWhere([](HWND) { return true; })) {
            s.failed = true;
            s.failure = "a dialog stayed open after the last step";
        }
        return;
    }
    s.running = true;
    bool done = s.steps[s.next]();
    s.running = false;
    if (done) {
        s.next++;
        s.stepStart = GetTickCount();
    } else if (GetTickCount() - s.stepStart > 15000) {
        s.failed = true;
        s.failure = "step " + std::to_string(s.next) + " never completed";
    }
}
}

void StartDialogScript(const std::vector<DialogStep> &steps)
{
    TheScript.steps = steps;
    TheScript.next = 0;
    TheScript.running = false;
    TheScript.failed = false;
    TheScript.failure.clear();
    TheScript.stepStart = GetTickCount();
    // With no window the timer is identified by the returned id, and ScriptTick runs from
    // whichever message loop the thread is in.
    TheScript.timer = SetTimer(NULL, 0, 15, ScriptTick);
}

bool FinishDialogScript(std::string *failure)
{
    KillTimer(NULL, TheScript.timer);
    TheScript.timer = 0;
    // A script whose dialog closed early has not failed, yet next stays short of the step count,
    // so ok is false.
    bool ok = !TheScript.failed && TheScript.next == TheScript.steps.size();
    if (failure) {
        if (TheScript.failed)
            *failure = TheScript.failure;
        else if (!ok)
            *failure = "dialog closed before step " + std::to_string(TheScript.next);
        else
            failure->clear();
    }
    // Clearing the steps releases the closures and what they captured.
    TheScript.steps.clear();
    return ok;
}

HWND FindThreadDialogWhere(const std::function<bool(HWND)> &match)
{
    FindContext context = { &match, NULL };
    EnumThreadWindows(GetCurrentThreadId(), FindDialogProc, (LPARAM)&context);
    return context.found;
}

HWND FindThreadDialog(const char *caption)
{
    return FindThreadDialogWhere([caption](HWND window) { return WindowText(window) == caption; });
}

std::string WindowText(HWND window)
{
    // Text longer than 1023 characters comes back cut short; a window without text gives an empty
    // string.
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ItemText(HWND dialog, int id)
{
    return WindowText(GetDlgItem(dialog, id));
}

std::string MessageBoxText(HWND box)
{
    // The message box's text is read from its control with id 0xFFFF.
    return ItemText(box, 0xFFFF);
}

HWND DialogFocus(HWND dialog)
{
    HWND focus = GetFocus();
    // A focus outside the dialog means activation went elsewhere; activating the dialog again
    // brings back the focus it kept.
    if (!focus || (focus != dialog && !IsChild(dialog, focus))) {
        SetActiveWindow(dialog);
        focus = GetFocus();
    }
    return focus;
}

void Click(HWND dialog, int id)
{
    PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void SetItemText(HWND dialog, int id, const char *text)
{
    SetDlgItemTextA(dialog, id, text);
}

void SelectComboItem(HWND dialog, int id, int index)
{
    HWND box = GetDlgItem(dialog, id);
    SendMessageA(box, CB_SETCURSEL, index, 0);
    // Setting the selection by message sends no notification, so the dialog is told by hand as a
    // user's choice would.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)box);
}

void SelectListItem(HWND dialog, int id, int index)
{
    HWND box = GetDlgItem(dialog, id);
    SendMessageA(box, LB_SETCURSEL, index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), (LPARAM)box);
}

DialogStep WaitDialog(const char *caption, HWND *found)
{
    std::string name = caption;
    // The caption is copied into the closure, so the caller's string need not outlive the call.
    return [name, found]() {
        *found = FindThreadDialog(name.c_str());
        return *found != NULL;
    };
}

DialogStep WaitGone(HWND *dialog)
{
    // A destroyed window and a hidden one both count as gone.
    return [dialog]() { return !IsWindow(*dialog) || !IsWindowVisible(*dialog); };
}

DialogStep AnswerMessageBox(const char *caption, std::string *text, int button)
{
    std::string name = caption;
    return [name, text, button]() {
        HWND box = FindThreadDialog(name.c_str());
        if (!box)
            return false;
        if (text)
            *text = MessageBoxText(box);
        // Posting WM_COMMAND rather than sending it lets the step return before the message box
        // closes.
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(box, button));
        return true;
    };
}
