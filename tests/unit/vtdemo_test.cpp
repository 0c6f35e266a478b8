// The demo host's VT100 session, run through the real VT102 engine.
#include <windows.h>
#include <string.h>
#include <string>
#include <gtest/gtest.h>
#include "term/screen.h"
#include "term/vt.h"
#include "settings/hosts.h"
#include "tools/testhost/vtdemo.h"

namespace {

// PC palette index of ANSI colour n (black, red, green, yellow, blue, magenta, cyan, white).
const BYTE Pc[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };

// Each test starts from a fresh session that already holds the whole demo screen, so tests only
// read cells or type into the demo's echo.
struct VtDemoTest : testing::Test {
    TermSession *s = nullptr;
    // Echo state carried across Type calls, so an escape sequence or UTF-8 character typed over
    // several bytes is echoed as one unit; it starts zeroed for each test.
    VtDemoTyping typing = { 0, { 0 } };

    void SetUp() override
    {
        s = TermSessionCreateScreen(NULL);
        ASSERT_NE(s, nullptr);
        s->termType = TERM_VT100;
        // The terminal type is set to VT100 before the reset and before any byte is fed.
        VtReset(s);
        DemoFacts facts = {};
        strcpy(facts.terminalType, "vt102");
        facts.cols = 80;
        facts.rows = 25;
        facts.port = 2323;
        // Static, so the buffer lives off the stack and is rewritten by every SetUp; VtDemoScreen
        // returns how many bytes it wrote, and only those are fed.
        static unsigned char bytes[16384];
        int n = VtDemoScreen(&facts, bytes, sizeof bytes);
        ASSERT_GT(n, 0);
        Feed(bytes, n);
        // An idle parser means the demo ended on a complete sequence, with no escape or UTF-8
        // bytes left half read.
        EXPECT_TRUE(VtParserIdle(s));
    }
    void TearDown() override
    {
        // VtFree takes the session, so it must run before TermSessionFree releases it.
        VtFree(s);
        TermSessionFree(s);
    }
    void Feed(const unsigned char *bytes, int n)
    {
        for (int i = 0; i < n; i++)
            VtFeedByte(s, bytes[i]);
    }
    // Each typed byte goes through VtDemoEcho, and whatever it answers is fed back to the screen,
    // as a host's echo would be.
    void Type(const char *text)
    {
        for (; *text; text++) {
            unsigned char bytes[256];
            Feed(bytes, VtDemoEcho(&typing, (unsigned char)*text, bytes, sizeof bytes));
        }
    }
    // Reads count cells from col on, keeping each cell's single byte, so a UTF-8 character shows
    // as the one byte the screen stored.
    std::string Row(int row, int col, int count)
    {
        std::string out;
        for (int c = col; c < col + count; c++)
            out += (char)ScreenCellAt(s, row, c)->ch;
        return out;
    }
    WORD Attr(int row, int col) { return ScreenCellAt(s, row, col)->attr; }
    BYTE Glyph(int row, int col) { return ScreenCellAt(s, row, col)->ch; }
};

TEST_F(VtDemoTest, EveryForegroundOnEveryBackground)
{
    for (int bg = 0; bg < 8; bg++) {
        for (int fg = 0; fg < 16; fg++) {
            // Bright foregrounds 8 to 15 use the PC index plus 8; fg 9 gives Pc[1] + 8 = 12, drawn
            // at VTDEMO_MATRIX_COL + 18.
            BYTE pcFg = fg < 8 ? Pc[fg] : (BYTE)(Pc[fg - 8] + 8);
            int col = VTDEMO_MATRIX_COL + 2 * fg;
            // The background sits in the high four bits and the foreground in the low four: bg 2
            // with fg 9 expects (2 << 4) | 12 = 0x2C.
            EXPECT_EQ((Pc[bg] << 4) | pcFg, Attr(VTDEMO_MATRIX_ROW + bg, col)) << "bg " << bg << " fg " << fg;
            EXPECT_EQ("Ab", Row(VTDEMO_MATRIX_ROW + bg, col, 2));
        }
    }
    for (int bg = 0; bg < 8; bg++)
        EXPECT_EQ((Pc[bg] + 8) << 4, Attr(VTDEMO_BRIGHT_BG_ROW, VTDEMO_MATRIX_COL + 2 * bg) & 0xF0) << bg;
}

TEST_F(VtDemoTest, LineDrawingSymbolsAndTheUkPound)
{
    int r = VTDEMO_BOX_ROW, c = VTDEMO_BOX_COL;
    struct Corner {
        int row, col;
        BYTE glyph;
    };
    // Corners, tees and the crossing of the box, plus one horizontal and two vertical line cells,
    // each with the code-page glyph it must turn into.
    const Corner corners[] = {
        { r, c, 0xDA }, { r, c + 10, 0xC2 }, { r, c + 20, 0xBF },
        { r + 2, c, 0xC3 }, { r + 2, c + 10, 0xC5 }, { r + 2, c + 20, 0xB4 },
        { r + 4, c, 0xC0 }, { r + 4, c + 10, 0xC1 }, { r + 4, c + 20, 0xD9 },
        { r, c + 1, 0xC4 }, { r + 1, c, 0xB3 }, { r + 3, c + 20, 0xB3 },
    };
    for (const Corner &k : corners)
        EXPECT_EQ(k.glyph, Glyph(k.row, k.col)) << k.row << "," << k.col;
    // SI between the lines: the words inside are plain text.
    EXPECT_EQ(" Line    ", Row(r + 1, c + 1, 9));
    EXPECT_EQ(" graphics", Row(r + 3, c + 11, 9));
    // ` a f g ... : diamond, checker board, degree, plus-minus; } is the pound.
    EXPECT_EQ(0x04, Glyph(VTDEMO_GLYPHS_ROW, VTDEMO_GLYPHS_COL));
    EXPECT_EQ(0xB1, Glyph(VTDEMO_GLYPHS_ROW, VTDEMO_GLYPHS_COL + 1));
    EXPECT_EQ(0xF8, Glyph(VTDEMO_GLYPHS_ROW, VTDEMO_GLYPHS_COL + 2));
    EXPECT_EQ(0xF1, Glyph(VTDEMO_GLYPHS_ROW, VTDEMO_GLYPHS_COL + 3));
    EXPECT_EQ(0x9C, Glyph(VTDEMO_GLYPHS_ROW, VTDEMO_GLYPHS_COL + 23));
    EXPECT_EQ(0x9C, Glyph(VTDEMO_UK_ROW, VTDEMO_UK_COL));
}

TEST_F(VtDemoTest, AttributesAndUtf8Text)
{
    int c = VTDEMO_ATTRS_COL;
    EXPECT_EQ("Bold Under Blink Reverse [Hidden]", Row(VTDEMO_ATTRS_ROW, c, 33));
    EXPECT_EQ(0x0F, Attr(VTDEMO_ATTRS_ROW, c) & 0xFF) << "bold shows bright";
    EXPECT_TRUE(Attr(VTDEMO_ATTRS_ROW, c + 5) & CELL_UNDERLINE);
    // Column 4 is the space after "Bold" and column 5 the U of "Under", so the underline must
    // start exactly at the word.
    EXPECT_FALSE(Attr(VTDEMO_ATTRS_ROW, c + 4) & CELL_UNDERLINE);
    // Column 17 is the R of "Reverse"; only the low byte is compared, ignoring flag bits above it.
    EXPECT_EQ(0x70, Attr(VTDEMO_ATTRS_ROW, c + 17) & 0xFF) << "reverse";
    // Column 26 is the H of "Hidden"; the row text above still reads it, since the cell keeps its
    // character and only carries the flag.
    EXPECT_TRUE(Attr(VTDEMO_ATTRS_ROW, c + 26) & CELL_CONCEAL);
    // caf + e acute, one half, the three shades, alpha.
    std::string utf8 = Row(VTDEMO_BRIGHT_BG_ROW + 1, 2, 20);
    // Only the first 19 of the 20 cells read are compared.
    EXPECT_EQ(std::string("UTF-8: caf\x82 \xab \xb0\xb1\xb2 \xe0"), utf8.substr(0, 19));
}

TEST_F(VtDemoTest, InsertAndDeleteCharactersAndLines)
{
    int c = VTDEMO_EDIT_COL;
    // The trailing space in each expected row checks that nothing was left past the edited text.
    EXPECT_EQ("ABC123DEFGH ", Row(VTDEMO_ICH_ROW, c, 12));
    EXPECT_EQ("ABCDEF ", Row(VTDEMO_DCH_ROW, c, 7));
    EXPECT_EQ("line 1", Row(VTDEMO_LINES_ROW, c, 6));
    EXPECT_EQ("line 2, inserted by IL", Row(VTDEMO_LINES_ROW + 1, c, 22));
    EXPECT_EQ("line 3", Row(VTDEMO_LINES_ROW + 2, c, 6));
    EXPECT_EQ("DL, then IL:", Row(VTDEMO_LINES_ROW, 2, 12));
}

TEST_F(VtDemoTest, TheRegionScrollsAloneAndEchoesWhatIsTyped)
{
    EXPECT_EQ("Scrolling region", Row(VTDEMO_REGION_TOP - 1, 2, 16));
    EXPECT_EQ(" Region line 3", Row(VTDEMO_REGION_TOP, 0, 14));
    EXPECT_EQ(" Region line 4", Row(VTDEMO_REGION_TOP + 1, 0, 14));
    EXPECT_EQ(" > ", Row(VTDEMO_REGION_BOTTOM, 0, 3));
    EXPECT_EQ(" Type:", Row(VTDEMO_STATUS_ROW, 0, 6));
    EXPECT_EQ(0x1F, Attr(VTDEMO_REGION_TOP, 79) & 0xFF);
    EXPECT_EQ(VTDEMO_REGION_BOTTOM, s->cursorRow);
    // The cursor waits just past the " > " prompt on the region's bottom row.
    EXPECT_EQ(3, s->cursorCol);

    // Up, then Enter: the region scrolls, its neighbours stay.
    Type("hi\x1b[A\r");
    // The typed ESC echoes in caret form as ^[; the prompt line moved up one row when Enter
    // scrolled the region.
    EXPECT_EQ(" > hi^[[A", Row(VTDEMO_REGION_TOP + 1, 0, 9));
    // Column 5 is the ^ of ^[ and column 4 the i typed before it, so only the echoed sequence is
    // in reverse video.
    EXPECT_EQ(0xF1, Attr(VTDEMO_REGION_TOP + 1, 5) & 0xFF) << "the sequence in reverse video";
    EXPECT_EQ(0x1F, Attr(VTDEMO_REGION_TOP + 1, 4) & 0xFF);
    EXPECT_EQ(" Region line 4", Row(VTDEMO_REGION_TOP, 0, 14));
    EXPECT_EQ("Scrolling region", Row(VTDEMO_REGION_TOP - 1, 2, 16));
    EXPECT_EQ(" Type:", Row(VTDEMO_STATUS_ROW, 0, 6));
    // Alt+x, a control character, Backspace, UTF-8 and a bracketed paste.
    Type("\x1bx\x03z\x7f\xc3\xa9\x1b[200~p\x1b[201~");
    // The 0x7F erases the z, the e acute arrives as its one code-page byte, and the trailing space
    // checks that nothing follows the echo.
    std::string echoed = "^[x^C\x82^[[200~p^[[201~ ";
    EXPECT_EQ(echoed, Row(VTDEMO_REGION_BOTTOM, 0, (int)echoed.size()));
}

} // namespace
