/*
 * Creates and runs the main frame: a toolbar, a status bar, and the terminal child window between
 * them, sized so the terminal shows 80 x 25 cells of the current font. CreateMainWindow registers
 * the class, measures both bars in hidden windows, builds the font, picks a position from the
 * stored options and creates the frame. MainWndProc then handles layout, fixed sizing, toolbar
 * tooltips and menu commands, passing other commands to the terminal window. The bar heights and
 * frame size are shared globals, so the bars must be measured and the font made before
 * ComputeFrameSize runs.
 */
#include <windows.h>
#include <commctrl.h>
#include "app/mainwin.h"
#include "app/startup.h"
#include "app/msgbox.h"
#include "app/about.h"
#include "app/options_sheet.h"
#include "settings/options.h"
#include "print/printer.h"
#include "termwin/termwin.h"
#include "res/resource.h"

#define MAIN_CLASS_NAME "KORVAN.MainWin"

// Width in pixels of each of the three right-hand status parts; the first part takes whatever is
// left on the left.
enum { STATUS_PART_WIDTH = 48 };

int ToolbarHeight;
int StatusBarHeight;
int FrameWidth;
int FrameHeight;
static bool MainClassRegistered;

// Bitmap indices 0 to 3 pick the four images added from IDB_TOOLBAR; the separators use no image.
static const TBBUTTON ToolbarButtons[] = {
    { 0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, { 0 }, 0, 0 },
    { 0, IDM_CONNECT, TBSTATE_ENABLED, TBSTYLE_BUTTON, { 0 }, 0, 0 },
    { 1, IDM_DISCONNECT, TBSTATE_ENABLED, TBSTYLE_BUTTON, { 0 }, 0, 0 },
    { 0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, { 0 }, 0, 0 },
    { 2, IDM_COPY, TBSTATE_ENABLED, TBSTYLE_BUTTON, { 0 }, 0, 0 },
    { 3, IDM_PASTE, TBSTATE_ENABLED, TBSTYLE_BUTTON, { 0 }, 0, 0 },
};

// Wine's themed toolbar lets its parent's background show through, and the
// frame's is the dark application-workspace colour, on which enabled and
// disabled buttons look alike: the bar paints the button face itself.
static LRESULT CALLBACK ToolbarSubclassProc(HWND toolbar, UINT msg, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR data)
{
    // A nonzero return tells the toolbar its background is already erased, so the parent's colour
    // is not painted under the buttons.
    if (msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(toolbar, &r);
        FillRect((HDC)wParam, &r, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return DefSubclassProc(toolbar, msg, wParam, lParam);
}

HWND CreateToolbar(HWND parent)
{
    HWND toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, NULL,
                                   WS_CHILD | WS_CLIPSIBLINGS | TBSTYLE_TOOLTIPS,
                                   0, 0, 0, 0, parent, (HMENU)(INT_PTR)IDC_TOOLBAR, AppInstance, NULL);
    if (!toolbar)
        return NULL;
    SetWindowSubclass(toolbar, ToolbarSubclassProc, 0, 0);
    // TB_BUTTONSTRUCTSIZE must come before TB_ADDBUTTONS so the control knows which TBBUTTON
    // layout it receives.
    SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TBADDBITMAP bitmap = { AppInstance, IDB_TOOLBAR };
    // wParam 4 is the number of images in the bitmap, covering the highest index 3 used in
    // ToolbarButtons.
    SendMessageA(toolbar, TB_ADDBITMAP, 4, (LPARAM)&bitmap);
    SendMessageA(toolbar, TB_ADDBUTTONSA, sizeof ToolbarButtons / sizeof ToolbarButtons[0],
                 (LPARAM)ToolbarButtons);
    // TB_AUTOSIZE fits the bar's height to its buttons; MeasureBarHeight reads that height.
    SendMessageA(toolbar, TB_AUTOSIZE, 0, 0);
    ShowWindow(toolbar, SW_SHOW);
    return toolbar;
}

// The id lets OnSize find the bar again through GetDlgItem.
static HWND CreateStatusBar(HWND parent, DWORD style, UINT id)
{
    return CreateStatusWindowA(style, "", parent, id);
}

// Both bars are measured in a throw-away window that is never shown; the
// heights keep the extra pixel the layout has always used.
static HWND CreateMeasuringWindow(void)
{
    return CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 10, 10, 300, 300,
                           NULL, NULL, AppInstance, NULL);
}

