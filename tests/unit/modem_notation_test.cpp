// The dialer's pure pieces: command notation, dial command expansion and
// reply matching.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include "comm/iowin.h"
#include "comm/modem.h"
#include "settings/options.h"
#include "app/msgbox.h"


// Renders a command as the bytes it sends, with '~' for each pause.
static std::string Render(const char *text)
{
    std::string out;
    int position = 0;
    BYTE byte = 0;
    // The loop is capped at 1000 steps, so a step function that never reports the end gives "<no
    // end>" instead of hanging the test.
    for (int guard = 0; guard < 1000; guard++) {
        int step = ModemCommandStep(text, &position, &byte);
        if (step == MODEM_STEP_END)
            return out;
        out += step == MODEM_STEP_PAUSE ? std::string("<pause>") : std::string(1, (char)byte);
    }
    return "<no end>";
}

struct NotationCase {
    const char *text;
    std::string bytes;
};

TEST(ModemNotation, CommandsBecomeTheirBytes)
{
    // A caret makes a control byte of the next character minus 0x40. Lowercase letters are folded,
    // so ^m and ^M both give CR. A trailing lone caret is dropped, and '~' marks a pause unless it
    // follows a caret. '^~' gives the byte 0x3E. '^^M' gives 0x1E followed by a literal M. '%'
    // passes through unchanged.
    const NotationCase cases[] = {
        { "ATZ^M", std::string("ATZ\r") },
        { "ATZ^m", std::string("ATZ\r") },
        { "^[", std::string("\x1B") },
        { "^@", std::string(1, '\0') },
        { "^a^A", std::string("\x01\x01") },
        { "ATH^", std::string("ATH") },
        { "^", std::string() },
        { "", std::string() },
        { "+++", std::string("+++") },
        { "~~~+++~~~ATH^M", std::string("<pause><pause><pause>+++<pause><pause><pause>ATH\r") },
        { "^~", std::string(1, (char)('~' - 0x40)) },
        { "^^M", std::string(1, (char)('^' - 0x40)) + "M" },
        { "ATE0X4S7=60&C1&D2^M", std::string("ATE0X4S7=60&C1&D2\r") },
        { "100%^M", std::string("100%\r") },
    };
    for (const NotationCase &c : cases)
        EXPECT_EQ(c.bytes, Render(c.text)) << "command " << c.text;
}

TEST(ModemNotation, ControlByteOfAHighCharacterWraps)
{
    // A caret followed by a space gives 0x20 - 0x40, which wraps in a BYTE to 0xE0, and the
    // position moves past both characters.
    const char text[] = { '^', (char)0x20, 0 };
    int position = 0;
    BYTE byte = 0;
    EXPECT_EQ(MODEM_STEP_BYTE, ModemCommandStep(text, &position, &byte));
    EXPECT_EQ((BYTE)(0x20 - 0x40), byte);
    EXPECT_EQ(2, position);
}

struct DialCase {
    const char *command;
    const char *number;
    const char *expanded;
};

TEST(ExpandDialCommand, ReplacesEachPercentOne)
{
    // Each %1 is replaced by the number. Other % sequences stay literal, so %%1 keeps one '%'
    // before the number and %2 is left as it is. An empty number simply removes %1.
    const DialCase cases[] = {
        { "ATDT %1^M", "42", "ATDT 42^M" },
        { "ATDT%1,%1^M", "555", "ATDT555,555^M" },
        { "ATDT %2 %1", "7", "ATDT %2 7" },
        { "100%", "7", "100%" },
        { "%%1", "9", "%9" },
        { "ATDT %1", "", "ATDT " },
        { "", "42", "" },
        { "%1%1%1", "12", "121212" },
    };
    for (const DialCase &c : cases) {
        char out[DIAL_COMMAND_SIZE];
        // Filling the output with 'x' first means a missing terminator would show up as a wrong
        // string.
        memset(out, 'x', sizeof out);
        ExpandDialCommand(c.command, c.number, out);
        EXPECT_STREQ(c.expanded, out) << "command " << c.command;
    }
}

TEST(ExpandDialCommand, CutsAt127Characters)
{
    char number[64];
    memset(number, '7', 63);
    number[63] = 0;
    char out[DIAL_COMMAND_SIZE + 16];
    memset(out, 'x', sizeof out);
    // The expansion would be 4 + 3 * 63 + 2 = 195 characters. It is cut to 127, and the 16 bytes
    // past DIAL_COMMAND_SIZE must still hold their 'x' filler.
    ExpandDialCommand("ATDT%1%1%1^M", number, out);
    EXPECT_EQ(127u, strlen(out));
    EXPECT_EQ(0, strncmp(out, "ATDT7777", 8));
    for (size_t i = DIAL_COMMAND_SIZE; i < sizeof out; i++)
        EXPECT_EQ('x', out[i]) << "byte written past the output at " << i;

    // Exactly 127 characters fit whole.
    char command[128];
    memset(command, 'A', 127);
    command[127] = 0;
    ExpandDialCommand(command, "", out);
    EXPECT_EQ(127u, strlen(out));
}

class ModemReply : public testing::Test {
protected:
    IoConnection *io = nullptr;
    // LPTR zero-fills the record, so the line buffer and its length start out empty.
    void SetUp() override { io = (IoConnection *)LocalAlloc(LPTR, sizeof(IoConnection)); }
    void TearDown() override { LocalFree(io); }
    // Returns the 1-based index of the first word found in a completed line, or 0 when there is
    // none.
    int Feed(const std::string &bytes, const char *const words[5])
    {
        return ModemReplyFeed(io, (const BYTE *)bytes.data(), (DWORD)bytes.size(), words);
    }
};

