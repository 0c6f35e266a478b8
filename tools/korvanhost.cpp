// Demo KORVAN host: negotiates Telnet like a real host, paints a welcome
// screen that shows what the terminal does, echoes typed text (scan codes
// decoded with a US layout) and ends when the client goes.
//
// korvanhost.exe [/F hostfile] [/Ready file] [/Wait seconds]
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
#include "settings/hostfile.h"

static void OnKey(TestHost *host, const TestHostKey *key, char ch, void *context)
{
    unsigned char bytes[512];
    int n = DemoKeyResponse((DemoTyping *)context, key, ch, TestHostLocks(host), bytes, sizeof bytes);
    if (n > 0)
        TestHostSendData(host, bytes, n);
}

static bool WriteDemoHostFile(const char *path, unsigned short port)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    lstrcpynA(host.Name, "KORVAN demo", sizeof host.Name);
    host.HostType = HOST_TELNET;
    host.TermType = TERM_KORVAN;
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

int main(int argc, char **argv)
{
    const char *hostFile = NULL, *readyFile = NULL;
    DWORD waitSeconds = 120;
    for (int i = 1; i < argc; i++) {
        if (!lstrcmpiA(argv[i], "/F") && i + 1 < argc)
            hostFile = argv[++i];
        else if (!lstrcmpiA(argv[i], "/Ready") && i + 1 < argc)
            readyFile = argv[++i];
        else if (!lstrcmpiA(argv[i], "/Wait") && i + 1 < argc)
            waitSeconds = strtoul(argv[++i], NULL, 10);
        else {
            fprintf(stderr, "usage: korvanhost [/F hostfile] [/Ready file] [/Wait seconds]\n");
            return 2;
        }
    }
    static DemoTyping typing = { 0 };
    TestHost *host = TestHostStartWithCallback(TH_NEGOTIATE | TH_OPEN, OnKey, &typing);
    if (!host) {
        fprintf(stderr, "korvanhost: cannot listen on 127.0.0.1\n");
        return 1;
    }
    TestHostSetLocks(host, TH_LOCK_NUM);
    unsigned short port = TestHostPort(host);
    printf("korvanhost: listening on 127.0.0.1:%u\n", port);
    if (hostFile && !WriteDemoHostFile(hostFile, port)) {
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
    TestHostSendData(host, welcome, DemoWelcomeScreen(&facts, welcome, sizeof welcome));
    if (TestHostSync(host, 30000)) {
        printf("korvanhost: welcome screen drawn\n");
        fflush(stdout);
        if (readyFile) {
            FILE *f = fopen(readyFile, "wb");
            if (f)
                fclose(f);
        }
    }
    TestHostWaitClosed(host, INFINITE);
    TestHostStop(host);
    return 0;
}
