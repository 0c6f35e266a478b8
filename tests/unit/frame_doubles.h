// Test doubles of the parts around the frame and the terminal window: a
// connection window that records what it is asked, and an interpreter,
// Telnet engine, printer and Connect dialog that record their calls.
// Included by one test program each.
#ifndef KORVAN_TESTS_FRAME_DOUBLES_H
#define KORVAN_TESTS_FRAME_DOUBLES_H
#include <windows.h>
#include <string>
#include <vector>
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "term/screen.h"
#include "termwin/termwin.h"

// One message the fake connection window received; bytes is filled only for WM_IO_SEND and host
// only for WM_IO_CONNECT, the rest left empty or NULL.
struct IoRequest {
    UINT msg;
    std::string bytes;       // WM_IO_SEND
    HostEntry *host;         // WM_IO_CONNECT
};

// All state the doubles record or are told to answer. Tests set the answer fields before acting
// and read the records afterwards.
struct FrameDoubles {
    std::vector<IoRequest> io;
    int termResets;
    int telnetResets;
    std::string fed;             // bytes given to TermFeedBytes
    std::vector<std::string> telnetBlocks;
    int printerOpens;
    int printerCloses;
    std::vector<int> printerPrompts;
    HostEntry *connectDialogHost;
    int connectDialogRuns;
    bool refuseIoWindow;
    LRESULT sendRoom = IO_SEND_HIGH_WATER;   // what WM_IO_SEND_ROOM answers
    bool repaintPerByte;         // TermFeedBytes asks its front end to repaint, as the interpreter does
    std::vector<int> dirtyAtSend;   // rows still dirty when each WM_IO_SEND arrived
};
// Static in a header, so each program that includes it gets its own copy.
static FrameDoubles Doubles;

inline void ResetDoubles(void)
{
    // Value-initialisation zeroes the counters, nulls the pointers, clears the flags and vectors,
    // and puts sendRoom back to IO_SEND_HIGH_WATER.
    Doubles = FrameDoubles();
}

// extern gives this const array external linkage, so other files can refer to it by name.
extern const COLORREF TermPalette[16] = {
    RGB(0, 0, 0), RGB(0, 0, 128), RGB(0, 128, 0), RGB(0, 128, 128),
    RGB(128, 0, 0), RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 255), RGB(0, 255, 0), RGB(0, 255, 255),
    RGB(255, 0, 0), RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
};

// One allocation holds the session, its row pointer table and the rows. The session comes first,
// so the pointer handed out is the block itself, which TermSessionFree releases.
struct DoubleScreen {
    TermSession session;
    ScreenRow *table[SCREEN_ROWS];
    ScreenRow rows[SCREEN_ROWS];
};

TermSession *TermSessionCreateScreen(HWND hwnd)
{
    // LPTR zero-fills, so cells, dirty flags, the caret fields and frontEnd all start at zero.
    DoubleScreen *s = (DoubleScreen *)LocalAlloc(LPTR, sizeof(DoubleScreen));
    if (!s)
        return NULL;
    for (int r = 0; r < SCREEN_ROWS; r++)
        s->table[r] = &s->rows[r];
    s->session.hwnd = hwnd;
    s->session.rows = SCREEN_ROWS;
    s->session.cols = SCREEN_COLS;
    s->session.rowTable = s->table;
    s->session.viewBottom = SCREEN_ROWS - 1;
    s->session.viewRight = SCREEN_COLS - 1;
    return &s->session;
}

void TermSessionFree(TermSession *session)
{
    LocalFree(session);
}

// Counts the call, marks every row dirty, blanks the cells with attribute 7 and puts the caret and
// cursor back to their defaults.
void TermReset(TermSession *session)
{
    Doubles.termResets++;
    for (int r = 0; r < session->rows; r++) {
        session->rowTable[r]->dirty = 1;
        for (int c = 0; c < session->cols; c++) {
            session->rowTable[r]->cells[c].ch = ' ';
            session->rowTable[r]->cells[c].attr = 7;
        }
    }
    session->caretVisible = 1;
    session->caretSize = 10;
    session->cursorRow = 0;
    session->cursorCol = 0;
}

// Records each byte. With repaintPerByte set, it also calls the front end's repaint after each
// byte, but only when a front end with a repaint callback is attached.
void TermFeedBytes(TermSession *session, const BYTE *bytes, int count)
{
    for (int i = 0; i < count; i++) {
        Doubles.fed += (char)bytes[i];
        if (Doubles.repaintPerByte && session->frontEnd && session->frontEnd->repaint)
            session->frontEnd->repaint(session);
    }
}

void TelnetReset(TermSession *session)
{
    Doubles.telnetResets++;
}

void TelnetReceive(TermSession *session, const BYTE *data, int count)
{
    Doubles.telnetBlocks.push_back(std::string((const char *)data, count));
}

HostEntry *RunConnectDialog(HWND owner)
{
    Doubles.connectDialogRuns++;
    return Doubles.connectDialogHost;
}

bool OpenPrinterChannels(HWND notifyWindow)
{
    Doubles.printerOpens++;
    return true;
}

void ClosePrinterChannels(void)
{
    Doubles.printerCloses++;
}

// Always reports failure.
bool PrinterWriteByte(int channel, BYTE value)
{
    return false;
}

// Records the channel and always reports true.
bool PrinterErrorPrompt(HWND owner, int channel)
{
    Doubles.printerPrompts.push_back(channel);
    return true;
}

static LRESULT CALLBACK FakeIoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_IO_CONNECT:
        Doubles.io.push_back({ msg, "", (HostEntry *)lParam });
        return 0;
    case WM_IO_DISCONNECT:
        Doubles.io.push_back({ msg, "", NULL });
        return 0;
    case WM_IO_SEND: {
        // wParam is the byte count and lParam the bytes; they are copied by length, so no
        // terminator is needed.
        Doubles.io.push_back({ msg, std::string((const char *)lParam, wParam), NULL });
        // The session belongs to the parent window; if there is none, the loop is skipped and zero
        // dirty rows are recorded.
        TermSession *session = TermSessionOf(GetParent(hwnd));
        int dirty = 0;
        for (int r = 0; session && r < session->rows; r++)
            dirty += session->rowTable[r]->dirty != 0;
        Doubles.dirtyAtSend.push_back(dirty);
        return 0;
    }
    case WM_IO_SEND_ROOM:
        return Doubles.sendRoom;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND CreateIoWindow(HWND owner, UINT childId, UINT notifyMsg)
{
    if (Doubles.refuseIoWindow)
        return NULL;
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = FakeIoProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "KORVAN.FakeIoWin";
    // Later calls fail because the class already exists; the result is ignored, so the first
    // registration stays in use.
    RegisterClassA(&wc);
    // A hidden 1x1 child, since WS_VISIBLE is not given, created with childId as its control id.
    return CreateWindowExA(0, "KORVAN.FakeIoWin", "", WS_CHILD, 0, 0, 1, 1, owner,
                           (HMENU)(INT_PTR)childId, wc.hInstance, NULL);
}

// Requests other than sends (a message box taking the focus makes the
// keyboard release its modifiers with sends).
inline std::vector<UINT> IoMessages(void)
{
    // Keeps the order of arrival.
    std::vector<UINT> msgs;
    for (const IoRequest &r : Doubles.io) {
        if (r.msg != WM_IO_SEND)
            msgs.push_back(r.msg);
    }
    return msgs;
}
#endif
