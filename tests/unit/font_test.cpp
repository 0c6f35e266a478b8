// The generated raster font file: loadable, enumerated as an OEM fixed-pitch
// raster family in the expected sizes, and drawing code page 437 glyphs.
#include <windows.h>
#include <string.h>
#include <set>
#include <utility>
#include <gtest/gtest.h>

namespace {

// Face name that every lookup and metric check compares against; OnFamily matches it
// case-insensitively, while EachSizeHasTheRequestedMetrics compares it exactly with EXPECT_STREQ.
const char Face[] = "KORVAN DOS";

struct Size {
    int width, height;
};
// The width-by-height cells the file must hold. The enumeration test compares them as a set, so
// order does not matter. The draw tests loop over each, and Cell::pixel is 32 rows by 16 columns,
// so any size added here must fit those bounds (12x24 does).
const Size Sizes[] = { { 8, 8 }, { 6, 12 }, { 8, 14 }, { 8, 16 }, { 10, 18 }, { 10, 20 }, { 12, 24 } };

// The build places DOSAPP.FON beside the test programs.
void FontPath(char *path, int size)
{
    // Yields the full path of the running test program; only the file name after the last
    // backslash is replaced below.
    GetModuleFileNameA(NULL, path, size);
    char *slash = strrchr(path, '\\');
    // With no backslash the whole buffer is overwritten. The count passed is the room left after
    // the directory, so the copy stays within size characters including the terminator: for
    // "C:\t\a.exe" and size 260, the name starts at offset 5 and 255 characters remain.
    lstrcpynA(slash ? slash + 1 : path, "DOSAPP.FON", size - (int)((slash ? slash + 1 : path) - path));
}

class FontTest : public testing::Test {
protected:
    // Runs once before the suite. The font is added for the whole process, and added keeps
    // AddFontResourceA's count, zero on failure, which each test checks before relying on the
    // font.
    static void SetUpTestSuite()
    {
        FontPath(path, sizeof path);
        added = AddFontResourceA(path);
    }
    static void TearDownTestSuite()
    {
        // Removes the font only if it was added, so a failed load never reaches
        // RemoveFontResourceA.
        if (added)
            RemoveFontResourceA(path);
    }
    static char path[MAX_PATH];
    static int added;
};
char FontTest::path[MAX_PATH];
int FontTest::added;

// Filled by OnFamily; the caller zero-initialises it, so seen stays false unless the face is
// enumerated.
struct FamilyFound {
    bool seen;
    DWORD type;
    LOGFONTA lf;
};

// Called once per family. It copies the type and LOGFONTA of the matching face, and if several
// entries match, the last one wins. Returning 1 keeps the enumeration going.
int CALLBACK OnFamily(const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM param)
{
    FamilyFound *f = (FamilyFound *)param;
    if (!lstrcmpiA(lf->lfFaceName, Face)) {
        f->seen = true;
        f->type = type;
        f->lf = *lf;
    }
    return 1;
}

// With a face name given, EnumFontFamiliesA reports each size of a raster face. Only OEM raster
// entries are recorded, and the set drops duplicates, so the test sees the distinct sizes.
int CALLBACK OnFont(const LOGFONTA *lf, const TEXTMETRICA *tm, DWORD type, LPARAM param)
{
    std::set<std::pair<int, int>> *sizes = (std::set<std::pair<int, int>> *)param;
    if ((type & RASTER_FONTTYPE) && lf->lfCharSet == OEM_CHARSET)
        sizes->insert(std::make_pair((int)lf->lfWidth, (int)lf->lfHeight));
    return 1;
}

// Positive height asks for the cell height, so the metrics test can compare it with tmHeight
// directly; 400 is normal weight. The caller owns the returned font and must DeleteObject it.
HFONT MakeFont(int width, int height)
{
    // What the terminal asks for: OEM, fixed pitch, modern family.
    return CreateFontA(height, width, 0, 0, 400, 0, 0, 0, OEM_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, Face);
}

TEST_F(FontTest, FileLoads)
{
    EXPECT_GT(added, 0) << path;
}

TEST_F(FontTest, FamilyIsAnOemFixedPitchRasterFont)
{
    ASSERT_GT(added, 0);
    HDC dc = GetDC(NULL);
    FamilyFound found = {};
    EnumFontFamiliesA(dc, NULL, (FONTENUMPROCA)OnFamily, (LPARAM)&found);
    ReleaseDC(NULL, dc);
    ASSERT_TRUE(found.seen);
    EXPECT_TRUE(found.type & RASTER_FONTTYPE);
    EXPECT_FALSE(found.type & TRUETYPE_FONTTYPE);
    EXPECT_EQ(OEM_CHARSET, found.lf.lfCharSet);
    // The low two bits of lfPitchAndFamily hold the pitch; the family bits are masked off.
    EXPECT_EQ(FIXED_PITCH, found.lf.lfPitchAndFamily & 3);
    EXPECT_EQ(0, found.lf.lfItalic);
    EXPECT_EQ(0, found.lf.lfUnderline);
    EXPECT_EQ(0, found.lf.lfStrikeOut);
}

TEST_F(FontTest, EnumeratesExactlyTheSizesInTheFile)
{
    ASSERT_GT(added, 0);
    HDC dc = GetDC(NULL);
    std::set<std::pair<int, int>> sizes;
    EnumFontFamiliesA(dc, Face, (FONTENUMPROCA)OnFont, (LPARAM)&sizes);
    ReleaseDC(NULL, dc);
    std::set<std::pair<int, int>> expected;
    for (const Size &s : Sizes)
        expected.insert(std::make_pair(s.width, s.height));
    // Exact set equality: a missing size and an extra size both fail.
    EXPECT_EQ(expected, sizes);
}

// Draws one character white on black into a cell-sized bitmap; pixels[y][x].
struct Cell {
    int width, height;
    // Indexed [y][x]; only the top-left height-by-width part is filled by DrawChar.
    bool pixel[32][16];
};

// Draws into a memory DC whose 32-bit DIB is exactly one cell, so anything the glyph draws outside
// the cell is clipped away. Returns false if the DIB cannot be made, otherwise whether TextOutA
// succeeded.
bool DrawChar(HFONT font, unsigned char ch, int width, int height, Cell *cell)
{
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 of bits is the top row, matching
    // pixel[0].
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    DWORD *bits = NULL;
    // bits receives the pixel memory: one DWORD per pixel, and rows lie width DWORDs apart because
    // 32-bit rows need no padding.
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, (void **)&bits, NULL, 0);
    if (!bmp) {
        DeleteDC(dc);
        return false;
    }
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    // OPAQUE paints the black background over the whole character cell, not just under the lit
    // strokes.
    SetBkMode(dc, OPAQUE);
    char text[1] = { (char)ch };
    BOOL ok = TextOutA(dc, 0, 0, text, 1);
    // GDI may batch drawing; flushing makes sure the text is in the bits before they are read
    // directly.
    GdiFlush();
    cell->width = width;
    cell->height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            cell->pixel[y][x] = (bits[y * width + x] & 0xFFFFFF) != 0;
    // The bitmap and font are deselected before the bitmap and DC are deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    return ok != FALSE;
}

