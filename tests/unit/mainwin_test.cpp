// ctest-lock: registry
// ctest-lock: desktop
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <string>
#include "app/startup.h"
#include "app/mainwin.h"
#include "app/rasterfont.h"
#include "res/resource.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "termwin/termwin.h"
#include "testutil.h"
#include "frame_doubles.h"
#include "box_answer.h"

// Fixture for the main frame tests. Each test starts with no stored Options subtree and an 8 by 16
// font request, and each test ends by destroying any frame it made and deleting whatever Options
// the test caused to be saved.
class MainFrame : public testing::Test {
protected:
    void SetUp() override
    {
        ResetDoubles();
        StartupHost = NULL;
        ExitOnDisconnect = 0;
        ASSERT_TRUE(OpenAppKey());
        // Deleting the stored subtree before LoadOptions means every test starts from what
        // LoadOptions gives with nothing stored. A placement saved by an earlier test therefore
        // cannot leak into this one.
        DeleteKeyTree(AppKey, "Options");
        ZeroMemory(&Options, sizeof Options);
        LoadOptions(&Options);
        Options.FontWidth = 8;
        Options.FontHeight = 16;
    }

    void TearDown() override
    {
        DisarmAnswer();
        if (IsWindow(MainWindow))
            DestroyWindow(MainWindow);
        MainWindow = NULL;
        PumpFor(10);
        // Exit and close write Options again (see the exit and close tests), so the subtree is
        // removed a second time before the key is closed.
        DeleteKeyTree(AppKey, "Options");
        CloseAppKey();
    }

    // Grid sizes are read from the metrics kept in Options, not from FontWidth and FontHeight. The
    // tests call these helpers only after CreateMainWindow. A line is the font height plus its
    // external leading.
    int CellWidth() { return Options.FontMetrics.tmMaxCharWidth; }
    int LineHeight() { return Options.FontMetrics.tmHeight + Options.FontMetrics.tmExternalLeading; }

    // Outer size of the frame, borders and caption included, as GetWindowRect reports it.
    SIZE FrameSize()
    {
        RECT r;
        GetWindowRect(MainWindow, &r);
        SIZE s = { r.right - r.left, r.bottom - r.top };
        return s;
    }

    // Reads one stored DWORD from the Options subkey, closing the subkey again before returning.
    DWORD StoredDword(const char *name)
    {
        HKEY key = OpenSubkey(AppKey, "Options");
        // The non-zero starting value means a read that leaves it untouched is not taken for a
        // stored zero.
        DWORD value = 0xDEADBEEF;
        QueryDwordValue(key, name, &value);
        CloseSubkey(&key);
        return value;
    }
};

TEST_F(MainFrame, FirstStartIsCentredAndFitsTheGridAndScrollBarExactly)
{
    // The client area holds 80 columns plus the vertical scroll bar across, and 25 lines plus both
    // bars down. The frame is centred using integer halves: on a 1024-wide screen, a 667-wide
    // frame gives 512 - 333 = 179.
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    int bar = GetSystemMetrics(SM_CXVSCROLL);
    RECT client;
    GetClientRect(MainWindow, &client);
    EXPECT_EQ(80 * CellWidth() + bar, client.right);
    EXPECT_EQ(25 * LineHeight() + ToolbarHeight + StatusBarHeight, client.bottom);
    RECT r;
    GetWindowRect(MainWindow, &r);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) / 2 - FrameWidth / 2, r.left);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN) / 2 - FrameHeight / 2, r.top);
    EXPECT_EQ(FrameWidth, r.right - r.left);
    EXPECT_EQ(FrameHeight, r.bottom - r.top);
    HWND term = GetDlgItem(MainWindow, IDC_TERMWIN);
    GetWindowRect(term, &r);
    // Maps the child's screen rectangle into the frame's client coordinates; the RECT is passed as
    // its two corner POINTs.
    MapWindowPoints(NULL, MainWindow, (POINT *)&r, 2);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(ToolbarHeight, r.top);
    EXPECT_EQ(80 * CellWidth() + bar, r.right - r.left);
    EXPECT_EQ(25 * LineHeight(), r.bottom - r.top);
    // The grid keeps its place: the bar takes the added width, no more.
    GetClientRect(term, &client);
    EXPECT_EQ(80 * CellWidth(), client.right);
    EXPECT_EQ(25 * LineHeight(), client.bottom);
    char title[128];
    GetWindowTextA(MainWindow, title, sizeof title);
    EXPECT_STREQ("KORVAN for Windows - Not connected", title);
    // Both bars must be shown, since the client height above counts their measured heights.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(MainWindow, IDC_TOOLBAR)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(MainWindow, IDC_STATUSBAR)));
}

