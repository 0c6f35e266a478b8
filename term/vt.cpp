/*
 * Turns a host's byte stream into changes on the session's character grid and into replies to the
 * host. VtFeedBytes hands each byte to the state function stored in the engine; the states collect
 * parameters and intermediates, then pass finished sequences to DispatchEscape or DispatchCsi or
 * write glyphs through PutGlyph. The parser, pen, margins, character sets, tab stops and saved
 * cursor live in a VtEngine that VtReset allocates per session. Cursor, modes, caret and rows live
 * in TermSession itself. Each fed block ends with one repaint request, and an engine is created on
 * first feed if none exists.
 */
#include "term/vt.h"
#include "term/cp437.h"
#include <string.h>
#include <stdio.h>

// The parser follows the DEC ANSI parser state diagram: one function per
// state. CAN and SUB abandon any sequence, ESC starts a new one from any
// state, and a sequence the engine does not know is read to its end and
// dropped. Bytes from 0x80 up are UTF-8 in the ground state; inside a
// sequence or string they are ignored.

enum {
    NUL = 0, ENQ = 5, BEL = 7, BS = 8, HT = 9, LF = 10, VT = 11, FF = 12, CR = 13, SO = 14, SI = 15,
    CAN = 24, SUB = 26, ESC = 27, DEL = 127,
};

// The cap on a parameter's value: before each digit is added the value is at most 65535, so the
// times-ten step (at most 655359) cannot overflow a DWORD.
enum { MAX_PARAM_VALUE = 65535 };

// Declared ahead because each state stores another in vt->state, so they refer to one another in
// both directions.
static void Ground(TermSession *session, VtEngine *vt, BYTE value);
static void Escape(TermSession *session, VtEngine *vt, BYTE value);
static void EscapeIntermediate(TermSession *session, VtEngine *vt, BYTE value);
static void CsiEntry(TermSession *session, VtEngine *vt, BYTE value);
static void CsiParam(TermSession *session, VtEngine *vt, BYTE value);
static void CsiIntermediate(TermSession *session, VtEngine *vt, BYTE value);
static void CsiIgnore(TermSession *session, VtEngine *vt, BYTE value);
static void OscString(TermSession *session, VtEngine *vt, BYTE value);
static void IgnoredString(TermSession *session, VtEngine *vt, BYTE value);

// ---------------------------------------------------------------- colours

// SGR colour numbers (black, red, green, yellow, blue, magenta, cyan,
// white) as PC palette indexes.
static const BYTE AnsiToPc[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };

// Picks the palette entry with the smallest squared RGB distance to the colour. A tie keeps the
// lower index because the test is strict. The largest distance, 3 * 255 * 255 = 195075, fits a
// long.
static BYTE NearestPcColour(int r, int g, int b)
{
    int best = 0;
    long bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 16; i++) {
        int dr = r - GetRValue(TermPalette[i]);
        int dg = g - GetGValue(TermPalette[i]);
        int db = b - GetBValue(TermPalette[i]);
        long d = (long)dr * dr + (long)dg * dg + (long)db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return (BYTE)best;
}

// The 256-colour palette: 16 system colours, a 6 x 6 x 6 cube, 24 greys.
static BYTE Colour256(DWORD index)
{
    // Index 9 maps to AnsiToPc[1] + 8 = 12. Index 196 is cube entry 180: 180 / 36 = 5, 30 % 6 = 0
    // and 0, giving (255, 0, 0) before the nearest-colour search. Grey index 244 gives 8 + 10 * 12
    // = 128. Anything from 256 up falls back to 7.
    if (index < 8)
        return AnsiToPc[index];
    if (index < 16)
        return (BYTE)(AnsiToPc[index - 8] + 8);
    if (index < 232) {
        static const int Levels[6] = { 0, 95, 135, 175, 215, 255 };
        DWORD n = index - 16;
        return NearestPcColour(Levels[n / 36], Levels[n / 6 % 6], Levels[n % 6]);
    }
    if (index < 256) {
        int grey = 8 + 10 * (int)(index - 232);
        return NearestPcColour(grey, grey, grey);
    }
    return 7;
}

// Builds the attribute written into new cells: the low nibble is the foreground and the high
// nibble the background. With fg 7, bg 0 and bold, fg becomes 15 and cellAttr is 0x0F. Adding
// reverse swaps the nibbles after the bright bits, giving 0xF0. It must run after every change to
// vt->pen.
static void UpdatePenAttr(VtEngine *vt)
{
    BYTE fg = vt->pen.fg;
    BYTE bg = vt->pen.bg;
    // Bold shows as the bright foreground, blink as the bright background.
    if (vt->pen.bold)
        fg |= 8;
    if (vt->pen.blink)
        bg |= 8;
    if (vt->pen.reverse) {
        BYTE t = fg;
        fg = bg;
        bg = t;
    }
    vt->cellAttr = (WORD)(fg | bg << 4);
    if (vt->pen.underline)
        vt->cellAttr |= CELL_UNDERLINE;
    if (vt->pen.conceal)
        vt->cellAttr |= CELL_CONCEAL;
    // Erased cells take the colours alone, as other emulators do.
    vt->fillAttr = (BYTE)(vt->pen.fg | vt->pen.bg << 4);
}

// Default pen: every attribute off, foreground 7 and background 0.
static void ResetPen(VtEngine *vt)
{
    ZeroMemory(&vt->pen, sizeof vt->pen);
    vt->pen.fg = 7;
    UpdatePenAttr(vt);
}

// ---------------------------------------------------------------- character sets

// DEC special graphics from 0x5F to 0x7E, as Unicode; the font shows each
// with its own glyph or the closest one.
static const WORD DecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,
    0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,
    0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,
    0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// Their font glyphs, looked up once: line-drawing programs shift in and out
// around every run of lines.
static const BYTE *DecGraphicsGlyphs(void)
{
    static BYTE glyphs[32];
    static bool made;
    // The table is filled on the first call and shared by every session afterwards.
    if (!made) {
        for (int i = 0; i < 32; i++)
            glyphs[i] = UnicodeToCp437(DecGraphics[i]);
        made = true;
    }
    return glyphs;
}

