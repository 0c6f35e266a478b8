/*
 * Tests the 25-by-80 text screen: creation, palette, cell lookup, single characters with and
 * without auto-wrap, text runs, rectangle fills and rectangle scrolls. The ScreenTest fixture
 * gives row r the letter 'A' + r with attribute r in every cell. As a result, Column() reads any
 * column top-down as a 25-letter string, and a column equal to Untouched shows nothing moved
 * there. SetUp clears every dirty mark, so DirtyRows() reports only rows marked by the call under
 * test. The scroll cases run as a parameterized suite against the same pattern.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include "term/screen.h"

namespace {

struct ScreenTest : testing::Test {
    TermSession *s = nullptr;

    void SetUp() override
    {
        // An arbitrary handle value; the tests only compare it and never use it as a window.
        s = TermSessionCreateScreen((HWND)0x1234);
        ASSERT_NE(s, nullptr);
        // Row r holds the letter 'A' + r with attribute r in every column.
        for (int r = 0; r < 25; r++)
            for (int c = 0; c < 80; c++) {
                s->rowTable[r]->cells[c].ch = (BYTE)('A' + r);
                s->rowTable[r]->cells[c].attr = (WORD)r;
            }
        // Cells written with these defaults can be told apart from the pattern, except in row 7,
        // whose pattern attribute is also 7.
        s->attr = 7;
        s->fillAttr = 7;
        ClearDirty();
    }
    void TearDown() override { TermSessionFree(s); }

    void ClearDirty()
    {
        for (int r = 0; r < 25; r++)
            s->rowTable[r]->dirty = 0;
    }
    // One character per row: the cell's character, for a column.
    std::string Column(int col)
    {
        std::string out;
        for (int r = 0; r < 25; r++)
            out += (char)s->rowTable[r]->cells[col].ch;
        return out;
    }
    // One 'D' per dirty row and '.' otherwise, so one string comparison checks all 25 rows.
    std::string DirtyRows()
    {
        std::string out;
        for (int r = 0; r < 25; r++)
            out += s->rowTable[r]->dirty ? 'D' : '.';
        return out;
    }
};

// The column text of the fixture's pattern, one letter per row from row 0 to row 24.
const char *const Untouched = "ABCDEFGHIJKLMNOPQRSTUVWXY";

TEST(Screen, CreateSetsGeometryAndZeroCells)
{
    TermSession *s = TermSessionCreateScreen((HWND)0x42);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->hwnd, (HWND)0x42);
    EXPECT_EQ(s->rows, 25);
    EXPECT_EQ(s->cols, 80);
    EXPECT_EQ(s->viewTop, 0);
    EXPECT_EQ(s->viewBottom, 24);
    EXPECT_EQ(s->viewLeft, 0);
    EXPECT_EQ(s->viewRight, 79);
    EXPECT_EQ(s->cursorRow, 0);
    EXPECT_EQ(s->cursorCol, 0);
    EXPECT_EQ(s->host, nullptr);
    EXPECT_EQ(s->state, nullptr);
    ASSERT_NE(s->rowTable, nullptr);
    for (int r = 0; r < 25; r++) {
        ASSERT_NE(s->rowTable[r], nullptr);
        EXPECT_EQ(s->rowTable[r]->dirty, 0u);
        for (int c = 0; c < 80; c++) {
            EXPECT_EQ(s->rowTable[r]->cells[c].ch, 0);
            EXPECT_EQ(s->rowTable[r]->cells[c].attr, 0);
        }
    }
    TermSessionFree(s);
    // Freeing a null session must be accepted without effect.
    TermSessionFree(nullptr);
}

TEST(Screen, PaletteIsThePcTextPalette)
{
    // Entries 0 to 7 are half intensity with light gray at 7; entries 8 to 15 are full intensity,
    // starting with dark gray.
    const COLORREF expected[16] = {
        RGB(0, 0, 0), RGB(0, 0, 128), RGB(0, 128, 0), RGB(0, 128, 128),
        RGB(128, 0, 0), RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(0, 0, 255), RGB(0, 255, 0), RGB(0, 255, 255),
        RGB(255, 0, 0), RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
    };
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(TermPalette[i], expected[i]) << "index " << i;
}

TEST_F(ScreenTest, CellAtIsBoundedToTheGrid)
{
    EXPECT_EQ(ScreenCellAt(s, 0, 0), &s->rowTable[0]->cells[0]);
    EXPECT_EQ(ScreenCellAt(s, 24, 79), &s->rowTable[24]->cells[79]);
    EXPECT_EQ(ScreenCellAt(s, -1, 0), nullptr);
    EXPECT_EQ(ScreenCellAt(s, 0, -1), nullptr);
    EXPECT_EQ(ScreenCellAt(s, 25, 0), nullptr);
    EXPECT_EQ(ScreenCellAt(s, 0, 80), nullptr);
}

TEST_F(ScreenTest, PutCharStoresAttributeAdvancesAndMarksRow)
{
    s->cursorRow = 3;
    s->cursorCol = 10;
    s->attr = 0xF1;
    ScreenPutChar(s, 0xDB);
    EXPECT_EQ(s->rowTable[3]->cells[10].ch, 0xDB);
    EXPECT_EQ(s->rowTable[3]->cells[10].attr, 0xF1);
    EXPECT_EQ(s->cursorRow, 3);
    EXPECT_EQ(s->cursorCol, 11);
    EXPECT_EQ(DirtyRows(), "...D.....................");
}

// Without autoWrap, each later character overwrites column 79 and the cursor stays there; column
// 78 and row 6 keep their letters.
TEST_F(ScreenTest, PutCharInLastColumnWithoutWrapOverwrites)
{
    s->cursorRow = 5;
    s->cursorCol = 79;
    ScreenPutChar(s, '1');
    ScreenPutChar(s, '2');
    ScreenPutChar(s, '3');
    EXPECT_EQ(s->rowTable[5]->cells[79].ch, '3');
    EXPECT_EQ(s->rowTable[5]->cells[78].ch, 'F');
    EXPECT_EQ(s->rowTable[6]->cells[0].ch, 'G');
    EXPECT_EQ(s->cursorRow, 5);
    EXPECT_EQ(s->cursorCol, 79);
}

TEST_F(ScreenTest, PutCharInLastColumnWithWrapMovesToNextRow)
{
    s->autoWrap = 1;
    s->cursorRow = 5;
    s->cursorCol = 79;
    ScreenPutChar(s, '1');
    EXPECT_EQ(s->rowTable[5]->cells[79].ch, '1');
    EXPECT_EQ(s->cursorRow, 6);
    EXPECT_EQ(s->cursorCol, 0);
    // Wrapping only moves the cursor; nothing is written to row 6 until the next character.
    EXPECT_EQ(Column(0), Untouched);
}

// The '*' lands in (24,79), then the screen scrolls up one row. Row 23 now holds the old bottom
// row with its '*' at attribute 7, and row 22 holds old row 23 with attribute 23. The new bottom
// row is blank in fillAttr 0x1E, and every row is dirty because every row moved.
TEST_F(ScreenTest, PutCharAtBottomRightWithWrapScrollsScreen)
{
    s->autoWrap = 1;
    s->fillAttr = 0x1E;
    s->cursorRow = 24;
    s->cursorCol = 79;
    ScreenPutChar(s, '*');
    EXPECT_EQ(s->cursorRow, 24);
    EXPECT_EQ(s->cursorCol, 0);
    EXPECT_EQ(Column(0), "BCDEFGHIJKLMNOPQRSTUVWXY ");
    EXPECT_EQ(Column(79), "BCDEFGHIJKLMNOPQRSTUVWX* ");
    EXPECT_EQ(s->rowTable[23]->cells[79].attr, 7);
    EXPECT_EQ(s->rowTable[22]->cells[0].attr, 23);
    for (int c = 0; c < 80; c++)
        EXPECT_EQ(s->rowTable[24]->cells[c].attr, 0x1E);
    EXPECT_EQ(DirtyRows(), std::string(25, 'D'));
}

// Each pair starts the cursor outside the grid; only the cursor's final place is checked, not
// where the character went.
TEST_F(ScreenTest, PutCharWithStrayCursorStaysInsideTheGrid)
{
    const LONG rows[] = {25, 300, -1, 0};
    const LONG cols[] = {0, 80, 5000, -7};
    for (int i = 0; i < 4; i++) {
        s->cursorRow = rows[i];
        s->cursorCol = cols[i];
        ScreenPutChar(s, 'z');
        EXPECT_GE(s->cursorRow, 0);
        EXPECT_LT(s->cursorRow, 25);
        EXPECT_GE(s->cursorCol, 0);
        EXPECT_LT(s->cursorCol, 80);
    }
}

// A run of text ends exactly as the same bytes put one by one: wrap on and
// off, from any column of the last rows, short and several rows long.
TEST_F(ScreenTest, PutTextIsPutCharByteByByte)
{
    TermSession *ref = TermSessionCreateScreen((HWND)0x1234);
    ASSERT_NE(ref, nullptr);
    // Lengths cover empty, short, one row exactly and one more, two rows and more. 2100 is more
    // than the 2000 cells of the screen, so that run scrolls many times.
    const int lengths[] = { 0, 1, 2, 79, 80, 81, 160, 161, 250, 2100 };
    const int cols[] = { 0, 1, 40, 78, 79 };
    BYTE text[2100];
    for (int i = 0; i < 2100; i++)
        text[i] = (BYTE)(32 + i % 200);
    for (int wrap = 0; wrap < 2; wrap++) {
        for (int col : cols) {
            for (int row : { 0, 23, 24 }) {
                for (int length : lengths) {
                    // Both sessions start each round from the same cells, dirty marks, wrap mode,
                    // attributes and cursor.
                    for (TermSession *t : { s, ref }) {
                        for (int r = 0; r < 25; r++) {
                            for (int c = 0; c < 80; c++) {
                                t->rowTable[r]->cells[c].ch = (BYTE)('A' + r);
                                t->rowTable[r]->cells[c].attr = (WORD)r;
                            }
                            t->rowTable[r]->dirty = 0;
                        }
                        t->autoWrap = (DWORD)wrap;
                        t->attr = 0x1E;
                        t->fillAttr = 0x40;
                        t->cursorRow = row;
                        t->cursorCol = col;
                    }
                    ScreenPutText(s, text, length);
                    for (int i = 0; i < length; i++)
                        ScreenPutChar(ref, text[i]);
                    std::string where = "wrap " + std::to_string(wrap) + " row " + std::to_string(row) + " col " +
                        std::to_string(col) + " length " + std::to_string(length);
                    ASSERT_EQ(ref->cursorRow, s->cursorRow) << where;
                    ASSERT_EQ(ref->cursorCol, s->cursorCol) << where;
                    for (int r = 0; r < 25; r++) {
                        // Dirty marks are compared as flags, not as their stored values.
                        ASSERT_EQ(ref->rowTable[r]->dirty != 0, s->rowTable[r]->dirty != 0) << where << " row " << r;
                        for (int c = 0; c < 80; c++) {
                            ASSERT_EQ(ref->rowTable[r]->cells[c].ch, s->rowTable[r]->cells[c].ch) << where;
                            ASSERT_EQ(ref->rowTable[r]->cells[c].attr, s->rowTable[r]->cells[c].attr) << where;
                        }
                    }
                }
            }
        }
    }
    TermSessionFree(ref);
}

TEST_F(ScreenTest, FillSetsRectangleAndMarksItsRows)
{
    // Arguments are top, left, width, height: here rows 2 to 5 and columns 5 to 7.
    ScreenFillRegion(s, 2, 5, 3, 4, '#', 0x4F);
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            bool inside = r >= 2 && r < 6 && c >= 5 && c < 8;
            ASSERT_EQ(s->rowTable[r]->cells[c].ch, inside ? '#' : 'A' + r) << r << "," << c;
            ASSERT_EQ(s->rowTable[r]->cells[c].attr, inside ? 0x4F : r) << r << "," << c;
        }
    EXPECT_EQ(DirtyRows(), "..DDDD...................");
}

TEST_F(ScreenTest, FillOfWidthZeroMarksRowsOnly)
{
    // A zero width changes no cell but still marks rows 10 to 12 dirty.
    ScreenFillRegion(s, 10, 40, 0, 3, '#', 0x4F);
    for (int c = 0; c < 80; c++)
        EXPECT_EQ(Column(c), Untouched);
    EXPECT_EQ(DirtyRows(), "..........DDD............");
}

TEST_F(ScreenTest, FillOfHeightZeroDoesNothing)
{
    ScreenFillRegion(s, 10, 40, 5, 0, '#', 0x4F);
    EXPECT_EQ(Column(40), Untouched);
    EXPECT_EQ(DirtyRows(), std::string(25, '.'));
}

TEST_F(ScreenTest, FillBeyondTheGridIsCut)
{
    // Rows 20 to 119 are cut to 20 to 24, and columns 75 to 174 to 75 to 79. The second fill
    // covers rows and columns -5 to 1, cut to 0 and 1. Fills that start at row 25 or column 80 lie
    // wholly outside.
    ScreenFillRegion(s, 20, 75, 100, 100, '#', 0x4F);
    EXPECT_EQ(Column(74), Untouched);
    EXPECT_EQ(Column(79), "ABCDEFGHIJKLMNOPQRST#####");
    ScreenFillRegion(s, -5, -5, 7, 7, '%', 0x4F);
    EXPECT_EQ(Column(0).substr(0, 3), "%%C");
    EXPECT_EQ(Column(1).substr(0, 3), "%%C");
    EXPECT_EQ(Column(2).substr(0, 3), "ABC");
    ScreenFillRegion(s, 25, 0, 80, 1, '#', 0x4F);
    ScreenFillRegion(s, 0, 80, 1, 25, '#', 0x4F);
    EXPECT_EQ(Column(0).substr(3), std::string(Untouched).substr(3));
}

// A positive count scrolls the rectangle up and a negative one down; inside is the expected text
// of every column within it.
struct ScrollCase {
    const char *name;
    int top, left, width, height, count;
    const char *inside;  // column text inside the rectangle after the scroll
};
// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const ScrollCase &k, std::ostream *os) { *os << k.name; }


// In the first case, rows 0 to 9 move up 3: rows 0 to 6 take rows 3 to 9 ("DEFGHIJ"), rows 7 to 9
// become blank, and row 10 onward is untouched. A count equal to or beyond the height blanks all
// rows of the rectangle. The last rectangle is cut to rows 22 to 24, so "WXY" becomes "XY ".
const ScrollCase ScrollCases[] = {
    {"up 3 of 10 rows", 0, 10, 10, 10, 3, "DEFGHIJ   KLMNOPQRSTUVWXY"},
    {"down 3 of 10 rows", 0, 10, 10, 10, -3, "   ABCDEFGKLMNOPQRSTUVWXY"},
    {"up 1 whole screen", 0, 0, 80, 25, 1, "BCDEFGHIJKLMNOPQRSTUVWXY "},
    {"down 1 whole screen", 0, 0, 80, 25, -1, " ABCDEFGHIJKLMNOPQRSTUVWX"},
    {"up 2 in the middle", 5, 30, 20, 6, 2, "ABCDEHIJK  LMNOPQRSTUVWXY"},
    {"down 4 at the bottom", 20, 0, 80, 5, -4, "ABCDEFGHIJKLMNOPQRST    U"},
    {"count of height clears", 3, 10, 5, 4, 4, "ABC    HIJKLMNOPQRSTUVWXY"},
    {"count above height clears", 3, 10, 5, 4, -9, "ABC    HIJKLMNOPQRSTUVWXY"},
    {"rectangle below grid is cut", 22, 10, 10, 10, 1, "ABCDEFGHIJKLMNOPQRSTUVXY "},
};

class ScreenScrollTest : public ScreenTest, public testing::WithParamInterface<ScrollCase> {};

TEST_P(ScreenScrollTest, MovesCellsInsideOnly)
{
    const ScrollCase &k = GetParam();
    ScreenScrollRegion(s, k.top, k.left, k.width, k.height, k.count, 0x5A);
    int right = k.left + k.width;
    if (right > 80)
        right = 80;
    for (int c = 0; c < 80; c++) {
        bool inside = c >= k.left && c < right;
        std::string want = inside ? k.inside : Untouched;
        ASSERT_EQ(Column(c), want) << "column " << c;
        for (int r = 0; r < 25; r++) {
            BYTE ch = s->rowTable[r]->cells[c].ch;
            WORD attr = s->rowTable[r]->cells[c].attr;
            // A cell's attribute must travel with its letter: letter 'A' + r carries r, and every
            // blank carries the fill attribute 0x5A.
            ASSERT_EQ(attr, ch == ' ' ? 0x5A : ch - 'A') << r << "," << c;
        }
    }
    // Rows of the rectangle are dirty, the others not.
    for (int r = 0; r < 25; r++) {
        bool inRows = r >= k.top && r < k.top + k.height;
        EXPECT_EQ(s->rowTable[r]->dirty != 0, inRows) << "row " << r;
    }
}

// gtest accepts only letters, digits and underscores in test names, so every other character of a
// case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenScrollTest, testing::ValuesIn(ScrollCases),
                         [](const testing::TestParamInfo<ScrollCase> &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

// Whole-width scrolls turn the row table: every row stays one of the
// screen's own rows, each exactly once, and nothing else changes.
TEST_F(ScreenTest, ScrollOfWholeRowsKeepsEveryRowOnce)
{
    std::set<ScreenRow *> before;
    for (int r = 0; r < 25; r++)
        before.insert(s->rowTable[r]);
    // The first scroll leaves D to Y in rows 0 to 21 and blanks below. The second blanks rows 2 to
    // 6 and moves E to T down into rows 7 to 21. The third turns the already blank row 24. The
    // fourth blanks rows 10 to 24. Column 0 is therefore D, E, five blanks, F, G, H, then fifteen
    // blanks.
    ScreenScrollRegion(s, 0, 0, 80, 25, 3, 7);
    ScreenScrollRegion(s, 2, 0, 80, 20, -5, 7);
    ScreenScrollRegion(s, 24, 0, 80, 1, 1, 7);
    ScreenScrollRegion(s, 10, 0, 80, 15, 14, 7);
    std::set<ScreenRow *> after;
    for (int r = 0; r < 25; r++)
        after.insert(s->rowTable[r]);
    // The same set of row pointers shows that no row was lost, duplicated or replaced.
    EXPECT_EQ(before, after);
    EXPECT_EQ(Column(0), "DE     FGH               ");
    EXPECT_EQ(Column(79), Column(0));
}

TEST_F(ScreenTest, ScrollOfZeroOrOutsideTheGridChangesNothing)
{
    // A zero count, a top at row 25, a left at column 80, and a zero height each leave every cell
    // as it was.
    ScreenScrollRegion(s, 0, 0, 80, 25, 0, 0x5A);
    ScreenScrollRegion(s, 25, 0, 80, 5, 1, 0x5A);
    ScreenScrollRegion(s, 0, 80, 5, 25, 1, 0x5A);
    ScreenScrollRegion(s, 0, 0, 80, 0, 1, 0x5A);
    for (int c = 0; c < 80; c++)
        ASSERT_EQ(Column(c), Untouched);
}

}  // namespace
