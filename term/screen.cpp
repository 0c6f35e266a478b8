#include "term/screen.h"
#include "term/vt.h"
#include <string.h>

const COLORREF TermPalette[16] = {
    RGB(0, 0, 0),       RGB(0, 0, 128),     RGB(0, 128, 0),     RGB(0, 128, 128),
    RGB(128, 0, 0),     RGB(128, 0, 128),   RGB(128, 128, 0),   RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 255),     RGB(0, 255, 0),     RGB(0, 255, 255),
    RGB(255, 0, 0),     RGB(255, 0, 255),   RGB(255, 255, 0),   RGB(255, 255, 255),
};

TermSession *TermSessionCreateScreen(HWND hwnd)
{
    TermSession *session = (TermSession *)LocalAlloc(LPTR, sizeof(TermSession));
    if (!session)
        return NULL;
    session->hwnd = hwnd;
    session->rows = SCREEN_ROWS;
    session->cols = SCREEN_COLS;
    session->viewBottom = SCREEN_ROWS - 1;
    session->viewRight = SCREEN_COLS - 1;
    // The row table and the rows share one block; a scroll of whole rows
    // turns the table and leaves the cells where they are.
    SIZE_T tableSize = (SCREEN_ROWS * sizeof(ScreenRow *) + 15) & ~(SIZE_T)15;
    BYTE *block = (BYTE *)LocalAlloc(LPTR, tableSize + SCREEN_ROWS * sizeof(ScreenRow));
    if (!block) {
        LocalFree(session);
        return NULL;
    }
    session->rowTable = (ScreenRow **)block;
    ScreenRow *rows = (ScreenRow *)(block + tableSize);
    for (int r = 0; r < SCREEN_ROWS; r++)
        session->rowTable[r] = &rows[r];
    return session;
}

void TermSessionFree(TermSession *session)
{
    if (!session)
        return;
    VtFree(session);
    if (session->rowTable)
        LocalFree(session->rowTable);
    HistoryFree(&session->history);
    LocalFree(session);
}

ScreenCell *ScreenCellAt(TermSession *session, int row, int col)
{
    if (row < 0 || row >= session->rows || col < 0 || col >= session->cols)
        return NULL;
    return &session->rowTable[row]->cells[col];
}

// Cuts a rectangle to the grid; false when nothing of it is left.
static bool ClipRegion(const TermSession *session, int *top, int *left, int *width, int *height)
{
    if (*top < 0) {
        *height += *top;
        *top = 0;
    }
    if (*left < 0) {
        *width += *left;
        *left = 0;
    }
    if (*top >= session->rows || *height <= 0)
        return false;
    if (*height > session->rows - *top)
        *height = session->rows - *top;
    if (*left > session->cols)
        *left = session->cols;
    if (*width < 0)
        *width = 0;
    if (*width > session->cols - *left)
        *width = session->cols - *left;
    return true;
}

void ScreenPutChar(TermSession *session, BYTE ch)
{
    // The cursor is kept inside the grid; a stray value is pulled back in
    // rather than trusted as an index.
    int row = session->cursorRow;
    int col = session->cursorCol;
    if ((unsigned)row >= (unsigned)session->rows)
        row = row < 0 ? 0 : session->rows - 1;
    if ((unsigned)col >= (unsigned)session->cols)
        col = col < 0 ? 0 : session->cols - 1;

    ScreenRow *line = session->rowTable[row];
    line->cells[col].ch = ch;
    line->cells[col].attr = session->attr;
    line->dirty = 1;

    col++;
    if (col == session->cols) {
        col = session->cols - 1;
        if (session->autoWrap) {
            col = 0;
            row++;
            if (row == session->rows) {
                row = session->rows - 1;
                ScreenScrollRegion(session, 0, 0, session->cols, session->rows, 1, session->fillAttr);
            }
        }
    }
    session->cursorRow = row;
    session->cursorCol = col;
}

void ScreenPutText(TermSession *session, const BYTE *text, int count)
{
    int rows = session->rows;
    int cols = session->cols;
    if (count <= 0 || rows <= 0 || cols <= 0)
        return;
    int row = session->cursorRow;
    int col = session->cursorCol;
    if ((unsigned)row >= (unsigned)rows)
        row = row < 0 ? 0 : rows - 1;
    if ((unsigned)col >= (unsigned)cols)
        col = col < 0 ? 0 : cols - 1;
    WORD attr = session->attr;
    for (;;) {
        ScreenRow *line = session->rowTable[row];
        line->dirty = 1;
        int room = cols - col;
        if (count < room) {
            ScreenCell *cell = &line->cells[col];
            for (int i = 0; i < count; i++) {
                cell[i].ch = text[i];
                cell[i].attr = attr;
            }
            col += count;
            break;
        }
        // The run reaches the last column: as byte by byte, without wrap every
        // further byte lands there too and the last one stays.
        ScreenCell *cell = &line->cells[col];
        for (int i = 0; i < room; i++) {
            cell[i].ch = text[i];
            cell[i].attr = attr;
        }
        text += room;
        count -= room;
        if (!session->autoWrap) {
            col = cols - 1;
            if (count > 0)
                line->cells[col].ch = text[count - 1];
            break;
        }
        col = 0;
        if (++row == rows) {
            row = rows - 1;
            ScreenScrollRegion(session, 0, 0, cols, rows, 1, session->fillAttr);
        }
        if (count == 0)
            break;
    }
    session->cursorRow = row;
    session->cursorCol = col;
}