// Rebuilds the 128-entry byte-to-glyph map for the set in use: charsets[0] when shift is 0 (SI),
// charsets[1] when shift is 1 (SO). Callers must run it after any change to charsets or shift, or
// text keeps the old mapping. Set 'A' changes only '#'. Set '0' replaces 0x5F to 0x7E with the
// graphics glyphs.
static void BuildGlyphs(VtEngine *vt)
{
    for (int c = 0; c < 128; c++)
        vt->glyphs[c] = (BYTE)c;
    BYTE set = vt->charsets[vt->shift & 1];
    if (set == 'A')
        vt->glyphs['#'] = 0x9C;
    else if (set == '0')
        memcpy(vt->glyphs + 0x5F, DecGraphicsGlyphs(), 32);
}

// ---------------------------------------------------------------- cursor and screen

static void MarkAllDirty(TermSession *session)
{
    for (int r = 0; r < session->rows; r++)
        session->rowTable[r]->dirty = 1;
}

// Keeps the cursor inside the grid, for positions that come from a save made before the margins or
// grid changed.
static void ClampCursor(TermSession *session)
{
    if (session->cursorRow < 0)
        session->cursorRow = 0;
    if (session->cursorRow > session->rows - 1)
        session->cursorRow = session->rows - 1;
    if (session->cursorCol < 0)
        session->cursorCol = 0;
    if (session->cursorCol > session->cols - 1)
        session->cursorCol = session->cols - 1;
}

// Scrolls the region up (count > 0) or down by whole rows, through the
// screen's one scroll primitive.
static void ScrollRows(TermSession *session, VtEngine *vt, int top, int bottom, int count)
{
    // An empty region (top below bottom) scrolls nothing.
    if (top > bottom)
        return;
    ScreenScrollRegion(session, top, 0, session->cols, bottom - top + 1, count, vt->fillAttr);
}

// A line feed: the screen scrolls only when the cursor is on the bottom margin. Below the region
// the cursor just moves down until the last row and then stays. A pending wrap is dropped either
// way.
static void Index(TermSession *session, VtEngine *vt)
{
    vt->pendingWrap = 0;
    if (session->cursorRow == vt->bottom)
        ScrollRows(session, vt, vt->top, vt->bottom, 1);
    else if (session->cursorRow < session->rows - 1)
        session->cursorRow++;
}

// The mirror of Index: at the top margin the region scrolls down one row; elsewhere the cursor
// moves up, stopping at row 0.
static void ReverseIndex(TermSession *session, VtEngine *vt)
{
    vt->pendingWrap = 0;
    if (session->cursorRow == vt->top)
        ScrollRows(session, vt, vt->top, vt->bottom, -1);
    else if (session->cursorRow > 0)
        session->cursorRow--;
}

// Cursor to a row and column of the screen, or of the region in origin
// mode; both clamped.
static void MoveTo(TermSession *session, VtEngine *vt, LONG row, LONG col)
{
    // In origin mode the row is counted from the top margin and kept between the margins. With top
    // 4, bottom 19 and row 30, the cursor lands on row 19.
    LONG low = 0, high = session->rows - 1;
    if (vt->originMode) {
        row += vt->top;
        low = vt->top;
        high = vt->bottom;
    }
    if (row < low)
        row = low;
    if (row > high)
        row = high;
    if (col < 0)
        col = 0;
    if (col > session->cols - 1)
        col = session->cols - 1;
    session->cursorRow = row;
    session->cursorCol = col;
    vt->pendingWrap = 0;
}

// Vertical moves stop at a margin when they start inside the region.
static void MoveVertical(TermSession *session, VtEngine *vt, LONG delta)
{
    // Worked case: with the region 5 to 20, a cursor on row 10 moved by -20 stops at 5. A cursor
    // on row 2, above the region, may go up to row 0, but moved by +30 it stops at the bottom
    // margin 20, since it starts above that margin.
    LONG row = session->cursorRow + delta;
    LONG low = session->cursorRow >= vt->top ? vt->top : 0;
    LONG high = session->cursorRow <= vt->bottom ? vt->bottom : session->rows - 1;
    if (row < low)
        row = low;
    if (row > high)
        row = high;
    session->cursorRow = row;
    vt->pendingWrap = 0;
}

static void MoveHorizontal(TermSession *session, VtEngine *vt, LONG delta)
{
    LONG col = session->cursorCol + delta;
    if (col < 0)
        col = 0;
    if (col > session->cols - 1)
        col = session->cols - 1;
    session->cursorCol = col;
    vt->pendingWrap = 0;
}

// Blanks cells with the erase attribute, which carries no underline, conceal, bold or reverse.
static void FillCells(TermSession *session, VtEngine *vt, int row, int left, int width)
{
    ScreenFillRegion(session, row, left, width, 1, ' ', vt->fillAttr);
}

// Cells from the cursor to the end of the row move right by count; those
// pushed past the edge are lost.
static void InsertCells(TermSession *session, VtEngine *vt, int count)
{
    // room counts the cells from the cursor to the edge, so the memmove stays inside the row. With
    // 80 columns, cursor 75 and count 10, count becomes 5, nothing moves, and five blanks are
    // written.
    int col = session->cursorCol;
    int room = session->cols - col;
    if (count > room)
        count = room;
    if (count <= 0)
        return;
    ScreenRow *line = session->rowTable[session->cursorRow];
    memmove(&line->cells[col + count], &line->cells[col], (size_t)(room - count) * sizeof(ScreenCell));
    FillCells(session, vt, session->cursorRow, col, count);
}

static void DeleteCells(TermSession *session, VtEngine *vt, int count)
{
    // Cells right of the deleted ones move left, and the freed cells at the right edge are
    // blanked. The count is capped at room exactly as in InsertCells.
    int col = session->cursorCol;
    int room = session->cols - col;
    if (count > room)
        count = room;
    if (count <= 0)
        return;
    ScreenRow *line = session->rowTable[session->cursorRow];
    memmove(&line->cells[col], &line->cells[col + count], (size_t)(room - count) * sizeof(ScreenCell));
    FillCells(session, vt, session->cursorRow, session->cols - count, count);
}

// One glyph at the cursor: the wrap left pending by the last column first,
// then insert mode, then the cell, then the cursor.
static void PutGlyph(TermSession *session, VtEngine *vt, BYTE glyph)
{
    // A glyph written in the last column leaves the cursor there with pendingWrap set. Only the
    // next glyph moves to column 0 of the next row, scrolling if needed, so a line exactly as wide
    // as the grid does not add a blank line.
    if (vt->pendingWrap) {
        vt->pendingWrap = 0;
        session->cursorCol = 0;
        Index(session, vt);
    }
    if (vt->insertMode)
        InsertCells(session, vt, 1);
    ScreenRow *line = session->rowTable[session->cursorRow];
    ScreenCell *cell = &line->cells[session->cursorCol];
    cell->ch = glyph;
    cell->attr = vt->cellAttr;
    line->dirty = 1;
    // With autoWrap off, later glyphs keep overwriting the last column.
    if (session->cursorCol < session->cols - 1)
        session->cursorCol++;
    else if (vt->autoWrap)
        vt->pendingWrap = 1;
}

