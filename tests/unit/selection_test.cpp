// ctest-lock: clipboard
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "termwin/keyboard.h"
#include "session_fixture.h"

// The length is passed, so embedded NUL bytes are kept in the string.
static std::string Text(const BYTE *bytes, int length)
{
    return std::string((const char *)bytes, length);
}

struct CellCase {
    int x, y;
    int row, col;
};

class CellUnderMouse : public testing::TestWithParam<CellCase> {};

// The cases imply 8-by-16-pixel cells clamped to the grid. For example, (-3000, 200) gives row 200
// / 16 = 12 and column 0, and any point past the bottom right gives (24, 79).
TEST_P(CellUnderMouse, IsLimitedToTheVisibleGrid)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    // Starting at -1 makes a call that writes neither output fail the check.
    LONG row = -1, col = -1;
    SelectionCellAt(&s->session, GetParam().x, GetParam().y, &row, &col);
    EXPECT_EQ(GetParam().row, row);
    EXPECT_EQ(GetParam().col, col);
    FreeTestSession(s);
}

INSTANTIATE_TEST_SUITE_P(Points, CellUnderMouse, testing::Values(
    CellCase{ 0, 0, 0, 0 },
    CellCase{ 7, 15, 0, 0 },
    CellCase{ 8, 16, 1, 1 },
    CellCase{ 639, 399, 24, 79 },
    CellCase{ 640, 400, 24, 79 },
    CellCase{ 30000, 30000, 24, 79 },
    CellCase{ -1, -1, 0, 0 },
    CellCase{ -3000, 200, 12, 0 },
    CellCase{ 100, -3000, 0, 12 }));

// Cell (row, col) to a client point inside it.
static int X(int col) { return col * 8 + 3; }
// The 3 and 5 pixel offsets keep every point clear of a cell's edge.
static int Y(int row) { return row * 16 + 5; }

// Press, one move through the midpoint, a move to the end, then release, as a real drag would
// deliver them.
static void Drag(TestSession *s, int row0, int col0, int row1, int col1)
{
    SelectionBegin(&s->session, X(col0), Y(row0));
    SelectionTrack(&s->session, X((col0 + col1) / 2), Y((row0 + row1) / 2));
    SelectionTrack(&s->session, X(col1), Y(row1));
    SelectionEnd(&s->session, X(col1), Y(row1));
}

// Rows with trailing blanks, with leading blanks, and with text starting left of the dragged
// block's columns.
static void FillSample(TestSession *s)
{
    PutText(s, 2, 3, "Hello, world   ");
    PutText(s, 4, 3, "  indented  x");
    PutText(s, 5, 0, "left of the block");
}

struct DragCase {
    int row0, col0, row1, col1;
};

class Dragging : public testing::TestWithParam<DragCase> {};

// Whichever corners the drag starts and ends at, the stored anchor becomes the top left (2,3) and
// the end becomes the bottom right (4,17). Row 2's trailing blanks are cut, blank row 3 yields an
// empty line, and row 4 keeps its leading blanks.
TEST_P(Dragging, AnyDirectionGivesTheSameBlockAndText)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    FillSample(s);
    Drag(s, GetParam().row0, GetParam().col0, GetParam().row1, GetParam().col1);
    TermSession *t = &s->session;
    EXPECT_EQ(0u, t->selecting);
    EXPECT_EQ(1u, t->hasSelection);
    EXPECT_EQ(2, t->selAnchorRow);
    EXPECT_EQ(3, t->selAnchorCol);
    EXPECT_EQ(4, t->selEndRow);
    EXPECT_EQ(17, t->selEndCol);
    EXPECT_GE(Sent.commandUpdates, 1);
    BYTE text[200];
    int length = SelectionText(t, text, sizeof text);
    EXPECT_EQ(std::string("Hello, world\r\n\r\n  indented  x"), Text(text, length));
    // SelectionText writes a NUL just after the bytes it counts.
    EXPECT_EQ(0, text[length]);
    FreeTestSession(s);
}

INSTANTIATE_TEST_SUITE_P(Directions, Dragging, testing::Values(
    DragCase{ 2, 3, 4, 17 },
    DragCase{ 4, 17, 2, 3 },
    DragCase{ 4, 3, 2, 17 },
    DragCase{ 2, 17, 4, 3 }));

