/*
 * Builds the demo host's VT100 byte streams: VtDemoScreen writes the whole demo screen, and
 * VtDemoEcho turns each byte the keyboard sends into the bytes that show it. All output goes
 * through Put into an Out buffer, and the helpers build on it: Csi adds ESC [, while At and Sgr
 * format parameters after that. When the buffer runs out, bytes are dropped and a flag is set, so
 * both public functions return 0 rather than a partial stream. VtDemoScreen starts with RIS for a
 * known state and runs Region last, because Region sets the scrolling region and leaves the cursor
 * at the prompt that the echo continues from.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "tools/testhost/vtdemo.h"

enum { COLS = 80, SO = 14, SI = 15 };

// A VT100 byte stream being built; too small an output is noted, not overrun.
struct Out {
    unsigned char *bytes;
    int size;
    int count;
    bool full;
};

// Once the buffer is full, later bytes are dropped but still set full, so one overflow anywhere
// turns the caller's result into 0.
static void Put(Out *o, int b)
{
    if (o->count < o->size)
        o->bytes[o->count++] = (unsigned char)b;
    else
        o->full = true;
}

static void Text(Out *o, const char *text)
{
    while (*text)
        Put(o, (unsigned char)*text++);
}

static void Csi(Out *o, const char *rest)
{
    Put(o, 27);
    Put(o, '[');
    Text(o, rest);
}

// Cursor to a row and column counted from 0.
static void At(Out *o, int row, int col)
{
    char text[24];
    // The grid counts from 0 and CUP counts from 1, so row 0, column 0 becomes "1;1H".
    sprintf(text, "%d;%dH", row + 1, col + 1);
    Csi(o, text);
}

static void Sgr(Out *o, const char *params)
{
    char text[40];
    sprintf(text, "%sm", params);
    Csi(o, text);
}

static void TextAt(Out *o, int row, int col, const char *text)
{
    At(o, row, col);
    Text(o, text);
}

// A text padded with blanks to the last column; the wrap it leaves pending
// ends at the next CR or cursor move.
static void Line(Out *o, const char *text)
{
    int n = 0;
    // Text longer than COLS is cut at 80 characters; shorter text is padded so the whole row takes
    // the current background colour.
    for (; text[n] && n < COLS; n++)
        Put(o, (unsigned char)text[n]);
    for (; n < COLS; n++)
        Put(o, ' ');
}

static void Colours(Out *o)
{
    Sgr(o, "0");
    TextAt(o, VTDEMO_MATRIX_ROW - 1, 2, "Colours: SGR 30-37, 90-97 on 40-47");
    for (int bg = 0; bg < 8; bg++) {
        char label[8];
        sprintf(label, "4%d", bg);
        Sgr(o, "0");
        TextAt(o, VTDEMO_MATRIX_ROW + bg, 2, label);
        At(o, VTDEMO_MATRIX_ROW + bg, VTDEMO_MATRIX_COL);
        for (int fg = 0; fg < 16; fg++) {
            char params[16];
            // Foreground 0 to 7 maps to 30-37 and 8 to 15 to 90-97; background 2 with foreground
            // 10 gives "42;92". Each cell writes "Ab", two columns wide, which puts foreground f
            // at column 6 + 2f.
            sprintf(params, "%d;%d", 40 + bg, fg < 8 ? 30 + fg : 90 + fg - 8);
            Sgr(o, params);
            Text(o, "Ab");
        }
    }
    Sgr(o, "0");
    TextAt(o, VTDEMO_BRIGHT_BG_ROW, 2, "10x");
    At(o, VTDEMO_BRIGHT_BG_ROW, VTDEMO_MATRIX_COL);
    for (int bg = 0; bg < 8; bg++) {
        char params[8];
        sprintf(params, "%d", 100 + bg);
        Sgr(o, params);
        Text(o, "  ");
    }
    Sgr(o, "0");
}

// G1 holds the DEC special graphics; SO draws with it, SI goes back to G0.
static void Graphics(Out *o, const char *text)
{
    Put(o, SO);
    Text(o, text);
    Put(o, SI);
}

static void LineDrawing(Out *o)
{
    // ESC ) 0 loads DEC special graphics into G1 once, before any Graphics call shifts to it with
    // SO.
    Put(o, 27);
    Text(o, ")0");
    int r = VTDEMO_BOX_ROW, c = VTDEMO_BOX_COL;
    Sgr(o, "0;93");
    At(o, r, c);
    Graphics(o, "lqqqqqqqqqwqqqqqqqqqk");
    At(o, r + 1, c);
    Graphics(o, "x");
    Text(o, " Line    ");
    Graphics(o, "x");
    Text(o, " DEC     ");
    Graphics(o, "x");
    At(o, r + 2, c);
    Graphics(o, "tqqqqqqqqqnqqqqqqqqqu");
    At(o, r + 3, c);
    Graphics(o, "x");
    Text(o, " drawing ");
    Graphics(o, "x");
    Text(o, " graphics");
    Graphics(o, "x");
    At(o, r + 4, c);
    Graphics(o, "mqqqqqqqqqvqqqqqqqqqj");
    Sgr(o, "0");
    TextAt(o, VTDEMO_GLYPHS_ROW, VTDEMO_BOX_COL, "Symbols:");
    At(o, VTDEMO_GLYPHS_ROW, VTDEMO_GLYPHS_COL);
    Graphics(o, "`afgjklmnopqrstuvwxyz{|}~");
    TextAt(o, VTDEMO_UK_ROW, VTDEMO_BOX_COL, "UK set:");
    At(o, VTDEMO_UK_ROW, VTDEMO_UK_COL);
    // ESC ( A switches G0 to the UK set for the single '#', and ESC ( B restores US ASCII so later
    // text is unaffected.
    Put(o, 27);
    Text(o, "(A#");
    Put(o, 27);
    Text(o, "(B");
}

static void Attributes(Out *o)
{
    At(o, VTDEMO_ATTRS_ROW, VTDEMO_ATTRS_COL);
    Sgr(o, "0;1");
    Text(o, "Bold");
    Sgr(o, "0");
    Text(o, " ");
    Sgr(o, "4");
    Text(o, "Under");
    Sgr(o, "0");
    Text(o, " ");
    Sgr(o, "5");
    Text(o, "Blink");
    Sgr(o, "0");
    Text(o, " ");
    Sgr(o, "7");
    Text(o, "Reverse");
    Sgr(o, "0");
    Text(o, " [");
    Sgr(o, "8");
    Text(o, "Hidden");
    Sgr(o, "0");
    Text(o, "]");
    // UTF-8 from the host: letters, fractions and shades of code page 437.
    TextAt(o, VTDEMO_BRIGHT_BG_ROW + 1, 2, "UTF-8: caf\xc3\xa9 \xc2\xbd \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93 \xce\xb1\xce\xb2");
}

static void InsertDelete(Out *o)
{
    int col = VTDEMO_EDIT_COL;
    Sgr(o, "0");
    TextAt(o, VTDEMO_ICH_ROW, 2, "ICH 3 before D:");
    TextAt(o, VTDEMO_ICH_ROW, col, "ABCDEFGH");
    // ICH at column col + 3 shifts "DEFGH" right by three blanks, which "123" then fills, giving
    // "ABC123DEFGH".
    At(o, VTDEMO_ICH_ROW, col + 3);
    Csi(o, "3@");
    Sgr(o, "92");
    Text(o, "123");
    Sgr(o, "0");
    TextAt(o, VTDEMO_DCH_ROW, 2, "DCH 3 at the x:");
    TextAt(o, VTDEMO_DCH_ROW, col, "ABCxxxDEF");
    At(o, VTDEMO_DCH_ROW, col + 3);
    // DCH at the first x pulls "DEF" left over "xxx", leaving "ABCDEF".
    Csi(o, "3P");
    // DL takes out the middle line, IL opens it again for new text.
    TextAt(o, VTDEMO_LINES_ROW, 2, "DL, then IL:");
    TextAt(o, VTDEMO_LINES_ROW, col, "line 1");
    TextAt(o, VTDEMO_LINES_ROW + 1, col, "deleted by DL");
    TextAt(o, VTDEMO_LINES_ROW + 2, col, "line 3");
    // DL and IL act on the cursor's row, so the cursor goes to the middle line first; the column
    // does not matter.
    At(o, VTDEMO_LINES_ROW + 1, 0);
    Csi(o, "M");
    Csi(o, "L");
    Sgr(o, "92");
    TextAt(o, VTDEMO_LINES_ROW + 1, col, "line 2, inserted by IL");
    Sgr(o, "0");
}

static void Region(Out *o)
{
    char text[80];
    sprintf(text, "Scrolling region, rows %d to %d (DECSTBM):", VTDEMO_REGION_TOP + 1, VTDEMO_REGION_BOTTOM + 1);
    Sgr(o, "0");
    TextAt(o, VTDEMO_REGION_TOP - 1, 2, text);
    Sgr(o, "0;30;47");
    // The status row lies below the region and is written before DECSTBM, which also homes the
    // cursor; that is why every later write positions the cursor first.
    At(o, VTDEMO_STATUS_ROW, 0);
    Line(o, " Type: keys show as they arrive (^[ is ESC); a paste comes bracketed.");
    // Region rows 20 to 22 counted from 0 become "21;23r".
    sprintf(text, "%d;%dr", VTDEMO_REGION_TOP + 1, VTDEMO_REGION_BOTTOM + 1);
    Csi(o, text);
    Sgr(o, "0;97;44");
    for (int r = VTDEMO_REGION_TOP; r <= VTDEMO_REGION_BOTTOM; r++) {
        At(o, r, 0);
        Line(o, "");
    }
    // Five lines written at the region's bottom: the first two scroll out,
    // the rows above and below stay.
    At(o, VTDEMO_REGION_BOTTOM, 0);
    for (int i = 1; i <= 4; i++) {
        sprintf(text, " Region line %d", i);
        Line(o, text);
        Text(o, "\r\n");
    }
    Line(o, " > ");
    // CR followed by CUF 3 puts the cursor right after " > ", where echoed typing appears.
    Put(o, '\r');
    Csi(o, "3C");
    // Turns on bracketed paste, so a paste arrives wrapped in markers that the echo then shows.
    Csi(o, "?2004h");
}

int VtDemoScreen(const DemoFacts *facts, unsigned char *out, int size)
{
    Out o = { out, size, 0, false };
    Put(&o, 27);
    Text(&o, "c");          // RIS: a known state, G0 US, no region
    // Autowrap on, which Line relies on for its pending wrap at column 80.
    Csi(&o, "?7h");
    Csi(&o, "2J");
    Sgr(&o, "0;1;7");
    At(&o, 0, 0);
    Line(&o, " KORVAN for Windows - VT102 demo");
    Sgr(&o, "0");
    char text[160];
    // _snprintf leaves the buffer unterminated when it truncates, hence the explicit terminator.
    _snprintf(text, sizeof text - 1, " Terminal type \"%s\", window %d x %d, port %u", facts->terminalType,
              facts->cols, facts->rows, (unsigned)facts->port);
    text[sizeof text - 1] = 0;
    TextAt(&o, 1, 0, text);
    Colours(&o);
    LineDrawing(&o);
    Attributes(&o);
    InsertDelete(&o);
    Region(&o);
    return o.full ? 0 : o.count;
}

static void ShowControl(Out *o, unsigned char b)
{
    Put(o, '^');
    // Caret notation adds '@': ESC (27) shows as ^[ and Tab (9) as ^I; 127 shows as ^?.
    Put(o, b == 127 ? '?' : b + '@');
}

int VtDemoEcho(VtDemoTyping *typing, unsigned char b, unsigned char *out, int size)
{
    Out o = { out, size, 0, false };
    // From ESC on, each byte is collected and nothing is echoed until the sequence is complete.
    // For Up, ESC [ A completes at n = 3 with the final byte 'A' in 0x40 to 0x7E. A full 16-byte
    // buffer ends the sequence even without a final byte.
    if (typing->escLength > 0 || b == 27) {
        if (typing->escLength < (int)sizeof typing->esc)
            typing->esc[typing->escLength++] = b;
        int n = typing->escLength;
        // ESC x, ESC [ params final, ESC O x.
        bool done = (n == 2 && typing->esc[1] != '[' && typing->esc[1] != 'O') ||
                    (n >= 3 && typing->esc[1] == 'O') ||
                    (n >= 3 && typing->esc[1] == '[' && b >= 0x40 && b <= 0x7E) ||
                    n == (int)sizeof typing->esc;
        if (!done)
            return 0;
        // SGR 27 turns off only reverse video, leaving the region's colours in place.
        Sgr(&o, "7");
        for (int i = 0; i < n; i++) {
            unsigned char c = typing->esc[i];
            if (c < 32 || c == 127)
                ShowControl(&o, c);
            else
                Put(&o, c);
        }
        Sgr(&o, "27");
        typing->escLength = 0;
    } else if (b == '\r') {
        // Enter becomes CR LF; at the region's bottom, the LF scrolls the region.
        Text(&o, "\r\n");
    } else if (b == 8 || b == 127) {
        // Backspace, blank, backspace erases the previous cell and leaves the cursor on it.
        Text(&o, "\b \b");
    } else if (b < 32) {
        Sgr(&o, "7");
        ShowControl(&o, b);
        Sgr(&o, "27");
    } else {
        // Printable bytes, including UTF-8 lead and continuation bytes, are echoed unchanged, so
        // the client decodes them.
        Put(&o, b);
    }
    return o.full ? 0 : o.count;
}
