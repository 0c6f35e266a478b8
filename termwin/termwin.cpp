/*
 * The terminal child window: it registers its class once, builds a TermSession on WM_CREATE and
 * keeps it in GWLP_USERDATA, and TermWndProc routes every later message to the session. Connecting
 * and disconnecting are requests sent to the I/O window as WM_IO_CONNECT and WM_IO_DISCONNECT,
 * whose outcomes and received data come back as WM_IO_NOTIFY. Around the connection the file runs
 * the session log, replay of a raw log file, clipboard watching for Paste, and the scroll view
 * over history. UpdateCommandState recomputes the menu, toolbar and frame title from the session's
 * flags, so each handler that changes those flags calls it afterwards.
 */
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <string.h>
#include "termwin/termwin.h"
#include "term/screen.h"
#include "term/interp.h"
#include "term/history.h"
#include "term/sessionlog.h"
#include "term/telnet.h"
#include "termwin/keyboard.h"
#include "termwin/selection.h"
#include "app/startup.h"
#include "app/msgbox.h"
#include "comm/ssh.h"
#include "comm/ssh_prompts.h"
#include "comm/iowin.h"
#include "print/printer.h"
#include "settings/hosts.h"
#include "settings/host_dialogs.h"
#include "settings/options.h"
#include "res/resource.h"

#define TERM_CLASS_NAME "KORVAN.TermWin"

// Each lock text is cut by lstrcpynA to 15 characters plus its NUL.
enum { LOCK_TEXT_SIZE = 16 };

// Set after the first registration succeeds or finds the class already there, so later windows
// skip RegisterClassA.
static bool TermClassRegistered;
// The three lock texts are read from resources once, on the first ShowLockIndicators call.
static bool LockTextsLoaded;
static char NumText[LOCK_TEXT_SIZE];
static char CapsText[LOCK_TEXT_SIZE];
static char ScrlText[LOCK_TEXT_SIZE];

// Returns NULL when the class cannot be registered, and also when WM_CREATE fails: OnCreate
// returns -1 then, which makes CreateWindowExA return NULL.
HWND CreateTermWindow(HWND parent, int childId, int x, int y, int width, int height)
{
    if (!TermClassRegistered) {
        WNDCLASSA wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = TermWndProc;
        wc.hInstance = AppInstance;
        wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
        wc.lpszClassName = TERM_CLASS_NAME;
        // A class that already exists counts as registered; any other failure ends here.
        if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return NULL;
        TermClassRegistered = true;
    }
    return CreateWindowExA(0, TERM_CLASS_NAME, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                           x, y, width, height, parent, (HMENU)(INT_PTR)childId, AppInstance, NULL);
}

