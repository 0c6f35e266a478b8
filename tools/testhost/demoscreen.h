#ifndef KORVAN_TOOLS_DEMOSCREEN_H
#define KORVAN_TOOLS_DEMOSCREEN_H
// The demo host's screens in the KORVAN protocol: a welcome screen that shows
// what the terminal does, and a typing area at the bottom that echoes keys.
#include "tools/testhost/testhost.h"

// Where the welcome screen puts things (rows and columns from 0).
enum {
    DEMO_COLOURS_TOP = 2, DEMO_COLOURS_LEFT = 0,  // double-line box, 19 x 38
    DEMO_MATRIX_ROW = 4, DEMO_MATRIX_COL = 5,     // cell of bg b, fg f at (4 + b, 5 + 2f)
    DEMO_SYMBOLS_ROW = 8, DEMO_SYMBOLS_COL = 42,  // 0x01 to 0x1F, then 0x7F
    DEMO_TYPING_TOP = 21, DEMO_TYPING_ROWS = 3,   // scrolling region, full width
    DEMO_INPUT_ROW = 23, DEMO_INPUT_COL = 4,
    DEMO_TYPING_ATTR = 0x1E,
};

// What the session negotiated, shown on the welcome screen.
struct DemoFacts {
    char terminalType[32];
    int cols, rows;
    char user[64], language[16], profile[32];
    unsigned short port;
};

// Writes the welcome screen's bytes (data bytes: Telnet doubling of 255 is
// the sender's job); returns their count, 0 when size is too small.
int DemoWelcomeScreen(const DemoFacts *facts, unsigned char *out, int size);

// Typing state: the input column on the last row of the typing area.
struct DemoTyping {
    int col;
};
// Bytes that answer one decoded key: printable characters are echoed,
// Backspace erases, Enter scrolls the typing area, Esc clears it, F1 to F3
// set the cursor shape and the lock keys send the lock states (locks, the
// TH_LOCK_* bits). Returns the count (0: nothing to send).
int DemoKeyResponse(DemoTyping *typing, const TestHostKey *key, char ch, int locks, unsigned char *out, int size);
#endif
