// ctest-lock: registry
// ctest-lock: desktop
// The real korvan.exe while the host floods it over loopback Telnet: keys
// typed meanwhile reach the host before the flood ends, and once data stops
// the window shows exactly the final screen, pixel for pixel as a screen
// painted once from the same bytes.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include "settings/hostfile.h"
#include "settings/hosts.h"
#include "settings/registry.h"
#include "term/interp.h"
#include "term/screen.h"
#include "termwin/termwin.h"
#include "korvan_process.h"
#include "testutil.h"
#include "tools/testhost/testhost.h"

// Waits are up to 20 seconds; the cell size is 8 by 16 pixels, the same values SetUp stores as the
// program's font options.
enum { WAIT_MS = 20000, FONT_WIDTH = 8, FONT_HEIGHT = 16 };

// Stored as FontName in SetUp and asked for by CreateTerminalFont, so the reference and the
// program draw with one face.
static const char FontFace[] = "KORVAN DOS";

// The build places the raster font beside the test programs.
static bool AddRasterFont(void)
{
    // -1 means not yet tried; the result of the first attempt is kept, so the font file is added
    // at most once per process.
    static int added = -1;
    if (added < 0) {
        std::string path = KorvanFolder() + "\\DOSAPP.FON";
        added = AddFontResourceA(path.c_str()) > 0;
    }
    return added > 0;
}

// The font korvan.exe makes from the options the fixture stores.
static HFONT CreateTerminalFont(void)
{
    // Must match the font korvan.exe creates from the stored options, or the pixel comparison
    // cannot pass.
    return CreateFontA(FONT_HEIGHT, FONT_WIDTH, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0x31, FontFace);
}

// Colour lines of 78 characters, CR LF; never a 255, so the same bytes go
// through Telnet unchanged.
static std::vector<BYTE> FloodLines(size_t bytes, int first)
{
    // Indexing with (line + i) modulo the text length starts each line one character further
    // along, so neighbouring lines differ.
    static const char words[] = "The quick brown fox jumps over the lazy dog; "
                                "pack my box with five dozen liquor jugs. ";
    std::vector<BYTE> out;
    out.reserve(bytes + 100);
    for (int line = first; out.size() < bytes; line++) {
        out.push_back(27);
        out.push_back('G');
        out.push_back((BYTE)(1 + line % 15));
        for (int i = 0; i < 78; i++)
            out.push_back((BYTE)words[(line + i) % (sizeof words - 1)]);
        out.push_back(13);
        out.push_back(10);
    }
    return out;
}

// Text, attributes, cursor moves, scrolled and cleared rectangles, wrap on
// and off, in random order; no bell, printer, lock or cursor-shape commands.
static std::vector<BYTE> MixedStream(size_t bytes, unsigned seed)
{
    // A fixed seed gives the same stream on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<BYTE> out;
    out.reserve(bytes + 200);
    while (out.size() < bytes) {
        // Nine choices with three of them falling to default, so plain text is picked a third of
        // the time.
        switch (rng() % 9) {
        case 0:
            out.insert(out.end(), { 27, 'G', (BYTE)(rng() & 0xFF) });
            break;
        case 1:
            // ESC 0x82 0 followed by a row of 0 to 24 and a column of 0 to 79, the same form the
            // keys test uses to place text at a cell.
            out.insert(out.end(), { 27, 0x82, 0, (BYTE)(rng() % 25), (BYTE)(rng() % 80) });
            break;
        case 2:
            out.insert(out.end(), { 27, (BYTE)(rng() % 2 ? 0x86 : 0x87), (BYTE)(rng() % 25), (BYTE)(rng() % 80),
                                    (BYTE)(rng() % 26), (BYTE)(rng() % 81), (BYTE)(rng() % 4) });
            break;
        case 3:
            out.insert(out.end(), { 27, 0x8B, (BYTE)(rng() & 0xFF) });
            break;
        case 4:
            out.insert(out.end(), { 27, (BYTE)(rng() % 2 ? '~' : 'H') });
            break;
        case 5:
            out.insert(out.end(), { 13, 10 });
            break;
        default:
            for (int n = (int)(rng() % 160); n > 0; n--) {
                // rng() % 254 yields 0 to 253, so 255 never appears; BEL and ESC become '#', so
                // text bytes never start a command or ring the bell.
                BYTE b = (BYTE)(rng() % 254);
                if (b == 7 || b == 27)
                    b = '#';
                out.push_back(b);
            }
            break;
        }
    }
    // The caret off, so that the window shows cells only.
    out.insert(out.end(), { 27, '.', '0' });
    return out;
}

