#include <windows.h>
#include "term/screen.h"
#include "term/vt.h"
#include "termwin/termwin.h"

static int CellWidth(const TermSession *session)
{
    return session->textMetrics.tmMaxCharWidth;
}

static int LineHeight(const TermSession *session)
{
    return session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading;
}

// Painting is paced: the core only notes that a paint is due, and the dirty
// rows are painted at most once a frame while data flows, once more by the
// one-shot timer when it stops, and at once before anything is sent to the host.
void TermPaintLater(TermSession *session)
{
    if (!session)
        return;
    session->paintDue = 1;
    if (session->paintTimerSet || !session->hwnd)
        return;
    DWORD elapsed = GetTickCount() - session->lastPaintTick;
    UINT wait = elapsed >= PAINT_FRAME_MS ? 1 : PAINT_FRAME_MS - elapsed;
    if (SetTimer(session->hwnd, PAINT_TIMER_ID, wait, NULL))
        session->paintTimerSet = 1;
}

void TermPaintPaced(TermSession *session)
{
    if (session && session->paintDue && GetTickCount() - session->lastPaintTick >= PAINT_FRAME_MS)
        TermRepaint(session);
}

void TermPaintDue(TermSession *session)
{
    if (session && session->paintDue)
        TermRepaint(session);
}

void TermPaintTimer(TermSession *session)
{
    KillTimer(session->hwnd, PAINT_TIMER_ID);
    session->paintTimerSet = 0;
    TermPaintDue(session);
}

// True when the caret is on the screen in a row about to be painted.
static bool CaretOverDirtyRow(const TermSession *session)
{
    LONG row = session->shownCaretRow;
    LONG col = session->shownCaretCol;
    return session->hasFocus && session->shownCaretVisible && row >= 0 && row < session->rows && col >= 0
        && col < session->cols && TermViewRow(session, row)->dirty;
}

// Paints the dirty rows except the cell under the shown caret, moves the
// caret (which takes it off that cell), then paints that cell.
static void PaintAroundCaret(TermSession *session, HDC dc)
{
    int row = session->shownCaretRow;
    int col = session->shownCaretCol;
    int cellWidth = CellWidth(session);
    int lineHeight = LineHeight(session);
    RECT cell = { col * cellWidth, row * lineHeight, (col + 1) * cellWidth, (row + 1) * lineHeight };
    ExcludeClipRect(dc, cell.left, cell.top, cell.right, cell.bottom);
    PaintDirtyRows(session, dc);
    SelectClipRgn(dc, NULL);
    bool painted = !TermViewRow(session, row)->dirty;
    UpdateCaret(session);
    if (painted) {
        TermViewRow(session, row)->dirty = 1;
        IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom);
        PaintDirtyRows(session, dc);
        SelectClipRgn(dc, NULL);
    }
}

void TermRepaint(TermSession *session)
{
    if (!session)
        return;
    session->paintDue = 0;
    session->lastPaintTick = GetTickCount();
    if (session->paintTimerSet) {
        KillTimer(session->hwnd, PAINT_TIMER_ID);
        session->paintTimerSet = 0;
    }
    // Anything else the window shows of the screen (the view into history,
    // its scroll bar) is brought up to date here, once per paint, never per line.
    TermViewSync(session);
    HDC dc = GetDC(session->hwnd);
    if (!dc)
        return;
    // The caret is drawn by inverting pixels: no painting may cover it while
    // it is shown. A caret that goes on showing elsewhere keeps its cell out
    // of the painting; any other caret over a painted row is hidden around
    // it, and moved while hidden so that it is drawn just once. A new caret
    // shape replaces the hidden caret instead.
    bool covered = CaretOverDirtyRow(session);
    bool sameShape = (LONG)session->caretSize == session->shownCaretSize;
    bool moves = session->cursorRow != session->shownCaretRow || session->cursorCol != session->shownCaretCol;
    if (covered && sameShape && moves && session->connected && session->caretVisible) {
        PaintAroundCaret(session, dc);
    } else if (covered && sameShape) {
        HideCaret(session->hwnd);
        PaintDirtyRows(session, dc);
        UpdateCaret(session);
        ShowCaret(session->hwnd);
    } else {
        if (covered)
            HideCaret(session->hwnd);
        PaintDirtyRows(session, dc);
        if (covered)
            ShowCaret(session->hwnd);
        UpdateCaret(session);
    }
    ReleaseDC(session->hwnd, dc);
    UpdateHistoryScrollBar(session);
}

