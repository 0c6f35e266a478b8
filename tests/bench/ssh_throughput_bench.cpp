// Throughput of the SSH channel beside the Telnet channel, in one run: a
// connection window receives the same amount of data over loopback Telnet
// from the test host and over SSH (libssh, chacha20-poly1305) from OpenSSH's
// sshd, and a hidden owner counts the IO_DATA bytes. Painting is the same
// for both channels and left out; this is the cost of the channel itself.
// Also the round trip of single typed bytes echoed by the SSH host's PTY.
//
// ssh_throughput_bench.exe [megabytes]
//
// sshd comes from tools/sshtest/sshpeer.py (Debian's openssh-server and
// python3), started with the folders this build was configured with.
#include <winsock.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "app/startup.h"
#include "comm/iowin.h"
#include "comm/ssh.h"
#include "settings/hosts.h"
#include "settings/registry.h"
#include "tests/e2e/sshpeer_client.h"
#include "tools/testhost/testhost.h"

// Shared with OwnerProc, which fills them from the IO window's notifications. The measuring
// functions reset them before each phase.
static std::string Received;
static size_t ReceivedCount;
static bool Keep;   // keep the bytes (SSH: to find the end marker)
// (DWORD_PTR)-1 means no IO_CONNECT_DONE has arrived yet. Connect treats 0 as success.
static DWORD_PTR ConnectResult = (DWORD_PTR)-1;
static bool Closed;

static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_IO_NOTIFY)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    const IoNotify *block = (const IoNotify *)lParam;
    // Any prompt is answered with SSH_ANSWER_ONCE, so the connection goes on without a user.
    if (block->code == IO_PROMPT)
        ((SshPrompt *)block->value)->result = SSH_ANSWER_ONCE;
    else if (block->code == IO_CONNECT_DONE)
        ConnectResult = block->value;
    else if (block->code == IO_CLOSED)
        Closed = true;
    else if (block->code == IO_DATA) {
        // For IO_DATA, value is the byte count and data points to the bytes.
        ReceivedCount += block->value;
        if (Keep)
            Received.append((const char *)block->data, block->value);
    }
    return 0;
}

typedef bool (*Condition)(void *);

// Checks the condition first, then waits up to 10 ms for messages and dispatches all of them,
// since OwnerProc only runs from dispatch. Returns false once ms have passed without the condition
// holding.
static bool Pump(Condition done, void *context, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!done(context)) {
        if (GetTickCount() - start > ms)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return true;
}

static bool Connected(void *) { return ConnectResult != (DWORD_PTR)-1; }
static bool CountReached(void *target) { return ReceivedCount >= *(size_t *)target; }
static bool HasText(void *text) { return Received.find((const char *)text) != std::string::npos; }

static LONGLONG Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

static double Seconds(LONGLONG from, LONGLONG to)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)(to - from) / (double)f.QuadPart;
}

static HWND Connect(HWND owner, HostEntry *host)
{
    // The state from a previous connection is cleared before connecting, because Connected reads
    // ConnectResult.
    HWND io = CreateIoWindow(owner, 1037, WM_IO_NOTIFY);
    ConnectResult = (DWORD_PTR)-1;
    Closed = false;
    SendMessageA(io, WM_IO_CONNECT, 0, (LPARAM)host);
    if (!Pump(Connected, NULL, 60000) || ConnectResult != 0) {
        printf("connect failed: %lu\n", (unsigned long)ConnectResult);
        DestroyWindow(io);
        return NULL;
    }
    return io;
}

// Milliseconds per typed byte until the host's echo is back, over count bytes.
static double EchoRoundTrip(HWND io, int count)
{
    LONGLONG start = Now();
    for (int i = 0; i < count; i++) {
        char key = (char)('a' + i % 26);
        // One byte at a time: each must come back as at least one received byte, with 10 s
        // allowed, before the next is sent. A timeout gives -1. Otherwise the result is total time
        // divided by count, for example 200 keys in 0.4 s gives 2 ms.
        SendMessageA(io, WM_IO_SEND, 1, (LPARAM)&key);
        size_t target = ReceivedCount + 1;
        if (!Pump(CountReached, &target, 10000))
            return -1;
    }
    return Seconds(start, Now()) * 1000.0 / count;
}

