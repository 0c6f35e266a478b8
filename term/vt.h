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

enum { VT_MAX_PARAMS = 16, VT_MAX_INTERMEDIATES = 2 };

typedef void (*VtStateFn)(TermSession *session, VtEngine *vt, BYTE value);

// Graphic rendition as the host set it; cells get the colours it gives.
struct VtPen {
    BYTE fg, bg;          // PC palette indexes 0-15
    BYTE bold, underline, blink, reverse, conceal;
};

// What DECSC keeps and DECRC brings back.
struct VtSaved {
    LONG row, col;
    VtPen pen;
    BYTE charsets[2];
    BYTE shift;
    BYTE originMode;
    BYTE pendingWrap;
};

// The engine's own state; one per VT session, made by VtReset.
struct VtEngine {
    VtStateFn state;
    // Parameters of the sequence being read: bounded, extra ones dropped.
    DWORD params[VT_MAX_PARAMS];
    BYTE subParam[VT_MAX_PARAMS];    // non-zero: joined to the one before by ':'
    int paramCount;                  // parameters started, at most VT_MAX_PARAMS
    bool paramOverflow;
    BYTE privateMarker;              // '?', '>', '<' or '=' after CSI, else 0
    BYTE intermediates[VT_MAX_INTERMEDIATES];
    int intermediateCount;           // more than VT_MAX_INTERMEDIATES: sequence is ignored
    // UTF-8 character being assembled in the ground state.
    DWORD utf8Code;
    int utf8Left;
    DWORD utf8Min;
    // Modes and margins.
    LONG top, bottom;                // scrolling region, inclusive rows
    BYTE originMode, autoWrap, insertMode, pendingWrap;
    BYTE tabStops[SCREEN_COLS];
    BYTE charsets[2];                // G0, G1: 'B' US, 'A' UK, '0' DEC special graphics
    BYTE shift;                      // 0: G0 in GL (SI), 1: G1 (SO)
    BYTE glyphs[128];                // glyph of each 7-bit character in the current set
    VtPen pen;
    WORD cellAttr;                   // what a written cell gets
    BYTE fillAttr;                   // what an erased cell gets
    VtSaved saved;
};

// The VT102 engine of a VT100 session: bytes in, cells, cursor, modes and
// replies (through the session's front end) out. No window code.
// Reset is a full reset: modes, margins, tabs, character sets, cleared screen.
void VtReset(TermSession *session);
void VtFeedByte(TermSession *session, BYTE value);
// A block of bytes, with the same result as each byte fed alone.
void VtFeedBytes(TermSession *session, const BYTE *bytes, int count);
// Frees the engine's record; the session's screen stays.
void VtFree(TermSession *session);
// True when no sequence or character is half read.
bool VtParserIdle(const TermSession *session);
#endif
