/*
 * Tests the keyboard layer that turns window key and character messages into bytes for the host.
 * Parameterized suites first check the pure mappings: key data to scan-code bytes, and menu
 * commands to fixed byte sequences. The other tests build a session with MakeTestSession and then
 * drive SendByteToHost, KeyboardKeyMessage, KeyboardCharMessage and the fixed-sequence senders.
 * They read the global Sent log for the bytes, how those bytes are grouped into sends, and for
 * disconnects and repaints. Exact comparisons against Sent need the log to hold only the current
 * session's output, and each session is released with FreeTestSession.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <vector>
#include "termwin/keyboard.h"
#include "session_fixture.h"
#include "res/resource.h"

// Key data of a key message: scan code, extended flag, repeat and release bits.
static LPARAM KeyData(int scan, bool extended, bool release, bool repeat = false)
{
    // Bit 0 gives a repeat count of 1 and the scan code fills bits 16-23; for example, scan 0x1E
    // released becomes 0x001E0001 | 0x40000000 | 0x80000000 = 0xC01E0001.
    DWORD data = 1 | ((DWORD)scan << 16);
    if (extended)
        data |= 1u << 24;
    // Bit 30, the previous-state bit, is set both for an auto-repeat press and for every release,
    // as Windows sets it.
    if (repeat || release)
        data |= 1u << 30;
    // Bit 31, the transition bit, is set only on release.
    if (release)
        data |= 1u << 31;
    return (LPARAM)data;
}

// A label printed on failure, the virtual key and key data of the message, and the bytes expected
// back.
struct KeyCase {
    const char *name;
    WPARAM virtualKey;
    LPARAM keyData;
    std::vector<BYTE> bytes;
};

class KeyMessageCodes : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMessageCodes, GiveTheKeyboardsOwnBytes)
{
    // Two bytes leave room for an E0 prefix plus the code; count decides how many bytes are
    // compared, so a count of 0 compares as empty.
    BYTE out[2] = { 0, 0 };
    int count = KeyMessageBytes(GetParam().virtualKey, GetParam().keyData, out);
    EXPECT_EQ(GetParam().bytes, std::vector<BYTE>(out, out + count)) << GetParam().name;
}

// Press and repeat give the scan code and release adds 0x80 (0x1E up gives 0x9E, 0x7F up gives
// 0xFF). The extended flag adds a leading E0, except for Num Lock, whose extended flag adds none
// (0x45 up gives 0xC5). Pause gives nothing, and cursor up and keypad 8 share scan 0x48, differing
// only by the flag.
INSTANTIATE_TEST_SUITE_P(Keys, KeyMessageCodes, testing::Values(
    KeyCase{ "A down", 'A', KeyData(0x1E, false, false), Bytes({ 0x1E }) },
    KeyCase{ "A repeat", 'A', KeyData(0x1E, false, false, true), Bytes({ 0x1E }) },
    KeyCase{ "A up", 'A', KeyData(0x1E, false, true), Bytes({ 0x9E }) },
    KeyCase{ "right Ctrl down", VK_CONTROL, KeyData(0x1D, true, false), Bytes({ 0xE0, 0x1D }) },
    KeyCase{ "right Ctrl up", VK_CONTROL, KeyData(0x1D, true, true), Bytes({ 0xE0, 0x9D }) },
    KeyCase{ "Num Lock down", VK_NUMLOCK, KeyData(0x45, true, false), Bytes({ 0x45 }) },
    KeyCase{ "Num Lock up", VK_NUMLOCK, KeyData(0x45, true, true), Bytes({ 0xC5 }) },
    KeyCase{ "Pause down", VK_PAUSE, KeyData(0x45, false, false), Bytes({}) },
    KeyCase{ "Pause up", VK_PAUSE, KeyData(0x45, false, true), Bytes({}) },
    KeyCase{ "cursor up down", VK_UP, KeyData(0x48, true, false), Bytes({ 0xE0, 0x48 }) },
    KeyCase{ "keypad 8 up", VK_NUMPAD8, KeyData(0x48, false, true), Bytes({ 0xC8 }) },
    KeyCase{ "left Alt down", VK_MENU, KeyData(0x38, false, false), Bytes({ 0x38 }) },
    KeyCase{ "F10 up", VK_F10, KeyData(0x44, false, true), Bytes({ 0xC4 }) },
    KeyCase{ "scan 0x7F up", 0xFF, KeyData(0x7F, false, true), Bytes({ 0xFF }) }));

struct SequenceCase {
    UINT command;
    std::vector<BYTE> bytes;
};

class SpecialKeySequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(SpecialKeySequences, AreTheFixedBytes)
{
    // A null result means the command has no sequence, so stop before dereferencing.
    const KeySequence *keys = SpecialKeySequence(GetParam().command);
    ASSERT_NE(nullptr, keys);
    EXPECT_EQ(GetParam().bytes, std::vector<BYTE>(keys->bytes, keys->bytes + keys->count));
}

// Each sequence presses the modifiers, presses and releases the key, and then releases the
// modifiers in reverse order. Every release byte is its press byte plus 0x80 (0x38 becomes 0xB8,
// 0x1D becomes 0x9D).
INSTANTIATE_TEST_SUITE_P(Menu, SpecialKeySequences, testing::Values(
    SequenceCase{ IDM_ALT_SYSREQ, Bytes({ 0x38, 0x54, 0xD4, 0xB8 }) },
    SequenceCase{ IDM_ALT_TAB, Bytes({ 0x38, 0x0F, 0x8F, 0xB8 }) },
    SequenceCase{ IDM_ALT_ESC, Bytes({ 0x38, 0x01, 0x81, 0xB8 }) },
    SequenceCase{ IDM_CTRL_ESC, Bytes({ 0x1D, 0x01, 0x81, 0x9D }) },
    SequenceCase{ IDM_CTRL_ALT_ESC, Bytes({ 0x1D, 0x38, 0x01, 0x81, 0xB8, 0x9D }) },
    SequenceCase{ IDM_CTRL_SHIFT_ESC, Bytes({ 0x1D, 0x2A, 0x01, 0x81, 0xAA, 0x9D }) }));

// Only commands from IDM_ALT_SYSREQ through IDM_CTRL_SHIFT_ESC have sequences; the ids just
// outside that range, and another menu command, must give null.
TEST(SpecialKeySequence, NoneOutsideTheSubmenu)
{
    EXPECT_EQ(nullptr, SpecialKeySequence(IDM_ALT_SYSREQ - 1));
    EXPECT_EQ(nullptr, SpecialKeySequence(IDM_CTRL_SHIFT_ESC + 1));
    EXPECT_EQ(nullptr, SpecialKeySequence(IDM_REFRESH));
}

// The Refresh and Reboot sequences share their first twelve bytes and differ only in their tails;
// ReleaseBytes is what a focus loss sends, and all three are compared whole.
static const std::vector<BYTE> RefreshBytes = Bytes({ 0xFC, 0x58, 0xFC, 0x42, 0xFC, 0x58, 0xFC, 0x42,
                                                      0x9C, 0x9C, 0x9C, 0x9C, 0x38, 0x47, 0xC7, 0xB8 });
static const std::vector<BYTE> RebootBytes = Bytes({ 0xFC, 0x58, 0xFC, 0x42, 0xFC, 0x58, 0xFC, 0x42,
                                                     0x9C, 0x9C, 0x9C, 0x9C, 0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D });
static const std::vector<BYTE> ReleaseBytes = Bytes({ 0xAA, 0x9D, 0xB8, 0xB6, 0xE0, 0x9D, 0xE0, 0xB8 });

// The session's line and terminal types, the byte passed in, and every byte expected on the wire.
struct ByteCase {
    DWORD connType;
    DWORD termType;
    BYTE b;
    std::vector<BYTE> sent;
};

class SendByte : public testing::TestWithParam<ByteCase> {};

TEST_P(SendByte, GoesOutInOneSend)
{
    TestSession *s = MakeTestSession(GetParam().connType, GetParam().termType);
    SendByteToHost(&s->session, GetParam().b);
    EXPECT_EQ(GetParam().sent, Sent.bytes);
    // A byte, even a doubled 255, must leave in exactly one send; an empty expectation means no
    // send at all.
    EXPECT_EQ(GetParam().sent.empty() ? 0u : 1u, Sent.sends.size());
    FreeTestSession(s);
}

// Only Telnet doubles 255, for either terminal type. 254 passes unchanged, as does 255 on serial
// and modem lines, and terminal type 2, neither named type, sends nothing.
INSTANTIATE_TEST_SUITE_P(Types, SendByte, testing::Values(
    ByteCase{ HOST_TELNET, TERM_KORVAN, 0x1E, Bytes({ 0x1E }) },
    ByteCase{ HOST_TELNET, TERM_VT100, 255, Bytes({ 255, 255 }) },
    ByteCase{ HOST_TELNET, TERM_KORVAN, 255, Bytes({ 255, 255 }) },
    ByteCase{ HOST_TELNET, TERM_VT100, 254, Bytes({ 254 }) },
    ByteCase{ HOST_SERIAL, TERM_VT100, 255, Bytes({ 255 }) },
    ByteCase{ HOST_MODEM, TERM_KORVAN, 255, Bytes({ 255 }) },
    ByteCase{ HOST_TELNET, 2, 'a', Bytes({}) }));

TEST(SendByte, ClearsTheSelectionFirst)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    // Sending with a selection active must clear it, repaint once, update commands once, and dirty
    // both row 0 and row 24.
    s->session.hasSelection = 1;
    SendByteToHost(&s->session, 0x1E);
    EXPECT_EQ(0u, s->session.hasSelection);
    EXPECT_EQ(1, Sent.repaints);
    EXPECT_EQ(1, Sent.commandUpdates);
    EXPECT_TRUE(s->rows[0].dirty && s->rows[24].dirty);
    FreeTestSession(s);
}

// Feeds one key message to the session and hands back its return value only when a pointer is
// given.
static void Key(TestSession *s, UINT msg, WPARAM vk, LPARAM data, LRESULT *result = NULL)
{
    LRESULT r = KeyboardKeyMessage(&s->session, msg, vk, data);
    if (result)
        *result = r;
}

TEST(KeyMessages, KorvanSessionSendsPressRepeatAndRelease)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    // Starting at 1 means an expectation of 0 proves the handler returned 0.
    LRESULT result = 1;
    Key(s, WM_KEYDOWN, 'A', KeyData(0x1E, false, false), &result);
    EXPECT_EQ(0, result);
    Key(s, WM_KEYDOWN, 'A', KeyData(0x1E, false, false, true));
    Key(s, WM_KEYDOWN, 'A', KeyData(0x1E, false, false, true));
    Key(s, WM_KEYUP, 'A', KeyData(0x1E, false, true));
    // System key messages become bytes like plain keys and also return 0, so Alt+F4 reaches the
    // host as 0x38, 0x3E, 0xBE.
    Key(s, WM_SYSKEYDOWN, VK_MENU, KeyData(0x38, false, false), &result);
    EXPECT_EQ(0, result);
    Key(s, WM_SYSKEYDOWN, VK_F4, KeyData(0x3E, false, false));
    Key(s, WM_SYSKEYUP, VK_F4, KeyData(0x3E, false, true));
    // Alt's release arrives as WM_KEYUP after F4's release and still gives 0xB8.
    Key(s, WM_KEYUP, VK_MENU, KeyData(0x38, false, true));
    // Pause returns 0 yet adds no bytes, matching its empty mapping.
    Key(s, WM_KEYDOWN, VK_PAUSE, KeyData(0x45, false, false), &result);
    EXPECT_EQ(0, result);
    EXPECT_EQ(Bytes({ 0x1E, 0x1E, 0x1E, 0x9E, 0x38, 0x3E, 0xBE, 0xB8 }), Sent.bytes);
    // Byte by byte, as every typed byte goes.
    EXPECT_EQ(8u, Sent.sends.size());
    FreeTestSession(s);
}

TEST(KeyMessages, NothingGoesOutWhileNotConnectedOrPasting)
{
    // Key messages are dropped while not connected, while connecting, and while pasting; the
    // pasting case is checked in both terminal types.
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    s->session.connected = 0;
    Key(s, WM_KEYDOWN, 'A', KeyData(0x1E, false, false));
    s->session.connecting = 1;
    Key(s, WM_KEYUP, 'A', KeyData(0x1E, false, true));
    s->session.connecting = 0;
    s->session.connected = 1;
    s->session.pasting = 1;
    Key(s, WM_KEYDOWN, 'A', KeyData(0x1E, false, false));
    s->session.termType = TERM_VT100;
    Key(s, WM_KEYDOWN, VK_UP, KeyData(0x48, true, false));
    EXPECT_TRUE(Sent.bytes.empty());
    FreeTestSession(s);
}

// Looks, without removing anything, for a queued message from WM_CHAR through WM_SYSCHAR, a range
// that also covers WM_DEADCHAR and the system key-down and key-up messages.
static bool CharQueued(HWND hwnd)
{
    MSG msg;
    return PeekMessageA(&msg, hwnd, WM_CHAR, WM_SYSCHAR, PM_NOREMOVE) != 0;
}

TEST(KeyMessages, Vt100KeysSendTheirSequenceInOneSendAndNotTheirCharacter)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    HWND hwnd = s->session.hwnd;
    LRESULT result = 1;
    Key(s, WM_KEYDOWN, VK_UP, KeyData(0x48, true, false), &result);
    EXPECT_EQ(0, result);
    // The key-up sends nothing but still returns 0.
    Key(s, WM_KEYUP, VK_UP, KeyData(0x48, true, true), &result);
    EXPECT_EQ(0, result);
    // Application cursor mode turns Up from ESC [ A into ESC O A, and the repeat press is sent as
    // well.
    s->session.vtModes.cursorKeysApp = 1;
    Key(s, WM_KEYDOWN, VK_UP, KeyData(0x48, true, false, true));
    // Enter as TranslateMessage leaves it: its character already queued.
    s->session.vtModes.newLineMode = 1;
    PostMessageA(hwnd, WM_CHAR, 13, KeyData(0x1C, false, false));
    // With new-line mode on, Enter sends CR LF and the handler must take the already-queued
    // character 13 out of the queue.
    Key(s, WM_KEYDOWN, VK_RETURN, KeyData(0x1C, false, false));
    EXPECT_FALSE(CharQueued(hwnd));
    // Alt+Left: a system key with the Alt bit.
    PostMessageA(hwnd, WM_SYSCHAR, 'x', 0);
    // Bit 29 is the Alt context bit, so ESC goes before Left's sequence, which is still ESC O D
    // because application cursor mode stays on.
    Key(s, WM_SYSKEYDOWN, VK_LEFT, KeyData(0x4B, true, false) | (1 << 29), &result);
    EXPECT_EQ(0, result);
    EXPECT_FALSE(CharQueued(hwnd));
    // A letter is left to its character, which stays queued.
    PostMessageA(hwnd, WM_CHAR, 'a', KeyData(0x1E, false, false));
    // A letter sends nothing from its key message; its byte comes from the queued character.
    Key(s, WM_KEYDOWN, 'A', KeyData(0x1E, false, false));
    EXPECT_TRUE(CharQueued(hwnd));
    // F10 and Alt alone: swallowed, no menu.
    Key(s, WM_SYSKEYDOWN, VK_F10, KeyData(0x44, false, false), &result);
    EXPECT_EQ(0, result);
    Key(s, WM_SYSKEYDOWN, VK_MENU, KeyData(0x38, false, false) | (1 << 29), &result);
    EXPECT_EQ(0, result);
    Key(s, WM_SYSKEYUP, VK_MENU, KeyData(0x38, false, true), &result);
    EXPECT_EQ(0, result);
    // Five sends come from Up, the repeated Up, Enter, Alt+Left and F10; the letter, lone Alt and
    // the key-up add none.
    ASSERT_EQ(5u, Sent.sends.size());
    EXPECT_EQ(Bytes({ 27, '[', 'A' }), Sent.sends[0]);
    EXPECT_EQ(Bytes({ 27, 'O', 'A' }), Sent.sends[1]);
    EXPECT_EQ(Bytes({ 13, 10 }), Sent.sends[2]);
    EXPECT_EQ(Bytes({ 27, 27, 'O', 'D' }), Sent.sends[3]);
    EXPECT_EQ(Bytes({ 27, '[', '2', '1', '~' }), Sent.sends[4]);
    FreeTestSession(s);
}

TEST(CharMessages, Vt100SendsCharactersAsUtf8AndAltAfterEsc)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    // In VT100, printable characters, ESC and backspace pass through unchanged, each in its own
    // send.
    EXPECT_EQ(0, KeyboardCharMessage(&s->session, WM_CHAR, 'x', 0));
    EXPECT_EQ(0, KeyboardCharMessage(&s->session, WM_CHAR, 27, 0));
    EXPECT_EQ(0, KeyboardCharMessage(&s->session, WM_CHAR, 8, 0));
    // The wParam carries 0x100 above 'b', yet only ESC then 'b' are expected, together in one
    // send, which makes four sends for five bytes.
    EXPECT_EQ(0, KeyboardCharMessage(&s->session, WM_SYSCHAR, 0x100 | 'b', 0));
    EXPECT_EQ(Bytes({ 'x', 27, 8, 27, 'b' }), Sent.bytes);
    // Each character in one send, Alt's ESC with its character.
    EXPECT_EQ(4u, Sent.sends.size());
    // A character above 127 of the ANSI code page: its UTF-8 bytes.
    Sent = SentLog();
    WCHAR wide = 0;
    char ansi = (char)0xE9;
    // Checks that the ANSI code page maps 0xE9 to a character at all before testing how it is
    // sent.
    ASSERT_EQ(1, MultiByteToWideChar(CP_ACP, 0, &ansi, 1, &wide, 1));
    KeyboardCharMessage(&s->session, WM_CHAR, 0xE9, 0);
    ASSERT_EQ(1u, Sent.sends.size());
    EXPECT_GE(Sent.bytes.size(), 2u);
    // A UTF-8 lead byte of a multi-byte character has its top two bits set, so this checks the
    // encoding without naming the exact character.
    EXPECT_EQ(0xC0, Sent.bytes[0] & 0xC0);
    EXPECT_EQ(0, Sent.disconnects);
    FreeTestSession(s);
}

TEST(SendBytes, DoubleEvery255OnTelnetInOneSend)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    // 600 bytes of 255 must become 1200, and every send must have even length, which is the test's
    // check against splitting a doubled pair.
    std::vector<BYTE> many(600, 255);
    SendBytesToHost(&s->session, many.data(), (int)many.size());
    EXPECT_EQ(std::vector<BYTE>(1200, 255), Sent.bytes);
    for (const std::vector<BYTE> &one : Sent.sends)
        EXPECT_EQ(0u, one.size() % 2) << "a doubled 255 was split";
    FreeTestSession(s);
    // The new serial session must see exactly three bytes despite the 1200 above, and serial sends
    // 255 once each, all in one send.
    s = MakeTestSession(HOST_SERIAL, TERM_VT100);
    SendBytesToHost(&s->session, many.data(), 3);
    EXPECT_EQ(Bytes({ 255, 255, 255 }), Sent.bytes);
    EXPECT_EQ(1u, Sent.sends.size());
    FreeTestSession(s);
}

TEST(CharMessages, KorvanSessionSendsNoCharacters)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    // A Korvan session ignores characters, ESC included, with no disconnect and no user-disconnect
    // flag.
    EXPECT_EQ(0, KeyboardCharMessage(&s->session, WM_CHAR, 'a', 0));
    EXPECT_EQ(0, KeyboardCharMessage(&s->session, WM_CHAR, 27, 0));
    EXPECT_TRUE(Sent.bytes.empty());
    EXPECT_EQ(0, Sent.disconnects);
    EXPECT_EQ(0u, s->session.userDisconnect);
    FreeTestSession(s);
}

TEST(CharMessages, EscWhileConnectingCancelsTheAttempt)
{
    // Only ESC ends a connection attempt, with one disconnect, userDisconnect set and nothing
    // sent; 'a' before it does nothing.
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    s->session.connected = 0;
    s->session.connecting = 1;
    KeyboardCharMessage(&s->session, WM_CHAR, 'a', 0);
    EXPECT_EQ(0, Sent.disconnects);
    KeyboardCharMessage(&s->session, WM_CHAR, 27, 0);
    EXPECT_EQ(1, Sent.disconnects);
    EXPECT_EQ(1u, s->session.userDisconnect);
    EXPECT_TRUE(Sent.bytes.empty());
    FreeTestSession(s);
}

TEST(CharMessages, NothingWhilePasting)
{
    TestSession *s = MakeTestSession(HOST_SERIAL, TERM_VT100);
    // Pasting blocks characters on a serial line too.
    s->session.pasting = 1;
    KeyboardCharMessage(&s->session, WM_CHAR, 'a', 0);
    EXPECT_TRUE(Sent.bytes.empty());
    FreeTestSession(s);
}

TEST(FocusLost, ReleasesTheModifiersOfAConnectedKorvanSession)
{
    // Only a connected Korvan session that is not pasting sends ReleaseBytes; each later call
    // turns off one condition, restores the others, and must add nothing.
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    KeyboardFocusLost(&s->session);
    EXPECT_EQ(ReleaseBytes, Sent.bytes);
    Sent = SentLog();
    s->session.pasting = 1;
    KeyboardFocusLost(&s->session);
    s->session.pasting = 0;
    s->session.termType = TERM_VT100;
    KeyboardFocusLost(&s->session);
    s->session.termType = TERM_KORVAN;
    s->session.connected = 0;
    KeyboardFocusLost(&s->session);
    EXPECT_TRUE(Sent.bytes.empty());
    FreeTestSession(s);
}

TEST(FixedSequences, GoOutInOneSendInAConnectedKorvanSession)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    SendRefreshScreen(&s->session);
    SendRebootSession(&s->session);
    SendSpecialKey(&s->session, IDM_CTRL_ALT_ESC);
    // IDM_ABOUT lies outside the special-key range, so it adds no send, leaving three.
    SendSpecialKey(&s->session, IDM_ABOUT);
    ASSERT_EQ(3u, Sent.sends.size());
    EXPECT_EQ(RefreshBytes, Sent.sends[0]);
    EXPECT_EQ(RebootBytes, Sent.sends[1]);
    EXPECT_EQ(Bytes({ 0x1D, 0x38, 0x01, 0x81, 0xB8, 0x9D }), Sent.sends[2]);
    FreeTestSession(s);
}

TEST(FixedSequences, NothingInVt100OrWhenNotConnected)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_VT100);
    // The first pass uses VT100 while connected and the second uses Korvan while only connecting.
    // Every command in the range must send nothing in both, and the loop treats the range as
    // consecutive ids.
    for (int pass = 0; pass < 2; pass++) {
        SendRefreshScreen(&s->session);
        SendRebootSession(&s->session);
        for (UINT id = IDM_ALT_SYSREQ; id <= IDM_CTRL_SHIFT_ESC; id++)
            SendSpecialKey(&s->session, id);
        s->session.termType = TERM_KORVAN;
        s->session.connected = 0;
        s->session.connecting = 1;
    }
    EXPECT_TRUE(Sent.bytes.empty());
    FreeTestSession(s);
}

TEST(FixedSequences, ClearTheSelectionAsAnyTypedByte)
{
    TestSession *s = MakeTestSession(HOST_TELNET, TERM_KORVAN);
    s->session.hasSelection = 1;
    // A special-key sequence clears the selection just as a single typed byte does.
    SendSpecialKey(&s->session, IDM_ALT_TAB);
    EXPECT_EQ(0u, s->session.hasSelection);
    FreeTestSession(s);
}

struct ConnectCase {
    DWORD connType;
    DWORD termType;
    std::vector<BYTE> sent;
};

class ConnectKeys : public testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectKeys, DependOnTheLine)
{
    TestSession *s = MakeTestSession(GetParam().connType, GetParam().termType);
    // Only serial Korvan gets the Refresh bytes and modem Korvan a single 0x9C; every other line
    // and terminal pairing sends nothing, and there is never more than one send.
    SendConnectKeys(&s->session);
    EXPECT_EQ(GetParam().sent, Sent.bytes);
    EXPECT_LE(Sent.sends.size(), 1u);
    FreeTestSession(s);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConnectKeys, testing::Values(
    ConnectCase{ HOST_SERIAL, TERM_KORVAN, RefreshBytes },
    ConnectCase{ HOST_MODEM, TERM_KORVAN, Bytes({ 0x9C }) },
    ConnectCase{ HOST_TELNET, TERM_KORVAN, Bytes({}) },
    ConnectCase{ HOST_SERIAL, TERM_VT100, Bytes({}) },
    ConnectCase{ HOST_MODEM, TERM_VT100, Bytes({}) }));
