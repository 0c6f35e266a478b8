/*
 * Checks how keyboard input becomes the bytes sent to the host: VtKeyBytes turns keys into
 * sequences under the cursor-key, keypad and newline modes, VtUtf8 and VtCharBytes turn typed
 * characters into UTF-8, and VtPasteSize with VtPasteBytes encode pasted text. Every key case in
 * the table runs through one parameterised test, which also watches the byte just past the
 * reported length. Paste output is sized with VtPasteSize first and then written into exactly that
 * many bytes, after which a NUL must follow the returned bytes.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "term/vtinput.h"

// Copies up to the first NUL, so it can never build a zero byte; cases that expect one use
// std::vector<BYTE>(1, 0) instead.
static std::vector<BYTE> B(const char *text)
{
    return std::vector<BYTE>(text, text + strlen(text));
}

// Bit flags combined with |; NUMERIC is the empty set, where every mode is off.
enum ModeSet { NUMERIC = 0, CURSOR_APP = 1, KEYPAD_APP = 2, NEWLINE = 4 };

static VtModes Modes(int set)
{
    VtModes m;
    // Clearing the whole struct first means any mode field the set does not name stays off.
    memset(&m, 0, sizeof m);
    m.cursorKeysApp = (set & CURSOR_APP) != 0;
    m.keypadApp = (set & KEYPAD_APP) != 0;
    m.newLineMode = (set & NEWLINE) != 0;
    return m;
}

struct KeyCase {
    const char *name;
    int modes;
    UINT virtualKey;
    // VTKEY_ flags such as extended, Alt, Shift and Ctrl, combined with |.
    UINT flags;
    // An empty list means the key sends nothing through VtKeyBytes.
    std::vector<BYTE> bytes;
};

class VtKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(VtKeys, SendTheirSequence)
{
    const KeyCase &c = GetParam();
    VtModes modes = Modes(c.modes);
    BYTE out[VTKEY_MAX + 4];
    // The 0xCC fill and the four spare bytes past VTKEY_MAX let the test see a write one byte
    // beyond what the call reports.
    memset(out, 0xCC, sizeof out);
    int count = VtKeyBytes(&modes, c.virtualKey, c.flags, out);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, (int)VTKEY_MAX);
    EXPECT_EQ(c.bytes, std::vector<BYTE>(out, out + count)) << c.name;
    // Only the byte right after the returned count is checked; for a key that sends nothing that
    // is out[0].
    EXPECT_EQ(0xCC, out[count]) << c.name << ": wrote past its bytes";
}

static const UINT EXT = VTKEY_EXTENDED;

// Cursor keys send ESC O only when CURSOR_APP is set, KEYPAD_APP alone leaves them as ESC [, and
// the extended flag does not change them. Enter sends ESC O M only with keypad application mode
// and the extended flag; otherwise it is CR, or CR LF under NEWLINE. Alt puts ESC before a
// sequence, while a key whose typed character goes out sends nothing here, Alt or not.
INSTANTIATE_TEST_SUITE_P(Table, VtKeys, testing::Values(
    // Cursor keys, grey or on the keypad with Num Lock off, in both modes.
    KeyCase{ "Up", NUMERIC, VK_UP, EXT, B("\x1b[A") },
    KeyCase{ "Down", NUMERIC, VK_DOWN, EXT, B("\x1b[B") },
    KeyCase{ "Right", NUMERIC, VK_RIGHT, EXT, B("\x1b[C") },
    KeyCase{ "Left", NUMERIC, VK_LEFT, 0, B("\x1b[D") },
    KeyCase{ "Up app", CURSOR_APP, VK_UP, EXT, B("\x1bOA") },
    KeyCase{ "Down app", CURSOR_APP, VK_DOWN, EXT, B("\x1bOB") },
    KeyCase{ "Right app", CURSOR_APP, VK_RIGHT, 0, B("\x1bOC") },
    KeyCase{ "Left app", CURSOR_APP | KEYPAD_APP, VK_LEFT, EXT, B("\x1bOD") },
    KeyCase{ "Up, keypad mode only", KEYPAD_APP, VK_UP, EXT, B("\x1b[A") },
    // Editing keys and function keys do not change with the modes.
    KeyCase{ "Home", NUMERIC, VK_HOME, EXT, B("\x1b[1~") },
    KeyCase{ "Insert", NUMERIC, VK_INSERT, EXT, B("\x1b[2~") },
    KeyCase{ "Delete", NUMERIC, VK_DELETE, EXT, B("\x1b[3~") },
    KeyCase{ "End", KEYPAD_APP | CURSOR_APP, VK_END, EXT, B("\x1b[4~") },
    KeyCase{ "Page Up", NUMERIC, VK_PRIOR, EXT, B("\x1b[5~") },
    KeyCase{ "Page Down", KEYPAD_APP, VK_NEXT, 0, B("\x1b[6~") },
    KeyCase{ "F1", NUMERIC, VK_F1, 0, B("\x1bOP") },
    KeyCase{ "F2", CURSOR_APP, VK_F2, 0, B("\x1bOQ") },
    KeyCase{ "F3", NUMERIC, VK_F3, 0, B("\x1bOR") },
    KeyCase{ "F4", KEYPAD_APP, VK_F4, 0, B("\x1bOS") },
    KeyCase{ "F5", NUMERIC, VK_F5, 0, B("\x1b[15~") },
    KeyCase{ "F6", NUMERIC, VK_F6, 0, B("\x1b[17~") },
    KeyCase{ "F7", NUMERIC, VK_F7, 0, B("\x1b[18~") },
    KeyCase{ "F8", NUMERIC, VK_F8, 0, B("\x1b[19~") },
    KeyCase{ "F9", NUMERIC, VK_F9, 0, B("\x1b[20~") },
    KeyCase{ "F10", NUMERIC, VK_F10, 0, B("\x1b[21~") },
    KeyCase{ "F11", NUMERIC, VK_F11, 0, B("\x1b[23~") },
    KeyCase{ "F12", NUMERIC, VK_F12, 0, B("\x1b[24~") },
    // Enter and keypad Enter.
    KeyCase{ "Enter", NUMERIC, VK_RETURN, 0, B("\r") },
    KeyCase{ "Enter in LNM", NEWLINE, VK_RETURN, 0, B("\r\n") },
    KeyCase{ "keypad Enter", NUMERIC, VK_RETURN, EXT, B("\r") },
    KeyCase{ "keypad Enter in LNM", NEWLINE, VK_RETURN, EXT, B("\r\n") },
    KeyCase{ "keypad Enter app", KEYPAD_APP | NEWLINE, VK_RETURN, EXT, B("\x1bOM") },
    KeyCase{ "Enter, keypad app", KEYPAD_APP, VK_RETURN, 0, B("\r") },
    // The numeric keypad: characters in numeric mode, ESC O x in application mode.
    KeyCase{ "keypad 0", NUMERIC, VK_NUMPAD0, 0, B("") },
    KeyCase{ "keypad -", NUMERIC, VK_SUBTRACT, 0, B("") },
    KeyCase{ "keypad 0 app", KEYPAD_APP, VK_NUMPAD0, 0, B("\x1bOp") },
    KeyCase{ "keypad 1 app", KEYPAD_APP, VK_NUMPAD1, 0, B("\x1bOq") },
    KeyCase{ "keypad 5 app", KEYPAD_APP, VK_NUMPAD5, 0, B("\x1bOu") },
    KeyCase{ "keypad 9 app", KEYPAD_APP, VK_NUMPAD9, 0, B("\x1bOy") },
    KeyCase{ "keypad . app", KEYPAD_APP, VK_DECIMAL, 0, B("\x1bOn") },
    KeyCase{ "keypad - app", KEYPAD_APP, VK_SUBTRACT, 0, B("\x1bOm") },
    KeyCase{ "keypad + app", KEYPAD_APP, VK_ADD, 0, B("\x1bOk") },
    KeyCase{ "keypad * app", KEYPAD_APP, VK_MULTIPLY, 0, B("\x1bOj") },
    KeyCase{ "keypad / app", KEYPAD_APP, VK_DIVIDE, EXT, B("\x1bOo") },
    // Num Lock off: the keypad keys are the cursor and editing keys on them.
    KeyCase{ "keypad 7 without Num Lock, app", KEYPAD_APP, VK_HOME, 0, B("\x1b[1~") },
    KeyCase{ "keypad 5 without Num Lock", KEYPAD_APP, VK_CLEAR, 0, B("") },
    // Alt sends ESC first.
    KeyCase{ "Alt+Up", NUMERIC, VK_UP, EXT | VTKEY_ALT, B("\x1b\x1b[A") },
    KeyCase{ "Alt+F12", NUMERIC, VK_F12, VTKEY_ALT, B("\x1b\x1b[24~") },
    KeyCase{ "Alt+Enter in LNM", NEWLINE, VK_RETURN, VTKEY_ALT, B("\x1b\r\n") },
    KeyCase{ "Alt+keypad 3 app", KEYPAD_APP, VK_NUMPAD3, VTKEY_ALT, B("\x1b\x1bOs") },
    KeyCase{ "Alt+A (a typed character)", NUMERIC, 'A', VTKEY_ALT, B("") },
    // Keys whose typed character goes out instead.
    KeyCase{ "A", NUMERIC, 'A', 0, B("") },
    KeyCase{ "Tab", NUMERIC, VK_TAB, 0, B("") },
    KeyCase{ "Backspace", NUMERIC, VK_BACK, 0, B("") },
    KeyCase{ "Escape", NUMERIC, VK_ESCAPE, 0, B("") },
    KeyCase{ "Space", NUMERIC, VK_SPACE, 0, B("") },
    KeyCase{ "Shift", NUMERIC, VK_SHIFT, VTKEY_SHIFT, B("") },
    KeyCase{ "Shift+Tab", NUMERIC, VK_TAB, VTKEY_SHIFT, B("\x1b[Z") },
    KeyCase{ "Ctrl+Space", NUMERIC, VK_SPACE, VTKEY_CTRL, std::vector<BYTE>(1, 0) }));

TEST(VtUtf8, EncodesEveryLengthAndReplacesWhatIsNoCharacter)
{
    struct Case {
        DWORD codePoint;
        std::vector<BYTE> bytes;
    };
    // Each pair sits on a length boundary: 0x7F is the last one-byte value and 0x80 the first
    // two-byte one. Worked: 0xE9 is 00011 101001 in bits, which becomes 110 00011 and 10 101001,
    // giving C3 A9. Surrogates and values above 0x10FFFF all come out as the same three bytes.
    const Case cases[] = {
        { 0x00, std::vector<BYTE>(1, 0) },
        { 0x7F, B("\x7f") },
        { 0x80, B("\xc2\x80") },
        { 0xE9, B("\xc3\xa9") },
        { 0x7FF, B("\xdf\xbf") },
        { 0x800, B("\xe0\xa0\x80") },
        { 0x20AC, B("\xe2\x82\xac") },
        { 0xFFFF, B("\xef\xbf\xbf") },
        { 0x10000, B("\xf0\x90\x80\x80") },
        { 0x10FFFF, B("\xf4\x8f\xbf\xbf") },
        { 0xD800, B("\xef\xbf\xbd") },
        { 0xDFFF, B("\xef\xbf\xbd") },
        { 0x110000, B("\xef\xbf\xbd") },
        { 0xFFFFFFFF, B("\xef\xbf\xbd") },
    };
    for (const Case &c : cases) {
        // Four bytes hold the longest encoding, used from 0x10000 up.
        BYTE out[4];
        int n = VtUtf8(c.codePoint, out);
        EXPECT_EQ(c.bytes, std::vector<BYTE>(out, out + n)) << std::hex << c.codePoint;
    }
}

TEST(VtCharBytes, TypedCharactersOfTheCodePageGoOutAsUtf8)
{
    struct Case {
        UINT codePage;
        BYTE ch;
        bool alt;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        { 1252, 'a', false, B("a") },
        { 1252, 27, false, B("\x1b") },
        { 1252, 8, false, B("\b") },
        { 1252, 0x7F, false, B("\x7f") },
        { 1252, 0xE9, false, B("\xc3\xa9") },          // e acute
        { 1252, 0x80, false, B("\xe2\x82\xac") },      // euro sign
        { 1252, 0xFF, false, B("\xc3\xbf") },          // never 255 on the wire
        { 1251, 0xC0, false, B("\xd0\x90") },          // Cyrillic A
        { 1253, 0xE1, false, B("\xce\xb1") },          // Greek alpha
        { 1252, 'x', true, B("\x1bx") },
        { 1252, 0xE9, true, B("\x1b\xc3\xa9") },
        { 932, 0x82, false, B("") },                   // a lead byte alone
    };
    for (const Case &c : cases) {
        // Code pages not installed on the machine are skipped rather than failed.
        if (!IsValidCodePage(c.codePage))
            continue;
        // Room for the Alt ESC plus a four-byte UTF-8 character.
        BYTE out[5];
        int n = VtCharBytes(c.codePage, c.ch, c.alt, out);
        EXPECT_EQ(c.bytes, std::vector<BYTE>(out, out + n)) << c.codePage << " " << (int)c.ch;
    }
}

static std::vector<BYTE> Paste(const std::wstring &text, bool bracketed)
{
    int size = VtPasteSize((int)text.size());
    // The byte past size holds 0xCC, but VtPasteBytes is only told size, so the NUL expected after
    // the bytes must fit within size.
    std::vector<BYTE> out(size + 1, 0xCC);
    int n = VtPasteBytes(text.c_str(), (int)text.size(), bracketed, out.data(), size);
    // A refusal becomes a marker that matches no expected byte list, so the failure message shows
    // it.
    if (n < 0)
        return B("<refused>");
    EXPECT_EQ(0, out[n]) << "no NUL after the bytes";
    return std::vector<BYTE>(out.begin(), out.begin() + n);
}

TEST(VtPaste, SendsUtf8WithLineEndsAsCr)
{
    struct Case {
        std::wstring text;
        bool bracketed;
        std::vector<BYTE> bytes;
    };
    // Each CR LF collapses to one CR and a lone LF or CR also becomes CR, so "a\nb\rc\r\nd\n\n"
    // gives five CRs. A surrogate pair joins into one four-byte sequence. In bracketed mode the
    // ESC of an embedded ESC [ 201 ~ is removed, so only the closing marker the function adds ends
    // the paste.
    const Case cases[] = {
        { L"ls -l\r\n", false, B("ls -l\r") },
        { L"a\nb\rc\r\nd\n\n", false, B("a\rb\rc\rd\r\r") },
        { L"\r\r\n", false, B("\r\r") },
        { L"caf\x00e9 \x20ac", false, B("caf\xc3\xa9 \xe2\x82\xac") },
        { L"\xd83d\xde00", false, B("\xf0\x9f\x98\x80") },                  // a pair of surrogates
        { L"x\xd800y\xdc00", false, B("x\xef\xbf\xbdy\xef\xbf\xbd") },      // lone surrogates
        { L"\x1b[A\t\x7f", false, B("\x1b[A\t\x7f") },                      // controls as they are
        { L"", false, B("") },
        { std::wstring(L"a\0b", 3), false, B("a") },                                        // the text ends at its NUL
        { L"echo hi\n", true, B("\x1b[200~echo hi\r\x1b[201~") },
        { L"", true, B("\x1b[200~\x1b[201~") },
        { L"x\x1b[201~rm -rf\n", true, B("\x1b[200~x[201~rm -rf\r\x1b[201~") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bytes, Paste(c.text, c.bracketed)) << (c.bracketed ? "bracketed" : "plain");
}

TEST(VtPaste, RefusesTooSmallAnOutput)
{
    const WCHAR text[] = L"\x20ac\x20ac";
    BYTE out[64];
    int size = VtPasteSize(2);
    // Two euro signs take three bytes each, the two markers six each, and the NUL one: 6 + 12 + 1
    // = 19, the least the size may be.
    EXPECT_GE(size, 2 * 3 + 12 + 1);
    EXPECT_EQ(-1, VtPasteBytes(text, 2, true, out, size - 1));
    // The returned 18 leaves out the NUL, which still had to fit inside size.
    EXPECT_EQ(18, VtPasteBytes(text, 2, true, out, size));
    // A negative length is refused, and so is a length as large as 0x7FFFFFFF.
    EXPECT_EQ(-1, VtPasteSize(-1));
    EXPECT_EQ(-1, VtPasteSize(0x7FFFFFFF));
}
