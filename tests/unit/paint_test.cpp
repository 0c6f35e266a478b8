#include <windows.h>
#include <gtest/gtest.h>
#include <vector>
#include "term/screen.h"
#include "term/termwin.h"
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
    TermSession session;
    ScreenRow rows[SCREEN_ROWS];
    ScreenRow *table[SCREEN_ROWS];
};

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
    t->textMetrics.tmMaxCharWidth = 8;
    t->textMetrics.tmHeight = 16;
    return s;
}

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
    EXPECT_EQ(0x23, DisplayedAttribute(&s->session, 0, 0));
    delete s;
}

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
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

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
    SelectObject(m.dc, m.old);
    DeleteObject(m.bitmap);
    DeleteDC(m.dc);
}

TEST(PaintRowSpan, PaintsCellBackgroundsAndClearsTheDirtyFlag)
{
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

static LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST(TermRepaint, DeferredDuringABlockAndDoneOnceAtItsEnd)
{
    HWND hwnd = CreateHiddenWindow(PlainProc);
    ASSERT_NE(nullptr, hwnd);
    TestScreen *s = MakeScreen(hwnd);
    TermSession *t = &s->session;
    t->rowTable[7]->dirty = 1;
    TermBeginDeferredPaint(t);
    TermRepaint(t);
    EXPECT_EQ((std::vector<int>{ 7 }), DirtyRows(t));
    t->cursorRow = 7;
    t->rowTable[8]->dirty = 1;
    TermRepaint(t);
    EXPECT_EQ((std::vector<int>{ 7, 8 }), DirtyRows(t));
    TermEndDeferredPaint(t);
    EXPECT_TRUE(DirtyRows(t).empty());
    EXPECT_EQ(7, t->shownCaretRow);
    // Outside a block, painting is immediate again.
    t->rowTable[3]->dirty = 1;
    TermRepaint(t);
    EXPECT_TRUE(DirtyRows(t).empty());
    delete s;
    DestroyWindow(hwnd);
}

TEST(TermRepaint, BlockWithoutRepaintRequestPaintsNothing)
{
    HWND hwnd = CreateHiddenWindow(PlainProc);
    TestScreen *s = MakeScreen(hwnd);
    TermSession *t = &s->session;
    TermBeginDeferredPaint(t);
    t->rowTable[2]->dirty = 1;   // marked by a bulk command, painted later
    TermEndDeferredPaint(t);
    EXPECT_EQ((std::vector<int>{ 2 }), DirtyRows(t));
    delete s;
    DestroyWindow(hwnd);
}

TEST(UpdateCaret, NoCursorWithoutAConnection)
{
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
