/*
 * Carries a terminal window's keyboard messages and menu commands to the host through the
 * session's I/O window. A KORVAN session sends raw scan codes built from key messages, plus fixed
 * byte sequences for refresh, reboot, focus loss and the special-key commands. A VT100 session
 * sends VT sequences from key-down messages and UTF-8 from character messages. When a key-down
 * message already sent a sequence, its queued character is dropped so the key does not go out
 * twice. The typed-byte paths clear any selection first and double a 255 byte on Telnet. Every
 * send is a WM_IO_SEND carrying a count and a pointer.
 */
#include <windows.h>
#include "termwin/keyboard.h"
#include "termwin/selection.h"
#include "term/screen.h"
#include "term/vtinput.h"
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "res/resource.h"

// Sent byte by byte through SendByteToHost when a connected KORVAN session loses focus.
const KeySequence FocusLostKeys = { 8, { 0xAA, 0x9D, 0xB8, 0xB6, 0xE0, 0x9D, 0xE0, 0xB8 } };

// Sent whole by SendRefreshScreen, and by SendConnectKeys on a serial line.
const KeySequence RefreshScreenKeys = { 16, {
    0xFC, 0x58, 0xFC, 0x42, 0xFC, 0x58, 0xFC, 0x42, 0x9C, 0x9C, 0x9C, 0x9C,
    0x38, 0x47, 0xC7, 0xB8 } };

const KeySequence RebootSessionKeys = { 18, {
    0xFC, 0x58, 0xFC, 0x42, 0xFC, 0x58, 0xFC, 0x42, 0x9C, 0x9C, 0x9C, 0x9C,
    0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D } };

// Indexed by command id - IDM_ALT_SYSREQ.
static const KeySequence SpecialKeys[6] = {
    { 4, { 0x38, 0x54, 0xD4, 0xB8 } },             // 40010 Alt+SysReq
    { 4, { 0x1D, 0x01, 0x81, 0x9D } },             // 40011 Ctrl+Esc
    { 6, { 0x1D, 0x38, 0x01, 0x81, 0xB8, 0x9D } }, // 40012 Ctrl+Alt+Esc
    { 4, { 0x38, 0x01, 0x81, 0xB8 } },             // 40013 Alt+Esc
    { 4, { 0x38, 0x0F, 0x8F, 0xB8 } },             // 40014 Alt+Tab
    { 6, { 0x1D, 0x2A, 0x01, 0x81, 0xAA, 0x9D } }, // 40015 Ctrl+Shift+Esc
};

// The host announces a KORVAN terminal on a modem line by this one byte.
static const BYTE ModemConnectByte = 0x9C;

// Returns NULL for ids outside the range. The index stays inside the six entries only if the ids
// from IDM_ALT_SYSREQ to IDM_CTRL_SHIFT_ESC are consecutive.
const KeySequence *SpecialKeySequence(UINT commandId)
{
    if (commandId < IDM_ALT_SYSREQ || commandId > IDM_CTRL_SHIFT_ESC)
        return NULL;
    return &SpecialKeys[commandId - IDM_ALT_SYSREQ];
}

// SendMessageA returns only after the I/O window has handled the message, while the callers' stack
// buffers still exist.
static void SendToIoWindow(TermSession *session, const BYTE *bytes, DWORD count)
{
    SendMessageA(session->ioWin, WM_IO_SEND, (WPARAM)count, (LPARAM)bytes);
}

void SendByteToHost(TermSession *session, BYTE b)
{
    // The selection is cleared even in sessions of other types, which then send nothing.
    if (session->hasSelection)
        SelectionClear(session);
    if (session->termType != TERM_KORVAN && session->termType != TERM_VT100)
        return;
    // Both elements hold b, so a count of 2 sends the doubled byte.
    BYTE bytes[2] = { b, b };
    // A data byte 255 is IAC to Telnet and must go out twice.
    DWORD count = (b == 255 && session->connType == HOST_TELNET) ? 2 : 1;
    // keysSent counts calls, not bytes.
    session->keysSent++;
    SendToIoWindow(session, bytes, count);
}

void SendBytesToHost(TermSession *session, const BYTE *bytes, int count)
{
    if (session->hasSelection)
        SelectionClear(session);
    if (session->termType != TERM_KORVAN && session->termType != TERM_VT100)
        return;
    session->keysSent++;
    bool telnet = session->connType == HOST_TELNET;
    BYTE block[512];
    int n = 0;
    for (int i = 0; i < count; i++) {
        // Room is kept for two bytes, so a doubled 255 is never split across two sends. Each block
        // is at most 512 bytes.
        if (n + 2 > (int)sizeof block) {
            SendToIoWindow(session, block, n);
            n = 0;
        }
        block[n++] = bytes[i];
        if (bytes[i] == 255 && telnet)
            block[n++] = 255;
    }
    if (n > 0)
        SendToIoWindow(session, block, n);
}

static bool KorvanConnected(const TermSession *session)
{
    return session->connected && session->termType == TERM_KORVAN;
}

// One send for the whole sequence; the selection goes as for any typed byte.
static void SendSequence(TermSession *session, const KeySequence *keys)
{
    // A NULL here comes from SpecialKeySequence for an unknown command id.
    if (!keys || !KorvanConnected(session))
        return;
    if (session->hasSelection)
        SelectionClear(session);
    // Unlike SendBytesToHost, no 255 is doubled and keysSent is not counted.
    SendToIoWindow(session, keys->bytes, keys->count);
}

void SendRefreshScreen(TermSession *session)
{
    SendSequence(session, &RefreshScreenKeys);
}