static double MeasureTelnet(HWND owner, int megabytes)
{
    TestHost *testHost = TestHostStart(0);
    if (!testHost)
        return -1;
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_TELNET;
    lstrcpynA(host.Address, "127.0.0.1", sizeof host.Address);
    host.NetworkPort = TestHostPort(testHost);
    HWND io = Connect(owner, &host);
    double rate = -1;
    if (io && TestHostWaitConnected(testHost, 10000)) {
        // megabytes is in MiB. i % 90 keeps each byte between 32 and 121, so the text holds
        // neither control bytes nor Telnet's 255.
        size_t total = (size_t)megabytes << 20;
        char *text = (char *)malloc(total);
        for (size_t i = 0; i < total; i++)
            text[i] = (char)(' ' + i % 90);
        // The count is reset just before the send, and the rate divides MiB by the time until all
        // of them are counted, with up to 10 minutes allowed.
        ReceivedCount = 0;
        LONGLONG start = Now();
        TestHostSend(testHost, text, (int)total);
        if (Pump(CountReached, &total, 600000))
            rate = megabytes / Seconds(start, Now());
        free(text);
    }
    if (io)
        DestroyWindow(io);
    TestHostStop(testHost);
    return rate;
}

static double MeasureSsh(HWND owner, int megabytes, u_short port, const char *user, double *echoMs)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_SSH;
    host.TermType = TERM_VT100;
    lstrcpynA(host.Address, "127.0.0.1", sizeof host.Address);
    host.NetworkPort = port;
    lstrcpynA(host.AutoLoginUser, user, sizeof host.AutoLoginUser);
    lstrcpynA(host.PrivateKeyFile, UnixToWine(WorkUnix + "/id_ed25519").c_str(), sizeof host.PrivateKeyFile);
    HWND io = Connect(owner, &host);
    if (!io)
        return -1;
    // Bytes are kept only for the setup phase, so HasText can find READY. stty raw lets each typed
    // byte reach the host, and come back as echo, without waiting for a line end.
    Keep = true;
    Received.clear();
    std::string setup = "stty raw; printf '\\122EADY\\n'\r";
    SendMessageA(io, WM_IO_SEND, setup.size(), (LPARAM)setup.data());
    Pump(HasText, (void *)"READY", 30000);
    *echoMs = EchoRoundTrip(io, 200);

    // The command turns echo off and sends blob.bin megabytes times. From here only the count is
    // kept, and the rate is taken when megabytes MiB have arrived.
    std::string command = "stty raw -echo; for i in $(seq " + std::to_string(megabytes) + "); do cat " + WorkUnix +
                          "/blob.bin; done; printf '\\113ORVAN-BENCH-END'\r";
    Received.clear();
    ReceivedCount = 0;
    Keep = false;
    LONGLONG start = Now();
    SendMessageA(io, WM_IO_SEND, command.size(), (LPARAM)command.data());
    size_t total = (size_t)megabytes << 20;
    double rate = -1;
    if (Pump(CountReached, &total, 600000))
        rate = megabytes / Seconds(start, Now());
    DestroyWindow(io);
    return rate;
}

int main(int argc, char **argv)
{
    // Counts that are not numbers, or fall outside 1 to 256, fall back to 16.
    int megabytes = argc > 1 ? atoi(argv[1]) : 16;
    if (megabytes < 1 || megabytes > 256)
        megabytes = 16;
    AppInstance = GetModuleHandleA(NULL);
    WSADATA wsa;
    WSAStartup(MAKEWORD(1, 1), &wsa);
    OpenAppKey();
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = AppInstance;
    wc.lpszClassName = "KORVAN.BenchOwner";
    RegisterClassA(&wc);
    // The owner window is never shown. It only receives WM_IO_NOTIFY for OwnerProc.
    HWND owner = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL, AppInstance, NULL);

    if (!StartPeer(KORVAN_SOURCE_DIR "/tools/sshtest/sshpeer.py", KORVAN_BINARY_DIR "/sshtest")) {
        printf("the SSH peer did not start\n");
        return 1;
    }
    std::string reply = PeerCommand("sshd");
    unsigned port = 0;
    char user[64] = "";
    // The peer's reply must read "sshd <port> <user>", with the user name limited to 63
    // characters.
    if (sscanf(reply.c_str(), "sshd %u %63s", &port, user) != 2) {
        printf("sshd: %s\n", reply.c_str());
        FakeLineStop(&Peer);
        return 1;
    }

    double sshEcho = -1;
    // Telnet is measured before SSH, and each phase uses its own IO window.
    double telnet = MeasureTelnet(owner, megabytes);
    double ssh = MeasureSsh(owner, megabytes, (u_short)port, user, &sshEcho);
    printf("channel throughput, %d MB each:\n", megabytes);
    printf("  telnet  %8.2f MB/s\n", telnet);
    printf("  ssh     %8.2f MB/s  (%.2f of telnet)\n", ssh, telnet > 0 ? ssh / telnet : 0.0);
    printf("ssh key echo round trip: %.3f ms per key\n", sshEcho);
    FakeLineStop(&Peer);
    CloseAppKey();
    // The exit status is 0 only when both rates came out positive.
    return telnet > 0 && ssh > 0 ? 0 : 1;
}