// Whatever the theme, the bar erases to the button face around its buttons,
// not to the frame's dark background.
TEST_F(MainFrame, ToolbarErasesToTheButtonFace)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    HWND toolbar = GetDlgItem(MainWindow, IDC_TOOLBAR);
    RECT r;
    GetClientRect(toolbar, &r);
    HDC screen = GetDC(toolbar);
    HDC dc = CreateCompatibleDC(screen);
    // Drawing goes to an off-screen bitmap filled with a marker colour. Any pixel the erase does
    // not paint keeps the marker and fails the comparison.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH marker = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &r, marker);
    SendMessageA(toolbar, WM_ERASEBKGND, (WPARAM)dc, 0);
    // Samples one pixel in from the left edge and two in from the right edge, at mid height, which
    // is the space around the buttons.
    COLORREF left = GetPixel(dc, 1, r.bottom / 2);
    COLORREF right = GetPixel(dc, r.right - 2, r.bottom / 2);
    // The bitmap is selected out before it is deleted, because GDI does not delete a bitmap that
    // is still selected into a DC.
    SelectObject(dc, old);
    DeleteObject(marker);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(toolbar, screen);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), left);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), right);
}

// Enumeration callback that records a match. Returning 0 ends the enumeration at the first face
// found.
static int CALLBACK NoteFace(const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM found)
{
    *(bool *)found = true;
    return 0;
}

// The caption buttons of every window are drawn with Marlett; the test
// set-up gives the private Wine prefix Wine's own fonts.
TEST_F(MainFrame, CaptionButtonFontIsInstalled)
{
    HDC dc = GetDC(NULL);
    bool found = false;
    EnumFontFamiliesA(dc, "Marlett", NoteFace, (LPARAM)&found);
    ReleaseDC(NULL, dc);
    EXPECT_TRUE(found);
}

TEST_F(MainFrame, BarHeightsAreMeasuredWithOneExtraPixel)
{
    // The heights are measured before the frame exists, yet each must equal the real bar window's
    // height plus one. For example, a 28-pixel toolbar gives a ToolbarHeight of 29.
    MeasureToolbarHeight();
    MeasureStatusBarHeight();
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    RECT r;
    GetWindowRect(GetDlgItem(MainWindow, IDC_TOOLBAR), &r);
    EXPECT_EQ(r.bottom - r.top + 1, ToolbarHeight);
    GetWindowRect(GetDlgItem(MainWindow, IDC_STATUSBAR), &r);
    EXPECT_EQ(r.bottom - r.top + 1, StatusBarHeight);
}