struct Pixels {
    int width = 0, height = 0;
    std::vector<DWORD> bits;   // 0x00RRGGBB, top row first
};

static Pixels ReadBitmap(HDC dc, HBITMAP bitmap, int width, int height)
{
    Pixels p;
    p.width = width;
    p.height = height;
    p.bits.assign((size_t)width * height, 0);
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for a top-down DIB, so row 0 of bits is the top row.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(dc, bitmap, 0, height, p.bits.data(), &info, DIB_RGB_COLORS);
    // Only the colour bytes are kept; the top byte GetDIBits returns is cleared so it cannot count
    // as a difference.
    for (DWORD &d : p.bits)
        d &= 0xFFFFFF;
    return p;
}

// The top-left width x height of a window's client area as the screen shows it.
static Pixels CaptureClient(HWND window, int width, int height)
{
    // The capture copies from the screen DC, so it holds whatever covers the window too; the
    // window must be on top for a match.
    POINT origin = { 0, 0 };
    ClientToScreen(window, &origin);
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    Pixels p = ReadBitmap(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return p;
}

// The reference window only has to exist for the session, so every message goes to the default
// procedure.
static LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A session of this process that takes the same bytes as korvan.exe and is
// painted once, as a whole, into a bitmap.
struct ReferenceScreen {
    HWND window;
    HFONT font;
    TermSession *session;

    // False when the window, font or session cannot be made, or when the selected font is not 8 by
    // 16, so a substituted font fails the test at once instead of as pixel differences.
    bool Create()
    {
        window = CreateHiddenWindow(PlainProc);
        font = CreateTerminalFont();
        session = window && font ? TermSessionCreateScreen(window) : NULL;
        if (!session)
            return false;
        // The window is made larger than the 80 by 25 grid, with a 64-pixel margin each way.
        SetWindowPos(window, NULL, 0, 0, SCREEN_COLS * FONT_WIDTH + 64, SCREEN_ROWS * FONT_HEIGHT + 64,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        session->font = font;
        session->termType = TERM_KORVAN;
        // Metrics and cell advance are read with the font selected, so the session lays out cells
        // by this font.
        HDC dc = GetDC(window);
        HGDIOBJ old = SelectObject(dc, font);
        GetTextMetricsA(dc, &session->textMetrics);
        session->cellAdvance = FontAdvancesByCells(dc, &session->textMetrics);
        SelectObject(dc, old);
        ReleaseDC(window, dc);
        TermReset(session);
        return session->textMetrics.tmMaxCharWidth == FONT_WIDTH && session->textMetrics.tmHeight == FONT_HEIGHT;
    }

    void Destroy()
    {
        if (session)
            TermSessionFree(session);
        if (font)
            DeleteObject(font);
        if (window)
            DestroyWindow(window);
        FreeGlyphPicture();
    }

    void Feed(const std::vector<BYTE> &bytes)
    {
        TermFeedBytes(session, bytes.data(), (int)bytes.size());
    }

    Pixels Paint(int width, int height)
    {
        HDC screen = GetDC(NULL);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Every row is marked dirty so PaintDirtyRows draws the whole screen into the fresh
        // bitmap, not only the rows changed since the last paint.
        for (int r = 0; r < session->rows; r++)
            session->rowTable[r]->dirty = 1;
        PaintDirtyRows(session, memory);
        SelectObject(memory, old);
        Pixels p = ReadBitmap(memory, bitmap, width, height);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
        return p;
    }
};

// -1 when the sizes differ, otherwise the number of pixels whose colour differs.
static int DifferentPixels(const Pixels &a, const Pixels &b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.bits.size(); i++)
        count += a.bits[i] != b.bits[i];
    return count;
}

// The host keeps korvan.exe busy with colour lines until a key arrives or
// the time is up; a bounded queue, so the host sends only as fast as the
// client reads.
struct Flood {
    TestHost *host;
    DWORD limitMs;
    // Written by the flood thread and read by the test thread while the thread runs.
    volatile LONG keyArrived;   // a key reached the host while it was still flooding
    // Total bytes handed to TestHostSend; FloodUnderWay compares it with 16 MB.
    volatile LONGLONG queued;
    HANDLE thread;
};

// Wait condition: room in the host's queue (under 4 MB) or a key has arrived, so the loop wakes
// for either.
static bool QueueRoomOrKey(TestHost *host, void *)
{
    return TestHostQueued(host) < (4 << 20) || TestHostKeys(host, NULL, 0) > 0;
}

static DWORD WINAPI RunFlood(void *context)
{
    Flood *f = (Flood *)context;
    // One megabyte of lines, built once and sent again and again.
    std::vector<BYTE> lines = FloodLines(1 << 20, 0);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < f->limitMs) {
        if (TestHostKeys(f->host, NULL, 0) > 0) {
            InterlockedExchange(&f->keyArrived, 1);
            break;
        }
        // On a timed-out wait or a still-full queue the loop goes round to check the time limit
        // and keys again before sending.
        if (!TestHostWait(f->host, QueueRoomOrKey, NULL, 1000) || TestHostQueued(f->host) >= (4 << 20))
            continue;
        if (!TestHostSend(f->host, lines.data(), (int)lines.size()))
            break;
        f->queued = f->queued + (LONGLONG)lines.size();
    }
    return 0;
}