static void PutCodePoint(TermSession *session, VtEngine *vt, DWORD code)
{
    // Combining marks and zero-width characters have no cell of their own.
    if ((code >= 0x0300 && code <= 0x036F) || (code >= 0x200B && code <= 0x200F)
        || (code >= 0x20D0 && code <= 0x20FF) || (code >= 0xFE00 && code <= 0xFE0F) || code == 0xFEFF)
        return;
    // C1 controls written as UTF-8 are dropped, not obeyed: hosts send the
    // 7-bit ESC forms, and a stray one must not start a sequence.
    if (code >= 0x80 && code < 0xA0)
        return;
    // Everything else is reduced to one font glyph by UnicodeToCp437 and takes exactly one cell.
    PutGlyph(session, vt, UnicodeToCp437(code));
}

// Tab stops are one byte per column over SCREEN_COLS columns; zero means no stop.
static void ClearTabs(VtEngine *vt)
{
    ZeroMemory(vt->tabStops, sizeof vt->tabStops);
}

static void DefaultTabs(VtEngine *vt)
{
    ClearTabs(vt);
    // Default stops at every eighth column (8, 16, ...), counted from 0.
    for (int c = 8; c < SCREEN_COLS; c += 8)
        vt->tabStops[c] = 1;
}

// Each count moves to the next stop, or to the last column when no stop lies ahead. From column 3
// with default stops, one tab reaches 8 and two reach 16. The column test guards against a grid
// wider than the stop table.
static void TabForward(TermSession *session, VtEngine *vt, int count)
{
    LONG col = session->cursorCol;
    while (count-- > 0 && col < session->cols - 1) {
        col++;
        while (col < session->cols - 1 && !(col < SCREEN_COLS && vt->tabStops[col]))
            col++;
    }
    session->cursorCol = col;
    vt->pendingWrap = 0;
}

// Moves to the previous stop each time, or to column 0 when none is left.
static void TabBackward(TermSession *session, VtEngine *vt, int count)
{
    LONG col = session->cursorCol;
    while (count-- > 0 && col > 0) {
        col--;
        while (col > 0 && !(col < SCREEN_COLS && vt->tabStops[col]))
            col--;
    }
    session->cursorCol = col;
    vt->pendingWrap = 0;
}

// Saves what DECSC/ESC 7 and CSI s keep: position, pen, both designated sets, the shift, origin
// mode and the pending wrap.
static void SaveCursor(TermSession *session, VtEngine *vt)
{
    vt->saved.row = session->cursorRow;
    vt->saved.col = session->cursorCol;
    vt->saved.pen = vt->pen;
    vt->saved.charsets[0] = vt->charsets[0];
    vt->saved.charsets[1] = vt->charsets[1];
    vt->saved.shift = vt->shift;
    vt->saved.originMode = vt->originMode;
    vt->saved.pendingWrap = vt->pendingWrap;
}

static void RestoreCursor(TermSession *session, VtEngine *vt)
{
    session->cursorRow = vt->saved.row;
    session->cursorCol = vt->saved.col;
    ClampCursor(session);
    vt->pen = vt->saved.pen;
    UpdatePenAttr(vt);
    vt->charsets[0] = vt->saved.charsets[0];
    vt->charsets[1] = vt->saved.charsets[1];
    vt->shift = vt->saved.shift;
    vt->originMode = vt->saved.originMode;
    // The margins may have moved since the save: in origin mode the cursor
    // stays between them (and a position report never goes below row 1).
    if (vt->originMode) {
        if (session->cursorRow < vt->top)
            session->cursorRow = vt->top;
        else if (session->cursorRow > vt->bottom)
            session->cursorRow = vt->bottom;
    }
    // A saved pending wrap is restored only if the cursor is still in the last column with
    // autoWrap on; otherwise the next glyph would wrap from the wrong place.
    vt->pendingWrap = vt->autoWrap && session->cursorCol == session->cols - 1 ? vt->saved.pendingWrap : 0;
    // The restored sets and shift need a new glyph map.
    BuildGlyphs(vt);
}

// Sends a NUL-terminated reply to the host without its terminator.
static void SendText(TermSession *session, const char *text)
{
    TermSendReply(session, (const BYTE *)text, (int)strlen(text));
}

// Puts the engine into its power-on modes: full-screen region, autowrap on, default tabs, both
// sets 'B' with G0 shifted in, and the default pen. It also clears the session's VT modes and
// homes a visible caret.
static void ResetModes(TermSession *session, VtEngine *vt)
{
    vt->top = 0;
    vt->bottom = session->rows - 1;
    vt->originMode = 0;
    vt->autoWrap = 1;
    vt->insertMode = 0;
    vt->pendingWrap = 0;
    DefaultTabs(vt);
    vt->charsets[0] = 'B';
    vt->charsets[1] = 'B';
    vt->shift = 0;
    BuildGlyphs(vt);
    ResetPen(vt);
    ZeroMemory(&session->vtModes, sizeof session->vtModes);
    session->caretVisible = 1;
    session->caretSize = 10;
    session->cursorRow = 0;
    session->cursorCol = 0;
    // Saving here means a restore before any save returns to home with the default pen.
    SaveCursor(session, vt);
}

// Starts an empty sequence. params[0] and subParam[0] are zeroed so that a first digit builds on 0
// and Param sees no value.
static void ClearParams(VtEngine *vt)
{
    vt->paramCount = 0;
    vt->paramOverflow = false;
    vt->privateMarker = 0;
    vt->intermediateCount = 0;
    vt->params[0] = 0;
    vt->subParam[0] = 0;
}

// ---------------------------------------------------------------- controls