TEST_F(MainFrame, SizeIsFixedAgainstResizingAndMaximizing)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    // Growing, shrinking and maximizing all leave the outer size at FrameWidth by FrameHeight.
    SetWindowPos(MainWindow, NULL, 0, 0, FrameWidth + 200, FrameHeight + 100, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(FrameWidth, FrameSize().cx);
    EXPECT_EQ(FrameHeight, FrameSize().cy);
    SetWindowPos(MainWindow, NULL, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(FrameWidth, FrameSize().cx);
    ShowWindow(MainWindow, SW_MAXIMIZE);
    EXPECT_EQ(FrameWidth, FrameSize().cx);
    EXPECT_EQ(FrameHeight, FrameSize().cy);
}

// One stored position, and whether the frame is expected to be pulled back on each axis.
struct PlacementCase {
    LONG left, top;
    bool pulledLeft, pulledTop;
};

TEST_F(MainFrame, StoredPlacementIsRestoredAndPulledBackOntoTheScreen)
{
    // The 5000 values lie past the screen. Small negative values are kept as they are, offset by
    // the work area origin.
    PlacementCase cases[] = {
        { 30, 40, false, false },
        { 5000, 40, true, false },
        { 30, 5000, false, true },
        { -50, -20, false, false },
    };
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.left);
        Options.FrameStatus = SW_SHOWNORMAL;
        Options.FrameLeft = c.left;
        Options.FrameTop = c.top;
        Options.FrameRight = c.left + 300;
        Options.FrameBottom = c.top + 200;
        // The stored FrameStatus of SW_SHOWNORMAL overrides the minimized show command passed in,
        // which the IsIconic check confirms.
        ASSERT_TRUE(CreateMainWindow(SW_SHOWMINNOACTIVE));
        RECT r;
        GetWindowRect(MainWindow, &r);
        // A pulled-back frame starts one icon's width or height inside the screen's far edge. For
        // example, with a 1024-wide screen and 32-pixel icons, a left of 5000 becomes 992.
        // Otherwise the stored value is taken relative to the work area.
        int x = c.pulledLeft ? GetSystemMetrics(SM_CXSCREEN) - GetSystemMetrics(SM_CXICON) : work.left + c.left;
        int y = c.pulledTop ? GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYICON) : work.top + c.top;
        EXPECT_EQ(x, r.left);
        EXPECT_EQ(y, r.top);
        // The stored size is never shown.
        ComputeFrameSize();
        EXPECT_EQ(FrameWidth, r.right - r.left);
        EXPECT_FALSE(IsIconic(MainWindow));
        // Each case creates its own frame, so the previous one is destroyed first.
        DestroyWindow(MainWindow);
    }
}

TEST_F(MainFrame, StoredMinimizedStateWins)
{
    // The stored minimized state wins over the SW_SHOWNORMAL passed to CreateMainWindow.
    Options.FrameStatus = SW_SHOWMINIMIZED;
    Options.FrameLeft = 10;
    Options.FrameTop = 10;
    Options.FrameRight = 100;
    Options.FrameBottom = 100;
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    EXPECT_TRUE(IsIconic(MainWindow));
}

// The build places DOSAPP.FON beside the test programs.
static std::string FontBesideProgram(void)
{
    // GetModuleFileNameA gives the full program path. Cutting it at the last backslash leaves the
    // folder.
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    *strrchr(path, '\\') = 0;
    // RASTER_FONT_FILE is joined to the separator by literal concatenation, so it must expand to a
    // string literal.
    return std::string(path) + "\\" RASTER_FONT_FILE;
}

// Values are the raw DWORDs written to the registry, so negative positions appear as casts.
struct StoredStartCase {
    const char *what;
    DWORD status, left, top, fontWidth, fontHeight;
    bool centred; // else at the stored position, pulled back onto the screen
};

