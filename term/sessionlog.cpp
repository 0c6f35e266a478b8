/*
 * Writes a session log to a file: either raw bytes as received, or screen rows turned from code
 * page 437 into UTF-8 lines. Both kinds collect bytes in a 256 KiB buffer that is written out when
 * it fills or when the log closes. After the first failed write, the error is kept in log->error
 * and all later data is thrown away. The order of calls is SessionLogOpen, then any number of
 * writes or rows, then SessionLogClose once. For text logs, SessionLogClose also writes the rows
 * still on the screen. Log file names with date and time fields are expanded here too.
 */
#include "term/sessionlog.h"
#include "term/screen.h"
#include "term/cp437.h"
#include <string.h>

int OemCharToUtf8(BYTE ch, char *out)
{
    // Table values are 16 bits wide, so three UTF-8 bytes always suffice; for example, u = 0x2500
    // gives E2 94 80.
    WORD u = Cp437ToUnicode[ch];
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
    // Spaces and zero bytes both count as blank, so a row whose cells were never written trims to
    // length 0.
    while (last >= 0 && (row->cells[last].ch == ' ' || row->cells[last].ch == 0))
        last--;
    int length = 0;
    // At most 80 cells times 3 bytes is 240, and the terminating zero makes SESSION_LOG_ROW_MAX.
    for (int c = 0; c <= last; c++)
        length += OemCharToUtf8(row->cells[c].ch, out + length);
    out[length] = 0;
    return length;
}

SessionLog *SessionLogOpen(const char *path, DWORD kind, bool append, DWORD *error)
{
    *error = 0;
    // LMEM_FIXED does not zero memory, so every field except the buffer is set below before use.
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
    // OPEN_ALWAYS keeps the existing contents; writes then start at the end of the file.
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
        // A write that reports 0 bytes counts as a failure, so the loop cannot spin forever.
        if (!WriteFile(log->file, log->buffer + done, log->used - done, &written, NULL) || written == 0) {
            log->error = GetLastError();
            // The error is forced to be non-zero, because zero means no failure and would let
            // writing resume.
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
        // The buffer is written out only when it is full; a failed flush ends the copying.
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
    // Until now only rows that scrolled off the top were logged, so the rows still visible are
    // added here.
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
    // Using >= keeps one byte free for the final zero.
    if (*length + n >= size)
        return false;
    memcpy(out + *length, text, n);
    *length += n;
    return true;
}

// value as digits decimal digits, leading zeros kept.
static void PutDigits(char *out, unsigned value, int digits)
{
    // Only the lowest digits are kept, so 12345 with 4 digits gives 2345. For &T, each call
    // overwrites the zero left by the call before it.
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
        // A '&' at the end of the pattern or before an unknown letter is copied as is. Letters
        // match in either case, so &t with a time of 9:05:30 gives 090530.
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
