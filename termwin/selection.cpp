#include <windows.h>
#include <string.h>
#include "termwin/selection.h"
#include "termwin/keyboard.h"
#include "term/screen.h"
#include "term/vtinput.h"
#include "comm/iowin.h"
#include "term/cp437.h"
#include "term/history.h"
#include "termwin/termwin.h"
#include "settings/hosts.h"

static int Clamp(int value, int low, int high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

void SelectionCellAt(const TermSession *session, int x, int y, LONG *row, LONG *col)
{
    int cellWidth = session->textMetrics.tmMaxCharWidth;
    int lineHeight = session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading;
    int r = lineHeight > 0 ? y / lineHeight + session->viewTop : session->viewTop;
    int c = cellWidth > 0 ? x / cellWidth + session->viewLeft : session->viewLeft;
    *row = Clamp(r, session->viewTop, session->viewBottom);
    *col = Clamp(c, session->viewLeft, session->viewRight);
}

static void MarkVisibleRowsDirty(TermSession *session)
{
    for (int r = session->viewTop; r <= session->viewBottom; r++) {
        if (r >= 0 && r < session->rows)
            TermViewRow(session, r)->dirty = 1;
    }
}

// Selection rows are line numbers (TermViewLine), so a block may reach into
// history and past the rows the window shows.
static void SelectionPointAt(const TermSession *session, int x, int y, LONG *line, LONG *col)
{
    LONG row;
    SelectionCellAt(session, x, y, &row, col);
    *line = TermViewLine(session, (int)row);
}

// Dragging above or below the grid scrolls the view a line at a time, on
// every move and on a timer while the mouse is held still there.
static void AutoScroll(TermSession *session, int y)
{
    int lineHeight = session->textMetrics.tmHeight + session->textMetrics.tmExternalLeading;
    int step = 0;
    if (y < 0)
        step = 1;
    else if (lineHeight > 0 && y >= session->rows * lineHeight)
        step = -1;
    if (step == 0) {
        KillTimer(session->hwnd, SELECT_SCROLL_TIMER_ID);
        return;
    }
    SetTimer(session->hwnd, SELECT_SCROLL_TIMER_ID, SELECT_SCROLL_INTERVAL_MS, NULL);
    TermScrollViewTo(session, session->scrollBack + step);
}

void SelectionScrollStep(TermSession *session)
{
    POINT p;
    if (!session->selecting || !GetCursorPos(&p) || !ScreenToClient(session->hwnd, &p)) {
        KillTimer(session->hwnd, SELECT_SCROLL_TIMER_ID);
        return;
    }
    SelectionTrack(session, p.x, p.y);
}

void SelectionBegin(TermSession *session, int x, int y)
{
    if (!session->connected && !session->replay)
        return;
    bool hadSelection = session->hasSelection != 0;
    session->selecting = 1;
    session->hasSelection = 0;
    SetCapture(session->hwnd);
    SelectionPointAt(session, x, y, &session->selAnchorRow, &session->selAnchorCol);
    session->selEndRow = session->selAnchorRow;
    session->selEndCol = session->selAnchorCol;
    MarkVisibleRowsDirty(session);
    TermRepaint(session);
    if (hadSelection)
        UpdateCommandState(session);
}

void SelectionTrack(TermSession *session, int x, int y)
{
    if (!session->selecting)
        return;
    AutoScroll(session, y);
    SelectionPointAt(session, x, y, &session->selEndRow, &session->selEndCol);
    MarkVisibleRowsDirty(session);
    TermRepaint(session);
}

void SelectionEnd(TermSession *session, int x, int y)
{
    if (!session->selecting)
        return;
    KillTimer(session->hwnd, SELECT_SCROLL_TIMER_ID);
    SelectionPointAt(session, x, y, &session->selEndRow, &session->selEndCol);
    // Anchor top-left, end bottom-right, whichever way the block was dragged.
    if (session->selEndRow < session->selAnchorRow) {
        LONG t = session->selEndRow;
        session->selEndRow = session->selAnchorRow;
        session->selAnchorRow = t;
    }
    if (session->selEndCol < session->selAnchorCol) {
        LONG t = session->selEndCol;
        session->selEndCol = session->selAnchorCol;
        session->selAnchorCol = t;
    }
    ReleaseCapture();
    session->selecting = 0;
    session->hasSelection = 1;
    MarkVisibleRowsDirty(session);
    TermRepaint(session);
    UpdateCommandState(session);
}

void SelectionClear(TermSession *session)
{
    if (!session->hasSelection)
        return;
    session->hasSelection = 0;
    MarkVisibleRowsDirty(session);
    TermRepaint(session);
    UpdateCommandState(session);
}

// The selected block limited to the lines that history and the screen
// still hold; false when it is empty.
static bool SelectedBlock(const TermSession *session, int *top, int *left, int *bottom, int *right)
{
    if (!session->hasSelection || session->rows <= 0 || session->cols <= 0)
        return false;
    LONG first = session->history.pushed - session->history.count;
    LONG last = session->history.pushed + session->rows - 1;
    LONG low = session->selAnchorRow < session->selEndRow ? session->selAnchorRow : session->selEndRow;
    LONG high = session->selAnchorRow < session->selEndRow ? session->selEndRow : session->selAnchorRow;
    if (high < first || low > last)
        return false;
    *top = Clamp(session->selAnchorRow, first, last);
    *bottom = Clamp(session->selEndRow, first, last);
    *left = Clamp(session->selAnchorCol, 0, session->cols - 1);
    *right = Clamp(session->selEndCol, 0, session->cols - 1);
    return *top <= *bottom && *left <= *right;
}

int SelectionTextSize(const TermSession *session)
{
    int top, left, bottom, right;
    if (!SelectedBlock(session, &top, &left, &bottom, &right))
        return 0;
    return (right - left + 1 + 2) * (bottom - top + 1) + 1;
}

int SelectionText(const TermSession *session, BYTE *out, int size)
{
    int top, left, bottom, right;
    if (!SelectedBlock(session, &top, &left, &bottom, &right) || size < SelectionTextSize(session))
        return -1;
    int length = 0;
    ScreenRow scratch;
    for (int r = top; r <= bottom; r++) {
        const ScreenRow *row = TermLineRow(session, r, &scratch);
        if (!row)
            continue;
        int rowStart = length;
        // A cell never written holds 0, which would end the clipboard text.
        for (int c = left; c <= right; c++)
            out[length++] = row->cells[c].ch ? row->cells[c].ch : ' ';
        while (length > rowStart && out[length - 1] == ' ')
            length--;
        if (r < bottom) {
            out[length++] = 13;
            out[length++] = 10;
        }
    }
    out[length] = 0;
    return length;
}

int SelectionTextWide(const TermSession *session, WCHAR *out, int size)
{
    int top, left, bottom, right;
    if (!SelectedBlock(session, &top, &left, &bottom, &right) || size < SelectionTextSize(session))
        return -1;
    int length = 0;
    ScreenRow scratch;
    for (int r = top; r <= bottom; r++) {
        const ScreenRow *row = TermLineRow(session, r, &scratch);
        if (!row)
            continue;
        int rowStart = length;
        for (int c = left; c <= right; c++)
            out[length++] = Cp437ToUnicode[row->cells[c].ch];
        while (length > rowStart && out[length - 1] == ' ')
            length--;
        if (r < bottom) {
            out[length++] = 13;
            out[length++] = 10;
        }
    }
    out[length] = 0;
    return length;
}

// The block as clipboard data: OEM text for a KORVAN session; for a VT
// session Unicode, so that line drawing and the PC symbols stay what the
// font shows whatever the system's OEM code page. The block is handed on to
// other programs whole: it holds the text and its NUL, nothing of this
// process's memory besides.
static HGLOBAL SelectionClipboardData(TermSession *session, UINT *format)
{
    int size = SelectionTextSize(session);
    if (size <= 0)
        return NULL;
    bool wide = session->termType == 1;
    SIZE_T unit = wide ? sizeof(WCHAR) : 1;
    void *text = LocalAlloc(LMEM_FIXED, (SIZE_T)size * unit);
    if (!text)
        return NULL;
    int length = wide ? SelectionTextWide(session, (WCHAR *)text, size) : SelectionText(session, (BYTE *)text, size);
    HGLOBAL memory = length >= 0 ? GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, ((SIZE_T)length + 1) * unit) : NULL;
    void *shared = memory ? GlobalLock(memory) : NULL;
    if (shared) {
        memcpy(shared, text, (size_t)length * unit);
        GlobalUnlock(memory);
    }
    LocalFree(text);
    if (!shared) {
        if (memory)
            GlobalFree(memory);
        return NULL;
    }
    *format = wide ? CF_UNICODETEXT : CF_OEMTEXT;
    return memory;
}