// Whatever the stored placement, show state and font, the frame starts
// shown, with its title bar in the work area, sized for a real font.
TEST_F(MainFrame, OutOfRangeStoredValuesStartVisibleAndReachable)
{
    std::string font = FontBesideProgram();
    // AddFontResourceA returns the number of fonts added; zero means the face would be unavailable
    // to every case. The font is removed again after the loop.
    ASSERT_GT(AddFontResourceA(font.c_str()), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    // Show states 0 and 12 and above are rejected and give a centred start, as do positions whose
    // title bar would end up out of reach. For "less than an icon on the left", the right edge is
    // left + 700 = iconWidth / 2, so only half an icon's width shows. Every font other than 8 by
    // 16 is expected to come back as the 8 by 16 face.
    StoredStartCase cases[] = {
        { "plain", SW_SHOWNORMAL, 30, 40, 8, 16, false },
        { "show state 0", 0, 30, 40, 8, 16, true },
        { "show state 0x12345", 0x12345, 30, 40, 8, 16, true },
        { "show state 12", 12, 30, 40, 8, 16, true },
        { "top 0x80000000", SW_SHOWNORMAL, 30, 0x80000000, 8, 16, true },
        { "left 0x80000000", SW_SHOWNORMAL, 0x80000000, 40, 8, 16, true },
        { "left 0x7fffffff", SW_SHOWNORMAL, 0x7fffffff, 40, 8, 16, false },
        { "top 0x7fffffff", SW_SHOWNORMAL, 30, 0x7fffffff, 8, 16, false },
        { "title bar above the screen", SW_SHOWNORMAL, 30, (DWORD)-500, 8, 16, true },
        { "less than an icon on the left", SW_SHOWNORMAL, (DWORD)(iconWidth / 2 - 700), 40, 8, 16, true },
        { "slightly off the top left", SW_SHOWNORMAL, (DWORD)-50, (DWORD)-5, 8, 16, false },
        { "font 0x7fffffff", SW_SHOWNORMAL, 30, 40, 0x7fffffff, 0x7fffffff, false },
        { "font 0 x 0", SW_SHOWNORMAL, 30, 40, 0, 0, false },
        { "font size not in the face", SW_SHOWNORMAL, 30, 40, 9, 17, false },
        { "font -8 x -16", SW_SHOWNORMAL, 30, 40, (DWORD)-8, (DWORD)-16, false },
    };
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteKeyTree(AppKey, "Options");
        HKEY key = CreateSubkey(AppKey, "Options");
        SetDwordValue(key, "FrameStatus", c.status);
        SetDwordValue(key, "FrameLeft", c.left);
        SetDwordValue(key, "FrameTop", c.top);
        // Right and bottom are computed in DWORD arithmetic, so a left of 0x7fffffff wraps to a
        // right edge that reads as negative once taken as a LONG.
        SetDwordValue(key, "FrameRight", c.left + 700);
        SetDwordValue(key, "FrameBottom", c.top + 500);
        SetStringValue(key, "FontName", RASTER_FONT_FACE);
        SetDwordValue(key, "FontWidth", c.fontWidth);
        SetDwordValue(key, "FontHeight", c.fontHeight);
        CloseSubkey(&key);
        ZeroMemory(&Options, sizeof Options);
        // The start-up order of the program.
        LoadOptions(&Options);
        ApplyRasterFontDefaults(&Options);
        ReplaceUnavailableFont(&Options);
        ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));

        EXPECT_TRUE(IsWindowVisible(MainWindow));
        EXPECT_FALSE(IsIconic(MainWindow));
        // Only the stored 8 by 16 request is valid. Any other size must have been replaced by the
        // raster face at 8 by 16 before the frame was created.
        bool validFont = c.fontWidth == 8 && c.fontHeight == 16;
        if (!validFont) {
            EXPECT_STREQ(RASTER_FONT_FACE, Options.FontName);
            EXPECT_EQ(8, Options.FontWidth);
            EXPECT_EQ(16, Options.FontHeight);
        }
        RECT client;
        GetClientRect(MainWindow, &client);
        // Whatever was stored, the client area is laid out for the 8 by 16 grid.
        EXPECT_EQ(80 * 8 + GetSystemMetrics(SM_CXVSCROLL), client.right);
        EXPECT_EQ(25 * 16 + ToolbarHeight + StatusBarHeight, client.bottom);
        RECT r;
        GetWindowRect(MainWindow, &r);
        if (c.centred) {
            EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) / 2 - FrameWidth / 2, r.left);
            EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN) / 2 - FrameHeight / 2, r.top);
        } else {
            // The expected left is the stored offset from the work area, but no more than the
            // screen width minus one icon. For example, a left of 0x7fffffff becomes 1024 - 32 =
            // 992 on a 1024-wide screen with 32-pixel icons.
            EXPECT_EQ(std::min<LONGLONG>(work.left + (LONG)c.left, GetSystemMetrics(SM_CXSCREEN) - iconWidth), r.left);
            EXPECT_EQ(std::min<LONGLONG>(work.top + (LONG)c.top,
                                         GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYICON)),
                      r.top);
        }
        // An icon's width of the title bar lies in the work area.
        EXPECT_LT(r.top, work.bottom);
        EXPECT_GT(r.top + GetSystemMetrics(SM_CYCAPTION), work.top);
        // The horizontal overlap of the frame and the work area must be at least one icon wide.
        EXPECT_GE(std::min(r.right, work.right) - std::max(r.left, work.left), iconWidth);
        DestroyWindow(MainWindow);
    }
    RemoveFontResourceA(font.c_str());
}