void UpdateHistoryScrollBar(TermSession *session)
{
    LONG lines = session->history.count;
    LONG back = session->scrollBack;
    if (lines == session->shownBarLines && back == session->shownBarBack)
        return;
    session->shownBarLines = lines;
    session->shownBarBack = back;
    SCROLLINFO info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = lines + session->rows - 1;
    info.nPage = (UINT)session->rows;
    info.nPos = lines - back;
    SetScrollInfo(session->hwnd, SB_VERT, &info, TRUE);
}

void MarkRowsInRect(TermSession *session, const RECT *update)
{
    int lineHeight = LineHeight(session);
    if (lineHeight <= 0 || session->rows <= 0)
        return;
    int first = update->top / lineHeight;
    int last = (update->bottom + 1) / lineHeight;
    if (first < 0)
        first = 0;
    if (last > session->rows - 1)
        last = session->rows - 1;
    for (int row = first; row <= last; row++)
        TermViewRow(session, row)->dirty = 1;
}

static bool InRange(int value, int a, int b)
{
    return a <= b ? value >= a && value <= b : value >= b && value <= a;
}

static bool CellHighlighted(const TermSession *session, int row, int col)
{
    if (!session->selecting && !session->hasSelection)
        return false;
    return InRange(TermViewLine(session, row), session->selAnchorRow, session->selEndRow)
        && InRange(col, session->selAnchorCol, session->selEndCol);
}

static BYTE SwapNibbles(BYTE attr)
{
    return (BYTE)((attr & 0x0F) * 16 + (attr & 0xF0) / 16);
}

// Colours as shown. A VT cell may be concealed (ink in the paper colour)
// and the VT reverse screen swaps every cell; the selection swaps again.
// In a KORVAN session only the low byte counts.
BYTE DisplayedAttribute(const TermSession *session, int row, int col)
{
    WORD stored = TermViewRow(session, row)->cells[col].attr;
    BYTE attr = (BYTE)stored;
    if (session->termType == 1) {
        if (stored & CELL_CONCEAL)
            attr = (BYTE)((attr & 0xF0) | (attr >> 4));
        if (session->vtModes.reverseScreen)
            attr = SwapNibbles(attr);
    }
    if (CellHighlighted(session, row, col))
        attr = SwapNibbles(attr);
    return attr;
}

bool DisplayedUnderline(const TermSession *session, int row, int col)
{
    return session->termType == 1 && (TermViewRow(session, row)->cells[col].attr & CELL_UNDERLINE) != 0;
}

int PaintRunEnd(const TermSession *session, int row, int firstCol, int lastCol)
{
    BYTE attr = DisplayedAttribute(session, row, firstCol);
    bool underline = DisplayedUnderline(session, row, firstCol);
    int col = firstCol;
    while (col < lastCol && DisplayedAttribute(session, row, col + 1) == attr
           && DisplayedUnderline(session, row, col + 1) == underline)
        col++;
    return col;
}

void PaintRowSpan(TermSession *session, HDC dc, int row, int firstCol, int lastCol)
{
    if (row < session->viewTop || row > session->viewBottom
        || firstCol > session->viewRight || lastCol < session->viewLeft)
        return;
    if (row < 0 || row >= session->rows)
        return;
    if (firstCol < 0)
        firstCol = 0;
    if (lastCol > session->cols - 1)
        lastCol = session->cols - 1;
    ScreenRow *screenRow = TermViewRow(session, row);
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
        RECT cells = { col * cellWidth, row * lineHeight, (end + 1) * cellWidth, (row + 1) * lineHeight };
        ExtTextOutA(dc, cells.left, cells.top, ETO_OPAQUE, &cells, text, count, dx);
        if (DisplayedUnderline(session, row, col)) {
            // The bottom pixel row of the cells, in the ink colour.
            RECT line = { cells.left, cells.bottom - 1, cells.right, cells.bottom };
            SetBkColor(dc, TermPalette[attr & 0x0F]);
            ExtTextOutA(dc, line.left, line.top, ETO_OPAQUE, &line, NULL, 0, NULL);
        }
        col = end + 1;
    }
    screenRow->dirty = 0;
}

