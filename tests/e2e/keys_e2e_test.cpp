// The real korvan.exe against the test host on loopback, with keys and
// mouse driven through the X server by xdotool.
// ctest-lock: registry
// ctest-lock: clipboard
// ctest-lock: desktop
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include <algorithm>
#include <winsock.h>
#include "settings/hosts.h"
#include "settings/hostfile.h"
#include "tools/testhost/testhost.h"
#include "korvan_process.h"
#include "testutil.h"

struct Korvan {
    TestHost *host;
    PROCESS_INFORMATION process;
    HWND frame;
    HWND term;
    unsigned long xid;
    char folder[MAX_PATH];
};

static bool FrameFound(void *context)
{
    Korvan *k = (Korvan *)context;
    k->frame = FindWindowA("KORVAN.MainWin", NULL);
    return k->frame != NULL && IsWindowVisible(k->frame);
}

static bool StartKorvan(Korvan *k, DWORD termType)
{
    memset(k, 0, sizeof *k);
    k->host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    if (!k->host || !MakeTempFolder(k->folder, sizeof k->folder))
        return false;
    HostEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.HostType = HOST_TELNET;
    entry.TermType = termType;
    lstrcpynA(entry.Name, "Keys", sizeof entry.Name);
    lstrcpynA(entry.Address, "127.0.0.1", sizeof entry.Address);
    entry.NetworkPort = TestHostPort(k->host);
    std::string file = std::string(k->folder) + "\\keys.kvd";
    if (!WriteHostFile(&entry, file.c_str()))
        return false;
    std::string folder = KorvanFolder();
    std::string cmd = "\"" + folder + "\\korvan.exe\" /F \"" + file + "\"";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, folder.c_str(), &si, &k->process))
        return false;
    EndWithThisTest(k->process.hProcess);
    if (!TestHostWaitConnected(k->host, 20000) || !TestHostSync(k->host, 10000))
        return false;
    if (!PumpUntil(FrameFound, k, 10000))
        return false;
    k->term = GetDlgItem(k->frame, 1004);
    k->xid = XWindowOf(k->frame);
    return k->term != NULL;
}

static void StopKorvan(Korvan *k)
{
    if (k->process.hProcess) {
        TerminateProcess(k->process.hProcess, 0);
        WaitForSingleObject(k->process.hProcess, 10000);
        CloseHandle(k->process.hProcess);
        CloseHandle(k->process.hThread);
    }
    if (k->host)
        TestHostStop(k->host);
    if (k->folder[0])
        RemoveFolder(k->folder);
}

static std::string XidText(unsigned long xid)
{
    char text[32];
    sprintf(text, "%lu", xid);
    return text;
}

static std::vector<BYTE> Data(Korvan *k)
{
    std::vector<BYTE> data(TestHostData(k->host, NULL, 0));
    if (!data.empty())
        TestHostData(k->host, data.data(), (int)data.size());
    return data;
}

static bool EndsWith(const std::vector<BYTE> &data, const std::vector<BYTE> &tail)
{
    return data.size() >= tail.size() && std::equal(tail.begin(), tail.end(), data.end() - tail.size());
}

struct DataWait {
    std::vector<BYTE> tail;
    size_t count;
};

static bool DataEndsWith(TestHost *host, void *context)
{
    DataWait *w = (DataWait *)context;
    std::vector<BYTE> data(TestHostData(host, NULL, 0));
    if (!data.empty())
        TestHostData(host, data.data(), (int)data.size());
    return data.size() >= w->count && EndsWith(data, w->tail);
}

// Waits until the data received ends with tail (and holds at least count bytes).
static bool WaitDataTail(Korvan *k, const std::vector<BYTE> &tail, size_t count = 0, DWORD ms = 10000)
{
    DataWait w = { tail, count };
    return TestHostWait(k->host, DataEndsWith, &w, ms);
}

static std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> v;
    for (int b : values)
        v.push_back((BYTE)b);
    return v;
}

