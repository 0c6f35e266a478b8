/*
 * Paints a session's screen into its window with GDI and keeps the system caret in step.
 * TermRepaint draws only dirty rows, through PaintDirtyRows and PaintRowSpan. Each row is split
 * into runs of one displayed attribute, and each run is drawn with one ExtTextOut; selected cells
 * swap the two attribute nibbles. Between TermBeginDeferredPaint and TermEndDeferredPaint, repaint
 * requests for that session become one paint at the end. UpdateCaret compares the wanted caret
 * with the shown* fields and calls the caret API only for what changed.
 */
#include <windows.h>
#include "term/screen.h"
#include "term/termwin.h"

static int CellWidth(const TermSession *session)
{
    // Every cell is as wide as the font's widest character.
    return session->textMetrics.tmMaxCharWidth;
}

static int LineHeight(const TermSession *session)
{
    // Rows are spaced by the glyph height plus the font's external leading.
    return session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading;
}

// The session whose received block is being handled, and whether a repaint
// was asked for meanwhile.
static TermSession *DeferringSession;
static bool DeferredRepaint;

void TermBeginDeferredPaint(TermSession *session)
{
    // Only one session defers at a time; a new begin replaces the earlier session.
    DeferringSession = session;
    DeferredRepaint = false;
}

void TermEndDeferredPaint(TermSession *session)
{
    // An end for a session that is not deferring does nothing.
    if (DeferringSession != session)
        return;
    DeferringSession = NULL;
    if (DeferredRepaint) {
        DeferredRepaint = false;
        TermRepaint(session);
    }
}

// True when the caret is on the screen in a row about to be painted.
static bool CaretOverDirtyRow(const TermSession *session)
{
    LONG row = session->shownCaretRow;
    // Uses the shown caret row, not the cursor row, because that is where the inverted pixels are.
    return session->hasFocus && session->shownCaretVisible && row >= 0 && row < session->rows
        && session->rowTable[row]->dirty;
}

void TermRepaint(TermSession *session)
{
    if (!session)
        return;
    if (session == DeferringSession) {
        DeferredRepaint = true;
        return;
    }
    HDC dc = GetDC(session->hwnd);
    if (!dc)
        return;
    // The caret is drawn by inverting pixels, so it is taken off only where
    // a row is painted over it. Moved while hidden, it is drawn just once, at
    // its new place; a new caret shape replaces the hidden one instead.
    bool hidden = CaretOverDirtyRow(session);
    // A caret of unchanged shape can be moved while hidden; a new shape is created by UpdateCaret
    // instead.
    bool moveHidden = hidden && (LONG)session->caretSize == session->shownCaretSize;
    if (hidden)
        HideCaret(session->hwnd);
    PaintDirtyRows(session, dc);
    if (moveHidden) {
        // Moved first and then shown, so the caret is drawn once, at its new place.
        UpdateCaret(session);
        ShowCaret(session->hwnd);
    } else {
        if (hidden)
            ShowCaret(session->hwnd);
        UpdateCaret(session);
    }
    ReleaseDC(session->hwnd, dc);
}

void MarkRowsInRect(TermSession *session, const RECT *update)
{
    int lineHeight = LineHeight(session);
    if (lineHeight <= 0 || session->rows <= 0)
        return;
    // Example with line height 16 and an update from 20 to 50: rows 1 through 3, since (50 + 1) /
    // 16 = 3 keeps the partly covered last row.
    int first = update->top / lineHeight;
    int last = (update->bottom + 1) / lineHeight;
    if (first < 0)
        first = 0;
    if (last > session->rows - 1)
        last = session->rows - 1;
    for (int row = first; row <= last; row++)
        session->rowTable[row]->dirty = 1;
}

static bool InRange(int value, int a, int b)
{
    // Takes the bounds in either order, because the anchor may lie after the end.
    return a <= b ? value >= a && value <= b : value >= b && value <= a;
}

static bool CellHighlighted(const TermSession *session, int row, int col)
{
    if (!session->selecting && !session->hasSelection)
        return false;
    // The selection is a block: a cell is selected only if both its row and its column fall inside
    // the range.
    return InRange(row, session->selAnchorRow, session->selEndRow)
        && InRange(col, session->selAnchorCol, session->selEndCol);
}

BYTE DisplayedAttribute(const TermSession *session, int row, int col)
{
    BYTE attr = (BYTE)session->rowTable[row]->cells[col].attr;
    if (CellHighlighted(session, row, col))
        attr = (BYTE)((attr & 0x0F) * 16 + (attr & 0xF0) / 16);
    return attr;
}

int PaintRunEnd(const TermSession *session, int row, int firstCol, int lastCol)
{
    BYTE attr = DisplayedAttribute(session, row, firstCol);
    int col = firstCol;
    // Returns the last column of the run, inclusive, stopping at lastCol or at the first cell with
    // a different displayed attribute.
    while (col < lastCol && DisplayedAttribute(session, row, col + 1) == attr)
        col++;
    return col;
}

