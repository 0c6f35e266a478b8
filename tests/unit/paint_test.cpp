// ctest-lock: desktop
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <string.h>
#include <vector>
#include "term/screen.h"
#include "term/vt.h"
#include "termwin/termwin.h"
#include "testutil.h"

// The palette as the screen module defines it, while that module is not
// part of the library.
extern const COLORREF TermPalette[16] = {
    RGB(0, 0, 0), RGB(0, 0, 128), RGB(0, 128, 0), RGB(0, 128, 128),
    RGB(128, 0, 0), RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 255), RGB(0, 255, 0), RGB(0, 255, 255),
    RGB(255, 0, 0), RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
};

// A 25 x 80 session with 8 x 16 cells, built here so that painting is
// tested on its own.
struct TestScreen {
    // The session reaches rows only through table, whose entries MakeScreen points at rows in
    // order; all three live in one heap block freed by delete.
    TermSession session;
    ScreenRow rows[SCREEN_ROWS];
    ScreenRow *table[SCREEN_ROWS];
};

// Allocates with new, then zeroes the whole block, so every session field not set below is 0: no
// selection, no connection, termType 0, and a view starting at row and column 0. Every cell
// becomes a space with attribute 7, which is ink TermPalette[7] on black paper TermPalette[0].
static TestScreen *MakeScreen(HWND hwnd = NULL)
{
    TestScreen *s = new TestScreen();
    ZeroMemory(s, sizeof *s);
    for (int r = 0; r < SCREEN_ROWS; r++) {
        s->table[r] = &s->rows[r];
        for (int c = 0; c < SCREEN_COLS; c++) {
            s->rows[r].cells[c].ch = ' ';
            s->rows[r].cells[c].attr = 7;
        }
    }
    TermSession *t = &s->session;
    t->hwnd = hwnd;
    t->rows = SCREEN_ROWS;
    t->cols = SCREEN_COLS;
    t->rowTable = s->table;
    t->viewBottom = SCREEN_ROWS - 1;
    t->viewRight = SCREEN_COLS - 1;
    // Fixed 8 x 16 cells keep the pixel arithmetic of the tests below valid without a real font.
    t->textMetrics.tmMaxCharWidth = 8;
    t->textMetrics.tmHeight = 16;
    return s;
}

// Indices of the rows whose dirty flag is set, in ascending order, for comparing against the
// expected lists.
static std::vector<int> DirtyRows(const TermSession *t)
{
    std::vector<int> rows;
    for (int r = 0; r < t->rows; r++) {
        if (t->rowTable[r]->dirty)
            rows.push_back(r);
    }
    return rows;
}

struct RectCase {
    RECT update;
    // Added to tmHeight to give the line height: the case with 2 uses lines of 18 pixels.
    int lineHeightExtra;   // tmExternalLeading
    std::vector<int> rows;
};

class DirtyFromUpdateRect : public testing::TestWithParam<RectCase> {};

TEST_P(DirtyFromUpdateRect, MarksEveryRowTheRectangleTouches)
{
    TestScreen *s = MakeScreen();
    s->session.textMetrics.tmExternalLeading = GetParam().lineHeightExtra;
    MarkRowsInRect(&s->session, &GetParam().update);
    EXPECT_EQ(GetParam().rows, DirtyRows(&s->session));
    delete s;
}

// With 16-pixel lines, the top row is top / 16 and the bottom edge reaches one pixel further, so
// bottoms of 15 and 16 mark row 1 while 14 stays in row 0. Rows are clamped to 0..24: a top of -40
// marks from row 0, and a bottom of 2000 stops at row 24.
INSTANTIATE_TEST_SUITE_P(Rects, DirtyFromUpdateRect, testing::Values(
    RectCase{ { 0, 0, 640, 16 }, 0, { 0, 1 } },
    RectCase{ { 0, 0, 640, 15 }, 0, { 0, 1 } },
    RectCase{ { 0, 0, 640, 14 }, 0, { 0 } },
    RectCase{ { 100, 8, 120, 12 }, 0, { 0 } },           // half a line
    RectCase{ { 0, 24, 10, 40 }, 0, { 1, 2 } },          // across a line border
    RectCase{ { 0, 0, 640, 400 }, 0, [] { std::vector<int> v; for (int i = 0; i < 25; i++) v.push_back(i); return v; }() },
    RectCase{ { 0, 390, 640, 2000 }, 0, { 24 } },        // below the grid
    RectCase{ { 0, 36, 640, 37 }, 2, { 2 } },            // line height 18
    RectCase{ { 0, -40, 640, 5 }, 0, { 0 } }));

