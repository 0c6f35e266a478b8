#ifndef KORVAN_TERMWIN_TERMWIN_H
#define KORVAN_TERMWIN_TERMWIN_H
#include <windows.h>

struct TermSession;
struct TermFrontEnd;

// What the core of a window's session calls: paint, lock indicators, bell,
// replies to the connection window, printer bytes.
extern const TermFrontEnd TermWindowFrontEnd;

// Paints the dirty rows now and brings the caret up to date (once).
void TermRepaint(TermSession *session);

// Paced painting. PAINT_TIMER_ID is the terminal window's one-shot timer
// that paints what is due once data stops.
enum { PAINT_TIMER_ID = 2, PAINT_FRAME_MS = 16 };
// The screen changed: a paint is due, made within a frame.
void TermPaintLater(TermSession *session);
// After a received block: paints what is due when a frame has passed since
// the last paint.
void TermPaintPaced(TermSession *session);
// Paints what is due now, whatever the time (before bytes go to the host).
void TermPaintDue(TermSession *session);
// The paint timer went off.
void TermPaintTimer(TermSession *session);
// Status bar parts 1 to 3: "NUM" (bit value 2), "CAPS" (4), "SCRL" (1).
void ShowLockIndicators(TermSession *session, BYTE bits);

// The terminal window, class "KORVAN.TermWin"; NULL when it cannot be made.
HWND CreateTermWindow(HWND parent, int childId, int x, int y, int width, int height);
LRESULT CALLBACK TermWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The session of a terminal window, or NULL.
TermSession *TermSessionOf(HWND hwnd);

// Window part of the session's creation (session, font, connection window,
// printer channels, resets, status); NULL when any step failed.
TermSession *TermSessionCreate(HWND hwnd);
// Close query: 1 the frame may close, 2 it must stay open.
LRESULT TermCloseQuery(TermSession *session);
// Menu items, toolbar buttons and the frame's title for the session's state.
void UpdateCommandState(TermSession *session);
void UpdateCaret(TermSession *session);
void SetTermFont(TermSession *session, HFONT font);
void UpdateScrollBars(TermSession *session, int width, int height);
// The vertical bar's range and thumb from the history and the view; only
// when they changed since the last call, so painting sets it at most once.
void UpdateHistoryScrollBar(TermSession *session);
// Moves the view into history to scrollBack lines above the live screen and
// paints what changed.
void TermScrollView(TermSession *session, LONG scrollBack);
// WM_VSCROLL and WM_MOUSEWHEEL of the terminal window.
void OnVerticalScroll(TermSession *session, int request);
void OnMouseWheel(TermSession *session, int delta);
// Session log: the file name may hold &Y, &M, &D and &T. A failure to open
// is shown to the user; false then.
enum { LOG_FLUSH_TIMER_ID = 4, LOG_FLUSH_INTERVAL_MS = 1000 };
// Timer 5: the next piece of a replay, once the user's input has gone first.
enum { REPLAY_TIMER_ID = 5 };
bool StartSessionLog(TermSession *session, const char *pattern, DWORD kind, bool append);
// Ends the log (a text log gets the screen first); a failed write is shown.
void StopSessionLog(TermSession *session);
// Lines one notch of the wheel moves.
enum { WHEEL_LINES = 3 };

// Painting.
// True when the font selected into dc is a raster font whose every character
// advances by exactly one cell, so text needs no advance array to fit the grid.
bool FontAdvancesByCells(HDC dc, const TEXTMETRICA *tm);
void PaintDirtyRows(TermSession *session, HDC dc);
// Releases the off-screen picture that raster fonts are painted through.
void FreeGlyphPicture(void);
void PaintRowSpan(TermSession *session, HDC dc, int row, int firstCol, int lastCol);
// Marks dirty every row that an update rectangle touches.
void MarkRowsInRect(TermSession *session, const RECT *update);
// The colours a cell is painted with: nibbles swapped inside the selection
// and, in a VT session, by the reverse screen; a concealed VT cell has ink
// of its paper colour.
BYTE DisplayedAttribute(const TermSession *session, int row, int col);
// True for an underlined cell of a VT session: a line at its bottom.
bool DisplayedUnderline(const TermSession *session, int row, int col);
// Last column of the run of equal displayed attribute that starts at firstCol.
int PaintRunEnd(const TermSession *session, int row, int firstCol, int lastCol);
#endif