TEST(Selecting, HighlightFollowsTheMouseWhileTheButtonIsHeld)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    TermSession *t = &s->session;
    SelectionBegin(t, X(10), Y(10));
    EXPECT_EQ(1u, t->selecting);
    EXPECT_EQ(0u, t->hasSelection);
    EXPECT_EQ(s->session.hwnd, GetCapture());
    EXPECT_EQ(1, Sent.repaints);
    // Cleared so the next check sees only what tracking marks.
    for (int r = 0; r < SCREEN_ROWS; r++)
        s->rows[r].dirty = 0;
    SelectionTrack(t, X(5), Y(3));
    EXPECT_EQ(10, t->selAnchorRow);
    EXPECT_EQ(10, t->selAnchorCol);
    EXPECT_EQ(3, t->selEndRow);
    EXPECT_EQ(5, t->selEndCol);
    // Rows 0 and 24 lie outside both the old and the new block, yet they are dirty.
    EXPECT_TRUE(s->rows[0].dirty && s->rows[24].dirty);
    EXPECT_EQ(2, Sent.repaints);
    // Outside the window while captured: the grid's edge.
    SelectionTrack(t, -500, 5000);
    EXPECT_EQ(24, t->selEndRow);
    EXPECT_EQ(0, t->selEndCol);
    // After release the corners are put in order: the anchor takes the top row and left column,
    // the end takes the bottom row and right column.
    SelectionEnd(t, -500, 5000);
    EXPECT_EQ(NULL, GetCapture());
    EXPECT_EQ(10, t->selAnchorRow);
    EXPECT_EQ(0, t->selAnchorCol);
    EXPECT_EQ(24, t->selEndRow);
    EXPECT_EQ(10, t->selEndCol);
    FreeTestSession(s);
}

TEST(Selecting, AClickSelectsOneCell)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    PutText(s, 7, 20, "Q");
    SelectionBegin(&s->session, X(20), Y(7));
    SelectionEnd(&s->session, X(20), Y(7));
    EXPECT_EQ(1u, s->session.hasSelection);
    BYTE text[8];
    int length = SelectionText(&s->session, text, sizeof text);
    EXPECT_EQ(std::string("Q"), Text(text, length));
    // SelectionTextSize is a required buffer size, not the text's length: one cell holding "Q"
    // needs 4.
    EXPECT_EQ(4, SelectionTextSize(&s->session));
    FreeTestSession(s);
}

// With connected cleared, a press starts nothing. Moves and a release without a press then neither
// select nor repaint.
TEST(Selecting, OnlyWhileConnectedAndOnlyAfterAPress)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    s->session.connected = 0;
    SelectionBegin(&s->session, X(1), Y(1));
    EXPECT_EQ(0u, s->session.selecting);
    SelectionTrack(&s->session, X(2), Y(2));
    SelectionEnd(&s->session, X(2), Y(2));
    EXPECT_EQ(0u, s->session.hasSelection);
    EXPECT_EQ(0, Sent.repaints);
    FreeTestSession(s);
}

// A press drops the previous selection at once; SelectionClear then reports one command update
// and, with nothing selected, does not repaint.
TEST(Selecting, ANewClickOrARightClickEndsTheOldSelection)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    Drag(s, 1, 1, 3, 3);
    SelectionBegin(&s->session, X(9), Y(9));
    EXPECT_EQ(0u, s->session.hasSelection);
    SelectionEnd(&s->session, X(9), Y(9));
    int updates = Sent.commandUpdates;
    SelectionClear(&s->session);
    EXPECT_EQ(0u, s->session.hasSelection);
    EXPECT_EQ(updates + 1, Sent.commandUpdates);
    // Nothing to clear: nothing painted.
    int repaints = Sent.repaints;
    SelectionClear(&s->session);
    EXPECT_EQ(repaints, Sent.repaints);
    FreeTestSession(s);
}

struct TextCase {
    const char *name;
    int top, left, bottom, right;
    std::string text;
};

class SelectedText : public testing::TestWithParam<TextCase> {};

TEST_P(SelectedText, CutsTrailingBlanksAndJoinsRowsWithCrLf)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    FillSample(s);
    PutText(s, 24, 70, "end     ");
    PutText(s, 24, 79, "!");
    // A byte 0xDB cell followed by a NUL cell, for the empty-cell case.
    s->rows[10].cells[4].ch = 0xDB;
    s->rows[10].cells[5].ch = 0;
    TermSession *t = &s->session;
    t->hasSelection = 1;
    t->selAnchorRow = GetParam().top;
    t->selAnchorCol = GetParam().left;
    t->selEndRow = GetParam().bottom;
    t->selEndCol = GetParam().right;
    // The buffer is exactly SelectionTextSize. One byte less must make SelectionText return -1,
    // even when the trimmed text would fit.
    std::vector<BYTE> text(SelectionTextSize(t));
    int length = SelectionText(t, text.data(), (int)text.size());
    ASSERT_GE(length, 0) << GetParam().name;
    EXPECT_EQ(GetParam().text, Text(text.data(), length)) << GetParam().name;
    EXPECT_EQ(0, text[length]);
    EXPECT_EQ(-1, SelectionText(t, text.data(), (int)text.size() - 1));
    FreeTestSession(s);
}