TEST(PaintDecisions, HighlightSwapsTheNibblesInsideTheSelection)
{
    // Inside the selection the two nibbles of the attribute swap, exchanging ink and paper: 0x1E
    // shows as 0xE1 and 0x07 as 0x70. The selection is the rectangle of rows 3 to 5 and columns 10
    // to 11, so (3,12) and (6,11) keep their colours. Either selecting or hasSelection turns on
    // the highlight; with both clear, the stored attribute is shown.
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    t->rowTable[3]->cells[10].attr = 0x1E;
    t->rowTable[3]->cells[11].attr = 0x07;
    t->rowTable[9]->cells[10].attr = 0x4F;
    EXPECT_EQ(0x1E, DisplayedAttribute(t, 3, 10));
    // Dragged from bottom-right to top-left: the same rectangle.
    t->selecting = 1;
    t->selAnchorRow = 5;
    t->selAnchorCol = 11;
    t->selEndRow = 3;
    t->selEndCol = 10;
    EXPECT_EQ(0xE1, DisplayedAttribute(t, 3, 10));
    EXPECT_EQ(0x70, DisplayedAttribute(t, 3, 11));
    EXPECT_EQ(0x70, DisplayedAttribute(t, 5, 11));
    EXPECT_EQ(0x07, DisplayedAttribute(t, 3, 12));
    EXPECT_EQ(0x07, DisplayedAttribute(t, 6, 11));
    EXPECT_EQ(0x4F, DisplayedAttribute(t, 9, 10));
    t->selecting = 0;
    t->hasSelection = 1;
    EXPECT_EQ(0xE1, DisplayedAttribute(t, 3, 10));
    t->hasSelection = 0;
    EXPECT_EQ(0x1E, DisplayedAttribute(t, 3, 10));
    delete s;
}

TEST(PaintDecisions, StoredAttributeUpperBitsNeverReachTheColours)
{
    TestScreen *s = MakeScreen();
    s->session.rowTable[0]->cells[0].attr = 0x0123;
    // Only the low byte of the stored attribute picks colours: 0x0123 shows as 0x23.
    EXPECT_EQ(0x23, DisplayedAttribute(&s->session, 0, 0));
    delete s;
}

TEST(PaintDecisions, VtCellsShowConcealReverseScreenAndUnderline)
{
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    t->rowTable[0]->cells[0].attr = 0x1E | CELL_CONCEAL;
    t->rowTable[0]->cells[1].attr = 0x1E | CELL_UNDERLINE;
    // A KORVAN session ignores the upper bits.
    EXPECT_EQ(0x1E, DisplayedAttribute(t, 0, 0));
    EXPECT_FALSE(DisplayedUnderline(t, 0, 1));
    // termType 1 turns on the cell flags: a concealed cell's ink takes its paper colour, so 0x1E
    // shows as 0x11, and only the cell flagged CELL_UNDERLINE is underlined.
    t->termType = 1;
    EXPECT_EQ(0x11, DisplayedAttribute(t, 0, 0));
    EXPECT_EQ(0x1E, DisplayedAttribute(t, 0, 1));
    EXPECT_TRUE(DisplayedUnderline(t, 0, 1));
    EXPECT_FALSE(DisplayedUnderline(t, 0, 0));
    // Reverse screen swaps the nibbles of every cell, blank ones included: 0x1E becomes 0xE1, and
    // a blank 0x07 becomes 0x70.
    t->vtModes.reverseScreen = 1;
    EXPECT_EQ(0xE1, DisplayedAttribute(t, 0, 1));
    EXPECT_EQ(0x70, DisplayedAttribute(t, 5, 5));
    // The selection swaps back what the reverse screen swapped.
    t->hasSelection = 1;
    t->selAnchorRow = t->selEndRow = 5;
    t->selAnchorCol = t->selEndCol = 5;
    EXPECT_EQ(0x07, DisplayedAttribute(t, 5, 5));
    t->hasSelection = 0;
    t->vtModes.reverseScreen = 0;
    // Underline splits runs of equal colours.
    t->rowTable[0]->cells[0].attr = 0x1E;
    for (int c = 2; c < 80; c++)
        t->rowTable[0]->cells[c].attr = 0x1E;
    // Cells 0 and 2..79 are plain 0x1E and cell 1 is 0x1E with underline, so the runs are 0..0,
    // 1..1 and 2..79.
    EXPECT_EQ(0, PaintRunEnd(t, 0, 0, 79));
    EXPECT_EQ(1, PaintRunEnd(t, 0, 1, 79));
    EXPECT_EQ(79, PaintRunEnd(t, 0, 2, 79));
    delete s;
}