void SendRebootSession(TermSession *session)
{
    SendSequence(session, &RebootSessionKeys);
}

void SendSpecialKey(TermSession *session, UINT commandId)
{
    SendSequence(session, SpecialKeySequence(commandId));
}

void SendConnectKeys(TermSession *session)
{
    if (!KorvanConnected(session))
        return;
    // Serial lines get the refresh sequence, modem lines get the single byte, and other connection
    // types send nothing.
    if (session->connType == HOST_SERIAL)
        SendRefreshScreen(session);
    else if (session->connType == HOST_MODEM)
        SendToIoWindow(session, &ModemConnectByte, 1);
}

// Writes an optional SCAN_EXTENDED prefix and then the scan code, with SCAN_BREAK set on release,
// so out needs room for 2. Bits 16-23 of the key data hold the scan code, bit 24 the extended flag
// and bit 31 the release. Pause sends nothing.
int KeyMessageBytes(WPARAM virtualKey, LPARAM keyData, BYTE *out)
{
    if (virtualKey == VK_PAUSE)
        return 0;
    DWORD data = (DWORD)keyData;
    BYTE scan = (BYTE)((data >> 16) & 0xFF);
    bool extended = (data & (1u << 24)) != 0;
    bool release = (data & (1u << 31)) != 0;
    int count = 0;
    // Windows flags Num Lock as extended; the keyboard sends it without E0.
    if (extended && scan != SCAN_NUMLOCK)
        out[count++] = SCAN_EXTENDED;
    out[count++] = release ? (BYTE)(scan | SCAN_BREAK) : scan;
    return count;
}

// Modifiers of a VT key press, from its key data and the keyboard state.
static UINT VtKeyFlags(UINT msg, LPARAM lParam)
{
    DWORD data = (DWORD)lParam;
    UINT flags = 0;
    if (data & (1u << 24))
        flags |= VTKEY_EXTENDED;
    // GetKeyState is negative while the key is down, as of the message being handled.
    if (GetKeyState(VK_SHIFT) < 0)
        flags |= VTKEY_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0)
        flags |= VTKEY_CTRL;
    // AltGr comes as WM_KEYDOWN with Ctrl; only a system key press is Alt.
    if (msg == WM_SYSKEYDOWN && (data & (1u << 29)))
        flags |= VTKEY_ALT;
    return flags;
}

// The character TranslateMessage queued for a key that went out whole.
static void DropQueuedChar(HWND hwnd)
{
    // Removes at most one WM_CHAR and one WM_SYSCHAR for the window, so KeyboardCharMessage does
    // not send the key's character again.
    MSG queued;
    PeekMessageA(&queued, hwnd, WM_CHAR, WM_CHAR, PM_REMOVE | PM_NOYIELD);
    PeekMessageA(&queued, hwnd, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE | PM_NOYIELD);
}

static void VtKeyPress(TermSession *session, UINT msg, WPARAM wParam, LPARAM lParam)
{
    BYTE bytes[VTKEY_MAX];
    int count = VtKeyBytes(&session->vtModes, (UINT)wParam, VtKeyFlags(msg, lParam), bytes);
    // With no VT sequence, the key's character stays queued and goes out through
    // KeyboardCharMessage.
    if (count <= 0)
        return;
    DropQueuedChar(session->hwnd);
    SendBytesToHost(session, bytes, count);
}

LRESULT KeyboardKeyMessage(TermSession *session, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!session->connected || session->pasting)
        return DefWindowProcA(session->hwnd, msg, wParam, lParam);
    // No default processing while connected: Alt, F10 and Alt+F4 belong to the host.
    if (session->termType != TERM_KORVAN) {
        // Key-ups of a VT100 session, and every key of other non-KORVAN types, are swallowed
        // without being sent.
        if (session->termType == TERM_VT100 && (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN))
            VtKeyPress(session, msg, wParam, lParam);
        return 0;
    }
    BYTE bytes[2];
    int count = KeyMessageBytes(wParam, lParam, bytes);
    for (int i = 0; i < count; i++)
        SendByteToHost(session, bytes[i]);
    return 0;
}

LRESULT KeyboardCharMessage(TermSession *session, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // While connecting, Esc marks a user disconnect and asks the I/O window to disconnect; the
    // character still gets default processing.
    if (session->connecting && wParam == 27) {
        session->userDisconnect = 1;
        SendMessageA(session->ioWin, WM_IO_DISCONNECT, 0, 0);
        return DefWindowProcA(session->hwnd, msg, wParam, lParam);
    }
    if (!session->connected || session->pasting)
        return DefWindowProcA(session->hwnd, msg, wParam, lParam);
    // A KORVAN session already sent the key as scan codes.
    if (session->termType == TERM_VT100) {
        BYTE bytes[5];
        // The low byte of wParam is read as a byte of the ANSI code page. WM_SYSCHAR puts ESC
        // first, and at most 4 of the 5 bytes are used.
        int count = VtCharBytes(CP_ACP, (BYTE)(wParam & 0xFF), msg == WM_SYSCHAR, bytes);
        SendBytesToHost(session, bytes, count);
    }
    return 0;
}

void KeyboardFocusLost(TermSession *session)
{
    if (!KorvanConnected(session) || session->pasting)
        return;
    // Each byte goes through SendByteToHost, so each one gets the selection clearing, Telnet
    // doubling and keysSent count of a typed byte.
    for (int i = 0; i < FocusLostKeys.count; i++)
        SendByteToHost(session, FocusLostKeys.bytes[i]);
}