// Trailing blanks, including NUL cells, are cut from each row, while blanks before the last
// non-blank are kept. In "last row and column", row 23 is empty, and row 24 keeps the blanks
// between "end" and the '!' in column 79.
INSTANTIATE_TEST_SUITE_P(Blocks, SelectedText, testing::Values(
    TextCase{ "one row", 2, 3, 2, 17, "Hello, world" },
    TextCase{ "inner columns", 2, 5, 4, 9, "llo,\r\n\r\ninden" },
    TextCase{ "blank rows", 0, 0, 1, 79, "\r\n" },
    TextCase{ "one blank cell", 0, 0, 0, 0, "" },
    TextCase{ "left part only", 5, 0, 5, 3, "left" },
    TextCase{ "last row and column", 23, 70, 24, 79, "\r\nend      !" },
    TextCase{ "an empty cell copies as a blank", 10, 3, 10, 6, " \xDB" },
    TextCase{ "whole screen length", 0, 0, 24, 79,
              std::string("\r\n\r\n   Hello, world\r\n\r\n     indented  x\r\nleft of the block\r\n"
                          "\r\n\r\n\r\n\r\n    \xDB\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n") +
                  std::string(70, ' ') + "end      !" }));

// No selection gives size 0, and SelectionText fails with -1 instead of writing an empty string.
TEST(SelectedText, NothingWithoutASelection)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    BYTE text[16];
    EXPECT_EQ(0, SelectionTextSize(&s->session));
    EXPECT_EQ(-1, SelectionText(&s->session, text, sizeof text));
    FreeTestSession(s);
}

static void EmptyTheClipboard(HWND owner)
{
    if (OpenClipboard(owner)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// The clipboard is emptied between the two copies, so the second check cannot pass on text left by
// the first; copying leaves the selection in place.
TEST(Copy, PutsTheSameTextOnTheClipboardForEitherDragAndKeepsTheSelection)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    FillSample(s);
    Drag(s, 4, 17, 2, 3);
    CopySelection(&s->session);
    EXPECT_EQ("Hello, world\r\n\r\n  indented  x", ClipboardOemText(s->session.hwnd));
    EXPECT_EQ(1u, s->session.hasSelection);
    EmptyTheClipboard(s->session.hwnd);
    Drag(s, 2, 3, 4, 17);
    CopySelection(&s->session);
    EXPECT_EQ("Hello, world\r\n\r\n  indented  x", ClipboardOemText(s->session.hwnd));
    FreeTestSession(s);
}

// Other programs get the clipboard's block whole: a whole screen of mostly
// blank rows gives a block of its short text and the NUL, and nothing else.
TEST(Copy, TheClipboardBlockHoldsOnlyTheTextAndItsNul)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    FillSample(s);
    Drag(s, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1);
    CopySelection(&s->session);
    ASSERT_TRUE(OpenClipboard(s->session.hwnd));
    HANDLE data = GetClipboardData(CF_OEMTEXT);
    ASSERT_TRUE(data != NULL);
    SIZE_T size = GlobalSize(data);
    const BYTE *p = (const BYTE *)GlobalLock(data);
    ASSERT_TRUE(p != NULL);
    std::string text((const char *)p);
    // From column 0, 24 CRLFs plus three trimmed rows with their leading blanks: 48 + 15 + 16 + 17
    // = 96 bytes.
    size_t expectedLength = 24 * 2 + strlen("   Hello, world") + strlen("     indented  x") +
                            strlen("left of the block");
    EXPECT_EQ(expectedLength, text.size()) << text;
    // An allocator may round the size up a little; what follows the NUL is zero.
    EXPECT_GE(size, text.size() + 1);
    EXPECT_LE(size, text.size() + 16);
    for (SIZE_T i = text.size(); i < size; i++)
        EXPECT_EQ(0, p[i]) << "byte " << i;
    GlobalUnlock(data);
    CloseClipboard();
    FreeTestSession(s);
}

// Returns an empty string when the clipboard cannot be opened or holds no Unicode text.
static std::wstring ClipboardUnicodeText(HWND owner)
{
    std::wstring text;
    if (!OpenClipboard(owner))
        return text;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const WCHAR *p = data ? (const WCHAR *)GlobalLock(data) : NULL;
    if (p) {
        text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// A VT screen holds the font's glyphs: line drawing and the PC symbols are
// copied as the characters shown, whatever the OEM code page.
TEST(Copy, VtSessionCopiesTheGlyphsAsShown)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    PutText(s, 1, 0, "\xda\xc4\xbf \x01\x9c\xe3");
    PutText(s, 2, 0, "\xc0\xc4\xd9  ");
    // A NUL cell, which copies as blank, so row 3 adds only an empty line after the last CRLF.
    s->rows[3].cells[0].ch = 0;
    Drag(s, 1, 0, 3, 6);
    CopySelection(&s->session);
    EXPECT_EQ(L"\x250c\x2500\x2510 \x263a\x00a3\x03c0\r\n\x2514\x2500\x2518\r\n",
              ClipboardUnicodeText(s->session.hwnd));
    FreeTestSession(s);
}

// Copying with no selection must leave the clipboard's earlier text as it was.
TEST(Copy, NothingWithoutASelection)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    ASSERT_TRUE(SetClipboardOemText(s->session.hwnd, "kept"));
    CopySelection(&s->session);
    EXPECT_EQ("kept", ClipboardOemText(s->session.hwnd));
    FreeTestSession(s);
}

