#ifndef KORVAN_TERM_VTINPUT_H
#define KORVAN_TERM_VTINPUT_H
#include <windows.h>
#include "term/screen.h"

// What a VT session sends for keys and pasted text. No window code: the
// terminal window passes virtual keys, modifier flags and text in.

// Modifier and key-data flags of one key press.
enum {
    VTKEY_EXTENDED = 0x01,   // the key data's extended flag (grey keys, keypad Enter and /)
    VTKEY_SHIFT = 0x02,
    VTKEY_CTRL = 0x04,
    VTKEY_ALT = 0x08,        // sends ESC first
};

// Longest key sequence: ESC, then ESC [ 2 4 ~.
enum { VTKEY_MAX = 8 };

// The bytes a key press sends, into out (room for VTKEY_MAX); 0 for a key
// whose typed character goes out instead, or that sends nothing.
//   Up Down Right Left      ESC [ A..D, ESC O A..D with cursorKeysApp
//   Home Ins Del End PgUp PgDn  ESC [ 1~ 2~ 3~ 4~ 5~ 6~
//   F1..F4                  ESC O P..S (PF1..PF4)
//   F5..F12                 ESC [ 15~ 17~ 18~ 19~ 20~ 21~ 23~ 24~
//   Enter                   CR, CR LF with newLineMode
//   keypad with keypadApp   ESC O p..y (0..9), n (.), m (-), k (+), j (*), o (/), M (Enter)
//   Shift+Tab               ESC [ Z
//   Ctrl+Space              NUL
int VtKeyBytes(const VtModes *modes, UINT virtualKey, UINT flags, BYTE *out);

// UTF-8 of one code point into out (room for 4); surrogates and values
// above U+10FFFF give U+FFFD. Returns the count.
int VtUtf8(DWORD codePoint, BYTE *out);

// One typed character of a code page as UTF-8, after ESC when alt; into out
// (room for 5). Returns the count, 0 when the code page has no character for ch.
int VtCharBytes(UINT codePage, BYTE ch, bool alt, BYTE *out);

// Pasted UTF-16 text (up to units or its NUL) as what a VT session sends:
// UTF-8, CR LF and lone LF as CR; bracketed: wrapped in ESC [ 200 ~ and
// ESC [ 201 ~ with the text's own ESC left out, so it cannot end the bracket.
// Writes a NUL after the bytes; returns their count, -1 when size is less
// than VtPasteSize(units).
int VtPasteSize(int units);
int VtPasteBytes(const WCHAR *text, int units, bool bracketed, BYTE *out, int size);
#endif
