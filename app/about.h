#ifndef KORVAN_APP_ABOUT_H
#define KORVAN_APP_ABOUT_H
#include <windows.h>

// The About dialog, modal, with the product version and copyright of the
// program's own version resource.
void ShowAboutBox(HWND owner);

// Fills the version and copyright texts of an About dialog from the version
// resource of module; without one the placeholders stay. False then.
bool FillVersionTexts(HWND dialog, HMODULE module);
#endif
