// ctest-lock: registry
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <map>
#include <string>
#include "settings/options.h"
#include "settings/registry.h"
#include "test_registry.h"

static const char AppPath[] = "Software\\NUR\\KORVAN";

// Creates the key, with any missing parents, and stores raw bytes with an explicit type and size,
// so tests can plant values of the wrong type, the wrong size or without a terminator. ASSERT_EQ
// in a void helper returns only from the helper, so the calling test carries on after a failure
// here.
static void WriteRaw(const char *path, const char *name, DWORD type, const void *data, DWORD size)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, (const BYTE *)data, size), ERROR_SUCCESS);
    RegCloseKey(key);
}

static void WriteText(const char *name, const std::string &text)
{
    // The size counts the terminating zero: "9600" is written as 5 bytes.
    WriteRaw("Software\\NUR\\KORVAN\\Options", name, REG_SZ, text.c_str(), (DWORD)text.size() + 1);
}

static void WriteNumber(const char *name, DWORD value)
{
    // sizeof value is 4, the size a well-formed REG_DWORD has.
    WriteRaw("Software\\NUR\\KORVAN\\Options", name, REG_DWORD, &value, sizeof value);
}

// Each test starts with an empty application key opened through OpenAppKey and a zeroed
// AppOptions, and ends with the key closed and wiped, so no stored value leaks from one test into
// the next.
class OptionsTest : public testing::Test {
protected:
    AppOptions options;
    void SetUp() override
    {
        // Closing before the wipe and reopening after it leave AppKey on the freshly created key
        // rather than on one the wipe deleted.
        CloseAppKey();
        WipeRegistryKey(HKEY_CURRENT_USER, AppPath);
        ASSERT_TRUE(OpenAppKey());
        // Zeroed here so no field carries leftovers from another test; the first test refills it
        // with 0x55 to show that LoadOptions sets every checked field itself.
        memset(&options, 0, sizeof options);
    }
    void TearDown() override
    {
        CloseAppKey();
        WipeRegistryKey(HKEY_CURRENT_USER, AppPath);
    }
};

// The face name and cell size of the screen's stock OEM fixed font, which LoadOptions is expected
// to use when no font values are stored.
struct StockFont {
    char face[32];
    LONG width, height;
};

// Selects the stock font into the screen DC, reads its face name (at most 31 characters plus the
// terminator into face) and its metrics, then selects the previous font back before releasing the
// DC. Width comes from tmMaxCharWidth and height from tmHeight.
static StockFont ReadStockFont()
{
    StockFont font;
    memset(&font, 0, sizeof font);
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
    GetTextFaceA(dc, sizeof font.face, font.face);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    font.width = tm.tmMaxCharWidth;
    font.height = tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    return font;
}

// Font fields are left out because their defaults depend on the display's stock font. FrameStatus
// and the four frame coordinates default to -1, which the show-state test below treats as no
// placement.
static void ExpectDefaults(const AppOptions &o)
{
    EXPECT_EQ(o.FrameStatus, -1);
    EXPECT_EQ(o.FrameTop, -1);
    EXPECT_EQ(o.FrameLeft, -1);
    EXPECT_EQ(o.FrameBottom, -1);
    EXPECT_EQ(o.FrameRight, -1);
    EXPECT_STREQ(o.LocalDevice, "COM1");
    EXPECT_EQ(o.LocalBaudRate, 38400u);
    EXPECT_STREQ(o.ModemDevice, "COM1");
    EXPECT_EQ(o.ModemBaudRate, 57600u);
    EXPECT_STREQ(o.Printer1, "LPT1");
    EXPECT_STREQ(o.Printer2, "LPT2");
    EXPECT_EQ(o.PrinterTimeout, 15u);
    EXPECT_STREQ(o.ModemInit, "ATE0X4S7=60&C1&D2^M");
    EXPECT_STREQ(o.DialCmd, "ATDT %1^M");
    EXPECT_STREQ(o.HangUp, "~~~+++~~~ATH^M");
    EXPECT_STREQ(o.Connect, "CONNECT");
    EXPECT_STREQ(o.NoConnect1, "NO CARRIER");
    EXPECT_STREQ(o.NoConnect2, "NO DIALTONE");
    EXPECT_STREQ(o.NoConnect3, "BUSY");
    EXPECT_STREQ(o.NoConnect4, "VOICE");
    EXPECT_EQ(o.DropDTR, 1u);
    EXPECT_EQ(o.ConnectTimeout, 60u);
    EXPECT_EQ(o.IdleTimeout, 0u);
    EXPECT_EQ(o.HistoryLines, 2000u);
}

