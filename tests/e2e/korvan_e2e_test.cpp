// ctest-lock: registry
// ctest-lock: desktop
// The real korvan.exe against the scripted Telnet host on loopback.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "settings/hostfile.h"
#include "settings/hosts.h"
#include "settings/registry.h"
#include "korvan_process.h"
#include "testutil.h"
#include "tools/testhost/testhost.h"

enum { CELL_WIDTH = 8, CELL_HEIGHT = 16, WAIT_MS = 15000 };

// Returns the process record by value; callers check its started flag rather than a return value.
static KorvanProcess StartKorvan(const std::string &arguments)
{
    KorvanProcess k;
    StartKorvanProcess(&k, arguments);
    return k;
}

// The client area of the terminal window as it is on the screen.
struct Capture {
    int width, height;
    // pixels is filled by GetDIBits as a top-down 32-bit DIB, so index y * width + x is row y from
    // the top.
    std::vector<DWORD> pixels;   // 0x00RRGGBB, top row first

    COLORREF At(int x, int y) const
    {
        // The DIB stores a pixel as 0x00RRGGBB and a COLORREF as 0x00BBGGRR, so the bytes are
        // swapped: 0x00000080 becomes RGB(0, 0, 128), the Palette[1] blue.
        DWORD p = pixels[y * width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

static Capture CaptureClient(HWND window)
{
    Capture c;
    RECT client;
    GetClientRect(window, &client);
    POINT origin = { 0, 0 };
    // The client origin in screen coordinates, because BitBlt copies from the screen DC: it
    // captures what is visible, including any window overlapping the terminal.
    ClientToScreen(window, &origin);
    // GetClientRect always reports left and top as 0, so right and bottom are the width and
    // height.
    c.width = client.right;
    c.height = client.bottom;
    c.pixels.assign(c.width * c.height, 0);
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, c.width, c.height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, c.width, c.height, screen, origin.x, origin.y, SRCCOPY);
    // The bitmap is selected out of the memory DC before GetDIBits reads it, because GetDIBits
    // needs a bitmap that is not selected into a device context.
    SelectObject(memory, old);
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = c.width;
    // A negative height asks for a top-down layout, which matches the top-row-first order of
    // pixels.
    info.bmiHeader.biHeight = -c.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(memory, bitmap, 0, c.height, c.pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return c;
}

static const COLORREF Palette[16] = {
    RGB(0, 0, 0), RGB(0, 0, 128), RGB(0, 128, 0), RGB(0, 128, 128),
    RGB(128, 0, 0), RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 255), RGB(0, 255, 0), RGB(0, 255, 255),
    RGB(255, 0, 0), RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
};

// Every pixel of a cell is the background (a blank cell).
static bool CellIsBlank(const Capture &c, int row, int col, COLORREF background)
{
    // Walks the 8 x 16 pixels of the cell at (row, col); one pixel in any other colour makes the
    // cell non-blank.
    for (int y = 0; y < CELL_HEIGHT; y++)
        for (int x = 0; x < CELL_WIDTH; x++)
            if (c.At(col * CELL_WIDTH + x, row * CELL_HEIGHT + y) != background)
                return false;
    return true;
}

// Pixels of a cell in the foreground colour, counted, and the cell's
// full-width rows and full-height columns in it: a line across the whole
// cell is what box drawing has and no letter has.
struct Glyph {
    int foreground, others, fullRows, fullColumns;
};

static Glyph ReadGlyph(const Capture &c, int row, int col, COLORREF fg, COLORREF bg)
{
    Glyph g = { 0, 0, 0, 0 };
    int x0 = col * CELL_WIDTH, y0 = row * CELL_HEIGHT;
    for (int y = 0; y < CELL_HEIGHT; y++) {
        int inRow = 0;
        for (int x = 0; x < CELL_WIDTH; x++) {
            // The first pass counts foreground and other pixels and finds the rows made entirely
            // of foreground. A row counts only when all 8 of its pixels match, so a partly drawn
            // row adds nothing to fullRows.
            COLORREF p = c.At(x0 + x, y0 + y);
            if (p == fg) {
                g.foreground++;
                inRow++;
            } else if (p != bg) {
                g.others++;
            }
        }
        if (inRow == CELL_WIDTH)
            g.fullRows++;
    }
    // The second pass counts only foreground pixels per column; a column needs all 16 to count in
    // fullColumns. Others were already tallied in the first pass.
    for (int x = 0; x < CELL_WIDTH; x++) {
        int inColumn = 0;
        for (int y = 0; y < CELL_HEIGHT; y++)
            if (c.At(x0 + x, y0 + y) == fg)
                inColumn++;
        if (inColumn == CELL_HEIGHT)
            g.fullColumns++;
    }
    return g;
}

// The KORVAN screen the host draws.
struct KorvanScreen {
    std::string bytes;
    void Esc(int code) { bytes += '\x1b'; bytes += (char)code; }
    // Appends ESC 0x82, a zero byte, then the row and column as raw bytes; the caller must keep
    // both below 256.
    void At(int row, int col) { Esc(0x82); bytes += '\0'; bytes += (char)row; bytes += (char)col; }
    // Appends ESC G and an attribute byte with the background in the high nibble and the
    // foreground in the low nibble, so 0x1E is background 1 and foreground 14.
    void Attr(int attr) { Esc('G'); bytes += (char)attr; }
    void Text(const std::string &text) { bytes += text; }
};

static std::string TestScreenBytes(void)
{
    KorvanScreen s;
    s.Esc('+');                                  // clear, attribute 7
    s.At(2, 10);
    s.Attr(0x1E);                                // yellow on blue
    s.Text("HELLO");
    s.At(5, 0);
    for (int i = 0; i < 16; i++) {               // the 16 background colours
        // Cell i gets background i and foreground 15 - i, so every blank is painted in a different
        // background: i = 1 gives 0x1E, i = 15 gives 0xF0. The foreground never matters because
        // each cell holds a space.
        s.Attr(i * 16 + (15 - i));
        s.Text(" ");
    }
    s.At(8, 20);
    s.Attr(0x0F);                                // white on black
    // The cells that ReadGlyph checks later are (8, 21) for the horizontal bar, (9, 20) for the
    // vertical bar and (9, 22) for the cross.
    s.Text("\xDA\xC4\xC4\xC4\xBF");              // single-line box top
    s.At(9, 20);
    s.Text("\xB3\x20\xC5\x20\xB3");
    s.At(10, 20);
    s.Text("\xC0\xC4\xC4\xC4\xD9");
    s.Esc('.');
    s.bytes += '0';                              // no cursor
    // The final cursor move is written last, after the other cells have been drawn.
    s.At(24, 79);
    return s.bytes;
}

class KorvanProgram : public testing::Test {
protected:
    char folder[MAX_PATH];
    TestHost *host;
    KorvanProcess korvan;
    LONG savedHost;

    void SetUp() override
    {
        // Everything TearDown looks at is reset before the first assertion, because TearDown also
        // runs after a failed SetUp.
        host = NULL;
        savedHost = 0;
        ZeroMemory(&korvan, sizeof korvan);
        ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
        ASSERT_TRUE(OpenAppKey());
        // Each test starts from the program's default options; TearDown deletes the Options key
        // again.
        ResetKorvanOptions();
    }

    void TearDown() override
    {
        StopKorvanProcess(&korvan);
        if (host)
            TestHostStop(host);
        // savedHost stays 0 unless a test saved a host in the registry, so only that test's host
        // is deleted.
        if (savedHost)
            DeleteHost(savedHost);
        DeleteKeyTree(AppKey, "Options");
        CloseAppKey();
        RemoveFolder(folder);
    }

    HostEntry TelnetHost(unsigned short port)
    {
        HostEntry h;
        ZeroMemory(&h, sizeof h);
        h.HostType = HOST_TELNET;
        h.TermType = TERM_KORVAN;
        lstrcpyA(h.Name, "E2E Office");
        lstrcpyA(h.Address, "127.0.0.1");
        h.NetworkPort = port;
        lstrcpyA(h.AutoLoginUser, "alice");
        lstrcpyA(h.AutoLoginPassword, "s3cret");
        lstrcpyA(h.Profile, "SALES");
        lstrcpyA(h.ApplicationData, "menu=7");
        return h;
    }

    std::string WriteHostFileFor(unsigned short port)
    {
        HostEntry h = TelnetHost(port);
        std::string path = std::string(folder) + "\\office.kvd";
        EXPECT_TRUE(WriteHostFile(&h, path.c_str()));
        return path;
    }

    // Takes an optional wait; Frame(0) checks once whether the window exists without waiting.
    HWND Frame(DWORD ms = WAIT_MS) { return WaitProcessWindow(korvan.pi.dwProcessId, "KORVAN.MainWin", NULL, ms); }

    // #32770 is the Windows dialog class, so any message box the program shows is found this way.
    HWND MessageBoxOfKorvan(DWORD ms = WAIT_MS) { return WaitProcessWindow(korvan.pi.dwProcessId, "#32770", NULL, ms); }
};

TEST_F(KorvanProgram, HostFileSessionNegotiatesDrawsAndEndsWithTheHost)
{
    // The host negotiates and opens the session.
    host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    ASSERT_NE(nullptr, host);
    std::string file = WriteHostFileFor(TestHostPort(host));
    korvan = StartKorvan("/F \"" + file + "\"");
    ASSERT_TRUE(korvan.started);
    ASSERT_TRUE(TestHostWaitConnected(host, WAIT_MS));

    // The opening requests, in order, before anything else.
    ASSERT_TRUE(TestHostWaitEvent(host, TH_DO, TH_OPT_BINARY, 0, WAIT_MS) >= 0);
    struct {
        int type, option;
    } opening[] = { { TH_WILL, TH_OPT_SGA }, { TH_DO, TH_OPT_SGA }, { TH_DO, TH_OPT_ECHO },
                    { TH_WILL, TH_OPT_BINARY }, { TH_DO, TH_OPT_BINARY } };
    for (int i = 0; i < 5; i++) {
        TestHostEvent e;
        ASSERT_TRUE(TestHostGetEvent(host, i, &e));
        EXPECT_EQ(opening[i].type, e.type) << i;
        EXPECT_EQ(opening[i].option, e.option) << i;
    }

    // Terminal type, window size and the auto-login environment.
    EXPECT_GE(TestHostWaitEvent(host, TH_WILL, TH_OPT_TTYPE, 0, WAIT_MS), 0);
    EXPECT_GE(TestHostWaitEvent(host, TH_WILL, TH_OPT_NAWS, 0, WAIT_MS), 0);
    EXPECT_GE(TestHostWaitEvent(host, TH_WILL, TH_OPT_NEW_ENVIRON, 0, WAIT_MS), 0);
    ASSERT_GE(TestHostWaitEvent(host, TH_SB, TH_OPT_TTYPE, 0, WAIT_MS), 0);
    int env = TestHostWaitEvent(host, TH_SB, TH_OPT_NEW_ENVIRON, 0, WAIT_MS);
    ASSERT_GE(env, 0);
    char type[32];
    TestHostTerminalType(host, type, sizeof type);
    EXPECT_STREQ("korvan", type);
    int cols = 0, rows = 0;
    TestHostWindowSize(host, &cols, &rows);
    EXPECT_EQ(80, cols);
    EXPECT_EQ(25, rows);
    TestHostEvent e;
    ASSERT_TRUE(TestHostGetEvent(host, env, &e));
    char value[64];
    struct {
        const char *name, *value;
    } variables[] = { { "ZANTO_USER", "alice" }, { "ZANTO_PASSWORD", "s3cret" },
                      { "ZANTO_PROFILE", "SALES" }, { "ZANTO_APPDATA", "menu=7" } };
    for (auto &v : variables) {
        ASSERT_TRUE(TestHostEnvValue(&e, v.name, value, sizeof value)) << v.name;
        EXPECT_STREQ(v.value, value) << v.name;
    }
    // Only the length of this variable is checked, four characters, not its value.
    ASSERT_TRUE(TestHostEnvValue(&e, "ZANTO_LANGID", value, sizeof value));
    EXPECT_EQ(4u, strlen(value));

    // Status and title of a connected session.
    HWND frame = Frame();
    ASSERT_NE(nullptr, frame);
    HWND status = GetDlgItem(frame, 1036);
    HWND term = GetDlgItem(frame, 1004);
    EXPECT_TRUE(WaitProgramWindowText(status, "Connected", WAIT_MS)) << ProgramWindowText(status);
    EXPECT_TRUE(WaitProgramWindowText(frame, "KORVAN for Windows - E2E Office", WAIT_MS)) << ProgramWindowText(frame);

    // The raster font gives the grid its 8 x 16 cells.
    RECT client;
    // 80 x 25 cells of 8 x 16 pixels make a 640 x 400 client area.
    GetClientRect(term, &client);
    EXPECT_EQ(80 * CELL_WIDTH, client.right);
    EXPECT_EQ(25 * CELL_HEIGHT, client.bottom);

    // The host draws; the window shows it.
    std::string screen = TestScreenBytes();
    ASSERT_TRUE(TestHostSendData(host, screen.data(), (int)screen.size()));
    // Sync returns once the program has taken in the screen bytes, so painting can start.
    ASSERT_TRUE(TestHostSync(host, WAIT_MS));
    // The frame is made topmost because the capture reads the screen; another window over it would
    // spoil the pixels.
    SetWindowPos(frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Capture c;
    struct Drawn {
        Capture *c;
        HWND term;
    } drawn = { &c, term };
    // The X server shows what was painted a moment later.
    bool painted = PumpUntil([](void *p) {
        Drawn *d = (Drawn *)p;
        *d->c = CaptureClient(d->term);
        return d->c->width >= 80 * CELL_WIDTH && d->c->At(15 * CELL_WIDTH, 5 * CELL_HEIGHT) == RGB(255, 255, 255)
            && d->c->At(0, 5 * CELL_HEIGHT) == RGB(0, 0, 0) && d->c->At(10 * CELL_WIDTH, 2 * CELL_HEIGHT) == RGB(0, 0, 128);
    }, &drawn, WAIT_MS);
    ASSERT_TRUE(painted);
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(CellIsBlank(c, 5, i, Palette[i])) << "background " << i;
    // Cell (0, 0) and cell (5, 16) were never written, so they keep the black background left by
    // the clear with attribute 7.
    EXPECT_TRUE(CellIsBlank(c, 0, 0, Palette[0]));
    EXPECT_TRUE(CellIsBlank(c, 5, 16, Palette[0]));
    // The H is drawn in yellow on blue (0x1E). It must have more than 8 lit pixels, no colour
    // other than those two, and no full-width row, which a box bar would have.
    Glyph h = ReadGlyph(c, 2, 10, Palette[14], Palette[1]);   // 'H'
    EXPECT_GT(h.foreground, 8);
    EXPECT_EQ(0, h.others);
    EXPECT_EQ(0, h.fullRows);
    // The horizontal bar has a full-width row but no full-height column; the vertical bar has the
    // opposite, and the cross has both.
    Glyph horizontal = ReadGlyph(c, 8, 21, Palette[15], Palette[0]);   // 0xC4
    EXPECT_GE(horizontal.fullRows, 1);
    EXPECT_EQ(0, horizontal.fullColumns);
    EXPECT_EQ(0, horizontal.others);
    Glyph vertical = ReadGlyph(c, 9, 20, Palette[15], Palette[0]);     // 0xB3
    EXPECT_GE(vertical.fullColumns, 1);
    EXPECT_EQ(0, vertical.fullRows);
    Glyph cross = ReadGlyph(c, 9, 22, Palette[15], Palette[0]);        // 0xC5
    EXPECT_GE(cross.fullRows, 1);
    EXPECT_GE(cross.fullColumns, 1);

    // The host ends the session, and with it the program.
    TestHostClose(host);
    // When the host closes, a session started from a file ends the program with exit code 0.
    EXPECT_EQ(0, WaitKorvanExit(&korvan, WAIT_MS));
    // The frame position option is read back from the registry, so the program must have stored
    // its frame position as it ended.
    HKEY options = OpenSubkey(AppKey, "Options");
    DWORD left = 0;
    EXPECT_TRUE(QueryDwordValue(options, "FrameLeft", &left));
    CloseSubkey(&options);
}

TEST_F(KorvanProgram, RefusedPortSaysSoAndEnds)
{
    // The expected refusal message below depends on no host listening on this port.
    std::string file = WriteHostFileFor(TestHostFreePort());
    korvan = StartKorvan("/F \"" + file + "\"");
    ASSERT_TRUE(korvan.started);
    HWND box = MessageBoxOfKorvan();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Error", ProgramWindowText(box));
    EXPECT_EQ("Host 127.0.0.1 refused the connection.", ProgramWindowText(GetDlgItem(box, 0xffff)));
    HWND frame = Frame();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ("KORVAN for Windows - Not connected", ProgramWindowText(frame));
    // Dismissing the error box ends the program, because a failed session from a file does not
    // leave it idle.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0, WaitKorvanExit(&korvan, WAIT_MS));
}

// Requests the program answers each time: IAC DO of an option it does not
// support (refused with IAC WONT) and, when environment is set, SB
// NEW-ENVIRON SEND (answered with the whole environment).
static std::string Requests(int count, bool environment)
{
    std::string flood;
    for (int i = 0; i < count; i++) {
        // IAC DO 200 comes first in each request.
        flood += "\xff\xfd\xc8";
        // Then, when environment is set, an SB NEW-ENVIRON SEND: a 6-byte literal whose length is
        // given explicitly.
        if (environment)
            flood += std::string("\xff\xfa\x27\x01\xff\xf0", 6);
    }
    return flood;
}

// Walks what the host received: answers that alternate WONT 200 and
// NEW-ENVIRON IS, in the order asked; the number of pairs, or -1 at the
// first byte out of step.
static int AnswerPairs(TestHost *host)
{
    std::vector<unsigned char> raw(1 << 20);
    int n = TestHostReceived(host, raw.data(), (int)raw.size());
    // A count larger than the 1 MB buffer means the answers do not fit, and that is reported as
    // -1.
    if (n > (int)raw.size())
        return -1;
    int pairs = 0, i = 0;
    while (i < n) {
        // Each pair must begin with IAC WONT 200 (255 252 200).
        if (i + 3 > n || raw[i] != 255 || raw[i + 1] != 252 || raw[i + 2] != 200)
            return -1;
        i += 3;
        // Next must come IAC SB 39 IS (255 250 39 0), and the scan then skips to the closing IAC
        // SE (255 240), whatever the variables inside. A truncated last answer gives -1.
        if (i + 4 > n || raw[i] != 255 || raw[i + 1] != 250 || raw[i + 2] != 39 || raw[i + 3] != 0)
            return -1;
        while (i + 1 < n && !(raw[i] == 255 && raw[i + 1] == 240))
            i++;
        if (i + 1 >= n)
            return -1;
        i += 2;
        pairs++;
    }
    return pairs;
}

struct AnsweredWait {
    int pairs;
};

// Matches the callback shape TestHostWait expects; it is true once at least the wanted number of
// pairs has arrived intact.
static bool AllAnswered(TestHost *host, void *context)
{
    return AnswerPairs(host) >= ((AnsweredWait *)context)->pairs;
}

TEST_F(KorvanProgram, NegotiationFloodToAHostThatStopsReadingIsAnsweredInFullAndInStep)
{
    // The small-window option is passed so the sockets between host and program hold little before
    // the program must queue its answers.
    host = TestHostStart(TH_NEGOTIATE | TH_OPEN | TH_SMALL_WINDOW);
    ASSERT_NE(nullptr, host);
    std::string file = WriteHostFileFor(TestHostPort(host));
    korvan = StartKorvan("/F \"" + file + "\"");
    ASSERT_TRUE(korvan.started);
    ASSERT_TRUE(TestHostWaitConnected(host, WAIT_MS));
    // The session is fully negotiated and synced before the host stops reading, so the records
    // cleared next hold nothing of the opening.
    ASSERT_GE(TestHostWaitEvent(host, TH_SB, TH_OPT_NEW_ENVIRON, 0, WAIT_MS), 0);
    ASSERT_TRUE(TestHostSync(host, WAIT_MS));
    TestHostSetReading(host, false);
    TestHostClearRecords(host);
    // About 330 KB of answers: far more than the sockets between hold.
    const int pairs = 3000;
    std::string flood = Requests(pairs, true);
    ASSERT_TRUE(TestHostSend(host, flood.data(), (int)flood.size()));
    ASSERT_TRUE(TestHostWaitSent(host, WAIT_MS));
    // The program is given half a second to run into the unread socket and start queuing before
    // the host reads again.
    PumpFor(500);
    TestHostSetReading(host, true);
    AnsweredWait wait = { pairs };
    EXPECT_TRUE(TestHostWait(host, AllAnswered, &wait, WAIT_MS));
    // Exactly 3000 pairs, with no answer lost, duplicated or interleaved out of step.
    EXPECT_EQ(pairs, AnswerPairs(host));
    TestHostClearRecords(host);
    // A fresh sync after clearing shows the session still works, and no error box came up.
    ASSERT_TRUE(TestHostSync(host, WAIT_MS));
    EXPECT_TRUE(TestHostConnected(host));
    EXPECT_EQ(nullptr, MessageBoxOfKorvan(0));
}

// Past its limit the queue of bytes waiting for a host that never reads ends
// the connection, and says so even when the program ends with the session.
TEST_F(KorvanProgram, HostThatNeverReadsEndsTheConnectionWithAMessage)
{
    host = TestHostStart(TH_NEGOTIATE | TH_OPEN | TH_SMALL_WINDOW);
    ASSERT_NE(nullptr, host);
    // The longest environment makes the longest answers.
    HostEntry h = TelnetHost(TestHostPort(host));
    // Each field is filled to its buffer size minus one, the longest text it holds, so every
    // environment answer is as long as possible.
    lstrcpyA(h.AutoLoginUser, std::string(sizeof h.AutoLoginUser - 1, 'u').c_str());
    lstrcpyA(h.AutoLoginPassword, std::string(sizeof h.AutoLoginPassword - 1, 'p').c_str());
    lstrcpyA(h.Profile, std::string(sizeof h.Profile - 1, 'P').c_str());
    lstrcpyA(h.ApplicationData, std::string(sizeof h.ApplicationData - 1, 'a').c_str());
    std::string file = std::string(folder) + "\\long.kvd";
    ASSERT_TRUE(WriteHostFile(&h, file.c_str()));
    korvan = StartKorvan("/F \"" + file + "\"");
    ASSERT_TRUE(korvan.started);
    ASSERT_TRUE(TestHostWaitConnected(host, WAIT_MS));
    ASSERT_GE(TestHostWaitEvent(host, TH_SB, TH_OPT_NEW_ENVIRON, 0, WAIT_MS), 0);
    ASSERT_TRUE(TestHostSync(host, WAIT_MS));
    TestHostSetReading(host, false);
    // Some 11 MB of answers asked for: more than the sockets between and the
    // program's queue together hold.
    std::string flood = Requests(50000, true);
    // The time until the connection ends is only printed, not asserted; the box is given up to 30
    // seconds.
    DWORD start = GetTickCount();
    ASSERT_TRUE(TestHostSend(host, flood.data(), (int)flood.size()));
    HWND box = MessageBoxOfKorvan(30000);
    ASSERT_NE(nullptr, box);
    printf("the connection ended after %lu ms\n", (unsigned long)(GetTickCount() - start));
    EXPECT_EQ("Error", ProgramWindowText(box));
    EXPECT_EQ("The host stopped accepting what is sent to it; the connection has been ended.",
              ProgramWindowText(GetDlgItem(box, 0xffff)));
    // The program must also close the socket, which the host sees even though it never read.
    EXPECT_TRUE(TestHostWaitClosed(host, WAIT_MS));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0, WaitKorvanExit(&korvan, WAIT_MS));
}

TEST_F(KorvanProgram, RegistryHostByNameConnectsAndSurvivesTheHostClosing)
{
    host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    ASSERT_NE(nullptr, host);
    HostEntry h = TelnetHost(TestHostPort(host));
    lstrcpyA(h.Name, "E2E Main Office");
    ASSERT_TRUE(SaveHost(&h));
    savedHost = h.HostNumber;
    // The lowercase name still finds "E2E Main Office", and the title then shows the saved
    // spelling.
    korvan = StartKorvan("/C \"e2e main office\"");
    ASSERT_TRUE(korvan.started);
    ASSERT_TRUE(TestHostWaitConnected(host, WAIT_MS));
    HWND frame = Frame();
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(WaitProgramWindowText(frame, "KORVAN for Windows - E2E Main Office", WAIT_MS)) << ProgramWindowText(frame);
    // The session is waited on until its environment was sent, so the host closes a fully
    // negotiated session.
    ASSERT_GE(TestHostWaitEvent(host, TH_SB, TH_OPT_NEW_ENVIRON, 0, WAIT_MS), 0);

    // Without /D the program stays, says so, and goes back to idle.
    TestHostClose(host);
    HWND box = MessageBoxOfKorvan();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Status", ProgramWindowText(box));
    EXPECT_EQ("Connection to host has been lost", ProgramWindowText(GetDlgItem(box, 0xffff)));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitProgramWindowText(frame, "KORVAN for Windows - Not connected", WAIT_MS)) << ProgramWindowText(frame);
    EXPECT_TRUE(WaitProgramWindowText(GetDlgItem(frame, 1036), "Not connected", WAIT_MS));
    // Started with /C, the program stays running after the loss.
    EXPECT_FALSE(KorvanEnded(&korvan));

    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, WaitKorvanExit(&korvan, WAIT_MS));
    // Exactly one connection: the program did not reconnect after the loss.
    EXPECT_EQ(1, TestHostConnections(host));
}