bool FontAdvancesByCells(HDC dc, const TEXTMETRICA *tm)
{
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

// For a raster font whose glyphs stay inside their cells, each glyph is
// drawn once with ExtTextOutA and kept as a mask of its cell; dirty rows are
// then composed from the masks in an off-screen picture and copied to the
// window in one blit per band of adjacent rows. Every pixel is what the text
// call would have drawn there, at a fraction of its cost.
struct GlyphPicture {
    HFONT font;
    LONG cellWidth;
    LONG lineHeight;
    LONG fontHeight;
    bool usable;        // false: this font is painted with text calls
    BYTE *masks;        // 256 cells of cellWidth x lineHeight, 1 = ink
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ oldBitmap;
    DWORD *bits;        // SCREEN_COLS x SCREEN_ROWS cells, top-down, 0x00RRGGBB
};

static GlyphPicture Picture;

void FreeGlyphPicture(void)
{
    if (Picture.dc) {
        SelectObject(Picture.dc, Picture.oldBitmap);
        DeleteDC(Picture.dc);
    }
    if (Picture.bitmap)
        DeleteObject(Picture.bitmap);
    if (Picture.masks)
        LocalFree(Picture.masks);
    ZeroMemory(&Picture, sizeof Picture);
}

static HBITMAP CreateTopDownDib(int width, int height, DWORD **bits)
{
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *pixels = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &pixels, NULL, 0);
    *bits = (DWORD *)pixels;
    return pixels ? bitmap : NULL;
}

