#ifndef KORVAN_TERMWIN_SELECTION_H
#define KORVAN_TERMWIN_SELECTION_H
#include <windows.h>

struct TermSession;

// Mouse selection of a block of cells (client coordinates, signed).
void SelectionBegin(TermSession *session, int x, int y);
void SelectionTrack(TermSession *session, int x, int y);
void SelectionEnd(TermSession *session, int x, int y);
void SelectionClear(TermSession *session);
// Timer 3 of the terminal window: a drag held above or below the grid.
enum { SELECT_SCROLL_TIMER_ID = 3, SELECT_SCROLL_INTERVAL_MS = 60 };
void SelectionScrollStep(TermSession *session);
// The selected block to the clipboard, as CF_OEMTEXT in a KORVAN session and
// CF_UNICODETEXT in a VT session; the selection stays.
void CopySelection(TermSession *session);

// The visible cell under a client point, limited to the visible part.
void SelectionCellAt(const TermSession *session, int x, int y, LONG *row, LONG *col);
// Bytes the text of the selected block needs, NUL included; 0 without one.
int SelectionTextSize(const TermSession *session);
// The block's characters, each row without its trailing spaces, rows joined
// by CR LF, NUL-terminated; returns the length without the NUL, -1 when out
// is too small (SelectionTextSize is always enough) or nothing is selected.
int SelectionText(const TermSession *session, BYTE *out, int size);
// The same text as Unicode, each cell's glyph as the font shows it; size in
// characters (SelectionTextSize is always enough).
int SelectionTextWide(const TermSession *session, WCHAR *out, int size);

// Paste as typing: timer 1 of the terminal window, one chunk per tick. A VT
// session pastes its text as UTF-8 as fast as the connection's send queue
// takes it: each tick sends what the queue has room for, keeping
// PASTE_VT_RESERVE bytes for the session's own replies, at most
// PASTE_VT_STEP_MAX bytes a tick so that the window stays responsive.
enum { PASTE_TIMER_ID = 1, PASTE_INTERVAL_MS = 300, PASTE_VT_INTERVAL_MS = 10 };
enum { PASTE_VT_RESERVE = 256, PASTE_VT_STEP_MAX = 65536 };
void PasteBegin(TermSession *session);
void PasteStep(TermSession *session);
// Ends a paste at once: timer stopped, buffer freed (the window going away).
void PasteStop(TermSession *session);

// The chunkers. A chunk stops taking characters once PASTE_CHUNK_LIMIT bytes
// are out, so it holds at most PASTE_CHUNK_MAX bytes.
enum { PASTE_CHUNK_LIMIT = 100, PASTE_CHUNK_MAX = 112 };

// The key that types one pasted character.
struct PasteKey {
    BYTE scan;     // make code, never 0
    bool shift;    // wrap in left Shift
    bool altgr;    // wrap in right Alt (AltGr)
};
// False when the keyboard has no key for c. caps: the host's Caps Lock.
typedef bool (*PasteKeyLookup)(BYTE c, bool caps, PasteKey *key);
// The current keyboard layout's key for an OEM character.
bool PasteLayoutKey(BYTE c, bool caps, PasteKey *key);

// One chunk of scan codes for the text at *next (advanced past what was
// taken). first: the chunk opens the paste and starts with the modifier
// releases. *ended is set when the text's NUL was reached. Returns the bytes
// written to out, which holds PASTE_CHUNK_MAX.
int PasteScanChunk(const BYTE **next, bool first, bool caps, PasteKeyLookup lookup,
                   BYTE *out, bool *ended);
#endif