// Splits columns c0..c1 into inclusive [start, end] pairs by calling PaintRunEnd repeatedly; each
// call gives the last column of the run starting at c, at most c1, and the next run starts one
// column later. The loop ends only because each returned end is at least c.
static std::vector<std::pair<int, int>> Runs(const TermSession *t, int row, int c0, int c1)
{
    std::vector<std::pair<int, int>> runs;
    for (int c = c0; c <= c1;) {
        int end = PaintRunEnd(t, row, c, c1);
        runs.push_back({ c, end });
        c = end + 1;
    }
    return runs;
}

TEST(PaintDecisions, RunsSplitWhereTheDisplayedAttributeChanges)
{
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    for (int c = 10; c < 20; c++)
        t->rowTable[2]->cells[c].attr = 0x1F;
    t->rowTable[2]->cells[79].attr = 0x70;
    typedef std::vector<std::pair<int, int>> V;
    EXPECT_EQ((V{ { 0, 79 } }), Runs(t, 0, 0, 79));
    EXPECT_EQ((V{ { 0, 9 }, { 10, 19 }, { 20, 78 }, { 79, 79 } }), Runs(t, 2, 0, 79));
    EXPECT_EQ((V{ { 12, 19 }, { 20, 30 } }), Runs(t, 2, 12, 30));
    EXPECT_EQ((V{ { 5, 5 } }), Runs(t, 2, 5, 5));
    // A selection over columns 15 to 24 splits the runs at its edges.
    t->hasSelection = 1;
    t->selAnchorRow = 0;
    t->selEndRow = 4;
    t->selAnchorCol = 15;
    t->selEndCol = 24;
    EXPECT_EQ((V{ { 0, 9 }, { 10, 14 }, { 15, 19 }, { 20, 24 }, { 25, 78 }, { 79, 79 } }), Runs(t, 2, 0, 79));
    // Characters never split a run: only attributes do.
    t->hasSelection = 0;
    t->rowTable[0]->cells[3].ch = 0xC9;
    EXPECT_EQ((V{ { 0, 79 } }), Runs(t, 0, 0, 79));
    delete s;
}