// NULL before WM_CREATE has stored the session and after OnDestroy has cleared it; TermWndProc
// then falls back to DefWindowProcA.
TermSession *TermSessionOf(HWND hwnd)
{
    return (TermSession *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
}

static void SetStatusText(TermSession *session, const char *text)
{
    // The status bar is NULL when the parent has no IDC_STATUSBAR child; a NULL text shows as
    // empty.
    if (session->statusBar)
        SetWindowTextA(session->statusBar, text ? text : "");
}

static void LoadLockTexts(void)
{
    if (LockTextsLoaded)
        return;
    lstrcpynA(NumText, LoadResString(IDS_NUM), LOCK_TEXT_SIZE);
    lstrcpynA(CapsText, LoadResString(IDS_CAPS), LOCK_TEXT_SIZE);
    lstrcpynA(ScrlText, LoadResString(IDS_SCRL), LOCK_TEXT_SIZE);
    LockTextsLoaded = true;
}

// bits: 1 is Scroll Lock, 2 Num Lock, 4 Caps Lock, shown in status bar parts 3, 1 and 2; a clear
// bit empties its part, so 0 clears all three, as happens when a connection closes.
void ShowLockIndicators(TermSession *session, BYTE bits)
{
    if (!session || !session->statusBar)
        return;
    LoadLockTexts();
    SendMessageA(session->statusBar, SB_SETTEXTA, 1, (LPARAM)((bits & 2) ? NumText : ""));
    SendMessageA(session->statusBar, SB_SETTEXTA, 2, (LPARAM)((bits & 4) ? CapsText : ""));
    SendMessageA(session->statusBar, SB_SETTEXTA, 3, (LPARAM)((bits & 1) ? ScrlText : ""));
}

static void FrontRepaint(TermSession *session)
{
    TermPaintLater(session);
}

static void FrontBell(TermSession *session)
{
    MessageBeep(0);
}

// An answer never overtakes the screen: a TIMING-MARK reply, say, still
// means that everything received before it is drawn.
static void FrontSendToHost(TermSession *session, const BYTE *bytes, int count)
{
    // The due paint is started before the bytes go out.
    TermPaintDue(session);
    // Without an I/O window the bytes are not sent anywhere.
    if (session->ioWin)
        SendMessageA(session->ioWin, WM_IO_SEND, (WPARAM)count, (LPARAM)bytes);
}

static bool FrontPrintByte(TermSession *session, int channel, BYTE value)
{
    return PrinterWriteByte(channel, value);
}

// The members follow the field order of TermFrontEnd, since aggregate initialization assigns them
// by position.
const TermFrontEnd TermWindowFrontEnd = {
    FrontRepaint, ShowLockIndicators, FrontBell, FrontSendToHost, FrontPrintByte,
};

// Asked without opening the clipboard: another program may hold it open at
// the very moment it tells of a change. Text in any format counts, since
// Windows offers OEM text for every other.
static bool ClipboardOffersOemText(void)
{
    return IsClipboardFormatAvailable(CF_OEMTEXT) != 0;
}

// Paste follows the clipboard of every program: a format listener where the
// system has one (Windows Vista and later, Wine), else the viewer chain.
enum { CLIPBOARD_UNWATCHED = 0, CLIPBOARD_LISTENER, CLIPBOARD_VIEWER };
#ifndef WM_CLIPBOARDUPDATE
#define WM_CLIPBOARDUPDATE 0x031D
#endif
// The listener calls are looked up at run time, so the program still loads where user32 lacks
// them.
typedef BOOL(WINAPI *ClipboardListenerFn)(HWND);

static ClipboardListenerFn ClipboardListenerCall(const char *name)
{
    HMODULE user = GetModuleHandleA("user32.dll");
    // GetProcAddress gives a FARPROC; it is converted through a plain function-pointer type to the
    // listener signature.
    return user ? (ClipboardListenerFn)(void (*)(void))GetProcAddress(user, name) : NULL;
}

// The listener is preferred; when it is missing or registering fails, the window joins the viewer
// chain and keeps the next viewer, to which chain messages must be forwarded.
static void WatchClipboard(TermSession *session)
{
    ClipboardListenerFn add = ClipboardListenerCall("AddClipboardFormatListener");
    if (add && add(session->hwnd)) {
        session->clipboardWatch = CLIPBOARD_LISTENER;
        return;
    }
    session->clipboardWatch = CLIPBOARD_VIEWER;
    // The previous head of the chain; NULL when the chain was empty.
    session->clipboardNext = SetClipboardViewer(session->hwnd);
}

// Undoes whichever watch WatchClipboard chose; a second call finds CLIPBOARD_UNWATCHED and does
// nothing.
static void UnwatchClipboard(TermSession *session)
{
    if (session->clipboardWatch == CLIPBOARD_LISTENER) {
        ClipboardListenerFn remove = ClipboardListenerCall("RemoveClipboardFormatListener");
        if (remove)
            remove(session->hwnd);
    } else if (session->clipboardWatch == CLIPBOARD_VIEWER) {
        // Removes this window from the chain and links its successor in its place.
        ChangeClipboardChain(session->hwnd, session->clipboardNext);
    }
    session->clipboardWatch = CLIPBOARD_UNWATCHED;
    session->clipboardNext = NULL;
}

// WM_DRAWCLIPBOARD of the viewer chain: this window, then the next.
static void OnDrawClipboard(TermSession *session, WPARAM wParam, LPARAM lParam)
{
    // Paste's enabled state is refreshed before the message goes on down the chain.
    UpdateCommandState(session);
    if (session->clipboardNext)
        SendMessageA(session->clipboardNext, WM_DRAWCLIPBOARD, wParam, lParam);
}

// WM_CHANGECBCHAIN: a window leaves the viewer chain.
static void OnChangeClipboardChain(TermSession *session, HWND leaving, HWND next)
{
    // When the window leaving is this window's successor, the link skips to the one after it;
    // otherwise the news travels on down the chain.
    if (leaving == session->clipboardNext)
        session->clipboardNext = next;
    else if (session->clipboardNext)
        SendMessageA(session->clipboardNext, WM_CHANGECBCHAIN, (WPARAM)leaving, (LPARAM)next);
}

// Returns NULL when the screen cannot be allocated or the I/O window cannot be created. The
// session is stored in the window before SetTermFont and the I/O window are set up, because both
// can send this window messages.
TermSession *TermSessionCreate(HWND hwnd)
{
    TermSession *session = TermSessionCreateScreen(hwnd);
    if (!session)
        return NULL;
    session->hwnd = hwnd;
    session->frontEnd = &TermWindowFrontEnd;
    session->statusBar = GetDlgItem(GetParent(hwnd), IDC_STATUSBAR);
    // Stored before anything can send the window a message that needs it.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)session);
    // The font is measured before the scroll bars and caret, which depend on its metrics.
    SetTermFont(session, Options.FontHandle);
    session->ioWin = CreateIoWindow(hwnd, IDC_IOWIN, WM_IO_NOTIFY);
    if (!session->ioWin) {
        // Cleared before the free, so that a later message finds no session instead of freed
        // memory.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        TermSessionFree(session);
        return NULL;
    }
    OpenPrinterChannels(hwnd);
    TelnetReset(session);
    TermReset(session);
    SetStatusText(session, LoadResString(IDS_NOT_CONNECTED));
    // The clipboard is watched last, and UpdateCommandState then reads the finished state.
    WatchClipboard(session);
    UpdateCommandState(session);
    return session;
}

// Either handle may be NULL; hasButton is false for commands that have only a menu item.
static void EnableCommand(HMENU menu, HWND toolbar, UINT id, bool enabled, bool hasButton)
{
    if (menu)
        EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    if (hasButton && toolbar)
        SendMessageA(toolbar, TB_ENABLEBUTTON, id, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

// "Replay: file" for the title.
static const char *ReplayTitle(char *text, int size)
{
    // Each copy is bounded by the room left in text, so a long file name is cut short and the
    // result stays NUL-terminated within size.
    lstrcpynA(text, LoadResString(IDS_REPLAY), size);
    int length = lstrlenA(text);
    lstrcpynA(text + length, ": ", size - length);
    length = lstrlenA(text);
    lstrcpynA(text + length, ReplayFile, size - length);
    return text;
}

// Everything is recomputed from the session's flags on each call, so the order of earlier calls
// does not matter.
void UpdateCommandState(TermSession *session)
{
    HWND frame = GetParent(session->hwnd);
    HMENU menu = GetMenu(frame);
    HWND toolbar = GetDlgItem(frame, IDC_TOOLBAR);
    bool connected = session->connected != 0;
    // busy includes connecting: Connect is greyed and Disconnect enabled while a connection is
    // still being made.
    bool busy = session->connecting || session->connected;
    bool korvan = connected && session->termType == TERM_KORVAN;
    // Paste needs a live connection and text on the clipboard.
    bool paste = connected && ClipboardOffersOemText();
    EnableCommand(menu, toolbar, IDM_CONNECT, !busy, true);
    EnableCommand(menu, toolbar, IDM_DISCONNECT, busy, true);
    EnableCommand(menu, toolbar, IDM_COPY, session->hasSelection != 0, true);
    EnableCommand(menu, toolbar, IDM_PASTE, paste, true);
    EnableCommand(menu, toolbar, IDM_LOG_SESSION, !session->log, false);
    EnableCommand(menu, toolbar, IDM_STOP_LOGGING, session->log != NULL, false);
    EnableCommand(menu, toolbar, IDM_REFRESH, korvan, false);
    EnableCommand(menu, toolbar, IDM_REBOOT, korvan, false);
    // Covers every id from IDM_ALT_SYSREQ to IDM_CTRL_SHIFT_ESC, so the special-key ids must stay
    // consecutive.
    for (UINT id = IDM_ALT_SYSREQ; id <= IDM_CTRL_SHIFT_ESC; id++)
        EnableCommand(menu, toolbar, id, korvan, false);

    char title[160 + MAX_PATH];
    char replay[32 + MAX_PATH];
    const char *state;
    // Connected wins over connecting, connecting over replay; a connected session without a host
    // shows an empty state.
    if (connected)
        state = session->host ? session->host->Name : "";
    else if (session->connecting)
        state = LoadResString(IDS_CONNECTING);
    else if (session->replay)
        state = ReplayTitle(replay, sizeof replay);
    else
        state = LoadResString(IDS_NOT_CONNECTED);
    // Builds "title - state"; each step is bounded by the room left, so an over-long state is cut.
    lstrcpynA(title, LoadResString(IDS_APP_TITLE), sizeof title);
    int length = lstrlenA(title);
    lstrcpynA(title + length, " - ", sizeof title - length);
    length = lstrlenA(title);
    lstrcpynA(title + length, state, sizeof title - length);
    SetWindowTextA(frame, title);
}

// A NULL font is measured as the stock OEM_FIXED_FONT, and cellAdvance stays 0 for it; cellAdvance
// is also 0 when no DC is available. The glyph picture is freed because it was drawn for the old
// font. shownCaretSize -1 matches no real size, so UpdateCaret rebuilds the caret.
void SetTermFont(TermSession *session, HFONT font)
{
    session->font = font;
    session->cellAdvance = 0;
    FreeGlyphPicture();
    HDC dc = GetDC(session->hwnd);
    if (dc) {
        HGDIOBJ old = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(OEM_FIXED_FONT));
        GetTextMetricsA(dc, &session->textMetrics);
        session->cellAdvance = font && FontAdvancesByCells(dc, &session->textMetrics);
        SelectObject(dc, old);
        ReleaseDC(session->hwnd, dc);
    }
    RECT client;
    GetClientRect(session->hwnd, &client);
    UpdateScrollBars(session, client.right, client.bottom);
    session->shownCaretSize = -1;
    UpdateCaret(session);
}

// width is the client width in pixels. When the vertical bar is first shown the client area
// narrows, so the width is read again after showing it.
void UpdateScrollBars(TermSession *session, int width, int height)
{
    // The vertical bar is always there: it scrolls through history. The
    // horizontal one shows when the grid is wider than the window.
    if (!(GetWindowLongA(session->hwnd, GWL_STYLE) & WS_VSCROLL)) {
        ShowScrollBar(session->hwnd, SB_VERT, TRUE);
        // -1 forces UpdateHistoryScrollBar to set the range anew.
        session->shownBarLines = -1;
        UpdateHistoryScrollBar(session);
        RECT client;
        GetClientRect(session->hwnd, &client);
        width = client.right;
    }
    // With 80 columns and tmMaxCharWidth 8 the grid is 640 pixels wide; a 600-pixel client shows
    // the horizontal bar, a 700-pixel one hides it.
    int gridWidth = session->cols * session->textMetrics.tmMaxCharWidth;
    ShowScrollBar(session->hwnd, SB_HORZ, gridWidth > width);
}

void TermScrollView(TermSession *session, LONG scrollBack)
{
    if (TermScrollViewTo(session, scrollBack))
        TermRepaint(session);
}

// scrollBack counts lines back from the live screen, while the bar's position counts from the
// oldest history line: with 500 history lines a thumb at 100 gives back = 400. A page is rows - 1,
// leaving one line of overlap, and 1 for a one-row window. back may fall below 0 or go past lines
// here; it is passed on as it is.
void OnVerticalScroll(TermSession *session, int request)
{
    LONG lines = session->history.count;
    LONG back = session->scrollBack;
    LONG page = session->rows > 1 ? session->rows - 1 : 1;
    switch (request) {
    case SB_LINEUP:
        back++;
        break;
    case SB_LINEDOWN:
        back--;
        break;
    case SB_PAGEUP:
        back += page;
        break;
    case SB_PAGEDOWN:
        back -= page;
        break;
    case SB_TOP:
        back = lines;
        break;
    case SB_BOTTOM:
        back = 0;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        // SIF_TRACKPOS gives the full 32-bit drag position rather than the 16-bit one in wParam.
        info.fMask = SIF_TRACKPOS;
        if (GetScrollInfo(session->hwnd, SB_VERT, &info))
            back = lines - info.nTrackPos;
        break;
    }
    default:
        // Other requests, such as SB_ENDSCROLL, change nothing.
        return;
    }
    TermScrollView(session, back);
}

// wheelRest keeps the part of a delta smaller than one notch, for fine-grained wheels. Three
// deltas of 40 make 120, one notch, leaving 0; a delta of -240 gives -2 notches. A positive delta
// scrolls WHEEL_LINES lines per notch back into history, a negative one towards the live screen.
void OnMouseWheel(TermSession *session, int delta)
{
    session->wheelRest += delta;
    int notches = session->wheelRest / WHEEL_DELTA;
    if (notches == 0)
        return;
    session->wheelRest -= notches * WHEEL_DELTA;
    TermScrollView(session, session->scrollBack + notches * WHEEL_LINES);
}

// Returns 2 when the user declines to disconnect and 1 otherwise; on a yes, userDisconnect keeps
// the closed notice quiet.
LRESULT TermCloseQuery(TermSession *session)
{
    if (!session->connected)
        return 1;
    if (!ConfirmBox(MainWindow, IDS_CONFIRM_DISCONNECT))
        return 2;
    session->userDisconnect = 1;
    SendMessageA(session->ioWin, WM_IO_DISCONNECT, 0, 0);
    return 1;
}

// A second call finds NULL and does nothing.
static void EndReplayFile(TermSession *session)
{
    if (session->replayFile)
        CloseHandle(session->replayFile);
    session->replayFile = NULL;
}

// Each session starts with an empty history of the size the options give.
static void StartSessionHistory(TermSession *session)
{
    // The selection is dropped together with the content it referred to.
    HistoryReset(&session->history, (LONG)Options.HistoryLines);
    session->scrollBack = 0;
    session->hasSelection = 0;
}

// Connect: the start-up host once, later the Connect dialog's choice.
static void ConnectCommand(TermSession *session)
{
    if (session->connected || session->connecting)
        return;
    // The start-up host is taken only once: clearing it sends later Connect commands to the
    // dialog.
    HostEntry *host = StartupHost;
    if (host)
        StartupHost = NULL;
    else
        host = RunConnectDialog(MainWindow);
    if (!host)
        return;
    session->host = host;
    session->connType = host->HostType;
    session->termType = host->TermType;
    session->connecting = 1;
    // A replay still running is ended by a connection.
    EndReplayFile(session);
    session->replay = 0;
    StartSessionHistory(session);
    // The host's log file opens in append mode, and only when no log is already running.
    if (host->LogFile[0] && !session->log)
        StartSessionLog(session, host->LogFile, host->LogKind, true);
    TermReset(session);
    TermRepaint(session);
    UpdateCommandState(session);
    // The outcome comes back later as IO_CONNECT_DONE.
    SendMessageA(session->ioWin, WM_IO_CONNECT, 0, (LPARAM)host);
}

static void DisconnectCommand(TermSession *session)
{
    if (!session->connecting && !session->connected)
        return;
    // A connection still being made is abandoned without asking.
    if (session->connected && !ConfirmBox(MainWindow, IDS_CONFIRM_DISCONNECT))
        return;
    // Marks the close as the user's own, so OnConnectionClosed shows no notice for it.
    session->userDisconnect = 1;
    SendMessageA(session->ioWin, WM_IO_DISCONNECT, 0, 0);
}

// A message with the log file's name in place of %1, in a stop box.
static void ShowLogError(UINT textId, const char *path)
{
    // FormatResMessage's text is freed with LocalFree; when it fails an empty message is shown.
    char *text = FormatResMessage(textId, path);
    CenteredMessageBox(MainWindow, text ? text : "", LoadResString(IDS_ERROR), MB_OK | MB_ICONHAND);
    if (text)
        LocalFree(text);
}

// Returns false when a log already runs, when the pattern cannot be expanded with the current
// local time, or when the file cannot be opened. The expanded name stays in logPath, which the
// later error messages use. The flush timer runs for as long as the log is open.
bool StartSessionLog(TermSession *session, const char *pattern, DWORD kind, bool append)
{
    if (session->log)
        return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (!ExpandLogFileName(pattern, &now, session->logPath, sizeof session->logPath)) {
        ShowLogError(IDS_LOG_CANT_OPEN, pattern);
        return false;
    }
    DWORD error;
    session->log = SessionLogOpen(session->logPath, kind, append, &error);
    if (!session->log) {
        ShowLogError(IDS_LOG_CANT_OPEN, session->logPath);
        return false;
    }
    SetTimer(session->hwnd, LOG_FLUSH_TIMER_ID, LOG_FLUSH_INTERVAL_MS, NULL);
    UpdateCommandState(session);
    return true;
}

void StopSessionLog(TermSession *session)
{
    if (!session->log)
        return;
    // The log is detached from the session before it is closed, and its error flag is read before
    // SessionLogClose is given the log.
    KillTimer(session->hwnd, LOG_FLUSH_TIMER_ID);
    SessionLog *log = session->log;
    session->log = NULL;
    bool failed = log->error != 0;
    if (!SessionLogClose(log, session, NULL) || failed)
        ShowLogError(IDS_LOG_WRITE_FAILED, session->logPath);
    UpdateCommandState(session);
}

// A write that failed stops the log; the session goes on.
static void CheckSessionLog(TermSession *session)
{
    // Run after each piece of data and each flush, so a failed write ends the log quickly.
    if (session->log && session->log->error)
        StopSessionLog(session);
}

static void OnLogFlushTimer(TermSession *session)
{
    if (session->log)
        SessionLogFlush(session->log);
    CheckSessionLog(session);
}

// Log Session: the file from the standard Save dialog, raw or text by the
// chosen type; an existing file is appended to or replaced, as asked.
static void LogSessionCommand(TermSession *session)
{
    if (session->log)
        return;
    // The resource filter separates items with '|'; those become NULs. The buffer is zeroed and
    // the copy kept two bytes short, so at least two NULs end the list, as OPENFILENAME needs.
    char filter[160];
    memset(filter, 0, sizeof filter);
    lstrcpynA(filter, LoadResString(IDS_LOG_FILTER), sizeof filter - 2);
    for (char *p = filter; *p; p++)
        if (*p == '|')
            *p = 0;
    char path[MAX_PATH];
    // The default name is a pattern; ExpandLogFileName turns it into the real file name later.
    lstrcpynA(path, "korvan-&Y-&M-&D_&T.log", sizeof path);
    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = MainWindow;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrDefExt = "log";
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameA(&ofn))
        return;
    // Filter entry 2 is the text log; any other choice gives a raw log.
    DWORD kind = ofn.nFilterIndex == 2 ? LOG_TEXT : LOG_RAW;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char expanded[MAX_PATH];
    bool append = false;
    // Only an expanded name that already exists raises the question: Yes appends, No replaces,
    // Cancel gives up. When expansion fails no question is asked, and StartSessionLog reports it.
    if (ExpandLogFileName(path, &now, expanded, sizeof expanded)
        && GetFileAttributesA(expanded) != INVALID_FILE_ATTRIBUTES) {
        char *question = FormatResMessage(IDS_LOG_APPEND, expanded);
        int answer = CenteredMessageBox(MainWindow, question ? question : "", LoadResString(IDS_LOGGING),
                                        MB_YESNOCANCEL | MB_ICONQUESTION);
        if (question)
            LocalFree(question);
        if (answer == IDCANCEL)
            return;
        append = answer == IDYES;
    }
    // The unexpanded pattern is passed; StartSessionLog expands it again with the time of this
    // call.
    StartSessionLog(session, path, kind, append);
}

