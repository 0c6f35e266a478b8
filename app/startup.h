#ifndef KORVAN_APP_STARTUP_H
#define KORVAN_APP_STARTUP_H
#include <windows.h>

struct HostEntry;

// Process-wide values of start-up; GUI thread only.
extern HINSTANCE AppInstance;
extern HWND MainWindow;
extern HostEntry *StartupHost;
extern int ExitOnDisconnect;
// /R file: a raw session log to replay in a window without a host; /T its
// terminal type (0 KORVAN, 1 VT100).
extern char ReplayFile[MAX_PATH];
extern DWORD ReplayTermType;

bool InitApplication(const char *commandLine, int showCommand);
bool ParseCommandLine(const char *commandLine);
void ShutdownApplication(void);
#endif