// Paints into a memory bitmap of the grid's size plus a margin.
struct MemoryCanvas {
    // dc is the memory DC, bitmap the bitmap selected into it, and old the object it replaced,
    // which FreeCanvas selects back.
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// The bitmap is made compatible with the screen DC because one compatible with a fresh memory DC
// would be monochrome. It is filled white, so any pixel the painting did not touch reads RGB(255,
// 255, 255).
static MemoryCanvas MakeCanvas(int width, int height)
{
    MemoryCanvas m;
    HDC screen = GetDC(NULL);
    m.dc = CreateCompatibleDC(screen);
    m.bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(NULL, screen);
    m.old = SelectObject(m.dc, m.bitmap);
    RECT all = { 0, 0, width, height };
    FillRect(m.dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    return m;
}

static void FreeCanvas(MemoryCanvas &m)
{
    // The original object goes back first, since a bitmap still selected into a DC cannot be
    // deleted.
    SelectObject(m.dc, m.old);
    DeleteObject(m.bitmap);
    DeleteDC(m.dc);
}

TEST(PaintRowSpan, PaintsCellBackgroundsAndClearsTheDirtyFlag)
{
    // Uses the stock font's real metrics, so the cell positions sampled below match what
    // PaintRowSpan draws. Paper is the high nibble: 0x4E gives TermPalette[4], RGB(128, 0, 0). The
    // samples are the top-left pixel of cell 4, the bottom-right pixel of cell 5, and cell 6,
    // which keeps black paper.
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    MemoryCanvas m = MakeCanvas(640, 400);
    t->font = (HFONT)GetStockObject(OEM_FIXED_FONT);
    HGDIOBJ old = SelectObject(m.dc, t->font);
    TEXTMETRICA tm;
    GetTextMetricsA(m.dc, &tm);
    SelectObject(m.dc, old);
    t->textMetrics = tm;
    int cw = tm.tmMaxCharWidth, lh = tm.tmHeight;
    t->rowTable[1]->cells[4].attr = 0x4E;   // yellow on red
    t->rowTable[1]->cells[5].attr = 0x20;   // black on green
    t->rowTable[1]->dirty = 1;
    PaintRowSpan(t, m.dc, 1, 0, 79);
    EXPECT_EQ(0u, t->rowTable[1]->dirty);
    EXPECT_EQ(RGB(128, 0, 0), GetPixel(m.dc, 4 * cw, lh + 1));
    EXPECT_EQ(RGB(0, 128, 0), GetPixel(m.dc, 5 * cw + cw - 1, 2 * lh - 1));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(m.dc, 6 * cw, lh + 1));
    // Row 0 was not painted.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(m.dc, 0, 0));
    FreeCanvas(m);
    delete s;
}

TEST(PaintRowSpan, RowOutsideTheViewStaysDirty)
{
    // The view covers rows 2..10 and columns 5..40. Rows 1 and 11 lie outside it, and the spans
    // 41..79 and 0..4 of row 5 miss its columns, so those calls leave every flag set. The span
    // 0..5 overlaps column 5, so row 5 is painted and cleared.
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    MemoryCanvas m = MakeCanvas(640, 400);
    t->viewTop = 2;
    t->viewBottom = 10;
    t->viewLeft = 5;
    t->viewRight = 40;
    t->rowTable[1]->dirty = 1;
    t->rowTable[11]->dirty = 1;
    t->rowTable[5]->dirty = 1;
    PaintRowSpan(t, m.dc, 1, 0, 79);
    PaintRowSpan(t, m.dc, 11, 0, 79);
    PaintRowSpan(t, m.dc, 5, 41, 79);
    PaintRowSpan(t, m.dc, 5, 0, 4);
    EXPECT_EQ((std::vector<int>{ 1, 5, 11 }), DirtyRows(t));
    PaintRowSpan(t, m.dc, 5, 0, 5);
    EXPECT_EQ((std::vector<int>{ 1, 11 }), DirtyRows(t));
    FreeCanvas(m);
    delete s;
}

// Default handling only, for windows that need no test behaviour.
static LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The terminal window's handling of the paint timer.
static TermSession *TimerSession;
// The procedure reaches the session only through the static TimerSession. Only the paint timer's
// ID goes to TermPaintTimer, and only while TimerSession is set; everything else falls to
// DefWindowProcA.
static LRESULT CALLBACK PaintTimerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && wParam == PAINT_TIMER_ID && TimerSession) {
        TermPaintTimer(TimerSession);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST(TermRepaint, RequestsAreNotedAndPaintedWhenDueOrLater)
{
    HWND hwnd = CreateHiddenWindow(PaintTimerProc);
    ASSERT_NE(nullptr, hwnd);
    TestScreen *s = MakeScreen(hwnd);
    TermSession *t = &s->session;
    t->rowTable[7]->dirty = 1;
    // With lastPaintTick just set, TermPaintLater only notes the request: paintDue and
    // paintTimerSet become 1 and rows 7 and 8 stay dirty, also after a second call.
    t->lastPaintTick = GetTickCount();
    TermPaintLater(t);
    EXPECT_EQ(1u, t->paintDue);
    EXPECT_EQ(1u, t->paintTimerSet);
    t->cursorRow = 7;
    t->rowTable[8]->dirty = 1;
    TermPaintLater(t);
    EXPECT_EQ((std::vector<int>{ 7, 8 }), DirtyRows(t));
    // Due now, whatever the time: both rows and the caret, once.
    TermPaintDue(t);
    EXPECT_TRUE(DirtyRows(t).empty());
    // shownCaretRow records where the caret was placed: the cursor row, 7.
    EXPECT_EQ(7, t->shownCaretRow);
    EXPECT_EQ(0u, t->paintDue);
    EXPECT_EQ(0u, t->paintTimerSet);
    // Nothing due: nothing painted.
    t->rowTable[2]->dirty = 1;   // marked by a bulk command, painted later
    TermPaintDue(t);
    TermPaintPaced(t);
    EXPECT_EQ((std::vector<int>{ 2 }), DirtyRows(t));
    // The timer paints what is due once data stops.
    TimerSession = t;
    TermPaintLater(t);
    // Pumps messages for up to 5000 ms until the timer's handler has cleared paintDue; the lambda
    // receives the session back through the void pointer. Every dirty row, row 2 included, must
    // then be painted and the timer flag cleared.
    EXPECT_TRUE(PumpUntil([](void *t) { return ((TermSession *)t)->paintDue == 0; }, t, 5000));
    EXPECT_TRUE(DirtyRows(t).empty());
    EXPECT_EQ(0u, t->paintTimerSet);
    // Cleared before the session is deleted, so a late WM_TIMER falls to the default handling.
    TimerSession = NULL;
    delete s;
    DestroyWindow(hwnd);
}

TEST(UpdateCaret, NoCursorWithoutAConnection)
{
    // Without connected set, UpdateCaret turns caretVisible off yet records the shown state,
    // hidden with size 100 at (4,9), even with no window.
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    t->caretVisible = 1;
    t->caretSize = 100;
    t->cursorRow = 4;
    t->cursorCol = 9;
    UpdateCaret(t);
    EXPECT_EQ(0u, t->caretVisible);
    EXPECT_EQ(0, t->shownCaretVisible);
    EXPECT_EQ(100, t->shownCaretSize);
    EXPECT_EQ(4, t->shownCaretRow);
    EXPECT_EQ(9, t->shownCaretCol);
    delete s;
}

TEST(UpdateCaret, UnderlineSitsAtTheBottomOfTheCellBlockFillsIt)
{
    HWND hwnd = CreateHiddenWindow(PlainProc);
    TestScreen *s = MakeScreen(hwnd);
    TermSession *t = &s->session;
    t->connected = 1;
    t->hasFocus = 1;
    // -1 differs from any size asked for. Size 10 gives the caret offset 14 within the 16-pixel
    // line, placed at x = 3 * 8 = 24 and y = 2 * 16 + 14 = 46; size 100 fills the cell, with
    // offset 0 and y = 32.
    t->shownCaretSize = -1;
    t->caretVisible = 1;
    t->caretSize = 10;
    t->cursorRow = 2;
    t->cursorCol = 3;
    UpdateCaret(t);
    EXPECT_EQ(14, t->caretOffset);
    POINT p;
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(24, p.x);
    EXPECT_EQ(2 * 16 + 14, p.y);
    t->caretSize = 100;
    UpdateCaret(t);
    EXPECT_EQ(0, t->caretOffset);
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(32, p.y);
    DestroyCaret();
    delete s;
    DestroyWindow(hwnd);
}

// The project's raster font, beside the test programs.
static bool AddRasterFont(char *path, int size)
{
    // Puts the font file name in place of the file name after the last backslash of the
    // executable's path. The +11 check leaves room for that 10-character name and its terminator.
    // Returns false if the path has no backslash or no room, or if no font was added.
    GetModuleFileNameA(NULL, path, size);
    char *slash = strrchr(path, '\\');
    if (!slash || (int)(slash + 1 - path) + 11 > size)
        return false;
    lstrcpyA(slash + 1, "DOSAPP.FON");
    return AddFontResourceA(path) > 0;
}

// Asks for the exact width and height in the OEM character set; the tests check that the width
// obtained matches.
static HFONT MakeRasterFont(int width, int height)
{
    return CreateFontA(height, width, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "KORVAN DOS");
}

struct FontSize {
    int width, height;
};

class RasterFontPainting : public testing::TestWithParam<FontSize> {};

// Painted through the glyph masks, every pixel is what the text calls with
// one advance per cell draw, and only dirty rows are touched.
TEST_P(RasterFontPainting, SamePixelsAsTextCallsWithCellAdvances)
{
    char path[MAX_PATH];
    ASSERT_TRUE(AddRasterFont(path, sizeof path));
    HFONT font = MakeRasterFont(GetParam().width, GetParam().height);
    ASSERT_NE(nullptr, font);
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    t->font = font;
    // Pass 0 paints into fast with cellAdvance set, and pass 1 into slow with it clear; every
    // pixel of the four painted rows must then match.
    MemoryCanvas fast = MakeCanvas(1000, 800);
    MemoryCanvas slow = MakeCanvas(1000, 800);
    HGDIOBJ old = SelectObject(fast.dc, font);
    GetTextMetricsA(fast.dc, &t->textMetrics);
    // This raster font must pass FontAdvancesByCells.
    EXPECT_TRUE(FontAdvancesByCells(fast.dc, &t->textMetrics));
    SelectObject(fast.dc, old);
    EXPECT_EQ(GetParam().width, t->textMetrics.tmMaxCharWidth);
    // Every character code, in runs of changing colour, part of it selected.
    for (int i = 0; i < 4 * SCREEN_COLS; i++) {
        ScreenCell *cell = &t->rowTable[i / SCREEN_COLS]->cells[i % SCREEN_COLS];
        cell->ch = (BYTE)i;
        // Attributes alternate every 7 cells between 0x1E and paper 7, whose ink steps every 13
        // cells, so runs of many lengths and colours cross the selection edges.
        cell->attr = (WORD)(i / 7 % 2 ? 0x1E : 0x70 + i / 13 % 16);
    }
    t->hasSelection = 1;
    // Anchor (2,30) and end (1,9) select rows 1 to 2, columns 9 to 30.
    t->selAnchorRow = 2;
    t->selAnchorCol = 30;
    t->selEndRow = 1;
    t->selEndCol = 9;
    int cw = t->textMetrics.tmMaxCharWidth, lh = t->textMetrics.tmHeight;
    for (int pass = 0; pass < 2; pass++) {
        t->cellAdvance = pass == 0;
        HDC dc = pass == 0 ? fast.dc : slow.dc;
        // A gap between dirty rows, painted afterwards on its own.
        t->rowTable[0]->dirty = t->rowTable[1]->dirty = t->rowTable[3]->dirty = 1;
        PaintDirtyRows(t, dc);
        EXPECT_TRUE(DirtyRows(t).empty());
        // Row 2 was not dirty, so the middle of its line must still be canvas white.
        EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 5, 2 * lh + lh / 2)) << "row 2 painted while clean";
        t->rowTable[2]->dirty = 1;
        PaintDirtyRows(t, dc);
        EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 5, 4 * lh + 1)) << "row 4 painted while clean";
    }
    int differing = 0;
    for (int y = 0; y < 4 * lh; y++) {
        for (int x = 0; x < SCREEN_COLS * cw; x++)
            differing += GetPixel(fast.dc, x, y) != GetPixel(slow.dc, x, y);
    }
    EXPECT_EQ(0, differing);
    // Glyphs were drawn: the first row is not all background.
    int inked = 0;
    for (int y = 0; y < lh; y++) {
        for (int x = 0; x < SCREEN_COLS * cw; x++)
            inked += GetPixel(fast.dc, x, y) != GetPixel(fast.dc, 0, 0);
    }
    // The threshold is one full pixel line of the row, 640 pixels for 8-pixel cells.
    EXPECT_GT(inked, SCREEN_COLS * cw);
    FreeCanvas(fast);
    FreeCanvas(slow);
    delete s;
    FreeGlyphPicture();
    DeleteObject(font);
    RemoveFontResourceA(path);
}

