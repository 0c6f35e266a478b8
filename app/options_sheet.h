#ifndef KORVAN_APP_OPTIONS_SHEET_H
#define KORVAN_APP_OPTIONS_SHEET_H
#include <windows.h>

// One size of a fixed-pitch OEM raster font offered by the General page.
struct FontChoice {
    char FaceName[32];
    LONG Width;
    LONG Height;
};

struct FontChoiceList {
    FontChoice *items;
    int count;
    int capacity;
};

// Shows the General, Printer and Modem pages modally. The pages check and
// keep their values as they are left; OK stores them all into Options,
// Cancel none. The caller re-applies fonts and printers after.
void RunOptionsSheet(HWND owner);

// Lists every size of the raster OEM fixed-pitch fonts of dc, ordered by
// height, then width. Whatever was collected stays when memory runs out.
void BuildFontList(HDC dc, FontChoiceList *list);
void FreeFontList(FontChoiceList *list);
#endif
