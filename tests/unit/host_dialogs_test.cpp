// ctest-lock: registry
// ctest-lock: desktop
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include "app/startup.h"
#include "dialog_driver.h"
#include "res/resource.h"
#include "settings/host_dialogs.h"
#include "settings/hostfile.h"
#include "settings/hosts.h"
#include "settings/known_hosts.h"
#include "settings/registry.h"
#include "test_registry.h"
#include "testutil.h"

namespace {

// Registry path under HKEY_CURRENT_USER; each host is a subkey named by its decimal host number,
// so host 3 lives in Hosts\3.
const char *const HostsPath = "Software\\NUR\\KORVAN\\Hosts";

bool HostKeyExists(LONG number)
{
    char path[300];
    _snprintf(path, sizeof path, "%s\\%ld", HostsPath, (long)number);
    return RegistryKeyExists(path);
}

std::string StoredText(LONG number, const char *value)
{
    char path[300];
    _snprintf(path, sizeof path, "%s\\%ld", HostsPath, (long)number);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    // The buffer starts zeroed and one byte is held back from the size, so the result stays
    // terminated even if the stored value is not.
    char text[300] = "";
    DWORD size = sizeof text - 1, type = 0;
    LONG rc = RegQueryValueExA(key, value, NULL, &type, (BYTE *)text, &size);
    RegCloseKey(key);
    // A missing key or value, or a value that is not a string, returns marker text, so a failed
    // comparison shows which part was absent.
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return "<no value>";
    return text;
}

DWORD StoredNumber(LONG number, const char *value)
{
    char path[300];
    _snprintf(path, sizeof path, "%s\\%ld", HostsPath, (long)number);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xDEADBEEF;
    DWORD data = 0, size = sizeof data, type = 0;
    LONG rc = RegQueryValueExA(key, value, NULL, &type, (BYTE *)&data, &size);
    RegCloseKey(key);
    // 0xDEADBEEF marks a missing key, a missing value or a value of another type.
    return rc == ERROR_SUCCESS && type == REG_DWORD ? data : 0xDEADBEEF;
}

void UseLanguage(LANGID language)
{
    // Windows picks resources by the thread's UI language, Wine by its locale.
    SetThreadUILanguage(language);
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

HostEntry *AddHost(const char *name, DWORD type = HOST_SERIAL, const char *address = "", DWORD port = 23)
{
    // LPTR returns zeroed memory, so every field not set here, HostNumber included, starts at
    // zero; SetUp later releases the block with LocalFree.
    HostEntry *host = (HostEntry *)LocalAlloc(LPTR, sizeof(HostEntry));
    lstrcpynA(host->Name, name, sizeof host->Name);
    host->HostType = type;
    lstrcpynA(host->Address, address, sizeof host->Address);
    host->NetworkPort = port;
    // The record is both stored in the registry and added to the in-memory table, so it appears in
    // the Connect list and has a subkey.
    EXPECT_TRUE(SaveHost(host));
    EXPECT_TRUE(AddHostToTable(host));
    return host;
}

int ListIndex(HWND dlg, const char *text)
{
    // Start index -1 searches the whole list; the match ignores case and gives LB_ERR when nothing
    // matches.
    return (int)SendDlgItemMessageA(dlg, IDC_HOSTLIST, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text);
}

std::string SelectedListText(HWND dlg)
{
    LRESULT sel = SendDlgItemMessageA(dlg, IDC_HOSTLIST, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR)
        return "<none>";
    char text[64] = "";
    SendDlgItemMessageA(dlg, IDC_HOSTLIST, LB_GETTEXT, sel, (LPARAM)text);
    return text;
}

std::string ListTexts(HWND dlg)
{
    // Joins every entry with commas in list order, for example "alpha,Bravo,Charlie".
    std::string all;
    LRESULT count = SendDlgItemMessageA(dlg, IDC_HOSTLIST, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        char text[64] = "";
        SendDlgItemMessageA(dlg, IDC_HOSTLIST, LB_GETTEXT, i, (LPARAM)text);
        all += all.empty() ? "" : ",";
        all += text;
    }
    return all;
}

bool Enabled(HWND dlg, int id)
{
    return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE;
}

// A step that runs an action once and goes on.
DialogStep Do(std::function<void()> action)
{
    // The step reports itself done after one call, so the script moves straight on.
    return [action]() {
        action();
        return true;
    };
}

// Waits until no message box with this caption is left, then runs the action.
DialogStep AfterBox(const char *caption, std::function<void()> action)
{
    std::string name = caption;
    // The caption is copied into the closure as a std::string, so the step does not rely on the
    // caller's pointer. Returning false while a box with that caption is still open means the step
    // is not done yet.
    return [name, action]() {
        if (FindThreadDialog(name.c_str()))
            return false;
        action();
        return true;
    };
}

class HostDialogs : public testing::Test {
protected:
    // Hidden window that owns every dialog the tests open.
    HWND owner;
    std::string failure;

    // Each test starts with English resources, an empty Hosts key, an empty host table, numbering
    // from 1 and no last chosen host.
    void SetUp() override
    {
        UseLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        // The app key is closed before the wipe and opened again afterwards, so it refers to the
        // newly emptied Hosts tree.
        CloseAppKey();
        WipeRegistryKey(HKEY_CURRENT_USER, HostsPath);
        ASSERT_TRUE(OpenAppKey());
        // Entries left by the previous test are freed with LocalFree, so a test that puts other
        // memory in HostTable must set HostCount to 0 before it ends.
        for (int i = 0; i < HostCount; i++)
            LocalFree(HostTable[i]);
        HostCount = 0;
        NextHostNumber = 1;
        LastChosenHost = NULL;
        owner = CreateHiddenWindow(NULL);
        // Gives the hidden owner a fixed position and size without showing or activating it.
        SetWindowPos(owner, NULL, 100, 100, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void TearDown() override
    {
        DestroyWindow(owner);
        // English is restored because one test switches the thread to French, and the thread
        // language outlasts the test.
        UseLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    }

    // Opens the Connect dialog with the script; checks the script ran whole.
    HostEntry *RunConnect(const std::vector<DialogStep> &steps)
    {
        // The dialog call does not return until the dialog closes, so the script is started before
        // it. Afterwards FinishDialogScript reports a script that did not run to its end through
        // failure.
        StartDialogScript(steps);
        HostEntry *chosen = RunConnectDialog(owner);
        EXPECT_TRUE(FinishDialogScript(&failure)) << failure;
        return chosen;
    }

    bool RunProperties(HostEntry *host, const std::vector<DialogStep> &steps)
    {
        StartDialogScript(steps);
        // Returns true only when OK was accepted.
        bool ok = RunHostPropertiesDialog(owner, host);
        EXPECT_TRUE(FinishDialogScript(&failure)) << failure;
        return ok;
    }
};

// ---------------------------------------------------------------------------
// Host Properties dialog

struct FieldValues {
    // type is a HOST_ value used as the combo index; port is text so that bad entries such as ""
    // or "65536" can be typed.
    const char *description;
    int type;
    const char *address;
    const char *port;
};

void FillFields(HWND dlg, const FieldValues &v)
{
    SetItemText(dlg, IDC_DESCRIPTION, v.description);
    SelectComboItem(dlg, IDC_CONNTYPE, v.type);
    SetItemText(dlg, IDC_ADDRESS, v.address);
    SetItemText(dlg, IDC_NETWORKPORT, v.port);
}

// focus is the control that must hold the focus once the error box closes; 0 means no focus check.
struct RefusedCase {
    const char *what;
    FieldValues fields;
    const char *message;
    int focus;
};

TEST_F(HostDialogs, RefusesBadFieldsWithTheirMessageAndFocus)
{
    // The port must be 1 to 65535. The serial case still fails on the port, but it has no focus
    // check because serial hosts have the port field disabled.
    static const RefusedCase cases[] = {
        { "blank description", { "   ", HOST_SERIAL, "", "23" }, "Missing description.", IDC_DESCRIPTION },
        { "empty description", { "", HOST_TELNET, "host", "23" }, "Missing description.", IDC_DESCRIPTION },
        { "same name other case", { "main", HOST_SERIAL, "", "23" }, "Host descriptions must be unique.", IDC_DESCRIPTION },
        { "same name after trimming", { "  MAIN ", HOST_SERIAL, "", "23" }, "Host descriptions must be unique.", IDC_DESCRIPTION },
        { "modem without number", { "Dial", HOST_MODEM, "  ", "23" }, "Missing phone number.", IDC_ADDRESS },
        { "telnet without name", { "Net", HOST_TELNET, "", "23" }, "Missing host name.", IDC_ADDRESS },
        { "empty port", { "Net", HOST_TELNET, "h", "" }, "Invalid network port.", IDC_NETWORKPORT },
        { "port 0", { "Net", HOST_TELNET, "h", "0" }, "Invalid network port.", IDC_NETWORKPORT },
        { "port 65536", { "Net", HOST_TELNET, "h", "65536" }, "Invalid network port.", IDC_NETWORKPORT },
        { "serial host with port 0", { "Ser", HOST_SERIAL, "", "0" }, "Invalid network port.", 0 },
    };
    // MAIN gives the uniqueness cases a name to clash with; the clash ignores case and surrounding
    // blanks.
    AddHost("MAIN");
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostEntry host;
        // A record with HostNumber 0 opens as "New Host". before is a byte copy used to prove that
        // a refused and then cancelled dialog leaves the record untouched.
        memset(&host, 0, sizeof host);
        lstrcpyA(host.Name, "Before");
        lstrcpyA(host.Address, "addr");
        host.NetworkPort = 23;
        host.HostNumber = 0;
        HostEntry before = host;
        HWND dlg = NULL;
        std::string shown;
        bool focused = false;
        HWND focusedWindow = NULL;
        // Fill the fields and press OK, record the error and close the box, check the focus once
        // the box is gone, then cancel.
        bool ok = RunProperties(&host, {
            WaitDialog("New Host", &dlg),
            Do([&] { FillFields(dlg, c.fields); Click(dlg, IDOK); }),
            AnswerMessageBox("Error", &shown, IDOK),
            AfterBox("Error", [&] { focusedWindow = DialogFocus(dlg);
                focused = c.focus && focusedWindow == GetDlgItem(dlg, c.focus); }),
            Do([&] { Click(dlg, IDCANCEL); }),
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(shown, c.message);
        EXPECT_TRUE(focused || !c.focus) << "focus on " << focusedWindow << " id " << GetDlgCtrlID(focusedWindow)
                                          << " active " << GetActiveWindow() << " dialog " << dlg;
        EXPECT_EQ(0, memcmp(&host, &before, sizeof host)) << "record changed";
    }
}

TEST_F(HostDialogs, ChecksComeOneAtATimeInOrder)
{
    AddHost("Taken");
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.NetworkPort = 0;
    HWND dlg = NULL;
    std::string m1, m2, m3, m4;
    // Every field starts out failing. Each round fixes one field and brings the next message,
    // which proves the checks run in the order description, uniqueness, address, port and stop at
    // the first failure.
    bool ok = RunProperties(&host, {
        WaitDialog("New Host", &dlg),
        Do([&] { FillFields(dlg, { "", HOST_MODEM, "", "0" }); Click(dlg, IDOK); }),
        AnswerMessageBox("Error", &m1, IDOK),
        AfterBox("Error", [&] { SetItemText(dlg, IDC_DESCRIPTION, "taken"); Click(dlg, IDOK); }),
        AnswerMessageBox("Error", &m2, IDOK),
        AfterBox("Error", [&] { SetItemText(dlg, IDC_DESCRIPTION, "Fresh"); Click(dlg, IDOK); }),
        AnswerMessageBox("Error", &m3, IDOK),
        AfterBox("Error", [&] { SetItemText(dlg, IDC_ADDRESS, "555 1234"); Click(dlg, IDOK); }),
        AnswerMessageBox("Error", &m4, IDOK),
        AfterBox("Error", [&] { SetItemText(dlg, IDC_NETWORKPORT, "23"); Click(dlg, IDOK); }),
    });
    // The final OK is accepted and the record takes the last values typed.
    EXPECT_TRUE(ok);
    EXPECT_EQ(m1, "Missing description.");
    EXPECT_EQ(m2, "Host descriptions must be unique.");
    EXPECT_EQ(m3, "Missing phone number.");
    EXPECT_EQ(m4, "Invalid network port.");
    EXPECT_STREQ(host.Name, "Fresh");
    EXPECT_EQ(host.HostType, (DWORD)HOST_MODEM);
    EXPECT_STREQ(host.Address, "555 1234");
    EXPECT_EQ(host.NetworkPort, 23u);
}

struct AcceptedCase {
    const char *what;
    FieldValues fields;
    const char *name;
    const char *address;
    DWORD port;
};

TEST_F(HostDialogs, AcceptsAndTrims)
{
    // Descriptions and addresses are trimmed, and 31 characters are kept whole. "TAKEN" is the
    // record's own name in another case, so it is no clash. The final bytes 0xE9 and 0xC9 are not
    // folded into each other, so "taken" plus 0xE9 does not clash with the second host.
    static const AcceptedCase cases[] = {
        { "serial host without address", { "Line", HOST_SERIAL, "", "23" }, "Line", "", 23 },
        { "blanks around the description", { "  Main  ", HOST_TELNET, " h ", "23" }, "Main", "h", 23 },
        { "31 characters", { "abcdefghijklmnopqrstuvwxyz01234", HOST_SERIAL, "", "1" },
          "abcdefghijklmnopqrstuvwxyz01234", "", 1 },
        { "longest port", { "Net", HOST_TELNET, "10.0.0.1", "65535" }, "Net", "10.0.0.1", 65535 },
        { "own name in other case", { "TAKEN", HOST_SERIAL, "", "23" }, "TAKEN", "", 23 },
        { "non-letters are not folded", { "taken\xe9", HOST_SERIAL, "", "23" }, "taken\xe9", "", 23 },
    };
    // Each case edits the existing Taken record, which has a host number, so the dialog opens as
    // "Host Properties".
    HostEntry *taken = AddHost("Taken");
    AddHost("TAKEN\xc9");
    for (const AcceptedCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostEntry saved = *taken;
        HWND dlg = NULL;
        bool ok = RunProperties(taken, {
            WaitDialog("Host Properties", &dlg),
            Do([&] { FillFields(dlg, c.fields); Click(dlg, IDOK); }),
        });
        EXPECT_TRUE(ok);
        EXPECT_STREQ(taken->Name, c.name);
        EXPECT_STREQ(taken->Address, c.address);
        EXPECT_EQ(taken->NetworkPort, c.port);
        EXPECT_EQ(taken->HostType, (DWORD)c.fields.type);
        // The dialog never changes HostNumber. Afterwards the record is restored so that every
        // case starts from the same Taken entry.
        EXPECT_EQ(taken->HostNumber, saved.HostNumber);
        *taken = saved;
    }
}

TEST_F(HostDialogs, ShowsTheRecordAndKeepsWhatHasNoField)
{
    // A nonzero HostNumber gives the "Host Properties" caption. Every field must show exactly as
    // stored, blanks included, and Profile, which has no control, must survive OK.
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostNumber = 7;
    host.HostType = HOST_TELNET;
    host.TermType = TERM_VT100;
    lstrcpyA(host.Name, "???");
    lstrcpyA(host.Address, "server.example");
    host.NetworkPort = 2323;
    lstrcpyA(host.AutoLoginUser, " user ");
    lstrcpyA(host.AutoLoginPassword, "  pass word ");
    lstrcpyA(host.Profile, "PROF");
    lstrcpyA(host.ApplicationData, "data");
    HWND dlg = NULL;
    std::string caption, description, address, port, user, password, data, typeText, termText;
    int termSel = 0;
    bool termEnabled = true;
    bool ok = RunProperties(&host, {
        WaitDialog("Host Properties", &dlg),
        Do([&] {
            caption = WindowText(dlg);
            description = ItemText(dlg, IDC_DESCRIPTION);
            address = ItemText(dlg, IDC_ADDRESS);
            port = ItemText(dlg, IDC_NETWORKPORT);
            user = ItemText(dlg, IDC_AUTOLOGINUSER);
            password = ItemText(dlg, IDC_AUTOLOGINPASSWORD);
            data = ItemText(dlg, IDC_APPLICATIONDATA);
            typeText = ItemText(dlg, IDC_CONNTYPE);
            termSel = (int)SendDlgItemMessageA(dlg, IDC_TERMTYPE, CB_GETCURSEL, 0, 0);
            termEnabled = Enabled(dlg, IDC_TERMTYPE);
            termText = ItemText(dlg, IDC_TERMTYPE);
            Click(dlg, IDOK);
        }),
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(caption, "Host Properties");
    EXPECT_EQ(description, "???");
    EXPECT_EQ(address, "server.example");
    EXPECT_EQ(port, "2323");
    EXPECT_EQ(user, " user ");
    EXPECT_EQ(password, "  pass word ");
    EXPECT_EQ(data, "data");
    EXPECT_EQ(typeText, "Telnet");
    EXPECT_EQ(termSel, TERM_VT100);
    EXPECT_TRUE(termEnabled);
    EXPECT_EQ(termText, "VT100");
    // OK trims the auto-login texts, keeps VT100 and the profile.
    EXPECT_STREQ(host.AutoLoginUser, "user");
    EXPECT_STREQ(host.AutoLoginPassword, "pass word");
    EXPECT_EQ(host.TermType, (DWORD)TERM_VT100);
    EXPECT_STREQ(host.Profile, "PROF");
    EXPECT_EQ(host.HostNumber, 7);
}

TEST_F(HostDialogs, FieldsFollowTheConnectionType)
{
    // For each type: whether the address, the port, the telnet fields and the SSH fields are
    // enabled, and which label stands before the address field.
    struct Rule {
        int type;
        bool address, port, telnetFields, sshFields;
        const char *label;
    };
    // Serial comes last a second time to check that leaving SSH and telnet switches their fields
    // off again.
    static const Rule rules[] = {
        { HOST_SERIAL, false, false, false, false, "Phone &number:" },
        { HOST_MODEM, true, false, false, false, "Phone &number:" },
        { HOST_TELNET, true, true, true, false, "&Host name:" },
        { HOST_SSH, true, true, true, true, "&Host name:" },
        { HOST_SERIAL, false, false, false, false, "Phone &number:" },
    };
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_MODEM;
    host.NetworkPort = 23;
    lstrcpyA(host.AutoLoginUser, "keep");
    HWND dlg = NULL;
    std::vector<DialogStep> steps = { WaitDialog("New Host", &dlg) };
    bool openedAsModem = false;
    steps.push_back(Do([&] {
        // The record is a modem host, so on opening the address is on and the port off. The label
        // is found as the window just before the address field.
        openedAsModem = Enabled(dlg, IDC_ADDRESS) && !Enabled(dlg, IDC_NETWORKPORT) &&
                        WindowText(GetWindow(GetDlgItem(dlg, IDC_ADDRESS), GW_HWNDPREV)) == "Phone &number:";
    }));
    for (const Rule &r : rules)
        steps.push_back(Do([&dlg, r] {
            SCOPED_TRACE(r.type);
            SelectComboItem(dlg, IDC_CONNTYPE, r.type);
            EXPECT_EQ(Enabled(dlg, IDC_ADDRESS), r.address);
            EXPECT_EQ(Enabled(dlg, IDC_NETWORKPORT), r.port);
            EXPECT_EQ(Enabled(dlg, IDC_AUTOLOGINUSER), r.telnetFields);
            EXPECT_EQ(Enabled(dlg, IDC_AUTOLOGINPASSWORD), r.telnetFields);
            EXPECT_EQ(Enabled(dlg, IDC_APPLICATIONDATA), r.telnetFields);
            EXPECT_EQ(Enabled(dlg, IDC_SSH_KEYFILE), r.sshFields);
            EXPECT_EQ(Enabled(dlg, IDC_SSH_BROWSE), r.sshFields);
            EXPECT_EQ(Enabled(dlg, IDC_SSH_FORGETKEYS), r.sshFields);
            EXPECT_TRUE(Enabled(dlg, IDC_TERMTYPE));
            EXPECT_EQ(WindowText(GetWindow(GetDlgItem(dlg, IDC_ADDRESS), GW_HWNDPREV)), r.label);
            // Disabled fields keep their text.
            EXPECT_EQ(ItemText(dlg, IDC_AUTOLOGINUSER), "keep");
        }));
    std::string typeItems, termItems;
    steps.push_back(Do([&] {
        // Only the first four type entries are read; terminal entries are read up to the combo's
        // own count.
        for (int i = 0; i < 4; i++) {
            char text[32] = "";
            SendDlgItemMessageA(dlg, IDC_CONNTYPE, CB_GETLBTEXT, i, (LPARAM)text);
            typeItems += std::string(text) + ";";
        }
        int terms = (int)SendDlgItemMessageA(dlg, IDC_TERMTYPE, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < terms; i++) {
            char text[32] = "";
            SendDlgItemMessageA(dlg, IDC_TERMTYPE, CB_GETLBTEXT, i, (LPARAM)text);
            termItems += std::string(text) + ";";
        }
        Click(dlg, IDCANCEL);
    }));
    // Cancel returns false, and the record keeps HOST_MODEM although other types were selected on
    // screen.
    EXPECT_FALSE(RunProperties(&host, steps));
    EXPECT_TRUE(openedAsModem);
    EXPECT_EQ(typeItems, "Serial;Modem;Telnet;SSH;");
    EXPECT_EQ(termItems, "KORVAN;VT100;");
    EXPECT_EQ(host.HostType, (DWORD)HOST_MODEM);
}

TEST_F(HostDialogs, SshProposesItsPortAndStoresTheKeyFile)
{
    struct Case {
        DWORD port;
        const char *shown;
    } cases[] = { { 23, "22" }, { 2323, "2323" } };
    for (const Case &c : cases) {
        HostEntry host;
        memset(&host, 0, sizeof host);
        host.HostType = HOST_TELNET;
        host.NetworkPort = c.port;
        lstrcpyA(host.Name, "Shell");
        lstrcpyA(host.Address, "shell.example");
        HWND dlg = NULL;
        std::string shown;
        ASSERT_TRUE(RunProperties(&host, { WaitDialog("New Host", &dlg), Do([&] {
                                               SelectComboItem(dlg, IDC_CONNTYPE, HOST_SSH);
                                               shown = ItemText(dlg, IDC_NETWORKPORT);
                                               SetItemText(dlg, IDC_SSH_KEYFILE, "  C:\\keys\\id_ed25519 ");
                                               Click(dlg, IDOK);
                                           }) }));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(host.HostType, (DWORD)HOST_SSH);
        EXPECT_EQ(host.NetworkPort, (DWORD)atoi(c.shown));
        EXPECT_STREQ(host.PrivateKeyFile, "C:\\keys\\id_ed25519");
    }
}

TEST_F(HostDialogs, ForgetHostKeysRemovesOnlyThatHostAndPort)
{
    // The host gets keys under two spellings and two key types on port 22, plus one key on another
    // port and one on another host.
    WipeRegistryKey(HKEY_CURRENT_USER, "Software\\NUR\\KORVAN\\KnownHosts");
    ASSERT_TRUE(StoreKnownHostKey("shell.example", 22, "ssh-ed25519", "AAAA1"));
    ASSERT_TRUE(StoreKnownHostKey("Shell.Example", 22, "ssh-rsa", "AAAA2"));
    ASSERT_TRUE(StoreKnownHostKey("shell.example", 2222, "ssh-ed25519", "AAAA3"));
    ASSERT_TRUE(StoreKnownHostKey("other.example", 22, "ssh-ed25519", "AAAA4"));
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_SSH;
    host.NetworkPort = 22;
    lstrcpyA(host.Name, "Shell");
    lstrcpyA(host.Address, "SHELL.example");
    HWND dlg = NULL;
    std::string box;
    // Forget acts at once: the status box appears and the keys are gone even though the dialog is
    // then cancelled.
    EXPECT_FALSE(RunProperties(&host, { WaitDialog("New Host", &dlg), Do([&] { Click(dlg, IDC_SSH_FORGETKEYS); }),
                                        AnswerMessageBox("Status", &box, IDOK),
                                        AfterBox("Status", [&] { Click(dlg, IDCANCEL); }) }));
    // The message names the address as typed in the record, with its port.
    EXPECT_EQ(box, "The stored host keys of SHELL.example:22 were removed.");
    char key[64];
    // Both key types on port 22 are gone, matched without case; port 2222 and other.example keep
    // theirs.
    EXPECT_FALSE(LoadKnownHostKey("shell.example", 22, "ssh-ed25519", key, sizeof key));
    EXPECT_FALSE(LoadKnownHostKey("shell.example", 22, "ssh-rsa", key, sizeof key));
    EXPECT_TRUE(LoadKnownHostKey("shell.example", 2222, "ssh-ed25519", key, sizeof key));
    EXPECT_STREQ(key, "AAAA3");
    EXPECT_TRUE(LoadKnownHostKey("other.example", 22, "ssh-ed25519", key, sizeof key));
}

TEST_F(HostDialogs, EveryConnectionTypeTakesEitherTerminalType)
{
    for (int type : { HOST_SERIAL, HOST_MODEM, HOST_TELNET, HOST_SSH }) {
        for (int term : { TERM_VT100, TERM_KORVAN }) {
            // Packs both loop values into one number for the trace.
            SCOPED_TRACE(type * 10 + term);
            HostEntry host;
            memset(&host, 0, sizeof host);
            host.NetworkPort = 23;
            // TermType starts as the other choice, so the stored value can only come from the
            // selection.
            host.TermType = term == TERM_VT100 ? TERM_KORVAN : TERM_VT100;
            HWND dlg = NULL;
            bool ok = RunProperties(&host, {
                WaitDialog("New Host", &dlg),
                Do([&] {
                    FillFields(dlg, { "Unix", type, "555 0100", "23" });
                    SelectComboItem(dlg, IDC_TERMTYPE, term);
                    Click(dlg, IDOK);
                }),
            });
            EXPECT_TRUE(ok);
            EXPECT_EQ(host.HostType, (DWORD)type);
            EXPECT_EQ(host.TermType, (DWORD)term);
        }
    }
}

TEST_F(HostDialogs, CancelAndEscapeLeaveTheRecord)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    lstrcpyA(host.Name, "Keep");
    host.NetworkPort = 23;
    HostEntry before = host;
    HWND dlg = NULL;
    // Cancel and a posted WM_CLOSE both return false and leave every byte of the record as it was.
    EXPECT_FALSE(RunProperties(&host, {
        WaitDialog("New Host", &dlg),
        Do([&] { FillFields(dlg, { "Other", HOST_TELNET, "x", "99" }); Click(dlg, IDCANCEL); }),
    }));
    EXPECT_FALSE(RunProperties(&host, {
        WaitDialog("New Host", &dlg),
        Do([&] { SetItemText(dlg, IDC_DESCRIPTION, "Other"); PostMessageA(dlg, WM_CLOSE, 0, 0); }),
    }));
    EXPECT_EQ(0, memcmp(&host, &before, sizeof host));
}

// ---------------------------------------------------------------------------
// Connect dialog

TEST_F(HostDialogs, ListsHostsSortedAndConnectsToTheChosenOne)
{
    // Hosts are added out of order and in mixed case; the list sorts them without regard to case.
    AddHost("Charlie");
    HostEntry *alpha = AddHost("alpha");
    HostEntry *bravo = AddHost("Bravo");
    HWND dlg = NULL;
    std::string texts, selected;
    HostEntry *chosen = RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] {
            texts = ListTexts(dlg);
            selected = SelectedListText(dlg);
            SelectListItem(dlg, IDC_HOSTLIST, ListIndex(dlg, "Bravo"));
            Click(dlg, IDC_CONNECTHOST);
        }),
    });
    EXPECT_EQ(texts, "alpha,Bravo,Charlie");
    // With no last chosen host yet, the first entry is selected on opening.
    EXPECT_EQ(selected, "alpha");
    EXPECT_EQ(chosen, bravo);
    EXPECT_EQ(LastChosenHost, bravo);

    // Close returns none and keeps the last choice; double click connects.
    chosen = RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { selected = SelectedListText(dlg); Click(dlg, IDCANCEL); }),
    });
    // Closing returns NULL, and LastChosenHost still holds Bravo, which was selected when the
    // dialog opened.
    EXPECT_EQ(chosen, (HostEntry *)NULL);
    EXPECT_EQ(selected, "Bravo");
    EXPECT_EQ(LastChosenHost, bravo);

    chosen = RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] {
            SelectListItem(dlg, IDC_HOSTLIST, ListIndex(dlg, "alpha"));
            // The double click is posted as the list's LBN_DBLCLK notification and connects like
            // the button.
            PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_HOSTLIST, LBN_DBLCLK), (LPARAM)GetDlgItem(dlg, IDC_HOSTLIST));
        }),
    });
    EXPECT_EQ(chosen, alpha);
    chosen = RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { PostMessageA(dlg, WM_CLOSE, 0, 0); }),
    });
    EXPECT_EQ(chosen, (HostEntry *)NULL);
}

