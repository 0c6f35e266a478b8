#include "term/sessionlog.h"
#include "term/screen.h"
#include <string.h>

// Code page 437 as the terminal font draws it: the PC symbols at 0x01 to
// 0x1F and 0x7F, box and block characters above 0x80.
static const WORD OemToUnicode[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

int OemCharToUtf8(BYTE ch, char *out)
{
    WORD u = OemToUnicode[ch];
    if (u < 0x80) {
        out[0] = (char)u;
        return 1;
    }
    if (u < 0x800) {
        out[0] = (char)(0xC0 | (u >> 6));
        out[1] = (char)(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (u >> 12));
    out[1] = (char)(0x80 | ((u >> 6) & 0x3F));
    out[2] = (char)(0x80 | (u & 0x3F));
    return 3;
}

int SessionLogRowText(const ScreenRow *row, char *out)
{
    int last = SCREEN_COLS - 1;
    while (last >= 0 && (row->cells[last].ch == ' ' || row->cells[last].ch == 0))
        last--;
    int length = 0;
    for (int c = 0; c <= last; c++)
        length += OemCharToUtf8(row->cells[c].ch, out + length);
    out[length] = 0;
    return length;
}

SessionLog *SessionLogOpen(const char *path, DWORD kind, bool append, DWORD *error)
{
    *error = 0;
    SessionLog *log = (SessionLog *)LocalAlloc(LMEM_FIXED, sizeof(SessionLog));
    if (!log) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return NULL;
    }
    log->file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
    if (log->file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        LocalFree(log);
        return NULL;
    }
    if (append)
        SetFilePointer(log->file, 0, NULL, FILE_END);
    log->kind = kind == LOG_TEXT ? LOG_TEXT : LOG_RAW;
    log->error = 0;
    log->used = 0;
    return log;
}

bool SessionLogFlush(SessionLog *log)
{
    if (log->error) {
        log->used = 0;
        return false;
    }
    DWORD done = 0;
    while (done < log->used) {
        DWORD written = 0;
        if (!WriteFile(log->file, log->buffer + done, log->used - done, &written, NULL) || written == 0) {
            log->error = GetLastError();
            if (!log->error)
                log->error = ERROR_WRITE_FAULT;
            log->used = 0;
            return false;
        }
        done += written;
    }
    log->used = 0;
    return true;
}

void SessionLogWrite(SessionLog *log, const BYTE *bytes, DWORD count)
{
    while (count > 0 && !log->error) {
        if (log->used == SESSION_LOG_BUFFER && !SessionLogFlush(log))
            return;
        DWORD room = SESSION_LOG_BUFFER - log->used;
        DWORD take = count < room ? count : room;
        memcpy(log->buffer + log->used, bytes, take);
        log->used += take;
        bytes += take;
        count -= take;
    }
}

void SessionLogRow(SessionLog *log, const ScreenRow *row)
{
    if (log->kind != LOG_TEXT)
        return;
    char text[SESSION_LOG_ROW_MAX + 2];
    int length = SessionLogRowText(row, text);
    text[length++] = 13;
    text[length++] = 10;
    SessionLogWrite(log, (const BYTE *)text, (DWORD)length);
}

bool SessionLogClose(SessionLog *log, const TermSession *session, DWORD *error)
{
    if (!log)
        return true;
    if (log->kind == LOG_TEXT && session) {
        for (int r = 0; r < session->rows; r++)
            SessionLogRow(log, session->rowTable[r]);
    }
    bool ok = SessionLogFlush(log);
    if (error)
        *error = log->error;
    CloseHandle(log->file);
    LocalFree(log);
    return ok;
}

static bool AppendText(char *out, int size, int *length, const char *text)
{
    int n = (int)strlen(text);
    if (*length + n >= size)
        return false;
    memcpy(out + *length, text, n);
    *length += n;
    return true;
}

// value as digits decimal digits, leading zeros kept.
static void PutDigits(char *out, unsigned value, int digits)
{
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = (char)('0' + value % 10);
        value /= 10;
    }
    out[digits] = 0;
}

bool ExpandLogFileName(const char *pattern, const SYSTEMTIME *time, char *out, int size)
{
    if (size <= 0)
        return false;
    int length = 0;
    out[0] = 0;
    for (const char *p = pattern; *p; p++) {
        char piece[16];
        piece[0] = 0;
        if (*p == '&' && p[1]) {
            char what = p[1];
            if (what >= 'a' && what <= 'z')
                what = (char)(what - 'a' + 'A');
            if (what == 'Y') {
                PutDigits(piece, time->wYear, 4);
            } else if (what == 'M') {
                PutDigits(piece, time->wMonth, 2);
            } else if (what == 'D') {
                PutDigits(piece, time->wDay, 2);
            } else if (what == 'T') {
                PutDigits(piece, time->wHour, 2);
                PutDigits(piece + 2, time->wMinute, 2);
                PutDigits(piece + 4, time->wSecond, 2);
            } else if (what == '&') {
                piece[0] = '&';
                piece[1] = 0;
            }
            if (piece[0]) {
                if (!AppendText(out, size, &length, piece))
                    return false;
                p++;
                continue;
            }
        }
        char one[2] = { *p, 0 };
        if (!AppendText(out, size, &length, one))
            return false;
    }
    out[length] = 0;
    return true;
}