// Draws every character white on black, each in its own cell with a free
// cell either side, exactly as a run would draw it; false when a glyph inks
// outside its cell or a pixel is neither colour (the masks would not be exact).
static bool CaptureGlyphMasks(HFONT font, int cellWidth, int lineHeight, BYTE *masks)
{
    int width = 3 * cellWidth;
    DWORD *bits;
    HBITMAP bitmap = CreateTopDownDib(width, lineHeight, &bits);
    if (!bitmap)
        return false;
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc) {
        DeleteObject(bitmap);
        return false;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    RECT all = { 0, 0, width, lineHeight };
    RECT cell = { cellWidth, 0, 2 * cellWidth, lineHeight };
    bool exact = true;
    for (int ch = 0; ch < 256 && exact; ch++) {
        FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
        char text = (char)ch;
        ExtTextOutA(dc, cell.left, 0, ETO_OPAQUE, &cell, &text, 1, NULL);
        GdiFlush();
        BYTE *mask = masks + ch * cellWidth * lineHeight;
        for (int y = 0; y < lineHeight && exact; y++) {
            for (int x = 0; x < width; x++) {
                DWORD pixel = bits[y * width + x] & 0xFFFFFF;
                bool inside = x >= cell.left && x < cell.right;
                if ((pixel != 0 && pixel != 0xFFFFFF) || (!inside && pixel != 0)) {
                    exact = false;
                    break;
                }
                if (inside)
                    mask[y * cellWidth + x - cell.left] = pixel != 0;
            }
        }
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return exact;
}

// The picture for the session's font, made when the font changed; NULL when
// the font has to be painted with text calls.
static GlyphPicture *PictureFor(const TermSession *session)
{
    int cellWidth = CellWidth(session);
    int lineHeight = LineHeight(session);
    if (!session->cellAdvance || cellWidth <= 0 || lineHeight <= 0 || cellWidth > 32 || lineHeight > 48
        || session->cols > SCREEN_COLS || session->rows > SCREEN_ROWS)
        return NULL;
    if (Picture.font == session->font && Picture.cellWidth == cellWidth && Picture.lineHeight == lineHeight
        && Picture.fontHeight == session->textMetrics.tmHeight)
        return Picture.usable ? &Picture : NULL;
    FreeGlyphPicture();
    Picture.font = session->font;
    Picture.cellWidth = cellWidth;
    Picture.lineHeight = lineHeight;
    Picture.fontHeight = session->textMetrics.tmHeight;
    Picture.masks = (BYTE *)LocalAlloc(LMEM_FIXED, 256 * cellWidth * lineHeight);
    Picture.bitmap = CreateTopDownDib(SCREEN_COLS * cellWidth, SCREEN_ROWS * lineHeight, &Picture.bits);
    Picture.dc = CreateCompatibleDC(NULL);
    if (!Picture.masks || !Picture.bitmap || !Picture.dc
        || !CaptureGlyphMasks(session->font, cellWidth, lineHeight, Picture.masks)) {
        HFONT font = session->font;
        FreeGlyphPicture();
        Picture.font = font;
        Picture.cellWidth = cellWidth;
        Picture.lineHeight = lineHeight;
        Picture.fontHeight = session->textMetrics.tmHeight;
        return NULL;
    }
    Picture.oldBitmap = SelectObject(Picture.dc, Picture.bitmap);
    Picture.usable = true;
    return &Picture;
}

static DWORD PicturePixel(COLORREF colour)
{
    return ((DWORD)GetRValue(colour) << 16) | ((DWORD)GetGValue(colour) << 8) | GetBValue(colour);
}

// Composes one row into the picture, cell by cell, as PaintRowSpan would
// draw it.
static void ComposeRow(const TermSession *session, GlyphPicture *picture, int row)
{
    int cellWidth = picture->cellWidth;
    int lineHeight = picture->lineHeight;
    int stride = SCREEN_COLS * cellWidth;
    const ScreenRow *screenRow = TermViewRow(session, row);
    for (int col = 0; col < session->cols; col++) {
        BYTE attr = DisplayedAttribute(session, row, col);
        DWORD ink = PicturePixel(TermPalette[attr & 0x0F]);
        DWORD paper = PicturePixel(TermPalette[(attr & 0xF0) / 16]);
        const BYTE *mask = picture->masks + screenRow->cells[col].ch * cellWidth * lineHeight;
        DWORD *out = picture->bits + row * lineHeight * stride + col * cellWidth;
        for (int y = 0; y < lineHeight; y++) {
            for (int x = 0; x < cellWidth; x++)
                out[x] = mask[x] ? ink : paper;
            mask += cellWidth;
            out += stride;
        }
        if (DisplayedUnderline(session, row, col)) {
            out -= stride;
            for (int x = 0; x < cellWidth; x++)
                out[x] = ink;
        }
    }
}

// Rows a span of the whole width would paint: dirty and inside the view.
static bool RowToPaint(const TermSession *session, int row)
{
    return TermViewRow(session, row)->dirty && row >= session->viewTop && row <= session->viewBottom
        && session->viewRight >= 0 && session->viewLeft <= session->cols - 1;
}

static void PaintDirtyRowsFromPicture(TermSession *session, HDC dc, GlyphPicture *picture)
{
    int width = session->cols * picture->cellWidth;
    int lineHeight = picture->lineHeight;
    int row = 0;
    while (row < session->rows) {
        if (!RowToPaint(session, row)) {
            row++;
            continue;
        }
        int first = row;
        while (row < session->rows && RowToPaint(session, row)) {
            ComposeRow(session, picture, row);
            TermViewRow(session, row)->dirty = 0;
            row++;
        }
        GdiFlush();
        BitBlt(dc, 0, first * lineHeight, width, (row - first) * lineHeight, picture->dc, 0, first * lineHeight,
               SRCCOPY);
    }
}

void PaintDirtyRows(TermSession *session, HDC dc)
{
    HGDIOBJ oldFont = SelectObject(dc, session->font);
    COLORREF oldText = GetTextColor(dc);
    COLORREF oldBack = GetBkColor(dc);
    int oldMode = SetBkMode(dc, OPAQUE);
    GlyphPicture *picture = PictureFor(session);
    if (picture) {
        PaintDirtyRowsFromPicture(session, dc, picture);
    } else {
        for (int row = 0; row < session->rows; row++) {
            if (TermViewRow(session, row)->dirty)
                PaintRowSpan(session, dc, row, 0, session->cols - 1);
        }
    }
    RECT client;
    GetClientRect(session->hwnd, &client);
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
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
    if (!session->connected)
        session->caretVisible = 0;
    // The cursor is not among the rows of a view into history.
    LONG visible = session->caretVisible && session->scrollBack == 0;
    bool changed = (LONG)session->caretSize != session->shownCaretSize
        || visible != session->shownCaretVisible
        || session->cursorCol != session->shownCaretCol
        || session->cursorRow != session->shownCaretRow;
    if (changed && session->hasFocus) {
        const TEXTMETRICA *tm = &session->textMetrics;
        if ((LONG)session->caretSize != session->shownCaretSize) {
            session->caretOffset = session->caretSize < 50 ? tm->tmHeight - 2 : 0;
            CreateCaret(session->hwnd, NULL, tm->tmMaxCharWidth, tm->tmHeight - session->caretOffset);
            session->shownCaretVisible = 0;
            session->shownCaretCol = -1;
            session->shownCaretRow = -1;
        }
        if (session->cursorCol != session->shownCaretCol || session->cursorRow != session->shownCaretRow)
            SetCaretPos(session->cursorCol * CellWidth(session),
                        session->cursorRow * LineHeight(session) + session->caretOffset);
        if (visible != session->shownCaretVisible) {
            if (visible)
                ShowCaret(session->hwnd);
            else
                HideCaret(session->hwnd);
        }
    }
    session->shownCaretVisible = visible;
    session->shownCaretSize = session->caretSize;
    session->shownCaretCol = session->cursorCol;
    session->shownCaretRow = session->cursorRow;
}
