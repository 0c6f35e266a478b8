// Options as tests start from: the stored defaults with the test raster font.
#ifndef KORVAN_TEST_OPTIONS_H
#define KORVAN_TEST_OPTIONS_H
#include <windows.h>
#include <string.h>
#include "settings/options.h"

static inline void SetTestOptions(void)
{
    memset(&Options, 0, sizeof Options);
    lstrcpyA(Options.FontName, "KORVAN DOS");
    Options.FontWidth = 8;
    Options.FontHeight = 16;
    lstrcpyA(Options.LocalDevice, "COM1");
    Options.LocalBaudRate = 38400;
    lstrcpyA(Options.ModemDevice, "COM1");
    Options.ModemBaudRate = 57600;
    lstrcpyA(Options.Printer1, "LPT1");
    lstrcpyA(Options.Printer2, "LPT2");
    Options.PrinterTimeout = 15;
    Options.ConnectTimeout = 60;
}
#endif
