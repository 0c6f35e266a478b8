// ctest-lock: clipboard
// ctest-lock: desktop
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string.h>
#include "app/startup.h"
#include "app/mainwin.h"
#include "comm/iowin.h"
#include "print/printer.h"
#include "res/resource.h"
#include "settings/options.h"
#include "termwin/termwin.h"
#include "testutil.h"
#include "frame_doubles.h"
#include "box_answer.h"

// Records WM_CLOSE posted to the main window when a session ends under /D or /F.
static int ClosesPosted;
// Stands in for the main window in tests that set ExitOnDisconnect, so a posted WM_CLOSE is
// counted and swallowed instead of closing the real frame; every other message goes to
// DefWindowProcA.
static LRESULT CALLBACK SpyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE) {
        ClosesPosted++;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

static HostEntry TelnetHost = { 7, HOST_TELNET, TERM_KORVAN, "Main Office", "10.1.2.3", 23, "", "", "", "" };
static HostEntry ModemHost = { 8, HOST_MODEM, TERM_KORVAN, "Dial-up", "555-0123", 23, "", "", "", "" };
static HostEntry SerialHost = { 9, HOST_SERIAL, TERM_KORVAN, "Line", "", 23, "", "", "", "" };
static HostEntry Vt100Host = { 10, HOST_TELNET, TERM_VT100, "Unix", "unix.example", 23, "", "", "", "" };

// The build places the raster font beside the test programs; with it the
// frame is small enough to lie on the screen whole.
static bool AddRasterFont(void)
{
    // Three states: -1 not tried yet, 0 failed, 1 added, so the font file is loaded at most once
    // per process however many tests run.
    static int added = -1;
    if (added < 0) {
        char path[MAX_PATH];
        GetModuleFileNameA(NULL, path, sizeof path);
        // Overwrites the text after the last backslash of the test program's own path with the
        // font file name; this needs the module path to contain a backslash.
        lstrcpyA(strrchr(path, '\\') + 1, "DOSAPP.FON");
        // AddFontResourceA returns how many fonts it added, so any positive count counts as
        // success.
        added = AddFontResourceA(path) > 0;
    }
    return added > 0;
}

// Each test gets a fresh main window built by CreateMainWindow over reset doubles and globals;
// TearDown destroys it, so no session state carries from one test to the next.
class TermWindow : public testing::Test {
protected:
    HWND frame;
    HWND term;
    HWND status;
    HWND toolbar;
    TermSession *session;

    void SetUp() override
    {
        // Globals that steer connecting and exiting are cleared first, so a test that left
        // StartupHost or ExitOnDisconnect set cannot change the next one.
        ResetDoubles();
        StartupHost = NULL;
        ExitOnDisconnect = 0;
        ClosesPosted = 0;
        ZeroMemory(&Options, sizeof Options);
        // The frame position and status fields are set to -1 rather than the zero that ZeroMemory
        // left in them.
        Options.FrameStatus = Options.FrameTop = Options.FrameLeft = -1;
        Options.FrameBottom = Options.FrameRight = -1;
        Options.FontWidth = 8;
        Options.FontHeight = 16;
        // The face is named only when the font file loaded; otherwise FontName stays empty.
        if (AddRasterFont())
            lstrcpyA(Options.FontName, "KORVAN DOS");
        // The serial failure message quotes this device ("Can't open COM3").
        lstrcpyA(Options.LocalDevice, "COM3");
        // An ASSERT failing in SetUp ends the test before its body runs, so no test works with a
        // missing window or session.
        ASSERT_TRUE(CreateMainWindow(SW_SHOWNOACTIVATE));
        frame = MainWindow;
        term = GetDlgItem(frame, IDC_TERMWIN);
        status = GetDlgItem(frame, IDC_STATUSBAR);
        toolbar = GetDlgItem(frame, IDC_TOOLBAR);
        ASSERT_NE(nullptr, term);
        // Tests read and write this session's fields directly to set up states that would
        // otherwise need a live connection.
        session = TermSessionOf(term);
        ASSERT_NE(nullptr, session);
    }

    void TearDown() override
    {
        // Any message-box answer a test armed but did not use is dropped before the next test arms
        // its own.
        DisarmAnswer();
        DestroyWindow(frame);
        MainWindow = NULL;
        // Pumping briefly lets messages posted during destruction drain before the next SetUp
        // builds a new frame.
        PumpFor(10);
    }

    // Part 0 holds the connection status; the lock indicator tests read parts 1 to 3.
    std::string StatusText(int part = 0)
    {
        char text[128] = "";
        SendMessageA(status, SB_GETTEXTA, part, (LPARAM)text);
        return text;
    }

    std::string Title()
    {
        char text[256] = "";
        GetWindowTextA(frame, text, sizeof text);
        return text;
    }

public:
    bool MenuEnabled(UINT id)
    {
        // GetMenuState returns all bits set for an item that does not exist, so a missing id also
        // reads as not enabled.
        return (GetMenuState(GetMenu(frame), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
    }

    bool ButtonEnabled(UINT id)
    {
        return SendMessageA(toolbar, TB_ISBUTTONENABLED, id, 0) != 0;
    }

    // Builds the notification as if the connection window had sent it and delivers it
    // synchronously, so its effects are visible on return. The value depends on the code: an error
    // number for IO_CONNECT_DONE, a text pointer for IO_STATUS, a byte count for IO_DATA.
    void Notify(UINT code, DWORD_PTR value, BYTE *data = NULL)
    {
        IoNotify n = { session->ioWin, IDC_IOWIN, code, value, data };
        SendMessageA(term, WM_IO_NOTIFY, IDC_IOWIN, (LPARAM)&n);
    }

    // Setting StartupHost makes IDM_CONNECT skip the connect dialog; reporting IO_CONNECT_DONE
    // with error 0 then completes the attempt as a success.
    void Connect(HostEntry *host)
    {
        StartupHost = host;
        SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
        Notify(IO_CONNECT_DONE, 0);
    }
};

TEST_F(TermWindow, CreationBuildsSessionConnectionWindowAndIdleState)
{
    EXPECT_EQ(session->ioWin, GetDlgItem(term, IDC_IOWIN));
    EXPECT_EQ(status, session->statusBar);
    EXPECT_EQ(Options.FontHandle, session->font);
    // Creating the window opens the printer once and resets the Telnet engine and the emulator
    // once each.
    EXPECT_EQ(1, Doubles.printerOpens);
    EXPECT_EQ(1, Doubles.telnetResets);
    EXPECT_EQ(1, Doubles.termResets);
    EXPECT_EQ("Not connected", StatusText());
    EXPECT_EQ("KORVAN for Windows - Not connected", Title());
    EXPECT_TRUE(MenuEnabled(IDM_CONNECT));
    EXPECT_FALSE(MenuEnabled(IDM_DISCONNECT));
}

TEST_F(TermWindow, RefusedConnectionWindowRefusesTheFrame)
{
    HWND first = frame;
    // With the connection window refused, the second frame cannot be created; frame is put back so
    // TearDown destroys the window SetUp made.
    Doubles.refuseIoWindow = true;
    EXPECT_FALSE(CreateMainWindow(SW_SHOWNOACTIVATE));
    Doubles.refuseIoWindow = false;
    frame = first;
}

// Each row gives the session fields and clipboard content to set, then the enable state expected
// for each command and the title that results.
struct CommandStateCase {
    const char *name;
    DWORD connecting, connected, hasSelection, termType;
    bool clipboardText;
    bool connect, disconnect, copy, paste, korvanKeys;
    const char *title;
};

// For example, "korvan" (connected, no selection, empty clipboard) enables only Disconnect and the
// KORVAN keys; "vt100" with clipboard text enables Paste but not the KORVAN keys; "selectionIdle"
// enables Copy while not connected but keeps Paste off despite the text.
static const CommandStateCase CommandStates[] = {
    { "idle", 0, 0, 0, TERM_KORVAN, true, true, false, false, false, false, "KORVAN for Windows - Not connected" },
    { "connecting", 1, 0, 0, TERM_KORVAN, true, false, true, false, false, false, "KORVAN for Windows - Connecting" },
    { "korvan", 0, 1, 0, TERM_KORVAN, false, false, true, false, false, true, "KORVAN for Windows - Main Office" },
    { "korvanPaste", 0, 1, 1, TERM_KORVAN, true, false, true, true, true, true, "KORVAN for Windows - Main Office" },
    { "vt100", 0, 1, 0, TERM_VT100, true, false, true, false, true, false, "KORVAN for Windows - Main Office" },
    { "selectionIdle", 0, 0, 1, TERM_KORVAN, true, true, false, true, false, false, "KORVAN for Windows - Not connected" },
};

static void PutClipboardText(bool present)
{
    // Opening with no owner window and emptying first means that with present false the clipboard
    // ends up holding nothing.
    ASSERT_TRUE(OpenClipboard(NULL));
    EmptyClipboard();
    if (present) {
        // Six bytes: "hello" and its terminator; once SetClipboardData takes the handle, the
        // system owns the memory.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 6);
        memcpy(GlobalLock(memory), "hello", 6);
        GlobalUnlock(memory);
        SetClipboardData(CF_OEMTEXT, memory);
    }
    CloseClipboard();
}

TEST_F(TermWindow, CommandStateFollowsTheSession)
{
    // These commands are enabled only while a KORVAN-type session is connected, per the table's
    // korvanKeys column.
    static const UINT korvanOnly[] = { IDM_REFRESH, IDM_REBOOT, IDM_ALT_SYSREQ, IDM_CTRL_ESC,
                                       IDM_CTRL_ALT_ESC, IDM_ALT_ESC, IDM_ALT_TAB, IDM_CTRL_SHIFT_ESC };
    for (const CommandStateCase &c : CommandStates) {
        SCOPED_TRACE(c.name);
        PutClipboardText(c.clipboardText);
        session->connecting = c.connecting;
        session->connected = c.connected;
        session->hasSelection = c.hasSelection;
        session->termType = c.termType;
        // A host is set so that connected cases can show its name in the title.
        session->host = &TelnetHost;
        // Called directly so each case is checked right after its fields change, without waiting
        // for any message to trigger it.
        UpdateCommandState(session);
        EXPECT_EQ(c.connect, MenuEnabled(IDM_CONNECT));
        EXPECT_EQ(c.connect, ButtonEnabled(IDM_CONNECT));
        EXPECT_EQ(c.disconnect, MenuEnabled(IDM_DISCONNECT));
        EXPECT_EQ(c.disconnect, ButtonEnabled(IDM_DISCONNECT));
        EXPECT_EQ(c.copy, MenuEnabled(IDM_COPY));
        EXPECT_EQ(c.copy, ButtonEnabled(IDM_COPY));
        EXPECT_EQ(c.paste, MenuEnabled(IDM_PASTE));
        EXPECT_EQ(c.paste, ButtonEnabled(IDM_PASTE));
        for (UINT id : korvanOnly)
            EXPECT_EQ(c.korvanKeys, MenuEnabled(id)) << id;
        EXPECT_TRUE(MenuEnabled(IDM_OPTIONS));
        EXPECT_TRUE(MenuEnabled(IDM_EXIT));
        EXPECT_TRUE(MenuEnabled(IDM_ABOUT));
        EXPECT_EQ(c.title, Title());
    }
    // Puts the session back to idle and empties the clipboard so the last case's state does not
    // reach TearDown or later tests.
    session->connected = 0;
    session->connecting = 0;
    session->host = NULL;
    PutClipboardText(false);
}

// Carries the fixture and the expected state through PumpUntil's void pointer, so the predicate
// lambda can stay capture-free.
struct PasteStateWait {
    TermWindow *test;
    bool enabled;
};

// Another program's copy (here a window that is not the terminal window's)
// reaches the Paste button and menu item without anything else happening;
// text in any format counts, an empty clipboard greys them again.
TEST_F(TermWindow, PasteFollowsTheClipboardAsOtherProgramsChangeIt)
{
    Connect(&TelnetHost);
    // After a connect the terminal window watches clipboard changes; the steps below depend on
    // that.
    ASSERT_NE(0u, session->clipboardWatch);
    // The clipboard data is put there by this separate window, so each change comes from a window
    // other than the terminal's.
    HWND other = CreateHiddenWindow(DefWindowProcA);
    struct Step {
        const char *name;
        int format;   // 0 none, 1 OEM, 2 ANSI, 3 Unicode
        bool enabled;
    } steps[] = { { "emptied", 0, false }, { "OEM text", 1, true }, { "emptied again", 0, false },
                  { "Unicode text", 3, true }, { "emptied once more", 0, false }, { "ANSI text", 2, true } };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.format == 0)
            PutClipboardText(false);
        else if (step.format == 1)
            ASSERT_TRUE(SetClipboardOemText(other, "from elsewhere"));
        else if (step.format == 2)
            ASSERT_TRUE(SetClipboardAnsiText(other, "from elsewhere"));
        else
            ASSERT_TRUE(SetClipboardUnicodeText(other, L"from elsewhere"));
        PasteStateWait wait = { this, step.enabled };
        // Pumps messages until both the button and the menu item match, or 5000 ms pass, since the
        // clipboard update arrives as a posted message.
        EXPECT_TRUE(PumpUntil([](void *c) {
            PasteStateWait *w = (PasteStateWait *)c;
            return w->test->ButtonEnabled(IDM_PASTE) == w->enabled && w->test->MenuEnabled(IDM_PASTE) == w->enabled;
        }, &wait, 5000));
    }
    DestroyWindow(other);
}

// Opening the Edit menu also brings it up to date, whatever was heard of the
// clipboard before.
TEST_F(TermWindow, OpeningTheEditMenuRefreshesPaste)
{
    Connect(&TelnetHost);
    PutClipboardText(false);
    PumpFor(100);
    EXPECT_FALSE(ButtonEnabled(IDM_PASTE));
    // Deaf to the clipboard from here on.
    typedef BOOL(WINAPI * ListenerFn)(HWND);
    // Looked up at run time and cast through a plain function pointer type; removing the terminal
    // window as listener stops it hearing later clipboard changes.
    ListenerFn remove = (ListenerFn)(void (*)(void))GetProcAddress(GetModuleHandleA("user32.dll"),
                                                                   "RemoveClipboardFormatListener");
    ASSERT_TRUE(remove != NULL);
    ASSERT_TRUE(remove(term));
    PutClipboardText(true);
    PumpFor(200);
    // After 200 ms of pumping, Paste still being off shows that nothing but the removed listener
    // had been updating it.
    EXPECT_FALSE(MenuEnabled(IDM_PASTE)) << "still heard of the clipboard";
    HMENU edit = GetSubMenu(GetMenu(frame), 1);
    // WM_INITMENUPOPUP for the Edit submenu at position 1 makes the window reread the clipboard,
    // enabling both the menu item and the button.
    SendMessageA(frame, WM_INITMENUPOPUP, (WPARAM)edit, 1);
    EXPECT_TRUE(MenuEnabled(IDM_PASTE));
    EXPECT_TRUE(ButtonEnabled(IDM_PASTE));
    PutClipboardText(false);
    SendMessageA(frame, WM_INITMENUPOPUP, (WPARAM)edit, 1);
    EXPECT_FALSE(MenuEnabled(IDM_PASTE));
}

TEST_F(TermWindow, CloseQueryWhenIdleMayClose)
{
    // An idle session answers the close query with 1 and sends nothing to the connection.
    EXPECT_EQ(1, SendMessageA(term, WM_CLOSE, 0, 0));
    EXPECT_TRUE(Doubles.io.empty());
}

TEST_F(TermWindow, CloseQueryWhileConnectedAsksFirst)
{
    Connect(&TelnetHost);
    Doubles.io.clear();
    struct {
        UINT answer;
        LRESULT result;
    } cases[] = { { IDNO, 2 }, { IDCANCEL, 2 }, { IDYES, 1 } };
    for (auto &c : cases) {
        ArmAnswer(c.answer);
        EXPECT_EQ(c.result, SendMessageA(term, WM_CLOSE, 0, 0));
        EXPECT_EQ(1, Answer.shown);
        EXPECT_STREQ("Are you sure you want to disconnect?", Answer.text);
        EXPECT_STREQ("Confirmation", Answer.caption);
    }
    EXPECT_EQ(std::vector<UINT>{ WM_IO_DISCONNECT }, IoMessages());
    // The flag marks the end as the user's own, so the IO_CLOSED that follows is not reported as a
    // lost connection.
    EXPECT_EQ(1u, session->userDisconnect);
}

TEST_F(TermWindow, FrameStaysOpenWhenTheCloseIsRefused)
{
    Connect(&TelnetHost);
    ArmAnswer(IDNO);
    // Answering No to the confirmation stops the frame closing and leaves the connection up.
    SendMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(1u, session->connected);
}

TEST_F(TermWindow, StartupHostConnectsOnceAndIsConsumed)
{
    StartupHost = &TelnetHost;
    SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    // The startup host is used once and cleared, so a later Connect goes through the dialog
    // instead.
    EXPECT_EQ(nullptr, StartupHost);
    ASSERT_EQ(1u, Doubles.io.size());
    EXPECT_EQ((UINT)WM_IO_CONNECT, Doubles.io[0].msg);
    EXPECT_EQ(&TelnetHost, Doubles.io[0].host);
    EXPECT_EQ(&TelnetHost, session->host);
    EXPECT_EQ(1u, session->connecting);
    // The connection and terminal types are copied from the host entry when the request starts.
    EXPECT_EQ((DWORD)HOST_TELNET, session->connType);
    EXPECT_EQ((DWORD)TERM_KORVAN, session->termType);
    EXPECT_EQ("KORVAN for Windows - Connecting", Title());
    EXPECT_EQ(0, Doubles.connectDialogRuns);
    // While the request runs, another Connect does nothing.
    SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    EXPECT_EQ(1u, Doubles.io.size());
}

TEST_F(TermWindow, ConnectWithoutStartupHostAsksTheDialog)
{
    // With no startup host and the dialog returning no host, nothing is requested and the session
    // stays idle.
    SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    EXPECT_EQ(1, Doubles.connectDialogRuns);
    EXPECT_TRUE(Doubles.io.empty());
    EXPECT_EQ(0u, session->connecting);
    Doubles.connectDialogHost = &Vt100Host;
    SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    ASSERT_EQ(1u, Doubles.io.size());
    EXPECT_EQ(&Vt100Host, Doubles.io[0].host);
    EXPECT_EQ((DWORD)TERM_VT100, session->termType);
}

TEST_F(TermWindow, FrameForwardsOnlyPlainCommands)
{
    StartupHost = &TelnetHost;
    // A nonzero high word (the notification code) makes the frame drop the command, so no connect
    // request is made.
    SendMessageA(frame, WM_COMMAND, MAKEWPARAM(IDM_CONNECT, 1), 0);
    EXPECT_TRUE(Doubles.io.empty());
    SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    EXPECT_EQ(1u, Doubles.io.size());
}

TEST_F(TermWindow, ConnectedShowsStatusTitleAndResets)
{
    StartupHost = &TelnetHost;
    SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    // The status text is taken from the pointer passed as the value and shown in part 0.
    Notify(IO_STATUS, (DWORD_PTR) "Looking up host: 10.1.2.3");
    EXPECT_EQ("Looking up host: 10.1.2.3", StatusText());
    // Counts are taken here so the connect's own resets show as exactly one more each.
    int termResets = Doubles.termResets, telnetResets = Doubles.telnetResets;
    Notify(IO_CONNECT_DONE, 0);
    EXPECT_EQ(1u, session->connected);
    EXPECT_EQ(0u, session->connecting);
    EXPECT_EQ("Connected", StatusText());
    EXPECT_EQ("KORVAN for Windows - Main Office", Title());
    EXPECT_EQ(termResets + 1, Doubles.termResets);
    EXPECT_EQ(telnetResets + 1, Doubles.telnetResets);
    EXPECT_FALSE(MenuEnabled(IDM_CONNECT));
    EXPECT_TRUE(MenuEnabled(IDM_DISCONNECT));
    EXPECT_TRUE(MenuEnabled(IDM_REFRESH));
    // A Telnet host gets nothing at connect time.
    EXPECT_EQ(std::vector<UINT>{ WM_IO_CONNECT }, IoMessages());
}

TEST_F(TermWindow, ModemKorvanSessionSendsTheConnectByte)
{
    Connect(&ModemHost);
    ASSERT_EQ(2u, Doubles.io.size());
    EXPECT_EQ((UINT)WM_IO_SEND, Doubles.io[1].msg);
    // A modem host with a KORVAN terminal sends a single byte right after connecting, recorded as
    // the second request.
    EXPECT_EQ(std::string("\x9c"), Doubles.io[1].bytes);
}

struct FailureCase {
    HostEntry *host;
    DWORD error;
    const char *text;
};

TEST_F(TermWindow, FailedConnectShowsTheMessageOfItsConnectionTypeAndOutcome)
{
    // Telnet error numbers fall into three messages that quote the address; every modem failure
    // reads "No answer" with the number, and every serial failure reads "Can't open" with
    // Options.LocalDevice, whatever the error.
    FailureCase cases[] = {
        { &TelnetHost, 11001, "Host 10.1.2.3 not found!" },        // look-up: no such name
        { &TelnetHost, 11004, "Host 10.1.2.3 not found!" },        // look-up: no address
        { &TelnetHost, 10061, "Host 10.1.2.3 refused the connection." },
        { &TelnetHost, 10054, "Host 10.1.2.3 refused the connection." },
        { &TelnetHost, 10065, "Host 10.1.2.3 cannot be reached." },
        { &TelnetHost, 10051, "Host 10.1.2.3 cannot be reached." },
        { &TelnetHost, 10060, "Host 10.1.2.3 cannot be reached." },
        { &ModemHost, 21, "No answer from 555-0123" },
        { &ModemHost, 10061, "No answer from 555-0123" },
        { &SerialHost, 2, "Can't open COM3" },
        { &SerialHost, 10061, "Can't open COM3" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        StartupHost = c.host;
        SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
        // The answer is armed after the connect request and before the failure, so the error box
        // it raises gets IDOK.
        ArmAnswer(IDOK);
        Notify(IO_CONNECT_DONE, c.error);
        EXPECT_EQ(1, Answer.shown);
        EXPECT_STREQ(c.text, Answer.text) << c.error;
        EXPECT_STREQ("Error", Answer.caption);
        // Each failure returns the session to idle, which lets the next case connect again from
        // the same window.
        EXPECT_EQ(nullptr, session->host);
        EXPECT_EQ(0u, session->connected);
        EXPECT_EQ(0u, session->connecting);
        EXPECT_EQ("Not connected", StatusText());
        EXPECT_EQ("KORVAN for Windows - Not connected", Title());
        EXPECT_TRUE(MenuEnabled(IDM_CONNECT));
        EXPECT_TRUE(ButtonEnabled(IDM_CONNECT));
    }
    // ExitOnDisconnect is 0, so no failure posts a close even after pumping.
    PumpFor(20);
    EXPECT_EQ(0, ClosesPosted);
}

TEST_F(TermWindow, EndOfSessionClosesTheProgramWithExitOnDisconnect)
{
    HWND spy = CreateHiddenWindow(SpyProc);
    // The spy is made MainWindow, so the close the session posts reaches it rather than the frame.
    MainWindow = spy;
    ExitOnDisconnect = 1;
    // A failed attempt: the error is shown, then the frame is closed.
    StartupHost = &TelnetHost;
    SendMessageA(term, WM_COMMAND, IDM_CONNECT, 0);
    ArmAnswer(IDOK);
    Notify(IO_CONNECT_DONE, 10061);
    EXPECT_EQ(1, Answer.shown);
    PumpFor(20);
    // The close is posted, not sent, so it is counted only once PumpFor has dispatched it.
    EXPECT_EQ(1, ClosesPosted);
    // A lost connection: no box, the frame is closed.
    StartupHost = &TelnetHost;
    SendMessageA(term, WM_COMMAND, IDM_CONNECT, 0);
    Notify(IO_CONNECT_DONE, 0);
    int resets = Doubles.termResets;
    ArmAnswer(IDOK);
    Notify(IO_CLOSED, 0);
    PumpFor(100);
    EXPECT_EQ(0, Answer.shown);
    EXPECT_EQ(2, ClosesPosted);
    // A lost connection under ExitOnDisconnect leaves the emulator as it was; without it the host
    // drop test sees one more terminal reset.
    EXPECT_EQ(resets, Doubles.termResets);
    MainWindow = frame;
    DestroyWindow(spy);
}

TEST_F(TermWindow, HostDropReportsTheLostConnection)
{
    // Value 6 sets bits 2 and 4, which the lock indicator test maps to NUM and CAPS.
    session->lockLeds = 6;
    Connect(&TelnetHost);
    ShowLockIndicators(session, 6);
    EXPECT_EQ("NUM", StatusText(1));
    EXPECT_EQ("CAPS", StatusText(2));
    int resets = Doubles.termResets;
    ArmAnswer(IDOK);
    Notify(IO_CLOSED, 0);
    EXPECT_EQ(1, Answer.shown);
    EXPECT_STREQ("Connection to host has been lost", Answer.text);
    EXPECT_STREQ("Status", Answer.caption);
    EXPECT_EQ("Not connected", StatusText());
    // Losing the connection clears all three indicator parts as well as the host.
    EXPECT_EQ("", StatusText(1));
    EXPECT_EQ("", StatusText(2));
    EXPECT_EQ("", StatusText(3));
    EXPECT_EQ(nullptr, session->host);
    EXPECT_EQ(resets + 1, Doubles.termResets);
    EXPECT_EQ("KORVAN for Windows - Not connected", Title());
}

// A host that took nothing for too long: the session ends with a message of
// its own, shown also when the program ends with the session, not when the
// user was disconnecting anyway.
TEST_F(TermWindow, FullSendQueueEndsTheSessionWithItsOwnMessage)
{
    HWND spy = CreateHiddenWindow(SpyProc);
    struct {
        bool exitOnDisconnect, userDisconnect;
        int shown, closes;
    } cases[] = { { false, false, 1, 0 }, { true, false, 1, 1 }, { false, true, 0, 0 } };
    for (auto &c : cases) {
        // The trace number names the case: exitOnDisconnect*2 + userDisconnect gives 0, 2 and 1
        // for the three rows.
        SCOPED_TRACE(c.exitOnDisconnect * 2 + c.userDisconnect);
        ClosesPosted = 0;
        // Only the exit case routes the close to the spy; the others keep the real frame as
        // MainWindow.
        MainWindow = c.exitOnDisconnect ? spy : frame;
        ExitOnDisconnect = c.exitOnDisconnect;
        Connect(&TelnetHost);
        // A disconnect the user already started hides the box and posts no close, even though the
        // queue-full error is the same.
        session->userDisconnect = c.userDisconnect;
        ArmAnswer(IDOK);
        Notify(IO_CLOSED, IO_ERROR_SEND_QUEUE_FULL);
        PumpFor(50);
        EXPECT_EQ(c.shown, Answer.shown);
        if (c.shown) {
            EXPECT_STREQ("The host stopped accepting what is sent to it; the connection has been ended.", Answer.text);
            EXPECT_STREQ("Error", Answer.caption);
        }
        EXPECT_EQ(c.closes, ClosesPosted);
        EXPECT_EQ(0u, session->connected);
        EXPECT_EQ("Not connected", StatusText());
    }
    MainWindow = frame;
    ExitOnDisconnect = 0;
    DestroyWindow(spy);
}

// Totals the bytes of every WM_IO_SEND request recorded, ignoring other requests.
static size_t SentBytes(void)
{
    size_t n = 0;
    for (const IoRequest &r : Doubles.io)
        n += r.msg == WM_IO_SEND ? r.bytes.size() : 0;
    return n;
}

// Word from the connection that it takes bytes again moves a waiting paste on
// at once, without waiting for the next tick.
TEST_F(TermWindow, RoomFromTheConnectionMovesAWaitingPasteOn)
{
    Connect(&TelnetHost);
    Doubles.io.clear();
    // 250 spaces, which come to 500 bytes sent; with the 8 release bytes the whole paste is 508.
    ASSERT_TRUE(SetClipboardOemText(term, std::string(250, ' ')));
    // With no room, the paste starts but sends nothing and stays pending.
    Doubles.sendRoom = 0;
    SendMessageA(frame, WM_COMMAND, IDM_PASTE, 0);
    EXPECT_EQ(0u, SentBytes());
    EXPECT_EQ(1u, session->pasting);
    Doubles.sendRoom = IO_SEND_HIGH_WATER;
    Notify(IO_ROOM, IO_SEND_HIGH_WATER);
    // Each move sends 100 bytes; the first is 8 release bytes plus 46 spaces at 2 bytes each (8 +
    // 92 = 100).
    EXPECT_EQ(100u, SentBytes());   // the releases and 46 spaces
    Notify(IO_ROOM, IO_SEND_HIGH_WATER);
    EXPECT_EQ(200u, SentBytes());
    // The timer message moves the paste on by the same 100 bytes as word of room does.
    SendMessageA(term, WM_TIMER, 1, 0);
    EXPECT_EQ(300u, SentBytes());
    // The 1000-byte cap ends the loop if the paste never finishes.
    while (session->pasting && SentBytes() < 1000)
        Notify(IO_ROOM, IO_SEND_HIGH_WATER);
    EXPECT_EQ(0u, session->pasting);
    EXPECT_EQ(8u + 500u, SentBytes());
    // With no paste running it changes nothing.
    Notify(IO_ROOM, IO_SEND_HIGH_WATER);
    EXPECT_EQ(8u + 500u, SentBytes());
}

TEST_F(TermWindow, UserDisconnectIsNotReported)
{
    Connect(&TelnetHost);
    Doubles.io.clear();
    ArmAnswer(IDYES);
    // Disconnecting a connected session asks first; Yes sends a single disconnect request.
    SendMessageA(frame, WM_COMMAND, IDM_DISCONNECT, 0);
    EXPECT_EQ(1, Answer.shown);
    EXPECT_EQ(std::vector<UINT>{ WM_IO_DISCONNECT }, IoMessages());
    ArmAnswer(IDOK);
    Notify(IO_CLOSED, 0);
    PumpFor(100);
    // A close that follows the user's own disconnect shows no box and clears the flag.
    EXPECT_EQ(0, Answer.shown);
    EXPECT_EQ(0u, session->userDisconnect);
}

TEST_F(TermWindow, DisconnectAnsweredNoKeepsTheConnection)
{
    Connect(&TelnetHost);
    Doubles.io.clear();
    ArmAnswer(IDNO);
    SendMessageA(frame, WM_COMMAND, IDM_DISCONNECT, 0);
    // Answering No sends nothing and leaves the flag clear.
    EXPECT_TRUE(Doubles.io.empty());
    EXPECT_EQ(0u, session->userDisconnect);
}

TEST_F(TermWindow, DisconnectWhileConnectingCancelsWithoutAQuestion)
{
    StartupHost = &TelnetHost;
    SendMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    Doubles.io.clear();
    // While connecting, Disconnect cancels at once without the confirmation box.
    SendMessageA(frame, WM_COMMAND, IDM_DISCONNECT, 0);
    EXPECT_EQ(std::vector<UINT>{ WM_IO_DISCONNECT }, IoMessages());
    EXPECT_EQ(1u, session->userDisconnect);
    // When idle it does nothing.
    Notify(IO_CLOSED, 0);
    Doubles.io.clear();
    SendMessageA(frame, WM_COMMAND, IDM_DISCONNECT, 0);
    EXPECT_TRUE(Doubles.io.empty());
}

TEST_F(TermWindow, TelnetBlocksGoToTheEngineWholeOthersToTheEmulator)
{
    Connect(&TelnetHost);
    BYTE block[] = { 'a', 255, 255, 'b', 255, 253, 6 };
    Notify(IO_DATA, sizeof block, block);
    // On a Telnet host the block reaches the Telnet engine as one unsplit piece and the emulator
    // gets none of it.
    EXPECT_EQ(std::vector<std::string>{ std::string((char *)block, sizeof block) }, Doubles.telnetBlocks);
    EXPECT_EQ("", Doubles.fed);
    // Marking the close as the user's keeps it from raising a box before the second half.
    session->userDisconnect = 1;
    Notify(IO_CLOSED, 0);

    // The doubles are reset so the serial half counts from zero.
    ResetDoubles();
    Connect(&SerialHost);
    Notify(IO_DATA, sizeof block, block);
    EXPECT_TRUE(Doubles.telnetBlocks.empty());
    // On a serial host the same bytes go straight to the emulator.
    EXPECT_EQ(std::string((char *)block, sizeof block), Doubles.fed);
}

// Counts the rows of the live screen, as given by session->rows, whose dirty flag is set.
static int DirtyRowCount(const TermSession *session)
{
    int dirty = 0;
    for (int r = 0; r < session->rows; r++)
        dirty += session->rowTable[r]->dirty != 0;
    return dirty;
}

// Painting is paced: a block paints at its end only when a frame has passed
// since the last paint; otherwise the paint timer paints once data stops.
TEST_F(TermWindow, BlocksPaintAtMostOnceAFrameAndTheTimerPaintsTheRest)
{
    Connect(&SerialHost);
    PumpFor(50);
    // The double asks for a repaint after each byte, so the block ends with a paint request.
    Doubles.repaintPerByte = true;
    BYTE block[] = { 'x', 'y' };
    session->rowTable[4]->dirty = 1;
    // Backdating the last paint by 1000 ms makes more than a frame pass, so the block paints at
    // its end.
    session->lastPaintTick = GetTickCount() - 1000;
    Notify(IO_DATA, sizeof block, block);
    EXPECT_EQ(0, DirtyRowCount(session));
    EXPECT_EQ(0u, session->paintDue);

    // Right after that paint the next block waits for the timer.
    session->rowTable[5]->dirty = 1;
    Notify(IO_DATA, sizeof block, block);
    // Checked only while still inside the frame, so a slow machine that let a frame pass does not
    // fail the test.
    if (GetTickCount() - session->lastPaintTick < PAINT_FRAME_MS) {
        EXPECT_EQ(1u, session->rowTable[5]->dirty);
        EXPECT_EQ(1u, session->paintDue);
    }
    // Once data stops, the paint timer paints the waiting row and then clears both the due flag
    // and its timer.
    EXPECT_TRUE(PumpUntil([](void *s) { return DirtyRowCount((TermSession *)s) == 0; }, session, 5000));
    EXPECT_EQ(0u, session->paintDue);
    EXPECT_EQ(0u, session->paintTimerSet);

    // Without a repaint request a block leaves bulk marks for later.
    Doubles.repaintPerByte = false;
    // With no repaint request the dirty row is left for a later paint even though a frame has
    // passed.
    session->rowTable[4]->dirty = 1;
    session->lastPaintTick = GetTickCount() - 1000;
    Notify(IO_DATA, sizeof block, block);
    EXPECT_EQ(1u, session->rowTable[4]->dirty);
}

// Anything the core sends to the host leaves only after the screen received
// before it is painted (a TIMING-MARK answer means "all drawn").
TEST_F(TermWindow, RepliesToTheHostLeaveAfterThePaint)
{
    Connect(&TelnetHost);
    PumpFor(50);
    Doubles.io.clear();
    Doubles.dirtyAtSend.clear();
    session->rowTable[9]->dirty = 1;
    // A paint just happened, so this repaint request only marks a paint as due.
    session->lastPaintTick = GetTickCount();
    session->frontEnd->repaint(session);
    EXPECT_EQ(1u, session->paintDue);
    BYTE reply[] = { 255, 252, 6 };
    // Sending to the host first paints what is due, so the double records zero dirty rows at send
    // time and the due flag is cleared.
    session->frontEnd->sendToHost(session, reply, sizeof reply);
    ASSERT_EQ(1u, Doubles.dirtyAtSend.size());
    EXPECT_EQ(0, Doubles.dirtyAtSend[0]);
    EXPECT_EQ(0u, session->paintDue);
    ASSERT_FALSE(Doubles.io.empty());
    EXPECT_EQ(std::string((char *)reply, sizeof reply), Doubles.io.back().bytes);
}

TEST_F(TermWindow, UnknownNotificationsAndCommandsAreIgnored)
{
    // Codes 0, 7 and 0xFFFF are unknown; none of them sends anything or changes the status.
    Notify(0, 0);
    Notify(7, 0);
    Notify(0xFFFF, 0);
    // An SSH prompt notification without its record asks nothing.
    Notify(5, 0);
    // Options sent to the terminal window, and an unknown id, are ignored there.
    SendMessageA(term, WM_COMMAND, IDM_OPTIONS, 0);
    SendMessageA(term, WM_COMMAND, 12345, 0);
    EXPECT_TRUE(Doubles.io.empty());
    EXPECT_EQ("Not connected", StatusText());
}

TEST_F(TermWindow, PrinterErrorsArePromptedForTheirChannel)
{
    // The channel in wParam is passed on to the printer prompt.
    SendMessageA(term, WM_PRINTER_ERROR, 1, 0);
    EXPECT_EQ(std::vector<int>{ 1 }, Doubles.printerPrompts);
}

TEST_F(TermWindow, LockIndicatorsFollowTheirBits)
{
    struct {
        BYTE bits;
        const char *num, *caps, *scrl;
    } cases[] = {
        { 0, "", "", "" }, { 1, "", "", "SCRL" }, { 2, "NUM", "", "" },
        { 4, "", "CAPS", "" }, { 7, "NUM", "CAPS", "SCRL" }, { 0xF8, "", "", "" },
    };
    for (auto &c : cases) {
        ShowLockIndicators(session, c.bits);
        EXPECT_EQ(c.num, StatusText(1)) << (int)c.bits;
        EXPECT_EQ(c.caps, StatusText(2)) << (int)c.bits;
        EXPECT_EQ(c.scrl, StatusText(3)) << (int)c.bits;
    }
}

TEST_F(TermWindow, HistoryBarAlwaysAndHorizontalBarOnlyWhenTheGridIsTooWide)
{
    int bar = GetSystemMetrics(SM_CXVSCROLL);
    // The grid is 80 columns by 25 rows measured in the session's font.
    int gridWidth = 80 * session->textMetrics.tmMaxCharWidth;
    int gridHeight = 25 * (session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading);
    struct {
        int width, height;
        bool horizontal;
    } cases[] = {
        { gridWidth + bar + 50, gridHeight + 50, false },
        { gridWidth / 2, gridHeight + 50, true },
        { gridWidth / 2, gridHeight / 2, true },
        { gridWidth + bar, gridHeight, false },
    };
    for (auto &c : cases) {
        MoveWindow(term, 0, 0, c.width, c.height, TRUE);
        LONG style = GetWindowLongA(term, GWL_STYLE);
        EXPECT_EQ(c.horizontal, (style & WS_HSCROLL) != 0) << c.width << " x " << c.height;
        // The vertical bar stays in every size.
        EXPECT_TRUE(style & WS_VSCROLL) << c.width << " x " << c.height;
    }
}

TEST_F(TermWindow, FocusCreatesTheCaretAndLosingItDestroysIt)
{
    Connect(&TelnetHost);
    session->caretVisible = 1;
    session->caretSize = 100;
    session->cursorRow = 3;
    session->cursorCol = 5;
    // Focus creates the caret from the session's caret fields; its x is column × character width,
    // here 5 × tmMaxCharWidth.
    SendMessageA(term, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(1u, session->hasFocus);
    POINT p;
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(5 * session->textMetrics.tmMaxCharWidth, p.x);
    EXPECT_EQ(1, session->shownCaretVisible);
    SendMessageA(term, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(0u, session->hasFocus);
    // Focus a second time creates the caret again from the same size and row.
    SendMessageA(term, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(100, session->shownCaretSize);
    EXPECT_EQ(3, session->shownCaretRow);
    SendMessageA(term, WM_KILLFOCUS, 0, 0);
}

TEST_F(TermWindow, SetFontTakesTheNewMetrics)
{
    // An empty face name leaves the choice of face to GDI; the font is measured the same way below
    // to compare heights.
    HFONT font = CreateFontA(20, 10, 0, 0, FW_NORMAL, 0, 0, 0, OEM_CHARSET, 0, 0, 0, 0x31, "");
    SendMessageA(term, WM_SETFONT, (WPARAM)font, 1);
    EXPECT_EQ(font, session->font);
    HDC dc = GetDC(term);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(term, dc);
    EXPECT_EQ(tm.tmHeight, session->textMetrics.tmHeight);
    // The option font is set back before the test font is deleted, so the session does not keep a
    // deleted handle.
    SendMessageA(term, WM_SETFONT, (WPARAM)Options.FontHandle, 0);
    DeleteObject(font);
}

// Only a raster font whose characters all advance by one cell is painted
// without an advance array; the answer follows every font change.
TEST_F(TermWindow, SetFontDecidesWhetherTextNeedsAdvances)
{
    ASSERT_TRUE(AddRasterFont());
    HFONT raster = CreateFontA(16, 8, 0, 0, FW_NORMAL, 0, 0, 0, OEM_CHARSET, 0, 0, 0, 0x31, "KORVAN DOS");
    HFONT scalable = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_TT_ONLY_PRECIS, 0, 0, 0x31,
                                 "Courier New");
    SendMessageA(term, WM_SETFONT, (WPARAM)raster, 0);
    // The raster font advances every character by one cell, so text is painted without advances.
    EXPECT_EQ(1u, session->cellAdvance);
    SendMessageA(term, WM_SETFONT, (WPARAM)scalable, 0);
    // Checked only when GDI actually delivered a TrueType font for this request.
    if (session->textMetrics.tmPitchAndFamily & TMPF_TRUETYPE) {
        EXPECT_EQ(0u, session->cellAdvance);
    }
    // With no font the session falls back to painting with advances.
    SendMessageA(term, WM_SETFONT, (WPARAM)NULL, 0);
    EXPECT_EQ(0u, session->cellAdvance);
    SendMessageA(term, WM_SETFONT, (WPARAM)Options.FontHandle, 0);
    DeleteObject(raster);
    DeleteObject(scalable);
}

TEST_F(TermWindow, PaintCycleAlsoPaintsRowsAlreadyMarkedDirty)
{
    // Flushes the first paint so only the paint below is measured.
    UpdateWindow(term);
    int cw = session->textMetrics.tmMaxCharWidth;
    int lh = session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading;
    ScreenCell &cell = session->rowTable[10]->cells[3];
    cell.ch = ' ';
    cell.attr = 0x40;
    session->rowTable[10]->dirty = 1;
    // The system asks for row 0 only; row 10 waits for its repaint.
    RECT top = { 0, 0, 80 * cw, lh };
    InvalidateRect(term, &top, FALSE);
    UpdateWindow(term);
    // The paint for row 0 also painted row 10, already marked dirty, and cleared its flag.
    EXPECT_EQ(0u, session->rowTable[10]->dirty);
    HDC dc = GetDC(term);
    // The point is one pixel inside cell (10, 3), so it shows the cell's background from attribute
    // 0x40.
    EXPECT_EQ(RGB(128, 0, 0), GetPixel(dc, 3 * cw + 1, 10 * lh + 1));
    ReleaseDC(term, dc);
}

TEST_F(TermWindow, AreaBeyondTheGridIsBlack)
{
    int cw = session->textMetrics.tmMaxCharWidth;
    int lh = session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading;
    // The history bar takes the window's right edge; between it and the
    // grid the area is black. Read below the frame's toolbar, which is wider
    // than the grid by the bar.
    MoveWindow(term, 0, 0, 80 * cw + GetSystemMetrics(SM_CXVSCROLL) + 30, 25 * lh + 20, TRUE);
    UpdateWindow(term);
    HDC dc = GetDC(term);
    // The three points lie right of the grid, below it, and in the corner between.
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 80 * cw + 10, 12 * lh));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 5, 25 * lh + 10));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 80 * cw + 25, 25 * lh + 15));
    ReleaseDC(term, dc);
}

