#ifndef KORVAN_TERM_HISTORY_H
#define KORVAN_TERM_HISTORY_H
#include <windows.h>

struct ScreenRow;
struct TermSession;

// Lines of history a session keeps by default, and the most it may keep
// (about 7.5 MB of rows).
enum { HISTORY_DEFAULT_LINES = 2000, HISTORY_MAX_LINES = 32000 };

// Rows that scrolled off the top of the screen, oldest first, in a ring.
// A row is its characters then its attributes: 3 bytes a cell
// (HISTORY_ROW_BYTES).
struct TermHistory {
    BYTE *rows;        // capacity rows of HISTORY_ROW_BYTES
    LONG capacity;
    LONG count;        // rows held, at most capacity
    LONG next;         // ring slot the next row goes into
    LONG pushed;       // rows ever added since the last reset
};


// Empties the history and gives it room for lines rows (cut to 0 to
// HISTORY_MAX_LINES). False when the memory could not be had: the
// history is then off.
bool HistoryReset(TermHistory *history, LONG lines);
void HistoryFree(TermHistory *history);
// Adds one screen row as the newest; the oldest goes when the ring is full.
void HistoryPushRow(TermHistory *history, const ScreenRow *row);
// Row index (0 the oldest, count - 1 the newest) expanded into out, which
// is marked dirty; false when there is no such row.
bool HistoryGetRow(const TermHistory *history, LONG index, ScreenRow *out);

// The view: session->scrollBack lines above the live screen (0 = live).
// Sets the view, cut to what history holds; true when it changed.
bool TermScrollViewTo(TermSession *session, LONG scrollBack);
// Brings the history rows shown in the view up to date before painting
// and marks dirty every visible row whose content or place changed.
void TermViewSync(TermSession *session);

// The row of a line number, from history or the screen; NULL when that line
// is gone or not yet there. scratch receives a history row.
const ScreenRow *TermLineRow(const TermSession *session, LONG line, ScreenRow *scratch);
#endif