int LitInRow(const Cell &c, int y)
{
    int n = 0;
    for (int x = 0; x < c.width; x++)
        n += c.pixel[y][x];
    return n;
}

int LitInColumn(const Cell &c, int x)
{
    int n = 0;
    for (int y = 0; y < c.height; y++)
        n += c.pixel[y][x];
    return n;
}

int Lit(const Cell &c)
{
    int n = 0;
    for (int y = 0; y < c.height; y++)
        n += LitInRow(c, y);
    return n;
}

TEST_F(FontTest, EachSizeHasTheRequestedMetrics)
{
    ASSERT_GT(added, 0);
    for (const Size &s : Sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        HFONT font = MakeFont(s.width, s.height);
        ASSERT_TRUE(font != NULL);
        HDC dc = GetDC(NULL);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICA tm;
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        char face[LF_FACESIZE] = "";
        GetTextFaceA(dc, sizeof face, face);
        SelectObject(dc, old);
        ReleaseDC(NULL, dc);
        DeleteObject(font);
        EXPECT_STREQ(Face, face);
        EXPECT_EQ(s.height, tm.tmHeight);
        EXPECT_EQ(s.width, tm.tmAveCharWidth);
        EXPECT_EQ(s.width, tm.tmMaxCharWidth);
        EXPECT_EQ(OEM_CHARSET, tm.tmCharSet);
        EXPECT_EQ(0, tm.tmPitchAndFamily & TMPF_FIXED_PITCH); // the bit set means variable pitch
        EXPECT_EQ(0, tm.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE));
        // First and last character codes 0 and 255 mean the font covers the full 256-code range.
        EXPECT_EQ(0, tm.tmFirstChar);
        EXPECT_EQ(255, tm.tmLastChar);
    }
}