static std::vector<BYTE> Join(std::vector<BYTE> a, const std::vector<BYTE> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

static const std::vector<BYTE> ReleaseCodes = Bytes({ 0xAA, 0x9D, 0xB8, 0xB6, 0xE0, 0x9D, 0xE0, 0xB8 });

// Gives the terminal the keyboard, proves it with one A key and forgets
// everything received so far.
static bool FocusAndClear(Korvan *k)
{
    // Wine routes keys to its own foreground window, whichever X window has the focus.
    SetForegroundWindow(k->frame);
    if (!Xdo("windowfocus --sync " + XidText(k->xid) + " key a"))
        return false;
    if (!WaitDataTail(k, Bytes({ 0x1E, 0x9E })))
        return false;
    TestHostClearRecords(k->host);
    return true;
}

// Saves a part of the screen as a 24-bit BMP file beside this program.
static bool SaveScreenBmp(const char *name, int x, int y, int width, int height)
{
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    bool saved = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
        SelectObject(memory, old);
        DWORD stride = ((DWORD)width * 3 + 3) & ~3u;
        BITMAPFILEHEADER file;
        memset(&file, 0, sizeof file);
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + stride * height;
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
        while (n > 0 && path[n - 1] != '\\')
            n--;
        path[n] = 0;
        FILE *f = n + lstrlenA(name) < MAX_PATH ? fopen(lstrcatA(path, name), "wb") : NULL;
        if (f) {
            fwrite(&file, sizeof file, 1, f);
            fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f);
            fwrite(bits, stride, height, f);
            saved = fclose(f) == 0;
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return saved;
}

class KorvanSession : public testing::Test {
protected:
    Korvan k;
    void SetUp() override
    {
        memset(&k, 0, sizeof k);
        if (!KorvanBuilt())
            GTEST_SKIP() << "korvan.exe is not built";
        ASSERT_TRUE(StartKorvan(&k, TERM_KORVAN)) << "korvan.exe did not come up connected";
        ASSERT_NE(0u, k.xid);
        ASSERT_TRUE(FocusAndClear(&k));
    }
    void TearDown() override { StopKorvan(&k); }
    // A menu command as the menu sends it.
    void Command(UINT id)
    {
        PostMessageA(k.frame, WM_COMMAND, id, 0);
    }
};

TEST_F(KorvanSession, KeyPressAndReleaseSendMakeAndBreakCodes)
{
    ASSERT_TRUE(Xdo("key a"));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x1E, 0x9E })));
    EXPECT_EQ(Bytes({ 0x1E, 0x9E }), Data(&k));
}

TEST_F(KorvanSession, HeldKeyRepeatsItsMakeCodeThenBreaksOnce)
{
    ASSERT_TRUE(Xdo("keydown a sleep 1.5 keyup a"));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x9E })));
    std::vector<BYTE> data = Data(&k);
    ASSERT_GE(data.size(), 3u) << "no repeat arrived";
    EXPECT_EQ(0x9E, data.back());
    for (size_t i = 0; i + 1 < data.size(); i++)
        EXPECT_EQ(0x1E, data[i]) << "byte " << i;
}

TEST_F(KorvanSession, ExtendedKeysNumLockAndPause)
{
    // Right Ctrl by its X key code 105: named Control_R, xdotool would hold
    // Control_L around it for the Control modifier. Pause sends nothing:
    // what follows it arrives alone. Num Lock twice leaves it as it was.
    ASSERT_TRUE(Xdo("key 105 key Num_Lock key Pause key Num_Lock key b"));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x30, 0xB0 })));
    EXPECT_EQ(Bytes({ 0xE0, 0x1D, 0xE0, 0x9D, 0x45, 0xC5, 0x45, 0xC5, 0x30, 0xB0 }), Data(&k));
}

TEST_F(KorvanSession, LosingTheFocusReleasesTheModifiers)
{
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 700, 600, 200, 100, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(other != NULL);
    PumpFor(200);
    // Creating the window may already have taken the focus.
    ASSERT_TRUE(FocusAndClear(&k));
    unsigned long otherXid = XWindowOf(other);
    ASSERT_NE(0u, otherXid);
    ASSERT_TRUE(Xdo("windowfocus --sync " + XidText(otherXid)));
    ASSERT_TRUE(WaitDataTail(&k, ReleaseCodes));
    EXPECT_EQ(ReleaseCodes, Data(&k));
    DestroyWindow(other);
}

// Opens the File menu with a click on the menu bar; the menu's own keyboard
// then moves on (keys reach the menu, not the session, while it is open).
static std::string FileMenuPoint(Korvan *k)
{
    POINT p = { 0, 0 };
    ClientToScreen(k->frame, &p);
    char text[40];
    sprintf(text, "%d %d", (int)p.x + 12, (int)p.y - GetSystemMetrics(SM_CYMENU) / 2);
    return text;
}

struct MenuCase {
    const char *keys;          // after the click on File, in the open menu
    std::vector<BYTE> bytes;   // the item's sequence
    std::vector<BYTE> after;   // the release of the last key, which the session gets
};

static const std::vector<BYTE> RefreshBytes = Bytes({ 0xFC, 0x58, 0xFC, 0x42, 0xFC, 0x58, 0xFC, 0x42,
                                                      0x9C, 0x9C, 0x9C, 0x9C, 0x38, 0x47, 0xC7, 0xB8 });