static void ExecuteControl(TermSession *session, VtEngine *vt, BYTE value)
{
    // Only these C0 controls act; the rest, NUL and ENQ among them, are ignored.
    switch (value) {
    case BEL:
        TermRingBell(session);
        break;
    case BS:
        // From a pending wrap too: the cursor is in the last column.
        vt->pendingWrap = 0;
        if (session->cursorCol > 0)
            session->cursorCol--;
        break;
    case HT:
        TabForward(session, vt, 1);
        break;
    case LF:
    // VT and FF behave as LF. In new-line mode each also returns to column 0.
    case VT:
    case FF:
        Index(session, vt);
        if (session->vtModes.newLineMode)
            session->cursorCol = 0;
        break;
    case CR:
        session->cursorCol = 0;
        vt->pendingWrap = 0;
        break;
    case SO:
        // SO selects G1 and SI selects G0; the glyph map is rebuilt at once so the next byte uses
        // the new set.
        vt->shift = 1;
        BuildGlyphs(vt);
        break;
    case SI:
        vt->shift = 0;
        BuildGlyphs(vt);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- escape sequences

static void FullReset(TermSession *session, VtEngine *vt)
{
    // ESC c and VtReset: modes back to power-on, the whole grid blanked with the reset pen's
    // colours, and every row marked for repaint.
    ResetModes(session, vt);
    ScreenFillRegion(session, 0, 0, session->cols, session->rows, ' ', vt->fillAttr);
    MarkAllDirty(session);
}

// The alignment pattern (ESC # 8) fills the grid with 'E' in attribute 7, whatever the pen.
// Margins and origin mode are cleared first so that MoveTo lands on the real top-left corner.
static void ScreenAlignment(TermSession *session, VtEngine *vt)
{
    vt->top = 0;
    vt->bottom = session->rows - 1;
    vt->originMode = 0;
    ScreenFillRegion(session, 0, 0, session->cols, session->rows, 'E', 7);
    MoveTo(session, vt, 0, 0);
}

static void DispatchEscape(TermSession *session, VtEngine *vt, BYTE final)
{
    // Collect lets the count reach one past the maximum to mark an overlong sequence, which is
    // dropped here.
    if (vt->intermediateCount > VT_MAX_INTERMEDIATES)
        return;
    if (vt->intermediateCount == 1) {
        BYTE i = vt->intermediates[0];
        if (i == '(' || i == ')') {
            // Only the sets a VT102 has; others leave the designation alone.
            // The alternate ROM sets ('1', '2') are an option this terminal
            // lacks: they show the standard characters.
            BYTE set = final == '1' || final == '2' ? 'B' : final;
            if (set == 'B' || set == 'A' || set == '0') {
                // ')' designates G1 (index 1) and '(' designates G0.
                vt->charsets[i == ')'] = set;
                BuildGlyphs(vt);
            }
        } else if (i == '#' && final == '8') {
            ScreenAlignment(session, vt);
        }
        return;
    }
    if (vt->intermediateCount != 0)
        return;
    switch (final) {
    case '7':
        SaveCursor(session, vt);
        break;
    case '8':
        RestoreCursor(session, vt);
        break;
    case 'D':
        Index(session, vt);
        break;
    case 'E':
        Index(session, vt);
        session->cursorCol = 0;
        break;
    case 'M':
        ReverseIndex(session, vt);
        break;
    case 'H':
        // ESC H sets a tab stop at the cursor column when that column is inside the stop table.
        if (session->cursorCol < SCREEN_COLS)
            vt->tabStops[session->cursorCol] = 1;
        break;
    case 'c':
        FullReset(session, vt);
        break;
    case '=':
        session->vtModes.keypadApp = 1;
        break;
    case '>':
        session->vtModes.keypadApp = 0;
        break;
    case 'Z':
        // ESC Z gets the same identification reply as CSI c.
        SendText(session, "\x1b[?6c");
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- control sequences

// Parameter i, with 0 or a missing one read as the default.
static DWORD Param(const VtEngine *vt, int i, DWORD fallback)
{
    // So CSI 0 A and CSI A both move one row, and a second parameter missing from CSI 5 H reads as
    // column 1.
    if (i >= vt->paramCount || vt->params[i] == 0)
        return fallback;
    return vt->params[i];
}

static void EraseInDisplay(TermSession *session, VtEngine *vt, DWORD how)
{
    // 0 erases from the cursor to the end of the screen, 1 from the start of the screen through
    // the cursor cell, and 2 the whole screen. Any other value is ignored and leaves a pending
    // wrap alone.
    int row = session->cursorRow;
    switch (how) {
    case 0:
        FillCells(session, vt, row, session->cursorCol, session->cols - session->cursorCol);
        ScreenFillRegion(session, row + 1, 0, session->cols, session->rows - row - 1, ' ', vt->fillAttr);
        break;
    case 1:
        ScreenFillRegion(session, 0, 0, session->cols, row, ' ', vt->fillAttr);
        FillCells(session, vt, row, 0, session->cursorCol + 1);
        break;
    case 2:
        ScreenFillRegion(session, 0, 0, session->cols, session->rows, ' ', vt->fillAttr);
        break;
    default:
        return;
    }
    vt->pendingWrap = 0;
}

static void EraseInLine(TermSession *session, VtEngine *vt, DWORD how)
{
    // The same three cases as EraseInDisplay, confined to the cursor row.
    int row = session->cursorRow;
    switch (how) {
    case 0:
        FillCells(session, vt, row, session->cursorCol, session->cols - session->cursorCol);
        break;
    case 1:
        FillCells(session, vt, row, 0, session->cursorCol + 1);
        break;
    case 2:
        FillCells(session, vt, row, 0, session->cols);
        break;
    default:
        return;
    }
    vt->pendingWrap = 0;
}

// IL and DL act from the cursor row to the bottom margin, only inside the
// region, and leave the cursor in the first column.
static void InsertOrDeleteLines(TermSession *session, VtEngine *vt, int count)
{
    // A cursor outside the margins makes IL and DL do nothing.
    int row = session->cursorRow;
    if (row < vt->top || row > vt->bottom)
        return;
    // The sign of count picks the direction: DispatchCsi passes a negative count for IL, which
    // scrolls the rows from the cursor down and opens blank rows at the cursor; DL passes a
    // positive one.
    ScrollRows(session, vt, row, vt->bottom, count);
    session->cursorCol = 0;
    vt->pendingWrap = 0;
}

static void SetMargins(TermSession *session, VtEngine *vt)
{
    // The parameters are 1-based and inclusive. CSI 5;20 r gives top 4 and bottom 19, and a bottom
    // past the grid is cut to the last row. A region of fewer than two rows is refused and leaves
    // the margins unchanged. On success the cursor goes home, to the top margin in origin mode.
    DWORD top = Param(vt, 0, 1);
    DWORD bottom = Param(vt, 1, (DWORD)session->rows);
    if (bottom > (DWORD)session->rows)
        bottom = (DWORD)session->rows;
    if (top >= bottom)
        return;
    vt->top = (LONG)top - 1;
    vt->bottom = (LONG)bottom - 1;
    MoveTo(session, vt, 0, 0);
}

// 38 and 48: ";5;n" or ";2;r;g;b", or the same joined by ':' (where an
// RGB form may carry a colour space first). Returns the parameters used.
static int ExtendedColour(const VtEngine *vt, int i, BYTE *colour)
{
    // Returns how many parameters after i the colour used, for the caller to skip. In the colon
    // form 38:2::255:0:0 (params 38,2,0,255,0,0), last is 5, count is 4, and the RGB comes from
    // the last three, so an optional colour space is stepped over; 5 is returned. 38:2:255:0:0
    // gives last 4 and the same colour.
    int n = vt->paramCount;
    if (i + 1 < n && vt->subParam[i + 1]) {
        int last = i + 1;
        while (last + 1 < n && vt->subParam[last + 1])
            last++;
        int count = last - i - 1;   // values after the kind
        DWORD kind = vt->params[i + 1];
        if (kind == 5 && count >= 1)
            *colour = Colour256(vt->params[i + 2]);
        else if (kind == 2 && count >= 3)
            *colour = NearestPcColour((int)(vt->params[last - 2] & 0xFF), (int)(vt->params[last - 1] & 0xFF),
                                      (int)(vt->params[last] & 0xFF));
        return last - i;
    }
    // The semicolon form: 38;5;n uses two parameters and 38;2;r;g;b four, even when values are
    // missing; a missing value leaves the colour unchanged. Any other kind skips just itself. Each
    // RGB value is masked to one byte, so 300 reads as 44.
    if (i + 1 >= n)
        return 0;
    DWORD kind = vt->params[i + 1];
    if (kind == 5) {
        if (i + 2 < n)
            *colour = Colour256(vt->params[i + 2]);
        return 2;
    }
    if (kind == 2) {
        if (i + 4 < n)
            *colour = NearestPcColour((int)(vt->params[i + 2] & 0xFF), (int)(vt->params[i + 3] & 0xFF),
                                      (int)(vt->params[i + 4] & 0xFF));
        return 4;
    }
    return 1;
}

static void SelectGraphicRendition(VtEngine *vt)
{
    // An empty list counts as one 0, so CSI m resets the pen.
    int n = vt->paramCount ? vt->paramCount : 1;
    for (int i = 0; i < n; i++) {
        DWORD p = i < vt->paramCount ? vt->params[i] : 0;
        // Sub-parameters belong to the one before; only 4:n is read here.
        bool hasSub = i + 1 < vt->paramCount && vt->subParam[i + 1];
        switch (p) {
        case 0:
            ResetPen(vt);
            break;
        case 1:
            vt->pen.bold = 1;
            break;
        case 4:
            // 4:0 turns underline off and any other 4:n turns it on.
            vt->pen.underline = hasSub ? vt->params[i + 1] != 0 : 1;
            break;
        case 5:
        case 6:
            vt->pen.blink = 1;
            break;
        case 7:
            vt->pen.reverse = 1;
            break;
        case 8:
            vt->pen.conceal = 1;
            break;
        case 21:
            vt->pen.underline = 1;
            break;
        case 22:
            vt->pen.bold = 0;
            break;
        case 24:
            vt->pen.underline = 0;
            break;
        case 25:
            vt->pen.blink = 0;
            break;
        case 27:
            vt->pen.reverse = 0;
            break;
        case 28:
            vt->pen.conceal = 0;
            break;
        case 38:
            // The loop's own increment then steps past the last parameter the colour used.
            i += ExtendedColour(vt, i, &vt->pen.fg);
            break;
        case 39:
            vt->pen.fg = 7;
            break;
        case 48:
            i += ExtendedColour(vt, i, &vt->pen.bg);
            break;
        case 49:
            vt->pen.bg = 0;
            break;
        default:
            if (p >= 30 && p <= 37)
                vt->pen.fg = AnsiToPc[p - 30];
            else if (p >= 40 && p <= 47)
                vt->pen.bg = AnsiToPc[p - 40];
            else if (p >= 90 && p <= 97)
                vt->pen.fg = (BYTE)(AnsiToPc[p - 90] + 8);
            else if (p >= 100 && p <= 107)
                vt->pen.bg = (BYTE)(AnsiToPc[p - 100] + 8);
            break;
        }
        // Skip any sub-parameters not read above.
        while (i + 1 < vt->paramCount && vt->subParam[i + 1])
            i++;
    }
    // The pen's attribute words are rebuilt once, after the whole list.
    UpdatePenAttr(vt);
}

static void SetAnsiMode(TermSession *session, VtEngine *vt, DWORD mode, bool on)
{
    switch (mode) {
    case 4:
        // Insert mode makes PutGlyph push the row right before each glyph.
        vt->insertMode = on;
        break;
    case 20:
        session->vtModes.newLineMode = on;
        break;
    default:
        break;
    }
}

static void SetDecMode(TermSession *session, VtEngine *vt, DWORD mode, bool on)
{
    switch (mode) {
    case 1:
        session->vtModes.cursorKeysApp = on;
        break;
    case 3:
        // The grid stays 80 columns wide; the screen is cleared as a
        // VT102 clears it on a change of width.
        vt->top = 0;
        vt->bottom = session->rows - 1;
        ScreenFillRegion(session, 0, 0, session->cols, session->rows, ' ', vt->fillAttr);
        MoveTo(session, vt, 0, 0);
        break;
    case 5:
        // The reverse-screen setting only triggers a full repaint when it actually changes.
        if (session->vtModes.reverseScreen != (BYTE)on) {
            session->vtModes.reverseScreen = on;
            MarkAllDirty(session);
        }
        break;
    case 6:
        // Turning origin mode on or off homes the cursor in the new frame.
        vt->originMode = on;
        MoveTo(session, vt, 0, 0);
        break;
    case 7:
        vt->autoWrap = on;
        // With autowrap off nothing may wrap later, so a wrap already pending is dropped.
        if (!on)
            vt->pendingWrap = 0;
        break;
    case 25:
        session->caretVisible = on;
        break;
    case 2004:
        session->vtModes.bracketedPaste = on;
        break;
    default:
        break;
    }
}

static void SetModes(TermSession *session, VtEngine *vt, bool on)
{
    // Every parameter is applied in turn, so CSI ?1;25 h sets two modes. '?' selects the DEC list
    // and no marker the ANSI list.
    for (int i = 0; i < vt->paramCount; i++) {
        if (vt->privateMarker == '?')
            SetDecMode(session, vt, vt->params[i], on);
        else if (vt->privateMarker == 0)
            SetAnsiMode(session, vt, vt->params[i], on);
    }
}

static void DeviceStatusReport(TermSession *session, VtEngine *vt)
{
    // 5 gets a status reply; 6 gets the 1-based cursor position. In origin mode the row counts
    // from the top margin: row 10 with top 4 reports 7. Other values get no reply.
    DWORD what = Param(vt, 0, 0);
    if (what == 5) {
        SendText(session, "\x1b[0n");
    } else if (what == 6) {
        char text[32];
        LONG row = session->cursorRow - (vt->originMode ? vt->top : 0);
        sprintf(text, "\x1b[%ld;%ldR", (long)row + 1, (long)session->cursorCol + 1);
        SendText(session, text);
    }
}

static void DispatchCsi(TermSession *session, VtEngine *vt, BYTE final)
{
    // Intermediates, and any private marker but '?', make the sequence unknown; '?' is only
    // understood with h and l.
    if (vt->intermediateCount != 0)
        return;
    if (vt->privateMarker != 0 && vt->privateMarker != '?')
        return;
    if (vt->privateMarker == '?' && final != 'h' && final != 'l')
        return;
    // n defaults to 1 and is capped at the grid size before it is made signed. CSI 65535 A thus
    // moves at most rows rows, and MoveVertical stops it at the margin or edge.
    DWORD n = Param(vt, 0, 1);
    switch (final) {
    case '@':
        InsertCells(session, vt, n > (DWORD)session->cols ? session->cols : (int)n);
        vt->pendingWrap = 0;
        break;
    case 'A':
        MoveVertical(session, vt, -(LONG)(n > (DWORD)session->rows ? session->rows : n));
        break;
    case 'B':
    case 'e':
        MoveVertical(session, vt, (LONG)(n > (DWORD)session->rows ? session->rows : n));
        break;
    case 'C':
    case 'a':
        MoveHorizontal(session, vt, (LONG)(n > (DWORD)session->cols ? session->cols : n));
        break;
    case 'D':
        MoveHorizontal(session, vt, -(LONG)(n > (DWORD)session->cols ? session->cols : n));
        break;
    case 'E':
        MoveVertical(session, vt, (LONG)(n > (DWORD)session->rows ? session->rows : n));
        session->cursorCol = 0;
        break;
    case 'F':
        MoveVertical(session, vt, -(LONG)(n > (DWORD)session->rows ? session->rows : n));
        session->cursorCol = 0;
        break;
    case 'G':
    case '`':
        // An absolute column reached by a relative move: CSI 10 G from column 3 gives delta 6,
        // landing on column 9 (0-based).
        MoveHorizontal(session, vt, (LONG)(n > (DWORD)session->cols ? session->cols : n) - 1 - session->cursorCol);
        break;
    case 'H':
    case 'f':
        // Parameters are at most 65535: MoveTo clamps them to the grid.
        MoveTo(session, vt, (LONG)n - 1, (LONG)Param(vt, 1, 1) - 1);
        break;
    case 'I':
        TabForward(session, vt, (int)(n > (DWORD)session->cols ? session->cols : n));
        break;
    case 'J':
        EraseInDisplay(session, vt, Param(vt, 0, 0));
        break;
    case 'K':
        EraseInLine(session, vt, Param(vt, 0, 0));
        break;
    case 'L':
        // IL passes a negative count and DL a positive one, as InsertOrDeleteLines expects.
        InsertOrDeleteLines(session, vt, -(int)(n > (DWORD)session->rows ? session->rows : n));
        break;
    case 'M':
        InsertOrDeleteLines(session, vt, (int)(n > (DWORD)session->rows ? session->rows : n));
        break;
    case 'P':
        DeleteCells(session, vt, n > (DWORD)session->cols ? session->cols : (int)n);
        vt->pendingWrap = 0;
        break;
    case 'S':
        // SU and SD scroll the whole region whatever the cursor row, and leave the cursor where it
        // is.
        ScrollRows(session, vt, vt->top, vt->bottom, (int)(n > (DWORD)session->rows ? session->rows : n));
        break;
    case 'T':
        ScrollRows(session, vt, vt->top, vt->bottom, -(int)(n > (DWORD)session->rows ? session->rows : n));
        break;
    case 'X': {
        int count = n > (DWORD)session->cols ? session->cols : (int)n;
        FillCells(session, vt, session->cursorRow, session->cursorCol, count);
        vt->pendingWrap = 0;
        break;
    }
    case 'Z':
        TabBackward(session, vt, (int)(n > (DWORD)session->cols ? session->cols : n));
        break;
    case 'c':
        // Only a request with parameter 0 (or none) is answered.
        if (Param(vt, 0, 0) == 0)
            SendText(session, "\x1b[?6c");
        break;
    case 'd': {
        // The row is 1-based and clamped by MoveTo, which counts from the top margin in origin
        // mode; the column is kept.
        LONG row = (LONG)(n > (DWORD)session->rows ? session->rows : n) - 1;
        MoveTo(session, vt, row, session->cursorCol);
        break;
    }
    case 'g': {
        DWORD how = Param(vt, 0, 0);
        // 0 clears the stop at the cursor and 3 clears every stop; other values are ignored.
        if (how == 0 && session->cursorCol < SCREEN_COLS)
            vt->tabStops[session->cursorCol] = 0;
        else if (how == 3)
            ClearTabs(vt);
        break;
    }
    case 'h':
        SetModes(session, vt, true);
        break;
    case 'l':
        SetModes(session, vt, false);
        break;
    case 'm':
        SelectGraphicRendition(vt);
        break;
    case 'n':
        DeviceStatusReport(session, vt);
        break;
    case 'r':
        SetMargins(session, vt);
        break;
    case 's':
        SaveCursor(session, vt);
        break;
    case 'u':
        RestoreCursor(session, vt);
        break;
    case 'x': {
        // No parity, 8 bits, 9600 baud both ways, clock 1.
        DWORD which = Param(vt, 0, 0);
        if (which == 0)
            SendText(session, "\x1b[2;1;1;112;112;1;0x");
        else if (which == 1)
            SendText(session, "\x1b[3;1;1;112;112;1;0x");
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- parser states

static void EnterEscape(VtEngine *vt)
{
    // Parameters are cleared on entering Escape, so the CSI that follows starts with an empty
    // list.
    ClearParams(vt);
    vt->state = Escape;
}

// Bytes every state but the strings treats alike; true when handled.
static bool AnywhereByte(TermSession *session, VtEngine *vt, BYTE value)
{
    // ESC abandons any sequence in progress and starts a new one.
    if (value == ESC) {
        EnterEscape(vt);
        return true;
    }
    // CAN and SUB return to ground without being executed and without dispatching the partial
    // sequence.
    if (value == CAN || value == SUB) {
        vt->state = Ground;
        return true;
    }
    return false;
}

static void Collect(VtEngine *vt, BYTE value)
{
    // Past the limit the bytes are dropped, but the count still rises to one over the limit, so
    // the dispatchers can recognise the sequence as too long and drop it.
    if (vt->intermediateCount < VT_MAX_INTERMEDIATES)
        vt->intermediates[vt->intermediateCount] = value;
    if (vt->intermediateCount <= VT_MAX_INTERMEDIATES)
        vt->intermediateCount++;
}

// A digit, ';' or ':' of a parameter list.
static void AddParam(VtEngine *vt, BYTE value)
{
    // The first byte of a list opens parameter 0, so a leading ';' yields two empty parameters.
    if (vt->paramCount == 0) {
        vt->paramCount = 1;
        vt->params[0] = 0;
        vt->subParam[0] = 0;
    }
    if (value == ';' || value == ':') {
        // ':' marks the new parameter as a sub-parameter of the one before. Once VT_MAX_PARAMS are
        // used, further separators set paramOverflow and the digits after them are dropped.
        if (vt->paramCount < VT_MAX_PARAMS) {
            vt->params[vt->paramCount] = 0;
            vt->subParam[vt->paramCount] = value == ':';
            vt->paramCount++;
        } else {
            vt->paramOverflow = true;
        }
        return;
    }
    if (vt->paramOverflow)
        return;
    DWORD *p = &vt->params[vt->paramCount - 1];
    *p = *p * 10 + (value - '0');
    if (*p > MAX_PARAM_VALUE)
        *p = MAX_PARAM_VALUE;
}

static void PutUtf8Replacement(TermSession *session, VtEngine *vt)
{
    // Clears the partial character before writing, so that the replacement is written only once.
    vt->utf8Left = 0;
    PutGlyph(session, vt, CP437_REPLACEMENT);
}

// A byte from 0x80 up in the ground state.
static void GroundUtf8(TermSession *session, VtEngine *vt, BYTE value)
{
    // Each continuation byte adds six bits. E2 94 80 gives 2, then 2 << 6 | 0x14 = 0x94, then 0x94
    // << 6 | 0 = 0x2500. The finished value is checked against the smallest value for its length,
    // so E0 80 80 (value 0) becomes a replacement. Surrogates and values past 0x10FFFF are
    // replaced as well.
    if (vt->utf8Left > 0) {
        if ((value & 0xC0) == 0x80) {
            vt->utf8Code = vt->utf8Code << 6 | (value & 0x3F);
            if (--vt->utf8Left == 0) {
                DWORD code = vt->utf8Code;
                if (code < vt->utf8Min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    PutGlyph(session, vt, CP437_REPLACEMENT);
                else
                    PutCodePoint(session, vt, code);
            }
            return;
        }
        // A new lead byte cuts the character short: it shows as one
        // replacement and the new byte starts afresh.
        PutUtf8Replacement(session, vt);
    }
    // Only C2 to F4 start a character. Stray continuation bytes, C0, C1 and F5 to FF each show as
    // one replacement.
    if (value >= 0xC2 && value <= 0xDF) {
        vt->utf8Code = value & 0x1F;
        vt->utf8Left = 1;
        vt->utf8Min = 0x80;
    } else if (value >= 0xE0 && value <= 0xEF) {
        vt->utf8Code = value & 0x0F;
        vt->utf8Left = 2;
        vt->utf8Min = 0x800;
    } else if (value >= 0xF0 && value <= 0xF4) {
        vt->utf8Code = value & 0x07;
        vt->utf8Left = 3;
        vt->utf8Min = 0x10000;
    } else {
        PutGlyph(session, vt, CP437_REPLACEMENT);
    }
}

static void Ground(TermSession *session, VtEngine *vt, BYTE value)
{
    if (value >= 0x80) {
        GroundUtf8(session, vt, value);
        return;
    }
    // Anything else ends a half-read character.
    if (vt->utf8Left > 0)
        PutUtf8Replacement(session, vt);
    // Printable ASCII goes through the glyph map of the current set; DEL is dropped.
    if (value >= 0x20) {
        if (value != DEL)
            PutGlyph(session, vt, vt->glyphs[value]);
        return;
    }
    if (AnywhereByte(session, vt, value))
        return;
    ExecuteControl(session, vt, value);
}

static void Escape(TermSession *session, VtEngine *vt, BYTE value)
{
    if (AnywhereByte(session, vt, value))
        return;
    if (value < 0x20) {
        ExecuteControl(session, vt, value);
        return;
    }
    // DEL and high bytes inside a sequence are ignored without leaving the state.
    if (value >= 0x7F)
        return;
    // 0x20 to 0x2F are intermediates, as in ESC ( B.
    if (value < 0x30) {
        Collect(vt, value);
        vt->state = EscapeIntermediate;
        return;
    }
    switch (value) {
    case '[':
        vt->state = CsiEntry;
        return;
    case ']':
        vt->state = OscString;
        return;
    case 'P':
    case 'X':
    case '^':
    case '_':
        vt->state = IgnoredString;
        return;
    }
    // Any other final byte from 0x30 to 0x7E completes a plain escape sequence.
    vt->state = Ground;
    DispatchEscape(session, vt, value);
}

static void EscapeIntermediate(TermSession *session, VtEngine *vt, BYTE value)
{
    if (AnywhereByte(session, vt, value))
        return;
    if (value < 0x20) {
        ExecuteControl(session, vt, value);
        return;
    }
    if (value >= 0x7F)
        return;
    if (value < 0x30) {
        Collect(vt, value);
        return;
    }
    vt->state = Ground;
    DispatchEscape(session, vt, value);
}

static void CsiEntry(TermSession *session, VtEngine *vt, BYTE value)
{
    if (AnywhereByte(session, vt, value))
        return;
    if (value < 0x20) {
        ExecuteControl(session, vt, value);
        return;
    }
    if (value >= 0x7F)
        return;
    // 0x30 to 0x3B are digits, ':' and ';'; 0x3C to 0x3F are private markers, accepted only as the
    // first byte.
    if (value < 0x30) {
        Collect(vt, value);
        vt->state = CsiIntermediate;
    } else if (value <= 0x3B) {
        AddParam(vt, value);
        vt->state = CsiParam;
    } else if (value <= 0x3F) {
        vt->privateMarker = value;
        vt->state = CsiParam;
    } else {
        vt->state = Ground;
        DispatchCsi(session, vt, value);
    }
}

static void CsiParam(TermSession *session, VtEngine *vt, BYTE value)
{
    if (AnywhereByte(session, vt, value))
        return;
    if (value < 0x20) {
        ExecuteControl(session, vt, value);
        return;
    }
    if (value >= 0x7F)
        return;
    // A parameter byte after an intermediate, or a marker after the first byte, makes the sequence
    // unreadable: it is read on to its final byte in CsiIgnore and dropped.
    if (value < 0x30) {
        Collect(vt, value);
        vt->state = CsiIntermediate;
    } else if (value <= 0x3B) {
        AddParam(vt, value);
    } else if (value <= 0x3F) {
        vt->state = CsiIgnore;
    } else {
        vt->state = Ground;
        DispatchCsi(session, vt, value);
    }
}

static void CsiIntermediate(TermSession *session, VtEngine *vt, BYTE value)
{
    if (AnywhereByte(session, vt, value))
        return;
    if (value < 0x20) {
        ExecuteControl(session, vt, value);
        return;
    }
    if (value >= 0x7F)
        return;
    if (value < 0x30) {
        Collect(vt, value);
    } else if (value <= 0x3F) {
        vt->state = CsiIgnore;
    } else {
        vt->state = Ground;
        DispatchCsi(session, vt, value);
    }
}

static void CsiIgnore(TermSession *session, VtEngine *vt, BYTE value)
{
    if (AnywhereByte(session, vt, value))
        return;
    // C0 controls still act inside an ignored sequence, and a byte from 0x40 to 0x7E ends it with
    // no dispatch.
    if (value < 0x20)
        ExecuteControl(session, vt, value);
    else if (value >= 0x40 && value <= 0x7E)
        vt->state = Ground;
}

// Strings end with ST (ESC \), or BEL for OSC; their content is dropped.
static void OscString(TermSession *session, VtEngine *vt, BYTE value)
{
    // ST arrives as ESC then '\\': ESC enters Escape through AnywhereByte, and '\\' is then a
    // final that DispatchEscape ignores. Other controls inside a string are not executed.
    if (value == BEL) {
        vt->state = Ground;
        return;
    }
    AnywhereByte(session, vt, value);
}

// No device control, privacy or application string is understood: its
// bytes go nowhere until it ends.
static void IgnoredString(TermSession *session, VtEngine *vt, BYTE value)
{
    // Only ESC, CAN and SUB get out; ST ends the string as it does for OscString.
    AnywhereByte(session, vt, value);
}

// ---------------------------------------------------------------- entry points

void VtReset(TermSession *session)
{
    // Without a grid of the usual shape there is nothing to emulate on.
    if (!session->rowTable || session->rows < 2 || session->rows > SCREEN_ROWS || session->cols < 2
        || session->cols > SCREEN_COLS) {
        // A grid without rows, or smaller than 2 x 2 or larger than SCREEN_ROWS x SCREEN_COLS,
        // gets no engine. VtFeedBytes then tries again on the next block and drops that block when
        // it fails again.
        VtFree(session);
        ZeroMemory(&session->vtModes, sizeof session->vtModes);
        return;
    }
    if (!session->vt) {
        // LPTR gives zeroed memory. A reused engine is zeroed below, so every reset starts from
        // the same blank engine.
        session->vt = (VtEngine *)LocalAlloc(LPTR, sizeof(VtEngine));
        if (!session->vt) {
            ZeroMemory(&session->vtModes, sizeof session->vtModes);
            return;
        }
    }
    VtEngine *vt = session->vt;
    ZeroMemory(vt, sizeof *vt);
    // The state is set before FullReset, whose helpers never read it, so the engine is complete
    // when the reset returns.
    vt->state = Ground;
    ClearParams(vt);
    FullReset(session, vt);
    session->hasSelection = 0;
}

void VtFree(TermSession *session)
{
    // Accepts a null session or a session with no engine.
    if (session && session->vt) {
        LocalFree(session->vt);
        session->vt = NULL;
    }
}

bool VtParserIdle(const TermSession *session)
{
    const VtEngine *vt = session->vt;
    // True between sequences with no half-read UTF-8 character, or when there is no engine at all.
    return !vt || (vt->state == Ground && vt->utf8Left == 0);
}

void VtFeedByte(TermSession *session, BYTE value)
{
    // Goes through VtFeedBytes, so each single byte also requests a repaint.
    VtFeedBytes(session, &value, 1);
}

void VtFeedBytes(TermSession *session, const BYTE *bytes, int count)
{
    // An empty or negative count does nothing and requests no repaint.
    if (count <= 0)
        return;
    VtEngine *vt = session->vt;
    if (!vt) {
        VtReset(session);
        vt = session->vt;
        if (!vt)
            return;
    }
    int i = 0;
    while (i < count) {
        // A run of text that stays short of the last column is written in
        // one loop, with what it needs held in locals.
        LONG col = session->cursorCol;
        // room stops one short of the last column, so the fast loop never writes there; that glyph
        // goes through PutGlyph, which sets the pending wrap. With 80 columns, cursor 77 and
        // "abc", the loop writes a and b at 77 and 78, and c takes the slow path to column 79.
        int room = (int)(session->cols - 1 - col);
        if (room > 0 && vt->state == Ground && !vt->utf8Left && !vt->pendingWrap && !vt->insertMode) {
            ScreenRow *line = session->rowTable[session->cursorRow];
            ScreenCell *cell = &line->cells[col];
            const BYTE *glyphs = vt->glyphs;
            WORD attr = vt->cellAttr;
            int left = count - i < room ? count - i : room;
            int n = 0;
            while (n < left) {
                BYTE b = bytes[i + n];
                // Controls, DEL and high bytes end the run and take the slow path.
                if (b < 0x20 || b >= DEL)
                    break;
                cell[n].ch = glyphs[b];
                cell[n].attr = attr;
                n++;
            }
            if (n > 0) {
                line->dirty = 1;
                session->cursorCol = col + n;
                i += n;
                continue;
            }
        }
        // The slow path: the current state handles one byte, and may change the state used for the
        // next.
        vt->state(session, vt, bytes[i]);
        i++;
    }
    // One repaint request per block, however many rows changed.
    TermRequestRepaint(session);
}
