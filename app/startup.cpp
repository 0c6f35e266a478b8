/*
 * Storage for the four start-up globals this file defines.
 */
#include "app/startup.h"

HINSTANCE AppInstance;
HWND MainWindow;
HostEntry *StartupHost;
int ExitOnDisconnect;