static const std::vector<BYTE> RebootBytes = Bytes({ 0xFC, 0x58, 0xFC, 0x42, 0xFC, 0x58, 0xFC, 0x42,
                                                     0x9C, 0x9C, 0x9C, 0x9C, 0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D });

TEST_F(KorvanSession, MenuItemsSendTheirFixedSequences)
{
    // Right moves from File to Edit; letters pick items; the special keys
    // submenu lists Alt+SysReq, Alt+Tab, Alt+Esc, Ctrl+Esc, Ctrl+Alt+Esc, Ctrl+Shift+Esc.
    const MenuCase cases[] = {
        { "key Right key b", RebootBytes, Bytes({ 0xB0 }) },
        { "key Right key f", RefreshBytes, Bytes({ 0xA1 }) },
        { "key Right key s key Return", Bytes({ 0x38, 0x54, 0xD4, 0xB8 }), Bytes({ 0x9C }) },
        { "key Right key s key Down key Return", Bytes({ 0x38, 0x0F, 0x8F, 0xB8 }), Bytes({ 0x9C }) },
        { "key Right key s key Down key Down key Return", Bytes({ 0x38, 0x01, 0x81, 0xB8 }), Bytes({ 0x9C }) },
        { "key Right key s key Down key Down key Down key Return", Bytes({ 0x1D, 0x01, 0x81, 0x9D }), Bytes({ 0x9C }) },
        { "key Right key s key Up key Up key Return", Bytes({ 0x1D, 0x38, 0x01, 0x81, 0xB8, 0x9D }), Bytes({ 0x9C }) },
        { "key Right key s key Up key Return", Bytes({ 0x1D, 0x2A, 0x01, 0x81, 0xAA, 0x9D }), Bytes({ 0x9C }) },
    };
    for (const MenuCase &c : cases) {
        ASSERT_TRUE(FocusAndClear(&k));
        // Wine opens the menu again only for a click the pointer moved to.
        ASSERT_TRUE(Xdo("mousemove --sync 5 5 mousemove --sync " + FileMenuPoint(&k) + " sleep 0.2 click 1 sleep 0.5 " +
                        c.keys));
        std::vector<BYTE> expected = Join(c.bytes, c.after);
        EXPECT_TRUE(WaitDataTail(&k, c.after, expected.size())) << c.keys;
        EXPECT_EQ(expected, Data(&k)) << c.keys;
        if (HasFailure())
            break;
    }
}

// The window's client area in screen coordinates and its cell size.
struct Grid {
    POINT origin;
    int cellWidth;
    int lineHeight;
};

static Grid TermGrid(Korvan *k)
{
    Grid g;
    RECT client;
    GetClientRect(k->term, &client);
    g.origin.x = 0;
    g.origin.y = 0;
    ClientToScreen(k->term, &g.origin);
    g.cellWidth = client.right / 80;
    g.lineHeight = client.bottom / 25;
    return g;
}

// The middle of cell (row, col) on the screen, "x y" for xdotool.
static std::string CellPoint(const Grid &g, int row, int col)
{
    char text[40];
    sprintf(text, "%d %d", (int)g.origin.x + col * g.cellWidth + g.cellWidth / 2,
            (int)g.origin.y + row * g.lineHeight + g.lineHeight / 2);
    return text;
}

static bool ClipboardHasText(void *context)
{
    return ClipboardOemText(NULL) == *(const std::string *)context;
}

// The mouse moves through X while Copy is posted here: Copy is asked again
// until the drag has ended and the clipboard holds the text.
static bool CopyUntil(Korvan *k, std::string text)
{
    for (int i = 0; i < 25; i++) {
        PostMessageA(k->frame, WM_COMMAND, 40005, 0);
        if (PumpUntil(ClipboardHasText, &text, 200))
            return true;
    }
    return false;
}

// The screen pixel at the middle of a cell, a little left of centre so that
// the blank cells are read at their background.
static COLORREF CellPixel(const Grid &g, int row, int col, int dx = 0, int dy = 0)
{
    HDC dc = GetDC(NULL);
    COLORREF c = GetPixel(dc, g.origin.x + col * g.cellWidth + dx, g.origin.y + row * g.lineHeight + dy);
    ReleaseDC(NULL, dc);
    return c;
}

struct PixelWait {
    Grid grid;
    int row, col;
    COLORREF colour;
};

static bool PixelIs(void *context)
{
    PixelWait *w = (PixelWait *)context;
    return CellPixel(w->grid, w->row, w->col, 1, 1) == w->colour;
}

static bool WaitCellColour(const Grid &g, int row, int col, COLORREF colour)
{
    PixelWait w = { g, row, col, colour };
    return PumpUntil(PixelIs, &w, 5000);
}

