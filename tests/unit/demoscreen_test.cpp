// The demo host's screens, run through the real interpreter.
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "term/interp.h"
#include "term/screen.h"
#include "tools/testhost/demoscreen.h"

// Recording doubles for the window and the printer.
static std::vector<int> LockCalls;
// Bytes the interpreter sends to printer channel 0. Other channels are ignored.
static std::string Printed;

// Repaints have nothing to show in these tests.
static void TermRepaint(TermSession *session) {}

static void ShowLockIndicators(TermSession *session, BYTE bits)
{
    LockCalls.push_back(bits);
}

static bool PrinterWriteByte(TermSession *session, int channel, BYTE value)
{
    if (channel == 0)
        Printed += (char)value;
    return true;
}

// The front-end slots these tests do not use are NULL.
static const TermFrontEnd RecordingFrontEnd = { TermRepaint, ShowLockIndicators, NULL, NULL, PrinterWriteByte };

namespace {

// Each test starts from the demo welcome screen, fed byte by byte through the real interpreter
// into an 80 by 25 screen.
struct DemoScreenTest : testing::Test {
    TermSession *s = nullptr;
    DemoTyping typing = { 0 };

    void SetUp() override
    {
        s = TermSessionCreateScreen(NULL);
        // The front end is attached before TermReset. The records are cleared after it, so only
        // what the welcome screen causes is recorded.
        if (s)
            s->frontEnd = &RecordingFrontEnd;
        ASSERT_NE(s, nullptr);
        TermReset(s);
        LockCalls.clear();
        Printed.clear();
        DemoFacts facts = {};
        strcpy(facts.terminalType, "korvan");
        facts.cols = 80;
        facts.rows = 25;
        strcpy(facts.user, "demo");
        strcpy(facts.language, "0409");
        facts.port = 2323;
        // The buffer has room for 16384 bytes. The screen's length must be positive, meaning it
        // was built.
        unsigned char bytes[16384];
        int n = DemoWelcomeScreen(&facts, bytes, sizeof bytes);
        ASSERT_GT(n, 0);
        Feed(bytes, n);
    }
    void TearDown() override { TermSessionFree(s); }