TEST_F(OptionsTest, FirstRunGivesDefaultsAndWritesNothing)
{
    // Filling with 0x55 makes any field that LoadOptions left untouched show up as a mismatch;
    // FontHandle is reset to NULL after the fill.
    memset(&options, 0x55, sizeof options);
    options.FontHandle = NULL;
    EXPECT_TRUE(LoadOptions(&options));
    ExpectDefaults(options);
    StockFont font = ReadStockFont();
    EXPECT_STREQ(options.FontName, font.face);
    EXPECT_EQ(options.FontWidth, font.width);
    EXPECT_EQ(options.FontHeight, font.height);
    EXPECT_GT(options.FontHeight, 0);
    // Loading only reads: with an empty application key the Options subkey still does not exist
    // afterwards.
    EXPECT_FALSE(RegistryKeyExists("Software\\NUR\\KORVAN\\Options"));
}

TEST_F(OptionsTest, WithoutAppKeyEverythingIsDefault)
{
    // With the application key closed, loading still succeeds and gives defaults, but saving
    // reports failure and creates nothing.
    CloseAppKey();
    EXPECT_TRUE(LoadOptions(&options));
    ExpectDefaults(options);
    EXPECT_FALSE(SaveOptions(&options));
    EXPECT_FALSE(RegistryKeyExists("Software\\NUR\\KORVAN\\Options"));
}

TEST_F(OptionsTest, SaveWritesExactlyTheStoredValues)
{
    // Loads and saves the defaults; the subkey must then hold exactly the 27 names below with the
    // types given, nothing more.
    ASSERT_TRUE(LoadOptions(&options));
    ASSERT_TRUE(SaveOptions(&options));

    const char *dwords[] = { "FrameStatus", "FrameTop", "FrameLeft", "FrameBottom", "FrameRight",
                             "FontWidth", "FontHeight", "LocalBaudRate", "ModemBaudRate",
                             "PrinterTimeout", "DropDTR", "ConnectTimeout", "IdleTimeout", "HistoryLines" };
    const char *texts[] = { "FontName", "LocalDevice", "ModemDevice", "Printer1", "Printer2",
                            "ModemInit", "DialCmd", "HangUp", "Connect", "NoConnect1",
                            "NoConnect2", "NoConnect3", "NoConnect4" };
    std::map<std::string, DWORD> expected;
    for (const char *n : dwords)
        expected[n] = REG_DWORD;
    for (const char *n : texts)
        expected[n] = REG_SZ;
    // 14 number names plus 13 text names; a duplicate in either list would shrink the map and fail
    // this check.
    ASSERT_EQ(expected.size(), 27u);

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\NUR\\KORVAN\\Options", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::map<std::string, DWORD> found;
    // Enumerates by index until RegEnumValueA stops succeeding. nameLength and size are reset on
    // every pass because each call overwrites them with the lengths it found.
    for (DWORD i = 0;; i++) {
        char name[260];
        BYTE data[300];
        DWORD nameLength = sizeof name, size = sizeof data, type;
        if (RegEnumValueA(key, i, name, &nameLength, NULL, &type, data, &size) != ERROR_SUCCESS)
            break;
        found[name] = type;
        if (type == REG_DWORD) {
            // Each number must be stored in 4 bytes, and each string with exactly one terminating
            // zero counted in its size, so "COM1" takes 5 bytes.
            EXPECT_EQ(size, 4u) << name;
        }
        if (type == REG_SZ) {
            EXPECT_EQ(size, strlen((char *)data) + 1) << name;
        }
    }
    RegCloseKey(key);
    // The map comparison catches a missing value, an extra value and a value of the wrong type.
    EXPECT_EQ(found, expected);

    DWORD frameTop = 0, dataSize = 4, type;
    HKEY options_key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\NUR\\KORVAN\\Options", 0, KEY_READ, &options_key),
              ERROR_SUCCESS);
    RegQueryValueExA(options_key, "FrameTop", NULL, &type, (BYTE *)&frameTop, &dataSize);
    char init[64];
    dataSize = sizeof init;
    RegQueryValueExA(options_key, "ModemInit", NULL, &type, (BYTE *)init, &dataSize);
    RegCloseKey(options_key);
    // The default -1 of FrameTop is stored as the DWORD 0xFFFFFFFF, and the modem string is stored
    // unchanged.
    EXPECT_EQ(frameTop, 0xFFFFFFFFu);
    EXPECT_STREQ(init, "ATE0X4S7=60&C1&D2^M");
}

