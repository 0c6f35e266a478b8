/*
 * Turns key presses, typed code-page characters and pasted UTF-16 text into the bytes a VT session
 * sends to its host. VtKeyBytes asks KeySequence for the bare sequence and then puts ESC in front
 * for Alt. KeySequence tries Enter, the cursor table, the PF table, the keypad table (only in
 * keypad application mode), the tilde table, then Shift+Tab and Ctrl+Space, in that order. Typed
 * characters and pasted text both end in VtUtf8. A paste buffer must be sized by VtPasteSize
 * before VtPasteBytes fills it.
 */
#include "term/vtinput.h"

enum { ESC = 27, CR = 13, LF = 10 };

// Maps a virtual key to the final byte of a three-byte sequence of ESC, an intro byte and that
// final.
struct VkFinal {
    BYTE virtualKey;
    char final;
};

// Cursor keys: ESC [ x, or ESC O x in cursor-key application mode.
static const VkFinal CursorKeys[] = {
    { VK_UP, 'A' }, { VK_DOWN, 'B' }, { VK_RIGHT, 'C' }, { VK_LEFT, 'D' },
};

// PF1 to PF4 on F1 to F4, as on the VT100 keypad's top row.
static const VkFinal PfKeys[] = {
    { VK_F1, 'P' }, { VK_F2, 'Q' }, { VK_F3, 'R' }, { VK_F4, 'S' },
};

// Numeric keypad in application mode: ESC O x. The PC keypad's + * / take
// the codes xterm gives them.
static const VkFinal KeypadKeys[] = {
    { VK_NUMPAD0, 'p' }, { VK_NUMPAD1, 'q' }, { VK_NUMPAD2, 'r' }, { VK_NUMPAD3, 's' },
    { VK_NUMPAD4, 't' }, { VK_NUMPAD5, 'u' }, { VK_NUMPAD6, 'v' }, { VK_NUMPAD7, 'w' },
    { VK_NUMPAD8, 'x' }, { VK_NUMPAD9, 'y' }, { VK_DECIMAL, 'n' }, { VK_SUBTRACT, 'm' },
    { VK_ADD, 'k' }, { VK_MULTIPLY, 'j' }, { VK_DIVIDE, 'o' }, { VK_SEPARATOR, 'l' },
};

// Maps a virtual key to the number of an ESC [ n ~ sequence, written as one or two decimal digits.
struct VkNumber {
    BYTE virtualKey;
    BYTE number;
};

// ESC [ n ~: the editing keys where the VT220 editing keypad has Find,
// Insert Here, Remove, Select, Prev Screen, Next Screen, and F5 to F12.
static const VkNumber TildeKeys[] = {
    { VK_HOME, 1 }, { VK_INSERT, 2 }, { VK_DELETE, 3 }, { VK_END, 4 }, { VK_PRIOR, 5 }, { VK_NEXT, 6 },
    { VK_F5, 15 }, { VK_F6, 17 }, { VK_F7, 18 }, { VK_F8, 19 }, { VK_F9, 20 }, { VK_F10, 21 },
    { VK_F11, 23 }, { VK_F12, 24 },
};

// Linear search that returns the first entry for the key, or NULL so the caller goes on to the
// next table.
static const VkFinal *FindFinal(const VkFinal *table, int count, UINT virtualKey)
{
    for (int i = 0; i < count; i++)
        if (table[i].virtualKey == virtualKey)
            return &table[i];
    return NULL;
}

// Always writes three bytes, which fits VTKEY_MAX even after the Alt ESC.
static int Escape(BYTE *out, char intro, char final)
{
    out[0] = ESC;
    out[1] = (BYTE)intro;
    out[2] = (BYTE)final;
    return 3;
}

// The sequence without the Alt prefix.
static int KeySequence(const VtModes *modes, UINT virtualKey, UINT flags, BYTE *out)
{
    bool extended = (flags & VTKEY_EXTENDED) != 0;
    // Only keypad Enter carries the extended flag, so only it becomes ESC O M in keypad
    // application mode; main Enter sends CR, with LF added in new-line mode.
    if (virtualKey == VK_RETURN) {
        if (extended && modes->keypadApp)
            return Escape(out, 'O', 'M');
        out[0] = CR;
        if (!modes->newLineMode)
            return 1;
        out[1] = LF;
        return 2;
    }
    const VkFinal *key = FindFinal(CursorKeys, ARRAYSIZE(CursorKeys), virtualKey);
    if (key)
        return Escape(out, modes->cursorKeysApp ? 'O' : '[', key->final);
    key = FindFinal(PfKeys, ARRAYSIZE(PfKeys), virtualKey);
    if (key)
        return Escape(out, 'O', key->final);
    // Outside application mode, keypad keys fall through to return 0, and their typed characters
    // go out instead.
    if (modes->keypadApp) {
        key = FindFinal(KeypadKeys, ARRAYSIZE(KeypadKeys), virtualKey);
        if (key)
            return Escape(out, 'O', key->final);
    }
    for (size_t i = 0; i < ARRAYSIZE(TildeKeys); i++) {
        if (TildeKeys[i].virtualKey != virtualKey)
            continue;
        // F12 has number 24: 24 / 10 = 2 and 24 % 10 = 4 give ESC [ 2 4 ~, five bytes. Home has
        // number 1, under 10, so it gives ESC [ 1 ~, four bytes.
        int n = 0;
        out[n++] = ESC;
        out[n++] = '[';
        if (TildeKeys[i].number >= 10)
            out[n++] = (BYTE)('0' + TildeKeys[i].number / 10);
        out[n++] = (BYTE)('0' + TildeKeys[i].number % 10);
        out[n++] = '~';
        return n;
    }
    // Plain Tab gets no sequence here and goes out as its typed character.
    if (virtualKey == VK_TAB && (flags & VTKEY_SHIFT))
        return Escape(out, '[', 'Z');
    if (virtualKey == VK_SPACE && (flags & VTKEY_CTRL)) {
        out[0] = 0;
        return 1;
    }
    return 0;
}