// The height of a bar made in the measuring window; 0 when none can be made.
static int MeasureBarHeight(HWND (*create)(HWND parent))
{
    HWND window = CreateMeasuringWindow();
    if (!window)
        return 0;
    int height = 0;
    HWND bar = create(window);
    if (bar) {
        RECT r;
        GetWindowRect(bar, &r);
        // Example: a bar whose window rectangle runs from top 0 to bottom 26 yields a height of
        // 27.
        height = r.bottom - r.top + 1;
        DestroyWindow(bar);
    }
    DestroyWindow(window);
    return height;
}

static HWND CreateMeasuredStatusBar(HWND parent)
{
    // The measuring copy has no WS_VISIBLE and a throw-away id; only its height is used.
    return CreateStatusBar(parent, WS_CHILD | SBARS_SIZEGRIP, 1);
}

void MeasureToolbarHeight(void)
{
    ToolbarHeight = MeasureBarHeight(CreateToolbar);
}

void MeasureStatusBarHeight(void)
{
    StatusBarHeight = MeasureBarHeight(CreateMeasuredStatusBar);
}

void CreateTermFont(void)
{
    // Each call replaces the previous font rather than adding another GDI object.
    if (Options.FontHandle)
        DeleteObject(Options.FontHandle);
    Options.FontHandle = CreateFontA(Options.FontHeight, Options.FontWidth, 0, 0, FW_NORMAL,
                                     FALSE, FALSE, FALSE, OEM_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0x31, Options.FontName);
    if (!Options.FontHandle)
        Options.FontHandle = (HFONT)GetStockObject(OEM_FIXED_FONT);
    // Metrics are zeroed first, so when no display DC can be made, ComputeFrameSize sees zero cell
    // sizes rather than the old font's.
    ZeroMemory(&Options.FontMetrics, sizeof Options.FontMetrics);
    HDC dc = CreateDCA("DISPLAY", NULL, NULL, NULL);
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, Options.FontHandle);
    GetTextMetricsA(dc, &Options.FontMetrics);
    SelectObject(dc, old);
    DeleteDC(dc);
}

void ComputeFrameSize(void)
{
    int cellWidth = Options.FontMetrics.tmMaxCharWidth;
    // A cell is as wide as the widest character and as tall as a line plus its external leading.
    int lineHeight = Options.FontMetrics.tmHeight + Options.FontMetrics.tmExternalLeading;
    // The terminal window's history scroll bar sits right of the grid.
    int width = 80 * cellWidth + GetSystemMetrics(SM_CXVSCROLL);
    int height = 25 * lineHeight + StatusBarHeight + ToolbarHeight;
    // The client rectangle spans 50 to 49 + width. AdjustWindowRect (TRUE: the class has a menu)
    // grows it to the outer frame, and the + 1 below restores the full span. Example: width 660
    // gives 50..709; with 8-pixel borders this becomes 42..717, so FrameWidth is 676.
    RECT r = { 50, 50, 49 + width, 49 + height };
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, TRUE);
    FrameWidth = r.right - r.left + 1;
    FrameHeight = r.bottom - r.top + 1;
}

void SetStatusParts(HWND statusBar, int width)
{
    // The last part ends a thumb height plus 2 pixels short of the edge, leaving room for the size
    // grip. Example: width 700 and thumb 17 give end 681, and parts ending at 537, 585, 633 and
    // 681.
    int end = width - GetSystemMetrics(SM_CYVTHUMB) - 2;
    int parts[4] = {
        end - 3 * STATUS_PART_WIDTH, end - 2 * STATUS_PART_WIDTH, end - STATUS_PART_WIDTH, end,
    };
    SendMessageA(statusBar, SB_SETPARTS, 4, (LPARAM)parts);
}