TEST_F(OptionsTest, RoundTrip)
{
    ASSERT_TRUE(LoadOptions(&options));
    // Every field gets a value other than its default: a negative coordinate, zero numbers, an
    // empty string, and a Printer1 of 127 characters, the most that LongTextsAreCutOrIgnored shows
    // it keeps. A second, zeroed AppOptions must load back the same values.
    options.FrameStatus = SW_SHOWMAXIMIZED;
    options.FrameTop = 10;
    options.FrameLeft = -20;
    options.FrameBottom = 400;
    options.FrameRight = 600;
    strcpy(options.FontName, "Terminal");
    options.FontWidth = 8;
    options.FontHeight = 16;
    strcpy(options.LocalDevice, "COM2");
    options.LocalBaudRate = 9600;
    strcpy(options.ModemDevice, "COM4");
    options.ModemBaudRate = 115200;
    memset(options.Printer1, 'p', 127);
    options.Printer1[127] = 0;
    strcpy(options.Printer2, "C:\\print.txt");
    options.PrinterTimeout = 0;
    strcpy(options.ModemInit, "AT&F^M");
    strcpy(options.DialCmd, "ATDP%1^M");
    strcpy(options.HangUp, "ATH0^M");
    strcpy(options.Connect, "CONNECTED");
    strcpy(options.NoConnect1, "A");
    strcpy(options.NoConnect2, "");
    strcpy(options.NoConnect3, "C");
    strcpy(options.NoConnect4, "D");
    options.DropDTR = 0;
    options.ConnectTimeout = 90;
    options.IdleTimeout = 30;
    options.HistoryLines = 0;
    ASSERT_TRUE(SaveOptions(&options));

    AppOptions loaded;
    memset(&loaded, 0, sizeof loaded);
    ASSERT_TRUE(LoadOptions(&loaded));
// Each macro adds the field name to the failure message, so a mismatch names its field.
#define SAME_NUMBER(f) EXPECT_EQ(loaded.f, options.f) << #f
#define SAME_TEXT(f) EXPECT_STREQ(loaded.f, options.f) << #f
    SAME_NUMBER(FrameStatus); SAME_NUMBER(FrameTop); SAME_NUMBER(FrameLeft);
    SAME_NUMBER(FrameBottom); SAME_NUMBER(FrameRight); SAME_TEXT(FontName);
    SAME_NUMBER(FontWidth); SAME_NUMBER(FontHeight); SAME_TEXT(LocalDevice);
    SAME_NUMBER(LocalBaudRate); SAME_TEXT(ModemDevice); SAME_NUMBER(ModemBaudRate);
    SAME_TEXT(Printer1); SAME_TEXT(Printer2); SAME_NUMBER(PrinterTimeout);
    SAME_TEXT(ModemInit); SAME_TEXT(DialCmd); SAME_TEXT(HangUp); SAME_TEXT(Connect);
    SAME_TEXT(NoConnect1); SAME_TEXT(NoConnect2); SAME_TEXT(NoConnect3); SAME_TEXT(NoConnect4);
    SAME_NUMBER(DropDTR); SAME_NUMBER(ConnectTimeout); SAME_NUMBER(IdleTimeout);
    SAME_NUMBER(HistoryLines);
    EXPECT_STREQ(loaded.NoConnect2, "");
    // -20 goes through a REG_DWORD as 0xFFFFFFEC and must come back as the signed value.
    EXPECT_EQ(loaded.FrameLeft, -20);
}