TEST_F(FontTest, BoxDrawingFillsTheCell)
{
    ASSERT_GT(added, 0);
    for (const Size &s : Sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        HFONT font = MakeFont(s.width, s.height);
        Cell c;
        // 0xC4: one horizontal line across the whole cell, nothing else.
        ASSERT_TRUE(DrawChar(font, 0xC4, s.width, s.height, &c));
        // Counts rows lit across the whole width. The second check then proves no other pixel is
        // lit: an 8x16 line one row thick gives fullRows 1 and Lit 8.
        int fullRows = 0;
        for (int y = 0; y < s.height; y++)
            fullRows += LitInRow(c, y) == s.width;
        EXPECT_GE(fullRows, 1);
        EXPECT_EQ(fullRows * s.width, Lit(c));
        // 0xB3: a vertical line through every row.
        ASSERT_TRUE(DrawChar(font, 0xB3, s.width, s.height, &c));
        int fullColumns = 0;
        for (int x = 0; x < s.width; x++)
            fullColumns += LitInColumn(c, x) == s.height;
        EXPECT_GE(fullColumns, 1);
        // Same proof for columns: a 14-row cell with a two-column line gives fullColumns 2 and Lit
        // 28.
        EXPECT_EQ(fullColumns * s.height, Lit(c));
        // 0xDB: the full block; 0x20: blank.
        ASSERT_TRUE(DrawChar(font, 0xDB, s.width, s.height, &c));
        EXPECT_EQ(s.width * s.height, Lit(c));
        ASSERT_TRUE(DrawChar(font, 0x20, s.width, s.height, &c));
        EXPECT_EQ(0, Lit(c));
        DeleteObject(font);
    }
}

TEST_F(FontTest, EveryCodeBelowSpaceAndAboveTildeShowsASymbol)
{
    ASSERT_GT(added, 0);
    HFONT font = MakeFont(8, 16);
    Cell c;
    // The loop starts at 1, so code 0 is never drawn.
    for (int ch = 1; ch < 256; ch++) {
        if (ch == 0x20 || ch == 0xFF)
            continue; // blank by design (space, no-break space)
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << ch);
        ASSERT_TRUE(DrawChar(font, (unsigned char)ch, 8, 16, &c));
        EXPECT_GT(Lit(c), 0);
    }
    // The PC symbols differ from each other: smiling faces, heart, diamond.
    Cell a, b;
    DrawChar(font, 0x01, 8, 16, &a);
    DrawChar(font, 0x02, 8, 16, &b);
    EXPECT_NE(0, memcmp(a.pixel, b.pixel, sizeof a.pixel));
    DeleteObject(font);
}

TEST_F(FontTest, EightBySixteenHorizontalLineSitsMidCell)
{
    ASSERT_GT(added, 0);
    HFONT font = MakeFont(8, 16);
    Cell c;
    ASSERT_TRUE(DrawChar(font, 0xC4, 8, 16, &c));
    for (int y = 0; y < 16; y++)
        EXPECT_EQ(y == 7 ? 8 : 0, LitInRow(c, y)) << "row " << y;
    DeleteObject(font);
}

} // namespace