// A small made-up layout: a to z on scan codes 0x10 upward, '1' and '!' on
// key 2, '@' with AltGr on key 3, '#' with Shift and AltGr on key 4, 0xE9
// on key 5; '~' has no key.
static bool FakeLayout(BYTE c, bool caps, PasteKey *key)
{
    PasteKey k = { 0, false, false };
    if (c >= 'a' && c <= 'z') {
        k.scan = (BYTE)(0x10 + c - 'a');
        k.shift = caps;
    } else if (c >= 'A' && c <= 'Z') {
        k.scan = (BYTE)(0x10 + c - 'A');
        k.shift = !caps;
    } else if (c == '1' || c == '!') {
        k.scan = 2;
        k.shift = c == '!';
    } else if (c == '@') {
        k.scan = 3;
        k.altgr = true;
    } else if (c == '#') {
        k.scan = 4;
        k.shift = true;
        k.altgr = true;
    } else if (c == 0xE9) {
        k.scan = 5;
    } else if (c == ' ') {
        k.scan = 0x39;
    } else {
        return false;
    }
    *key = k;
    return true;
}

// The bytes a first chunk begins with, before any typed key.
static const std::vector<BYTE> Release = Bytes({ 0xAA, 0x9D, 0xB8, 0xB6, 0xE0, 0x9D, 0xE0, 0xB8 });