TEST_F(HostDialogs, ReselectsTheLastChosenHostUntilItIsDeleted)
{
    AddHost("Delta");
    HostEntry *bravo = AddHost("Bravo");
    AddHost("Echo");
    HWND dlg = NULL;
    HWND props = NULL;
    // Connecting to Bravo makes it the last chosen host.
    EXPECT_EQ(bravo, RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { SelectListItem(dlg, IDC_HOSTLIST, ListIndex(dlg, "Bravo")); Click(dlg, IDC_CONNECTHOST); }),
    }));
    // New hosts sort before Bravo; the selection still comes back to it.
    AddHost("Alpha");
    std::string selected;
    // Able is created through New inside the dialog. Alpha and Able now sort before Bravo, yet the
    // next opening selects Bravo, so the selection follows the host and not its list position.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_NEWHOST); }),
        WaitDialog("New Host", &props),
        Do([&] { SetItemText(props, IDC_DESCRIPTION, "Able"); Click(props, IDOK); }),
        WaitGone(&props),
        Do([&] { Click(dlg, IDCANCEL); }),
    });
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { selected = SelectedListText(dlg); Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(selected, "Bravo");

    // A description changed only in case still finds it.
    lstrcpyA(bravo->Name, "BRAVO");
    // The name was changed directly in memory; the reopened list shows BRAVO and still selects it.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { selected = SelectedListText(dlg); Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(selected, "BRAVO");

    // Bravo is selected on opening, so Delete removes it and clears LastChosenHost; the next
    // opening falls back to the first entry, Able.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_DELETEHOST); }),
        AnswerMessageBox("Confirmation", NULL, IDYES),
        AfterBox("Confirmation", [&] { Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(LastChosenHost, (HostEntry *)NULL);
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { selected = SelectedListText(dlg); Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(selected, "Able");
}

TEST_F(HostDialogs, DeleteSelectsTheRightNeighbourAndRemovesTheSubkey)
{
    HostEntry *a = AddHost("A");
    AddHost("B");
    HostEntry *c = AddHost("C");
    LONG numberA = a->HostNumber, numberC = c->HostNumber;
    HWND dlg = NULL;
    std::string question, afterLast, afterFirst, texts;
    // Deleting C, the last entry, selects the new last entry B; deleting A, the first, selects its
    // right neighbour, again B. The subkeys of A and C go, and B's stays.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { SelectListItem(dlg, IDC_HOSTLIST, 2); Click(dlg, IDC_DELETEHOST); }),
        AnswerMessageBox("Confirmation", &question, IDYES),
        AfterBox("Confirmation", [&] {
            afterLast = SelectedListText(dlg);
            SelectListItem(dlg, IDC_HOSTLIST, 0);
            Click(dlg, IDC_DELETEHOST);
        }),
        AnswerMessageBox("Confirmation", NULL, IDYES),
        AfterBox("Confirmation", [&] {
            afterFirst = SelectedListText(dlg);
            texts = ListTexts(dlg);
            Click(dlg, IDCANCEL);
        }),
    });
    EXPECT_EQ(question, "Are you sure you want to delete the host?");
    EXPECT_EQ(afterLast, "B");
    EXPECT_EQ(afterFirst, "B");
    EXPECT_EQ(texts, "B");
    ASSERT_EQ(HostCount, 1);
    EXPECT_STREQ(HostTable[0]->Name, "B");
    EXPECT_FALSE(HostKeyExists(numberA));
    EXPECT_FALSE(HostKeyExists(numberC));
    EXPECT_TRUE(HostKeyExists(HostTable[0]->HostNumber));
}

TEST_F(HostDialogs, DeleteAnsweredNoOrCancelKeepsEverything)
{
    AddHost("A");
    HostEntry *b = AddHost("B");
    LastChosenHost = b;
    HWND dlg = NULL;
    std::string texts;
    // Delete acts on B, selected on opening as the last choice; No and Cancel on the confirmation
    // both keep the list, the table, the last choice and the subkey.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_DELETEHOST); }),
        AnswerMessageBox("Confirmation", NULL, IDNO),
        AfterBox("Confirmation", [&] { Click(dlg, IDC_DELETEHOST); }),
        AnswerMessageBox("Confirmation", NULL, IDCANCEL),
        AfterBox("Confirmation", [&] { texts = ListTexts(dlg); Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(texts, "A,B");
    EXPECT_EQ(HostCount, 2);
    EXPECT_EQ(LastChosenHost, b);
    EXPECT_TRUE(HostKeyExists(b->HostNumber));
}

TEST_F(HostDialogs, DeletingTheOnlyHostDisablesTheHostButtons)
{
    AddHost("Only");
    HWND dlg = NULL;
    // before records the three host buttons on opening; after records six: connect, delete and
    // properties must go off with no host, while new, export and close stay on.
    bool before[3] = {}, after[6] = {};
    int count = -1;
    std::string selected;
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] {
            before[0] = Enabled(dlg, IDC_CONNECTHOST);
            before[1] = Enabled(dlg, IDC_DELETEHOST);
            before[2] = Enabled(dlg, IDC_HOSTPROPERTIES);
            Click(dlg, IDC_DELETEHOST);
        }),
        AnswerMessageBox("Confirmation", NULL, IDYES),
        AfterBox("Confirmation", [&] {
            count = (int)SendDlgItemMessageA(dlg, IDC_HOSTLIST, LB_GETCOUNT, 0, 0);
            selected = SelectedListText(dlg);
            int ids[6] = { IDC_CONNECTHOST, IDC_DELETEHOST, IDC_HOSTPROPERTIES, IDC_NEWHOST, IDC_EXPORTHOST, IDCANCEL };
            for (int i = 0; i < 6; i++)
                after[i] = Enabled(dlg, ids[i]);
            // Export without a host does nothing; Connect neither.
            Click(dlg, IDC_EXPORTHOST);
            // Export and Connect are pressed anyway; the next step checks that no Save As dialog
            // appeared and that the dialog can still be cancelled.
            Click(dlg, IDC_CONNECTHOST);
        }),
        Do([&] { EXPECT_EQ(FindThreadDialog("Save As"), (HWND)NULL); Click(dlg, IDCANCEL); }),
    });
    EXPECT_TRUE(before[0] && before[1] && before[2]);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(selected, "<none>");
    EXPECT_FALSE(after[0]);
    EXPECT_FALSE(after[1]);
    EXPECT_FALSE(after[2]);
    EXPECT_TRUE(after[3]);
    EXPECT_TRUE(after[4]);
    EXPECT_TRUE(after[5]);
    EXPECT_EQ(HostCount, 0);
}

