#include <windows.h>
#include <commctrl.h>
#include <winsock.h>
#include <string.h>
#include "app/startup.h"
#include "app/mainwin.h"
#include "app/rasterfont.h"
#include "settings/registry.h"
#include "settings/options.h"
#include "settings/hosts.h"
#include "print/printer.h"

static bool SocketsStarted;
// The name under which the raster font file was added, for its removal.
static char AddedFontFile[MAX_PATH];

// A bare name resolves to the Windows fonts folder, where a user's Windows
// keeps its own file; otherwise the copy beside the program is used.
static void AddRasterFontFile(void)
{
    AddedFontFile[0] = 0;
    if (AddFontResourceA(RASTER_FONT_FILE) > 0) {
        lstrcpynA(AddedFontFile, RASTER_FONT_FILE, sizeof AddedFontFile);
        return;
    }
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return;
    char *slash = strrchr(path, '\\');
    if (!slash)
        return;
    slash[1] = 0;
    if (strlen(path) + strlen(RASTER_FONT_FILE) >= sizeof path)
        return;
    strcat(path, RASTER_FONT_FILE);
    if (AddFontResourceA(path) > 0)
        lstrcpynA(AddedFontFile, path, sizeof AddedFontFile);
}

static void RemoveRasterFontFile(void)
{
    if (AddedFontFile[0])
        RemoveFontResourceA(AddedFontFile);
    AddedFontFile[0] = 0;
}

bool InitApplication(const char *commandLine, int showCommand)
{
    InitCommonControls();
    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0)
        return false;
    SocketsStarted = true;
    AddRasterFontFile();
    if (!OpenAppKey())
        return false;
    LoadOptions(&Options);
    ApplyRasterFontDefaults(&Options);
    ReplaceUnavailableFont(&Options);
    LoadHostList();
    if (!ParseCommandLine(commandLine))
        return false;
    return CreateMainWindow(showCommand);
}

void ShutdownApplication(void)
{
    ClosePrinterChannels();
    CloseAppKey();
    RemoveRasterFontFile();
    if (SocketsStarted)
        WSACleanup();
    SocketsStarted = false;
}