TEST_F(KorvanProgram, UnknownHostNameStartsIdle)
{
    host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    ASSERT_NE(nullptr, host);
    korvan = StartKorvan("/C Nowhere");
    ASSERT_TRUE(korvan.started);
    HWND frame = Frame();
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(WaitProgramWindowText(frame, "KORVAN for Windows - Not connected", WAIT_MS)) << ProgramWindowText(frame);
    EXPECT_EQ("Not connected", ProgramWindowText(GetDlgItem(frame, 1036)));
    // The program is given 300 ms to show a message box if it would, and then a single check finds
    // none.
    PumpFor(300);
    EXPECT_EQ(nullptr, MessageBoxOfKorvan(0));
    // No connection is attempted for a name that is not in the registry.
    EXPECT_EQ(0, TestHostConnections(host));
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, WaitKorvanExit(&korvan, WAIT_MS));
}

TEST_F(KorvanProgram, MissingHostFileEndsAtOnceWithoutAWindow)
{
    korvan = StartKorvan("/F \"" + std::string(folder) + "\\missing.kvd\"");
    ASSERT_TRUE(korvan.started);
    EXPECT_EQ(0, WaitKorvanExit(&korvan, WAIT_MS));
    // The program exits with code 0 and no frame window is found, without waiting.
    EXPECT_EQ(nullptr, Frame(0));
}