void PressKey(WORD key)
{
    // Sends a real key press and release through the input queue, so the keys reach the focus of
    // the foreground window; the dialog is brought to the front first.
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof input[0]);
}

// The focus leaves the Delete... button that deleting the last host
// disables, so the keyboard still reaches the dialog: Esc closes it.
TEST_F(HostDialogs, EscapeClosesTheDialogAfterDeletingTheLastHost)
{
    AddHost("Only");
    HWND dlg = NULL;
    HWND focus = NULL, newButton = NULL;
    HostEntry *chosen = RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] {
            SetForegroundWindow(dlg);
            // WM_NEXTDLGCTL with TRUE in lParam puts the focus on the given control handle, here
            // the Delete button, before it is clicked.
            SendMessageA(dlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dlg, IDC_DELETEHOST), TRUE);
            Click(dlg, IDC_DELETEHOST);
        }),
        AnswerMessageBox("Confirmation", NULL, IDYES),
        AfterBox("Confirmation", [&] {
            // Focus is read once the confirmation has gone; it is expected to have moved to the
            // New button.
            focus = GetFocus();
            newButton = GetDlgItem(dlg, IDC_NEWHOST);
            SetForegroundWindow(dlg);
            PressKey(VK_ESCAPE);
        }),
    });
    // Escape ended the dialog without a choice, and the host stays deleted.
    EXPECT_EQ(chosen, (HostEntry *)NULL);
    EXPECT_EQ(HostCount, 0);
    EXPECT_EQ(focus, newButton) << "focus on id " << GetDlgCtrlID(focus);
}

