#ifndef KORVAN_APP_STARTUP_H
#define KORVAN_APP_STARTUP_H
#include <windows.h>

struct HostEntry;

// Process-wide values of start-up; GUI thread only.
extern HINSTANCE AppInstance;
extern HWND MainWindow;
extern HostEntry *StartupHost;
extern int ExitOnDisconnect;

bool InitApplication(const char *commandLine, int showCommand);
bool ParseCommandLine(const char *commandLine);
void ShutdownApplication(void);
#endif
