// ctest-lock: registry
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "app/rasterfont.h"
#include "settings/options.h"
#include "settings/registry.h"

// The build places DOSAPP.FON beside the test programs.
static std::string FontBesideProgram(void)
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    *strrchr(path, '\\') = 0;
    // RASTER_FONT_FILE has to be a string literal, because it is joined to the backslash at
    // compile time. The strrchr above cuts the module path at its last backslash, so the result is
    // the program's folder plus the file name.
    return std::string(path) + "\\" RASTER_FONT_FILE;
}

// Each test runs with the font file loaded for this process and with the Options subkey removed
// both before and after. That way, values stored by one test or case never reach the next.
class RasterFontDefaults : public testing::Test {
protected:
    std::string font;
    bool added;

    void SetUp() override
    {
        font = FontBesideProgram();
        // AddFontResourceA returns how many fonts it added, so zero means the file did not load.
        // In that case added stays false, and TearDown (which gtest still runs after a failed
        // SetUp assertion) does not remove a font that was never added.
        added = AddFontResourceA(font.c_str()) > 0;
        ASSERT_TRUE(added);
        ASSERT_TRUE(OpenAppKey());
        DeleteKeyTree(AppKey, "Options");
    }

    void TearDown() override
    {
        DeleteKeyTree(AppKey, "Options");
        CloseAppKey();
        if (added)
            RemoveFontResourceA(font.c_str());
    }

    // A NULL name, or a zero width or height, writes nothing for that value; this is how the cases
    // model a setting that is absent.
    void Store(const char *name, DWORD width, DWORD height)
    {
        HKEY key = CreateSubkey(AppKey, "Options");
        if (name)
            SetStringValue(key, "FontName", name);
        if (width)
            SetDwordValue(key, "FontWidth", width);
        if (height)
            SetDwordValue(key, "FontHeight", height);
        CloseSubkey(&key);
    }
};

TEST_F(RasterFontDefaults, TheFontFileOffersTheRasterFaceAt8By16)
{
    EXPECT_TRUE(RasterFontAvailable(RASTER_FONT_FACE, 8, 16));
    EXPECT_FALSE(RasterFontAvailable("No Such Face", 8, 16));
}

TEST_F(RasterFontDefaults, StockFontOfThisPlatformIsNotAnOemRasterFont)
{
    // Under Wine the OEM fixed stock font is a TrueType ANSI font; the
    // defaults below apply only then.
    ASSERT_FALSE(StockOemFontIsRaster());
}

struct StoredFont {
    const char *name;
    DWORD width, height;
    const char *expectedName;
    LONG expectedWidth, expectedHeight;
};

// Every stored field is kept and only the absent ones take the raster defaults. In the last case
// the stored name and width 12 stay, and the missing height becomes 16.
TEST_F(RasterFontDefaults, StoredFieldsWinOthersTakeTheRasterFont)
{
    if (StockOemFontIsRaster())
        GTEST_SKIP() << "the stock OEM font is a raster font here";
    StoredFont cases[] = {
        { NULL, 0, 0, RASTER_FONT_FACE, 8, 16 },
        { "Stored Face", 0, 0, "Stored Face", 8, 16 },
        { NULL, 10, 20, RASTER_FONT_FACE, 10, 20 },
        { "Stored Face", 12, 0, "Stored Face", 12, 16 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expectedName);
        DeleteKeyTree(AppKey, "Options");
        Store(c.name, c.width, c.height);
        AppOptions options;
        // Zeroed so that any field LoadOptions leaves unwritten starts at zero rather than at
        // stack contents.
        ZeroMemory(&options, sizeof options);
        LoadOptions(&options);
        ApplyRasterFontDefaults(&options);
        EXPECT_STREQ(c.expectedName, options.FontName);
        EXPECT_EQ(c.expectedWidth, options.FontWidth);
        EXPECT_EQ(c.expectedHeight, options.FontHeight);
    }
}

struct FontCheckCase {
    const char *name;
    LONG width, height;
    bool kept;
};

// A name and size are kept only as a whole. If the face is unknown or empty, or lacks that exact
// size (16 by 8, zero, or the largest LONG), all three fields become the raster face at 8 by 16.
TEST_F(RasterFontDefaults, OnlyAFontThatExistsAtItsSizeIsKept)
{
    if (StockOemFontIsRaster())
        GTEST_SKIP() << "the stock OEM font is the default here";
    FontCheckCase cases[] = {
        { RASTER_FONT_FACE, 8, 16, true },
        { "korvan dos", 10, 20, true },
        { RASTER_FONT_FACE, 12, 24, true },
        { RASTER_FONT_FACE, 16, 8, false },
        { RASTER_FONT_FACE, 0x7fffffff, 0x7fffffff, false },
        { RASTER_FONT_FACE, 0, 0, false },
        { "No Such Face", 8, 16, false },
        { "", 8, 16, false },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        AppOptions options;
        ZeroMemory(&options, sizeof options);
        // lstrcpynA copies at most the buffer size including its NUL, so FontName always ends
        // terminated.
        lstrcpynA(options.FontName, c.name, sizeof options.FontName);
        options.FontWidth = c.width;
        options.FontHeight = c.height;
        ReplaceUnavailableFont(&options);
        EXPECT_STREQ(c.kept ? c.name : RASTER_FONT_FACE, options.FontName);
        EXPECT_EQ(c.kept ? c.width : 8, options.FontWidth);
        EXPECT_EQ(c.kept ? c.height : 16, options.FontHeight);
    }
}