TEST_F(HostDialogs, NewStoresTheHostAndSelectsIt)
{
    AddHost("Zulu");
    HWND dlg = NULL, props = NULL;
    std::string caption, port, typeText, termText, selected;
    // New opens with port 23, the Serial type and the first terminal type. OK stores the trimmed
    // description and selects the new entry, which Connect then returns.
    HostEntry *chosen = RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_NEWHOST); }),
        WaitDialog("New Host", &props),
        Do([&] {
            caption = WindowText(props);
            port = ItemText(props, IDC_NETWORKPORT);
            typeText = ItemText(props, IDC_CONNTYPE);
            termText = ItemText(props, IDC_TERMTYPE);
            FillFields(props, { " Mike ", HOST_TELNET, "mike.example", "2323" });
            SetItemText(props, IDC_AUTOLOGINUSER, "joe");
            SetItemText(props, IDC_AUTOLOGINPASSWORD, "secret");
            SetItemText(props, IDC_APPLICATIONDATA, "app");
            Click(props, IDOK);
        }),
        WaitGone(&props),
        Do([&] { selected = SelectedListText(dlg); Click(dlg, IDC_CONNECTHOST); }),
    });
    EXPECT_EQ(caption, "New Host");
    EXPECT_EQ(port, "23");
    EXPECT_EQ(typeText, "Serial");
    EXPECT_EQ(termText, "KORVAN");
    EXPECT_EQ(selected, "Mike");
    ASSERT_EQ(HostCount, 2);
    // The new host is the second table entry and has a nonzero number naming its subkey, where
    // every field is stored; Profile, which has no control, is stored empty.
    HostEntry *mike = HostTable[1];
    EXPECT_EQ(chosen, mike);
    ASSERT_NE(mike->HostNumber, 0);
    LONG n = mike->HostNumber;
    EXPECT_EQ(StoredText(n, "Name"), "Mike");
    EXPECT_EQ(StoredNumber(n, "HostType"), (DWORD)HOST_TELNET);
    EXPECT_EQ(StoredNumber(n, "TermType"), (DWORD)TERM_KORVAN);
    EXPECT_EQ(StoredText(n, "Address"), "mike.example");
    EXPECT_EQ(StoredNumber(n, "NetworkPort"), 2323u);
    EXPECT_EQ(StoredText(n, "AutoLoginUser"), "joe");
    EXPECT_EQ(StoredText(n, "AutoLoginPassword"), "secret");
    EXPECT_EQ(StoredText(n, "Profile"), "");
    EXPECT_EQ(StoredText(n, "ApplicationData"), "app");
}