static std::vector<BYTE> Join(std::vector<BYTE> a, const std::vector<BYTE> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ScanChunkCase {
    const char *name;
    std::string text;
    bool first;
    bool caps;
    std::vector<BYTE> bytes;
    int taken;     // bytes of text taken, the NUL included when reached
    bool ended;
};

class ScanChunks : public testing::TestWithParam<ScanChunkCase> {};

TEST_P(ScanChunks, TypeTheTextAsKeys)
{
    const ScanChunkCase &c = GetParam();
    const BYTE *start = (const BYTE *)c.text.c_str();
    const BYTE *next = start;
    BYTE out[PASTE_CHUNK_MAX];
    // Set to the opposite of the expected value, so the check shows PasteScanChunk wrote it.
    bool ended = !c.ended;
    int count = PasteScanChunk(&next, c.first, c.caps, FakeLayout, out, &ended);
    ASSERT_LE(count, (int)PASTE_CHUNK_MAX);
    EXPECT_EQ(c.bytes, std::vector<BYTE>(out, out + count)) << c.name;
    EXPECT_EQ(c.taken, next - start) << c.name;
    EXPECT_EQ(c.ended, ended) << c.name;
}

// Each key gives its code, then the code with the high bit set: 'a' gives 0x10, 0x90. The NUL
// counts in taken when reached. A first chunk stops at 8 + 46 × 2 = 100 bytes, and a later one at
// 50 keys. The limit is checked before each character, so thirteen 8-byte '#' keys (104 bytes) are
// taken because twelve make only 96. A text ending exactly at the limit is not yet ended, since
// its NUL lies in the next chunk.
INSTANTIATE_TEST_SUITE_P(Texts, ScanChunks, testing::Values(
    ScanChunkCase{ "empty first", "", true, false, Release, 1, true },
    ScanChunkCase{ "empty later", "", false, false, {}, 1, true },
    ScanChunkCase{ "lower", "a", true, false, Join(Release, Bytes({ 0x10, 0x90 })), 2, true },
    ScanChunkCase{ "upper", "B", false, false, Bytes({ 0x2A, 0x11, 0x91, 0xAA }), 2, true },
    ScanChunkCase{ "upper with caps", "B", false, true, Bytes({ 0x11, 0x91 }), 2, true },
    ScanChunkCase{ "lower with caps", "a", false, true, Bytes({ 0x2A, 0x10, 0x90, 0xAA }), 2, true },
    ScanChunkCase{ "shifted symbol ignores caps", "!1", false, true, Bytes({ 0x2A, 0x02, 0x82, 0xAA, 0x02, 0x82 }), 3, true },
    ScanChunkCase{ "altgr", "@", false, false, Bytes({ 0xE0, 0x38, 0x03, 0x83, 0xE0, 0xB8 }), 2, true },
    ScanChunkCase{ "shift and altgr", "#", false, false,
                   Bytes({ 0x2A, 0xE0, 0x38, 0x04, 0x84, 0xE0, 0xB8, 0xAA }), 2, true },
    ScanChunkCase{ "CR LF is one Enter", "\r\n", false, false, Bytes({ 0x1C, 0x9C }), 3, true },
    ScanChunkCase{ "lone CR", "\ra", false, false, Bytes({ 0x1C, 0x9C, 0x10, 0x90 }), 3, true },
    ScanChunkCase{ "CR CR LF", "\r\r\n", false, false, Bytes({ 0x1C, 0x9C, 0x1C, 0x9C }), 4, true },
    ScanChunkCase{ "LF, TAB, ESC skipped", "\n\t\x1b", false, false, {}, 4, true },
    ScanChunkCase{ "no key skipped", "~ ~", false, false, Bytes({ 0x39, 0xB9 }), 4, true },
    ScanChunkCase{ "upper half looked up", "\xE9\xEA", false, false, Bytes({ 0x05, 0x85 }), 3, true },
    ScanChunkCase{ "first chunk limit", std::string(60, 'a'), true, false,
                   Join(Release, [] { std::vector<BYTE> v; for (int i = 0; i < 46; i++) { v.push_back(0x10); v.push_back(0x90); } return v; }()),
                   46, false },
    ScanChunkCase{ "later chunk limit", std::string(60, 'a'), false, false,
                   [] { std::vector<BYTE> v; for (int i = 0; i < 50; i++) { v.push_back(0x10); v.push_back(0x90); } return v; }(),
                   50, false },
    ScanChunkCase{ "limit checked before each character", std::string(20, '#'), false, false,
                   [] { std::vector<BYTE> v; for (int i = 0; i < 13; i++) { for (int b : { 0x2A, 0xE0, 0x38, 0x04, 0x84, 0xE0, 0xB8, 0xAA }) v.push_back((BYTE)b); } return v; }(),
                   13, false },
    ScanChunkCase{ "text ends at the limit", std::string(50, 'a'), false, false,
                   [] { std::vector<BYTE> v; for (int i = 0; i < 50; i++) { v.push_back(0x10); v.push_back(0x90); } return v; }(),
                   50, false }));

TEST(ScanChunks, ALongTextEndsInTheLastChunk)
{
    std::string text(1000, 'A');
    const BYTE *next = (const BYTE *)text.c_str();
    BYTE out[PASTE_CHUNK_MAX];
    bool ended = false;
    int chunks = 0, total = 0;
    bool first = true;
    while (!ended && chunks < 100) {
        int count = PasteScanChunk(&next, first, false, FakeLayout, out, &ended);
        EXPECT_LE(count, 103);
        total += count;
        first = false;
        chunks++;
    }
    EXPECT_TRUE(ended);
    // Each 'A' costs 4 bytes. The first chunk holds 23 of them after the 8 leading bytes (100
    // bytes), and each later chunk holds 25. The remaining 977 fill 39 chunks and leave 2 for a
    // last one that reaches the NUL: 41 chunks and 8 + 4000 bytes.
    EXPECT_EQ(8 + 4 * 1000, total);
    EXPECT_EQ(41, chunks);
}

TEST(LayoutKeys, UsLayoutGivesThePcKeysAndTheHostsCapsLock)
{
    char name[KL_NAMELENGTH] = "";
    GetKeyboardLayoutNameA(name);
    if (strcmp(name, "00000409") != 0)
        GTEST_SKIP() << "keyboard layout " << name << " is not US";
    PasteKey key;
    // Scan codes come from the system layout; the caps argument flips Shift for letters only, so
    // '!' stays shifted.
    ASSERT_TRUE(PasteLayoutKey('a', false, &key));
    EXPECT_EQ(0x1E, key.scan);
    EXPECT_FALSE(key.shift);
    EXPECT_FALSE(key.altgr);
    ASSERT_TRUE(PasteLayoutKey('a', true, &key));
    EXPECT_TRUE(key.shift);
    ASSERT_TRUE(PasteLayoutKey('B', false, &key));
    EXPECT_EQ(0x30, key.scan);
    EXPECT_TRUE(key.shift);
    ASSERT_TRUE(PasteLayoutKey('B', true, &key));
    EXPECT_FALSE(key.shift);
    ASSERT_TRUE(PasteLayoutKey('!', true, &key));
    EXPECT_EQ(0x02, key.scan);
    EXPECT_TRUE(key.shift);
    ASSERT_TRUE(PasteLayoutKey(' ', false, &key));
    EXPECT_EQ(0x39, key.scan);
    ASSERT_TRUE(PasteLayoutKey('{', false, &key));
    EXPECT_EQ(0x1A, key.scan);
    EXPECT_TRUE(key.shift);
    // OEM 0x82 is e acute, which a US keyboard has no key for.
    EXPECT_FALSE(PasteLayoutKey(0x82, false, &key));
}

// Pastes text through the clipboard and pumps until the paste is over.
static void PasteAll(TestSession *s, const std::string &text)
{
    ASSERT_TRUE(SetClipboardOemText(s->session.hwnd, text));
    PasteBegin(&s->session);
    // Runs the message loop until the paste has ended or 20000 ms pass.
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
    EXPECT_EQ(0u, s->session.pasting);
}

static bool UsLayout()
{
    char name[KL_NAMELENGTH] = "";
    GetKeyboardLayoutNameA(name);
    return strcmp(name, "00000409") == 0;
}

// With Caps Lock clear, 'a' is plain and 'B' shifted. With lockLeds at 4 the shifts invert. A CR
// LF pair becomes one Enter and a lone trailing LF is dropped.
TEST(Paste, TypesaBAfterTheReleasesWithCapsLockClearOrSet)
{
    if (!UsLayout())
        GTEST_SKIP() << "keyboard layout is not US";
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    PasteAll(s, "aB");
    EXPECT_EQ(Join(Release, Bytes({ 0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA })), Sent.bytes);
    EXPECT_EQ(nullptr, s->session.pasteBuffer);
    EXPECT_EQ(nullptr, s->session.pasteNext);
    // Resets the recorded output between the three pastes.
    Sent = SentLog();
    s->session.lockLeds = 4;
    PasteAll(s, "aB");
    EXPECT_EQ(Join(Release, Bytes({ 0x2A, 0x1E, 0x9E, 0xAA, 0x30, 0xB0 })), Sent.bytes);
    Sent = SentLog();
    s->session.lockLeds = 0;
    PasteAll(s, "a\r\nB\n");
    EXPECT_EQ(Join(Release, Bytes({ 0x1E, 0x9E, 0x1C, 0x9C, 0x2A, 0x30, 0xB0, 0xAA })), Sent.bytes);
    FreeTestSession(s);
}

TEST(Paste, LongTextGoesInChunksOnTheTimerWhichStopsAtTheEnd)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    ASSERT_TRUE(SetClipboardOemText(s->session.hwnd, std::string(300, ' ')));
    PasteBegin(&s->session);
    // The first chunk at once: releases and 46 spaces.
    EXPECT_EQ(1u, s->session.pasting);
    // PasteBegin sends the first chunk itself, before any timer step: 8 leading bytes and 46
    // spaces of 2 bytes each.
    EXPECT_EQ(8u + 92u, Sent.bytes.size());
    EXPECT_EQ(0, Sent.timerSteps);
    // A key typed meanwhile, and a second paste, are ignored.
    KeyboardKeyMessage(&s->session, WM_KEYDOWN, 'X', 0x002D0001);
    PasteBegin(&s->session);
    // Still 100: neither the typed key nor the second paste sent anything.
    EXPECT_EQ(100u, Sent.bytes.size());
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
    EXPECT_EQ(0u, s->session.pasting);
    // The remaining 254 spaces go at 50 per step, which is five full steps plus one that reaches
    // the end.
    EXPECT_EQ(6, Sent.timerSteps);
    std::vector<BYTE> expected = Release;
    for (int i = 0; i < 300; i++)
        expected.insert(expected.end(), { 0x39, 0xB9 });
    EXPECT_EQ(expected, Sent.bytes);
    // The timer is gone.
    PumpFor(800);
    EXPECT_EQ(6, Sent.timerSteps);
    FreeTestSession(s);
}