TEST_F(ModemReply, MatchesTheFirstWordInOrder)
{
    const char *const dial[5] = { "CONNECT", "NO CARRIER", "NO DIALTONE", "BUSY", "VOICE" };
    // Matching is case-sensitive and finds a word anywhere in the line. A line is complete only at
    // CR. Lines are checked one by one, so RING fails before VOICE matches as word 5. Blank lines
    // match nothing.
    struct { const char *reply; int word; } cases[] = {
        { "CONNECT 28800\r\n", 1 },
        { "\r\nCONNECT\r\n", 1 },
        { "connect 28800\r\n", 0 },
        { "BUSY\r", 4 },
        { "NO CARRIER\r\n", 2 },
        { "NO DIALTONE\r\n", 3 },
        { "RING\r\nVOICE\r\n", 5 },
        { "CONNECT 28800", 0 },  // no CR yet: the line is not complete
        { "xxBUSYxx\r", 4 },
        { "\n\n\r", 0 },
    };
    for (const auto &c : cases) {
        // Resetting the length throws away any partial line left over from the previous case.
        io->lineLength = 0;
        EXPECT_EQ(c.word, Feed(c.reply, dial)) << "reply " << c.reply;
    }
}

TEST_F(ModemReply, LineIsCollectedAcrossReads)
{
    const char *const words[5] = { "CONNECT", nullptr, nullptr, nullptr, nullptr };
    io->lineLength = 0;
    EXPECT_EQ(0, Feed("CONN", words));
    // The partial "CONN" is kept between calls. After a match the line starts again empty, so the
    // repeated tail alone does not match.
    EXPECT_EQ(1, Feed("ECT\r", words));
    EXPECT_EQ(0, Feed("ECT\r", words));  // a new line starts after the CR
}

TEST_F(ModemReply, LineFeedsAreSkippedInsideALine)
{
    const char *const words[5] = { "OK", nullptr, nullptr, nullptr, nullptr };
    io->lineLength = 0;
    // A line feed inside a line is skipped, so "O\nK" is read as OK.
    EXPECT_EQ(1, Feed("O\nK\r", words));
}

TEST_F(ModemReply, AbsentWordsNeverMatchAndEmptyWordsMatchAnyLine)
{
    const char *const none[5] = { nullptr, nullptr, nullptr, nullptr, nullptr };
    io->lineLength = 0;
    // Null words are never tested.
    EXPECT_EQ(0, Feed("OK\rCONNECT\r", none));

    // An empty word matches any completed line, even an empty one, but a word earlier in the list
    // still wins: CONNECT is found as 1 before the empty third.
    const char *const emptyThird[5] = { "CONNECT", nullptr, "", "BUSY", nullptr };
    io->lineLength = 0;
    EXPECT_EQ(3, Feed("RING\r", emptyThird));
    io->lineLength = 0;
    EXPECT_EQ(1, Feed("CONNECT\r", emptyThird));
    io->lineLength = 0;
    EXPECT_EQ(3, Feed("\r", emptyThird));
}

TEST_F(ModemReply, LongLinesKeepTheirFirst126Characters)
{
    const char *const tail[5] = { "TAIL", nullptr, nullptr, nullptr, nullptr };
    // 122 + 4 = 126 characters fit. In the second feed the 128-character line keeps only its first
    // 126, ending in "xTAI", so there is no match.
    std::string head(122, 'x');
    io->lineLength = 0;
    EXPECT_EQ(1, Feed(head + "TAIL\r", tail)) << "126 characters fit";

    io->lineLength = 0;
    EXPECT_EQ(0, Feed(head + "xTAIL\r", tail)) << "the 127th character is dropped";

    std::string huge(5000, 'y'), y126(126, 'y'), y127(127, 'y');
    const char *const yy[5] = { nullptr, "zz", y126.c_str(), nullptr, nullptr };
    io->lineLength = 0;
    // A 5000-character line keeps its first 126 y's, which match the 126-character word. After the
    // match the length is reset, while the buffer still holds the 126 characters.
    EXPECT_EQ(3, Feed(huge + "\r", yy));
    EXPECT_EQ(0u, io->lineLength);
    EXPECT_EQ(126u, strlen(io->lineBuffer));
    const char *const longer[5] = { y127.c_str(), nullptr, nullptr, nullptr, nullptr };
    io->lineLength = 0;
    EXPECT_EQ(0, Feed(huge + "\r", longer));
}

TEST_F(ModemReply, BytesAfterAMatchAreNotKept)
{
    const char *const words[5] = { "OK", nullptr, nullptr, nullptr, nullptr };
    io->lineLength = 0;
    // Whatever follows the CR of a matching line is dropped, not kept as the start of the next
    // line.
    EXPECT_EQ(1, Feed("OK\rPARTIAL", words));
    EXPECT_EQ(0u, io->lineLength);
}

TEST_F(ModemReply, OutOfRangeLengthIsBounded)
{
    const char *const words[5] = { "A", nullptr, nullptr, nullptr, nullptr };
    // An impossible length is brought back inside the buffer. The first feed's result is not
    // checked; the second feed then matches normally.
    io->lineLength = 100000;
    Feed("A\r", words);  // stays inside the line buffer
    EXPECT_EQ(0u, io->lineLength);
    EXPECT_EQ(1, Feed("A\r", words));
}