TEST_F(HostDialogs, NewCancelledStoresNothing)
{
    AddHost("Zulu");
    // NextHostNumber is read before New, so the test can check that no subkey exists under that
    // number after the cancel.
    LONG next = NextHostNumber;
    HWND dlg = NULL, props = NULL;
    std::string texts;
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_NEWHOST); }),
        WaitDialog("New Host", &props),
        Do([&] { SetItemText(props, IDC_DESCRIPTION, "Gone"); Click(props, IDCANCEL); }),
        WaitGone(&props),
        Do([&] { texts = ListTexts(dlg); Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(texts, "Zulu");
    EXPECT_EQ(HostCount, 1);
    EXPECT_FALSE(HostKeyExists(next));
}

// With a host at the largest number, a new host takes a free number below.
TEST_F(HostDialogs, NewAfterTheHighestNumberIsStoredInAGap)
{
    char path[300];
    // A subkey at the largest LONG value is written straight to the registry, with 5 bytes for
    // "Last" and its terminator, and the table is then reloaded from it.
    _snprintf(path, sizeof path, "%s\\2147483647", HostsPath);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL), ERROR_SUCCESS);
    RegSetValueExA(key, "Name", 0, REG_SZ, (const BYTE *)"Last", 5);
    RegCloseKey(key);
    ASSERT_TRUE(LoadHostList());
    HWND dlg = NULL, props = NULL;
    std::string texts;
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_NEWHOST); }),
        WaitDialog("New Host", &props),
        Do([&] { SetItemText(props, IDC_DESCRIPTION, "Fresh"); Click(props, IDOK); }),
        WaitGone(&props),
        Do([&] { texts = ListTexts(dlg); Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(texts, "Fresh,Last");
    ASSERT_EQ(HostCount, 2);
    // With no number above the largest, the new host is stored under number 1, and the existing
    // host keeps its own.
    EXPECT_EQ(HostTable[1]->HostNumber, 1);
    EXPECT_EQ(StoredText(1, "Name"), "Fresh");
    EXPECT_EQ(StoredText(2147483647, "Name"), "Last");
}

// A host that cannot be stored is not dropped in silence.
TEST_F(HostDialogs, NewOrChangedHostThatCannotBeStoredSaysSo)
{
    HostEntry *kept = AddHost("Kept");
    // With the app key closed, every save fails while the dialogs still run.
    CloseAppKey();
    HWND dlg = NULL, props = NULL;
    std::string afterNew, afterEdit, texts;
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_NEWHOST); }),
        WaitDialog("New Host", &props),
        Do([&] { SetItemText(props, IDC_DESCRIPTION, "Nowhere"); Click(props, IDOK); }),
        AnswerMessageBox("Error", &afterNew, IDOK),
        AfterBox("Error", [&] { Click(dlg, IDC_HOSTPROPERTIES); }),
        WaitDialog("Host Properties", &props),
        Do([&] { SetItemText(props, IDC_DESCRIPTION, "Renamed"); Click(props, IDOK); }),
        AnswerMessageBox("Error", &afterEdit, IDOK),
        AfterBox("Error", [&] { texts = ListTexts(dlg); Click(dlg, IDCANCEL); }),
    });
    // Reopened straight after the dialog, before any assertion that could end the test early.
    ASSERT_TRUE(OpenAppKey());
    EXPECT_EQ(afterNew, "The host could not be stored in the registry.");
    EXPECT_EQ(afterEdit, "The host could not be stored in the registry.");
    // The change stays in the list for this run; the new host was never listed.
    EXPECT_EQ(texts, "Renamed");
    EXPECT_EQ(HostCount, 1);
    EXPECT_EQ(StoredText(kept->HostNumber, "Name"), "Kept");
}