// Counts the pixels of one cell that have the given colour.
static int CellPixelsOf(const Grid &g, int row, int col, COLORREF colour)
{
    HDC dc = GetDC(NULL);
    int n = 0;
    for (int y = 0; y < g.lineHeight; y++) {
        for (int x = 0; x < g.cellWidth; x++) {
            if (GetPixel(dc, g.origin.x + col * g.cellWidth + x, g.origin.y + row * g.lineHeight + y) == colour)
                n++;
        }
    }
    ReleaseDC(NULL, dc);
    return n;
}

static const COLORREF Grey = RGB(192, 192, 192);
static const COLORREF Black = RGB(0, 0, 0);

TEST_F(KorvanSession, DraggedBlockCopiesTheSameTextEitherWayHighlightedUntilAKeyIsSent)
{
    // Clear screen, then text at rows 2 and 4 from column 3; row 3 stays blank.
    const char screen[] = "\x1b+\x1b\x82\x00\x02\x03Hello, world   \x1b\x82\x00\x04\x03  indented  x";
    ASSERT_TRUE(TestHostSendData(k.host, screen, sizeof screen - 1));
    ASSERT_TRUE(TestHostSync(k.host, 5000));
    Grid g = TermGrid(&k);
    ASSERT_GT(g.cellWidth, 0);
    ASSERT_GT(g.lineHeight, 0);
    ASSERT_TRUE(WaitCellColour(g, 3, 10, Black));

    const std::string expected = "Hello, world\r\n\r\n  indented  x";
    // Top-left to bottom-right.
    ASSERT_TRUE(Xdo("mousemove --sync " + CellPoint(g, 2, 3) + " mousedown 1 mousemove --sync " + CellPoint(g, 3, 9) +
                    " mousemove --sync " + CellPoint(g, 4, 17) + " mouseup 1"));
    ASSERT_TRUE(WaitCellColour(g, 3, 10, Grey)) << "no highlight";
    ASSERT_TRUE(SetClipboardOemText(NULL, "other"));
    EXPECT_TRUE(CopyUntil(&k, expected)) << ClipboardOemText(NULL);

    // Swapped colours: blank cells of the block grey, outside black, and a
    // letter in the block drawn black on grey.
    EXPECT_EQ(Grey, CellPixel(g, 4, 17, 1, 1));
    EXPECT_EQ(Black, CellPixel(g, 4, 18, 1, 1));
    EXPECT_EQ(Black, CellPixel(g, 5, 10, 1, 1));
    EXPECT_EQ(Black, CellPixel(g, 1, 10, 1, 1));
    SaveScreenBmp("keys_selection.bmp", g.origin.x, g.origin.y, 80 * g.cellWidth, 25 * g.lineHeight);
    int grey = CellPixelsOf(g, 2, 3, Grey);
    int black = CellPixelsOf(g, 2, 3, Black);
    EXPECT_EQ(g.cellWidth * g.lineHeight, grey + black);
    EXPECT_GT(grey, black);
    EXPECT_GT(black, 0);

    // A right click clears the selection; then bottom-right to top-left
    // copies the same text.
    ASSERT_TRUE(Xdo("mousemove --sync " + CellPoint(g, 10, 10) + " click 3"));
    ASSERT_TRUE(WaitCellColour(g, 3, 10, Black)) << "right click kept the selection";
    ASSERT_TRUE(SetClipboardOemText(NULL, "other"));
    ASSERT_TRUE(Xdo("mousemove --sync " + CellPoint(g, 4, 17) + " mousedown 1 mousemove --sync " + CellPoint(g, 2, 3) +
                    " mouseup 1"));
    EXPECT_TRUE(CopyUntil(&k, expected)) << ClipboardOemText(NULL);
    ASSERT_TRUE(WaitCellColour(g, 3, 10, Grey));

    // Any byte sent clears the highlight.
    ASSERT_TRUE(Xdo("key a"));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x1E, 0x9E })));
    EXPECT_TRUE(WaitCellColour(g, 3, 10, Black)) << "highlight stayed";
    EXPECT_EQ(Black, CellPixel(g, 4, 17, 1, 1));
    EXPECT_EQ(grey + black, CellPixelsOf(g, 2, 3, Grey) + CellPixelsOf(g, 2, 3, Black));
    EXPECT_GT(CellPixelsOf(g, 2, 3, Black), CellPixelsOf(g, 2, 3, Grey));
}

struct ButtonWait {
    HWND toolbar;
    bool enabled;
};

static bool PasteButtonIs(void *context)
{
    ButtonWait *w = (ButtonWait *)context;
    return (SendMessageA(w->toolbar, TB_ISBUTTONENABLED, 40006, 0) != 0) == w->enabled;
}

