/*
 * Unit tests for the terminal's scrollback history, the view that scrolls back over it, and the
 * session log. Each test fills a fresh TermSession with known text by writing straight into its
 * row table. It then applies a scroll, a byte sequence fed through TermFeedByte, or a log call,
 * and compares the kept history, the view rows or the log file with expected text. History size is
 * set with HistoryReset after the interpreter reset, and every session is freed at the end of its
 * test. File tests write into a TempDir, which removes its folder when the test ends.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "term/screen.h"
#include "term/history.h"
#include "term/interp.h"
#include "term/sessionlog.h"
#include "testutil.h"

namespace {

// An empty folder for the test's files, removed at the end.
struct TempDir {
    // Stays empty when MakeTempFolder fails; the destructor then removes nothing.
    std::string path;
    TempDir()
    {
        char folder[MAX_PATH];
        if (MakeTempFolder(folder, sizeof folder))
            path = folder;
    }
    ~TempDir()
    {
        if (!path.empty())
            RemoveFolder(path.c_str());
    }
};

// Row r of a fresh screen reads "row r" with attribute 0x10 + r.
TermSession *NumberedScreen(LONG historyLines)
{
    // Text is written only after both resets, so what a test scrolls is exactly the numbered rows.
    TermSession *s = TermSessionCreateScreen(NULL);
    InterpReset(s);
    HistoryReset(&s->history, historyLines);
    for (int r = 0; r < SCREEN_ROWS; r++) {
        std::string text = "row " + std::to_string(r);
        for (size_t c = 0; c < text.size(); c++) {
            // Row 12, for example, gets "row 12" in cells 0 to 5, each cell with attribute 0x10 +
            // 12 = 0x1C.
            s->rowTable[r]->cells[c].ch = (BYTE)text[c];
            s->rowTable[r]->cells[c].attr = (WORD)(0x10 + r);
        }
    }
    return s;
}

std::string RowText(const ScreenRow *row)
{
    // Zero cells read as blanks and trailing blanks are cut, so a numbered row compares equal to
    // plain text such as "row 3".
    std::string text;
    for (int c = 0; c < SCREEN_COLS; c++)
        text += row->cells[c].ch ? (char)row->cells[c].ch : ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::vector<std::string> HistoryTexts(const TermSession *s)
{
    std::vector<std::string> texts;
    ScreenRow row;
    // Index 0 is the oldest kept row, so the vector lists rows in the order they left the screen;
    // every index below count must be fetched successfully.
    for (LONG i = 0; i < s->history.count; i++) {
        EXPECT_TRUE(HistoryGetRow(&s->history, i, &row));
        texts.push_back(RowText(&row));
    }
    return texts;
}

void Feed(TermSession *s, const std::string &bytes)
{
    // Bytes go through the interpreter one at a time, as they would arrive from the host.
    for (unsigned char b : bytes)
        TermFeedByte(s, b);
}

std::string KorvanScrollUp(int top, int left, int height, int width, int count)
{
    // Builds ESC 0x86 followed by the five parameters as raw single bytes, in the order top, left,
    // height, width, count; no value is range checked.
    return std::string("\x1b\x86") + (char)top + (char)left + (char)height + (char)width + (char)count;
}

// One table row: name labels the failure, size is the history capacity, act does the scroll, and
// kept lists the texts expected in history, oldest first.
struct KeepCase {
    const char *name;
    LONG size;
    void (*act)(TermSession *s);
    std::vector<std::string> kept;
};

// A row is kept only when it leaves the top of the screen across the full width; regions lower
// down, part widths and downward scrolls keep nothing. A height of 3 scrolled by 7 clears all
// three rows and keeps exactly those three. Byte strings that contain zero bytes are built with an
// explicit length, since a literal would end at the first zero.
const KeepCase KeepCases[] = {
    { "full screen up by one", 100,
      [](TermSession *s) { ScreenScrollRegion(s, 0, 0, SCREEN_COLS, SCREEN_ROWS, 1, 7); }, { "row 0" } },
    { "full screen up by three", 100,
      [](TermSession *s) { ScreenScrollRegion(s, 0, 0, SCREEN_COLS, SCREEN_ROWS, 3, 7); },
      { "row 0", "row 1", "row 2" } },
    { "region at the top", 100,
      [](TermSession *s) { ScreenScrollRegion(s, 0, 0, SCREEN_COLS, 10, 2, 7); }, { "row 0", "row 1" } },
    { "region lower down keeps nothing", 100,
      [](TermSession *s) { ScreenScrollRegion(s, 5, 0, SCREEN_COLS, 10, 2, 7); }, {} },
    { "part of the width keeps nothing", 100,
      [](TermSession *s) { ScreenScrollRegion(s, 0, 10, 40, SCREEN_ROWS, 1, 7); }, {} },
    { "scrolling down keeps nothing", 100,
      [](TermSession *s) { ScreenScrollRegion(s, 0, 0, SCREEN_COLS, SCREEN_ROWS, -2, 7); }, {} },
    { "a scroll by the height or more keeps every row it clears", 100,
      [](TermSession *s) { ScreenScrollRegion(s, 0, 0, SCREEN_COLS, 3, 7, 7); },
      { "row 0", "row 1", "row 2" } },
    { "KORVAN scroll command, whole screen", 100,
      [](TermSession *s) { Feed(s, KorvanScrollUp(0, 0, 25, 80, 2)); }, { "row 0", "row 1" } },
    { "KORVAN scroll command, region lower down", 100,
      [](TermSession *s) { Feed(s, KorvanScrollUp(3, 0, 10, 80, 2)); }, {} },
    { "line feeds at the bottom row", 100,
      [](TermSession *s) { Feed(s, std::string("\x1b\x82\x00\x18\x00\n\n", 7)); }, { "row 0", "row 1" } },
    { "wrap past the last cell of the bottom row", 100,
      [](TermSession *s) { Feed(s, std::string("\x1b~\x1b\x82\x00\x18\x4f" "AB", 9)); }, { "row 0" } },
    { "size 0 keeps nothing", 0,
      [](TermSession *s) { ScreenScrollRegion(s, 0, 0, SCREEN_COLS, SCREEN_ROWS, 3, 7); }, {} },
    { "a size smaller than the text keeps the newest", 2,
      [](TermSession *s) {
          // Five single-row scrolls push rows 0 to 4; a capacity of 2 keeps only the newest two,
          // rows 3 and 4.
          for (int i = 0; i < 5; i++)
              ScreenScrollRegion(s, 0, 0, SCREEN_COLS, SCREEN_ROWS, 1, 7);
      },
      { "row 3", "row 4" } },
};

TEST(History, RowsKeptByEachKindOfScroll)
{
    for (const KeepCase &c : KeepCases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh session, so history from one case cannot carry into the
        // next.
        TermSession *s = NumberedScreen(c.size);
        c.act(s);
        EXPECT_EQ(c.kept, HistoryTexts(s));
        TermSessionFree(s);
    }
}

// The VT102 engine scrolls through the same primitive: what leaves the top
// of the screen, or of a region that starts there, is kept.
TEST(History, RowsKeptByTheVtEngine)
{
    struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> kept;
    } cases[] = {
        { "line feeds at the bottom row", "\x1b[25;1H\n\n", { "row 0", "row 1" } },
        { "index at the bottom row", "\x1b[25;1H\x1b" "D", { "row 0" } },
        { "region at the top", "\x1b[1;10r\x1b[10;1H\n\n\n", { "row 0", "row 1", "row 2" } },
        { "region lower down keeps nothing", "\x1b[5;10r\x1b[10;1H\n\n", {} },
        { "scroll up command, whole screen", "\x1b[2S", { "row 0", "row 1" } },
        { "reverse index at the top keeps nothing", "\x1b[1;1H\x1bM", {} },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TermSession *s = TermSessionCreateScreen(NULL);
        // termType is set before TermReset so that the reset prepares the engine for that type;
        // the history is sized after the reset.
        s->termType = 1;
        TermReset(s);
        HistoryReset(&s->history, 100);
        for (int r = 0; r < SCREEN_ROWS; r++) {
            std::string text = "row " + std::to_string(r);
            for (size_t col = 0; col < text.size(); col++)
                s->rowTable[r]->cells[col].ch = (BYTE)text[col];
        }
        Feed(s, c.bytes);
        EXPECT_EQ(c.kept, HistoryTexts(s));
        TermSessionFree(s);
    }
}

TEST(History, CellsKeepCharacterAndWholeAttribute)
{
    TermSession *s = NumberedScreen(10);
    s->rowTable[0]->cells[79].ch = 0xC4;        // a box character
    s->rowTable[0]->cells[79].attr = 0x01E4;    // colours and a VT underline bit
    // Scrolling by one moves row 0 into history whole: cell 0 still holds 'r' with attribute 0x10,
    // and cell 79 keeps the box character and all of 0x01E4.
    ScreenScrollRegion(s, 0, 0, SCREEN_COLS, SCREEN_ROWS, 1, 7);
    ScreenRow row;
    ASSERT_TRUE(HistoryGetRow(&s->history, 0, &row));
    EXPECT_EQ('r', row.cells[0].ch);
    EXPECT_EQ(0x10, row.cells[0].attr);
    EXPECT_EQ(0xC4, row.cells[79].ch);
    EXPECT_EQ(0x01E4, row.cells[79].attr);
    // With one kept row, index 1 is past the end and -1 is below it; both lookups fail.
    EXPECT_FALSE(HistoryGetRow(&s->history, 1, &row));
    EXPECT_FALSE(HistoryGetRow(&s->history, -1, &row));
    TermSessionFree(s);
}

TEST(History, SizeIsCutToTheUpperBoundAndResetEmpties)
{
    TermHistory h;
    ZeroMemory(&h, sizeof h);
    // A size above HISTORY_MAX_LINES is clamped to it rather than refused.
    ASSERT_TRUE(HistoryReset(&h, HISTORY_MAX_LINES + 1000));
    EXPECT_EQ(HISTORY_MAX_LINES, h.capacity);
    ScreenRow row;
    ZeroMemory(&row, sizeof row);
    HistoryPushRow(&h, &row);
    EXPECT_EQ(1, h.count);
    // A negative size acts like 0: capacity and count become 0. The reset also restarts pushed
    // from zero, which is why the single later push leaves pushed at 1.
    ASSERT_TRUE(HistoryReset(&h, -5));
    EXPECT_EQ(0, h.capacity);
    EXPECT_EQ(0, h.count);
    // With capacity 0 a pushed row is counted in pushed but never stored.
    HistoryPushRow(&h, &row);
    EXPECT_EQ(0, h.count);
    EXPECT_EQ(1, h.pushed);
    HistoryFree(&h);
}

// Lines are fed as the host sends them: text, CR LF.
void FeedLines(TermSession *s, int first, int count)
{
    // Line i is sent as "line i" then CR LF, so after the last line the cursor sits at the start
    // of the row below it.
    for (int i = first; i < first + count; i++)
        Feed(s, "line " + std::to_string(i) + "\r\n");
}

TEST(HistoryView, ShowsHistoryAboveTheScreenAndStaysOnItsLinesAsOutputArrives)
{
    TermSession *s = TermSessionCreateScreen(NULL);
    InterpReset(s);
    HistoryReset(&s->history, 1000);
    FeedLines(s, 0, 100);    // rows 0..75 in history, 76..99 on the screen, cursor on the last row
    ASSERT_EQ(76, s->history.count);
    // Scrolling to the position the view already has returns false; a real change returns true.
    EXPECT_FALSE(TermScrollViewTo(s, 0));
    EXPECT_TRUE(TermScrollViewTo(s, 10));
    // Rows are read after TermViewSync. With scrollBack 10 and 76 kept rows, view row v shows
    // history index 66 + v for v below 10, and screen row v - 10 from there on.
    TermViewSync(s);
    EXPECT_EQ("line 66", RowText(TermViewRow(s, 0)));
    EXPECT_EQ("line 75", RowText(TermViewRow(s, 9)));
    EXPECT_EQ("line 76", RowText(TermViewRow(s, 10)));
    EXPECT_TRUE(TermViewRow(s, 0)->dirty);

    // New lines go on under the view; it keeps showing the same text.
    FeedLines(s, 100, 5);
    TermViewSync(s);
    EXPECT_EQ(15, s->scrollBack);
    EXPECT_EQ("line 66", RowText(TermViewRow(s, 0)));
    EXPECT_EQ("line 90", RowText(TermViewRow(s, 24)));

    // A line number names the same text wherever the view is.
    LONG line = TermViewLine(s, 3);
    ScreenRow scratch;
    EXPECT_EQ("line 69", RowText(TermLineRow(s, line, &scratch)));
    TermScrollViewTo(s, 0);
    EXPECT_EQ("line 69", RowText(TermLineRow(s, line, &scratch)));
    // Valid numbers run from pushed - count up to pushed + SCREEN_ROWS - 1; one step past either
    // end gives NULL.
    EXPECT_EQ(NULL, TermLineRow(s, s->history.pushed + SCREEN_ROWS, &scratch));
    EXPECT_EQ(NULL, TermLineRow(s, s->history.pushed - s->history.count - 1, &scratch));

    // Further back than history holds is cut to its oldest line.
    EXPECT_TRUE(TermScrollViewTo(s, 100000));
    EXPECT_EQ(s->history.count, s->scrollBack);
    TermViewSync(s);
    EXPECT_EQ("line 0", RowText(TermViewRow(s, 0)));
    TermSessionFree(s);
}

TEST(HistoryView, SyncMarksDirtyOnlyWhatChanged)
{
    TermSession *s = TermSessionCreateScreen(NULL);
    InterpReset(s);
    HistoryReset(&s->history, 1000);
    FeedLines(s, 0, 60);
    TermScrollViewTo(s, 5);
    TermViewSync(s);
    // After the first sync every view row is new and so dirty; the flags are cleared by hand to
    // see what the next sync marks.
    for (int v = 0; v < SCREEN_ROWS; v++) {
        EXPECT_TRUE(TermViewRow(s, v)->dirty) << v;
        TermViewRow(s, v)->dirty = 0;
    }
    TermViewSync(s);
    for (int v = 0; v < SCREEN_ROWS; v++)
        EXPECT_FALSE(TermViewRow(s, v)->dirty) << v;
    // A live cell change shows in its visible row only.
    s->rowTable[2]->cells[0].ch = 'X';
    s->rowTable[2]->dirty = 1;
    TermViewSync(s);
    EXPECT_TRUE(TermViewRow(s, 7)->dirty);
    EXPECT_FALSE(TermViewRow(s, 6)->dirty);
    TermSessionFree(s);
}

TEST(HistoryView, ViewWithoutHistoryStaysLive)
{
    TermSession *s = TermSessionCreateScreen(NULL);
    InterpReset(s);
    HistoryReset(&s->history, 0);
    FeedLines(s, 0, 60);
    // With no history there is nothing to scroll back to: the request fails, scrollBack stays 0,
    // and view rows are the screen's own row objects.
    EXPECT_FALSE(TermScrollViewTo(s, 5));
    EXPECT_EQ(0, s->scrollBack);
    EXPECT_EQ(s->rowTable[3], TermViewRow(s, 3));
    TermSessionFree(s);
}

TEST(SessionLogText, RowsAreUtf8WithBoxCharactersAndNoTrailingBlanks)
{
    struct {
        std::vector<BYTE> cells;
        std::string text;
    } cases[] = {
        { { 'a', 'b', ' ', 'c', ' ', ' ' }, "ab c" },
        { { 0xC9, 0xCD, 0xBB }, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97" },   // double box corner, line, corner
        { { 0xB3, 0xC4, 0xDB }, "\xe2\x94\x82\xe2\x94\x80\xe2\x96\x88" },
        { { 0x82, 0xE1 }, "\xc3\xa9\xc3\x9f" },                             // e acute, sharp s
        { { 0x01, 0x7F, 0x00, 'x' }, "\xe2\x98\xba\xe2\x8c\x82 x" },          // PC symbols; a never written cell is a blank
        { {}, "" },
    };
    for (auto &c : cases) {
        ScreenRow row;
        ZeroMemory(&row, sizeof row);
        // The rest of each row is padded with spaces, so there are always trailing blanks to be
        // cut.
        for (int i = 0; i < SCREEN_COLS; i++)
            row.cells[i].ch = i < (int)c.cells.size() ? c.cells[i] : ' ';
        char out[SESSION_LOG_ROW_MAX];
        // Only the returned length of out is compared.
        int length = SessionLogRowText(&row, out);
        EXPECT_EQ(c.text, std::string(out, length));
    }
    ScreenRow full;
    // A row made only of full-block cells gives the longest text: each cell becomes three UTF-8
    // bytes.
    for (int i = 0; i < SCREEN_COLS; i++)
        full.cells[i].ch = 0xDB;
    char out[SESSION_LOG_ROW_MAX];
    EXPECT_EQ(SCREEN_COLS * 3, SessionLogRowText(&full, out));
}

TEST(SessionLogName, DateAndTimeFillTheirPlaces)
{
    SYSTEMTIME t;
    ZeroMemory(&t, sizeof t);
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 1;
    struct {
        const char *pattern;
        int size;
        bool ok;
        const char *name;
    } cases[] = {
        { "log_&Y-&M-&D_&T.txt", 260, true, "log_2024-03-07_090501.txt" },
        { "&y&m&d", 260, true, "20240307" },
        { "a&&b&Q&", 260, true, "a&b&Q&" },
        { "plain.log", 260, true, "plain.log" },
        { "&Y&Y&Y", 12, false, "" },
        { "&Y&Y&Y", 13, true, "202420242024" },
    };
    // "&Y&Y&Y" expands to twelve characters and needs 13 with the terminator, so a size of 12
    // fails and 13 succeeds. In "a&&b&Q&" a doubled & becomes one, while an unknown code and a
    // trailing & are copied as they stand.
    for (auto &c : cases) {
        char out[260];
        EXPECT_EQ(c.ok, ExpandLogFileName(c.pattern, &t, out, c.size)) << c.pattern;
        if (c.ok) {
            EXPECT_STREQ(c.name, out);
        }
    }
}

std::string ReadWholeFile(const std::string &path)
{
    std::string data;
    // The file is opened with read and write sharing, so a file that is still open elsewhere can
    // be read. An unopenable file gives an empty string, and reading goes on in 64 KiB blocks
    // until ReadFile returns no bytes.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                           NULL);
    if (f == INVALID_HANDLE_VALUE)
        return data;
    char buffer[65536];
    DWORD got;
    while (ReadFile(f, buffer, sizeof buffer, &got, NULL) && got > 0)
        data.append(buffer, got);
    CloseHandle(f);
    return data;
}

TEST(SessionLogFile, RawLogKeepsEveryByteReplacingOrAppending)
{
    TempDir dir;
    std::string path = dir.path + "\\raw.log";
    TermSession *s = TermSessionCreateScreen(NULL);
    InterpReset(s);
    DWORD error;
    // More than the buffer holds, every byte value.
    std::string sent;
    // Stepping by 7 goes through all 256 byte values, since 7 and 256 share no factor. A length of
    // two buffers plus 123 forces full flushes and a partial one at close.
    for (int i = 0; i < SESSION_LOG_BUFFER * 2 + 123; i++)
        sent += (char)(i * 7);
    // The first pass creates or replaces the file and the second appends to it, so the file ends
    // up holding the bytes twice.
    for (bool append : { false, true }) {
        s->log = SessionLogOpen(path.c_str(), LOG_RAW, append, &error);
        ASSERT_TRUE(s->log != NULL);
        Feed(s, sent);
        EXPECT_TRUE(SessionLogClose(s->log, s, &error));
        s->log = NULL;
    }
    EXPECT_EQ(sent + sent, ReadWholeFile(path));
    // Opening again without append replaces the whole contents.
    s->log = SessionLogOpen(path.c_str(), LOG_RAW, false, &error);
    Feed(s, "x");
    SessionLogClose(s->log, s, NULL);
    s->log = NULL;
    EXPECT_EQ("x", ReadWholeFile(path));
    // A path inside a missing folder makes SessionLogOpen return NULL and set a nonzero error.
    EXPECT_EQ(NULL, SessionLogOpen((dir.path + "\\no\\such\\folder.log").c_str(), LOG_RAW, false, &error));
    EXPECT_NE(0u, error);
    TermSessionFree(s);
}

TEST(SessionLogFile, TextLogHasRowsAsTheyLeaveThenTheScreen)
{
    TempDir dir;
    std::string path = dir.path + "\\text.txt";
    TermSession *s = TermSessionCreateScreen(NULL);
    InterpReset(s);
    HistoryReset(&s->history, 0);    // the text log does not need history
    DWORD error;
    s->log = SessionLogOpen(path.c_str(), LOG_TEXT, false, &error);
    ASSERT_TRUE(s->log != NULL);
    FeedLines(s, 0, 30);
    Feed(s, "\xc9\xcd\xbb");
    // Close is given the session and then writes each remaining screen row, each row ending in CR
    // LF.
    EXPECT_TRUE(SessionLogClose(s->log, s, &error));
    s->log = NULL;
    std::string got = ReadWholeFile(path);
    // The screen at the end: rows 6..29 as lines, then the box row.
    std::string screen;
    for (int i = 6; i < 30; i++)
        screen += "line " + std::to_string(i) + "\r\n";
    screen += "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\r\n";
    std::string left;
    for (int i = 0; i < 6; i++)
        left += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(left + screen, got);
    TermSessionFree(s);
}

TEST(SessionLogFile, AFailedWriteIsKeptAndLaterBytesAreDropped)
{
    TempDir dir;
    std::string path = dir.path + "\\fail.log";
    DWORD error;
    SessionLog *log = SessionLogOpen(path.c_str(), LOG_RAW, false, &error);
    ASSERT_TRUE(log != NULL);
    // A handle that cannot write stands for a full disk or a vanished file.
    CloseHandle(log->file);
    log->file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                            NULL);
    // SESSION_LOG_BUFFER + 10 bytes overflow the buffer, so a write is tried on the read-only
    // handle; it fails and the code is kept in log->error.
    for (int i = 0; i < SESSION_LOG_BUFFER + 10; i++)
        SessionLogByte(log, 'a');
    EXPECT_NE(0u, log->error);
    // After a failure, flush and close keep reporting it, and close passes the stored code out
    // through error even without a session.
    EXPECT_FALSE(SessionLogFlush(log));
    EXPECT_FALSE(SessionLogClose(log, NULL, &error));
    EXPECT_NE(0u, error);
}

}