TEST_F(HostDialogs, NewWithAFullTableShowsAnErrorAndNoDialog)
{
    // static keeps the large array off the stack. These entries were not made by LocalAlloc, so
    // HostCount is set back to 0 at the end and SetUp does not free them.
    static HostEntry many[HOST_TABLE_SIZE];
    for (int i = 0; i < HOST_TABLE_SIZE; i++) {
        memset(&many[i], 0, sizeof many[i]);
        _snprintf(many[i].Name, sizeof many[i].Name, "Host %04d", i);
        many[i].HostNumber = i + 1;
        HostTable[i] = &many[i];
    }
    HostCount = HOST_TABLE_SIZE;
    HWND dlg = NULL;
    std::string shown;
    int listed = 0;
    // The list shows all HOST_TABLE_SIZE hosts; New reports a full list and never opens the
    // properties dialog.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { listed = (int)SendDlgItemMessageA(dlg, IDC_HOSTLIST, LB_GETCOUNT, 0, 0); Click(dlg, IDC_NEWHOST); }),
        AnswerMessageBox("Error", &shown, IDOK),
        AfterBox("Error", [&] {
            EXPECT_EQ(FindThreadDialog("New Host"), (HWND)NULL);
            Click(dlg, IDCANCEL);
        }),
    });
    EXPECT_EQ(listed, HOST_TABLE_SIZE);
    EXPECT_EQ(shown, "The host list is full.");
    EXPECT_EQ(HostCount, HOST_TABLE_SIZE);
    HostCount = 0;
}

