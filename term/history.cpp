/*
 * Keeps a terminal session's scroll-back history and maps the view onto it. Rows leaving the
 * screen go through ScreenRowLeaves into a fixed ring of packed rows, characters first and then
 * 16-bit attributes, and HistoryGetRow unpacks them by age. session->scrollBack says how far above
 * the live screen the view sits. TermViewSync copies the matching history rows into viewRows and
 * marks rows dirty by comparing with shownScrollBack and shownPushed, the state last brought into
 * the view. pushed counts every row added, so each line keeps a fixed number that TermLineRow
 * turns back into a screen or history row.
 */
#include "term/history.h"
#include "term/screen.h"
#include "term/sessionlog.h"
#include <string.h>

// One character byte plus a two-byte attribute per column.
enum { HISTORY_ROW_BYTES = SCREEN_COLS * 3 };

bool HistoryReset(TermHistory *history, LONG lines)
{
    if (lines < 0)
        lines = 0;
    if (lines > HISTORY_MAX_LINES)
        lines = HISTORY_MAX_LINES;
    history->count = 0;
    history->next = 0;
    history->pushed = 0;
    // The same size keeps the buffer; clearing the counts above already empties it.
    if (lines == history->capacity)
        return true;
    HistoryFree(history);
    if (lines == 0)
        return true;
    // lines * SCREEN_COLS * 3 bytes in one block.
    history->rows = (BYTE *)LocalAlloc(LMEM_FIXED, (SIZE_T)lines * HISTORY_ROW_BYTES);
    // HistoryFree already set capacity to 0, so later pushes only count rows.
    if (!history->rows)
        return false;
    history->capacity = lines;
    return true;
}

void HistoryFree(TermHistory *history)
{
    if (history->rows)
        LocalFree(history->rows);
    history->rows = NULL;
    history->capacity = 0;
    history->count = 0;
    history->next = 0;
}

void HistoryPushRow(TermHistory *history, const ScreenRow *row)
{
    // pushed grows even with no storage, so line numbers keep moving for TermLineRow and
    // TermViewSync.
    history->pushed++;
    if (history->capacity <= 0)
        return;
    BYTE *slot = history->rows + (size_t)history->next * HISTORY_ROW_BYTES;
    BYTE *attrs = slot + SCREEN_COLS;
    for (int c = 0; c < SCREEN_COLS; c++) {
        slot[c] = row->cells[c].ch;
        WORD attr = row->cells[c].attr;
        // Attributes start SCREEN_COLS bytes into the slot and may not be WORD-aligned, so they
        // are copied byte-wise.
        memcpy(attrs + 2 * c, &attr, 2);
    }
    if (++history->next == history->capacity)
        history->next = 0;
    if (history->count < history->capacity)
        history->count++;
}

bool HistoryGetRow(const TermHistory *history, LONG index, ScreenRow *out)
{
    if (index < 0 || index >= history->count)
        return false;
    // Example: capacity 5, count 5, next 2. Index 0 (oldest) maps to slot -3 + 5 = 2, and index 4
    // maps to slot 1. count is at most capacity, so one wrap is enough.
    LONG slot = history->next - history->count + index;
    if (slot < 0)
        slot += history->capacity;
    const BYTE *row = history->rows + (size_t)slot * HISTORY_ROW_BYTES;
    const BYTE *attrs = row + SCREEN_COLS;
    for (int c = 0; c < SCREEN_COLS; c++) {
        ScreenCell cell;
        // Zeroing gives any other cell fields 0 before the copy.
        ZeroMemory(&cell, sizeof cell);
        cell.ch = row[c];
        memcpy(&cell.attr, attrs + 2 * c, 2);
        memcpy(&out->cells[c], &cell, sizeof cell);
    }
    out->dirty = 1;
    return true;
}

void ScreenRowLeaves(TermSession *session, const ScreenRow *row)
{
    HistoryPushRow(&session->history, row);
    // A view into history keeps its lines in place as new ones arrive.
    if (session->scrollBack > 0) {
        // Example: a view 10 lines back becomes 11 when one row leaves, so it still shows the same
        // lines. It is capped at count so it never reaches past the oldest row.
        session->scrollBack++;
        if (session->scrollBack > session->history.count)
            session->scrollBack = session->history.count;
    }
    if (session->log)
        SessionLogRow(session->log, row);
}

bool TermScrollViewTo(TermSession *session, LONG scrollBack)
{
    if (scrollBack > session->history.count)
        scrollBack = session->history.count;
    if (scrollBack < 0)
        scrollBack = 0;
    if (scrollBack == session->scrollBack)
        return false;
    session->scrollBack = scrollBack;
    return true;
}

void TermViewSync(TermSession *session)
{
    LONG back = session->scrollBack;
    if (back > session->history.count)
        back = session->scrollBack = session->history.count;
    bool moved = back != session->shownScrollBack;
    // Nothing to do if the view has not moved and is either live or has seen no new row since the
    // last sync.
    if (!moved && (back == 0 || session->history.pushed == session->shownPushed))
        return;
    // Screen rows take other places in the view when it moves or when rows
    // left the screen under a view that stays on its lines.
    bool shifted = moved || session->history.pushed != session->shownPushed;
    session->shownScrollBack = back;
    session->shownPushed = session->history.pushed;
    if (shifted) {
        for (int r = 0; r < session->rows; r++)
            session->rowTable[r]->dirty = 1;
    }
    // Only the top min(back, rows) view rows come from history. With back 3, view rows 0..2 show
    // history indexes count-3..count-1.
    int shown = back < session->rows ? (int)back : (int)session->rows;
    ScreenRow row;
    for (int v = 0; v < shown; v++) {
        HistoryGetRow(&session->history, session->history.count - back + v, &row);
        ScreenRow *view = &session->viewRows[v];
        // While the view stays put, only rows whose cells differ are marked for repaint.
        if (moved || memcmp(view->cells, row.cells, sizeof row.cells) != 0) {
            memcpy(view->cells, row.cells, sizeof row.cells);
            view->dirty = 1;
        }
    }
}

const ScreenRow *TermLineRow(const TermSession *session, LONG line, ScreenRow *scratch)
{
    LONG relative = line - session->history.pushed;
    if (relative >= 0)
        return relative < session->rows ? session->rowTable[relative] : NULL;
    LONG index = session->history.count + relative;
    return HistoryGetRow(&session->history, index, scratch) ? scratch : NULL;
}