void ScreenFillRegion(TermSession *session, int top, int left, int width, int height, BYTE ch, BYTE attr)
{
    if (!ClipRegion(session, &top, &left, &width, &height))
        return;
    // One whole cell per store: the padding byte is written as zero too.
    ScreenCell blank;
    ZeroMemory(&blank, sizeof blank);
    blank.ch = ch;
    blank.attr = attr;
    for (int r = top; r < top + height; r++) {
        ScreenRow *line = session->rowTable[r];
        line->dirty = 1;
        ScreenCell *cell = &line->cells[left];
        for (int c = 0; c < width; c++)
            memcpy(&cell[c], &blank, sizeof blank);
    }
}

static void CopyCells(ScreenRow *to, const ScreenRow *from, int left, int width)
{
    memcpy(&to->cells[left], &from->cells[left], (size_t)width * sizeof(ScreenCell));
    to->dirty = 1;
}

// Whole rows change places by their pointers: the rows that scroll out of
// the region come back in at its other end, to be blanked by the caller. A
// scroll then costs about as much as a line of text, whatever its height.
static bool MoveWholeRows(TermSession *session, int to, int from, int count, int left, int width)
{
    int first = to < from ? to : from;
    int length = count + (to > from ? to - from : from - to);
    if (left != 0 || width != session->cols || length > SCREEN_ROWS)
        return false;
    ScreenRow **table = session->rowTable;
    ScreenRow *turned[SCREEN_ROWS];
    for (int i = 0; i < length; i++)
        turned[i] = table[first + (i + (from - to) + length) % length];
    for (int i = 0; i < length; i++)
        table[first + i] = turned[i];
    for (int r = to; r < to + count; r++)
        table[r]->dirty = 1;
    return true;
}

void ScreenScrollRegion(TermSession *session, int top, int left, int width, int height, int count, BYTE attr)
{
    if (!ClipRegion(session, &top, &left, &width, &height) || count == 0)
        return;
    int m = count > 0 ? count : -count;
    // Rows pushed off the top of the screen by the full width are kept, as
    // xterm keeps them; a region that starts lower keeps nothing.
    if (count > 0 && top == 0 && left == 0 && width == session->cols) {
        for (int r = 0; r < m && r < height; r++)
            ScreenRowLeaves(session, session->rowTable[r]);
    }
    if (m >= height) {
        // Everything scrolls out: the rectangle is simply cleared.
        ScreenFillRegion(session, top, left, width, height, 32, attr);
        return;
    }
    if (count > 0) {
        if (!MoveWholeRows(session, top, top + m, height - m, left, width)) {
            for (int r = 0; r <= height - m - 1; r++)
                CopyCells(session->rowTable[top + r], session->rowTable[top + r + m], left, width);
        }
        ScreenFillRegion(session, top + height - m, left, width, m, 32, attr);
    } else {
        if (!MoveWholeRows(session, top + m, top, height - m, left, width)) {
            for (int r = top + height - 1; r >= top + m; r--)
                CopyCells(session->rowTable[r], session->rowTable[r - m], left, width);
        }
        ScreenFillRegion(session, top, left, width, m, 32, attr);
    }
}

void TermRequestRepaint(TermSession *session)
{
    if (session->frontEnd && session->frontEnd->repaint)
        session->frontEnd->repaint(session);
}

void TermShowLocks(TermSession *session, BYTE bits)
{
    if (session->frontEnd && session->frontEnd->showLocks)
        session->frontEnd->showLocks(session, bits);
}

void TermRingBell(TermSession *session)
{
    if (session->frontEnd && session->frontEnd->bell)
        session->frontEnd->bell(session);
}

void TermSendReply(TermSession *session, const BYTE *bytes, int count)
{
    if (count > 0 && session->frontEnd && session->frontEnd->sendToHost)
        session->frontEnd->sendToHost(session, bytes, count);
}

bool TermPrintByte(TermSession *session, int channel, BYTE value)
{
    if (session->frontEnd && session->frontEnd->printByte)
        return session->frontEnd->printByte(session, channel, value);
    return false;
}