TEST_F(HostDialogs, PropertiesResortsTheListAndStoresTheChange)
{
    AddHost("Alpha");
    HostEntry *b = AddHost("Bravo", HOST_MODEM, "123");
    AddHost("Charlie");
    HWND dlg = NULL, props = NULL;
    std::string caption, texts, selected;
    // Renaming Bravo to Zebra moves it to the end and keeps it selected. The change is stored, and
    // the modem type, which was not edited, stays. A second Properties dialog, cancelled, leaves
    // Zebra as it is.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { SelectListItem(dlg, IDC_HOSTLIST, ListIndex(dlg, "Bravo")); Click(dlg, IDC_HOSTPROPERTIES); }),
        WaitDialog("Host Properties", &props),
        Do([&] {
            caption = WindowText(props);
            SetItemText(props, IDC_DESCRIPTION, "Zebra");
            SetItemText(props, IDC_ADDRESS, "456");
            Click(props, IDOK);
        }),
        WaitGone(&props),
        Do([&] { texts = ListTexts(dlg); selected = SelectedListText(dlg); Click(dlg, IDC_HOSTPROPERTIES); }),
        WaitDialog("Host Properties", &props),
        Do([&] { SetItemText(props, IDC_DESCRIPTION, "Ignored"); Click(props, IDCANCEL); }),
        WaitGone(&props),
        Do([&] { Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(caption, "Host Properties");
    EXPECT_EQ(texts, "Alpha,Charlie,Zebra");
    EXPECT_EQ(selected, "Zebra");
    EXPECT_STREQ(b->Name, "Zebra");
    EXPECT_EQ(StoredText(b->HostNumber, "Name"), "Zebra");
    EXPECT_EQ(StoredText(b->HostNumber, "Address"), "456");
    EXPECT_EQ(StoredNumber(b->HostNumber, "HostType"), (DWORD)HOST_MODEM);
}

// The name field of the Save As dialog: a combo box in Windows, an edit in Wine.
HWND SaveAsNameField(HWND box)
{
    // Tries the first control id and falls back to the second when the first is absent.
    HWND field = GetDlgItem(box, 0x47c);
    if (!field)
        field = GetDlgItem(box, 0x480);
    return field;
}

TEST_F(HostDialogs, ExportWritesAFileThatReadsBackEqual)
{
    char folder[MAX_PATH];
    ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
    HostEntry *host = AddHost("Main Office", HOST_TELNET, "main.example", 4023);
    lstrcpyA(host->AutoLoginUser, "joe");
    lstrcpyA(host->AutoLoginPassword, "pw");
    lstrcpyA(host->Profile, "P1");
    lstrcpyA(host->ApplicationData, "data");
    std::string path = std::string(folder) + "\\out.KVD";
    HWND dlg = NULL, save = NULL;
    std::string proposed;
    // The proposed name is the description plus ".KVD". A full path is typed over it, and no error
    // box may follow the save.
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_EXPORTHOST); }),
        WaitDialog("Save As", &save),
        Do([&] {
            proposed = WindowText(SaveAsNameField(save));
            SetWindowTextA(SaveAsNameField(save), path.c_str());
            Click(save, IDOK);
        }),
        WaitGone(&save),
        Do([&] {
            EXPECT_EQ(FindThreadDialog("Error"), (HWND)NULL);
            Click(dlg, IDCANCEL);
        }),
    });
    EXPECT_EQ(proposed, "Main Office.KVD");
    HostEntry back;
    memset(&back, 0, sizeof back);
    // Reading the file back must give every field set above.
    ASSERT_TRUE(ReadHostFile(&back, path.c_str()));
    EXPECT_STREQ(back.Name, host->Name);
    EXPECT_EQ(back.HostType, host->HostType);
    EXPECT_EQ(back.TermType, host->TermType);
    EXPECT_STREQ(back.Address, host->Address);
    EXPECT_EQ(back.NetworkPort, host->NetworkPort);
    EXPECT_STREQ(back.AutoLoginUser, host->AutoLoginUser);
    EXPECT_STREQ(back.AutoLoginPassword, host->AutoLoginPassword);
    EXPECT_STREQ(back.Profile, host->Profile);
    EXPECT_STREQ(back.ApplicationData, host->ApplicationData);
    RemoveFolder(folder);
}

