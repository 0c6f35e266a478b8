#ifndef KORVAN_FUZZ_SESSION_H
#define KORVAN_FUZZ_SESSION_H
// A session of the window-free core with a checking front end, shared by the
// emulator and Telnet targets.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include "term/screen.h"
#include "term/interp.h"
#include "fuzz_check.h"


// Replies are checked by the target that cares; here they only need bounds.
static void (*FuzzReplyCheck)(const BYTE *bytes, int count);

static void FuzzRepaint(TermSession *session)
{
}

static void FuzzShowLocks(TermSession *session, BYTE bits)
{
}

static void FuzzBell(TermSession *session)
{
}

static void FuzzSendToHost(TermSession *session, const BYTE *bytes, int count)
{
    FUZZ_CHECK(bytes != NULL && count > 0 && count <= 65536);
    if (FuzzReplyCheck)
        FuzzReplyCheck(bytes, count);
}

static bool FuzzPrintByte(TermSession *session, int channel, BYTE value)
{
    FUZZ_CHECK(channel >= 0 && channel <= 2);
    return channel < 2;
}

static const TermFrontEnd FuzzFrontEnd = { FuzzRepaint, FuzzShowLocks, FuzzBell, FuzzSendToHost, FuzzPrintByte };

static TermSession *FuzzSession(DWORD termType)
{
    TermSession *session = TermSessionCreateScreen(NULL);
    FUZZ_CHECK(session != NULL);
    session->frontEnd = &FuzzFrontEnd;
    session->termType = termType;
    // A small history, so that rows leaving the screen wrap its ring often.
    FUZZ_CHECK(HistoryReset(&session->history, 40));
    TermReset(session);
    return session;
}

static void FuzzCheckCursor(const TermSession *session)
{
    FUZZ_CHECK(session->cursorRow >= 0 && session->cursorRow < session->rows);
    FUZZ_CHECK(session->cursorCol >= 0 && session->cursorCol < session->cols);
}

// The history ring and a view into it stay within their bounds.
static void FuzzCheckHistory(TermSession *session)
{
    const TermHistory *h = &session->history;
    FUZZ_CHECK(h->count >= 0 && h->count <= h->capacity);
    FUZZ_CHECK(h->next >= 0 && h->next < h->capacity);
    TermScrollViewTo(session, h->pushed % 50);
    TermViewSync(session);
    FUZZ_CHECK(session->scrollBack >= 0 && session->scrollBack <= h->count);
    TermScrollViewTo(session, 0);
}

// Every cell's attribute is within what the emulator may store.
static void FuzzCheckCells(const TermSession *session, WORD allowedAttrBits)
{
    FUZZ_CHECK(session->rows == SCREEN_ROWS && session->cols == SCREEN_COLS);
    for (int r = 0; r < session->rows; r++) {
        const ScreenRow *row = session->rowTable[r];
        FUZZ_CHECK(row != NULL);
        for (int c = 0; c < session->cols; c++)
            FUZZ_CHECK((row->cells[c].attr & ~allowedAttrBits) == 0);
    }
}
#endif