// Also true once the thread has ended, so the wait stops at once if the flood finished early; the
// next assertion then reports it.
static bool FloodUnderWay(void *context)
{
    Flood *f = (Flood *)context;
    return f->queued >= (16 << 20) || WaitForSingleObject(f->thread, 0) == WAIT_OBJECT_0;
}

static bool FloodEnded(void *context)
{
    return WaitForSingleObject(((Flood *)context)->thread, 0) == WAIT_OBJECT_0;
}

struct CaptureWait {
    HWND window;
    Pixels expected;
    int lastDifference;
};

// Captures the same size as the expected image and keeps the difference for the failure message.
static bool ShowsExpected(void *context)
{
    CaptureWait *w = (CaptureWait *)context;
    w->lastDifference = DifferentPixels(CaptureClient(w->window, w->expected.width, w->expected.height), w->expected);
    return w->lastDifference == 0;
}

class FloodedSession : public testing::Test {
protected:
    TestHost *host = NULL;
    KorvanProcess k;
    HWND frame = NULL;
    HWND term = NULL;
    char folder[MAX_PATH] = "";

    void SetUp() override
    {
        ZeroMemory(&k, sizeof k);
        if (!KorvanBuilt())
            GTEST_SKIP() << "korvan.exe is not built";
        ASSERT_TRUE(AddRasterFont());
        ASSERT_TRUE(OpenAppKey());
        ResetKorvanOptions();
        // Font and frame options stored before start-up, so korvan.exe draws with the same 8 by 16
        // font as the reference.
        HKEY options = CreateSubkey(AppKey, "Options");
        SetStringValue(options, "FontName", FontFace);
        SetDwordValue(options, "FontWidth", FONT_WIDTH);
        SetDwordValue(options, "FontHeight", FONT_HEIGHT);
        SetDwordValue(options, "FrameRight", 760);
        SetDwordValue(options, "FrameBottom", 600);
        CloseSubkey(&options);

        host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
        ASSERT_NE(nullptr, host);
        ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
        HostEntry entry;
        ZeroMemory(&entry, sizeof entry);
        entry.HostType = HOST_TELNET;
        entry.TermType = TERM_KORVAN;
        lstrcpynA(entry.Name, "Flood", sizeof entry.Name);
        lstrcpynA(entry.Address, "127.0.0.1", sizeof entry.Address);
        entry.NetworkPort = TestHostPort(host);
        std::string file = std::string(folder) + "\\flood.kvd";
        ASSERT_TRUE(WriteHostFile(&entry, file.c_str()));
        ASSERT_TRUE(StartKorvanProcess(&k, "/F \"" + file + "\""));
        ASSERT_TRUE(TestHostWaitConnected(host, WAIT_MS));
        // The host's sync is awaited before the window is looked for, as in the tests below.
        ASSERT_TRUE(TestHostSync(host, WAIT_MS));
        frame = WaitProcessWindow(k.pi.dwProcessId, "KORVAN.MainWin", NULL, WAIT_MS);
        ASSERT_NE(nullptr, frame);
        // Child 1004 is the terminal window whose client area is captured and compared.
        term = GetDlgItem(frame, 1004);
        ASSERT_NE(nullptr, term);
    }