void SaveWindowPlacement(HWND frame)
{
    WINDOWPLACEMENT placement;
    placement.length = sizeof placement;
    if (GetWindowPlacement(frame, &placement)) {
        // showCmd and the normal rectangle are stored, so a maximised or minimised frame still
        // records where it returns when restored.
        Options.FrameStatus = placement.showCmd;
        Options.FrameTop = placement.rcNormalPosition.top;
        Options.FrameLeft = placement.rcNormalPosition.left;
        Options.FrameBottom = placement.rcNormalPosition.bottom;
        Options.FrameRight = placement.rcNormalPosition.right;
    }
    // Options are written even when the placement cannot be read; the stored placement fields then
    // keep their earlier values.
    SaveOptions(&Options);
}

static bool RegisterMainClass(void)
{
    // The flag and the ERROR_CLASS_ALREADY_EXISTS check both let a repeated call succeed without
    // registering again.
    if (MainClassRegistered)
        return true;
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = AppInstance;
    wc.hIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_KORVAN));
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    // This colour shows only where no child covers the client area.
    wc.hbrBackground = (HBRUSH)(COLOR_APPWORKSPACE + 1);
    wc.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
    wc.lpszClassName = MAIN_CLASS_NAME;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    MainClassRegistered = true;
    return true;
}

static bool PlacementStored(void)
{
    // -1 in any field means no placement has been stored, as before the first save.
    return Options.FrameStatus != -1 && Options.FrameTop != -1 && Options.FrameLeft != -1
        && Options.FrameBottom != -1 && Options.FrameRight != -1;
}

// The frame can be grabbed by its title bar: the caption row lies at least
// partly in the work area, and an icon's width of the frame lies across it.
static bool FrameReachable(LONGLONG x, LONGLONG y, const RECT *work)
{
    LONGLONG captionBottom = y + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    LONGLONG left = x > work->left ? x : work->left;
    LONGLONG right = x + FrameWidth < work->right ? x + FrameWidth : work->right;
    // Example: a work area 1024 wide, x = 1000, a 32-pixel icon: the visible span 1000..1024 is
    // only 24 pixels, so the frame is unreachable.
    return y < work->bottom && captionBottom > work->top && right - left >= GetSystemMetrics(SM_CXICON);
}

// Position and show state: centred for a first start, else the stored
// placement, pulled back so that at least an icon's size stays on screen.
// A stored placement whose title bar would be out of reach counts as none.
static int ChooseFramePlacement(int showCommand, int *x, int *y)
{
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The stored size is never shown: the frame always fits the font.
    ComputeFrameSize();
    *x = screenWidth / 2 - FrameWidth / 2;
    *y = screenHeight / 2 - FrameHeight / 2;
    if (!PlacementStored())
        return showCommand;
    // The work area defaults to the whole screen in case the query fails; rcNormalPosition is in
    // work-area coordinates, so its corner is added back.
    RECT work = { 0, 0, screenWidth, screenHeight };
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    LONGLONG storedX = (LONGLONG)work.left + Options.FrameLeft;
    LONGLONG storedY = (LONGLONG)work.top + Options.FrameTop;
    // Only the right and bottom are clamped. Example: screen width 1024, icon 32, stored left 1500
    // becomes 992.
    if (storedX > screenWidth - GetSystemMetrics(SM_CXICON))
        storedX = screenWidth - GetSystemMetrics(SM_CXICON);
    if (storedY > screenHeight - GetSystemMetrics(SM_CYICON))
        storedY = screenHeight - GetSystemMetrics(SM_CYICON);
    if (!FrameReachable(storedX, storedY, &work))
        return showCommand;
    *x = (int)storedX;
    *y = (int)storedY;
    // The stored show state overrides the caller's, so a frame saved maximised opens maximised.
    return Options.FrameStatus;
}

