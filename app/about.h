#ifndef KORVAN_APP_ABOUT_H
#define KORVAN_APP_ABOUT_H
#include <windows.h>

// The About dialog, modal, with the product version and copyright of the
// program's own version resource.
void ShowAboutBox(HWND owner);
#endif