void CopySelection(TermSession *session)
{
    UINT format;
    HGLOBAL memory = SelectionClipboardData(session, &format);
    if (!memory)
        return;
    if (!OpenClipboard(session->hwnd)) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // Windows offers the other text formats.
    if (!SetClipboardData(format, memory))
        GlobalFree(memory);
    CloseClipboard();
    // Paste is offered now that the clipboard has text.
    UpdateCommandState(session);
}

bool PasteLayoutKey(BYTE c, bool caps, PasteKey *key)
{
    char oem = (char)c;
    char ansi = oem;
    OemToCharBuffA(&oem, &ansi, 1);
    // Below 128 the OEM and ANSI code pages agree; above, the layout is
    // asked for the ANSI character the OEM code stands for.
    SHORT found = VkKeyScanA(c < 128 ? oem : ansi);
    if (found == -1)
        return false;
    BYTE virtualKey = LOBYTE(found);
    BYTE state = HIBYTE(found);
    BYTE scan = (BYTE)(MapVirtualKeyA(virtualKey, 0) & 0xFF);
    if (scan == 0)
        return false;
    key->scan = scan;
    key->shift = (state & 1) != 0;
    if (IsCharAlphaA(ansi)) {
        // The host applies its own Caps Lock to letters.
        key->shift = (IsCharLowerA(ansi) && caps) || (IsCharUpperA(ansi) && !caps);
    }
    key->altgr = (state & 6) == 6;
    return true;
}