bool CreateMainWindow(int showCommand)
{
    if (!RegisterMainClass())
        return false;
    // The bars and the font come before the placement, since ComputeFrameSize depends on all
    // three.
    MeasureToolbarHeight();
    MeasureStatusBarHeight();
    CreateTermFont();
    int x, y;
    int showState = ChooseFramePlacement(showCommand, &x, &y);
    MainWindow = CreateWindowExA(0, MAIN_CLASS_NAME, LoadResString(IDS_APP_TITLE),
                                 WS_OVERLAPPEDWINDOW, x, y, FrameWidth, FrameHeight,
                                 NULL, NULL, AppInstance, NULL);
    if (!MainWindow)
        return false;
    ShowWindow(MainWindow, showState);
    UpdateWindow(MainWindow);
    // Commands are posted, so they run from the message loop after start-up has returned; a replay
    // file takes precedence over a start-up host.
    if (ReplayFile[0])
        PostMessageA(MainWindow, WM_COMMAND, IDM_REPLAY, 0);
    else if (StartupHost)
        PostMessageA(MainWindow, WM_COMMAND, IDM_CONNECT, 0);
    return true;
}

static HWND TermWindowOf(HWND frame)
{
    return GetDlgItem(frame, IDC_TERMWIN);
}

static LRESULT OnCreate(HWND frame)
{
    // Returning -1 from WM_CREATE makes CreateWindowExA fail, so CreateMainWindow returns false.
    if (!CreateToolbar(frame))
        return -1;
    HWND status = CreateStatusBar(frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_SIZEGRIP,
                                  IDC_STATUSBAR);
    if (!status)
        return -1;
    RECT client;
    GetClientRect(frame, &client);
    SetStatusParts(status, client.right);
    // The terminal fills the space between the toolbar at the top and the status bar at the
    // bottom.
    if (!CreateTermWindow(frame, IDC_TERMWIN, 0, ToolbarHeight, client.right,
                          client.bottom - StatusBarHeight - ToolbarHeight))
        return -1;
    return 0;
}

static void OnSize(HWND frame, WPARAM wParam, LPARAM lParam)
{
    // Toolbars and status bars reposition themselves on WM_SIZE, which is why it is forwarded to
    // both.
    SendMessageA(GetDlgItem(frame, IDC_TOOLBAR), WM_SIZE, wParam, lParam);
    HWND status = GetDlgItem(frame, IDC_STATUSBAR);
    SendMessageA(status, WM_SIZE, wParam, lParam);
    int width = LOWORD(lParam);
    int height = HIWORD(lParam);
    SetStatusParts(status, width);
    MoveWindow(TermWindowOf(frame), 0, ToolbarHeight, width,
               height - StatusBarHeight - ToolbarHeight, TRUE);
}

static void OnGetMinMaxInfo(MINMAXINFO *info)
{
    // Recomputed on every query because the font may have changed. Minimum, maximum and tracking
    // sizes are all equal, so the frame cannot be resized by dragging, and maximising keeps the
    // same size.
    ComputeFrameSize();
    info->ptMaxSize.x = FrameWidth;
    info->ptMaxSize.y = FrameHeight;
    info->ptMinTrackSize.x = FrameWidth;
    info->ptMinTrackSize.y = FrameHeight;
    info->ptMaxTrackSize.x = FrameWidth;
    info->ptMaxTrackSize.y = FrameHeight;
}

static UINT TooltipStringFor(UINT_PTR command)
{
    switch (command) {
    case IDM_CONNECT: return IDS_TIP_CONNECT;
    case IDM_DISCONNECT: return IDS_TIP_DISCONNECT;
    case IDM_COPY: return IDS_TIP_COPY;
    case IDM_PASTE: return IDS_TIP_PASTE;
    default: return 0;
    }
}

static void OnTooltipText(NMHDR *header)
{
    UINT id = TooltipStringFor(header->idFrom);
    // The tooltip control may ask in either character form, so both are answered. A resource id
    // with hinst set lets the control load the string itself; buttons without a string get a fixed
    // literal.
    if (header->code == TTN_NEEDTEXTA) {
        NMTTDISPINFOA *info = (NMTTDISPINFOA *)header;
        info->hinst = id ? AppInstance : NULL;
        info->lpszText = id ? MAKEINTRESOURCEA(id) : (LPSTR)"???";
    } else {
        NMTTDISPINFOW *info = (NMTTDISPINFOW *)header;
        info->hinst = id ? AppInstance : NULL;
        info->lpszText = id ? MAKEINTRESOURCEW(id) : (LPWSTR)L"???";
    }
}