// 60 rows of history, row i starting with 'A' + i % 26.
static void FillHistory(TermSession *session)
{
    ScreenRow row;
    ZeroMemory(&row, sizeof row);
    for (int i = 0; i < 60; i++) {
        row.cells[0].ch = (BYTE)('A' + i % 26);
        HistoryPushRow(&session->history, &row);
    }
}

static void SetShift(bool down)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    // Both shift entries get the down bit in the thread's keyboard state, which is where the
    // window's key handling reads it.
    keys[VK_SHIFT] = keys[VK_LSHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

TEST_F(TermWindow, WheelAndScrollBarMoveTheViewThroughHistory)
{
    Options.HistoryLines = 100;
    Connect(&TelnetHost);
    // The history takes its capacity from Options.HistoryLines when the session connects.
    ASSERT_EQ(100, session->history.capacity);
    FillHistory(session);
    struct {
        UINT msg;
        WPARAM wParam;
        LONG back;
    } steps[] = {
        { WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 3 },
        { WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 3 },     // half a notch waits for the other half
        { WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 6 },
        { WM_VSCROLL, SB_LINEUP, 7 },
        { WM_VSCROLL, SB_PAGEUP, 31 },               // a page less one line
        { WM_VSCROLL, SB_LINEDOWN, 30 },
        { WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(SHORT)-240), 24 },
        { WM_VSCROLL, SB_TOP, 60 },
        { WM_VSCROLL, SB_LINEUP, 60 },               // no further than history holds
        { WM_VSCROLL, SB_PAGEDOWN, 36 },
        { WM_VSCROLL, SB_BOTTOM, 0 },
        { WM_VSCROLL, SB_LINEDOWN, 0 },
    };
    for (auto &s : steps) {
        SendMessageA(term, s.msg, s.wParam, 0);
        EXPECT_EQ(s.back, session->scrollBack) << s.msg << " " << s.wParam;
        SCROLLINFO info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(term, SB_VERT, &info));
        EXPECT_EQ(0, info.nMin);
        // The range is the 60 history rows plus the 25 screen rows, less one, and the position
        // counts down from the top as the view moves back.
        EXPECT_EQ(60 + 24, info.nMax);
        EXPECT_EQ(25u, info.nPage);
        EXPECT_EQ(60 - s.back, info.nPos);
    }
    SendMessageA(term, WM_VSCROLL, SB_TOP, 0);
    // At the top the view's first row is the oldest pushed ('A') and row 24 shows 'A' + 24.
    EXPECT_EQ('A', TermViewRow(session, 0)->cells[0].ch);
    EXPECT_EQ('A' + 24, TermViewRow(session, 24)->cells[0].ch);
}