static bool EmptyTheClipboard(void)
{
    if (!PumpUntil([](void *) { return OpenClipboard(NULL) != 0; }, NULL, 5000))
        return false;
    EmptyClipboard();
    CloseClipboard();
    return true;
}

// This test program is the other program: what it puts on the clipboard, or
// takes off, shows on the program's Paste button without a click anywhere.
TEST_F(KorvanSession, PasteButtonFollowsTheClipboardOfOtherPrograms)
{
    ButtonWait wait = { GetDlgItem(k.frame, 1038), false };
    ASSERT_TRUE(wait.toolbar != NULL);
    ASSERT_TRUE(EmptyTheClipboard());
    EXPECT_TRUE(PumpUntil(PasteButtonIs, &wait, 5000)) << "enabled with an empty clipboard";
    ASSERT_TRUE(SetClipboardUnicodeText(NULL, L"elsewhere"));
    wait.enabled = true;
    EXPECT_TRUE(PumpUntil(PasteButtonIs, &wait, 5000)) << "still greyed with text on the clipboard";
    ASSERT_TRUE(EmptyTheClipboard());
    wait.enabled = false;
    EXPECT_TRUE(PumpUntil(PasteButtonIs, &wait, 5000)) << "still enabled after the clipboard was emptied";
    // An X program's copy.
    std::string file = std::string(k.folder) + "\\copied.txt";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f != NULL);
    fputs("from X", f);
    fclose(f);
    char unixPath[MAX_PATH * 3] = "";
    typedef char *(CDECL * UnixNameFn)(LPCWSTR);
    std::wstring wide(file.begin(), file.end());
    UnixNameFn unixName = (UnixNameFn)(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    ASSERT_TRUE(unixName != NULL);
    char *name = unixName(wide.c_str());
    ASSERT_TRUE(name != NULL);
    lstrcpynA(unixPath, name, sizeof unixPath);
    HeapFree(GetProcessHeap(), 0, name);
    ASSERT_TRUE(RunUnix(std::string("/usr/bin/xclip -selection clipboard -i ") + unixPath));
    wait.enabled = true;
    EXPECT_TRUE(PumpUntil(PasteButtonIs, &wait, 10000)) << "an X program's copy was not noticed";
    EXPECT_EQ("from X", ClipboardOemText(NULL));
    // Taking the clipboard back ends xclip, which serves it until then.
    EXPECT_TRUE(EmptyTheClipboard());
}

TEST_F(KorvanSession, PasteTypesaBByTheHostsCapsLock)
{
    ASSERT_TRUE(SetClipboardOemText(NULL, "aB"));
    Command(40006);
    std::vector<BYTE> clear = Join(ReleaseCodes, Bytes({ 0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA }));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0xB0, 0xAA }), clear.size()));
    EXPECT_EQ(clear, Data(&k));
    TestHostClearRecords(k.host);

    // The host reports Caps Lock on.
    ASSERT_TRUE(TestHostSendData(k.host, "\x1bl\x04", 3));
    ASSERT_TRUE(TestHostSync(k.host, 5000));
    Command(40006);
    std::vector<BYTE> caps = Join(ReleaseCodes, Bytes({ 0x2A, 0x1E, 0x9E, 0xAA, 0x30, 0xB0 }));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x30, 0xB0 }), caps.size()));
    EXPECT_EQ(caps, Data(&k));
    TestHostClearRecords(k.host);

    ASSERT_TRUE(TestHostSendData(k.host, "\x1bl\x00", 3));
    ASSERT_TRUE(TestHostSync(k.host, 5000));
    ASSERT_TRUE(SetClipboardOemText(NULL, "x\r\ny\n\t"));
    Command(40006);
    std::vector<BYTE> lines = Join(ReleaseCodes, Bytes({ 0x2D, 0xAD, 0x1C, 0x9C, 0x15, 0x95 }));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x15, 0x95 }), lines.size()));
    EXPECT_EQ(lines, Data(&k));
}

struct ChunkWatch {
    std::vector<size_t> counts;   // every distinct count of data bytes seen
    size_t total;
};

static bool WatchChunks(TestHost *host, void *context)
{
    ChunkWatch *w = (ChunkWatch *)context;
    size_t n = (size_t)TestHostData(host, NULL, 0);
    if (w->counts.empty() || w->counts.back() != n)
        w->counts.push_back(n);
    return n >= w->total;
}