// Each line-end form becomes a single CR, while ESC and TAB are sent as they are.
TEST(Paste, Vt100SendsUtf8WithLineEndsAsCrFromAnyTextFormat)
{
    struct Case {
        const char *name;
        bool (*set)(HWND, const std::string &);
        std::string text;
        std::string bytes;
    };
    // Wine and Windows offer every text format from any one; the text
    // arrives the same whichever the clipboard got.
    const Case cases[] = {
        { "OEM", SetClipboardOemText, "a\x82\r\nb\nc\rd\x1b\t", "a\xc3\xa9\rb\rc\rd\x1b\t" },
        { "OEM 255", SetClipboardOemText, "\xff", "\xc2\xa0" },
    };
    for (const Case &c : cases) {
        TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
        ASSERT_TRUE(c.set(s->session.hwnd, c.text));
        PasteBegin(&s->session);
        PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
        EXPECT_EQ(c.bytes, Text(Sent.bytes.data(), (int)Sent.bytes.size())) << c.name;
        FreeTestSession(s);
    }
    // The same holds on a serial host. A surrogate pair becomes one four-byte UTF-8 sequence.
    TestSession *s = MakeTestSession(HOST_SERIAL, TERM_VT100);
    ASSERT_TRUE(SetClipboardUnicodeText(s->session.hwnd, L"\x20ac\xd83d\xde00\r\n"));
    PasteBegin(&s->session);
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
    EXPECT_EQ("\xe2\x82\xac\xf0\x9f\x98\x80\r", Text(Sent.bytes.data(), (int)Sent.bytes.size()));
    FreeTestSession(s);
    // The ANSI bytes have the expected meaning only when the ANSI code page is 1252, so the case
    // runs only then.
    if (GetACP() == 1252) {
        s = MakeTestSession(HOST_TELNET, TERM_VT100);
        ASSERT_TRUE(SetClipboardAnsiText(s->session.hwnd, "\xe9\x80"));
        PasteBegin(&s->session);
        PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
        EXPECT_EQ("\xc3\xa9\xe2\x82\xac", Text(Sent.bytes.data(), (int)Sent.bytes.size()));
        FreeTestSession(s);
    }
}