int PasteScanChunk(const BYTE **next, bool first, bool caps, PasteKeyLookup lookup,
                   BYTE *out, bool *ended)
{
    const BYTE *p = *next;
    int count = 0;
    *ended = false;
    if (first) {
        memcpy(out, FocusLostKeys.bytes, FocusLostKeys.count);
        count = FocusLostKeys.count;
    }
    while (count < PASTE_CHUNK_LIMIT) {
        BYTE c = *p++;
        if (c == 0) {
            *ended = true;
            break;
        }
        if (c == 13) {
            if (*p == 10)
                p++;
            out[count++] = SCAN_ENTER;
            out[count++] = SCAN_ENTER | SCAN_BREAK;
            continue;
        }
        if (c < 32)
            continue;
        PasteKey key;
        if (!lookup(c, caps, &key) || key.scan == 0)
            continue;
        if (key.shift)
            out[count++] = SCAN_LSHIFT;
        if (key.altgr) {
            out[count++] = SCAN_EXTENDED;
            out[count++] = SCAN_ALT;
        }
        out[count++] = key.scan;
        out[count++] = (BYTE)(key.scan | SCAN_BREAK);
        if (key.altgr) {
            out[count++] = SCAN_EXTENDED;
            out[count++] = SCAN_ALT | SCAN_BREAK;
        }
        if (key.shift)
            out[count++] = SCAN_LSHIFT | SCAN_BREAK;
    }
    *next = p;
    return count;
}

