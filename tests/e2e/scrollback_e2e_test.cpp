// The real korvan.exe against the test host: history brought back with the
// wheel and the scroll bar, Copy across history, session logs and replay.
// ctest-lock: registry
// ctest-lock: clipboard
// ctest-lock: desktop
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "settings/hosts.h"
#include "settings/registry.h"
#include "term/sessionlog.h"
#include "tools/testhost/testhost.h"
#include "korvan_process.h"
#include "testutil.h"

namespace {

const COLORREF Red = RGB(128, 0, 0);
const COLORREF Black = RGB(0, 0, 0);

struct Grid {
    POINT origin;     // screen position of the grid's top-left pixel
    int cellWidth, lineHeight;
    RECT bar;         // the history scroll bar on the screen
};

std::string Hex(unsigned long value)
{
    char text[24];
    sprintf(text, "%lu", value);
    return text;
}

std::string Point(int x, int y)
{
    return Hex((unsigned long)x) + " " + Hex((unsigned long)y);
}

// A host in the registry, as Host Properties would store it; the program is
// started with /C name /D and ends with the session.
struct Session {
    TestHost *host;
    KorvanProcess program;
    HWND frame, term;
    Grid grid;
};

bool StartSession(Session *s, const char *logFile, DWORD logKind, const std::string &extra = "")
{
    ZeroMemory(s, sizeof *s);
    s->host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    if (!s->host)
        return false;
    DeleteKeyTree(AppKey, "Hosts");
    HostEntry entry;
    ZeroMemory(&entry, sizeof entry);
    entry.HostType = HOST_TELNET;
    entry.TermType = TERM_KORVAN;
    lstrcpynA(entry.Name, "Scrollback", sizeof entry.Name);
    lstrcpynA(entry.Address, "127.0.0.1", sizeof entry.Address);
    entry.NetworkPort = TestHostPort(s->host);
    lstrcpynA(entry.LogFile, logFile ? logFile : "", sizeof entry.LogFile);
    entry.LogKind = logKind;
    if (!SaveHost(&entry))
        return false;
    if (!StartKorvanProcess(&s->program, "/C Scrollback /D" + extra))
        return false;
    if (!TestHostWaitConnected(s->host, 20000) || !TestHostSync(s->host, 10000))
        return false;
    s->frame = WaitProcessWindow(s->program.pi.dwProcessId, "KORVAN.MainWin", NULL, 10000);
    s->term = s->frame ? GetDlgItem(s->frame, 1004) : NULL;
    if (!s->term)
        return false;
    RECT client, window;
    GetClientRect(s->term, &client);
    s->grid.origin.x = 0;
    s->grid.origin.y = 0;
    ClientToScreen(s->term, &s->grid.origin);
    s->grid.cellWidth = client.right / 80;
    s->grid.lineHeight = client.bottom / 25;
    GetWindowRect(s->term, &window);
    s->grid.bar = window;
    s->grid.bar.left = s->grid.origin.x + client.right;
    return s->grid.cellWidth > 0 && s->grid.lineHeight > 0;
}

void EndSession(Session *s)
{
    StopKorvanProcess(&s->program);
    if (s->host)
        TestHostStop(s->host);
    s->host = NULL;
}

std::string CellPoint(const Grid &g, int row, int col)
{
    return Point(g.origin.x + col * g.cellWidth + g.cellWidth / 2, g.origin.y + row * g.lineHeight + g.lineHeight / 2);
}

COLORREF CellBackground(const Grid &g, int row, int col)
{
    HDC dc = GetDC(NULL);
    COLORREF c = GetPixel(dc, g.origin.x + col * g.cellWidth + 1, g.origin.y + row * g.lineHeight + 1);
    ReleaseDC(NULL, dc);
    return c;
}

struct CellWait {
    Grid grid;
    int row, col;
    COLORREF colour;
};

bool CellIs(void *context)
{
    CellWait *w = (CellWait *)context;
    return CellBackground(w->grid, w->row, w->col) == w->colour;
}

bool WaitCell(const Grid &g, int row, int col, COLORREF colour, DWORD ms = 10000)
{
    CellWait w = { g, row, col, colour };
    return PumpUntil(CellIs, &w, ms);
}

// The rows of the grid whose marker cell (column 12) is red.
std::vector<int> RedRows(const Grid &g)
{
    std::vector<int> rows;
    for (int r = 0; r < 25; r++)
        if (CellBackground(g, r, 12) == Red)
            rows.push_back(r);
    return rows;
}

// "line 00001" to "line 05000", each after CR LF, so the last one ends on
// the bottom row; the marked line's text and a few blanks are white on red.
std::string NumberedLines(int first, int last, int marked)
{
    std::string out;
    char line[64];
    for (int i = first; i <= last; i++) {
        if (i == marked)
            sprintf(line, "\r\n\x1bG\x4Fline %05d      \x1bG\x07", i);
        else
            sprintf(line, "\r\nline %05d", i);
        out += line;
    }
    return out;
}

bool SendAndSync(TestHost *host, const std::string &bytes)
{
    return TestHostSendData(host, bytes.data(), (int)bytes.size()) && TestHostSync(host, 30000);
}

bool ClipboardHolds(void *context)
{
    return ClipboardOemText(NULL) == *(const std::string *)context;
}

// The mouse moves through X while Copy is posted here, so Copy is asked again
// until the drag has ended and the clipboard holds the text.
bool CopyUntil(HWND frame, std::string text)
{
    for (int i = 0; i < 25; i++) {
        PostMessageA(frame, WM_COMMAND, 40005, 0);
        if (PumpUntil(ClipboardHolds, &text, 200))
            return true;
    }
    return false;
}

// The grid's pixels, row by row.
std::vector<COLORREF> GridPixels(const Grid &g)
{
    int width = 80 * g.cellWidth, height = 25 * g.lineHeight;
    std::vector<COLORREF> pixels((size_t)width * height);
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, g.origin.x, g.origin.y, SRCCOPY);
        GdiFlush();
        memcpy(pixels.data(), bits, pixels.size() * 4);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

// Saves the grid as a 32-bit BMP beside this program, for a person to look at.
void SaveGridBmp(const char *name, const Grid &g)
{
    std::vector<COLORREF> pixels = GridPixels(g);
    int width = 80 * g.cellWidth, height = 25 * g.lineHeight;
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER header;
    ZeroMemory(&file, sizeof file);
    ZeroMemory(&header, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + (DWORD)pixels.size() * 4;
    FILE *f = fopen(name, "wb");
    if (!f)
        return;
    fwrite(&file, sizeof file, 1, f);
    fwrite(&header, sizeof header, 1, f);
    fwrite(pixels.data(), 4, pixels.size(), f);
    fclose(f);
}

std::string ReadWholeFile(const std::string &path)
{
    std::string data;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                           NULL);
    if (f == INVALID_HANDLE_VALUE)
        return data;
    std::vector<char> buffer(1 << 20);
    DWORD got;
    while (ReadFile(f, buffer.data(), (DWORD)buffer.size(), &got, NULL) && got > 0)
        data.append(buffer.data(), got);
    CloseHandle(f);
    return data;
}

unsigned long long Fnv1a(const std::string &data)
{
    unsigned long long hash = 1469598103934665603ULL;
    for (unsigned char c : data) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

class Scrollback : public testing::Test {
protected:
    Session s;
    char folder[MAX_PATH];
    void SetUp() override
    {
        ZeroMemory(&s, sizeof s);
        folder[0] = 0;
        if (!KorvanBuilt())
            GTEST_SKIP() << "korvan.exe is not built";
        ASSERT_TRUE(OpenAppKey());
        ResetKorvanOptions();
        ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
    }
    void TearDown() override
    {
        EndSession(&s);
        if (AppKey) {
            DeleteKeyTree(AppKey, "Hosts");
            DeleteKeyTree(AppKey, "Options");
            CloseAppKey();
        }
        if (folder[0])
            RemoveFolder(folder);
    }
    bool Wheel(int notches, int button)
    {
        return Xdo("mousemove --sync " + CellPoint(s.grid, 12, 40) + " click --repeat " + Hex(notches) +
                   " --delay 30 " + Hex(button));
    }
};

TEST_F(Scrollback, WheelAndBarBringBackALineThatStaysUntilAKeyAndCopyReachesIntoHistory)
{
    ASSERT_TRUE(StartSession(&s, NULL, 0));
    ASSERT_TRUE(SendAndSync(s.host, NumberedLines(1, 5000, 4950)));
    // Live: line 5000 on row 24, line 4976 on row 0; the marked line is in history.
    ASSERT_TRUE(WaitCell(s.grid, 24, 3, Black));
    EXPECT_TRUE(RedRows(s.grid).empty());

    // Ten notches of the wheel, three lines each: 30 lines back puts line
    // 4950 on row 4950 - 4976 + 30 = 4.
    SetForegroundWindow(s.frame);
    ASSERT_TRUE(Wheel(10, 4));
    ASSERT_TRUE(WaitCell(s.grid, 4, 12, Red)) << "the wheel did not bring the line back";
    EXPECT_EQ(std::vector<int>({ 4 }), RedRows(s.grid));
    SaveGridBmp("scrollback_wheel.bmp", s.grid);

    // Five clicks on the bar's up arrow: five lines further back, row 9.
    int arrowX = (s.grid.bar.left + s.grid.bar.right) / 2;
    int arrowY = s.grid.bar.top + GetSystemMetrics(SM_CYVSCROLL) / 2;
    ASSERT_TRUE(Xdo("mousemove --sync " + Point(arrowX, arrowY) + " click --repeat 5 --delay 80 1"));
    ASSERT_TRUE(WaitCell(s.grid, 9, 12, Red)) << "the scroll bar did not move the view";
    EXPECT_EQ(std::vector<int>({ 9 }), RedRows(s.grid));
    SaveGridBmp("scrollback_bar.bmp", s.grid);

    // New output while looking back leaves the view where it is.
    ASSERT_TRUE(SendAndSync(s.host, NumberedLines(5001, 5003, 0)));
    PumpFor(300);
    EXPECT_EQ(std::vector<int>({ 9 }), RedRows(s.grid));

    // A key that goes to the host returns to the live screen.
    SetForegroundWindow(s.frame);
    TestHostClearRecords(s.host);
    ASSERT_TRUE(Xdo("windowfocus --sync " + Hex(XWindowOf(s.frame)) + " key a"));
    ASSERT_TRUE(TestHostWaitReceived(s.host, 1, 10000));
    ASSERT_TRUE(WaitCell(s.grid, 9, 12, Black)) << "a key did not return to the live screen";
    EXPECT_TRUE(RedRows(s.grid).empty());

    // One notch back (line 4976 on row 0, the screen from row 3) and a block
    // from history row 1 to screen row 4 copies lines 4977 to 4980.
    ASSERT_TRUE(Wheel(1, 4));
    ASSERT_TRUE(SetClipboardOemText(NULL, "other"));
    ASSERT_TRUE(Xdo("mousemove --sync " + CellPoint(s.grid, 1, 0) + " mousedown 1 mousemove --sync " +
                    CellPoint(s.grid, 3, 5) + " mousemove --sync " + CellPoint(s.grid, 4, 9) + " mouseup 1"));
    EXPECT_TRUE(CopyUntil(s.frame, "line 04977\r\nline 04978\r\nline 04979\r\nline 04980"))
        << ClipboardOemText(NULL);
}

// Text made of lines of printable bytes of varying length, about size bytes.
std::string Flood(size_t size)
{
    std::string out;
    out.reserve(size + 200);
    unsigned seed = 12345;
    while (out.size() < size) {
        seed = seed * 1103515245 + 12345;
        int length = (seed >> 16) % 120;
        for (int i = 0; i < length; i++) {
            seed = seed * 1103515245 + 12345;
            out += (char)(0x20 + (seed >> 16) % 95);
        }
        out += "\r\n";
    }
    return out;
}

TEST_F(Scrollback, RawLogOfAFloodIsExactAndReplaysToTheSameScreen)
{
    std::string logPath = std::string(folder) + "\\raw-&Y.log";
    ASSERT_TRUE(StartSession(&s, logPath.c_str(), LOG_RAW));
    std::string sent = Flood(32u << 20);
    // A last screen with colours, so that the pixel compare means something.
    // The cursor is hidden: the replay, having no host, shows none.
    sent += NumberedLines(1, 30, 27) + std::string("\x1b\x82\x00\x05\x14\x1bG\x1E" "the end" "\x1bG\x07\x1b.0", 21);
    ASSERT_TRUE(SendAndSync(s.host, sent));
    ASSERT_TRUE(WaitCell(s.grid, 21, 12, Red));
    PumpFor(300);
    std::vector<COLORREF> live = GridPixels(s.grid);
    TestHostClose(s.host);
    ASSERT_GE(WaitKorvanExit(&s.program, 30000), 0) << "the program did not end with the session";

    SYSTEMTIME now;
    GetLocalTime(&now);
    char year[8];
    sprintf(year, "%04u", now.wYear);
    std::string file = std::string(folder) + "\\raw-" + year + ".log";
    std::string logged = ReadWholeFile(file);
    EXPECT_EQ(sent.size(), logged.size());
    EXPECT_EQ(Fnv1a(sent), Fnv1a(logged));

    // The replay window: no host, its title says so, the same final screen.
    EndSession(&s);
    ASSERT_TRUE(StartKorvanProcess(&s.program, "/R \"" + file + "\" /T 0"));
    s.frame = WaitProcessWindow(s.program.pi.dwProcessId, "KORVAN.MainWin", NULL, 10000);
    ASSERT_TRUE(s.frame != NULL);
    std::string title;
    for (int i = 0; i < 100 && title.find("Replay") == std::string::npos; i++) {
        PumpFor(50);
        title = ProgramWindowText(s.frame);
    }
    EXPECT_NE(std::string::npos, title.find("Replay: " + file)) << title;
    s.term = GetDlgItem(s.frame, 1004);
    Grid replay = s.grid;
    replay.origin.x = replay.origin.y = 0;
    ClientToScreen(s.term, &replay.origin);
    ASSERT_TRUE(WaitCell(replay, 21, 12, Red, 120000)) << "the replay did not reach the end";
    PumpFor(500);
    std::vector<COLORREF> replayed = GridPixels(replay);
    EXPECT_TRUE(live == replayed) << "the replayed screen differs from the live one";
    SaveGridBmp("scrollback_replay.bmp", replay);
}

TEST_F(Scrollback, TextLogHoldsTheHostsLines)
{
    std::string logPath = std::string(folder) + "\\text.txt";
    ASSERT_TRUE(StartSession(&s, logPath.c_str(), LOG_TEXT));
    std::string sent;
    std::vector<std::string> lines;
    for (int i = 1; i <= 3000; i++) {
        char line[80];
        sprintf(line, "%05d box \xc9\xcd\xbb %s", i, i % 2 ? "odd" : "even");
        lines.push_back(line);
        sent += line;
        sent += "\r\n";
    }
    ASSERT_TRUE(SendAndSync(s.host, sent));
    TestHostClose(s.host);
    ASSERT_GE(WaitKorvanExit(&s.program, 30000), 0);
    std::string logged = ReadWholeFile(logPath);
    // The rows as the host wrote them, box characters in UTF-8, then the
    // screen's blank last row.
    std::string expected;
    for (const std::string &line : lines) {
        std::string utf8 = line;
        size_t at = utf8.find("\xc9\xcd\xbb");
        utf8.replace(at, 3, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
        expected += utf8 + "\r\n";
    }
    expected += "\r\n";
    EXPECT_EQ(expected.size(), logged.size());
    EXPECT_TRUE(expected == logged) << logged.substr(0, 200);
}

struct BoxFind {
    DWORD pid;
    HWND box;
    std::string text;
};

BOOL CALLBACK FindMessageBox(HWND window, LPARAM context)
{
    BoxFind *f = (BoxFind *)context;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[32] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (pid != f->pid || strcmp(cls, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    HWND text = GetDlgItem(window, 0xFFFF);
    f->box = window;
    f->text = text ? ProgramWindowText(text) : "";
    return FALSE;
}

bool MessageBoxShown(void *context)
{
    BoxFind *f = (BoxFind *)context;
    f->box = NULL;
    EnumWindows(FindMessageBox, (LPARAM)f);
    return f->box != NULL;
}

TEST_F(Scrollback, AFailedLogWriteStopsLoggingWithAMessageAndTheSessionGoesOn)
{
    // Writes to /dev/full fail as a full disk does.
    ASSERT_TRUE(StartSession(&s, "Z:\\dev\\full", LOG_RAW));
    ASSERT_TRUE(SendAndSync(s.host, Flood(1u << 20)));
    BoxFind f = { s.program.pi.dwProcessId, NULL, "" };
    ASSERT_TRUE(PumpUntil(MessageBoxShown, &f, 20000)) << "no message about the log";
    EXPECT_NE(std::string::npos, f.text.find("Logging has stopped")) << f.text;
    // The session goes on while the message is shown and after it.
    ASSERT_TRUE(SendAndSync(s.host, NumberedLines(1, 10, 10)));
    EXPECT_TRUE(WaitCell(s.grid, 24, 12, Red));
    PostMessageA(f.box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(SendAndSync(s.host, NumberedLines(11, 12, 0)));
    EXPECT_TRUE(WaitCell(s.grid, 22, 12, Red));
    EXPECT_TRUE(TestHostConnected(s.host));
}

}