TEST(Paste, Vt100WrapsTheTextWhileTheHostAsksForBracketedPaste)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    s->session.vtModes.bracketedPaste = 1;
    ASSERT_TRUE(SetClipboardUnicodeText(s->session.hwnd, L"ls\x1b[201~\r\n"));
    PasteBegin(&s->session);
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
    // The text is wrapped in the start and end markers, and the ESC inside the clipboard text is
    // dropped, so the pasted text cannot close the bracket early.
    EXPECT_EQ("\x1b[200~ls[201~\r\x1b[201~", Text(Sent.bytes.data(), (int)Sent.bytes.size()));
    FreeTestSession(s);
}

struct PasteProgress {
    TermSession *session;
    size_t bytes;
};

// Stops the pump once the paste has ended or at least the wanted number of bytes has gone out.
static bool PasteDoneOrSent(void *context)
{
    PasteProgress *p = (PasteProgress *)context;
    return p->session->pasting == 0 || Sent.bytes.size() >= p->bytes;
}

TEST(Paste, Vt100SendsOnlyWhatTheSendQueueHasRoomFor)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    std::string text(100000, 'x');
    // A letter every 61 bytes makes any dropped, doubled or reordered piece show in the final
    // comparison.
    for (size_t i = 0; i < text.size(); i += 61)
        text[i] = (char)('a' + i % 26);
    ASSERT_TRUE(SetClipboardOemText(s->session.hwnd, text));
    // A queue that is full but for the reserve: nothing goes, the paste waits.
    Sent.room = PASTE_VT_RESERVE;
    Sent.fills = true;
    PasteBegin(&s->session);
    EXPECT_EQ(1u, s->session.pasting);
    PumpUntil([](void *) { return Sent.timerSteps >= 3; }, NULL, 5000);
    EXPECT_TRUE(Sent.bytes.empty());
    EXPECT_EQ(1u, s->session.pasting);
    // 500 bytes drained: exactly those go out, then the paste waits again.
    Sent.room += 500;
    int seen = Sent.timerSteps;
    PumpUntil([](void *t) { return Sent.timerSteps >= *(int *)t + 3; }, &seen, 5000);
    EXPECT_EQ(500u, Sent.bytes.size());
    // A queue that drains at once with room for 1000: every send fits it.
    Sent.fills = false;
    Sent.room = PASTE_VT_RESERVE + 1000;
    PasteProgress progress = { &s->session, 20000 };
    ASSERT_TRUE(PumpUntil(PasteDoneOrSent, &progress, 20000));
    // While the room is only 1000 above the reserve, no single send may exceed it.
    for (const std::vector<BYTE> &one : Sent.sends)
        EXPECT_LE(one.size(), 1000u);
    // Then the whole queue: the rest goes at once, all of it, in order.
    Sent.room = IO_RING_SIZE - 1;
    int steps = Sent.timerSteps;
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
    EXPECT_EQ(0u, s->session.pasting);
    EXPECT_EQ(text, Text(Sent.bytes.data(), (int)Sent.bytes.size()));
    EXPECT_LE(Sent.timerSteps - steps, 3) << "the queue's room was not used";
    EXPECT_EQ(nullptr, s->session.pasteBuffer);
    FreeTestSession(s);
}

// While the connection has too little room, a KORVAN chunk waits whole
// (nothing of it is sent, the paste keeps its place) and goes once it fits.
// The connection is asked for the chunk's size.
TEST(Paste, ScanChunkWaitsWhileTheConnectionHasNoRoomThenGoesWhole)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    ASSERT_TRUE(SetClipboardOemText(s->session.hwnd, std::string(300, ' ')));
    // One byte less than the first chunk's 100, so the whole chunk waits.
    Sent.room = 99;
    PasteBegin(&s->session);
    for (int i = 0; i < 3; i++)
        PasteStep(&s->session);
    EXPECT_TRUE(Sent.bytes.empty());
    EXPECT_EQ(1u, s->session.pasting);
    EXPECT_EQ(s->session.pasteBuffer, s->session.pasteNext);
    // PasteBegin and the three steps each ask for room once, always for the whole chunk.
    ASSERT_EQ(4u, Sent.asked.size());
    EXPECT_EQ(100u, Sent.asked[0]);   // the releases and 46 spaces
    Sent.room = 100;
    PasteStep(&s->session);
    std::vector<BYTE> first = Release;
    for (int i = 0; i < 46; i++)
        first.insert(first.end(), { 0x39, 0xB9 });
    EXPECT_EQ(first, Sent.bytes);
    Sent.room = IO_RING_SIZE - 1;
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 20000);
    EXPECT_EQ(0u, s->session.pasting);
    // After the 8 leading bytes, each of the 300 spaces sends 2 bytes.
    EXPECT_EQ(8u + 600u, Sent.bytes.size());
    FreeTestSession(s);
}

