#ifndef KORVAN_TERM_VT_H
#define KORVAN_TERM_VT_H
#include <windows.h>
#include "term/screen.h"

// Cell attribute bits a VT session adds above the colour byte. The low byte
// stays foreground and background nibbles, so KORVAN cells are unchanged.
enum {
    CELL_UNDERLINE = 0x0100,   // a line at the bottom of the cell
    CELL_CONCEAL = 0x0200,     // drawn in the background colour
};

// The VT102 engine of a VT100 session: bytes in, cells, cursor, modes and
// replies (through the session's front end) out. No window code.
void VtReset(TermSession *session);
void VtFeedByte(TermSession *session, BYTE value);
#endif