TEST_F(KorvanSession, LongPasteIsTypedInChunksWhileKeysAreNotSent)
{
    // 600 spaces: the releases and 46 spaces, then 50 spaces a tick.
    const int spaces = 600;
    ASSERT_TRUE(SetClipboardOemText(NULL, std::string(spaces, ' ')));
    Command(40006);
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x39, 0xB9 })));
    // Typed while the paste runs: not sent.
    ASSERT_TRUE(Xdo("key z"));
    ChunkWatch w;
    w.total = ReleaseCodes.size() + 2 * spaces;
    ASSERT_TRUE(TestHostWait(k.host, WatchChunks, &w, 30000)) << "the paste did not finish";
    std::vector<BYTE> expected = ReleaseCodes;
    for (int i = 0; i < spaces; i++)
        expected = Join(expected, Bytes({ 0x39, 0xB9 }));
    EXPECT_EQ(expected, Data(&k));
    // Seen growing a chunk at a time (100 bytes a tick), never all at once;
    // a busy machine may let this program see up to three ticks together.
    EXPECT_GE(w.counts.size(), 12u);
    for (size_t i = 1; i < w.counts.size(); i++)
        EXPECT_LE(w.counts[i] - w.counts[i - 1], 300u) << "step " << i;
    // The timer has stopped: keys go out again, and nothing else arrives.
    ASSERT_TRUE(Xdo("key z"));
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 0x2C, 0xAC })));
    PumpFor(700);
    EXPECT_EQ(expected.size() + 2, Data(&k).size());
}

class Vt100Session : public testing::Test {
protected:
    Korvan k;
    void SetUp() override
    {
        memset(&k, 0, sizeof k);
        if (!KorvanBuilt())
            GTEST_SKIP() << "korvan.exe is not built";
        ASSERT_TRUE(StartKorvan(&k, TERM_VT100)) << "korvan.exe did not come up connected";
        SetForegroundWindow(k.frame);
        ASSERT_TRUE(Xdo("windowfocus --sync " + XidText(k.xid) + " type a"));
        ASSERT_TRUE(WaitDataTail(&k, Bytes({ 'a' })));
        TestHostClearRecords(k.host);
    }
    void TearDown() override { StopKorvan(&k); }
    // The host sets or resets modes; they hold once the session has read them.
    void HostSends(const char *bytes)
    {
        ASSERT_TRUE(TestHostSendData(k.host, bytes, (int)strlen(bytes)));
        ASSERT_TRUE(TestHostSync(k.host, 5000));
        TestHostClearRecords(k.host);
    }
    // Types keys, then z to mark their end; returns what arrived before the z.
    std::vector<BYTE> Type(const std::string &keys)
    {
        TestHostClearRecords(k.host);
        if (!Xdo(keys + " type z") || !WaitDataTail(&k, Bytes({ 'z' })))
            return Bytes({ '?' });
        std::vector<BYTE> data = Data(&k);
        data.pop_back();
        TestHostClearRecords(k.host);
        return data;
    }
};

