/*
 * Feeds bytes to the terminal interpreter through TermFeedByte, or in blocks through
 * TermFeedBytes, on a screen session whose front end is swapped for recording stubs, then checks
 * cursor, cells, attributes, interpreter state and the recorded calls. InterpTest creates and
 * resets a session for each test and clears the records; Feed sends a string byte by byte, and
 * Text, Row and Column read characters back. Table suites of inputs and expected results are
 * instantiated with readable names from CaseName. The last tests compare block feeding with byte
 * feeding and push random data through to check that positions and channels stay in range.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "term/interp.h"
#include "term/screen.h"

// Recording doubles for the terminal window and the printer channels.
static int RepaintCount;
// Bits passed to the lock-indicator callback, in call order.
static std::vector<int> LockCalls;
// Every printer write as (channel, byte); PrinterText checks that they all share one channel.
static std::vector<std::pair<int, BYTE>> PrinterBytes;

static void TermRepaint(TermSession *session)
{
    RepaintCount++;
}

static void ShowLockIndicators(TermSession *session, BYTE bits)
{
    LockCalls.push_back(bits);
}

// Records each write and returns true only for channels 0 and 1, so channel 2, chosen by ESC L
// '3', reports failure.
static bool PrinterWriteByte(TermSession *session, int channel, BYTE value)
{
    PrinterBytes.push_back(std::make_pair(channel, value));
    return channel == 0 || channel == 1;
}

static const TermFrontEnd RecordingFrontEnd = { TermRepaint, ShowLockIndicators, NULL, NULL, PrinterWriteByte };

namespace {

const char ESC = 27;

// Builds a byte string from ints so NUL, ESC and bytes above 127 can be written inline; each int
// is truncated to a char.
std::string B(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out += (char)b;
    return out;
}

struct InterpTest : testing::Test {
    TermSession *s = nullptr;

    // The front end is replaced before TermReset so callbacks made during the reset reach the
    // stubs; Forget then drops what the reset recorded.
    void SetUp() override
    {
        s = TermSessionCreateScreen(NULL);
        // Assigned only when creation succeeded, so a failure reaches the ASSERT without a null
        // dereference.
        if (s)
            s->frontEnd = &RecordingFrontEnd;
        ASSERT_NE(s, nullptr);
        TermReset(s);
        Forget();
    }
    void TearDown() override { TermSessionFree(s); }

    // Clears the records and every row's dirty flag, so a test sees only what its next bytes do;
    // the screen is 25 rows of 80 cells.
    void Forget()
    {
        RepaintCount = 0;
        LockCalls.clear();
        PrinterBytes.clear();
        for (int r = 0; r < 25; r++)
            s->rowTable[r]->dirty = 0;
    }
    void Feed(const std::string &bytes)
    {
        for (char ch : bytes)
            TermFeedByte(s, (BYTE)ch);
    }
    std::string Text(int row, int col, int count)
    {
        std::string out;
        for (int c = col; c < col + count; c++)
            out += (char)s->rowTable[row]->cells[c].ch;
        return out;
    }
    std::string Row(int row) { return Text(row, 0, 80); }
    std::string Column(int col)
    {
        std::string out;
        for (int r = 0; r < 25; r++)
            out += (char)s->rowTable[r]->cells[col].ch;
        return out;
    }
    // Joins all recorded printer bytes and flags any that went to a channel other than the
    // expected one.
    std::string PrinterText(int channel)
    {
        std::string out;
        for (auto &p : PrinterBytes) {
            EXPECT_EQ(p.first, channel);
            out += (char)p.second;
        }
        return out;
    }
    // Row r holds 'A' + r in every column, attribute r.
    void Letters()
    {
        // Because attr equals ch - 'A', a moved cell can be checked for keeping its attribute, and
        // a blank made by a scroll or clear stands out.
        for (int r = 0; r < 25; r++)
            for (int c = 0; c < 80; c++) {
                s->rowTable[r]->cells[c].ch = (BYTE)('A' + r);
                s->rowTable[r]->cells[c].attr = (WORD)r;
            }
    }
};

const std::string Blank80(80, ' ');
// Column text of a letters screen no command has changed: one letter for each of the 25 rows.
const char *const Untouched = "ABCDEFGHIJKLMNOPQRSTUVWXY";

// Bytes in, cursor and cells out.
struct FeedCase {
    const char *name;
    std::string input;
    int row, col;          // cursor afterwards
    int atRow, atCol;      // where the expected text starts
    std::string text;      // expected cells there
    // Checked only on cells that are not blank.
    int attr;              // expected attribute of those cells
    // Expected repaint calls: one per stored character, CR, LF or cursor address, and none for
    // BEL, attribute commands or eaten commands, as the cases below count.
    int repaints;
};
void PrintTo(const FeedCase &k, std::ostream *os) { *os << k.name; }


// Worked cases: ESC 0x82 takes three arguments, the last two being row and column, so 0, 5, 10
// puts the cursor at (5,10). Out-of-grid values clamp: row 200 with column 3 gives (24,3), where
// 'Q' is written before the cursor moves to 4. Without wrap, 'x' 'y' 'z' from column 78 leave "xz"
// as 'z' overwrites column 79; after ESC '~' the 'z' goes to the next row and the cursor ends at
// (3,1).
const FeedCase FeedCases[] = {
    {"printable", "AB", 0, 2, 0, 0, "AB ", 7, 2},
    {"bel beeps and stays", B({'A', 7}), 0, 1, 0, 0, "A ", 7, 1},
    {"lf keeps column", "AB\n", 1, 2, 0, 0, "AB", 7, 3},
    {"cr returns", "AB\rC", 0, 1, 0, 0, "CB", 7, 4},
    {"crlf", "AB\r\nC", 1, 1, 1, 0, "C ", 7, 5},
    {"bs tab ff nul stored", B({8, 9, 12, 0, 1, 31, 127, 255}), 0, 8, 0, 0,
     B({8, 9, 12, 0, 1, 31, 127, 255}), 7, 8},
    {"attribute", B({ESC, 'G', 0x1E, 'A', 'B'}), 0, 2, 0, 0, "AB", 0x1E, 2},
    {"attribute 255", B({ESC, 'G', 0xFF, 'A'}), 0, 1, 0, 0, "A", 0xFF, 1},
    {"address", B({ESC, 0x82, 0x00, 0x05, 0x0A}), 5, 10, 5, 10, " ", 7, 1},
    {"address then text", B({ESC, 0x82, 0x63, 3, 78, 'x', 'y', 'z'}), 3, 79, 3, 78, "xz", 7, 4},
    {"address row 25 col 80 clamped", B({ESC, 0x82, 0, 25, 80, 'Q'}), 24, 79, 24, 79, "Q", 7, 2},
    {"address 255 clamped", B({ESC, 0x82, 0, 255, 255, 'Q'}), 24, 79, 24, 79, "Q", 7, 2},
    {"address out of grid alone", B({ESC, 0x82, 0, 200, 90}), 24, 79, 24, 79, " ", 7, 1},
    {"address row only out", B({ESC, 0x82, 0, 200, 3, 'Q'}), 24, 4, 24, 3, "Q", 7, 2},
    {"args take esc and cr", B({ESC, 0x82, 27, 13, 27}), 13, 27, 13, 27, " ", 7, 1},
    {"attribute arg is esc", B({ESC, 'G', 27, 'A'}), 0, 1, 0, 0, "A", 27, 1},
    {"0x80 eats one", B({ESC, 0x80, 'Z', 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"0x85 eats one", B({ESC, 0x85, 'Z', 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"0xfc eats three", B({ESC, 0xFC, 'Z', 'Z', 'Z', 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"unknown code eaten", B({ESC, 'Q', 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"code 0 eaten", B({ESC, 0, 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"esc esc eaten", B({ESC, ESC, 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"esc 0xff eaten", B({ESC, 0xFF, 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"esc X outside literal", B({ESC, 'X', 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"esc a outside printing", B({ESC, 'a', 'A'}), 0, 1, 0, 0, "A ", 7, 1},
    {"no wrap by default", B({ESC, 0x82, 0, 2, 78, 'x', 'y', 'z'}), 2, 79, 2, 78, "xz", 7, 4},
    {"wrap on", B({ESC, '~', ESC, 0x82, 0, 2, 78, 'x', 'y', 'z'}), 3, 1, 2, 78, "xy", 7, 4},
    {"wrap on then 0 off", B({ESC, '~', ESC, '0', ESC, 0x82, 0, 2, 79, 'x', 'y'}), 2, 79, 2, 79, "y", 7, 3},
    {"wrap on then H off", B({ESC, '~', ESC, 'H', ESC, 0x82, 0, 2, 79, 'x', 'y'}), 2, 79, 2, 79, "y", 7, 3},
    {"lf at bottom stays", B({ESC, 0x82, 0, 24, 7, '\n'}), 24, 7, 24, 0, Blank80, 7, 2},
    {"wrap at bottom right", B({ESC, '~', ESC, 0x82, 0, 24, 79, 'W'}), 24, 0, 23, 79, "W", 7, 2},
};

class InterpFeedTest : public InterpTest, public testing::WithParamInterface<FeedCase> {};

// Every case must end in InterpNormal with no printer or lock traffic: arguments are fully
// consumed, and ESC 'X' or ESC 'a' outside their modes do nothing.
TEST_P(InterpFeedTest, Feeds)
{
    const FeedCase &k = GetParam();
    Feed(k.input);
    EXPECT_EQ(s->cursorRow, k.row);
    EXPECT_EQ(s->cursorCol, k.col);
    EXPECT_EQ(Text(k.atRow, k.atCol, (int)k.text.size()), k.text);
    for (size_t i = 0; i < k.text.size(); i++) {
        if (k.text[i] != ' ') {
            EXPECT_EQ(s->rowTable[k.atRow]->cells[k.atCol + i].attr, k.attr) << "cell " << i;
        }
    }
    EXPECT_EQ(RepaintCount, k.repaints);
    EXPECT_EQ(s->state, InterpNormal);
    EXPECT_TRUE(PrinterBytes.empty());
    EXPECT_TRUE(LockCalls.empty());
}

// gtest names allow only letters, digits and underscores, so every other character becomes '_':
// "0x80 eats one" gives "0x80_eats_one".
std::string CaseName(const char *name)
{
    std::string n = name;
    for (char &ch : n)
        if (!isalnum((unsigned char)ch))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpFeedTest, testing::ValuesIn(FeedCases),
                         [](const testing::TestParamInfo<FeedCase> &info) { return CaseName(info.param.name); });

// rows lists the expected EscCommandTable entries in order with their argument counts, and a
// 0xFFFFFFFF code marks the end. EscCommandIndex maps each byte to its row; unlisted bytes are
// expected to map to 0, the row of code 0x00 with no arguments, so an unknown command is eaten
// alone.
TEST_F(InterpTest, CommandTableAndIndex)
{
    const struct {
        DWORD code;
        DWORD args;
    } rows[] = {
        {0x00, 0}, {0x2B, 0}, {0x2A, 0}, {0x30, 0}, {0x47, 1}, {0x48, 0}, {0x55, 0}, {0x58, 0},
        {0x7E, 0}, {0x80, 1}, {0x81, 2}, {0x82, 3}, {0x85, 1}, {0x86, 5}, {0x87, 5}, {0x8B, 1},
        {0x60, 0}, {0x61, 0}, {0x2E, 1}, {0xFC, 3}, {0x4C, 1}, {0x6C, 1},
    };
    const int count = sizeof rows / sizeof rows[0];
    int listed[256] = {0};
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(EscCommandTable[i].code, rows[i].code) << "row " << i;
        EXPECT_EQ(EscCommandTable[i].argCount, rows[i].args) << "row " << i;
        EXPECT_NE(EscCommandTable[i].handler, nullptr) << "row " << i;
        listed[rows[i].code] = i;
    }
    EXPECT_EQ(EscCommandTable[count].code, 0xFFFFFFFFu);
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(EscCommandIndex[b], listed[b]) << "code " << b;
}

TEST_F(InterpTest, ResetBlanksScreenAndRestoresDefaults)
{
    Letters();
    // Changes the defaults InterpReset restores: attribute 0x4E, fill 0x13, auto-wrap, printer
    // channel 2, locks 7 and a hidden caret; the next line moves the cursor to (9,9) and enters
    // literal mode with ESC 'U'.
    Feed(B({ESC, 'G', 0x4E, ESC, 0x8B, 0x13, ESC, '~', ESC, 'L', '3', ESC, 'l', 7, ESC, '.', '0'}));
    Feed(B({ESC, 0x82, 0, 9, 9, ESC, 'U', 'x'}));
    s->hasSelection = 1;
    Forget();
    InterpReset(s);
    EXPECT_EQ(s->state, InterpNormal);
    EXPECT_EQ(s->autoWrap, 0u);
    EXPECT_EQ(s->attr, 7);
    EXPECT_EQ(s->fillAttr, 7);
    EXPECT_EQ(s->printerIndex, 0u);
    EXPECT_EQ(s->lockLeds, 0);
    EXPECT_EQ(s->cursorRow, 0);
    EXPECT_EQ(s->cursorCol, 0);
    EXPECT_EQ(s->caretVisible, 1u);
    EXPECT_EQ(s->caretSize, 10u);
    EXPECT_EQ(s->hasSelection, 0u);
    for (int r = 0; r < 25; r++) {
        EXPECT_NE(s->rowTable[r]->dirty, 0u);
        EXPECT_EQ(Row(r), Blank80);
        for (int c = 0; c < 80; c++)
            ASSERT_EQ(s->rowTable[r]->cells[c].attr, 7);
    }
    // Reset reports the cleared locks once through the indicator callback but does not repaint;
    // rows are only marked dirty.
    EXPECT_EQ(LockCalls, std::vector<int>{0});
    EXPECT_EQ(RepaintCount, 0);
}

// ESC 0x86 wants five arguments and has two; after the reset the following text is printed, not
// taken as the missing arguments.
TEST_F(InterpTest, ResetDropsHalfReceivedCommand)
{
    Feed(B({ESC, 0x86, 0, 0}));
    EXPECT_EQ(s->state, InterpArguments);
    InterpReset(s);
    Feed("AB");
    EXPECT_EQ(Text(0, 0, 3), "AB ");
    EXPECT_EQ(s->cursorCol, 2);
}

// argsLeft counts the arguments still due; the cursor moves and a repaint happens only when the
// third argument of ESC 0x82 arrives.
TEST_F(InterpTest, CommandSplitAcrossCallsKeepsItsState)
{
    Feed(B({ESC}));
    EXPECT_EQ(s->state, InterpEscape);
    Feed(B({0x82}));
    EXPECT_EQ(s->state, InterpArguments);
    EXPECT_EQ(s->argsLeft, 3);
    Feed(B({0}));
    Feed(B({5}));
    EXPECT_EQ(s->state, InterpArguments);
    EXPECT_EQ(s->cursorRow, 0);
    EXPECT_EQ(RepaintCount, 0);
    Feed(B({10}));
    EXPECT_EQ(s->state, InterpNormal);
    EXPECT_EQ(s->cursorRow, 5);
    EXPECT_EQ(s->cursorCol, 10);
    EXPECT_EQ(RepaintCount, 1);
}

// ESC '+' and ESC '*' both reset the attribute to 7 and blank every cell with 7, not with the fill
// attribute, which is kept; the cursor stays and rows are only marked dirty.
TEST_F(InterpTest, ClearScreenUsesAttributeSevenAndKeepsCursor)
{
    for (char code : {'+', '*'}) {
        Letters();
        Feed(B({ESC, 'G', 0x4E, ESC, 0x8B, 0x13, ESC, 0x82, 0, 12, 40}));
        Forget();
        Feed(B({ESC, code}));
        EXPECT_EQ(s->attr, 7) << code;
        EXPECT_EQ(s->fillAttr, 0x13) << code;
        EXPECT_EQ(s->cursorRow, 12);
        EXPECT_EQ(s->cursorCol, 40);
        EXPECT_EQ(RepaintCount, 0);
        for (int r = 0; r < 25; r++) {
            EXPECT_NE(s->rowTable[r]->dirty, 0u);
            ASSERT_EQ(Row(r), Blank80) << code;
            for (int c = 0; c < 80; c++)
                ASSERT_EQ(s->rowTable[r]->cells[c].attr, 7);
        }
    }
}

// A LF on the bottom row scrolls everything up one, so column 0 loses 'A' and gains a blank; the
// new bottom row takes fill 0x2F, row 23 keeps attribute 24 from the row it came from, and the
// cursor column is kept.
TEST_F(InterpTest, LineFeedAtBottomScrollsWithFillAttribute)
{
    Letters();
    Feed(B({ESC, 0x8B, 0x2F, ESC, 0x82, 0, 24, 33}));
    Forget();
    Feed("\n");
    EXPECT_EQ(s->cursorRow, 24);
    EXPECT_EQ(s->cursorCol, 33);
    EXPECT_EQ(Column(0), "BCDEFGHIJKLMNOPQRSTUVWXY ");
    EXPECT_EQ(s->rowTable[24]->cells[5].attr, 0x2F);
    EXPECT_EQ(s->rowTable[23]->cells[5].attr, 24);
    EXPECT_EQ(RepaintCount, 1);
}

// With wrap on, 'Z' is written at (24,79) with attribute 0x70 and the wrap scrolls it up to row
// 23; the new bottom row is filled with 0x1F and text continues at (24,0).
TEST_F(InterpTest, WrapAtBottomRightScrollsWithFillAttribute)
{
    Letters();
    Feed(B({ESC, '~', ESC, 0x8B, 0x1F, ESC, 'G', 0x70, ESC, 0x82, 0, 24, 79, 'Z'}));
    EXPECT_EQ(s->cursorRow, 24);
    EXPECT_EQ(s->cursorCol, 0);
    EXPECT_EQ(Column(79), "BCDEFGHIJKLMNOPQRSTUVWXZ ");
    EXPECT_EQ(s->rowTable[23]->cells[79].attr, 0x70);
    for (int c = 0; c < 80; c++)
        EXPECT_EQ(s->rowTable[24]->cells[c].attr, 0x1F);
    Feed("ok");
    EXPECT_EQ(Text(24, 0, 3), "ok ");
}

// ESC 0x8B changes only the fill attribute, so 'c' still takes 0xC4 from the last ESC 'G'.
TEST_F(InterpTest, AttributesAreSetByG)
{
    Feed(B({ESC, 'G', 0x1E, 'a', ESC, 'G', 0xC4, 'b', ESC, 0x8B, 0x99, 'c'}));
    EXPECT_EQ(s->rowTable[0]->cells[0].attr, 0x1E);
    EXPECT_EQ(s->rowTable[0]->cells[1].attr, 0xC4);
    EXPECT_EQ(s->rowTable[0]->cells[2].attr, 0xC4);
    EXPECT_EQ(s->fillAttr, 0x99);
}

// ESC 0x86 / 0x87 against a screen of letters; the fill attribute is 0x5A.
struct RectCase {
    const char *name;
    int code;
    // The five argument bytes come in this order: top, left, height, width, count; count rows move
    // up (0x86) or down (0x87) inside the rectangle and the vacated rows are blanked.
    int top, left, height, width, count;
    int fromCol, toCol;   // columns the command may change (half-open)
    const char *inside;   // column text there afterwards
};
void PrintTo(const RectCase &k, std::ostream *os) { *os << k.name; }


// Worked cases: "up 3" covers rows 0-9 and columns 10-19; rows 3-9 move to 0-6 and rows 7-9 blank,
// giving "DEFGHIJ   " above the untouched rest. Top 20 with height 10 is clamped to rows 20-24, so
// one row up drops 'U' and blanks row 24. A count of 0 or at least the height clears the
// rectangle; top 25 or more, left 80 or more, or a zero height or width changes nothing.
const RectCase RectCases[] = {
    {"up 3", 0x86, 0, 10, 10, 10, 3, 10, 20, "DEFGHIJ   KLMNOPQRSTUVWXY"},
    {"down 3", 0x87, 0, 10, 10, 10, 3, 10, 20, "   ABCDEFGKLMNOPQRSTUVWXY"},
    {"up count 0 clears", 0x86, 2, 0, 3, 80, 0, 0, 80, "AB   FGHIJKLMNOPQRSTUVWXY"},
    {"down count 0 clears", 0x87, 2, 0, 3, 80, 0, 0, 80, "AB   FGHIJKLMNOPQRSTUVWXY"},
    {"count equal height clears", 0x86, 2, 0, 3, 80, 3, 0, 80, "AB   FGHIJKLMNOPQRSTUVWXY"},
    {"count above height clears", 0x87, 2, 0, 3, 80, 200, 0, 80, "AB   FGHIJKLMNOPQRSTUVWXY"},
    {"height clamped", 0x86, 20, 0, 10, 80, 1, 0, 80, "ABCDEFGHIJKLMNOPQRSTVWXY "},
    {"height clamped down", 0x87, 20, 0, 10, 80, 2, 0, 80, "ABCDEFGHIJKLMNOPQRST  UVW"},
    {"clamped height then clears", 0x86, 20, 0, 255, 80, 5, 0, 80, "ABCDEFGHIJKLMNOPQRST     "},
    {"width clamped", 0x86, 0, 75, 25, 255, 1, 75, 80, "BCDEFGHIJKLMNOPQRSTUVWXY "},
    {"top 25 ignored", 0x86, 25, 0, 5, 80, 1, 0, 80, Untouched},
    {"top 255 ignored", 0x87, 255, 0, 5, 80, 0, 0, 80, Untouched},
    {"left 80 ignored", 0x86, 0, 80, 25, 10, 0, 0, 80, Untouched},
    {"left 255 ignored", 0x87, 0, 255, 25, 10, 1, 0, 80, Untouched},
    {"height 0 nothing", 0x86, 5, 0, 0, 80, 1, 0, 80, Untouched},
    {"width 0 nothing", 0x86, 5, 0, 5, 0, 0, 0, 80, Untouched},
    {"last cell", 0x86, 24, 79, 1, 1, 0, 79, 80, "ABCDEFGHIJKLMNOPQRSTUVWX "},
};

class InterpRectTest : public InterpTest, public testing::WithParamInterface<RectCase> {};

// Each cell's attribute must fit its character, ch - 'A' for a letter and the fill 0x5A for a
// blank, and columns outside [fromCol, toCol) stay as they were; nothing repaints and the cursor
// stays at the origin.
TEST_P(InterpRectTest, ScrollsOrClears)
{
    const RectCase &k = GetParam();
    Letters();
    Feed(B({ESC, 0x8B, 0x5A}));
    Forget();
    Feed(B({ESC, k.code, k.top, k.left, k.height, k.width, k.count}));
    EXPECT_EQ(s->state, InterpNormal);
    for (int c = 0; c < 80; c++) {
        bool inside = c >= k.fromCol && c < k.toCol;
        ASSERT_EQ(Column(c), inside ? k.inside : Untouched) << "column " << c;
        for (int r = 0; r < 25; r++) {
            BYTE ch = s->rowTable[r]->cells[c].ch;
            ASSERT_EQ(s->rowTable[r]->cells[c].attr, ch == ' ' ? 0x5A : ch - 'A') << r << "," << c;
        }
    }
    EXPECT_EQ(RepaintCount, 0);
    EXPECT_EQ(s->cursorRow, 0);
    EXPECT_EQ(s->cursorCol, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpRectTest, testing::ValuesIn(RectCases),
                         [](const testing::TestParamInfo<RectCase> &info) { return CaseName(info.param.name); });

struct CaretCase {
    const char *name;
    std::string input;
    DWORD visible, size;
};
void PrintTo(const CaretCase &k, std::ostream *os) { *os << k.name; }


// Every case starts from a visible block cursor.
const CaretCase CaretCases[] = {
    {"scan lines hidden 0x20", B({ESC, 0x81, 0x20, 0x07}), 0, 100},
    {"scan lines hidden 0xE0", B({ESC, 0x81, 0xE5, 0x00}), 0, 100},
    {"scan lines underline", B({ESC, 0x81, 0x06, 0x07}), 1, 10},
    {"scan lines block", B({ESC, 0x81, 0x00, 0x07}), 1, 100},
    {"scan lines difference 2", B({ESC, 0x81, 0x05, 0x07}), 1, 10},
    {"scan lines difference 3", B({ESC, 0x81, 0x04, 0x07}), 1, 100},
    {"scan lines negative", B({ESC, 0x81, 0x07, 0x00}), 1, 10},
    {"scan lines high nibble of end ignored", B({ESC, 0x81, 0x10, 0xF7}), 1, 100},
    {"code 0 hides", B({ESC, '.', '0'}), 0, 100},
    {"code 1 block", B({ESC, '.', '1'}), 1, 100},
    {"code 3 underline", B({ESC, '.', '3'}), 1, 10},
    {"code 2 nothing", B({ESC, '.', '2'}), 1, 100},
    {"code 255 nothing", B({ESC, '.', 0xFF}), 1, 100},
};

class InterpCaretTest : public InterpTest, public testing::WithParamInterface<CaretCase> {};

// Starts from a visible block; every caret command repaints once, even codes '2' and 255, which
// change nothing.
TEST_P(InterpCaretTest, SetsCaretAndRepaints)
{
    const CaretCase &k = GetParam();
    Feed(B({ESC, '.', '1'}));
    Forget();
    Feed(k.input);
    EXPECT_EQ(s->caretVisible, k.visible);
    EXPECT_EQ(s->caretSize, k.size);
    EXPECT_EQ(RepaintCount, 1);
    EXPECT_EQ(s->state, InterpNormal);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpCaretTest, testing::ValuesIn(CaretCases),
                         [](const testing::TestParamInfo<CaretCase> &info) { return CaseName(info.param.name); });

TEST_F(InterpTest, HiddenCaretComesBackWithScanLines)
{
    Feed(B({ESC, '.', '0', ESC, 0x81, 0x06, 0x07}));
    EXPECT_EQ(s->caretVisible, 1u);
    EXPECT_EQ(s->caretSize, 10u);
}

// Each ESC 'l' hands its byte unchanged to the indicators, all eight bits included, and lockLeds
// keeps the last one; nothing reaches the screen.
TEST_F(InterpTest, LockBitsGoToTheIndicators)
{
    Feed(B({ESC, 'l', 7, ESC, 'l', 2, ESC, 'l', 0, ESC, 'l', 0x05}));
    EXPECT_EQ(LockCalls, (std::vector<int>{7, 2, 0, 5}));
    EXPECT_EQ(s->lockLeds, 5);
    Feed(B({ESC, 'l', 0xFF}));
    EXPECT_EQ(s->lockLeds, 0xFF);
    EXPECT_EQ(LockCalls.back(), 0xFF);
    EXPECT_EQ(Text(0, 0, 2), "  ");
}

struct PrinterCase {
    const char *name;
    std::string select;
    // Zero-based channel expected: ESC L '1' to '3' select 0 to 2, and any other byte keeps the
    // earlier choice.
    int channel;
};
void PrintTo(const PrinterCase &k, std::ostream *os) { *os << k.name; }


const PrinterCase PrinterCases[] = {
    {"default first", "", 0},
    {"select 1", B({ESC, 'L', '1'}), 0},
    {"select 2", B({ESC, 'L', '2'}), 1},
    {"select 3 none", B({ESC, 'L', '3'}), 2},
    {"2 then 1", B({ESC, 'L', '2', ESC, 'L', '1'}), 0},
    {"0 ignored", B({ESC, 'L', '2', ESC, 'L', '0'}), 1},
    {"4 ignored", B({ESC, 'L', '3', ESC, 'L', '4'}), 2},
    {"255 ignored", B({ESC, 'L', '2', ESC, 'L', 0xFF}), 1},
    {"nul ignored", B({ESC, 'L', '2', ESC, 'L', 0}), 1},
};

class InterpPrinterTest : public InterpTest, public testing::WithParamInterface<PrinterCase> {};

// ESC 0x60 enters print-through: every byte, controls, NUL and an ESC not followed by 'a'
// included, goes to the selected channel while nothing is drawn and the cursor stays, until ESC
// 'a' ends the mode and text prints again.
TEST_P(InterpPrinterTest, PrintThroughGoesToTheSelectedChannel)
{
    const PrinterCase &k = GetParam();
    Feed(k.select);
    Forget();
    Feed(B({ESC, 0x60}));
    EXPECT_EQ(s->state, InterpPrintThrough);
    // ESC 'b' passes both bytes, and the 'a' after it is ordinary data, not the end of the mode.
    Feed("Hi\r\n" + B({0xFF, 0, 7, ESC, 'b', 'a'}));
    Feed(B({ESC, 'a'}));
    EXPECT_EQ(s->state, InterpNormal);
    EXPECT_EQ(PrinterText(k.channel), "Hi\r\n" + B({0xFF, 0, 7, ESC, 'b', 'a'}));
    EXPECT_EQ(s->printerIndex, (DWORD)k.channel);
    EXPECT_EQ(RepaintCount, 0);
    EXPECT_EQ(Row(0), Blank80);
    EXPECT_EQ(s->cursorCol, 0);
    Feed("Z");
    EXPECT_EQ(Text(0, 0, 2), "Z ");
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpPrinterTest, testing::ValuesIn(PrinterCases),
                         [](const testing::TestParamInfo<PrinterCase> &info) { return CaseName(info.param.name); });

// Literal and PrintThrough hold an ESC back until the next byte shows
// whether it ends the mode.
struct HeldEscCase {
    const char *name;
    std::string body;      // after entering the mode
    std::string passed;    // what reaches the screen or the printer
    bool ended;
};
void PrintTo(const HeldEscCase &k, std::ostream *os) { *os << k.name; }


// In "esc esc x" the first ESC is held; the second shows it was no end, so the first passes as a
// cell and the second is held until 'X' ends the mode, leaving one ESC. A trailing ESC stays held
// and unwritten, and the mode continues.
const HeldEscCase LiteralCases[] = {
    {"plain then end", B({'a', 'b', ESC, 'X'}), "ab", true},
    {"controls are cells", B({13, 10, 7, 8, 0, 'X'}), B({13, 10, 7, 8, 0, 'X'}), false},
    {"esc other", B({ESC, 'Y', 'z'}), B({ESC, 'Y', 'z'}), false},
    {"esc esc x", B({ESC, ESC, 'X'}), B({ESC}), true},
    {"esc esc esc x", B({ESC, ESC, ESC, 'X'}), B({ESC, ESC}), true},
    {"held esc at end", B({'q', ESC}), "q", false},
    {"esc lowercase x", B({ESC, 'x'}), B({ESC, 'x'}), false},
    {"esc a does not end", B({ESC, 'a'}), B({ESC, 'a'}), false},
    {"immediate end", B({ESC, 'X'}), "", true},
};

// The same rules with 'a' as the end byte; 'X' ends only literal mode.
const HeldEscCase PrintCases[] = {
    {"plain then end", B({'a', 'b', ESC, 'a'}), "ab", true},
    {"controls pass", B({13, 10, 7, 0, 'a'}), B({13, 10, 7, 0, 'a'}), false},
    {"esc other", B({ESC, 'Y', 'z'}), B({ESC, 'Y', 'z'}), false},
    {"esc esc a", B({ESC, ESC, 'a'}), B({ESC}), true},
    {"esc esc esc a", B({ESC, ESC, ESC, 'a'}), B({ESC, ESC}), true},
    {"held esc at end", B({'q', ESC}), "q", false},
    {"esc X does not end", B({ESC, 'X'}), B({ESC, 'X'}), false},
    {"immediate end", B({ESC, 'a'}), "", true},
};

class InterpLiteralTest : public InterpTest, public testing::WithParamInterface<HeldEscCase> {};

TEST_P(InterpLiteralTest, WritesCellsUntilEscX)
{
    const HeldEscCase &k = GetParam();
    // Literal mode starts at (4,2) with attribute 0x3A; passed bytes become cells with that
    // attribute and advance the cursor without a repaint per cell, and ending the mode repaints
    // exactly once.
    Feed(B({ESC, 'G', 0x3A, ESC, 0x82, 0, 4, 2, ESC, 'U'}));
    Forget();
    Feed(k.body);
    EXPECT_EQ(Text(4, 2, (int)k.passed.size() + 1), k.passed + " ");
    for (size_t i = 0; i < k.passed.size(); i++)
        EXPECT_EQ(s->rowTable[4]->cells[2 + i].attr, 0x3A);
    EXPECT_EQ(s->cursorRow, 4);
    EXPECT_EQ(s->cursorCol, 2 + (int)k.passed.size());
    EXPECT_EQ(s->state, k.ended ? InterpNormal : InterpLiteral);
    EXPECT_EQ(RepaintCount, k.ended ? 1 : 0);
    EXPECT_TRUE(PrinterBytes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpLiteralTest, testing::ValuesIn(LiteralCases),
                         [](const testing::TestParamInfo<HeldEscCase> &info) { return CaseName(info.param.name); });

class InterpPrintTest : public InterpTest, public testing::WithParamInterface<HeldEscCase> {};

TEST_P(InterpPrintTest, SendsBytesUntilEscA)
{
    const HeldEscCase &k = GetParam();
    // Selects channel 1 with ESC L '2'; the screen stays blank and nothing repaints, whether the
    // mode ends or not.
    Feed(B({ESC, 'L', '2', ESC, 0x60}));
    Forget();
    Feed(k.body);
    EXPECT_EQ(PrinterText(1), k.passed);
    EXPECT_EQ(s->state, k.ended ? InterpNormal : InterpPrintThrough);
    EXPECT_EQ(RepaintCount, 0);
    EXPECT_EQ(Row(0), Blank80);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpPrintTest, testing::ValuesIn(PrintCases),
                         [](const testing::TestParamInfo<HeldEscCase> &info) { return CaseName(info.param.name); });

TEST_F(InterpTest, LiteralWrapsAndScrollsLikeText)
{
    // Literal bytes wrap like text: 'a' at (24,78), 'b' at 79, then 'c' wraps and scrolls, leaving
    // "ab" on row 23, and 'd' after ESC 'X' follows 'c' on row 24.
    Feed(B({ESC, '~', ESC, 0x82, 0, 24, 78, ESC, 'U', 'a', 'b', 'c', ESC, 'X', 'd'}));
    EXPECT_EQ(Text(23, 78, 2), "ab");
    EXPECT_EQ(Text(24, 0, 3), "cd ");
    EXPECT_EQ(s->cursorRow, 24);
    EXPECT_EQ(s->cursorCol, 2);
}

TEST_F(InterpTest, LiteralEndSplitAcrossCalls)
{
    // An ESC held at the end of one call pairs with the 'X' of the next, so the end of the mode
    // survives the split.
    Feed(B({ESC, 'U', 'a', ESC}));
    EXPECT_EQ(s->state, InterpLiteral);
    Feed(B({'X'}));
    EXPECT_EQ(s->state, InterpNormal);
    Feed("\r\n");
    EXPECT_EQ(s->cursorRow, 1);
    EXPECT_EQ(s->cursorCol, 0);
    EXPECT_EQ(Text(0, 0, 2), "a ");
}

// A VT100 session's bytes go to its own engine: KORVAN commands are not
// obeyed (no locks, no printing, the interpreter's state untouched), and
// reset clears the screen for the VT engine.
TEST_F(InterpTest, Vt100SessionBytesGoToTheVtEngine)
{
    Feed("keep");
    s->termType = 1;
    TermReset(s);
    Forget();
    // In the interpreter ESC '+' would blank the screen and ESC 0x60 would start printing; here
    // "x" survives and the trailing 'p' reaches no printer.
    Feed(B({'x', 13, 10, ESC, '+', ESC, 0x82, 0, 9, 9, ESC, 'l', 7, ESC, 0x60, 'p'}));
    EXPECT_EQ(Text(0, 0, 5), "x    ");
    EXPECT_EQ(s->state, InterpNormal);
    EXPECT_TRUE(LockCalls.empty());
    EXPECT_TRUE(PrinterBytes.empty());
    // Switching back resets into the interpreter, which blanks the 'x'.
    s->termType = 0;
    TermReset(s);
    EXPECT_EQ(Text(0, 0, 5), "     ");
}

TEST_F(InterpTest, SessionNeverResetStartsInNormalState)
{
    // No TermReset here: 'A' must land at (0,0) with a blank after it.
    TermSession *fresh = TermSessionCreateScreen(NULL);
    if (fresh)
        fresh->frontEnd = &RecordingFrontEnd;
    ASSERT_NE(fresh, nullptr);
    TermFeedByte(fresh, 'A');
    EXPECT_EQ(fresh->state, InterpNormal);
    EXPECT_EQ(fresh->rowTable[0]->cells[0].ch, 'A');
    EXPECT_EQ(fresh->rowTable[0]->cells[1].ch, ' ');
    TermSessionFree(fresh);
}

// Blocks take the fast path for runs of text; the screen, the cursor and
// every state end as byte by byte, whatever the cut between blocks.
TEST_F(InterpTest, BlocksEndAsByteByByte)
{
    // Fixed seed, so a failure repeats with the same data.
    std::mt19937 rng(4242);
    // Commands mixed into the text; ESC 'U' and ESC 'X' enter and leave literal mode, so the
    // blocks also cross that mode.
    const BYTE codes[] = {0x2B, 0x47, 0x48, 0x55, 0x58, 0x7E, 0x82, 0x86, 0x87, 0x8B, 0x2E, 'X'};
    std::vector<BYTE> data;
    while (data.size() < 200000) {
        unsigned pick = rng() % 16;
        if (pick == 0) {
            data.push_back(27);
            data.push_back(codes[rng() % sizeof codes]);
        } else if (pick == 1) {
            data.push_back(13);
            data.push_back(10);
        } else if (pick == 2) {
            data.push_back((BYTE)(rng() % 32));
        } else {
            int n = (int)(rng() % 120);
            for (int i = 0; i < n; i++)
                data.push_back((BYTE)(32 + rng() % 224));
        }
    }
    for (BYTE &b : data)
        if (b == 7)
            b = 8;
    // Reference session fed byte by byte; s gets the same data in blocks of 1 to 3000 bytes, cut
    // at any point, with the last block taking what is left.
    TermSession *ref = TermSessionCreateScreen(NULL);
    ASSERT_NE(ref, nullptr);
    ref->frontEnd = &RecordingFrontEnd;
    TermReset(ref);
    for (BYTE b : data)
        TermFeedByte(ref, b);
    size_t at = 0;
    while (at < data.size()) {
        size_t n = 1 + rng() % 3000;
        if (n > data.size() - at)
            n = data.size() - at;
        TermFeedBytes(s, data.data() + at, (int)n);
        at += n;
    }
    EXPECT_EQ(ref->cursorRow, s->cursorRow);
    EXPECT_EQ(ref->cursorCol, s->cursorCol);
    EXPECT_EQ(ref->state, s->state);
    EXPECT_EQ(ref->attr, s->attr);
    EXPECT_EQ(ref->autoWrap, s->autoWrap);
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            ASSERT_EQ(ref->rowTable[r]->cells[c].ch, s->rowTable[r]->cells[c].ch) << r << "," << c;
            ASSERT_EQ(ref->rowTable[r]->cells[c].attr, s->rowTable[r]->cells[c].attr) << r << "," << c;
        }
    TermSessionFree(ref);
}

// Random host data must never take the cursor out of the grid or write
// outside the buffer; attributes stay 8-bit.
TEST_F(InterpTest, RandomBytesKeepEverythingInBounds)
{
    std::mt19937 rng(20261212);
    const BYTE codes[] = {0x2B, 0x2A, 0x30, 0x47, 0x48, 0x55, 0x58, 0x7E, 0x80, 0x81, 0x82,
                          0x85, 0x86, 0x87, 0x8B, 0x60, 0x61, 0x2E, 0xFC, 0x4C, 0x6C, 'X', 'a'};
    std::vector<BYTE> data;
    data.reserve(4u << 20);
    // Half plain noise, half noise dense with commands and their arguments.
    while (data.size() < (2u << 20))
        data.push_back((BYTE)(rng() & 0xFF));
    while (data.size() < (4u << 20)) {
        unsigned pick = rng() % 8;
        if (pick == 0) {
            data.push_back(27);
            data.push_back(codes[rng() % sizeof codes]);
        } else if (pick == 1) {
            data.push_back(27);
        } else if (pick == 2) {
            data.push_back(13);
            data.push_back(10);
        } else {
            BYTE b = (BYTE)(rng() & 0xFF);
            data.push_back(b == 7 ? 'b' : b);
        }
    }
    // Beeps in noise would only slow the run down; the byte stays a control.
    for (size_t i = 0; i < data.size(); i++)
        if (data[i] == 7)
            data[i] = 8;

    size_t printed = 0;
    for (size_t i = 0; i < data.size(); i++) {
        TermFeedByte(s, data[i]);
        // Casting to DWORD turns a negative position into a huge one, so one comparison catches
        // both ends.
        if ((DWORD)s->cursorRow >= 25 || (DWORD)s->cursorCol >= 80)
            FAIL() << "cursor " << s->cursorRow << "," << s->cursorCol << " after byte " << i;
        // argNext must stay within the eight argument slots, one past the last being allowed.
        if (s->argNext < s->args || s->argNext > s->args + 8)
            FAIL() << "argument pointer out of its slots after byte " << i;
        // Records are counted and dropped every 100000 bytes, so print-through over noise cannot
        // grow them without bound.
        if (PrinterBytes.size() > 100000) {
            printed += PrinterBytes.size();
            PrinterBytes.clear();
        }
    }
    printed += PrinterBytes.size();
    for (auto &p : PrinterBytes)
        EXPECT_LE(p.first, 2);
    EXPECT_LE(s->printerIndex, 2u);
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            ASSERT_LT(s->rowTable[r]->cells[c].attr, 256) << r << "," << c;
    // The stream did exercise the printer and lock paths.
    EXPECT_GT(printed, 0u);
    EXPECT_FALSE(LockCalls.empty());
}

}  // namespace
