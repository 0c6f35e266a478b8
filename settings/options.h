#ifndef KORVAN_SETTINGS_OPTIONS_H
#define KORVAN_SETTINGS_OPTIONS_H
#include <windows.h>

// The process-wide options; fields named like their registry values.
struct AppOptions {
    LONG FrameStatus;
    LONG FrameTop;
    LONG FrameLeft;
    LONG FrameBottom;
    LONG FrameRight;
    char FontName[32];
    LONG FontWidth;
    LONG FontHeight;
    HFONT FontHandle;          // not stored
    TEXTMETRICA FontMetrics;   // not stored
    char LocalDevice[32];
    DWORD LocalBaudRate;
    char ModemDevice[32];
    DWORD ModemBaudRate;
    char Printer1[128];
    char Printer2[128];
    DWORD PrinterTimeout;
    char ModemInit[64];
    char DialCmd[64];
    char HangUp[64];
    char Connect[64];
    char NoConnect1[64];
    char NoConnect2[64];
    char NoConnect3[64];
    char NoConnect4[64];
    DWORD DropDTR;
    DWORD ConnectTimeout;
    DWORD IdleTimeout;
    DWORD HistoryLines;        // rows of history a new session keeps; 0 none
};

// The one instance, read by every part of the program.
extern AppOptions Options;

// The terminal font defaults (FontName, FontWidth, FontHeight), taken from
// the display before the stored values are read.
void SetFontDefaults(AppOptions *options);
// Fills the record from "Options" under AppKey; every missing or bad value
// takes its default. Always succeeds.
bool LoadOptions(AppOptions *options);
// Writes every stored field; true only if every write succeeded.
bool SaveOptions(const AppOptions *options);
#endif