static std::vector<BYTE> Text(const std::string &text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

TEST_F(Vt100Session, CursorEditingAndFunctionKeysSendTheirSequences)
{
    struct KeyRow {
        const char *key;
        const char *bytes;
    };
    const KeyRow rows[] = {
        { "Up", "\x1b[A" }, { "Down", "\x1b[B" }, { "Right", "\x1b[C" }, { "Left", "\x1b[D" },
        { "Home", "\x1b[1~" }, { "Insert", "\x1b[2~" }, { "Delete", "\x1b[3~" }, { "End", "\x1b[4~" },
        { "Prior", "\x1b[5~" }, { "Next", "\x1b[6~" },
        { "F1", "\x1bOP" }, { "F2", "\x1bOQ" }, { "F3", "\x1bOR" }, { "F4", "\x1bOS" },
        { "F5", "\x1b[15~" }, { "F6", "\x1b[17~" }, { "F7", "\x1b[18~" }, { "F8", "\x1b[19~" },
        { "F9", "\x1b[20~" }, { "F10", "\x1b[21~" }, { "F11", "\x1b[23~" }, { "F12", "\x1b[24~" },
        { "Return", "\r" }, { "BackSpace", "\b" }, { "Tab", "\t" }, { "shift+Tab", "\x1b[Z" },
        { "ctrl+c", "\x03" }, { "Escape", "\x1b" },
    };
    std::string keys = "key";
    std::string expected;
    for (const KeyRow &r : rows) {
        keys += std::string(" ") + r.key;
        expected += r.bytes;
    }
    EXPECT_EQ(Text(expected), Type(keys));
}

TEST_F(Vt100Session, MenuSequencesSendNothing)
{
    for (UINT id : { 40008u, 40007u, 40010u, 40011u, 40012u, 40013u, 40014u, 40015u })
        PostMessageA(k.frame, WM_COMMAND, id, 0);
    EXPECT_EQ(Bytes({ 'x' }), Type("key x"));
}

TEST_F(Vt100Session, AltSendsEscFirstAndTypedCharactersGoOutAsUtf8)
{
    // e acute by its key symbol: xdotool lends it a free key code and takes
    // it back after the delay that follows the press. korvan.exe reads the
    // changed keyboard only when it sees the change; with xdotool's usual
    // 12 ms the code was sometimes gone by then and the character lost.
    EXPECT_EQ(Text("\x1bx\x1b\x1b[A\xc3\xa9"), Type("key alt+x alt+Up key --delay 300 eacute"));
}

// X key codes of the keypad: 1, -, Enter; Num Lock is toggled around them so
// that they are the keypad's digits, and left as it was.
static const char KeypadKeys[] = "key Num_Lock key 87 key 82 key 104 key Num_Lock";

TEST_F(Vt100Session, ModesTheHostSetsChangeCursorKeysKeypadAndEnter)
{
    const std::string keys = std::string(KeypadKeys) + " key Up key Return";
    EXPECT_EQ(Text("1-\r\x1b[A\r"), Type(keys)) << "numeric keypad, cursor mode, no LNM";
    HostSends("\x1b[?1h\x1b=\x1b[20h");
    EXPECT_EQ(Text("\x1bOq\x1bOm\x1bOM\x1bOA\r\n"), Type(keys)) << "application keypad and cursor keys, LNM";
    HostSends("\x1b[?1l\x1b>\x1b[20l");
    EXPECT_EQ(Text("1-\r\x1b[A\r"), Type(keys)) << "reset again";
}

TEST_F(Vt100Session, PasteSendsUtf8WithLineEndsAsCrBracketedWhenTheHostAsks)
{
    ASSERT_TRUE(SetClipboardUnicodeText(NULL, L"caf\x00e9\r\nls -l\nx\x1b"));
    PostMessageA(k.frame, WM_COMMAND, 40006, 0);
    std::vector<BYTE> plain = Text("caf\xc3\xa9\rls -l\rx\x1b");
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 'x', 27 }), plain.size()));
    EXPECT_EQ(plain, Data(&k));

    HostSends("\x1b[?2004h");
    PostMessageA(k.frame, WM_COMMAND, 40006, 0);
    std::vector<BYTE> bracketed = Text("\x1b[200~caf\xc3\xa9\rls -l\rx\x1b[201~");
    ASSERT_TRUE(WaitDataTail(&k, Text("\x1b[201~"), bracketed.size()));
    EXPECT_EQ(bracketed, Data(&k)) << "the text's own ESC is left out";

    HostSends("\x1b[?2004l");
    ASSERT_TRUE(SetClipboardOemText(NULL, "y"));
    PostMessageA(k.frame, WM_COMMAND, 40006, 0);
    ASSERT_TRUE(WaitDataTail(&k, Bytes({ 'y' })));
    EXPECT_EQ(Bytes({ 'y' }), Data(&k));
}

struct CountWait {
    size_t count;
};

static bool DataAtLeast(TestHost *host, void *context)
{
    return (size_t)TestHostData(host, NULL, 0) >= ((CountWait *)context)->count;
}

TEST_F(Vt100Session, LongPasteArrivesWholeAtTheConnectionsPace)
{
    // 100 KB of lines, some with a character beyond ASCII.
    std::wstring text;
    std::string expected;
    for (int line = 0; text.size() < 100 * 1024; line++) {
        char head[40];
        sprintf(head, "line %05d ", line);
        for (const char *p = head; *p; p++)
            text += (WCHAR)*p;
        expected += head;
        for (int i = 0; i < 60; i++) {
            text += (WCHAR)('a' + (line + i) % 26);
            expected += (char)('a' + (line + i) % 26);
        }
        if (line % 7 == 0) {
            text += L"\x00e9";
            expected += "\xc3\xa9";
        }
        text += L"\r\n";
        expected += "\r";
    }
    ASSERT_TRUE(SetClipboardUnicodeText(NULL, text));
    DWORD start = GetTickCount();
    PostMessageA(k.frame, WM_COMMAND, 40006, 0);
    CountWait w = { expected.size() };
    ASSERT_TRUE(TestHostWait(k.host, DataAtLeast, &w, 120000)) << "the paste did not arrive whole";
    DWORD took = GetTickCount() - start;
    printf("pasted %u bytes in %lu ms\n", (unsigned)expected.size(), (unsigned long)took);
    EXPECT_TRUE(Text(expected) == Data(&k)) << "the paste arrived changed";
    // The paste is over: keys go out again.
    EXPECT_EQ(Bytes({ 'q' }), Type("key q"));
}

// A listener whose accept queue is full: connects to it hang.
struct StalledPort {
    SOCKET listener;
    SOCKET fillers[4];
    unsigned short port;
};