TEST_F(TermWindow, AKeyForTheHostReturnsToTheLiveScreenAndShiftPageKeysPageInVtOnly)
{
    Options.HistoryLines = 100;
    struct {
        HostEntry *host;
        bool pages;
    } cases[] = { { &TelnetHost, false }, { &Vt100Host, true } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.host->Name);
        Connect(c.host);
        FillHistory(session);
        SetShift(true);
        // The lParam holds a repeat count of 1, a scan code in bits 16 to 23 and the extended-key
        // flag in bit 24.
        SendMessageA(term, WM_KEYDOWN, VK_PRIOR, 1 | (0x49 << 16) | (1 << 24));
        // Shift with Page Up or Page Down pages the history by 24 rows only for a VT100 terminal;
        // a KORVAN session leaves the view on the live screen.
        EXPECT_EQ(c.pages ? 24 : 0, session->scrollBack);
        SendMessageA(term, WM_KEYDOWN, VK_PRIOR, 1 | (0x49 << 16) | (1 << 24));
        EXPECT_EQ(c.pages ? 48 : 0, session->scrollBack);
        SendMessageA(term, WM_KEYDOWN, VK_NEXT, 1 | (0x51 << 16) | (1 << 24));
        EXPECT_EQ(c.pages ? 24 : 0, session->scrollBack);
        SetShift(false);

        SendMessageA(term, WM_VSCROLL, SB_PAGEUP, 0);
        ASSERT_GT(session->scrollBack, 0);
        // A key meant for the host, down and then its character, puts the view back on the live
        // screen.
        SendMessageA(term, WM_KEYDOWN, 'A', 1 | (0x1E << 16));
        SendMessageA(term, WM_CHAR, 'a', 1 | (0x1E << 16));
        EXPECT_EQ(0, session->scrollBack);
        // The close is marked as the user's, so no box appears before the next case connects.
        session->userDisconnect = 1;
        Notify(IO_CLOSED, 0);
    }
}