// Four cell sizes, with widths 6, 8 and 12, so masks of different widths are compared.
INSTANTIATE_TEST_SUITE_P(Sizes, RasterFontPainting, testing::Values(
    FontSize{ 8, 16 }, FontSize{ 8, 14 }, FontSize{ 6, 12 }, FontSize{ 12, 24 }));

// VT cells: the underline is the bottom pixel row in the ink colour and a
// concealed cell shows its paper only, the same through the glyph masks
// and through text calls.
TEST(RasterFontPainting, VtUnderlineAndConcealSameBothWays)
{
    // Every cell is 0x1E, ink 14 on paper 1; columns 0..19 are underlined, 20..39 concealed, and
    // the rest plain. Concealed cells may hold only paper pixels, the bottom line of underlined
    // cells must be all ink, and a plain cell's bottom-right pixel must stay paper.
    char path[MAX_PATH];
    ASSERT_TRUE(AddRasterFont(path, sizeof path));
    HFONT font = MakeRasterFont(8, 16);
    ASSERT_NE(nullptr, font);
    TestScreen *s = MakeScreen();
    TermSession *t = &s->session;
    t->termType = 1;
    t->font = font;
    MemoryCanvas fast = MakeCanvas(700, 100);
    MemoryCanvas slow = MakeCanvas(700, 100);
    HGDIOBJ old = SelectObject(fast.dc, font);
    GetTextMetricsA(fast.dc, &t->textMetrics);
    SelectObject(fast.dc, old);
    for (int c = 0; c < SCREEN_COLS; c++) {
        ScreenCell *cell = &t->rowTable[0]->cells[c];
        cell->ch = (BYTE)('A' + c % 26);
        cell->attr = (WORD)(0x1E | (c < 20 ? CELL_UNDERLINE : c < 40 ? CELL_CONCEAL : 0));
    }
    int lh = t->textMetrics.tmHeight;
    for (int pass = 0; pass < 2; pass++) {
        t->cellAdvance = pass == 0;
        t->rowTable[0]->dirty = 1;
        PaintDirtyRows(t, pass == 0 ? fast.dc : slow.dc);
    }
    int differing = 0, concealedInk = 0;
    for (int y = 0; y < lh; y++) {
        for (int x = 0; x < SCREEN_COLS * 8; x++) {
            differing += GetPixel(fast.dc, x, y) != GetPixel(slow.dc, x, y);
            if (x >= 20 * 8 && x < 40 * 8)
                concealedInk += GetPixel(fast.dc, x, y) != TermPalette[1];
        }
    }
    EXPECT_EQ(0, differing);
    EXPECT_EQ(0, concealedInk);
    for (int x = 0; x < 20 * 8; x++)
        ASSERT_EQ(TermPalette[14], GetPixel(fast.dc, x, lh - 1)) << x;
    EXPECT_EQ(TermPalette[1], GetPixel(fast.dc, 50 * 8 + 7, lh - 1));
    FreeCanvas(fast);
    FreeCanvas(slow);
    delete s;
    FreeGlyphPicture();
    DeleteObject(font);
    RemoveFontResourceA(path);
}