// A stored show state that would not show the frame means no placement.
TEST_F(OptionsTest, UnknownShowStatesLoadAsNoPlacement)
{
    // Frame states that show the window load unchanged. SW_HIDE and every other listed value load
    // as -1, while FrameTop, stored beside them, still loads as 10, so only FrameStatus is
    // dropped.
    struct {
        DWORD stored;
        LONG loaded;
    } cases[] = {
        { SW_SHOWNORMAL, SW_SHOWNORMAL }, { SW_SHOWMINIMIZED, SW_SHOWMINIMIZED },
        { SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED }, { SW_FORCEMINIMIZE, SW_FORCEMINIMIZE },
        { SW_HIDE, -1 }, { 12, -1 }, { 0x12345, -1 }, { 0x80000000, -1 }, { 0xFFFFFFFF, -1 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.stored);
        WriteNumber("FrameStatus", c.stored);
        WriteNumber("FrameTop", 10);
        // Zeroed for each case so a value left by the previous case cannot pass as this case's
        // result.
        memset(&options, 0, sizeof options);
        ASSERT_TRUE(LoadOptions(&options));
        EXPECT_EQ(options.FrameStatus, c.loaded);
        EXPECT_EQ(options.FrameTop, 10);
    }
}

TEST_F(OptionsTest, SaveCutsAFieldWithoutTerminator)
{
    ASSERT_TRUE(LoadOptions(&options));
    // LocalDevice is filled to its last byte with no terminator. Saving must still succeed and
    // store only the first 31 characters, and must not run into ModemDevice, which loads back as
    // the saved default.
    memset(options.LocalDevice, 'X', sizeof options.LocalDevice);
    ASSERT_TRUE(SaveOptions(&options));
    AppOptions loaded;
    memset(&loaded, 0, sizeof loaded);
    LoadOptions(&loaded);
    EXPECT_EQ(std::string(loaded.LocalDevice), std::string(31, 'X'));
    EXPECT_STREQ(loaded.ModemDevice, "COM1");
}

TEST_F(OptionsTest, WrongTypesFallBackToDefaults)
{
    // Each value is planted with the wrong type or size: text where a number belongs, REG_BINARY,
    // a 2-byte REG_DWORD, a number where text belongs, REG_EXPAND_SZ and REG_MULTI_SZ. Each must
    // load as its default and must not be converted.
    WriteText("LocalBaudRate", "9600");
    WriteText("FrameTop", "5");
    DWORD value = 1234;
    WriteRaw("Software\\NUR\\KORVAN\\Options", "ModemBaudRate", REG_BINARY, &value, 4);
    WriteRaw("Software\\NUR\\KORVAN\\Options", "PrinterTimeout", REG_DWORD, &value, 2);
    WriteNumber("Printer1", 7);
    WriteRaw("Software\\NUR\\KORVAN\\Options", "Printer2", REG_EXPAND_SZ, "LPT3", 5);
    WriteRaw("Software\\NUR\\KORVAN\\Options", "LocalDevice", REG_MULTI_SZ, "COM9\0\0", 6);
    WriteNumber("ConnectTimeout", 0xFFFFFFFF);
    ASSERT_TRUE(LoadOptions(&options));
    EXPECT_EQ(options.LocalBaudRate, 38400u);
    EXPECT_EQ(options.FrameTop, -1);
    EXPECT_EQ(options.ModemBaudRate, 57600u);
    EXPECT_EQ(options.PrinterTimeout, 15u);
    EXPECT_STREQ(options.Printer1, "LPT1");
    EXPECT_STREQ(options.Printer2, "LPT2");
    EXPECT_STREQ(options.LocalDevice, "COM1");
    // Any REG_DWORD is taken as stored.
    EXPECT_EQ(options.ConnectTimeout, 0xFFFFFFFFu);
}

TEST_F(OptionsTest, LongTextsAreCutOrIgnored)
{
    // Texts of up to 259 characters are cut to the field: Printer1 keeps 127 characters and
    // DialCmd keeps 63. From 260 characters, which is 261 bytes with the terminator, the stored
    // value is ignored and the default kept. For example, 200 'q' loads as 127 'q', while 260 'q'
    // loads as "LPT1".
    struct {
        size_t length;
        size_t loaded;    // 0: the default is used
    } cases[] = { { 127, 127 }, { 128, 127 }, { 200, 127 }, { 259, 127 }, { 260, 0 }, { 300, 0 },
                  { 5000, 0 } };
    for (auto &c : cases) {
        WriteText("Printer1", std::string(c.length, 'q'));
        WriteText("DialCmd", std::string(c.length, 'd'));
        memset(&options, 0, sizeof options);
        ASSERT_TRUE(LoadOptions(&options));
        if (c.loaded) {
            EXPECT_EQ(std::string(options.Printer1), std::string(c.loaded, 'q')) << c.length;
            EXPECT_EQ(std::string(options.DialCmd), std::string(63, 'd')) << c.length;
        } else {
            EXPECT_STREQ(options.Printer1, "LPT1") << c.length;
            EXPECT_STREQ(options.DialCmd, "ATDT %1^M") << c.length;
        }
    }
}