static bool StallPort(StalledPort *s)
{
    memset(s, 0, sizeof *s);
    s->listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s->listener, (sockaddr *)&a, sizeof a) != 0 || listen(s->listener, 0) != 0)
        return false;
    int length = sizeof a;
    getsockname(s->listener, (sockaddr *)&a, &length);
    s->port = ntohs(a.sin_port);
    for (int i = 0; i < 4; i++) {
        s->fillers[i] = socket(AF_INET, SOCK_STREAM, 0);
        u_long nonBlocking = 1;
        ioctlsocket(s->fillers[i], FIONBIO, &nonBlocking);
        connect(s->fillers[i], (sockaddr *)&a, sizeof a);
    }
    return true;
}

static void FreeStalledPort(StalledPort *s)
{
    for (int i = 0; i < 4; i++)
        closesocket(s->fillers[i]);
    closesocket(s->listener);
}

struct TitleWait {
    HWND frame;
    const char *end;
};

static bool TitleEndsWith(void *context)
{
    TitleWait *w = (TitleWait *)context;
    char title[200] = "";
    GetWindowTextA(w->frame, title, sizeof title);
    size_t n = strlen(title), m = strlen(w->end);
    return n >= m && strcmp(title + n - m, w->end) == 0;
}

static bool FrameGone(void *context)
{
    return !IsWindow(((Korvan *)context)->frame);
}

struct WindowCount {
    DWORD process;
    int count;
};

static BOOL CALLBACK CountVisible(HWND hwnd, LPARAM context)
{
    WindowCount *c = (WindowCount *)context;
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == c->process && IsWindowVisible(hwnd))
        c->count++;
    return TRUE;
}

static int VisibleWindowsOf(DWORD process)
{
    WindowCount c = { process, 0 };
    EnumWindows(CountVisible, (LPARAM)&c);
    return c.count;
}

static bool ProcessEnded(void *context)
{
    return WaitForSingleObject(*(HANDLE *)context, 0) == WAIT_OBJECT_0;
}

class Connecting : public testing::Test {
protected:
    StalledPort stalled;
    char folder[MAX_PATH];
    PROCESS_INFORMATION pi;
    void SetUp() override
    {
        memset(&stalled, 0, sizeof stalled);
        memset(&pi, 0, sizeof pi);
        folder[0] = 0;
        if (!KorvanBuilt())
            GTEST_SKIP() << "korvan.exe is not built";
        WSADATA wsa;
        ASSERT_EQ(0, WSAStartup(0x0101, &wsa));
        ASSERT_TRUE(StallPort(&stalled));
        ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
    }
    void TearDown() override
    {
        if (pi.hProcess) {
            if (!ProcessEnded(&pi.hProcess))
                TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        FreeStalledPort(&stalled);
        if (folder[0])
            RemoveFolder(folder);
        WSACleanup();
    }
};

TEST_F(Connecting, EscCancelsTheAttempt)
{
    HostEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.HostType = HOST_TELNET;
    entry.TermType = TERM_KORVAN;
    lstrcpynA(entry.Name, "Stalled", sizeof entry.Name);
    lstrcpynA(entry.Address, "127.0.0.1", sizeof entry.Address);
    entry.NetworkPort = stalled.port;
    std::string file = std::string(folder) + "\\stalled.kvd";
    ASSERT_TRUE(WriteHostFile(&entry, file.c_str()));
    std::string build = KorvanFolder();
    std::string cmd = "\"" + build + "\\korvan.exe\" /F \"" + file + "\"";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, build.c_str(), &si, &pi));
    EndWithThisTest(pi.hProcess);
    Korvan k;
    memset(&k, 0, sizeof k);
    ASSERT_TRUE(PumpUntil(FrameFound, &k, 10000));
    TitleWait connecting = { k.frame, " - Connecting" };
    ASSERT_TRUE(PumpUntil(TitleEndsWith, &connecting, 5000));
    // Still connecting a while later: the attempt hangs by itself.
    PumpFor(1000);
    EXPECT_TRUE(TitleEndsWith(&connecting));
    unsigned long xid = (unsigned long)(ULONG_PTR)GetPropA(k.frame, "__wine_x11_whole_window");
    SetForegroundWindow(k.frame);
    ASSERT_TRUE(Xdo("windowfocus --sync " + XidText(xid) + " key Escape"));
    // Cancelled: with /F the program ends with the attempt, and no message
    // box stands in its way.
    EXPECT_TRUE(PumpUntil(FrameGone, &k, 10000)) << "still connecting";
    EXPECT_EQ(0, VisibleWindowsOf(pi.dwProcessId));
    EXPECT_TRUE(PumpUntil(ProcessEnded, &pi.hProcess, 10000)) << "the program did not end";
}