TEST_F(HostDialogs, ExportCancelledShowsNothing)
{
    // Slash, colon and question mark become underscores in the proposal, while the blank stays.
    AddHost("A/B: C?");
    HWND dlg = NULL, save = NULL;
    std::string proposed;
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_EXPORTHOST); }),
        WaitDialog("Save As", &save),
        Do([&] { proposed = WindowText(SaveAsNameField(save)); Click(save, IDCANCEL); }),
        WaitGone(&save),
        Do([&] {
            // After cancelling, no error box appears and the Connect dialog is still visible.
            EXPECT_EQ(FindThreadDialog("Error"), (HWND)NULL);
            EXPECT_TRUE(IsWindowVisible(dlg));
            Click(dlg, IDCANCEL);
        }),
    });
    // Characters a file name cannot hold are replaced in the proposal.
    EXPECT_EQ(proposed, "A_B_ C_.KVD");
}

TEST_F(HostDialogs, ExportFailureIsReported)
{
    char folder[MAX_PATH];
    ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
    AddHost("Locked");
    std::string path = std::string(folder) + "\\locked.KVD";
    // A file held open without sharing cannot be replaced.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    // The file now exists, so the Save As dialog asks before replacing it.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HWND dlg = NULL, save = NULL;
    std::string shown;
    RunConnect({
        WaitDialog("Connect", &dlg),
        Do([&] { Click(dlg, IDC_EXPORTHOST); }),
        WaitDialog("Save As", &save),
        Do([&] { SetWindowTextA(SaveAsNameField(save), path.c_str()); Click(save, IDOK); }),
        // Yes to the overwrite question of the Save As dialog, then our error.
        [&]() {
            // One step handles both boxes. The overwrite question, found by its text, gets Yes
            // whenever it is present. The step counts as done only when a box whose text begins
            // with "Can't" appears; its text is kept and the box is closed with OK.
            HWND ask = FindThreadDialogWhere([](HWND w) { return MessageBoxText(w).find("replace") != std::string::npos; });
            if (ask)
                PostMessageA(ask, WM_COMMAND, IDYES, 0);
            HWND error = FindThreadDialogWhere([](HWND w) { return MessageBoxText(w).find("Can't") == 0; });
            if (!error)
                return false;
            shown = MessageBoxText(error);
            PostMessageA(error, WM_COMMAND, IDOK, 0);
            return true;
        },
        AfterBox("Error", [&] { EXPECT_TRUE(IsWindowVisible(dlg)); Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(shown, "Can't save host definition file!");
    // The handle is closed only after the dialog, so the file stays held for the whole export.
    CloseHandle(held);
    RemoveFolder(folder);
}

TEST_F(HostDialogs, ShowsFrenchTextsToAFrenchUser)
{
    AddHost("Serveur");
    // The language is switched after AddHost and before the dialog opens, so the dialogs are found
    // by their French captions.
    UseLanguage(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH));
    HWND dlg = NULL, props = NULL;
    std::string caption, label, connect, newButton, del, properties, exportButton, close;
    std::string propsCaption, typeLabel, addressLabel, typeText, cancel, shown;
    RunConnect({
        WaitDialog("Connexion", &dlg),
        Do([&] {
            caption = WindowText(dlg);
            label = WindowText(GetWindow(GetDlgItem(dlg, IDC_HOSTLIST), GW_HWNDPREV));
            connect = ItemText(dlg, IDC_CONNECTHOST);
            newButton = ItemText(dlg, IDC_NEWHOST);
            del = ItemText(dlg, IDC_DELETEHOST);
            properties = ItemText(dlg, IDC_HOSTPROPERTIES);
            exportButton = ItemText(dlg, IDC_EXPORTHOST);
            close = ItemText(dlg, IDCANCEL);
            Click(dlg, IDC_NEWHOST);
        }),
        WaitDialog("Nouveau serveur", &props),
        Do([&] {
            propsCaption = WindowText(props);
            typeLabel = WindowText(GetWindow(GetDlgItem(props, IDC_CONNTYPE), GW_HWNDPREV));
            addressLabel = WindowText(GetWindow(GetDlgItem(props, IDC_ADDRESS), GW_HWNDPREV));
            typeText = ItemText(props, IDC_CONNTYPE);
            cancel = ItemText(props, IDCANCEL);
            // OK with an empty description brings the French missing-description message; the
            // properties dialog is then cancelled, and TearDown restores English.
            Click(props, IDOK);
        }),
        AnswerMessageBox("Erreur", &shown, IDOK),
        AfterBox("Erreur", [&] { Click(props, IDCANCEL); }),
        WaitGone(&props),
        Do([&] { Click(dlg, IDCANCEL); }),
    });
    EXPECT_EQ(caption, "Connexion");
    EXPECT_EQ(label, "&Liste des serveurs:");
    EXPECT_EQ(connect, "&Connexion");
    EXPECT_EQ(newButton, "&Nouveau...");
    EXPECT_EQ(del, "&Supprimer...");
    EXPECT_EQ(properties, "&Propri\xe9t\xe9s...");
    EXPECT_EQ(exportButton, "&Exporter...");
    EXPECT_EQ(close, "Fermer");
    EXPECT_EQ(propsCaption, "Nouveau serveur");
    EXPECT_EQ(typeLabel, "Type de &connexion:");
    EXPECT_EQ(addressLabel, "&Num\xe9ro de t\xe9l:");
    EXPECT_EQ(typeText, "S\xe9rie");
    EXPECT_EQ(cancel, "Annuler");
    EXPECT_EQ(shown, "Description manquante.");
}

}