TEST_F(MainFrame, TooltipTextsComeFromTheStringTable)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    struct {
        UINT_PTR id;
        UINT string;
    } cases[] = { { IDM_CONNECT, 16413 }, { IDM_DISCONNECT, 16414 }, { IDM_COPY, 16415 },
                  { IDM_PASTE, 16416 }, { IDM_ABOUT, 0 }, { 7, 0 } };
    for (auto &c : cases) {
        NMTTDISPINFOA info;
        ZeroMemory(&info, sizeof info);
        info.hdr.hwndFrom = NULL;
        info.hdr.idFrom = c.id;
        info.hdr.code = TTN_NEEDTEXTA;
        EXPECT_EQ(0, SendMessageA(MainWindow, WM_NOTIFY, 0, (LPARAM)&info));
        if (c.string) {
            EXPECT_EQ(AppInstance, info.hinst);
            EXPECT_EQ(MAKEINTRESOURCEA(c.string), info.lpszText);
        } else {
            EXPECT_EQ(nullptr, info.hinst);
            EXPECT_STREQ("???", info.lpszText);
        }
    }
    char text[64];
    // Confirms that the first id really holds the Connect text, so the mapping above points at the
    // right strings.
    LoadStringA(AppInstance, 16413, text, sizeof text);
    EXPECT_STREQ("Connect", text);
}

TEST_F(MainFrame, StatusBarHasFourPartsEndingBeforeTheGrip)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    HWND status = GetDlgItem(MainWindow, IDC_STATUSBAR);
    int parts[8];
    // SB_GETPARTS returns the number of parts, which must be 4 even though room for 8 is offered.
    ASSERT_EQ(4, SendMessageA(status, SB_GETPARTS, 8, (LPARAM)parts));
    RECT client;
    GetClientRect(MainWindow, &client);
    // The last part ends a thumb's width plus 2 pixels before the client edge, and the parts are
    // 48 pixels apart. For example, a client width of 656 and a 17-pixel thumb give edges of 493,
    // 541, 589 and 637.
    int e = client.right - GetSystemMetrics(SM_CYVTHUMB) - 2;
    EXPECT_EQ(e - 144, parts[0]);
    EXPECT_EQ(e - 96, parts[1]);
    EXPECT_EQ(e - 48, parts[2]);
    EXPECT_EQ(e, parts[3]);
}