static LRESULT OnNotify(HWND frame, WPARAM wParam, LPARAM lParam)
{
    NMHDR *header = (NMHDR *)lParam;
    if (header && (header->code == TTN_NEEDTEXTA || header->code == TTN_NEEDTEXTW)) {
        OnTooltipText(header);
        return 0;
    }
    return DefWindowProcA(frame, WM_NOTIFY, wParam, lParam);
}

// Options: whatever the sheet's outcome, the printer channels and the font
// are made anew and the frame takes the font's size.
static void RunOptionsCommand(HWND frame)
{
    RunOptionsSheet(frame);
    HWND term = TermWindowOf(frame);
    ClosePrinterChannels();
    OpenPrinterChannels(term);
    CreateTermFont();
    ComputeFrameSize();
    SetWindowPos(frame, NULL, 0, 0, FrameWidth, FrameHeight, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageA(term, WM_SETFONT, (WPARAM)Options.FontHandle, 1);
}

static void OnCommand(HWND frame, WPARAM wParam, LPARAM lParam)
{
    // The log and replay commands lie outside the first..last range, so they are admitted
    // separately; any other wParam is dropped.
    bool logCommand = wParam >= IDM_LOG_SESSION && wParam <= IDM_REPLAY;
    if ((wParam < IDM_FIRST_COMMAND || wParam > IDM_LAST_COMMAND) && !logCommand)
        return;
    switch (wParam) {
    case IDM_ABOUT:
        ShowAboutBox(frame);
        break;
    case IDM_EXIT:
        SendMessageA(frame, WM_CLOSE, 0, 0);
        break;
    case IDM_OPTIONS:
        RunOptionsCommand(frame);
        break;
    default:
        // Every other admitted command, such as Connect, Copy or Paste, is left to the terminal
        // window.
        SendMessageA(TermWindowOf(frame), WM_COMMAND, wParam, lParam);
        break;
    }
}

// The terminal window answers 1 when the frame may close.
static LRESULT OnClose(HWND frame)
{
    HWND term = TermWindowOf(frame);
    // Without a terminal window the frame closes at once; otherwise any answer but 1 keeps it
    // open.
    if (term && SendMessageA(term, WM_CLOSE, 0, 0) != 1)
        return 0;
    SaveWindowPlacement(frame);
    // DefWindowProcA destroys the frame, which leads to WM_DESTROY and WM_NCDESTROY.
    return DefWindowProcA(frame, WM_CLOSE, 0, 0);
}

static LRESULT OnDestroy(HWND frame)
{
    if (Options.FontHandle)
        DeleteObject(Options.FontHandle);
    // The handle is cleared so a later CreateTermFont does not delete it a second time.
    Options.FontHandle = NULL;
    return DefWindowProcA(frame, WM_DESTROY, 0, 0);
}

// The message loop ends only once every child is gone: a child's clean-up
// that drains its own posted messages would otherwise take WM_QUIT with them.
static LRESULT OnNcDestroy(HWND frame)
{
    PostQuitMessage(0);
    return DefWindowProcA(frame, WM_NCDESTROY, 0, 0);
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        return OnCreate(hwnd);
    case WM_SIZE:
        OnSize(hwnd, wParam, lParam);
        break;
    case WM_SETFOCUS:
        // Focus is passed on so keystrokes reach the terminal window.
        SetFocus(TermWindowOf(hwnd));
        return 0;
    case WM_GETMINMAXINFO:
        // DefWindowProcA fills in the default sizes first; OnGetMinMaxInfo then overrides them.
        DefWindowProcA(hwnd, msg, wParam, lParam);
        OnGetMinMaxInfo((MINMAXINFO *)lParam);
        return 0;
    case WM_NOTIFY:
        return OnNotify(hwnd, wParam, lParam);
    case WM_COMMAND:
        OnCommand(hwnd, wParam, lParam);
        return 0;
    case WM_INITMENUPOPUP:
        // The terminal window decides which commands are enabled; the
        // clipboard may have changed since it last did.
        SendMessageA(TermWindowOf(hwnd), WM_INITMENUPOPUP, wParam, lParam);
        return 0;
    case WM_CLOSE:
        return OnClose(hwnd);
    case WM_DESTROY:
        return OnDestroy(hwnd);
    case WM_NCDESTROY:
        return OnNcDestroy(hwnd);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