void PaintRowSpan(TermSession *session, HDC dc, int row, int firstCol, int lastCol)
{
    // Rows outside the view rectangle return here and stay dirty.
    if (row < session->viewTop || row > session->viewBottom
        || firstCol > session->viewRight || lastCol < session->viewLeft)
        return;
    if (row < 0 || row >= session->rows)
        return;
    if (firstCol < 0)
        firstCol = 0;
    if (lastCol > session->cols - 1)
        lastCol = session->cols - 1;
    ScreenRow *screenRow = session->rowTable[row];
    int cellWidth = CellWidth(session);
    int lineHeight = LineHeight(session);
    char text[SCREEN_COLS];
    // Every character advances by exactly one cell and the run's cells are
    // filled opaquely, so a font whose glyphs are narrower than its widest
    // character still lines up with the grid.
    // A font that already advances by one cell goes without the array:
    // the same pixels, drawn far faster.
    INT advances[SCREEN_COLS];
    for (int i = 0; i < SCREEN_COLS; i++)
        advances[i] = cellWidth;
    // When cellAdvance is set, NULL lets ExtTextOut use the font's own advances.
    INT *dx = session->cellAdvance ? NULL : advances;
    int col = firstCol;
    while (col <= lastCol) {
        int end = PaintRunEnd(session, row, col, lastCol);
        BYTE attr = DisplayedAttribute(session, row, col);
        int count = 0;
        for (int c = col; c <= end; c++)
            text[count++] = (char)screenRow->cells[c].ch;
        SetTextColor(dc, TermPalette[attr & 0x0F]);
        SetBkColor(dc, TermPalette[(attr & 0xF0) / 16]);
        // Example with cellWidth 8 and line height 16: columns 3..6 of row 2 fill (24,32)-(56,48).
        RECT cells = { col * cellWidth, row * lineHeight, (end + 1) * cellWidth, (row + 1) * lineHeight };
        ExtTextOutA(dc, cells.left, cells.top, ETO_OPAQUE, &cells, text, count, dx);
        col = end + 1;
    }
    // The dirty flag is cleared only after the whole span is drawn.
    screenRow->dirty = 0;
}

bool FontAdvancesByCells(HDC dc, const TEXTMETRICA *tm)
{
    // Vector, TrueType or overhanging fonts fail at once; a raster font passes only if all 256
    // character widths equal its widest.
    if ((tm->tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) || tm->tmOverhang != 0
        || tm->tmMaxCharWidth <= 0)
        return false;
    INT widths[256];
    if (!GetCharWidth32A(dc, 0, 255, widths))
        return false;
    for (int i = 0; i < 256; i++) {
        if (widths[i] != tm->tmMaxCharWidth)
            return false;
    }
    return true;
}

void PaintDirtyRows(TermSession *session, HDC dc)
{
    // The font, colours and background mode are restored at the end, so the DC leaves as it came.
    HGDIOBJ oldFont = SelectObject(dc, session->font);
    COLORREF oldText = GetTextColor(dc);
    COLORREF oldBack = GetBkColor(dc);
    int oldMode = SetBkMode(dc, OPAQUE);
    for (int row = 0; row < session->rows; row++) {
        if (session->rowTable[row]->dirty)
            PaintRowSpan(session, dc, row, 0, session->cols - 1);
    }
    RECT client;
    GetClientRect(session->hwnd, &client);
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    // The area right of and below the grid is filled black on each paint.
    RECT right = { session->cols * CellWidth(session), 0, client.right, client.bottom };
    if (right.left < right.right)
        FillRect(dc, &right, black);
    RECT below = { 0, session->rows * LineHeight(session), client.right, client.bottom };
    if (below.top < below.bottom)
        FillRect(dc, &below, black);
    SetBkMode(dc, oldMode);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    SelectObject(dc, oldFont);
}

void UpdateCaret(TermSession *session)
{
    // A disconnected session never shows a caret, whatever the host asked for.
    if (!session->connected)
        session->caretVisible = 0;
    bool changed = (LONG)session->caretSize != session->shownCaretSize
        || (LONG)session->caretVisible != session->shownCaretVisible
        || session->cursorCol != session->shownCaretCol
        || session->cursorRow != session->shownCaretRow;
    // Without focus no caret calls are made, but the shown fields below still take the new values.
    if (changed && session->hasFocus) {
        const TEXTMETRICA *tm = &session->textMetrics;
        if ((LONG)session->caretSize != session->shownCaretSize) {
            // Example with tmHeight 16: a size under 50 gives offset 14, a 2-pixel bar at the
            // bottom of the cell; otherwise the caret is a full-height block.
            session->caretOffset = session->caretSize < 50 ? tm->tmHeight - 2 : 0;
            CreateCaret(session->hwnd, NULL, tm->tmMaxCharWidth, tm->tmHeight - session->caretOffset);
            // A new caret starts hidden with no position, so these values force the SetCaretPos
            // and ShowCaret below.
            session->shownCaretVisible = 0;
            session->shownCaretCol = -1;
            session->shownCaretRow = -1;
        }
        if (session->cursorCol != session->shownCaretCol || session->cursorRow != session->shownCaretRow)
            SetCaretPos(session->cursorCol * CellWidth(session),
                        session->cursorRow * LineHeight(session) + session->caretOffset);
        if ((LONG)session->caretVisible != session->shownCaretVisible) {
            if (session->caretVisible)
                ShowCaret(session->hwnd);
            else
                HideCaret(session->hwnd);
        }
    }
    session->shownCaretVisible = session->caretVisible;
    session->shownCaretSize = session->caretSize;
    session->shownCaretCol = session->cursorCol;
    session->shownCaretRow = session->cursorRow;
}
