#ifndef KORVAN_PRINT_PRINTER_H
#define KORVAN_PRINT_PRINTER_H
#include <windows.h>

#define WM_PRINTER_ERROR (WM_USER + 11)

bool OpenPrinterChannels(HWND notifyWindow);
void ClosePrinterChannels(void);
// Queues one byte for channel 0 or 1; false for any other index or a full queue.
bool PrinterWriteByte(int channel, BYTE value);
bool PrinterErrorPrompt(HWND owner, int channel);
#endif
