#ifndef KORVAN_COMM_MODEM_H
#define KORVAN_COMM_MODEM_H
#include <windows.h>

struct IoConnection;

// The modem dialogue, run on the serial I/O thread before its I/O loop.
// Its outcome is a posted WM_IO_EVENT with FD_CONNECT (error 0 or 21), or
// nothing when it was stopped.
void DialModem(IoConnection *io);

// DTR low 500 ms, then high 1000 ms; false if stopped.
bool PulseDTR(IoConnection *io);
// True when ms have passed, false as soon as stopRequest is set.
bool WaitOrStop(IoConnection *io, DWORD ms);
// Sends a command in the ^x and ~ notation; false if stopped or a byte
// could not be written.
bool SendModemCommand(IoConnection *io, const char *text);
// Writes one byte within 10 s; true if it was written.
bool WriteModemChar(IoConnection *io, BYTE byte);
// Collects reply lines until one contains a word (absent words are NULL);
// returns the word's number 1 to 5, 0 on time-out, -1 when stopped.
int WaitModemReply(IoConnection *io, DWORD ms, const char *word1, const char *word2,
                   const char *word3, const char *word4, const char *word5);

enum { DIAL_COMMAND_SIZE = 128 };
// DialCmd with each "%1" replaced by the number; cut at 127 characters.
void ExpandDialCommand(const char *command, const char *number, char *output);

// One step through a command string: MODEM_STEP_BYTE with *byte set,
// MODEM_STEP_PAUSE for a 500 ms pause, MODEM_STEP_END at the end.
enum { MODEM_STEP_END = 0, MODEM_STEP_BYTE = 1, MODEM_STEP_PAUSE = 2 };
enum { MODEM_PAUSE_MS = 500 };
int ModemCommandStep(const char *text, int *position, BYTE *byte);

// Feeds received bytes into the reply line (lineBuffer, lineLength); at each
// CR tests words 1 to 5 (NULL = absent) and returns the first that the line
// contains, else 0. Bytes after a match are not looked at.
int ModemReplyFeed(IoConnection *io, const BYTE *bytes, DWORD count, const char *const words[5]);
#endif