TEST_F(MainFrame, ExitSavesThePlacementAndEveryOption)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    SetWindowPos(MainWindow, NULL, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    WINDOWPLACEMENT placement;
    placement.length = sizeof placement;
    // The normal position is captured before the exit, because the frame no longer exists
    // afterwards.
    GetWindowPlacement(MainWindow, &placement);
    // Exit destroys the frame, frees the font handle, writes the placement and the options, and
    // posts WM_QUIT, which the PeekMessageA at the end finds.
    SendMessageA(MainWindow, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_FALSE(IsWindow(MainWindow));
    EXPECT_EQ(nullptr, Options.FontHandle);
    EXPECT_EQ((DWORD)SW_SHOWNORMAL, StoredDword("FrameStatus"));
    EXPECT_EQ((DWORD)placement.rcNormalPosition.left, StoredDword("FrameLeft"));
    EXPECT_EQ((DWORD)placement.rcNormalPosition.top, StoredDword("FrameTop"));
    EXPECT_EQ((DWORD)placement.rcNormalPosition.right, StoredDword("FrameRight"));
    EXPECT_EQ((DWORD)placement.rcNormalPosition.bottom, StoredDword("FrameBottom"));
    EXPECT_EQ(16u, StoredDword("FontHeight"));
    // The test never set the baud rate, so finding 38400 stored shows that options beyond
    // placement and font are written too.
    EXPECT_EQ(38400u, StoredDword("LocalBaudRate"));
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(MainFrame, ClosedMinimizedStartsMinimizedNextTime)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    ShowWindow(MainWindow, SW_MINIMIZE);
    // Closing while minimized stores SW_SHOWMINIMIZED. Reloading the options then makes the next
    // frame start iconic despite the SW_SHOWNORMAL argument.
    SendMessageA(MainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ((DWORD)SW_SHOWMINIMIZED, StoredDword("FrameStatus"));
    LoadOptions(&Options);
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    EXPECT_TRUE(IsIconic(MainWindow));
}

TEST_F(MainFrame, OptionsCommandRemakesPrintersAndFontAndResizes)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    RECT before;
    GetWindowRect(MainWindow, &before);
    // Creating the frame already opened printers, so the count is taken as a baseline before the
    // command.
    int opens = Doubles.printerOpens;
    // A smaller font height is set before the command, so the resize is taken from the new
    // metrics.
    Options.FontHeight = 8;
    // Cancelling the sheet still applies what the options hold.
    ArmAnswer(IDCANCEL);
    SendMessageA(MainWindow, WM_COMMAND, IDM_OPTIONS, 0);
    EXPECT_EQ(1, Answer.shown);
    EXPECT_STREQ("Options", Answer.caption);
    // Each printer is closed once and opened once again, then the terminal session is handed the
    // new font handle and metrics.
    EXPECT_EQ(1, Doubles.printerCloses);
    EXPECT_EQ(opens + 1, Doubles.printerOpens);
    HWND term = GetDlgItem(MainWindow, IDC_TERMWIN);
    TermSession *session = TermSessionOf(term);
    EXPECT_EQ(Options.FontHandle, session->font);
    EXPECT_EQ(Options.FontMetrics.tmHeight, session->textMetrics.tmHeight);
    RECT after;
    GetWindowRect(MainWindow, &after);
    // The frame keeps its position, and its height is recomputed from the new line height.
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(FrameHeight, after.bottom - after.top);
    RECT client;
    GetClientRect(MainWindow, &client);
    EXPECT_EQ(25 * LineHeight() + ToolbarHeight + StatusBarHeight, client.bottom);
}

TEST_F(MainFrame, ConnectIsPostedForAStartupHost)
{
    HostEntry host = { 1, HOST_TELNET, TERM_KORVAN, "Office", "127.0.0.1", 23, "", "", "", "" };
    StartupHost = &host;
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    // Nothing connects during creation, because the connect is posted and only runs once messages
    // are pumped, for up to 2000 ms here.
    EXPECT_TRUE(Doubles.io.empty());
    PumpUntil([](void *) { return !Doubles.io.empty(); }, NULL, 2000);
    ASSERT_EQ(1u, Doubles.io.size());
    EXPECT_EQ(&host, Doubles.io[0].host);
    // The posted connect uses the host it was given and clears StartupHost, so a later frame does
    // not connect again.
    EXPECT_EQ(nullptr, StartupHost);
}

TEST_F(MainFrame, FocusGoesToTheTerminalWindow)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    // Focus given to the frame is passed on to the terminal child.
    SendMessageA(MainWindow, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(GetDlgItem(MainWindow, IDC_TERMWIN), GetFocus());
}

TEST_F(MainFrame, AboutCommandShowsTheAboutBox)
{
    ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    ArmAnswer(IDOK);
    SendMessageA(MainWindow, WM_COMMAND, IDM_ABOUT, 0);
    EXPECT_EQ(1, Answer.shown);
    EXPECT_STREQ("About KORVAN", Answer.caption);
    // Showing the About box starts no connection.
    EXPECT_TRUE(Doubles.io.empty());
}