TEST_F(OptionsTest, TextWithoutTerminatorInTheRegistry)
{
    // "COM7" is written in 4 bytes with no terminator, and ModemDevice as 0 bytes; both must load
    // as text rather than fall back to their defaults.
    WriteRaw("Software\\NUR\\KORVAN\\Options", "LocalDevice", REG_SZ, "COM7", 4);
    WriteRaw("Software\\NUR\\KORVAN\\Options", "ModemDevice", REG_SZ, "", 0);
    ASSERT_TRUE(LoadOptions(&options));
    EXPECT_STREQ(options.LocalDevice, "COM7");
    EXPECT_STREQ(options.ModemDevice, "");
}

TEST_F(OptionsTest, FontValues)
{
    // With only FontName stored, width and height still come from the stock font. Stored numbers
    // then win, and a 40-character name is cut to 31. Once FontHeight is rewritten as text, it
    // falls back to the stock height although a valid number was stored there before.
    StockFont font = ReadStockFont();
    WriteText("FontName", "My Font");
    ASSERT_TRUE(LoadOptions(&options));
    EXPECT_STREQ(options.FontName, "My Font");
    EXPECT_EQ(options.FontWidth, font.width);
    EXPECT_EQ(options.FontHeight, font.height);

    WriteNumber("FontWidth", 12);
    WriteNumber("FontHeight", 20);
    WriteText("FontName", std::string(40, 'F'));
    ASSERT_TRUE(LoadOptions(&options));
    EXPECT_EQ(std::string(options.FontName), std::string(31, 'F'));
    EXPECT_EQ(options.FontWidth, 12);
    EXPECT_EQ(options.FontHeight, 20);

    // A wrong-typed font value keeps the display default.
    WriteText("FontHeight", "20");
    ASSERT_TRUE(LoadOptions(&options));
    EXPECT_EQ(options.FontHeight, font.height);
}

// ---------------------------------------------------------------------------
// Registry operations

class RegistryTest : public OptionsTest {};

