// ctest-env: KORVAN_VTORACLE_DIR=@KORVAN_VTORACLE_DIR@
// The VT102 engine against a reference emulator: the build runs vttest
// (menus 1, 2, 3 and 8) with libvterm as its terminal and records the bytes
// vttest sent and libvterm's screen at every pause (tools/vtoracle). Here
// the same bytes go through TermFeedByte and every recorded screen must
// match: glyphs (libvterm's characters shown through the font), colours
// and attributes, cursor and reverse screen. Where libvterm departs from
// the VT102 the recorder or this test says so: libvterm ignores DECCOLM (the
// recorder gives it the VT102's clear), keeps '_' in DEC special graphics
// where a VT102 shows a blank (counted here, not failed) and has no conceal.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "term/cp437.h"
#include "term/interp.h"
#include "term/screen.h"
#include "term/vt.h"

namespace {

struct RefCell {
    DWORD code;
    int flags;            // bold 1, underline 2, blink 4, reverse 8
    int fg, bg;           // -1 default, 0-255 indexed, 0x1000000 | RGB
};

struct RefScreen {
    long offset;
    int row, col;
    int reverse;
    RefCell cells[SCREEN_ROWS][SCREEN_COLS];
};

std::string RecordPath(const char *name)
{
    const char *dir = getenv("KORVAN_VTORACLE_DIR");
    std::string path = std::string("Z:") + (dir ? dir : "") + "/" + name;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

bool ReadFile(const std::string &path, std::string *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    fclose(f);
    return true;
}

int ParseColour(const char *p, const char **end)
{
    int value = -1;
    if (*p == 'i') {
        value = (int)strtol(p + 1, (char **)end, 10);
    } else if (*p == 'r') {
        value = 0x1000000 | (int)strtol(p + 1, (char **)end, 16);
    } else {
        *end = p + 1;
    }
    return value;
}

bool ParseScreens(const std::string &text, std::vector<RefScreen> *screens)
{
    const char *p = text.c_str();
    while (*p) {
        RefScreen s;
        int used = 0;
        if (sscanf(p, "screen %ld %d %d %d\n%n", &s.offset, &s.row, &s.col, &s.reverse, &used) != 4)
            return false;
        p += used;
        for (int r = 0; r < SCREEN_ROWS; r++) {
            for (int c = 0; c < SCREEN_COLS; c++) {
                RefCell &cell = s.cells[r][c];
                char *end;
                cell.code = strtoul(p, &end, 16);
                if (*end != '/')
                    return false;
                cell.flags = (int)strtol(end + 1, &end, 16);
                const char *q = end + 1;
                cell.fg = ParseColour(q, &q);
                cell.bg = ParseColour(q + 1, &q);
                p = q;
                while (*p == ' ' || *p == '\n')
                    p++;
            }
        }
        screens->push_back(s);
    }
    return true;
}

// The reference's colours as the engine's palette shows them.
const BYTE AnsiToPc[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };

BYTE NearestPc(int r, int g, int b)
{
    int best = 0;
    long bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 16; i++) {
        long dr = r - GetRValue(TermPalette[i]), dg = g - GetGValue(TermPalette[i]), db = b - GetBValue(TermPalette[i]);
        long d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return (BYTE)best;
}

BYTE PcColour(int colour, BYTE fallback)
{
    if (colour < 0)
        return fallback;
    if (colour & 0x1000000)
        return NearestPc((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    if (colour < 8)
        return AnsiToPc[colour];
    if (colour < 16)
        return (BYTE)(AnsiToPc[colour - 8] + 8);
    static const int Levels[6] = { 0, 95, 135, 175, 215, 255 };
    if (colour < 232) {
        int n = colour - 16;
        return NearestPc(Levels[n / 36], Levels[n / 6 % 6], Levels[n % 6]);
    }
    int grey = 8 + 10 * (colour - 232);
    return NearestPc(grey, grey, grey);
}

// reverseScreen: libvterm gives the cells of a reverse screen with their
// reverse flag flipped; the engine keeps cells and swaps when painting.
WORD ExpectedAttr(const RefCell &cell, bool reverseScreen)
{
    BYTE fg = PcColour(cell.fg, 7), bg = PcColour(cell.bg, 0);
    int flags = cell.flags ^ (reverseScreen ? 8 : 0);
    if (flags & 1)
        fg |= 8;
    if (flags & 4)
        bg |= 8;
    if (flags & 8) {
        BYTE t = fg;
        fg = bg;
        bg = t;
    }
    return (WORD)(fg | bg << 4 | (flags & 2 ? CELL_UNDERLINE : 0));
}

BYTE ExpectedGlyph(const RefCell &cell)
{
    return cell.code == 0 ? ' ' : UnicodeToCp437(cell.code);
}

// A DEC special graphics 0x5F cell: a blank on a VT102, '_' in libvterm.
bool DecGraphicsBlank(const RefCell &ref, BYTE glyph)
{
    return ref.code == '_' && glyph == 0xFF;
}

// Screens where libvterm is known to be wrong, and why: there a cell may
// show the DEC special graphics glyph of the reference's ASCII character.
struct KnownDifference {
    int menu, screen;
    const char *why;
};

const KnownDifference KnownDifferences[] = {
    {2, 15, "libvterm's DECRC does not bring back the saved character sets; vttest asks for ten line and ten "
            "diamond characters, which the engine shows"},
};

const char *KnownDifferenceAt(int menu, int screen)
{
    for (const KnownDifference &k : KnownDifferences) {
        if (k.menu == menu && k.screen == screen)
            return k.why;
    }
    return NULL;
}

// The engine's glyph for each 7-bit character in DEC special graphics.
BYTE DecGraphicsGlyph(BYTE c)
{
    static BYTE glyphs[128];
    static bool made;
    if (!made) {
        TermSession *scratch = TermSessionCreateScreen(NULL);
        scratch->termType = 1;
        TermReset(scratch);
        for (int i = 0x20; i < 0x7F; i++) {
            std::string text = "\x1b[H\x1b(0" + std::string(1, (char)i);
            for (char b : text)
                TermFeedByte(scratch, (BYTE)b);
            glyphs[i] = scratch->rowTable[0]->cells[0].ch;
        }
        TermSessionFree(scratch);
        made = true;
    }
    return c < 128 ? glyphs[c] : 0;
}

// What differs between the engine's screen and the reference, row by row;
// empty when they agree. Cells that differ only as DecGraphicsBlank are
// counted in *blanks.
std::string Differences(const TermSession *session, const RefScreen &ref, bool known, int *blanks, int *excused)
{
    std::string report;
    for (int r = 0; r < SCREEN_ROWS; r++) {
        std::string expected, actual;
        int attrs = 0, firstAttr = -1;
        for (int c = 0; c < SCREEN_COLS; c++) {
            const ScreenCell &cell = session->rowTable[r]->cells[c];
            BYTE glyph = cell.ch;
            const RefCell &refCell = ref.cells[r][c];
            if (DecGraphicsBlank(refCell, glyph)) {
                (*blanks)++;
                glyph = '_';
            } else if (known && refCell.code < 0x7F && glyph != refCell.code
                       && glyph == DecGraphicsGlyph((BYTE)refCell.code)) {
                (*excused)++;
                glyph = (BYTE)refCell.code;
            }
            expected += (char)ExpectedGlyph(ref.cells[r][c]);
            actual += (char)glyph;
            // The reference has no conceal; it is compared by the unit tests.
            if ((cell.attr & ~CELL_CONCEAL) != ExpectedAttr(ref.cells[r][c], ref.reverse != 0)) {
                attrs++;
                if (firstAttr < 0)
                    firstAttr = c;
            }
        }
        if (expected != actual)
            report += "  row " + std::to_string(r) + " reference |" + expected + "|\n         engine    |" + actual +
                      "|\n";
        if (attrs) {
            char line[160];
            const RefCell &ref0 = ref.cells[r][firstAttr];
            snprintf(line, sizeof line, "  row %d: %d cells of other attributes from column %d (%04x, reference %04x)\n",
                     r, attrs, firstAttr, session->rowTable[r]->cells[firstAttr].attr, ExpectedAttr(ref0, ref.reverse != 0));
            report += line;
        }
    }
    if (session->cursorRow != ref.row || session->cursorCol != ref.col)
        report += "  cursor " + std::to_string(session->cursorRow) + "," + std::to_string(session->cursorCol) +
                  ", reference " + std::to_string(ref.row) + "," + std::to_string(ref.col) + "\n";
    if ((session->vtModes.reverseScreen != 0) != (ref.reverse != 0))
        report += "  reverse screen differs\n";
    return report;
}

class VttestMenu : public testing::TestWithParam<int> {};

TEST_P(VttestMenu, EveryScreenMatchesTheReference)
{
    int menu = GetParam();
    std::string name = "menu" + std::to_string(menu);
    std::string stream, screensText;
    ASSERT_TRUE(ReadFile(RecordPath((name + ".bin").c_str()), &stream)) << RecordPath((name + ".bin").c_str());
    ASSERT_TRUE(ReadFile(RecordPath((name + ".screens").c_str()), &screensText));
    std::vector<RefScreen> *screens = new std::vector<RefScreen>();
    ASSERT_TRUE(ParseScreens(screensText, screens));
    ASSERT_GE(screens->size(), 2u) << "vttest was not driven through the menu";

    TermSession *session = TermSessionCreateScreen(NULL);
    ASSERT_NE(session, nullptr);
    session->termType = 1;
    TermReset(session);
    long fed = 0;
    int differing = 0, blanks = 0;
    for (size_t i = 0; i < screens->size(); i++) {
        const RefScreen &ref = (*screens)[i];
        for (; fed < ref.offset && fed < (long)stream.size(); fed++)
            TermFeedByte(session, (BYTE)stream[fed]);
        const char *why = KnownDifferenceAt(menu, (int)i + 1);
        int excused = 0;
        std::string report = Differences(session, ref, why != NULL, &blanks, &excused);
        if (why) {
            EXPECT_GT(excused, 0) << "menu " << menu << ", screen " << i + 1 << " no longer differs: " << why;
            printf("menu %d, screen %d: %d cells differ as known: %s\n", menu, (int)i + 1, excused, why);
        }
        if (!report.empty()) {
            differing++;
            ADD_FAILURE() << "menu " << menu << ", screen " << i + 1 << " of " << screens->size() << " (after "
                          << ref.offset << " bytes):\n" << report;
        }
    }
    printf("vttest menu %d: %d of %d screens match the reference", menu, (int)screens->size() - differing,
           (int)screens->size());
    if (blanks)
        printf(" (%d cells of DEC graphics 0x5F shown blank, '_' in libvterm)", blanks);
    printf("\n");
    TermSessionFree(session);
    delete screens;
}

INSTANTIATE_TEST_SUITE_P(Menus, VttestMenu, testing::Values(1, 2, 3, 8));

}  // namespace
