// ctest-lock: registry
// ctest-lock: desktop
// The real korvan.exe started without a host: its Connect command opens the
// Connect dialog, a host made there with New... is stored and connected to.
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "res/resource.h"
#include "settings/hosts.h"
#include "settings/registry.h"
#include "korvan_process.h"
#include "testutil.h"
#include "tools/testhost/testhost.h"

namespace {

// Upper bound for every wait in this test, 15 seconds.
enum { WAIT_MS = 15000 };

// Condition handed to PumpUntil: context points at a window handle, and a window counts as gone
// once it is destroyed or merely hidden, so a dialog that ends either way passes.
bool Gone(void *context)
{
    HWND window = *(HWND *)context;
    return !IsWindow(window) || !IsWindowVisible(window);
}

// The handle is copied into the parameter so Gone reads it through a pointer that lives for the
// whole wait; true if the window went within WAIT_MS.
bool WaitGone(HWND window)
{
    return PumpUntil(Gone, &window, WAIT_MS);
}

std::string StoredText(LONG number, const char *value)
{
    char path[64];
    wsprintfA(path, "Hosts\\%ld", number);
    HKEY key = OpenSubkey(AppKey, path);
    char text[260] = "";
    bool ok = QueryStringValue(key, value, text, sizeof text);
    CloseSubkey(&key);
    return ok ? text : "<none>";
}

// The DWORD counterpart of StoredText, reading from the same Hosts\<number> subkey.
DWORD StoredNumber(LONG number, const char *value)
{
    char path[64];
    wsprintfA(path, "Hosts\\%ld", number);
    HKEY key = OpenSubkey(AppKey, path);
    DWORD data = 0xDEADBEEF;
    QueryDwordValue(key, value, &data);
    CloseSubkey(&key);
    return data;
}

class ConnectDialogProgram : public testing::Test {
protected:
    TestHost *host;
    KorvanProcess program;

    void SetUp() override
    {
        host = NULL;
        // Zeroed so that TearDown gets a known empty KorvanProcess even when SetUp stops at a
        // failed assertion.
        ZeroMemory(&program, sizeof program);
        ASSERT_TRUE(OpenAppKey());
        // No stored hosts, so the Connect dialog starts with only its default entry, which the
        // test expects as a count of 1.
        DeleteKeyTree(AppKey, "Hosts");
        ResetKorvanOptions();
    }

    void TearDown() override
    {
        // The program is stopped before the host, and both registry subtrees are removed, so
        // nothing stored here reaches the next test.
        StopKorvanProcess(&program);
        if (host)
            TestHostStop(host);
        DeleteKeyTree(AppKey, "Hosts");
        DeleteKeyTree(AppKey, "Options");
        CloseAppKey();
    }

    HWND WaitForWindow(const char *className, const char *caption)
    {
        // Only windows of the started process count, matched by class and, when given, caption.
        return WaitProcessWindow(program.pi.dwProcessId, className, caption, WAIT_MS);
    }
};

TEST_F(ConnectDialogProgram, NewHostIsStoredChosenAndConnected)
{
    // The host is started first because its port goes into the New Host dialog.
    host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    ASSERT_NE(nullptr, host);
    char port[16];
    wsprintfA(port, "%u", TestHostPort(host));

    // An empty command line gives no start-up host, so Connect must open the dialog.
    ASSERT_TRUE(StartKorvanProcess(&program, ""));
    HWND frame = WaitForWindow("KORVAN.MainWin", NULL);
    ASSERT_NE(nullptr, frame);

    // No start-up host: Connect opens the dialog, listing the default host.
    PostMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    // "#32770" is the standard dialog window class.
    HWND dialog = WaitForWindow("#32770", "Connect");
    ASSERT_NE(nullptr, dialog);
    HWND list = GetDlgItem(dialog, IDC_HOSTLIST);
    EXPECT_EQ(1, (int)SendMessageA(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, (int)SendMessageA(list, LB_GETCURSEL, 0, 0));

    PostMessageA(GetDlgItem(dialog, IDC_NEWHOST), BM_CLICK, 0, 0);
    HWND props = WaitForWindow("#32770", "New Host");
    ASSERT_NE(nullptr, props);
    // Leading and trailing spaces are typed so that the stored Name, checked below as "Test
    // Office", shows that they are trimmed.
    SetDlgItemTextA(props, IDC_DESCRIPTION, "  Test Office ");
    HWND type = GetDlgItem(props, IDC_CONNTYPE);
    SendMessageA(type, CB_SETCURSEL, HOST_TELNET, 0);
    // CB_SETCURSEL raises no CBN_SELCHANGE, so the change notice is sent by hand for the dialog to
    // act on the new type.
    SendMessageA(props, WM_COMMAND, MAKEWPARAM(IDC_CONNTYPE, CBN_SELCHANGE), (LPARAM)type);
    SetDlgItemTextA(props, IDC_ADDRESS, "127.0.0.1");
    SetDlgItemTextA(props, IDC_NETWORKPORT, port);
    SetDlgItemTextA(props, IDC_AUTOLOGINUSER, "bob");
    PostMessageA(GetDlgItem(props, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitGone(props));

    // The new host is listed, selected, and connected to.
    EXPECT_EQ(2, (int)SendMessageA(list, LB_GETCOUNT, 0, 0));
    // Index 1 rather than 0 because the default entry sorts before the new host.
    int selected = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    EXPECT_EQ(1, selected); // "( Direct Serial )" sorts first
    PostMessageA(GetDlgItem(dialog, IDC_CONNECTHOST), BM_CLICK, 0, 0);
    ASSERT_TRUE(TestHostWaitConnected(host, WAIT_MS));
    EXPECT_TRUE(WaitProgramWindowText(frame, "KORVAN for Windows - Test Office", WAIT_MS)) << ProgramWindowText(frame);

    // Stored at once as the next host number.
    EXPECT_EQ("Test Office", StoredText(2, "Name"));
    EXPECT_EQ((DWORD)HOST_TELNET, StoredNumber(2, "HostType"));
    EXPECT_EQ("127.0.0.1", StoredText(2, "Address"));
    EXPECT_EQ((DWORD)TestHostPort(host), StoredNumber(2, "NetworkPort"));
    EXPECT_EQ("bob", StoredText(2, "AutoLoginUser"));

    // After the host closes, Connect opens the dialog again on that host.
    TestHostClose(host);
    HWND box = WaitForWindow("#32770", "Status");
    ASSERT_NE(nullptr, box);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitProgramWindowText(frame, "KORVAN for Windows - Not connected", WAIT_MS)) << ProgramWindowText(frame);
    PostMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    dialog = WaitForWindow("#32770", "Connect");
    ASSERT_NE(nullptr, dialog);
    list = GetDlgItem(dialog, IDC_HOSTLIST);
    // The reopened dialog selects the host last connected to, index 1.
    EXPECT_EQ(1, (int)SendMessageA(list, LB_GETCURSEL, 0, 0));
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitGone(dialog));
    // Only one connection in all, so cancelling the second dialog did not connect again.
    EXPECT_EQ(1, TestHostConnections(host));

    PostMessageA(frame, WM_CLOSE, 0, 0);
    // The program must end by itself after WM_CLOSE within WAIT_MS.
    EXPECT_TRUE(PumpUntil(KorvanEnded, &program, WAIT_MS));
}

}
