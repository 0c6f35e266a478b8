#ifndef KORVAN_TERM_INTERP_H
#define KORVAN_TERM_INTERP_H
#include <windows.h>
#include "term/screen.h"

// One KORVAN command: the code byte after ESC, its handler and how many
// argument bytes follow the code.
struct EscCommand {
    DWORD code;
    EscHandlerFn handler;
    DWORD argCount;
};

// Ends with a row whose code is 0xFFFFFFFF. Row 0 also serves every
// unlisted code.
extern const EscCommand EscCommandTable[];
// Row of EscCommandTable for each code byte; built by the first InterpReset.
extern BYTE EscCommandIndex[256];

// The single entry for a received data byte: the KORVAN interpreter or, in a
// VT100 session, the VT102 engine.
void TermFeedByte(TermSession *session, BYTE value);
// The same for a block of received bytes, in order; runs of text take one
// call to the screen each.
void TermFeedBytes(TermSession *session, const BYTE *bytes, int count);
// Resets the emulator of the session's terminal type and its screen.
void TermReset(TermSession *session);
// Interpreter and screen to their initial state; paints nothing.
void InterpReset(TermSession *session);

// The interpreter states, as stored in session->state.
void InterpNormal(TermSession *session, BYTE value);
void InterpEscape(TermSession *session, BYTE value);
void InterpArguments(TermSession *session, BYTE value);
void InterpLiteral(TermSession *session, BYTE value);
void InterpPrintThrough(TermSession *session, BYTE value);
#endif