    void Feed(const unsigned char *bytes, int n)
    {
        for (int i = 0; i < n; i++)
            TermFeedByte(s, bytes[i]);
    }
    void Key(int scan, bool release, char ch)
    {
        // The first field is the scan code and the third is whether the key was released.
        TestHostKey key = { (unsigned char)scan, false, release };
        unsigned char bytes[512];
        // Each key is answered as if Num Lock and Caps Lock were on. The reply bytes go straight
        // back into the interpreter.
        Feed(bytes, DemoKeyResponse(&typing, &key, ch, TH_LOCK_NUM | TH_LOCK_CAPS, bytes, sizeof bytes));
    }
    void Type(const char *text)
    {
        for (; *text; text++)
            Key(0x1E, false, *text); // the scan code does not matter for echo
    }
    std::string Row(int row, int col, int count)
    {
        std::string out;
        for (int c = col; c < col + count; c++)
            out += (char)ScreenCellAt(s, row, c)->ch;
        return out;
    }
};

TEST_F(DemoScreenTest, ShowsEveryForegroundOnEveryBackground)
{
    const char hex[] = "0123456789ABCDEF";
    for (int bg = 0; bg < 16; bg++) {
        for (int fg = 0; fg < 16; fg++) {
            // Each foreground takes two cells, its hex digit and the cell after it, both with
            // attribute bg << 4 | fg. For example, bg 1 and fg 14 give 0x1E.
            ScreenCell *c = ScreenCellAt(s, DEMO_MATRIX_ROW + bg, DEMO_MATRIX_COL + 2 * fg);
            EXPECT_EQ(hex[fg], c->ch) << bg << "," << fg;
            EXPECT_EQ(bg << 4 | fg, c->attr) << bg << "," << fg;
            EXPECT_EQ(bg << 4 | fg, ScreenCellAt(s, DEMO_MATRIX_ROW + bg, DEMO_MATRIX_COL + 2 * fg + 1)->attr);
        }
    }
}

TEST_F(DemoScreenTest, DrawsBoxesWithLineCharacters)
{
    // The colours box has its corners 37 columns and 18 rows apart, with the expected codes at
    // each corner and on the first edge cells.
    EXPECT_EQ(0xC9, ScreenCellAt(s, DEMO_COLOURS_TOP, DEMO_COLOURS_LEFT)->ch);
    EXPECT_EQ(0x0B, ScreenCellAt(s, DEMO_COLOURS_TOP, DEMO_COLOURS_LEFT)->attr);
    EXPECT_EQ(0xCD, ScreenCellAt(s, DEMO_COLOURS_TOP, DEMO_COLOURS_LEFT + 1)->ch);
    EXPECT_EQ(0xBB, ScreenCellAt(s, DEMO_COLOURS_TOP, DEMO_COLOURS_LEFT + 37)->ch);
    EXPECT_EQ(0xBA, ScreenCellAt(s, DEMO_COLOURS_TOP + 1, DEMO_COLOURS_LEFT)->ch);
    EXPECT_EQ(0xC8, ScreenCellAt(s, DEMO_COLOURS_TOP + 18, DEMO_COLOURS_LEFT)->ch);
    EXPECT_EQ(0xBC, ScreenCellAt(s, DEMO_COLOURS_TOP + 18, DEMO_COLOURS_LEFT + 37)->ch);
}

TEST_F(DemoScreenTest, ShowsThePcSymbolsAsCharacters)
{
    // Codes 1 to 31 sit in consecutive columns, and 0x7F follows at offset 31.
    for (int c = 1; c < 32; c++)
        EXPECT_EQ(c, ScreenCellAt(s, DEMO_SYMBOLS_ROW, DEMO_SYMBOLS_COL + c - 1)->ch) << c;
    EXPECT_EQ(0x7F, ScreenCellAt(s, DEMO_SYMBOLS_ROW, DEMO_SYMBOLS_COL + 31)->ch);
}

TEST_F(DemoScreenTest, SendsOneLineToPrinterOneAndLightsNumLock)
{
    EXPECT_EQ("KORVAN demo host: this line was sent to printer 1.\r\n", Printed);
    ASSERT_FALSE(LockCalls.empty());
    // The last indicator value the welcome screen reports must be 2.
    EXPECT_EQ(2, LockCalls.back());
}

TEST_F(DemoScreenTest, LeavesAnUnderlineCursorAtThePrompt)
{
    EXPECT_EQ(DEMO_INPUT_ROW, s->cursorRow);
    EXPECT_EQ(DEMO_INPUT_COL, s->cursorCol);
    EXPECT_EQ(1u, s->caretVisible);
    // A caret size of 10 is what this test calls the underline cursor.
    EXPECT_EQ(10u, s->caretSize);
    // The region has scrolled: its first line is gone, the others moved up.
    EXPECT_EQ("Scrolling region", Row(DEMO_TYPING_TOP, 2, 16));
    EXPECT_EQ("Type here", Row(DEMO_TYPING_TOP + 1, 2, 9));
    EXPECT_EQ(DEMO_TYPING_ATTR, ScreenCellAt(s, DEMO_TYPING_TOP, 79)->attr);
}

TEST_F(DemoScreenTest, EchoesTypingAndScrollsOnEnter)
{
    Type("hello");
    EXPECT_EQ("hello", Row(DEMO_INPUT_ROW, DEMO_INPUT_COL, 5));
    EXPECT_EQ(DEMO_INPUT_COL + 5, s->cursorCol);
    Key(0x0E, false, '\b');
    EXPECT_EQ("hell ", Row(DEMO_INPUT_ROW, DEMO_INPUT_COL, 5));
    // Enter moves the typed line up one row and clears the input row. The cursor returns to the
    // start of the input.
    Key(0x1C, false, '\r');
    EXPECT_EQ("hell", Row(DEMO_INPUT_ROW - 1, DEMO_INPUT_COL, 4));
    EXPECT_EQ("    ", Row(DEMO_INPUT_ROW, DEMO_INPUT_COL, 4));
    EXPECT_EQ(DEMO_INPUT_COL, s->cursorCol);
    // Escape clears the whole top row of the typing region.
    Key(0x01, false, 0x1B);
    EXPECT_EQ(std::string(80, ' '), Row(DEMO_TYPING_TOP, 0, 80));
}

TEST_F(DemoScreenTest, BackspaceStopsAtThePromptAndLongLinesStopAtTheEdge)
{
    // Backspace at the start of the input leaves the prompt character and the cursor where they
    // are.
    Key(0x0E, false, '\b');
    EXPECT_EQ('>', ScreenCellAt(s, DEMO_INPUT_ROW, 2)->ch);
    EXPECT_EQ(DEMO_INPUT_COL, s->cursorCol);
    // 100 characters overflow the 80 columns. The cursor stops at column 79, and that last cell
    // stays blank.
    for (int i = 0; i < 100; i++)
        Type("x");
    EXPECT_EQ(79, s->cursorCol);
    EXPECT_EQ(' ', ScreenCellAt(s, DEMO_INPUT_ROW, 79)->ch);
}

TEST_F(DemoScreenTest, FunctionAndLockKeysAnswer)
{
    // Expected effects by scan code: 0x3C gives a full-size caret, 0x3D hides it, and 0x3B
    // restores the visible size of 10.
    Key(0x3C, false, 0);
    EXPECT_EQ(100u, s->caretSize);
    Key(0x3D, false, 0);
    EXPECT_EQ(0u, s->caretVisible);
    Key(0x3B, false, 0);
    EXPECT_EQ(1u, s->caretVisible);
    EXPECT_EQ(10u, s->caretSize);
    LockCalls.clear();
    // A press of 0x3A reports the lock bits once, with the same value this test passes in.
    Key(0x3A, false, 0);
    ASSERT_EQ(1u, LockCalls.size());
    EXPECT_EQ(TH_LOCK_NUM | TH_LOCK_CAPS, LockCalls[0]);
    Key(0x3A, true, 0); // releases answer nothing
    EXPECT_EQ(1u, LockCalls.size());
}

} // namespace