// The text of the clipboard's CF_OEMTEXT, NUL-terminated within the data's
// own size; NULL when there is none or no memory.
static BYTE *CopyClipboardText(HWND hwnd)
{
    if (!OpenClipboard(hwnd))
        return NULL;
    BYTE *copy = NULL;
    HANDLE data = GetClipboardData(CF_OEMTEXT);
    const BYTE *text = data ? (const BYTE *)GlobalLock(data) : NULL;
    if (text) {
        SIZE_T size = GlobalSize(data);
        SIZE_T length = 0;
        while (length < size && text[length] != 0)
            length++;
        if (size > 0)
            copy = (BYTE *)LocalAlloc(LMEM_FIXED, length + 1);
        if (copy) {
            memcpy(copy, text, length);
            copy[length] = 0;
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return copy;
}

// The clipboard's text as UTF-16: CF_UNICODETEXT, else CF_TEXT or
// CF_OEMTEXT converted from their code page. NUL-terminated within the
// data's own size; NULL when there is none or no memory. *units gets the length.
static WCHAR *CopyClipboardUnicode(HWND hwnd, int *units)
{
    if (!OpenClipboard(hwnd))
        return NULL;
    WCHAR *copy = NULL;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data) {
        const WCHAR *text = (const WCHAR *)GlobalLock(data);
        if (text) {
            SIZE_T size = GlobalSize(data) / sizeof(WCHAR);
            SIZE_T length = 0;
            while (length < size && text[length] != 0)
                length++;
            if (length < 0x10000000)
                copy = (WCHAR *)LocalAlloc(LMEM_FIXED, (length + 1) * sizeof(WCHAR));
            if (copy) {
                memcpy(copy, text, length * sizeof(WCHAR));
                copy[length] = 0;
                *units = (int)length;
            }
            GlobalUnlock(data);
        }
    } else {
        UINT format = IsClipboardFormatAvailable(CF_TEXT) ? CF_TEXT : CF_OEMTEXT;
        UINT codePage = format == CF_TEXT ? CP_ACP : CP_OEMCP;
        data = GetClipboardData(format);
        const char *text = data ? (const char *)GlobalLock(data) : NULL;
        if (text) {
            SIZE_T size = GlobalSize(data);
            SIZE_T length = 0;
            while (length < size && text[length] != 0)
                length++;
            int wide = length < 0x10000000 ? MultiByteToWideChar(codePage, 0, text, (int)length, NULL, 0) : 0;
            if (length == 0 || wide > 0)
                copy = (WCHAR *)LocalAlloc(LMEM_FIXED, ((SIZE_T)wide + 1) * sizeof(WCHAR));
            if (copy) {
                if (wide > 0)
                    MultiByteToWideChar(codePage, 0, text, (int)length, copy, wide);
                copy[wide] = 0;
                *units = wide;
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return copy;
}

// What a VT session sends for the clipboard's text, NUL-terminated.
static BYTE *VtPasteText(TermSession *session)
{
    int units = 0;
    WCHAR *text = CopyClipboardUnicode(session->hwnd, &units);
    if (!text)
        return NULL;
    BYTE *bytes = NULL;
    int size = VtPasteSize(units);
    if (size > 0)
        bytes = (BYTE *)LocalAlloc(LMEM_FIXED, (SIZE_T)size);
    if (bytes && VtPasteBytes(text, units, session->vtModes.bracketedPaste != 0, bytes, size) < 0) {
        LocalFree(bytes);
        bytes = NULL;
    }
    LocalFree(text);
    return bytes;
}

void PasteBegin(TermSession *session)
{
    if (!session->connected || session->pasting)
        return;
    bool vt = session->termType == TERM_VT100;
    BYTE *text = vt ? VtPasteText(session) : CopyClipboardText(session->hwnd);
    if (!text)
        return;
    if (!SetTimer(session->hwnd, PASTE_TIMER_ID, vt ? PASTE_VT_INTERVAL_MS : PASTE_INTERVAL_MS, NULL)) {
        LocalFree(text);
        return;
    }
    session->pasteBuffer = text;
    session->pasteNext = text;
    session->pasting = 1;
    PasteStep(session);
}

void PasteStop(TermSession *session)
{
    if (session->hwnd)
        KillTimer(session->hwnd, PASTE_TIMER_ID);
    if (session->pasteBuffer)
        LocalFree(session->pasteBuffer);
    session->pasting = 0;
    session->pasteBuffer = NULL;
    session->pasteNext = NULL;
}

// Sends what the connection's send queue takes now of a VT paste, leaving
// room for the replies the session itself may have to send. When the queue
// has too little room, the connection says when it has drained (IO_ROOM).
static void VtPasteStep(TermSession *session)
{
    const BYTE *next = session->pasteNext;
    int budget = PASTE_VT_STEP_MAX;
    while (*next && budget > 0) {
        LRESULT room = SendMessageA(session->ioWin, WM_IO_SEND_ROOM, PASTE_VT_RESERVE + 1, 0) - PASTE_VT_RESERVE;
        if (room <= 0)
            break;
        int count = 0;
        while (count < room && count < budget && next[count])
            count++;
        SendBytesToHost(session, next, count);
        next += count;
        budget -= count;
        // The bytes went to a closed connection's queue: stop.
        if (!session->connected)
            break;
    }
    session->pasteNext = (BYTE *)next;
    if (!*next)
        session->pasting = 0;
}

// Asks the connection whether a chunk fits now, counting the bytes as they
// go out (255 twice on Telnet).
static bool PasteMustWait(TermSession *session, const BYTE *bytes, int count)
{
    int wire = count;
    if (session->connType == HOST_TELNET) {
        for (int i = 0; i < count; i++)
            wire += bytes[i] == 255;
    }
    return SendMessageA(session->ioWin, WM_IO_SEND_ROOM, (WPARAM)wire, 0) < wire;
}

void PasteStep(TermSession *session)
{
    // What is left of a paste must not reach the next connection's host.
    if (!session->connected || !session->pasteNext)
        session->pasting = 0;
    if (session->pasting && session->termType == TERM_VT100) {
        VtPasteStep(session);
        if (session->pasting)
            return;
    } else if (session->pasting) {
        BYTE bytes[PASTE_CHUNK_MAX];
        bool ended;
        const BYTE *next = session->pasteNext;
        bool caps = (session->lockLeds & 4) != 0;
        int count = PasteScanChunk(&next, next == session->pasteBuffer, caps, PasteLayoutKey, bytes, &ended);
        // While the host is not taking what is sent, the chunk waits (the
        // timer, or the connection's word that room is back, tries again).
        if (count > 0 && PasteMustWait(session, bytes, count))
            return;
        session->pasteNext = (BYTE *)next;
        if (ended)
            session->pasting = 0;
        for (int i = 0; i < count; i++)
            SendByteToHost(session, bytes[i]);
        if (session->pasting)
            return;
    }
    PasteStop(session);
}
