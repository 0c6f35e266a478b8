/*
 * Builds KORVAN byte streams in a fixed Screen buffer and hands each to the caller in one piece.
 * Put appends single bytes, and Esc, At, Attr and FillAttr add escape codes in front of them. Box,
 * Clear, ScrollUp and the Paint functions build regions of the 80-column screen out of those.
 * DemoWelcomeScreen paints the whole welcome screen in a fixed order, ending with the typing area.
 * DemoKeyResponse answers one key using the DemoTyping column that the caller keeps between calls.
 * Both copy the stream out only when it fits the caller's size, and return 0 otherwise.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "tools/testhost/demoscreen.h"

enum { COLS = 80 };
enum {
    TYPE_TOP = DEMO_TYPING_TOP, TYPE_ROWS = DEMO_TYPING_ROWS, TYPE_ROW = DEMO_INPUT_ROW,
    PROMPT_COL = 2, INPUT_COL = DEMO_INPUT_COL,
};
enum { ATTR_TYPING = DEMO_TYPING_ATTR, ATTR_TEXT = 0x07 };

// A KORVAN byte stream being built; flushed to the host in one send.
struct Screen {
    unsigned char bytes[16384];
    int count;
};

// Bytes past the 16384th are dropped and count stays at the buffer size, so a stream is complete
// only while count is below that size.
static void Put(Screen *s, int b)
{
    if (s->count < (int)sizeof s->bytes)
        s->bytes[s->count++] = (unsigned char)b;
}

static void Esc(Screen *s, int code) { Put(s, 27); Put(s, code); }
// Row and column each go out as one byte after the escape and a 0 byte, so Put truncates any value
// above 255.
static void At(Screen *s, int row, int col) { Esc(s, 0x82); Put(s, 0); Put(s, row); Put(s, col); }
static void Attr(Screen *s, int attr) { Esc(s, 'G'); Put(s, attr); }
static void FillAttr(Screen *s, int attr) { Esc(s, 0x8B); Put(s, attr); }

static void Text(Screen *s, const char *text)
{
    while (*text)
        Put(s, (unsigned char)*text++);
}

static void TextAt(Screen *s, int row, int col, int attr, const char *text)
{
    At(s, row, col);
    Attr(s, attr);
    Text(s, text);
}

// Clears a rectangle with attr (scroll count 0 clears).
static void Clear(Screen *s, int top, int left, int height, int width, int attr)
{
    FillAttr(s, attr);
    Esc(s, 0x86);
    Put(s, top); Put(s, left); Put(s, height); Put(s, width); Put(s, 0);
}

static void ScrollUp(Screen *s, int top, int left, int height, int width, int attr)
{
    FillAttr(s, attr);
    Esc(s, 0x86);
    Put(s, top); Put(s, left); Put(s, height); Put(s, width); Put(s, 1);
}

// Box with a title; double lines when dbl.
static void Box(Screen *s, int top, int left, int height, int width, int attr, bool dbl, const char *title)
{
    // Draws the top edge, then only the two side cells of each inner row, then the bottom edge, so
    // the inside keeps what was there. For height 19 and width 38 at (2, 0): edges on rows 2 and
    // 20 with 36 edge bytes each, and sides at columns 0 and 37 on rows 3 to 19.
    int h = dbl ? 0xCD : 0xC4, v = dbl ? 0xBA : 0xB3;
    At(s, top, left);
    Attr(s, attr);
    Put(s, dbl ? 0xC9 : 0xDA);
    for (int i = 0; i < width - 2; i++)
        Put(s, h);
    Put(s, dbl ? 0xBB : 0xBF);
    for (int r = top + 1; r < top + height - 1; r++) {
        At(s, r, left);
        Put(s, v);
        At(s, r, left + width - 1);
        Put(s, v);
    }
    At(s, top + height - 1, left);
    Put(s, dbl ? 0xC8 : 0xC0);
    for (int i = 0; i < width - 2; i++)
        Put(s, h);
    Put(s, dbl ? 0xBC : 0xD9);
    // The title overwrites the top edge from left + 2 as joiner, space, title, space, joiner, so
    // it stays inside the corners only with at most width - 7 characters.
    if (title) {
        At(s, top, left + 2);
        Put(s, dbl ? 0xB5 : 0xB4);
        Put(s, ' ');
        Text(s, title);
        Put(s, ' ');
        Put(s, dbl ? 0xC6 : 0xC3);
    }
}

static const char Hex[] = "0123456789ABCDEF";

static void PaintColours(Screen *s)
{
    // Each matrix cell is two bytes, the fg digit and a 0xFE byte, in attribute bg << 4 | fg. For
    // example, bg 1 with fg 14 gives attribute 0x1E at row 4 + 1 = 5, column 5 + 2 * 14 = 33.
    Box(s, DEMO_COLOURS_TOP, DEMO_COLOURS_LEFT, 19, 38, 0x0B, true, "16 colours");
    TextAt(s, 3, 2, ATTR_TEXT, "bg");
    for (int fg = 0; fg < 16; fg++) {
        At(s, DEMO_MATRIX_ROW - 1, DEMO_MATRIX_COL + 2 * fg);
        Put(s, Hex[fg]);
    }
    for (int bg = 0; bg < 16; bg++) {
        At(s, DEMO_MATRIX_ROW + bg, 2);
        Attr(s, ATTR_TEXT);
        Put(s, Hex[bg]);
        At(s, DEMO_MATRIX_ROW + bg, DEMO_MATRIX_COL);
        for (int fg = 0; fg < 16; fg++) {
            Attr(s, bg << 4 | fg);
            Put(s, Hex[fg]);
            Put(s, 0xFE);
        }
    }
}

static const unsigned char BoxLines[5][24] = {
    { 0xDA, 0xC4, 0xC2, 0xC4, 0xBF, ' ', 0xC9, 0xCD, 0xCB, 0xCD, 0xBB, ' ',
      0xD5, 0xCD, 0xD1, 0xCD, 0xB8, ' ', 0xD6, 0xC4, 0xD2, 0xC4, 0xB7, 0 },
    { 0xB3, ' ', 0xB3, ' ', 0xB3, ' ', 0xBA, ' ', 0xBA, ' ', 0xBA, ' ',
      0xB3, ' ', 0xB3, ' ', 0xB3, ' ', 0xBA, ' ', 0xBA, ' ', 0xBA, 0 },
    { 0xC3, 0xC4, 0xC5, 0xC4, 0xB4, ' ', 0xCC, 0xCD, 0xCE, 0xCD, 0xB9, ' ',
      0xC6, 0xCD, 0xD8, 0xCD, 0xB5, ' ', 0xC7, 0xC4, 0xD7, 0xC4, 0xB6, 0 },
    { 0xB3, ' ', 0xB3, ' ', 0xB3, ' ', 0xBA, ' ', 0xBA, ' ', 0xBA, ' ',
      0xB3, ' ', 0xB3, ' ', 0xB3, ' ', 0xBA, ' ', 0xBA, ' ', 0xBA, 0 },
    { 0xC0, 0xC4, 0xC1, 0xC4, 0xD9, ' ', 0xC8, 0xCD, 0xCA, 0xCD, 0xBC, ' ',
      0xD4, 0xCD, 0xCF, 0xCD, 0xBE, ' ', 0xD3, 0xC4, 0xD0, 0xC4, 0xBD, 0 },
};
static const unsigned char Shades[5][9] = {
    { 0xB0, 0xB0, 0xB1, 0xB1, 0xB2, 0xB2, 0xDB, 0xDB, 0 },
    { 0xDF, 0xDF, 0xDC, 0xDC, 0xDD, 0xDD, 0xDE, 0xDE, 0 },
    { 0xDB, 0xB2, 0xB1, 0xB0, 0xB0, 0xB1, 0xB2, 0xDB, 0 },
    { 0xDC, 0xDF, 0xDC, 0xDF, 0xDC, 0xDF, 0xDC, 0xDF, 0 },
    { 0xDE, 0xDD, 0xDE, 0xDD, 0xDE, 0xDD, 0xDE, 0xDD, 0 },
};
static const unsigned char Accents[] = {
    0xA0, 0x82, 0xA1, 0xA2, 0xA3, ' ', 0xA4, 0xA5, ' ', 0xA8, 0xAD, ' ', 0xAE, 0xAF, ' ',
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, ' ', 0xF1, 0xF2, 0xF3, 0xF6, 0xF7,
    0xF8, 0xFB, 0xFC, 0xFD, 0,
};

static void PaintBoxDrawing(Screen *s)
{
    Box(s, 2, 40, 9, 40, 0x0E, false, "Box drawing and symbols");
    for (int i = 0; i < 5; i++) {
        TextAt(s, 3 + i, 42, 0x0F, (const char *)BoxLines[i]);
        TextAt(s, 3 + i, 68, 0x0A, (const char *)Shades[i]);
    }
    // Code page 437 symbols below 0x20 and 0x7F need the literal mode:
    // otherwise BEL, LF, CR and ESC act as controls.
    At(s, DEMO_SYMBOLS_ROW, DEMO_SYMBOLS_COL);
    Attr(s, 0x0D);
    Esc(s, 'U');
    // 32 bytes in all, 0x01 to 0x1F and then 0x7F, covering columns 42 through 73, inside the
    // box's right edge at column 79.
    for (int c = 1; c < 32; c++)
        Put(s, c);
    Put(s, 0x7F);
    Esc(s, 'X');
    TextAt(s, 9, 42, 0x0B, (const char *)Accents);
}

static void PaintSession(Screen *s, const DemoFacts *f)
{
    char line[128];
    Box(s, 11, 40, 6, 40, 0x0A, false, "Session");
    _snprintf(line, sizeof line, "Terminal %-8s window %d x %d", f->terminalType, f->cols, f->rows);
    // _snprintf leaves no terminator when the text fills the buffer, so the last byte is set to 0
    // after each call.
    line[sizeof line - 1] = 0;
    TextAt(s, 12, 42, ATTR_TEXT, line);
    _snprintf(line, sizeof line, "User %-10s language %-4s %s", f->user[0] ? f->user : "-",
              f->language[0] ? f->language : "-", f->profile);
    line[sizeof line - 1] = 0;
    TextAt(s, 13, 42, ATTR_TEXT, line);
    _snprintf(line, sizeof line, "Host 127.0.0.1 port %u", f->port);
    line[sizeof line - 1] = 0;
    TextAt(s, 14, 42, ATTR_TEXT, line);
    TextAt(s, 15, 42, ATTR_TEXT, "Printer 1 got a line from this host");
}

static void PaintKeys(Screen *s)
{
    Box(s, 17, 40, 4, 40, 0x0D, false, "Cursor and lock keys");
    TextAt(s, 18, 42, ATTR_TEXT, "F1 underline F2 block F3 hidden");
    TextAt(s, 19, 42, ATTR_TEXT, "Lock keys light the status bar");
}

static void Prompt(Screen *s)
{
    TextAt(s, TYPE_ROW, PROMPT_COL, ATTR_TYPING | 0x01, ">");
    At(s, TYPE_ROW, INPUT_COL);
    Attr(s, ATTR_TYPING);
}

static void PaintTypingArea(Screen *s)
{
    Clear(s, TYPE_TOP, 0, TYPE_ROWS, COLS, ATTR_TYPING);
    // Lines go in at the bottom and scroll up through the region.
    static const char *const lines[] = {
        "This line has already scrolled out of the region.",
        "Scrolling region: each line enters at the bottom, the rectangle moves up.",
        "Type here: the host decodes your scan codes (US layout) and echoes them.",
    };
    // With 3 rows and 3 lines, the first line enters row 23, then moves to 22 and 21. The final
    // scroll pushes it out and leaves the other two on rows 21 and 22, with row 23 empty for the
    // prompt.
    for (const char *line : lines) {
        ScrollUp(s, TYPE_TOP, 0, TYPE_ROWS, COLS, ATTR_TYPING);
        TextAt(s, TYPE_ROW, PROMPT_COL, ATTR_TYPING, line);
    }
    ScrollUp(s, TYPE_TOP, 0, TYPE_ROWS, COLS, ATTR_TYPING);
    Prompt(s);
}

static void PaintWelcome(Screen *s, const DemoFacts *facts)
{
    Esc(s, '+');
    Esc(s, '0');                       // no automatic wrap
    Clear(s, 0, 0, 1, COLS, 0x1F);
    TextAt(s, 0, 1, 0x1F, "KORVAN demo host");
    TextAt(s, 0, 50, 0x1E, "Welcome! All drawn by the host");
    PaintColours(s);
    PaintBoxDrawing(s);
    PaintSession(s, facts);
    PaintKeys(s);
    Clear(s, 24, 0, 1, COLS, 0x70);
    TextAt(s, 24, 1, 0x70, "Enter scrolls the typing area  Esc clears it  F1-F3 cursor shape");
    // One line to printer 1, then back to the screen.
    Esc(s, 'L'); Put(s, '1');
    Esc(s, 0x60);
    Text(s, "KORVAN demo host: this line was sent to printer 1.\r\n");
    Esc(s, 'a');
    Esc(s, 'l'); Put(s, TH_LOCK_NUM);  // Num Lock on, as a PC starts
    // The typing area comes after every other part so that its Prompt leaves the cursor at the
    // input column for the first key.
    PaintTypingArea(s);
    Esc(s, '.'); Put(s, '3');          // underline cursor
}

// Works all or nothing: the whole stream is built first and copied only if size holds it, so a
// short buffer gets 0 and no partial screen.
int DemoWelcomeScreen(const DemoFacts *facts, unsigned char *out, int size)
{
    Screen s;
    s.count = 0;
    PaintWelcome(&s, facts);
    if (s.count > size)
        return 0;
    memcpy(out, s.bytes, s.count);
    return s.count;
}

int DemoKeyResponse(DemoTyping *t, const TestHostKey *key, char ch, int locks, unsigned char *out, int size)
{
    Screen s;
    s.count = 0;
    // A column outside INPUT_COL to 79, such as an uninitialised one, starts again at the input
    // column.
    if (t->col < INPUT_COL || t->col > COLS - 1)
        t->col = INPUT_COL;
    // Only presses of non-extended keys act here. Scan codes 0x3A, 0x45 and 0x46 send the caller's
    // lock bits, and 0x3B to 0x3D send the cursor shape bytes '3', '1' and '0'. These bytes go out
    // even when ch is 0.
    if (!key->release && !key->extended) {
        switch (key->scan) {
        case 0x3A: case 0x45: case 0x46:
            Esc(&s, 'l');
            Put(&s, locks);
            break;
        case 0x3B: Esc(&s, '.'); Put(&s, '3'); break;
        case 0x3C: Esc(&s, '.'); Put(&s, '1'); break;
        case 0x3D: Esc(&s, '.'); Put(&s, '0'); break;
        }
    }
    unsigned char c = (unsigned char)ch;
    if (c == '\r') {
        ScrollUp(&s, TYPE_TOP, 0, TYPE_ROWS, COLS, ATTR_TYPING);
        Prompt(&s);
        t->col = INPUT_COL;
    } else if (c == 0x1B) {
        Clear(&s, TYPE_TOP, 0, TYPE_ROWS, COLS, ATTR_TYPING);
        Prompt(&s);
        t->col = INPUT_COL;
    } else if (c == '\b') {
        if (t->col > INPUT_COL) {
            t->col--;
            At(&s, TYPE_ROW, t->col);
            Attr(&s, ATTR_TYPING);
            Put(&s, ' ');
        }
    } else if (c >= 0x20 && c != 0x7F && t->col < COLS - 1) {
        // Printable bytes are echoed only while col is below 79, so the last column stays empty.
        // From col 4, 'a' is drawn at (23, 4) and col becomes 5.
        At(&s, TYPE_ROW, t->col);
        Attr(&s, ATTR_TYPING);
        Put(&s, c);
        t->col++;
    }
    // After any output the cursor goes back to the input column; a key with nothing to do leaves
    // count at 0, and the function returns 0.
    if (s.count)
        At(&s, TYPE_ROW, t->col);
    if (s.count > size)
        return 0;
    memcpy(out, s.bytes, s.count);
    return s.count;
}