// Replay: the raw log goes through the emulator and painting as received
// data would, a piece per posted command, so the window paints and takes
// input between pieces.
static void ReplayCommand(TermSession *session)
{
    // Each call feeds one piece of at most IO_RECV_SIZE bytes. The first call opens the file and
    // clears the screen; a file that will not open still leaves replay set and the screen cleared.
    // At end of file or on a read error the file is closed but replay stays set, so further Replay
    // commands do nothing until Connect clears it.
    if (session->connected || session->connecting)
        return;
    if (!session->replayFile) {
        if (session->replay || !ReplayFile[0])
            return;
        // No writer may share it: a session log appended to the file being
        // replayed would feed the replay for ever.
        HANDLE file = CreateFileA(ReplayFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        session->replay = 1;
        session->termType = ReplayTermType;
        session->connType = HOST_SERIAL;
        StartSessionHistory(session);
        TermReset(session);
        TermRepaint(session);
        UpdateCommandState(session);
        if (file == INVALID_HANDLE_VALUE) {
            ShowLogError(IDS_REPLAY_CANT_OPEN, ReplayFile);
            return;
        }
        session->replayFile = file;
    }
    // Static, so the buffer is not on the stack; each call reuses it.
    static BYTE piece[IO_RECV_SIZE];
    DWORD got = 0;
    if (!ReadFile(session->replayFile, piece, sizeof piece, &got, NULL) || got == 0) {
        EndReplayFile(session);
        TermRepaint(session);
        return;
    }
    TermFeedBytes(session, piece, (int)got);
    TermPaintPaced(session);
    // A posted message is served before the user's keys and mouse; with
    // input waiting the next piece goes behind a timer, which comes last.
    if (HIWORD(GetQueueStatus(QS_INPUT)) != 0 && SetTimer(session->hwnd, REPLAY_TIMER_ID, 1, NULL))
        return;
    // Without waiting input, or when the timer cannot be set, the next piece is posted at once.
    PostMessageA(session->hwnd, WM_COMMAND, IDM_REPLAY, 0);
}

// The timer is killed first, so it fires only once; when the replay has ended meanwhile nothing
// follows.
static void OnReplayTimer(TermSession *session)
{
    KillTimer(session->hwnd, REPLAY_TIMER_ID);
    if (session->replayFile)
        ReplayCommand(session);
}

static void OnCommand(TermSession *session, WPARAM command)
{
    switch (command) {
    case IDM_CONNECT:
        ConnectCommand(session);
        break;
    case IDM_DISCONNECT:
        DisconnectCommand(session);
        break;
    case IDM_COPY:
        CopySelection(session);
        break;
    case IDM_LOG_SESSION:
        LogSessionCommand(session);
        break;
    case IDM_STOP_LOGGING:
        StopSessionLog(session);
        break;
    case IDM_REPLAY:
        ReplayCommand(session);
        break;
    case IDM_PASTE:
        PasteBegin(session);
        break;
    case IDM_REBOOT:
        SendRebootSession(session);
        break;
    case IDM_REFRESH:
        SendRefreshScreen(session);
        break;
    case IDM_ALT_SYSREQ:
    case IDM_CTRL_ESC:
    case IDM_CTRL_ALT_ESC:
    case IDM_ALT_ESC:
    case IDM_ALT_TAB:
    case IDM_CTRL_SHIFT_ESC:
        // The command id tells SendSpecialKey which key combination to send.
        SendSpecialKey(session, (UINT)command);
        break;
    default:
        break;
    }
}

// A Telnet host that answered with a refusal, or that no route reaches,
// was found all the same; "not found" is kept for failed look-ups.
static UINT TelnetFailureText(DWORD error)
{
    switch (error) {
    case WSAECONNREFUSED:
    case WSAECONNRESET:
        return IDS_HOST_REFUSED;
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
    case WSAETIMEDOUT:
        return IDS_HOST_UNREACHABLE;
    default:
        return IDS_HOST_NOT_FOUND;
    }
}

// SSH reports its own failures; a serial failure names the local device, a modem failure the
// host's address as unanswered, and any other type is sorted by TelnetFailureText.
static void ShowConnectFailure(TermSession *session, DWORD error)
{
    const HostEntry *host = session->host;
    if (session->connType == HOST_SSH) {
        ShowSshConnectFailure(MainWindow, host, error);
        return;
    }
    UINT textId;
    const char *insert;
    if (session->connType == HOST_SERIAL) {
        textId = IDS_CANT_OPEN;
        insert = Options.LocalDevice;
    } else if (session->connType == HOST_MODEM) {
        textId = IDS_NO_ANSWER;
        insert = host ? host->Address : "";
    } else {
        textId = TelnetFailureText(error);
        insert = host ? host->Address : "";
    }
    char *text = FormatResMessage(textId, insert);
    CenteredMessageBox(MainWindow, text ? text : "", LoadResString(IDS_ERROR), MB_OK | MB_ICONHAND);
    if (text)
        LocalFree(text);
}

// result 0 is success: the emulator and Telnet state start fresh, and the connect keys go out
// last, once the session shows as connected. On failure the log opened by ConnectCommand is
// stopped, the host forgotten, and with ExitOnDisconnect the main window is closed.
static void OnConnectDone(TermSession *session, DWORD_PTR result)
{
    session->connecting = 0;
    if (result == 0) {
        session->connected = 1;
        SetStatusText(session, LoadResString(IDS_CONNECTED));
        TermReset(session);
        TelnetReset(session);
        TermRepaint(session);
        UpdateCommandState(session);
        SendConnectKeys(session);
        return;
    }
    session->connected = 0;
    StopSessionLog(session);
    SetStatusText(session, LoadResString(IDS_NOT_CONNECTED));
    UpdateCommandState(session);
    ShowConnectFailure(session, (DWORD)result);
    session->host = NULL;
    if (ExitOnDisconnect)
        PostMessageA(MainWindow, WM_CLOSE, 0, 0);
}

static void OnConnectionClosed(TermSession *session, DWORD error)
{
    // The log ends with the session, a text log with its last screen.
    StopSessionLog(session);
    // An SSH session that ends without a fault is its shell's own end.
    UINT textId = session->connType == HOST_SSH && error == 0 ? IDS_SSH_SESSION_ENDED : IDS_CONNECTION_LOST;
    SetStatusText(session, LoadResString(IDS_NOT_CONNECTED));
    session->connecting = 0;
    session->connected = 0;
    session->host = NULL;
    TermRepaint(session);
    ShowLockIndicators(session, 0);
    UpdateCommandState(session);
    if (error == IO_ERROR_SEND_QUEUE_FULL && !session->userDisconnect) {
        // Said even when the program ends with the session: what was typed
        // or pasted did not all reach the host.
        MessageBeep(MB_ICONHAND);
        CenteredMessageBox(MainWindow, LoadResString(IDS_SEND_QUEUE_FULL), LoadResString(IDS_ERROR),
                           MB_OK | MB_ICONHAND);
    } else if (!session->userDisconnect && !ExitOnDisconnect) {
        MessageBeep(MB_ICONASTERISK);
        CenteredMessageBox(MainWindow, LoadResString(textId), LoadResString(IDS_STATUS),
                           MB_OK | MB_ICONASTERISK);
    }
    // Cleared for the next connection.
    session->userDisconnect = 0;
    // Otherwise the screen is reset for the next session.
    if (ExitOnDisconnect) {
        PostMessageA(MainWindow, WM_CLOSE, 0, 0);
    } else {
        TermReset(session);
        TermRepaint(session);
    }
}

// count is cut to IO_RECV_SIZE. Telnet data passes through TelnetReceive; other connection types
// feed the emulator directly. The log is checked after each piece.
static void OnData(TermSession *session, const BYTE *data, DWORD count)
{
    if (!data || count == 0)
        return;
    if (count > IO_RECV_SIZE)
        count = IO_RECV_SIZE;
    if (session->connType == HOST_TELNET)
        TelnetReceive(session, data, (int)count);
    else
        TermFeedBytes(session, data, (int)count);
    TermPaintPaced(session);
    CheckSessionLog(session);
}

static void OnIoNotify(TermSession *session, const IoNotify *notify)
{
    if (!notify)
        return;
    // notify->value means something different for each code: a status text, the connect result,
    // the close error, the byte count, or an SSH prompt.
    switch (notify->code) {
    case IO_STATUS:
        SetStatusText(session, (const char *)notify->value);
        break;
    case IO_CONNECT_DONE:
        OnConnectDone(session, notify->value);
        break;
    case IO_CLOSED:
        OnConnectionClosed(session, (DWORD)notify->value);
        break;
    case IO_ROOM:
        // The host takes bytes again: a waiting paste goes on at once.
        if (session->pasting)
            PasteStep(session);
        break;
    case IO_DATA:
        OnData(session, notify->data, (DWORD)notify->value);
        break;
    case IO_PROMPT:
        RunSshPrompt(MainWindow, (SshPrompt *)notify->value);
        break;
    default:
        break;
    }
}

static void OnPaint(TermSession *session)
{
    // Rows already marked dirty join the update region, so that clipping to
    // the region never clears a dirty flag of a row that was not painted.
    TermViewSync(session);
    // Row r spans r * lineHeight to (r + 1) * lineHeight: with lineHeight 16, row 3 covers pixels
    // 48 to 64.
    int lineHeight = session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading;
    RECT client;
    GetClientRect(session->hwnd, &client);
    for (int row = 0; row < session->rows; row++) {
        if (TermViewRow(session, row)->dirty) {
            RECT r = { 0, row * lineHeight, client.right, (row + 1) * lineHeight };
            InvalidateRect(session->hwnd, &r, FALSE);
        }
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(session->hwnd, &ps);
    if (!dc)
        return;
    // Rows inside the paint rectangle, such as those just uncovered, are marked dirty so they are
    // drawn too.
    MarkRowsInRect(session, &ps.rcPaint);
    PaintDirtyRows(session, dc);
    UpdateCaret(session);
    EndPaint(session->hwnd, &ps);
    UpdateHistoryScrollBar(session);
}

// The shown caret values are set to values that match no real caret, so UpdateCaret creates it
// anew.
static void OnSetFocus(TermSession *session)
{
    session->hasFocus = 1;
    session->shownCaretVisible = 0;
    session->shownCaretSize = -1;
    session->shownCaretCol = -1;
    session->shownCaretRow = -1;
    UpdateCaret(session);
}

static void OnKillFocus(TermSession *session)
{
    session->hasFocus = 0;
    // The caret belongs to the focus window, so it goes with the focus.
    DestroyCaret();
    KeyboardFocusLost(session);
}

static void OnSetFont(TermSession *session, HFONT font, BOOL redraw)
{
    SetTermFont(session, font);
    if (redraw) {
        InvalidateRect(session->hwnd, NULL, TRUE);
        UpdateWindow(session->hwnd);
    }
}

static LRESULT OnCreate(HWND hwnd)
{
    return TermSessionCreate(hwnd) ? 0 : -1;
}

// The clipboard watch ends while the window still exists; the user data is cleared before anything
// is freed, so later messages find no session. The log is closed without an error box, unlike
// StopSessionLog, and the session is freed last.
static void OnDestroy(HWND hwnd, TermSession *session)
{
    UnwatchClipboard(session);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (session->log) {
        KillTimer(hwnd, LOG_FLUSH_TIMER_ID);
        SessionLogClose(session->log, session, NULL);
        session->log = NULL;
    }
    PasteStop(session);
    FreeGlyphPicture();
    TermSessionFree(session);
}

// Shift+Page Up and Shift+Page Down page through history in VT sessions;
// a KORVAN host gets every key.
static bool HistoryPageKey(TermSession *session, WPARAM key)
{
    // Only VT100 sessions, with Shift down and Ctrl up, page history; any other key returns false
    // and goes to the host. A page is rows - 1 lines, as with the scroll bar.
    if (session->termType != TERM_VT100 || (key != VK_PRIOR && key != VK_NEXT)
        || !(GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_CONTROL) & 0x8000))
        return false;
    LONG page = session->rows > 1 ? session->rows - 1 : 1;
    TermScrollView(session, session->scrollBack + (key == VK_PRIOR ? page : -page));
    return true;
}

// A key that reaches the host brings the view back to the live screen.
static LRESULT KeyToHost(TermSession *session, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Any change of keysSent shows that the message sent something to the host.
    DWORD sent = session->keysSent;
    LRESULT result = (msg == WM_CHAR || msg == WM_SYSCHAR) ? KeyboardCharMessage(session, msg, wParam, lParam)
                                                          : KeyboardKeyMessage(session, msg, wParam, lParam);
    if (session->keysSent != sent)
        TermScrollView(session, 0);
    return result;
}

LRESULT CALLBACK TermWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // WM_CREATE comes before a session exists, so it is handled first.
    if (msg == WM_CREATE)
        return OnCreate(hwnd);
    TermSession *session = TermSessionOf(hwnd);
    if (!session)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY:
        // The replay file is closed before OnDestroy frees the session that holds its handle.
        EndReplayFile(session);
        OnDestroy(hwnd, session);
        return 0;
    case WM_SIZE:
        UpdateScrollBars(session, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_SETFOCUS:
        OnSetFocus(session);
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(session);
        return 0;
    case WM_PAINT:
        OnPaint(session);
        return 0;
    case WM_CLOSE:
        return TermCloseQuery(session);
    case WM_SETFONT:
        OnSetFont(session, (HFONT)wParam, LOWORD(lParam) != 0);
        return 0;
    case WM_COMMAND:
        OnCommand(session, wParam);
        return 0;
    case WM_KEYDOWN:
        if (HistoryPageKey(session, wParam))
            return 0;
        return KeyToHost(session, msg, wParam, lParam);
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        return KeyToHost(session, msg, wParam, lParam);
    case WM_TIMER:
        // Each timer is told apart by its id; any other id is ignored.
        if (wParam == PASTE_TIMER_ID)
            PasteStep(session);
        else if (wParam == PAINT_TIMER_ID)
            TermPaintTimer(session);
        else if (wParam == SELECT_SCROLL_TIMER_ID)
            SelectionScrollStep(session);
        else if (wParam == LOG_FLUSH_TIMER_ID)
            OnLogFlushTimer(session);
        else if (wParam == REPLAY_TIMER_ID)
            OnReplayTimer(session);
        return 0;
    case WM_HSCROLL:
        return 0;
    case WM_VSCROLL:
        OnVerticalScroll(session, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        // The casts keep the sign: wheel deltas and, during mouse capture, coordinates outside the
        // window can be negative.
        OnMouseWheel(session, (short)HIWORD(wParam));
        return 0;
    case WM_MOUSEMOVE:
        SelectionTrack(session, (short)LOWORD(lParam), (short)HIWORD(lParam));
        // After the selection code the mouse messages still go on to DefWindowProcA.
        break;
    case WM_LBUTTONDOWN:
        SelectionBegin(session, (short)LOWORD(lParam), (short)HIWORD(lParam));
        break;
    case WM_LBUTTONUP:
        SelectionEnd(session, (short)LOWORD(lParam), (short)HIWORD(lParam));
        break;
    case WM_RBUTTONDOWN:
        SelectionClear(session);
        break;
    case WM_IO_NOTIFY:
        OnIoNotify(session, (const IoNotify *)lParam);
        return 0;
    // WM_CLIPBOARDUPDATE comes from the format listener.
    case WM_CLIPBOARDUPDATE:
    case WM_INITMENUPOPUP:
        // Another program's copy, or the Edit menu about to open.
        UpdateCommandState(session);
        return 0;
    case WM_DRAWCLIPBOARD:
        OnDrawClipboard(session, wParam, lParam);
        return 0;
    case WM_CHANGECBCHAIN:
        OnChangeClipboardChain(session, (HWND)wParam, (HWND)lParam);
        return 0;
    case WM_PRINTER_ERROR:
        PrinterErrorPrompt(MainWindow, (int)wParam);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
