#ifndef KORVAN_TERMWIN_KEYBOARD_H
#define KORVAN_TERMWIN_KEYBOARD_H
#include <windows.h>

struct TermSession;

// Scan code set 1 bytes the encoder and the paste typist share.
enum {
    SCAN_EXTENDED = 0xE0,
    SCAN_BREAK = 0x80,
    SCAN_ENTER = 0x1C,
    SCAN_LSHIFT = 0x2A,
    SCAN_ALT = 0x38,
    SCAN_NUMLOCK = 0x45,
};

// A fixed key sequence, at most 18 bytes.
struct KeySequence {
    BYTE count;
    BYTE bytes[18];
};

// The modifier releases sent when the window loses the keyboard and before
// a paste: left Shift, left Ctrl, left Alt, right Shift, right Ctrl, right Alt.
extern const KeySequence FocusLostKeys;
extern const KeySequence RefreshScreenKeys;
extern const KeySequence RebootSessionKeys;
// The sequence of a special-key command 40010 to 40015, or NULL.
const KeySequence *SpecialKeySequence(UINT commandId);

// The single exit for a typed byte: clears the selection, then sends b to
// the connection window (255 twice on Telnet). Only KORVAN and VT100 sessions.
void SendByteToHost(TermSession *session, BYTE b);
// The same for a run of bytes that belong together (a key's sequence, a
// piece of a paste), sent in as few blocks as the doubling of 255 allows.
void SendBytesToHost(TermSession *session, const BYTE *bytes, int count);

// Scan code bytes of one key message (0xE0 prefix, make or break code) into
// out (room for 2); returns the count, 0 for a key that sends nothing (Pause).
int KeyMessageBytes(WPARAM virtualKey, LPARAM keyData, BYTE *out);

// WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP. A KORVAN session sends
// scan codes; a VT session sends the key's sequence (term/vtinput.h) and
// leaves other keys to their typed character.
LRESULT KeyboardKeyMessage(TermSession *session, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_CHAR, WM_SYSCHAR; ESC while connecting cancels the attempt. A VT
// session sends the character as UTF-8, after ESC for WM_SYSCHAR (Alt).
LRESULT KeyboardCharMessage(TermSession *session, UINT msg, WPARAM wParam, LPARAM lParam);
// After the caret is gone at WM_KILLFOCUS: releases the modifiers on the host.
void KeyboardFocusLost(TermSession *session);

// Fixed sequences, each in one send; only connected KORVAN sessions.
void SendRefreshScreen(TermSession *session);
void SendRebootSession(TermSession *session);
void SendSpecialKey(TermSession *session, UINT commandId);
// What a KORVAN session sends as soon as it is connected: a refresh on a
// serial line, the single byte 0x9C on a modem line, nothing on Telnet.
void SendConnectKeys(TermSession *session);
#endif
