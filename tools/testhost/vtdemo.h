#ifndef KORVAN_TOOLS_VTDEMO_H
#define KORVAN_TOOLS_VTDEMO_H
// The demo host's VT100 session: a screen that shows what the VT102 engine
// does (colours, line drawing, attributes, insert and delete, a scrolling
// region) and an echo in that region of what the keyboard sends.
#include "tools/testhost/demoscreen.h"

// Where the screen puts things (rows and columns from 0, as the grid counts).
enum {
    VTDEMO_MATRIX_ROW = 4, VTDEMO_MATRIX_COL = 6,   // cell of bg b, fg f at (4 + b, 6 + 2f)
    VTDEMO_BRIGHT_BG_ROW = 12,                      // 100-107 from column 6, two cells each
    VTDEMO_BOX_ROW = 3, VTDEMO_BOX_COL = 44,        // line-drawing box, 5 rows x 21 columns
    VTDEMO_GLYPHS_ROW = 9, VTDEMO_GLYPHS_COL = 53,  // the special graphics ` a f g ... ~
    VTDEMO_UK_ROW = 10, VTDEMO_UK_COL = 53,         // # in the UK set
    VTDEMO_ATTRS_ROW = 12, VTDEMO_ATTRS_COL = 44,   // bold, underline, blink, reverse, conceal
    VTDEMO_ICH_ROW = 14, VTDEMO_DCH_ROW = 15,       // results from column 24
    VTDEMO_LINES_ROW = 16,                          // three lines after DL and IL
    VTDEMO_EDIT_COL = 24,
    VTDEMO_REGION_TOP = 20, VTDEMO_REGION_BOTTOM = 22,   // the scrolling region
    VTDEMO_STATUS_ROW = 23,
};

// Writes the screen's bytes (data bytes: Telnet doubling of 255 is the
// sender's job); returns their count, 0 when size is too small.
int VtDemoScreen(const DemoFacts *facts, unsigned char *out, int size);

// Echo state: the escape sequence being collected.
struct VtDemoTyping {
    int escLength;
    unsigned char esc[16];
};
// Bytes that answer one received byte: text and UTF-8 echoed, Enter scrolls
// the region, Backspace and Delete erase, escape sequences and control
// characters shown as text in reverse video (^[[A for Up). Returns the count.
int VtDemoEcho(VtDemoTyping *typing, unsigned char b, unsigned char *out, int size);
#endif
