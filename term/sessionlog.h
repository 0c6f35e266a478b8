#ifndef KORVAN_TERM_SESSIONLOG_H
#define KORVAN_TERM_SESSIONLOG_H
#include <windows.h>

struct ScreenRow;
struct TermSession;

// Raw: every byte the emulator received. Text: each row as it leaves the
// screen, then the screen at the end, as UTF-8 lines ending in CR LF.
enum { LOG_RAW = 0, LOG_TEXT = 1 };
enum { SESSION_LOG_BUFFER = 256 * 1024 };

struct SessionLog {
    HANDLE file;
    DWORD kind;
    DWORD error;       // Win32 error of the first write that failed; 0 while fine
    DWORD used;        // bytes waiting in buffer
    BYTE buffer[SESSION_LOG_BUFFER];
};

// Opens (replacing or appending to) the file; NULL with *error set when it
// cannot be opened or the memory cannot be had.
SessionLog *SessionLogOpen(const char *path, DWORD kind, bool append, DWORD *error);
// Writes out what is buffered; false once a write has failed.
bool SessionLogFlush(SessionLog *log);
// Text logs: the screen's rows, then flush and close. Returns false when any
// write failed (log->error tells why, kept in *error when given).
bool SessionLogClose(SessionLog *log, const TermSession *session, DWORD *error);
void SessionLogWrite(SessionLog *log, const BYTE *bytes, DWORD count);
// One row of a text log: its characters without trailing blanks.
void SessionLogRow(SessionLog *log, const ScreenRow *row);

// Bytes received, for a raw log.
inline void SessionLogBytes(SessionLog *log, const BYTE *bytes, DWORD count)
{
    if (log->kind == LOG_RAW)
        SessionLogWrite(log, bytes, count);
}

// A byte received by a raw log; nearly always one store.
inline void SessionLogByte(SessionLog *log, BYTE value)
{
    if (log->kind != LOG_RAW)
        return;
    if (log->used < SESSION_LOG_BUFFER) {
        log->buffer[log->used++] = value;
        return;
    }
    SessionLogWrite(log, &value, 1);
}

// A row as UTF-8 text without trailing blanks and without a line end; out
// holds at least SESSION_LOG_ROW_MAX bytes. Returns the length.
enum { SESSION_LOG_ROW_MAX = 80 * 3 + 1 };
int SessionLogRowText(const ScreenRow *row, char *out);
// The UTF-8 bytes of an OEM (code page 437) character, as the terminal font
// draws it; returns 1 to 3.
int OemCharToUtf8(BYTE ch, char *out);
// A log file name with &Y, &M, &D (year, month, day), &T (hhmmss) and &&
// replaced from time; false when it does not fit in size.
bool ExpandLogFileName(const char *pattern, const SYSTEMTIME *time, char *out, int size);
#endif
