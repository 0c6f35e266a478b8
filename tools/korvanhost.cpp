// Demo KORVAN host: negotiates Telnet like a real host, paints a welcome
// screen that shows what the terminal does, echoes typed text (scan codes
// decoded with a US layout) and ends when the client goes.
//
// korvanhost.exe [/VT] [/F hostfile] [/Ready file] [/Wait seconds]
//   /VT     serves a VT100 session instead: a screen of what the VT102
//           engine shows, and an echo of what the keyboard sends
//   /F      writes a host definition file for this host (127.0.0.1, its port)
//   /Ready  created once the client has drawn the welcome screen
//   /Wait   how long to wait for a client (default 120 s)
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "settings/hosts.h"
#include "tools/testhost/testhost.h"
#include "tools/testhost/demoscreen.h"
#include "tools/testhost/vtdemo.h"
#include "settings/hostfile.h"

static void OnKey(TestHost *host, const TestHostKey *key, char ch, void *context)
{
    unsigned char bytes[512];
    int n = DemoKeyResponse((DemoTyping *)context, key, ch, TestHostLocks(host), bytes, sizeof bytes);
    if (n > 0)
        TestHostSendData(host, bytes, n);
}

static bool WriteDemoHostFile(const char *path, unsigned short port, bool vt)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    lstrcpynA(host.Name, vt ? "VT100 demo" : "KORVAN demo", sizeof host.Name);
    host.HostType = HOST_TELNET;
    host.TermType = vt ? TERM_VT100 : TERM_KORVAN;
    lstrcpynA(host.Address, "127.0.0.1", sizeof host.Address);
    host.NetworkPort = port;
    lstrcpynA(host.AutoLoginUser, "demo", sizeof host.AutoLoginUser);
    lstrcpynA(host.AutoLoginPassword, "demo", sizeof host.AutoLoginPassword);
    lstrcpynA(host.Profile, "DEMO", sizeof host.Profile);
    return WriteHostFile(&host, path);
}

static void ReadFacts(TestHost *host, DemoFacts *f)
{
    memset(f, 0, sizeof *f);
    TestHostTerminalType(host, f->terminalType, sizeof f->terminalType);
    TestHostWindowSize(host, &f->cols, &f->rows);
    int at = TestHostFindEvent(host, TH_SB, TH_OPT_NEW_ENVIRON, 0);
    TestHostEvent *e = (TestHostEvent *)malloc(sizeof *e);
    if (at >= 0 && e && TestHostGetEvent(host, at, e)) {
        TestHostEnvValue(e, "ZANTO_USER", f->user, sizeof f->user);
        TestHostEnvValue(e, "ZANTO_LANGID", f->language, sizeof f->language);
        TestHostEnvValue(e, "ZANTO_PROFILE", f->profile, sizeof f->profile);
    }
    free(e);
}

struct DataSeen {
    int count;
};

static bool NewDataOrClosed(TestHost *host, void *context)
{
    return TestHostData(host, NULL, 0) > ((DataSeen *)context)->count || TestHostClientClosed(host);
}

// Echoes what the VT client sends until it goes (the host's record keeps
// the first megabyte, so a longer session stops echoing).
static void EchoVtSession(TestHost *host)
{
    static unsigned char data[1 << 20];
    VtDemoTyping typing = { 0, { 0 } };
    DataSeen seen = { TestHostData(host, NULL, 0) };
    while (!TestHostClientClosed(host)) {
        if (!TestHostWait(host, NewDataOrClosed, &seen, 60000))
            continue;
        int total = TestHostData(host, data, sizeof data);
        if (total > (int)sizeof data)
            total = sizeof data;
        unsigned char echo[64 * 1024];
        int n = 0;
        for (; seen.count < total; seen.count++) {
            if (n > (int)sizeof echo - 64) {
                TestHostSendData(host, echo, n);
                n = 0;
            }
            n += VtDemoEcho(&typing, data[seen.count], echo + n, (int)sizeof echo - n);
        }
        if (n > 0)
            TestHostSendData(host, echo, n);
        if (total >= (int)sizeof data)
            break;
    }
}

int main(int argc, char **argv)
{
    bool vt = false;
    const char *hostFile = NULL, *readyFile = NULL;
    DWORD waitSeconds = 120;
    for (int i = 1; i < argc; i++) {
        if (!lstrcmpiA(argv[i], "/VT"))
            vt = true;
        else if (!lstrcmpiA(argv[i], "/F") && i + 1 < argc)
            hostFile = argv[++i];
        else if (!lstrcmpiA(argv[i], "/Ready") && i + 1 < argc)
            readyFile = argv[++i];
        else if (!lstrcmpiA(argv[i], "/Wait") && i + 1 < argc)
            waitSeconds = strtoul(argv[++i], NULL, 10);
        else {
            fprintf(stderr, "usage: korvanhost [/VT] [/F hostfile] [/Ready file] [/Wait seconds]\n");
            return 2;
        }
    }
    static DemoTyping typing = { 0 };
    // A VT session's bytes are text, not scan codes: no key decoding.
    TestHost *host = vt ? TestHostStart(TH_NEGOTIATE | TH_OPEN)
                        : TestHostStartWithCallback(TH_NEGOTIATE | TH_OPEN, OnKey, &typing);
    if (!host) {
        fprintf(stderr, "korvanhost: cannot listen on 127.0.0.1\n");
        return 1;
    }
    TestHostSetLocks(host, TH_LOCK_NUM);
    unsigned short port = TestHostPort(host);
    printf("korvanhost: listening on 127.0.0.1:%u\n", port);
    if (hostFile && !WriteDemoHostFile(hostFile, port, vt)) {
        fprintf(stderr, "korvanhost: cannot write %s\n", hostFile);
        TestHostStop(host);
        return 1;
    }
    if (!TestHostWaitConnected(host, waitSeconds * 1000)) {
        fprintf(stderr, "korvanhost: no client came\n");
        TestHostStop(host);
        return 1;
    }
    // Let the opening negotiation finish so the screen can show its results.
    TestHostWaitEvent(host, TH_SB, TH_OPT_NEW_ENVIRON, 0, 5000);
    DemoFacts facts;
    ReadFacts(host, &facts);
    facts.port = port;
    static unsigned char welcome[16384];
    int count = vt ? VtDemoScreen(&facts, welcome, sizeof welcome) : DemoWelcomeScreen(&facts, welcome, sizeof welcome);
    TestHostSendData(host, welcome, count);
    if (TestHostSync(host, 30000)) {
        printf("korvanhost: welcome screen drawn\n");
        fflush(stdout);
        if (readyFile) {
            FILE *f = fopen(readyFile, "wb");
            if (f)
                fclose(f);
        }
    }
    if (vt)
        EchoVtSession(host);
    TestHostWaitClosed(host, INFINITE);
    TestHostStop(host);
    return 0;
}
