#include "app/startup.h"
#include "settings/hosts.h"
#include "settings/hostfile.h"

enum { MAX_ARGUMENT = 259 };

char ReplayFile[MAX_PATH];
DWORD ReplayTermType;

static bool IsArgumentEnd(char c)
{
    return c == ' ' || c == '\t' || c == '/';
}

// Reads the argument of /C or /F into argument (MAX_ARGUMENT + 1 bytes) and
// returns where the scan goes on. An over-long argument is cut, and what
// follows it is left for the scan as ordinary text.
static const char *ReadSwitchArgument(const char *p, char *argument)
{
    int length = 0;
    if (*p == ' ' || *p == '\t')
        p++;
    if (*p == '"') {
        p++;
        while (*p && *p != '"' && length < MAX_ARGUMENT)
            argument[length++] = *p++;
        if (*p == '"')
            p++;
    } else {
        while (*p && !IsArgumentEnd(*p) && length < MAX_ARGUMENT)
            argument[length++] = *p++;
        if (*p && IsArgumentEnd(*p))
            p++;
    }
    argument[length] = 0;
    return p;
}

// The record an earlier /F made; a later /C or /F that replaces it frees it,
// since nothing else holds it.
static HostEntry *FileHost;

static void SetStartupHost(HostEntry *host, bool fromFile)
{
    if (FileHost && StartupHost == FileHost)
        LocalFree(FileHost);
    FileHost = fromFile ? host : NULL;
    StartupHost = host;
}

static bool ApplyHostFileSwitch(const char *fileName)
{
    HostEntry *host = (HostEntry *)LocalAlloc(LPTR, sizeof(HostEntry));
    SetStartupHost(host, true);
    if (!host)
        return false;
    if (!ReadHostFile(host, fileName)) {
        SetStartupHost(NULL, false);
        return false;
    }
    ExitOnDisconnect = 1;
    return true;
}

bool ParseCommandLine(const char *commandLine)
{
    char argument[MAX_ARGUMENT + 1];
    const char *p = commandLine ? commandLine : "";
    while (*p) {
        if (*p++ != '/')
            continue;
        char letter = *p;
        if (!letter)
            break;
        p++;
        switch (letter) {
        case 'c':
        case 'C':
            p = ReadSwitchArgument(p, argument);
            SetStartupHost(FindHostByName(argument), false);
            break;
        case 'd':
        case 'D':
            ExitOnDisconnect = 1;
            break;
        case 'r':
        case 'R':
            p = ReadSwitchArgument(p, argument);
            lstrcpynA(ReplayFile, argument, sizeof ReplayFile);
            break;
        case 't':
        case 'T':
            p = ReadSwitchArgument(p, argument);
            ReplayTermType = argument[0] == '1' && !argument[1] ? 1 : 0;
            break;
        case 'f':
        case 'F':
            p = ReadSwitchArgument(p, argument);
            if (!ApplyHostFileSwitch(argument))
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}