    void TearDown() override
    {
        if (k.started)
            StopKorvanProcess(&k);
        if (host)
            TestHostStop(host);
        if (folder[0])
            RemoveFolder(folder);
        CloseAppKey();
    }
};

TEST_F(FloodedSession, KeysTypedDuringAFloodReachTheHostBeforeItEnds)
{
    // The flood gives up after 25 seconds if no key arrives.
    Flood flood = { host, 25000, 0, 0, NULL };
    flood.thread = CreateThread(NULL, 0, RunFlood, &flood, 0, NULL);
    ASSERT_NE(nullptr, flood.thread);
    // Well into the flood: 16 MB queued, so the client has read 12 at least.
    ASSERT_TRUE(PumpUntil(FloodUnderWay, &flood, 25000));
    ASSERT_FALSE(FloodEnded(&flood)) << "the flood ended before a key was typed";
    SetForegroundWindow(frame);
    unsigned long xid = XWindowOf(frame);
    ASSERT_NE(0u, xid);
    // The key goes through the X server into the focused frame, as a user's key would.
    ASSERT_TRUE(Xdo("windowfocus --sync " + std::to_string(xid) + " key a"));
    ASSERT_TRUE(PumpUntil(FloodEnded, &flood, 30000));
    CloseHandle(flood.thread);
    EXPECT_EQ(1, flood.keyArrived) << "the key came only after " << flood.queued << " bytes of flood";
    ASSERT_TRUE(TestHostSync(host, 30000));
    TestHostKey keys[8];
    int count = TestHostKeys(host, keys, 8);
    ASSERT_GE(count, 1);
    // 0x1E is the make code the keys tests get for A; the first record is the press, not the
    // release.
    EXPECT_EQ(0x1E, keys[0].scan);
    EXPECT_FALSE(keys[0].release);
}

TEST_F(FloodedSession, WindowEndsShowingExactlyTheFinalScreen)
{
    ReferenceScreen reference = {};
    ASSERT_TRUE(reference.Create()) << "the reference font is not the terminal's";
    RECT client;
    GetClientRect(term, &client);
    // The compared area is the 80 by 25 grid, clipped to the client area when the window is
    // smaller.
    int width = std::min<int>(client.right, SCREEN_COLS * FONT_WIDTH);
    int height = std::min<int>(client.bottom, SCREEN_ROWS * FONT_HEIGHT);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);

    // A flood that ends in a TIMING-MARK: its answer means everything is drawn.
    std::vector<BYTE> flood = MixedStream(6 << 20, 1212);
    // The same vector is fed to the reference and sent to the host, so both screens get identical
    // bytes.
    reference.Feed(flood);
    ASSERT_TRUE(TestHostSendData(host, flood.data(), (int)flood.size()));
    ASSERT_TRUE(TestHostSync(host, 30000));
    CaptureWait drawn = { term, reference.Paint(width, height), -1 };
    EXPECT_TRUE(PumpUntil(ShowsExpected, &drawn, WAIT_MS)) << drawn.lastDifference << " pixels differ";

    // Data that just stops: the last screen is painted without any reply.
    std::vector<BYTE> tail = FloodLines(3000, 7);
    std::vector<BYTE> more = MixedStream(20000, 99);
    tail.insert(tail.end(), more.begin(), more.end());
    reference.Feed(tail);
    ASSERT_TRUE(TestHostSendData(host, tail.data(), (int)tail.size()));
    CaptureWait wait = { term, reference.Paint(width, height), -1 };
    EXPECT_TRUE(PumpUntil(ShowsExpected, &wait, WAIT_MS)) << wait.lastDifference << " pixels differ";
    reference.Destroy();
}
