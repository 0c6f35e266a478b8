#ifndef KORVAN_TESTS_SESSION_FIXTURE_H
#define KORVAN_TESTS_SESSION_FIXTURE_H
// A 25 x 80 session on hidden windows for the keyboard and selection tests:
// its connection window records every WM_IO_SEND and WM_IO_DISCONNECT and
// answers WM_IO_SEND_ROOM with Sent.room (its queue drains at once unless
// Sent.fills), its
// own window runs the paste timer. Painting and command state are counted,
// not done: including this header defines TermRepaint and UpdateCommandState.
#include <windows.h>
#include <string.h>
#include <vector>
#include "term/screen.h"
#include "termwin/termwin.h"
#include "termwin/selection.h"
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "testutil.h"

struct SentLog {
    std::vector<BYTE> bytes;               // everything sent, in order
    std::vector<std::vector<BYTE>> sends;  // one entry per WM_IO_SEND
    int disconnects;
    int repaints;
    int commandUpdates;
    int timerSteps;
    LRESULT room = IO_RING_SIZE - 1;       // what WM_IO_SEND_ROOM answers
    bool fills = false;                    // each send takes its size off room
    std::vector<WPARAM> asked;             // what WM_IO_SEND_ROOM was asked for
};

static SentLog Sent;

void TermRepaint(TermSession *) { Sent.repaints++; }
void UpdateCommandState(TermSession *) { Sent.commandUpdates++; }

static LRESULT CALLBACK RecordingIoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_IO_SEND) {
        const BYTE *bytes = (const BYTE *)lParam;
        std::vector<BYTE> one(bytes, bytes + wParam);
        Sent.sends.push_back(one);
        Sent.bytes.insert(Sent.bytes.end(), one.begin(), one.end());
        if (Sent.fills)
            Sent.room -= (LRESULT)wParam;
        return 0;
    }
    if (msg == WM_IO_SEND_ROOM) {
        Sent.asked.push_back(wParam);
        return Sent.room;
    }
    if (msg == WM_IO_DISCONNECT) {
        Sent.disconnects++;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

static LRESULT CALLBACK SessionWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && wParam == PASTE_TIMER_ID) {
        TermSession *session = (TermSession *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        Sent.timerSteps++;
        if (session)
            PasteStep(session);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

struct TestSession {
    TermSession session;
    ScreenRow rows[SCREEN_ROWS];
    ScreenRow *table[SCREEN_ROWS];
};

// Connected, with the given connection and terminal type, blank screen,
// 8 x 16 cells. Clears the log.
inline TestSession *MakeTestSession(DWORD connType, DWORD termType)
{
    Sent = SentLog();
    TestSession *s = new TestSession();
    memset(s, 0, sizeof *s);
    TermSession *t = &s->session;
    for (int r = 0; r < SCREEN_ROWS; r++) {
        s->table[r] = &s->rows[r];
        for (int c = 0; c < SCREEN_COLS; c++) {
            s->rows[r].cells[c].ch = ' ';
            s->rows[r].cells[c].attr = 7;
        }
    }
    t->hwnd = CreateHiddenWindow(SessionWindowProc);
    t->ioWin = CreateHiddenWindow(RecordingIoProc);
    SetWindowLongPtrA(t->hwnd, GWLP_USERDATA, (LONG_PTR)t);
    t->rows = SCREEN_ROWS;
    t->cols = SCREEN_COLS;
    t->rowTable = s->table;
    t->viewBottom = SCREEN_ROWS - 1;
    t->viewRight = SCREEN_COLS - 1;
    t->textMetrics.tmMaxCharWidth = 8;
    t->textMetrics.tmHeight = 16;
    t->connected = 1;
    t->connType = connType;
    t->termType = termType;
    return s;
}

inline void FreeTestSession(TestSession *s)
{
    PasteStop(&s->session);
    DestroyWindow(s->session.hwnd);
    DestroyWindow(s->session.ioWin);
    delete s;
}

inline void PutText(TestSession *s, int row, int col, const char *text)
{
    for (int i = 0; text[i] && col + i < SCREEN_COLS; i++)
        s->rows[row].cells[col + i].ch = (BYTE)text[i];
}

inline std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> v;
    for (int b : values)
        v.push_back((BYTE)b);
    return v;
}
#endif