TEST_F(RegistryTest, ZeroKeyFailsEverything)
{
    // Every helper rejects a zero key handle: opens and creates return 0, queries and sets return
    // false, the DWORD output keeps its 7, and CloseSubkey leaves a zero handle zero.
    DWORD value = 7;
    char text[16] = "keep";
    EXPECT_EQ(OpenSubkey(0, "Options"), (HKEY)0);
    EXPECT_EQ(CreateSubkey(0, "Options"), (HKEY)0);
    EXPECT_FALSE(QueryDwordValue(0, "x", &value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(QueryStringValue(0, "x", text, sizeof text));
    EXPECT_FALSE(SetDwordValue(0, "x", 1));
    EXPECT_FALSE(SetStringValue(0, "x", "y"));
    EXPECT_FALSE(DeleteKeyTree(0, "Options"));
    HKEY none = 0;
    CloseSubkey(&none);
    EXPECT_EQ(none, (HKEY)0);
}

TEST_F(RegistryTest, OpenNeverCreatesCreateDoesAllLevels)
{
    // OpenSubkey on a missing path returns 0 and creates not even the first level, while
    // CreateSubkey makes all three levels in one call. CloseSubkey zeroes the handle, and a second
    // call on the zeroed handle is accepted.
    EXPECT_EQ(OpenSubkey(AppKey, "A\\B\\C"), (HKEY)0);
    EXPECT_FALSE(RegistryKeyExists("Software\\NUR\\KORVAN\\A"));
    HKEY key = CreateSubkey(AppKey, "A\\B\\C");
    ASSERT_NE(key, (HKEY)0);
    EXPECT_TRUE(SetDwordValue(key, "v", 5));
    CloseSubkey(&key);
    EXPECT_EQ(key, (HKEY)0);
    CloseSubkey(&key);

    key = OpenSubkey(AppKey, "A\\B\\C");
    ASSERT_NE(key, (HKEY)0);
    DWORD v = 0;
    EXPECT_TRUE(QueryDwordValue(key, "v", &v));
    EXPECT_EQ(v, 5u);
    EXPECT_TRUE(SetStringValue(key, "s", "text"));
    CloseSubkey(&key);
}

TEST_F(RegistryTest, QueryStringNeedsRoomForTheTerminator)
{
    HKEY key = CreateSubkey(AppKey, "Q");
    ASSERT_NE(key, (HKEY)0);
    ASSERT_TRUE(SetStringValue(key, "nine", "123456789"));
    char buffer[16];
    // A size of 10 holds "123456789" plus its terminator; with 9 the query fails instead of
    // truncating. Queries also fail for a missing name, for a DWORD read as a string and for a
    // string read as a DWORD.
    EXPECT_TRUE(QueryStringValue(key, "nine", buffer, 10));
    EXPECT_STREQ(buffer, "123456789");
    EXPECT_FALSE(QueryStringValue(key, "nine", buffer, 9));
    EXPECT_FALSE(QueryStringValue(key, "missing", buffer, sizeof buffer));
    ASSERT_TRUE(SetDwordValue(key, "number", 3));
    EXPECT_FALSE(QueryStringValue(key, "number", buffer, sizeof buffer));
    DWORD v;
    EXPECT_FALSE(QueryDwordValue(key, "nine", &v));
    CloseSubkey(&key);
}

TEST_F(RegistryTest, DeleteKeyTreeTwoLevelsDeep)
{
    // Builds T with two children that have children and values of their own. DeleteKeyTree must
    // remove all of T but keep its sibling Keep. A second delete of T returns false, as does a
    // delete of a key that never existed.
    const char *paths[] = { "T\\a", "T\\a\\x", "T\\a\\y", "T\\b", "T\\b\\z" };
    for (const char *p : paths) {
        HKEY key = CreateSubkey(AppKey, p);
        ASSERT_NE(key, (HKEY)0);
        SetStringValue(key, "v", p);
        CloseSubkey(&key);
    }
    HKEY sibling = CreateSubkey(AppKey, "Keep");
    CloseSubkey(&sibling);
    EXPECT_TRUE(DeleteKeyTree(AppKey, "T"));
    EXPECT_FALSE(RegistryKeyExists("Software\\NUR\\KORVAN\\T"));
    EXPECT_TRUE(RegistryKeyExists("Software\\NUR\\KORVAN\\Keep"));
    EXPECT_FALSE(DeleteKeyTree(AppKey, "T"));
    EXPECT_FALSE(DeleteKeyTree(AppKey, "Missing"));
}

// A child whose name has no ANSI spelling: listed as "?", it cannot be opened
// by that name, so it stays; the deletion must stop instead of asking again.
TEST_F(RegistryTest, DeleteKeyTreeStopsAtAChildThatStays)
{
    // The child's name lies outside ASCII and is created through the wide API, so whether its ANSI
    // spelling can open it depends on the active code page.
    HKEY parent = CreateSubkey(AppKey, "L");
    ASSERT_NE(parent, (HKEY)0);
    HKEY child;
    ASSERT_EQ(RegCreateKeyExW(parent, L"\u03ba\u03bb", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &child, NULL),
              ERROR_SUCCESS);
    RegCloseKey(child);
    char name[260];
    DWORD length = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &length, NULL, NULL, NULL, NULL), ERROR_SUCCESS);
    // If the enumerated ANSI name opens the child, the stuck case cannot be set up on this system
    // and the test is skipped.
    bool reachable = RegOpenKeyExA(parent, name, 0, KEY_READ, &child) == ERROR_SUCCESS;
    if (reachable)
        RegCloseKey(child);
    CloseSubkey(&parent);
    if (reachable)
        GTEST_SKIP() << "this code page spells the name";

    // The delete returns false and leaves L in place.
    EXPECT_FALSE(DeleteKeyTree(AppKey, "L"));
    EXPECT_TRUE(RegistryKeyExists("Software\\NUR\\KORVAN\\L"));

    parent = OpenSubkey(AppKey, "L");
    // After the child is removed by its wide name, the same tree delete of L succeeds, so the
    // earlier failure came only from that child.
    EXPECT_EQ(RegDeleteKeyW(parent, L"\u03ba\u03bb"), ERROR_SUCCESS);
    CloseSubkey(&parent);
    EXPECT_TRUE(DeleteKeyTree(AppKey, "L"));
}
