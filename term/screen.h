#ifndef KORVAN_TERM_SCREEN_H
#define KORVAN_TERM_SCREEN_H
#include <windows.h>
#include "term/history.h"

struct HostEntry;
struct TermSession;
struct VtEngine;
struct SessionLog;

enum { SCREEN_ROWS = 25, SCREEN_COLS = 80, TELNET_OPTION_COUNT = 40 };

struct ScreenCell {
    BYTE ch;     // OEM character code; every value is a glyph
    WORD attr;   // 8-bit attribute: low nibble foreground, high background
};

struct ScreenRow {
    DWORD dirty;        // non-zero: paint this row again
    ScreenCell cells[SCREEN_COLS];
};

// Modes of a VT session that the keyboard, paste and painting read.
struct VtModes {
    BYTE cursorKeysApp;    // DECCKM: cursor keys send ESC O x
    BYTE keypadApp;        // DECKPAM: numeric keypad sends ESC O x
    BYTE newLineMode;      // LNM: Enter sends CR LF
    BYTE bracketedPaste;   // ESC [ ? 2004 h: paste wrapped in ESC [ 200 ~ ... ESC [ 201 ~
    BYTE reverseScreen;    // DECSCNM: the whole screen drawn with colours swapped
};

typedef void (*TermStateFn)(TermSession *session, BYTE value);

// What the window-free core asks of its front end. The terminal window fills
// it in; tests and tools give their own. A missing record or member does nothing.
struct TermFrontEnd {
    void (*repaint)(TermSession *session);                          // cells, cursor or caret changed; may paint later
    void (*showLocks)(TermSession *session, BYTE bits);             // lock indicators from the host
    void (*bell)(TermSession *session);
    // One block; everything received before it is on the screen first.
    void (*sendToHost)(TermSession *session, const BYTE *bytes, int count);
    bool (*printByte)(TermSession *session, int channel, BYTE value);
};
typedef void (*EscHandlerFn)(TermSession *session);


// Everything of one terminal session; allocated zero-filled.
struct TermSession {
    HWND hwnd;
    const TermFrontEnd *frontEnd;
    HWND statusBar;
    HWND ioWin;
    HFONT font;
    TEXTMETRICA textMetrics;
    DWORD connecting;
    DWORD connected;
    DWORD userDisconnect;
    HostEntry *host;
    DWORD telnetFlags;
    BYTE localOptions[TELNET_OPTION_COUNT];
    BYTE remoteOptions[TELNET_OPTION_COUNT];
    BYTE sbOption;
    BYTE sbBuffer[256];
    LONG sbLength;
    LONG rows;
    LONG cols;
    ScreenRow **rowTable;
    LONG viewTop;
    LONG viewBottom;
    LONG viewLeft;
    LONG viewRight;
    DWORD caretVisible;
    DWORD caretSize;
    LONG cursorCol;
    LONG cursorRow;
    LONG shownCaretVisible;
    LONG shownCaretSize;
    LONG shownCaretCol;
    LONG shownCaretRow;
    DWORD hasFocus;
    LONG caretOffset;
    DWORD selecting;
    DWORD hasSelection;
    LONG selAnchorCol;
    LONG selAnchorRow;
    LONG selEndCol;
    LONG selEndRow;
    DWORD pasting;
    BYTE *pasteBuffer;
    BYTE *pasteNext;
    DWORD connType;
    DWORD termType;
    TermStateFn state;
    EscHandlerFn pendingHandler;
    LONG argsLeft;
    DWORD args[8];
    DWORD *argNext;
    DWORD prevByte;
    DWORD autoWrap;
    BYTE attr;
    BYTE fillAttr;
    BYTE lockLeds;
    DWORD printerIndex;
    VtModes vtModes;       // VT100 sessions: modes the window reads
    VtEngine *vt;          // VT100 sessions: the engine's own state
    DWORD cellAdvance;   // non-zero: every character of the font advances by one cell
    DWORD paintDue;        // the core asked for a repaint that has not been made yet
    DWORD paintTimerSet;   // the one-shot paint timer is running
    DWORD lastPaintTick;   // GetTickCount of the last paint of dirty rows
    TermHistory history;   // rows that scrolled off the top
    LONG scrollBack;       // lines the view shows above the live screen; 0 = live
    LONG shownScrollBack;  // scrollBack and history.pushed at the last TermViewSync
    LONG shownPushed;
    ScreenRow viewRows[SCREEN_ROWS];   // history rows in the view, expanded
    LONG shownBarLines;    // history lines and view last given to the scroll bar; -1 none yet
    LONG shownBarBack;
    LONG wheelRest;        // wheel movement short of a notch
    DWORD keysSent;        // bytes typed to the host, counted by the keyboard
    SessionLog *log;       // the session log being written, or NULL
    char logPath[MAX_PATH];   // its file
    HANDLE replayFile;     // a raw log being played in; NULL when none
    DWORD replay;          // the window shows a replay, not a host
    DWORD clipboardWatch;  // how the window hears of clipboard changes (listener or viewer chain)
    HWND clipboardNext;    // the next window of the clipboard viewer chain
};

// The row shown at visible row v (0 to rows - 1).
inline ScreenRow *TermViewRow(TermSession *session, int v)
{
    LONG back = session->scrollBack;
    if (back <= 0)
        return session->rowTable[v];
    return v < back ? &session->viewRows[v] : session->rowTable[v - back];
}
inline const ScreenRow *TermViewRow(const TermSession *session, int v)
{
    return TermViewRow((TermSession *)session, v);
}
// Line number of visible row v: stable while rows move from the screen into
// history (screen row r is history.pushed + r), so a selection stays on its text.
inline LONG TermViewLine(const TermSession *session, int v)
{
    return session->history.pushed + v - session->scrollBack;
}

// The 16-colour PC text palette, indexed by attribute nibble.
extern const COLORREF TermPalette[16];

// Screen part of creation: record, row table and zero-filled rows; NULL on failure.
TermSession *TermSessionCreateScreen(HWND hwnd);
void TermSessionFree(TermSession *session);

// The core's only ways out to its front end.
void TermRequestRepaint(TermSession *session);
void TermShowLocks(TermSession *session, BYTE bits);
void TermRingBell(TermSession *session);
void TermSendReply(TermSession *session, const BYTE *bytes, int count);
bool TermPrintByte(TermSession *session, int channel, BYTE value);

// A row leaves the top of the screen: into history and the text log.
void ScreenRowLeaves(TermSession *session, const ScreenRow *row);

ScreenCell *ScreenCellAt(TermSession *session, int row, int col);
void ScreenPutChar(TermSession *session, BYTE ch);
// The same as ScreenPutChar for each byte in turn, wrap and scroll included.
void ScreenPutText(TermSession *session, const BYTE *text, int count);
void ScreenFillRegion(TermSession *session, int top, int left, int width, int height, BYTE ch, BYTE attr);
void ScreenScrollRegion(TermSession *session, int top, int left, int width, int height, int count, BYTE attr);
#endif
