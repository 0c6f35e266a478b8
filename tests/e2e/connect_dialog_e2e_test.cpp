// ctest-lock: registry
// ctest-lock: desktop
// The real korvan.exe started without a host: its Connect command opens the
// Connect dialog, a host made there with New... is stored and connected to.
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "res/resource.h"
#include "settings/hosts.h"
#include "settings/registry.h"
#include "testutil.h"
#include "tools/testhost/testhost.h"

namespace {

enum { WAIT_MS = 15000 };

struct Program {
    PROCESS_INFORMATION pi;
    bool started;
};

Program StartProgram(void)
{
    Program p;
    ZeroMemory(&p, sizeof p);
    char folder[MAX_PATH];
    GetModuleFileNameA(NULL, folder, sizeof folder);
    *strrchr(folder, '\\') = 0; // build\tests
    *strrchr(folder, '\\') = 0; // build
    std::string line = "\"" + std::string(folder) + "\\korvan.exe\"";
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    p.started = CreateProcessA(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, folder, &si, &p.pi) != 0;
    return p;
}

bool Ended(void *context)
{
    return WaitForSingleObject(((Program *)context)->pi.hProcess, 0) == WAIT_OBJECT_0;
}

void StopProgram(Program &p)
{
    if (!p.started)
        return;
    if (!Ended(&p)) {
        TerminateProcess(p.pi.hProcess, 99);
        WaitForSingleObject(p.pi.hProcess, 5000);
    }
    CloseHandle(p.pi.hThread);
    CloseHandle(p.pi.hProcess);
    p.started = false;
}

std::string TextOf(HWND window)
{
    char text[512] = "";
    DWORD_PTR result;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &result);
    return text;
}

struct Search {
    DWORD pid;
    const char *className;
    const char *caption; // NULL: any
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context)
{
    Search *s = (Search *)context;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[64];
    GetClassNameA(window, cls, sizeof cls);
    if (pid == s->pid && !strcmp(cls, s->className) && IsWindowVisible(window) &&
        (!s->caption || TextOf(window) == s->caption)) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

bool Found(void *context)
{
    Search *s = (Search *)context;
    s->found = NULL;
    EnumWindows(MatchWindow, (LPARAM)s);
    return s->found != NULL;
}

HWND WaitForWindow(Program &p, const char *className, const char *caption)
{
    Search s = { p.pi.dwProcessId, className, caption, NULL };
    PumpUntil(Found, &s, WAIT_MS);
    return s.found;
}

bool Gone(void *context)
{
    HWND window = *(HWND *)context;
    return !IsWindow(window) || !IsWindowVisible(window);
}

bool WaitGone(HWND window)
{
    return PumpUntil(Gone, &window, WAIT_MS);
}

struct TextWait {
    HWND window;
    std::string text;
};

bool HasText(void *context)
{
    TextWait *w = (TextWait *)context;
    return TextOf(w->window) == w->text;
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
    Program program;

    void SetUp() override
    {
        host = NULL;
        ZeroMemory(&program, sizeof program);
        ASSERT_TRUE(OpenAppKey());
        DeleteKeyTree(AppKey, "Hosts");
        DeleteKeyTree(AppKey, "Options");
        HKEY options = CreateSubkey(AppKey, "Options");
        SetDwordValue(options, "FrameStatus", SW_SHOWNORMAL);
        SetDwordValue(options, "FrameLeft", 4);
        SetDwordValue(options, "FrameTop", 4);
        SetDwordValue(options, "FrameRight", 600);
        SetDwordValue(options, "FrameBottom", 400);
        CloseSubkey(&options);
    }

    void TearDown() override
    {
        StopProgram(program);
        if (host)
            TestHostStop(host);
        DeleteKeyTree(AppKey, "Hosts");
        DeleteKeyTree(AppKey, "Options");
        CloseAppKey();
    }
};

TEST_F(ConnectDialogProgram, NewHostIsStoredChosenAndConnected)
{
    host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
    ASSERT_NE(nullptr, host);
    char port[16];
    wsprintfA(port, "%u", TestHostPort(host));

    program = StartProgram();
    ASSERT_TRUE(program.started);
    HWND frame = WaitForWindow(program, "KORVAN.MainWin", NULL);
    ASSERT_NE(nullptr, frame);

    // No start-up host: Connect opens the dialog, listing the default host.
    PostMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    HWND dialog = WaitForWindow(program, "#32770", "Connect");
    ASSERT_NE(nullptr, dialog);
    HWND list = GetDlgItem(dialog, IDC_HOSTLIST);
    EXPECT_EQ(1, (int)SendMessageA(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, (int)SendMessageA(list, LB_GETCURSEL, 0, 0));

    PostMessageA(GetDlgItem(dialog, IDC_NEWHOST), BM_CLICK, 0, 0);
    HWND props = WaitForWindow(program, "#32770", "New Host");
    ASSERT_NE(nullptr, props);
    SetDlgItemTextA(props, IDC_DESCRIPTION, "  Test Office ");
    HWND type = GetDlgItem(props, IDC_CONNTYPE);
    SendMessageA(type, CB_SETCURSEL, HOST_TELNET, 0);
    SendMessageA(props, WM_COMMAND, MAKEWPARAM(IDC_CONNTYPE, CBN_SELCHANGE), (LPARAM)type);
    SetDlgItemTextA(props, IDC_ADDRESS, "127.0.0.1");
    SetDlgItemTextA(props, IDC_NETWORKPORT, port);
    SetDlgItemTextA(props, IDC_AUTOLOGINUSER, "bob");
    PostMessageA(GetDlgItem(props, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitGone(props));

    // The new host is listed, selected, and connected to.
    EXPECT_EQ(2, (int)SendMessageA(list, LB_GETCOUNT, 0, 0));
    int selected = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    EXPECT_EQ(1, selected); // "( Direct Serial )" sorts first
    PostMessageA(GetDlgItem(dialog, IDC_CONNECTHOST), BM_CLICK, 0, 0);
    ASSERT_TRUE(TestHostWaitConnected(host, WAIT_MS));
    TextWait title = { frame, "KORVAN for Windows - Test Office" };
    EXPECT_TRUE(PumpUntil(HasText, &title, WAIT_MS)) << TextOf(frame);

    // Stored at once as the next host number.
    EXPECT_EQ("Test Office", StoredText(2, "Name"));
    EXPECT_EQ((DWORD)HOST_TELNET, StoredNumber(2, "HostType"));
    EXPECT_EQ("127.0.0.1", StoredText(2, "Address"));
    EXPECT_EQ((DWORD)TestHostPort(host), StoredNumber(2, "NetworkPort"));
    EXPECT_EQ("bob", StoredText(2, "AutoLoginUser"));

    // After the host closes, Connect opens the dialog again on that host.
    TestHostClose(host);
    HWND box = WaitForWindow(program, "#32770", "Status");
    ASSERT_NE(nullptr, box);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    title.text = "KORVAN for Windows - Not connected";
    EXPECT_TRUE(PumpUntil(HasText, &title, WAIT_MS)) << TextOf(frame);
    PostMessageA(frame, WM_COMMAND, IDM_CONNECT, 0);
    dialog = WaitForWindow(program, "#32770", "Connect");
    ASSERT_NE(nullptr, dialog);
    list = GetDlgItem(dialog, IDC_HOSTLIST);
    EXPECT_EQ(1, (int)SendMessageA(list, LB_GETCURSEL, 0, 0));
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitGone(dialog));
    EXPECT_EQ(1, TestHostConnections(host));

    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil(Ended, &program, WAIT_MS));
}

}
