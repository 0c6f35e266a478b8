// Answers the next dialog or message box of this thread from a timer while
// it runs, and keeps its caption and text. Included by one test program each.
#ifndef KORVAN_TESTS_BOX_ANSWER_H
#define KORVAN_TESTS_BOX_ANSWER_H
#include <windows.h>
#include <string.h>

struct BoxAnswer {
    UINT command;
    int shown;
    char caption[128];
    char text[256];
};
static BoxAnswer Answer;
static UINT_PTR AnswerTimer;

static BOOL CALLBACK FindBox(HWND window, LPARAM found)
{
    char cls[32];
    GetClassNameA(window, cls, sizeof cls);
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(window)) {
        *(HWND *)found = window;
        return FALSE;
    }
    return TRUE;
}

static void CALLBACK AnswerBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindBox, (LPARAM)&box);
    if (!box)
        return;
    KillTimer(NULL, timer);
    AnswerTimer = 0;
    Answer.shown++;
    GetWindowTextA(box, Answer.caption, sizeof Answer.caption);
    HWND text = GetDlgItem(box, 0xffff);
    if (text)
        GetWindowTextA(text, Answer.text, sizeof Answer.text);
    PostMessageA(box, WM_COMMAND, Answer.command, 0);
}

static void DisarmAnswer(void)
{
    if (AnswerTimer)
        KillTimer(NULL, AnswerTimer);
    AnswerTimer = 0;
}

static void ArmAnswer(UINT command)
{
    DisarmAnswer();
    memset(&Answer, 0, sizeof Answer);
    Answer.command = command;
    AnswerTimer = SetTimer(NULL, 0, 30, AnswerBox);
}

#endif