TEST(FontAdvancesByCells, NotForScalableFonts)
{
    // Only a font the system reports as vector or TrueType is checked: FontAdvancesByCells must
    // refuse it. If a raster font is substituted, nothing is asserted.
    HDC dc = CreateCompatibleDC(NULL);
    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_ONLY_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    if (tm.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) {
        EXPECT_FALSE(FontAdvancesByCells(dc, &tm));
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

// A shown window on the screen, so that the caret really inverts pixels.
static HWND CreateShownWindow(void)
{
    // A topmost visible popup at the screen origin, 640 x 400, so that GetDC reads screen pixels
    // the caret inverts. Registering again fails because the class already exists, and the window
    // is then made from the first registration.
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "PaintTestShown";
    RegisterClassA(&wc);
    return CreateWindowExA(WS_EX_TOPMOST, "PaintTestShown", NULL, WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, NULL, NULL,
                           wc.hInstance, NULL);
}

// The bottom pixel line of a cell: the caret covers it in both shapes, and a
// blank cell of attribute 7 is black there.
static COLORREF CellBottom(HWND hwnd, int row, int col)
{
    HDC dc = GetDC(hwnd);
    COLORREF pixel = GetPixel(dc, col * 8 + 3, row * 16 + 15);
    ReleaseDC(hwnd, dc);
    return pixel;
}

struct CaretCase {
    // The size is compared with 50: below it the caret is an underline at offset 14, as the check
    // on y shows. newVisible 0 asks for a hidden caret.
    const char *name;
    int dirtyRow;       // row painted over, or -1
    int newRow;         // where the cursor goes
    int newCol;
    int newSize;        // caret size asked for
    DWORD newVisible;
};

class RepaintCaret : public testing::TestWithParam<CaretCase> {};

// The bottom line of a blank cell: its background, inverted where the caret is.
static COLORREF ExpectedBottom(const TermSession *t, int row, int col, bool caretThere)
{
    // Paper is the high nibble, so 0x47 gives TermPalette[4]; the caret inverts by XOR with white,
    // which turns black paper white.
    COLORREF paper = TermPalette[(t->rowTable[row]->cells[col].attr & 0xF0) / 16];
    return caretThere ? paper ^ RGB(255, 255, 255) : paper;
}

// However painting hides and moves the caret, it ends on the cursor, shown
// exactly when the session asks for it, and the cells it left show what
// they hold.
TEST_P(RepaintCaret, EndsOnTheCursorInTheAskedState)
{
    const CaretCase &c = GetParam();
    HWND hwnd = CreateShownWindow();
    ASSERT_NE(nullptr, hwnd);
    TestScreen *s = MakeScreen(hwnd);
    TermSession *t = &s->session;
    for (int r = 0; r < SCREEN_ROWS; r++)
        t->rowTable[r]->dirty = 1;
    // Paints the whole blank grid first, then shows a block caret at (5,3), whose bottom line must
    // read white over black paper.
    TermRepaint(t);
    ASSERT_EQ(RGB(0, 0, 0), CellBottom(hwnd, 5, 3));
    t->connected = 1;
    t->hasFocus = 1;
    t->shownCaretSize = -1;
    t->caretVisible = 1;
    t->caretSize = 100;
    t->cursorRow = 5;
    t->cursorCol = 3;
    UpdateCaret(t);
    ASSERT_EQ(RGB(255, 255, 255), CellBottom(hwnd, 5, 3));
    for (int pass = 0; pass < 2; pass++) {
        // The painted row changes colour under the caret and beside it; the
        // second time only the colour changes.
        if (c.dirtyRow >= 0) {
            for (int col = 0; col < SCREEN_COLS; col++)
                t->rowTable[c.dirtyRow]->cells[col].attr = (WORD)(pass == 0 ? 0x17 : 0x47);
            t->rowTable[c.dirtyRow]->dirty = 1;
        }
        t->cursorRow = c.newRow;
        t->cursorCol = c.newCol;
        t->caretSize = (DWORD)c.newSize;
        t->caretVisible = c.newVisible;
        TermRepaint(t);
        EXPECT_TRUE(DirtyRows(t).empty());
        POINT p;
        ASSERT_TRUE(GetCaretPos(&p));
        EXPECT_EQ(c.newCol * 8, p.x);
        // y is row * 16, plus 14 for sizes under 50; in PaintedOverNewShape, row 6 with size 10
        // gives 110.
        EXPECT_EQ(c.newRow * 16 + (c.newSize < 50 ? 14 : 0), p.y);
        EXPECT_EQ(ExpectedBottom(t, c.newRow, c.newCol, c.newVisible != 0), CellBottom(hwnd, c.newRow, c.newCol))
            << "at the cursor, pass " << pass;
        // If the cursor left (5,3), that cell must show plain paper with no leftover inverted
        // pixel; (5,10) is never under the caret and shows that painting alone inverted nothing.
        bool left = c.newRow != 5 || c.newCol != 3;
        if (left) {
            EXPECT_EQ(ExpectedBottom(t, 5, 3, false), CellBottom(hwnd, 5, 3)) << "left behind, pass " << pass;
        }
        EXPECT_EQ(ExpectedBottom(t, 5, 10, false), CellBottom(hwnd, 5, 10)) << "beside, pass " << pass;
    }
    DestroyCaret();
    delete s;
    DestroyWindow(hwnd);
}

// The cases combine the row painted (the old cursor row, another row or none) with a cursor that
// moves to another row, moves along its row or stays, and with a change to the underline shape or
// to a hidden caret.
INSTANTIATE_TEST_SUITE_P(Cases, RepaintCaret, testing::Values(
    CaretCase{ "PaintedOverAndMoved", 5, 6, 7, 100, 1 },
    CaretCase{ "PaintedOverMovedAlongTheRow", 5, 5, 4, 100, 1 },
    CaretCase{ "PaintedOverStaying", 5, 5, 3, 100, 1 },
    CaretCase{ "OtherRowPaintedMoved", 9, 6, 7, 100, 1 },
    CaretCase{ "OtherRowPaintedMovedOnIt", 9, 9, 7, 100, 1 },
    CaretCase{ "NothingPaintedMoved", -1, 6, 7, 100, 1 },
    CaretCase{ "PaintedOverNewShape", 5, 6, 7, 10, 1 },
    CaretCase{ "PaintedOverNewShapeStaying", 5, 5, 3, 10, 1 },
    CaretCase{ "PaintedOverHidden", 5, 6, 7, 100, 0 },
    CaretCase{ "PaintedOverHiddenStaying", 5, 5, 3, 100, 0 },
    CaretCase{ "PaintedOverNewShapeHidden", 5, 5, 3, 10, 0 }),
    [](const testing::TestParamInfo<CaretCase> &info) { return std::string(info.param.name); });
