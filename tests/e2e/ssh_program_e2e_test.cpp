// korvan.exe over SSH to OpenSSH's sshd (tools/sshtest/sshpeer.py): the
// first-time host key dialog of the real program, the session, the key
// remembered, and the end of the program when the server goes away.
// ctest-lock: registry
// ctest-lock: desktop
// ctest-env: KORVAN_SSHPEER=@CMAKE_SOURCE_DIR@/tools/sshtest/sshpeer.py
// ctest-env: KORVAN_SSHWORK=@CMAKE_BINARY_DIR@/sshtest
#include <winsock.h>
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include "korvan_process.h"
#include "res/resource.h"
#include "settings/hostfile.h"
#include "settings/hosts.h"
#include "settings/known_hosts.h"
#include "settings/registry.h"
#include "sshpeer_client.h"
#include "test_registry.h"
#include "testutil.h"

// Returns an empty string when the variable is unset, or when its value needs more than MAX_PATH
// bytes, since the call then returns the size it requires.
static std::string Env(const char *name)
{
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? std::string(value) : std::string();
}

// Writes a host file for the peer's sshd, starts the program with it, and accepts the first-time
// key dialog. It then checks that the frame and the stored key appear, and expects the program to
// exit after sshd is killed.
TEST(SshProgram, TrustedKeyConnectsAndALostServerEndsTheProgram)
{
    if (!KorvanBuilt())
        GTEST_SKIP() << "korvan.exe not built";
    WSADATA wsa;
    WSAStartup(MAKEWORD(1, 1), &wsa);
    ASSERT_TRUE(StartPeer(Env("KORVAN_SSHPEER"), Env("KORVAN_SSHWORK")));
    std::string reply = PeerCommand("sshd");
    unsigned port = 0;
    char user[64] = "";
    // Both the port and the user must be read; %63s leaves room for the terminator in the 64-byte
    // buffer.
    ASSERT_EQ(sscanf(reply.c_str(), "sshd %u %63s", &port, user), 2) << reply;

    ResetKorvanOptions();
    // Clearing the KnownHosts key makes sshd's key new to the program, so the host key dialog has
    // to appear.
    WipeRegistryKey(HKEY_CURRENT_USER, "Software\\NUR\\KORVAN\\KnownHosts");
    char folder[MAX_PATH];
    ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_SSH;
    host.TermType = TERM_KORVAN;
    lstrcpyA(host.Name, "SSH E2E");
    lstrcpyA(host.Address, "127.0.0.1");
    host.NetworkPort = port;
    lstrcpynA(host.AutoLoginUser, user, sizeof host.AutoLoginUser);
    lstrcpynA(host.PrivateKeyFile, UnixToWine(WorkUnix + "/id_ed25519").c_str(), sizeof host.PrivateKeyFile);
    std::string file = std::string(folder) + "\\ssh.kvd";
    ASSERT_TRUE(WriteHostFile(&host, file.c_str()));

    KorvanProcess korvan;
    // The path is quoted so that a temporary folder name containing spaces stays a single
    // argument.
    ASSERT_TRUE(StartKorvanProcess(&korvan, "/F \"" + file + "\""));
    DWORD pid = korvan.pi.dwProcessId;
    // #32770 is the standard dialog class; the window is matched within this process by class and
    // title.
    HWND dialog = WaitProcessWindow(pid, "#32770", "SSH host key", 60000);
    ASSERT_TRUE(dialog != NULL);
    EXPECT_EQ(ProgramWindowText(GetDlgItem(dialog, IDC_SSH_FINGERPRINT)), PeerCommand("fingerprint"));
    EXPECT_EQ(ProgramWindowText(GetDlgItem(dialog, IDC_SSH_KEYTYPE)), "ssh-ed25519");
    // Posting returns at once, so the test never blocks on the other process while the dialog
    // closes.
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);

    HWND frame = WaitProcessWindow(pid, "KORVAN.MainWin", NULL, 30000);
    ASSERT_TRUE(frame != NULL);
    EXPECT_TRUE(WaitProgramWindowText(frame, "KORVAN for Windows - SSH E2E", 60000)) << ProgramWindowText(frame);
    // The key is opened only after the frame's title has changed, so the program has had the
    // chance to store the accepted key.
    ASSERT_TRUE(OpenAppKey());
    char key[KNOWN_KEY_SIZE];
    EXPECT_TRUE(LoadKnownHostKey("127.0.0.1", port, "ssh-ed25519", key, sizeof key));
    CloseAppKey();

    // With /F the program ends with the session.
    EXPECT_EQ(PeerCommand("kill"), "ok");
    // EXPECT instead of ASSERT lets the cleanup below run even if the program does not exit within
    // a minute.
    EXPECT_GE(WaitKorvanExit(&korvan, 60000), 0);
    StopKorvanProcess(&korvan);
    FakeLineStop(&Peer);
    RemoveFolder(folder);
}
