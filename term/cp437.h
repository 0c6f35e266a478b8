#ifndef KORVAN_TERM_CP437_H
#define KORVAN_TERM_CP437_H
#include <windows.h>

// The glyphs of the terminal font (code page 437, with the PC symbols at
// 0x01-0x1F and 0x7F) as Unicode characters; cell code 0 is a blank.
extern const WORD Cp437ToUnicode[256];

// The glyph shown for a character that has none of its own.
enum { CP437_REPLACEMENT = 0xFE };

// The font's glyph for a Unicode character: its own, else the closest one
// (rounded corners as square ones, typographic quotes as plain ones, DEC
// control pictures as arrows), else CP437_REPLACEMENT.
BYTE UnicodeToCp437(DWORD code);
#endif
