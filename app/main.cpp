/*
 * Stores the instance, pumps messages only after successful start-up, and always runs shutdown.
 */
#include <windows.h>
#include "app/startup.h"

static void RunMessageLoop(void)
{
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    AppInstance = instance;
    if (InitApplication(commandLine, showCommand))
        RunMessageLoop();
    ShutdownApplication();
    return 0;
}