int VtKeyBytes(const VtModes *modes, UINT virtualKey, UINT flags, BYTE *out)
{
    bool alt = (flags & VTKEY_ALT) != 0;
    // With Alt, the sequence is written one byte in so that out[0] can take the ESC afterwards.
    // Alt+F12 gives ESC ESC [ 2 4 ~, six bytes.
    int count = KeySequence(modes, virtualKey, flags, alt ? out + 1 : out);
    // A key with no sequence returns 0 even with Alt, so Alt alone sends nothing.
    if (count == 0)
        return 0;
    if (alt) {
        out[0] = ESC;
        count++;
    }
    return count;
}

int VtUtf8(DWORD codePoint, BYTE *out)
{
    // Out-of-range values and lone surrogates become U+FFFD, so the output is always 1 to 4 bytes
    // of valid UTF-8.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    if (codePoint < 0x80) {
        out[0] = (BYTE)codePoint;
        return 1;
    }
    // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (codePoint < 0x800) {
        out[0] = (BYTE)(0xC0 | (codePoint >> 6));
        out[1] = (BYTE)(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = (BYTE)(0xE0 | (codePoint >> 12));
        out[1] = (BYTE)(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = (BYTE)(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = (BYTE)(0xF0 | (codePoint >> 18));
    out[1] = (BYTE)(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = (BYTE)(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = (BYTE)(0x80 | (codePoint & 0x3F));
    return 4;
}

int VtCharBytes(UINT codePage, BYTE ch, bool alt, BYTE *out)
{
    DWORD codePoint = ch;
    if (ch >= 0x80) {
        // One byte converts to at most one UTF-16 unit. MB_ERR_INVALID_CHARS makes a byte the code
        // page does not define fail, so nothing is sent rather than a default character.
        char c = (char)ch;
        WCHAR wide = 0;
        // A lead byte of a double-byte code page alone converts to nothing.
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &c, 1, &wide, 1) != 1)
            return 0;
        codePoint = wide;
    }
    int n = 0;
    // A single WCHAR is at most 0xFFFF and encodes in at most 3 bytes, so at most 4 bytes are
    // written here.
    if (alt)
        out[n++] = ESC;
    return n + VtUtf8(codePoint, out + n);
}

static const BYTE PasteOpen[] = { ESC, '[', '2', '0', '0', '~' };
static const BYTE PasteClose[] = { ESC, '[', '2', '0', '1', '~' };

int VtPasteSize(int units)
{
    // Rejects negative counts and counts whose total would overflow an int. For 100 units the size
    // is 300 + 6 + 6 + 1 = 313, where the 1 holds the NUL.
    if (units < 0 || units > (0x7FFFFFFF - 16) / 3)
        return -1;
    // At most 3 bytes a unit: a pair of surrogates makes 4 bytes of 2 units.
    return units * 3 + (int)sizeof PasteOpen + (int)sizeof PasteClose + 1;
}

// Copies count bytes to out at offset at and returns the new end offset.
static int Put(BYTE *out, int at, const BYTE *bytes, int count)
{
    for (int i = 0; i < count; i++)
        out[at + i] = bytes[i];
    return at + count;
}

int VtPasteBytes(const WCHAR *text, int units, bool bracketed, BYTE *out, int size)
{
    // The check uses the worst case for all units, even when a NUL ends the text sooner, so no
    // write below can go past size.
    int need = VtPasteSize(units);
    if (need < 0 || size < need)
        return -1;
    int n = 0;
    if (bracketed)
        n = Put(out, n, PasteOpen, sizeof PasteOpen);
    // Stops at units or at the first NUL unit, whichever comes first.
    for (int i = 0; i < units && text[i]; i++) {
        DWORD c = text[i];
        // A CR LF pair is folded to one CR by skipping the LF, so "a\r\nb" gives a, CR, b.
        if (c == CR && i + 1 < units && text[i + 1] == LF)
            i++;
        if (c == CR || c == LF) {
            out[n++] = CR;
            continue;
        }
        if (c == ESC && bracketed)
            continue;
        // A high surrogate followed by a low one is joined and both units are consumed. D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600, four bytes for two units. A lone surrogate
        // reaches VtUtf8 and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        n += VtUtf8(c, out + n);
    }
    if (bracketed)
        n = Put(out, n, PasteClose, sizeof PasteClose);
    // The NUL is not counted in the returned length.
    out[n] = 0;
    return n;
}
