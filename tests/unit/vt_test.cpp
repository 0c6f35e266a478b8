/*
 * Checks the VT102 engine by feeding bytes into a screen session and reading back the cursor, the
 * cell glyphs and attribute words, the mode flags, and what the session sends back to the host or
 * rings as a bell. The fixture gives each test a fresh session with a recording front end, calls
 * TermReset, and then empties the global reply and bell records. Table suites cover cursor moves,
 * screen edits, SGR attributes and replies, each case named from its text. Separate tests check
 * modes, reset, that block feeding matches byte feeding, bounds under random input, and the CP437
 * round trip.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "term/cp437.h"
#include "term/interp.h"
#include "term/screen.h"
#include "term/vt.h"

// Replies and bells of the session under test.
static std::string Replies;
// Replies and Bells are globals because the front-end callbacks receive only the session. SetUp
// empties both.
static int Bells;

static void RecordReply(TermSession *session, const BYTE *bytes, int count)
{
    Replies.append((const char *)bytes, (size_t)count);
}

static void RecordBell(TermSession *session)
{
    Bells++;
}

// A positional initialiser, so its slots must follow TermFrontEnd's field order. Only the bell and
// reply slots are filled.
static const TermFrontEnd RecordingFrontEnd = { NULL, NULL, RecordBell, RecordReply, NULL };

namespace {

struct VtTest : testing::Test {
    TermSession *s = nullptr;

    void SetUp() override
    {
        s = TermSessionCreateScreen(NULL);
        ASSERT_NE(s, nullptr);
        // The front end is attached before TermReset, so anything the reset reports already goes
        // to the recorders.
        s->frontEnd = &RecordingFrontEnd;
        s->termType = 1;
        TermReset(s);
        // The records are emptied after the reset, so they hold only what the test's own input
        // produced.
        Replies.clear();
        Bells = 0;
    }
    void TearDown() override { TermSessionFree(s); }

    void Feed(const std::string &bytes)
    {
        // Feeds one byte at a time through TermFeedByte. BlockFeedMatchesByteFeed checks that the
        // block path, VtFeedBytes, gives the same screen.
        for (unsigned char c : bytes)
            TermFeedByte(s, c);
    }

    // A row's glyphs with trailing blanks cut.
    std::string Row(int r)
    {
        std::string text;
        for (int c = 0; c < s->cols; c++)
            text += (char)s->rowTable[r]->cells[c].ch;
        // If the row is all blanks, find_last_not_of returns npos; npos + 1 wraps to 0 and the
        // whole row is erased, giving "".
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    WORD Attr(int r, int c) { return s->rowTable[r]->cells[c].attr; }
};

// Fills every row with its own letter, 'a' for row 0, so moves show.
std::string Lettered(int rows)
{
    // Each row is addressed with a 1-based CUP before its 80 letters are written, so a pending
    // wrap cannot carry a row's letters onto the next row. Lettered(5) gives the rows a to e.
    std::string out = "\x1b[H";
    for (int r = 0; r < rows; r++) {
        out += "\x1b[" + std::to_string(r + 1) + ";1H";
        out += std::string(80, (char)('a' + r));
    }
    return out;
}

struct MoveCase {
    const char *name;
    const char *input;
    int row, col;
};

// Expected positions are 0-based while the sequences are 1-based, so "\x1b[3;7f" ends at 2,6.
// Worked examples: CUF 200 from column 9 clamps to 79, and CUB 3 then gives 76. HTS and TBC: after
// all stops are cleared and new ones set at columns 4 and 29, two tabs from column 0 reach 29. CHT
// 2 reaches 16, and CBT goes back to 8.
const MoveCase MoveCases[] = {
    {"CUP home by default", "\x1b[5;5H\x1b[H", 0, 0},
    {"CUP clamps to the grid", "\x1b[99;200H", 24, 79},
    {"HVP like CUP", "\x1b[3;7f", 2, 6},
    {"CUP zero means one", "\x1b[0;0H", 0, 0},
    {"leading zeros", "\x1b[00000000003;000000007H", 2, 6},
    {"huge parameter clamps", "\x1b[99999999999999;3H", 24, 2},
    {"CUU stops at the top margin", "\x1b[5;20r\x1b[8;1H\x1b[20A", 4, 0},
    {"CUU above the region stops at the screen", "\x1b[10;20r\x1b[5;1H\x1b[20A", 0, 0},
    {"CUD stops at the bottom margin", "\x1b[5;20r\x1b[8;1H\x1b[40B", 19, 0},
    {"CUD below the region stops at the screen", "\x1b[5;20r\x1b[22;1H\x1b[40B", 24, 0},
    {"CUF and CUB stop at the edges", "\x1b[1;10H\x1b[200C\x1b[3D", 0, 76},
    {"CUB to the left edge", "\x1b[1;10H\x1b[200D", 0, 0},
    {"DECOM: home is the region's top", "\x1b[5;10r\x1b[?6h", 4, 0},
    {"DECOM: CUP is relative and clamped", "\x1b[5;10r\x1b[?6h\x1b[99;3H", 9, 2},
    {"DECOM off: home is the screen's", "\x1b[5;10r\x1b[?6h\x1b[?6l", 0, 0},
    {"DECSTBM homes the cursor", "\x1b[9;9H\x1b[3;20r", 0, 0},
    {"DECSTBM with top not above bottom is ignored", "\x1b[9;9H\x1b[20;5r", 8, 8},
    {"control inside a sequence is obeyed", "\x1b[2;1H\x1b[\r5C", 1, 5},
    {"BS inside a sequence", "\x1b[1;10H\x1b[2\bC", 0, 10},
    {"CR LF", "abc\r\n", 1, 0},
    {"BS at the left edge stays", "\b\b", 0, 0},
    {"HT to the default stops", "\tx\t", 0, 16},
    {"HT stops at the last column", "\t\t\t\t\t\t\t\t\t\t\t\t", 0, 79},
    {"HTS and TBC", "\x1b[3g\x1b[1;5H\x1bH\x1b[1;30H\x1bH\r\t\t", 0, 29},
    {"TBC at the cursor", "\x1b[1;9H\x1b[g\r\t", 0, 16},
    {"CHT and CBT", "\x1b[2I\x1b[Z", 0, 8},
    {"IND at the bottom stays", "\x1b[25;1H\x1b" "D", 24, 0},
    {"NEL", "\x1b[3;9H\x1b" "E", 3, 0},
    {"RI at the top stays", "\x1bM", 0, 0},
    {"CHA and VPA", "\x1b[12G\x1b[7d", 6, 11},
    {"LNM: LF also returns", "\x1b[20hab\n", 1, 0},
    {"DECSC and DECRC", "\x1b[4;9H\x1b" "7\x1b[H\x1b" "8", 3, 8},
    {"pending wrap: cursor stays in the last column", "\x1b[1;80HX", 0, 79},
    {"pending wrap then text wraps", "\x1b[1;80HXY", 1, 1},
    {"pending wrap cleared by CR", "\x1b[1;80HX\rY", 0, 1},
    {"no wrap without DECAWM", "\x1b[?7l\x1b[1;79HXYZ", 0, 79},
    {"DECALN homes", "\x1b[5;5H\x1b#8", 0, 0},
    {"unknown CSI is swallowed", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19zA", 0, 1},
    {"CAN abandons a sequence", "\x1b[5\x18" "AB", 0, 2},
};

class VtMoves : public VtTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(VtMoves, CursorEndsWhereExpected)
{
    const MoveCase &c = GetParam();
    Feed(c.input);
    EXPECT_EQ(s->cursorRow, c.row);
    EXPECT_EQ(s->cursorCol, c.col);
    // The parser must be idle after each input, so no sequence is left half-read to swallow the
    // next test's bytes.
    EXPECT_TRUE(VtParserIdle(s));
}

// gtest parameter names may contain only letters, digits and underscores and must be unique, so
// every other character becomes '_'.
INSTANTIATE_TEST_SUITE_P(Table, VtMoves, testing::ValuesIn(MoveCases),
                         [](const testing::TestParamInfo<MoveCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

struct ScreenCase {
    const char *name;
    std::string input;
    std::vector<std::string> rows;   // rows 0.. as shown, trailing blanks cut
};

std::vector<ScreenCase> ScreenCases()
{
    // Clears the screen and writes ABCDEFGH on row 0, leaving the cursor at column 8.
    std::string abc = "\x1b[H\x1b[2J" "ABCDEFGH";
    std::string five = Lettered(5);
    // Only the rows listed are compared; the rows below them go unchecked. In "ED 0 from the
    // cursor", the cursor sits at column 40 of row 1, so 40 b's remain. In "IL inside the region"
    // (rows 2 to 4), the inserted blank row pushes c down and d drops off the region, while e,
    // below the region, stays.
    return {
        {"ICH shifts right", abc + "\x1b[1;3H\x1b[2@", {"AB  CDEFGH"}},
        {"DCH shifts left", abc + "\x1b[1;3H\x1b[2P", {"ABEFGH"}},
        {"DCH past the end clears", abc + "\x1b[1;3H\x1b[999P", {"AB"}},
        {"ECH erases without moving", abc + "\x1b[1;2H\x1b[3X", {"A   EFGH"}},
        {"EL 0, 1 and 2", abc + "\r\n" + "ABCDEFGH\r\n" + "ABCDEFGH\x1b[1;4H\x1b[K\x1b[2;4H\x1b[1K\x1b[3;4H\x1b[2K",
         {"ABC", "    EFGH", ""}},
        {"ED 0 from the cursor", five + "\x1b[2;41H\x1b[J", {std::string(80, 'a'), std::string(40, 'b'), "", "", ""}},
        {"ED 1 to the cursor", five + "\x1b[2;40H\x1b[1J",
         {"", std::string(40, ' ') + std::string(40, 'b'), std::string(80, 'c')}},
        {"IRM inserts", abc + "\x1b[4h\x1b[1;2Hxy\x1b[4l", {"AxyBCDEFGH"}},
        {"IRM pushes off the edge", "\x1b[1;80HZ\x1b[4h\x1b[1;1Hx", {"x"}},
        {"IL inside the region", five + "\x1b[2;4r\x1b[3;5H\x1b[L",
         {std::string(80, 'a'), std::string(80, 'b'), "", std::string(80, 'c'), std::string(80, 'e')}},
        {"DL inside the region", five + "\x1b[2;4r\x1b[2;1H\x1b[2M",
         {std::string(80, 'a'), std::string(80, 'd'), "", "", std::string(80, 'e')}},
        {"IL outside the region does nothing", five + "\x1b[2;3r\x1b[5;1H\x1b[L",
         {std::string(80, 'a'), std::string(80, 'b'), std::string(80, 'c'), std::string(80, 'd'),
          std::string(80, 'e')}},
        {"LF at the bottom margin scrolls the region", five + "\x1b[2;4r\x1b[4;1H\n",
         {std::string(80, 'a'), std::string(80, 'c'), std::string(80, 'd'), "", std::string(80, 'e')}},
        {"RI at the top margin scrolls down", five + "\x1b[2;4r\x1b[2;1H\x1bM",
         {std::string(80, 'a'), "", std::string(80, 'b'), std::string(80, 'c'), std::string(80, 'e')}},
        {"SU and SD", five + "\x1b[1;3r\x1b[S\x1b[2T",
         {"", "", std::string(80, 'b'), std::string(80, 'd')}},
        {"DECALN fills with E", "\x1b#8", {std::string(80, 'E'), std::string(80, 'E')}},
        {"UK set shows the pound", "\x1b(A#\x1b(B#", {"\x9c#"}},
        {"DEC graphics box", "\x1b(0lqk\r\nx x\r\nmqj\x1b(B", {"\xda\xc4\xbf", "\xb3 \xb3", "\xc0\xc4\xd9"}},
        {"SO and SI switch to G1 and back", "\x1b)0a\x0eq\x0fq", {"a\xc4q"}},
        {"DEC graphics symbols", "\x1b(0`afgy{|}~\x1b(B", {"\x04\xb1\xf8\xf1\xf3\xe3\xf0\x9c\xfa"}},
        {"UTF-8 maps to the font", "\xc3\xa9\xe2\x94\x80\xe2\x95\x90\xc2\xa3\xe2\x82\xac", {"\x82\xc4\xcd\x9c" "E"}},
        {"UTF-8 without a glyph", "\xe4\xb8\xad" "x", {"\xfe" "x"}},
        {"malformed UTF-8 never eats what follows",
         "\xc3" "A\xe2\x94" "B\x80" "C\xff" "D\xc0\xaf" "E\xed\xa0\x80" "F\xc3\x1b[1mG",
         {"\xfe" "A\xfe" "B\xfe" "C\xfe" "D\xfe\xfe" "E\xfe" "F\xfeG"}},
        {"UTF-8 C1 is dropped", "a\xc2\x9b" "5Cb", {"a5Cb"}},
        {"OSC title is swallowed", "\x1b]0;title\x07" "A\x1b]2;x\x1b\\B", {"AB"}},
        {"DCS and APC are swallowed", "\x1bPq#0;1;2\x1b\\A\x1b_apc\x1b\\B\x1b^pm\x1b\\C", {"ABC"}},
        {"DEL is ignored", "A\x7f" "B", {"AB"}},
        {"DECCOLM clears and homes", five + "\x1b[?3hX", {"X", ""}},
    };
}

class VtScreens : public VtTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(VtScreens, RowsShowExpected)
{
    const ScreenCase &c = GetParam();
    Feed(c.input);
    for (size_t r = 0; r < c.rows.size(); r++) {
        std::string expected = c.rows[r];
        // Trailing blanks are cut from the expected row, as Row cuts them from the actual one, so
        // cases may spell rows out with padding.
        expected.erase(expected.find_last_not_of(' ') + 1);
        EXPECT_EQ(Row((int)r), expected) << "row " << r;
    }
    EXPECT_TRUE(VtParserIdle(s));
}

INSTANTIATE_TEST_SUITE_P(Table, VtScreens, testing::ValuesIn(ScreenCases()),
                         [](const testing::TestParamInfo<ScreenCase> &info) {
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 name += isalnum((unsigned char)ch) ? ch : '_';
                             return name;
                         });

TEST_F(VtTest, WrapAtTheBottomScrollsTheWholeScreen)
{
    // A goes to column 78 and B to column 79, which sets a pending wrap. C then wraps on the last
    // row, so the whole screen scrolls: "top" leaves, and AB ends up on row 23.
    Feed("top\x1b[25;79HABC");
    EXPECT_EQ(Row(23), std::string(78, ' ') + "AB");
    EXPECT_EQ(Row(24), "C");
    EXPECT_EQ(Row(0), "");
}

struct SgrCase {
    const char *name;
    const char *sgr;
    WORD attr;
};

// PC nibbles: 1 blue, 2 green, 4 red, 6 brown, 7 grey, 8 and up bright.
const SgrCase SgrCases[] = {
    {"default", "", 0x07},
    {"bold is bright", "1", 0x0F},
    {"blink is bright background", "5", 0x87},
    {"reverse swaps", "7", 0x70},
    {"bold reverse", "1;7", 0xF0},
    {"underline", "4", 0x07 | CELL_UNDERLINE},
    {"underline off by 4:0", "4;4:0", 0x07},
    {"conceal", "8", 0x07 | CELL_CONCEAL},
    {"red on blue", "31;44", 0x14},
    {"bright fg and bg", "92;103", 0xEA},
    {"defaults back", "31;44;39;49", 0x07},
    {"reset", "1;4;31;0", 0x07},
    {"attributes off", "1;4;5;7;8;22;24;25;27;28", 0x07},
    {"256: system colour", "38;5;1", 0x04},
    {"256: bright system colour", "38;5;12", 0x09},
    {"256: cube red", "38;5;196", 0x0C},
    {"256: grey", "48;5;244", 0x87},
    {"RGB near dark green", "38;2;0;120;10", 0x02},
    {"RGB with colons and a colour space", "38:2::250:250:0", 0x0E},
    {"RGB background", "48;2;255;255;255", 0xF7},
    {"extended then more", "38;5;2;1", 0x0A},
    {"truncated extended colour", "38;5", 0x07},
};

class VtSgr : public VtTest, public testing::WithParamInterface<SgrCase> {};

TEST_P(VtSgr, CellGetsAttribute)
{
    const SgrCase &c = GetParam();
    // The SGR is followed by one printed X at the home position, so the attribute is read from
    // cell 0,0.
    Feed(std::string("\x1b[") + c.sgr + "mX");
    EXPECT_EQ(Attr(0, 0), c.attr);
}

INSTANTIATE_TEST_SUITE_P(Table, VtSgr, testing::ValuesIn(SgrCases),
                         [](const testing::TestParamInfo<SgrCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST_F(VtTest, ErasedCellsTakeTheBackgroundOnly)
{
    // The erase uses only the background of the current rendition. Blue (1) in the high nibble
    // with the default grey foreground gives 0x17; bold and reverse do not reach the erased cells.
    Feed("XYZ\x1b[1;7;44m\x1b[1;2H\x1b[K");
    EXPECT_EQ(Attr(0, 0), 0x07);
    EXPECT_EQ(Attr(0, 1), 0x17);
    EXPECT_EQ(Attr(0, 79), 0x17);
    EXPECT_EQ(Row(0), "X");
}

TEST_F(VtTest, SaveRestoreKeepsRenditionAndCharsets)
{
    // DECSC saves bold and the G0 graphics set. Both are then reset, and DECRC brings them back,
    // so 'q' shows the line glyph 0xC4 in bright grey (0x0F).
    Feed("\x1b[1m\x1b(0\x1b" "7\x1b[0m\x1b(B\x1b" "8q");
    EXPECT_EQ(s->rowTable[0]->cells[0].ch, 0xC4);
    EXPECT_EQ(Attr(0, 0), 0x0F);
}

struct ReplyCase {
    const char *name;
    const char *input;
    const char *reply;
};

// CPR in origin mode is reported relative to the region's top, giving 3;4. In the pending-wrap
// state it reports column 80, not 81. The first parameter of the DECREQTPARM reply is 2 for
// request 0 and 3 for request 1.
const ReplyCase ReplyCases[] = {
    {"DA", "\x1b[c", "\x1b[?6c"},
    {"DA with zero", "\x1b[0c", "\x1b[?6c"},
    {"DECID", "\x1bZ", "\x1b[?6c"},
    {"secondary DA unanswered", "\x1b[>c", ""},
    {"DSR status", "\x1b[5n", "\x1b[0n"},
    {"CPR", "\x1b[7;12H\x1b[6n", "\x1b[7;12R"},
    {"CPR in origin mode", "\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
    {"CPR in the pending-wrap column", "\x1b[1;80HX\x1b[6n", "\x1b[1;80R"},
    // Saved above margins set later: the restored cursor keeps inside them.
    {"CPR after a restore into moved margins", "\x1b[?6h\x1b[2;5H\x1b" "7\x1b[10;20r\x1b" "8\x1b[6n", "\x1b[1;5R"},
    {"DECREQTPARM 0", "\x1b[x", "\x1b[2;1;1;112;112;1;0x"},
    {"DECREQTPARM 1", "\x1b[1x", "\x1b[3;1;1;112;112;1;0x"},
    {"DECREQTPARM 2 unanswered", "\x1b[2x", ""},
};

class VtReplies : public VtTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(VtReplies, HostGetsReply)
{
    const ReplyCase &c = GetParam();
    Feed(c.input);
    EXPECT_EQ(Replies, c.reply);
}

INSTANTIATE_TEST_SUITE_P(Table, VtReplies, testing::ValuesIn(ReplyCases),
                         [](const testing::TestParamInfo<ReplyCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST_F(VtTest, ModesTheWindowReads)
{
    // Each of these modes is set here, then cleared by the second feed.
    Feed("\x1b[?1h\x1b=\x1b[20h\x1b[?2004h\x1b[?5h\x1b[?25l");
    EXPECT_TRUE(s->vtModes.cursorKeysApp);
    EXPECT_TRUE(s->vtModes.keypadApp);
    EXPECT_TRUE(s->vtModes.newLineMode);
    EXPECT_TRUE(s->vtModes.bracketedPaste);
    EXPECT_TRUE(s->vtModes.reverseScreen);
    EXPECT_EQ(s->caretVisible, 0u);
    Feed("\x1b[?1l\x1b>\x1b[20l\x1b[?2004l\x1b[?5l\x1b[?25h");
    EXPECT_FALSE(s->vtModes.cursorKeysApp);
    EXPECT_FALSE(s->vtModes.keypadApp);
    EXPECT_FALSE(s->vtModes.newLineMode);
    EXPECT_FALSE(s->vtModes.bracketedPaste);
    EXPECT_FALSE(s->vtModes.reverseScreen);
    EXPECT_EQ(s->caretVisible, 1u);
    // RIS (ESC c) resets cursor-key mode as well.
    Feed("\x1b[?1h\x1b" "c");
    EXPECT_FALSE(s->vtModes.cursorKeysApp);
}

TEST_F(VtTest, BellRings)
{
    // A BEL inside a CSI still rings and does not end the sequence, so the C that follows is taken
    // as CUF and prints nothing.
    Feed("a\x07" "b\x1b[\x07" "C");
    EXPECT_EQ(Bells, 2);
    EXPECT_EQ(Row(0), "ab");
}

TEST_F(VtTest, ResetClearsScreenAndModes)
{
    Feed("\x1b[31mtext\x1b[5;10r\x1b[?6h\x1b[4h");
    TermReset(s);
    EXPECT_EQ(Row(0), "");
    EXPECT_EQ(s->cursorRow, 0);
    // After TermReset the margins are the whole screen again, so LF on the last row scrolls
    // everything, and the SGR red is gone, so X gets the default 0x07.
    Feed("\x1b[25;1H\nX");
    EXPECT_EQ(Row(23), "");
    EXPECT_EQ(Row(24), "X");
    EXPECT_EQ(Attr(24, 0), 0x07);
}

TEST_F(VtTest, BlockFeedMatchesByteFeed)
{
    // Covers margins, insert mode, SGR, wrapping, DEC graphics, UTF-8 including a cut-off
    // sequence, DECAWM off and long runs.
    std::string stream = Lettered(25) + "\x1b[3;20r\x1b[4h\x1b[1;31mhello\x1b[4l\x1b[1;79Hwrap here\x1b(0lqk"
                         "\xe2\x94\x80\xc3" "A\x1b[?7l" + std::string(100, 'z') + "\x1b[?7h\r\n\x1b[20;1H" +
                         std::string(300, 'w');
    Feed(stream);
    // The rows are copied out before TermReset overwrites them.
    std::vector<ScreenRow> byByte(s->rows);
    for (int r = 0; r < s->rows; r++)
        byByte[r] = *s->rowTable[r];
    LONG row = s->cursorRow, col = s->cursorCol;
    TermReset(s);
    VtFeedBytes(s, (const BYTE *)stream.data(), (int)stream.size());
    EXPECT_EQ(s->cursorRow, row);
    EXPECT_EQ(s->cursorCol, col);
    for (int r = 0; r < s->rows; r++) {
        for (int c = 0; c < s->cols; c++) {
            EXPECT_EQ(s->rowTable[r]->cells[c].ch, byByte[r].cells[c].ch) << r << "," << c;
            EXPECT_EQ(s->rowTable[r]->cells[c].attr, byByte[r].cells[c].attr) << r << "," << c;
        }
    }
}

// Random bytes, weighted towards what sequences are made of, never leave the
// cursor outside the grid, the margins out of order or a cell attribute
// outside its bits; after CAN the parser is idle and text lands where a
// cursor address puts it.
TEST_F(VtTest, RandomInputKeepsTheEngineInBounds)
{
    static const char Pieces[] = "\x1b[;?0123456789:>!\"#$ ()*+-./ABCDEFGHJKLMPSTXZ@`abcdefghlmnqrsux=78c\\]P_^X~";
    // A fixed seed keeps the runs the same every time, so a failing run number can be repeated.
    // The linear congruential step uses the high bits because the low bits of such a generator
    // cycle quickly.
    unsigned seed = 2026;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int run = 0; run < 3000; run++) {
        std::string input;
        int length = 1 + (int)next(400);
        for (int i = 0; i < length; i++) {
            // Out of every 10 draws, 5 take a sequence-building character, 2 a C0 control, 2 any
            // byte, and 1 a CUP. The CUP goes up to row 29 and column 89, which also tests
            // clamping.
            unsigned kind = next(10);
            if (kind < 5)
                input += Pieces[next(sizeof Pieces - 1)];
            else if (kind < 7)
                input += (char)next(32);
            else if (kind < 9)
                input += (char)next(256);
            else
                input += "\x1b[" + std::to_string(next(30)) + ";" + std::to_string(next(90)) + "H";
        }
        Feed(input);
        ASSERT_GE(s->cursorRow, 0) << run;
        ASSERT_LT(s->cursorRow, s->rows) << run;
        ASSERT_GE(s->cursorCol, 0) << run;
        ASSERT_LT(s->cursorCol, s->cols) << run;
        ASSERT_LE(0, s->vt->top);
        ASSERT_LT(s->vt->top, s->vt->bottom);
        ASSERT_LT(s->vt->bottom, s->rows);
        ASSERT_LE(s->vt->paramCount, VT_MAX_PARAMS);
        ASSERT_TRUE(!s->vt->pendingWrap || s->cursorCol == s->cols - 1) << run;
        for (int r = 0; r < s->rows; r++)
            for (int c = 0; c < s->cols; c++)
                ASSERT_EQ(s->rowTable[r]->cells[c].attr & ~(0xFF | CELL_UNDERLINE | CELL_CONCEAL), 0) << run;
        // CAN must end any sequence left open by the random bytes.
        Feed("\x18");
        ASSERT_TRUE(VtParserIdle(s)) << run;
        // Clears origin mode and insert mode, selects ASCII in G0 and shifts back to G0, so that
        // CUP 2;3 puts Z at row 1, column 2 and leaves the cursor at column 3.
        Feed("\x1b[?6l\x1b[4l\x1b(B\x0f\x1b[2;3HZ");
        ASSERT_EQ(s->rowTable[1]->cells[2].ch, 'Z') << run;
        ASSERT_EQ(s->cursorRow, 1) << run;
        ASSERT_EQ(s->cursorCol, 3) << run;
        // A full reset every 100 runs; between resets, state from earlier runs carries over.
        if (run % 100 == 99)
            TermReset(s);
    }
}

TEST(Cp437, EveryGlyphMapsBack)
{
    // Glyph 0 is left out by starting the loop at 1, and 0x20 is skipped. Each other glyph must
    // map back to itself, with 0xFF expected to map to 0xFF.
    for (int i = 1; i < 256; i++) {
        if (i == 0x20)
            continue;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode[i]), i == 0xFF ? 0xFF : i) << i;
    }
    // Characters with no glyph of their own follow the expectations shown: the rounded corner
    // 0x256D gives the square corner 0xDA, and 0x1F600 gives CP437_REPLACEMENT.
    EXPECT_EQ(UnicodeToCp437(0x256D), 0xDA);
    EXPECT_EQ(UnicodeToCp437(0x1F600), CP437_REPLACEMENT);
    EXPECT_EQ(UnicodeToCp437(0x0041), 'A');
}

}  // namespace