TEST(Paste, ClearsTheSelection)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    Drag(s, 1, 1, 2, 2);
    PasteAll(s, "x");
    EXPECT_EQ(0u, s->session.hasSelection);
    FreeTestSession(s);
}

TEST(Paste, EndsWhenTheConnectionDoes)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    ASSERT_TRUE(SetClipboardOemText(s->session.hwnd, std::string(1000, 'z')));
    Sent.room = PASTE_VT_RESERVE + 100;
    Sent.fills = true;
    PasteBegin(&s->session);
    // Only the 100 bytes above the reserve go out before the disconnect.
    EXPECT_EQ(100u, Sent.bytes.size());
    s->session.connected = 0;
    // Room appears only after the disconnect, so nothing more may be sent; the paste just ends and
    // frees its buffer.
    Sent.room += 1000;
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 5000);
    EXPECT_EQ(0u, s->session.pasting);
    EXPECT_EQ(nullptr, s->session.pasteBuffer);
    EXPECT_EQ(100u, Sent.bytes.size());
    FreeTestSession(s);
}

TEST(Paste, NothingWhenNotConnectedOrWithoutText)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    ASSERT_TRUE(SetClipboardOemText(s->session.hwnd, "abc"));
    s->session.connected = 0;
    PasteBegin(&s->session);
    EXPECT_EQ(0u, s->session.pasting);
    s->session.connected = 1;
    // An empty clipboard gives no text, so the paste never starts.
    EmptyTheClipboard(s->session.hwnd);
    PasteBegin(&s->session);
    EXPECT_EQ(0u, s->session.pasting);
    EXPECT_EQ(nullptr, s->session.pasteBuffer);
    EXPECT_TRUE(Sent.bytes.empty());
    FreeTestSession(s);
}

TEST(Paste, ClipboardTextWithoutItsNulStopsAtItsSize)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    ASSERT_TRUE(OpenClipboard(s->session.hwnd));
    EmptyClipboard();
    // A 3-byte block with no NUL, so the paste must use the block's size to know where the text
    // ends.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 3);
    memcpy(GlobalLock(memory), "xyz", 3);
    GlobalUnlock(memory);
    SetClipboardData(CF_OEMTEXT, memory);
    CloseClipboard();
    PasteBegin(&s->session);
    PumpUntil([](void *t) { return ((TermSession *)t)->pasting == 0; }, &s->session, 5000);
    // Nothing beyond the block; Wine itself ends such text inside it.
    ASSERT_LE(Sent.bytes.size(), 3u);
    ASSERT_GE(Sent.bytes.size(), 2u);
    EXPECT_EQ(std::string("xyz").substr(0, Sent.bytes.size()), Text(Sent.bytes.data(), (int)Sent.bytes.size()));
    FreeTestSession(s);
}

TEST(Selecting, DraggingPastTheTopScrollsIntoHistoryAndCopiesAcrossIt)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    TermSession *t = &s->session;
    // A ring of 10 rows, filled with five rows reading "old 0" to "old 4".
    ASSERT_TRUE(HistoryReset(&t->history, 10));
    ScreenRow row;
    for (int i = 0; i < 5; i++) {
        for (int c = 0; c < SCREEN_COLS; c++) {
            row.cells[c].ch = ' ';
            row.cells[c].attr = 7;
        }
        std::string text = "old " + std::to_string(i);
        for (size_t c = 0; c < text.size(); c++)
            row.cells[c].ch = (BYTE)text[c];
        HistoryPushRow(&t->history, &row);
    }
    PutText(s, 0, 0, "screen 0");
    PutText(s, 1, 0, "screen 1");

    SelectionBegin(t, X(0), Y(1));
    // Each move above the grid scrolls one line; so does the timer while
    // the mouse stays there.
    SelectionTrack(t, X(5), -4);
    SelectionTrack(t, X(5), -4);
    EXPECT_EQ(2, t->scrollBack);
    // With the view 2 rows back, row 0 shows "old 3". The block therefore runs from "old 3" down
    // to screen row 1 over columns 0 to 5, which cuts "screen 0" and "screen 1" to "screen".
    SelectionEnd(t, X(5), Y(0));
    // From "old 3" (the view's top row) down to "screen 1".
    BYTE text[256];
    int length = SelectionText(t, text, sizeof text);
    EXPECT_EQ(std::string("old 3\r\nold 4\r\nscreen\r\nscreen"), Text(text, length));

    // Lines that have left the ring are no longer there to copy.
    for (int i = 0; i < 12; i++)
        HistoryPushRow(&t->history, &row);
    EXPECT_EQ(0, SelectionTextSize(t));
    EXPECT_EQ(-1, SelectionText(t, text, sizeof text));
    HistoryFree(&t->history);
    FreeTestSession(s);
}
