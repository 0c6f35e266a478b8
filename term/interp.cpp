/*
 * Interprets the KORVAN terminal's byte stream as a state machine held as a function pointer in
 * session->state. Normal writes text and handles BEL, LF and CR. ESC moves to Escape, which finds
 * the next byte's row of EscCommandTable through EscCommandIndex and either runs its handler or
 * first collects its argument bytes in Arguments. Literal and PrintThrough pass bytes to the
 * screen or printer until ESC X or ESC a. TermFeedBytes logs the input, hands VT100 sessions to
 * the VT engine and batches runs of text. InterpReset builds the command index the Escape state
 * reads.
 */
#include "term/interp.h"
#include "term/sessionlog.h"
#include "term/vt.h"

enum { BYTE_BEL = 7, BYTE_LF = 10, BYTE_CR = 13, BYTE_ESC = 27 };

static void CmdNothing(TermSession *session)
{
}

static void CmdClearScreen(TermSession *session)
{
    // Clearing also resets the drawing attribute and uses 7, not fillAttr as the scroll clears do.
    session->attr = 7;
    ScreenFillRegion(session, 0, 0, session->cols, session->rows, 32, 7);
}

static void CmdWrapOff(TermSession *session)
{
    session->autoWrap = 0;
}

static void CmdWrapOn(TermSession *session)
{
    session->autoWrap = 1;
}

static void CmdSetAttr(TermSession *session)
{
    session->attr = (BYTE)session->args[0];
}

static void CmdSetFillAttr(TermSession *session)
{
    session->fillAttr = (BYTE)session->args[0];
}

static void CmdLiteral(TermSession *session)
{
    // Clearing prevByte keeps an earlier ESC from counting as the start of the ending sequence.
    session->prevByte = 0;
    session->state = InterpLiteral;
}

static void CmdPrintThrough(TermSession *session)
{
    session->prevByte = 0;
    session->state = InterpPrintThrough;
}

static void CmdCursorScanLines(TermSession *session)
{
    DWORD start = session->args[0];
    DWORD end = session->args[1];
    // Any of the top three bits hides the caret. Otherwise start 6, end 7 gives 1 line, a thin
    // caret (10), and start 0, end 13 gives 13, a block (100).
    if (start & 0xE0) {
        session->caretVisible = 0;
    } else {
        int lines = (int)(end & 0x0F) - (int)(start & 0x0F);
        session->caretVisible = 1;
        session->caretSize = lines <= 2 ? 10 : 100;
    }
    TermRequestRepaint(session);
}

static void CmdCursorAddress(TermSession *session)
{
    // The host may send any byte; the cursor stays inside the grid.
    LONG row = (LONG)session->args[1];
    LONG col = (LONG)session->args[2];
    // With 25 rows, a row byte of 200 becomes row 24.
    session->cursorRow = row < session->rows ? row : session->rows - 1;
    session->cursorCol = col < session->cols ? col : session->cols - 1;
    TermRequestRepaint(session);
}

static void ScrollOrClear(TermSession *session, int direction)
{
    // Arguments arrive as top, left, height, width, count, but the screen calls take width before
    // height.
    int top = (int)session->args[0];
    int left = (int)session->args[1];
    int height = (int)session->args[2];
    int width = (int)session->args[3];
    int count = (int)session->args[4];
    // A rectangle that starts off the grid does nothing.
    if (top >= session->rows || left >= session->cols)
        return;
    // Both cut the rectangle to the grid; a scroll by its height or more clears it.
    if (count != 0)
        ScreenScrollRegion(session, top, left, width, height, direction * count, session->fillAttr);
    else
        ScreenFillRegion(session, top, left, width, height, 32, session->fillAttr);
}

static void CmdScrollUp(TermSession *session)
{
    // direction times count gives the signed scroll amount: positive moves content up.
    ScrollOrClear(session, 1);
}

static void CmdScrollDown(TermSession *session)
{
    ScrollOrClear(session, -1);
}

static void CmdCursorShape(TermSession *session)
{
    // The argument is an ASCII digit; other values change nothing but still repaint.
    switch (session->args[0]) {
    case '0':
        session->caretVisible = 0;
        break;
    case '1':
        session->caretVisible = 1;
        session->caretSize = 100;
        break;
    case '3':
        session->caretVisible = 1;
        session->caretSize = 10;
        break;
    }
    TermRequestRepaint(session);
}

static void CmdSelectPrinter(TermSession *session)
{
    // '1'..'3' give 0..2. A byte below '1' wraps the unsigned subtraction to a huge value and is
    // ignored, like bytes above '3'.
    DWORD index = session->args[0] - '1';
    if (index <= 2)
        session->printerIndex = index;
}

static void CmdLockLeds(TermSession *session)
{
    session->lockLeds = (BYTE)session->args[0];
    TermShowLocks(session, session->lockLeds);
}

// Codes with no row map to row 0. Rows with CmdNothing still take their argument bytes; for
// example, 0xFC takes three.
const EscCommand EscCommandTable[] = {
    {0x00, CmdNothing, 0},
    {0x2B, CmdClearScreen, 0},
    {0x2A, CmdClearScreen, 0},
    {0x30, CmdWrapOff, 0},
    {0x47, CmdSetAttr, 1},
    {0x48, CmdWrapOff, 0},
    {0x55, CmdLiteral, 0},
    {0x58, CmdNothing, 0},
    {0x7E, CmdWrapOn, 0},
    {0x80, CmdNothing, 1},
    {0x81, CmdCursorScanLines, 2},
    {0x82, CmdCursorAddress, 3},
    {0x85, CmdNothing, 1},
    {0x86, CmdScrollUp, 5},
    {0x87, CmdScrollDown, 5},
    {0x8B, CmdSetFillAttr, 1},
    {0x60, CmdPrintThrough, 0},
    {0x61, CmdNothing, 0},
    {0x2E, CmdCursorShape, 1},
    {0xFC, CmdNothing, 3},
    {0x4C, CmdSelectPrinter, 1},
    {0x6C, CmdLockLeds, 1},
    {0xFFFFFFFF, NULL, 0},
};

BYTE EscCommandIndex[256];
static bool commandIndexBuilt;

static void BuildCommandIndex(void)
{
    // Zeroing sends every unlisted code to row 0.
    ZeroMemory(EscCommandIndex, sizeof EscCommandIndex);
    for (int i = 0; EscCommandTable[i].code != 0xFFFFFFFF; i++) {
        // A later row with the same code would replace an earlier one in the index.
        if (EscCommandTable[i].code <= 0xFF)
            EscCommandIndex[EscCommandTable[i].code] = (BYTE)i;
    }
    commandIndexBuilt = true;
}

static void LineFeed(TermSession *session)
{
    // On the bottom row a line feed scrolls the whole screen up one line, filling with fillAttr.
    if (session->cursorRow + 1 >= session->rows) {
        session->cursorRow = session->rows - 1;
        ScreenScrollRegion(session, 0, 0, session->cols, session->rows, 1, session->fillAttr);
    } else {
        session->cursorRow++;
    }
}

void InterpNormal(TermSession *session, BYTE value)
{
    // Printable bytes are by far the most common; they take the first branch.
    if (value > BYTE_ESC) {
        ScreenPutChar(session, value);
        TermRequestRepaint(session);
        return;
    }
    switch (value) {
    case BYTE_BEL:
        TermRingBell(session);
        break;
    case BYTE_LF:
        LineFeed(session);
        TermRequestRepaint(session);
        break;
    case BYTE_CR:
        session->cursorCol = 0;
        TermRequestRepaint(session);
        break;
    case BYTE_ESC:
        session->state = InterpEscape;
        break;
    // Other control bytes are drawn as the font's symbols.
    default:
        ScreenPutChar(session, value);
        TermRequestRepaint(session);
        break;
    }
}

void InterpEscape(TermSession *session, BYTE value)
{
    // The index covers all 256 byte values, so every byte finds a row.
    const EscCommand *command = &EscCommandTable[EscCommandIndex[value]];
    // Handler and count are kept so Arguments can run the handler after the last byte.
    session->pendingHandler = command->handler;
    session->argsLeft = (LONG)command->argCount;
    if (command->argCount != 0) {
        session->state = InterpArguments;
        session->argNext = session->args;
    } else {
        session->state = InterpNormal;
        // state goes back to Normal before the handler runs, so a handler that sets Literal or
        // PrintThrough keeps its state.
        command->handler(session);
    }
}

void InterpArguments(TermSession *session, BYTE value)
{
    // Bytes past the end of args are dropped but still counted, so the command ends after exactly
    // argCount bytes.
    DWORD *end = session->args + sizeof session->args / sizeof session->args[0];
    if (session->argNext >= session->args && session->argNext < end)
        *session->argNext++ = value;
    if (--session->argsLeft <= 0) {
        session->state = InterpNormal;
        session->pendingHandler(session);
    }
}

void InterpLiteral(TermSession *session, BYTE value)
{
    // An ESC waits in prevByte until the next byte. Example: A ESC B ESC X writes A, ESC and B,
    // then returns to Normal.
    if (session->prevByte == BYTE_ESC) {
        if (value == 'X') {
            TermRequestRepaint(session);
            session->state = InterpNormal;
            return;
        }
        ScreenPutChar(session, BYTE_ESC);
    }
    // ESC ESC writes the first ESC and holds the second.
    session->prevByte = value;
    if (value != BYTE_ESC)
        ScreenPutChar(session, value);
}

void InterpPrintThrough(TermSession *session, BYTE value)
{
    // The same holding scheme as Literal, but ESC a ends it and the bytes go to the selected
    // printer.
    if (session->prevByte == BYTE_ESC) {
        if (value == 'a') {
            session->state = InterpNormal;
            return;
        }
        TermPrintByte(session, (int)session->printerIndex, BYTE_ESC);
    }
    session->prevByte = value;
    if (value != BYTE_ESC)
        TermPrintByte(session, (int)session->printerIndex, value);
}

// Bytes the Normal state writes as characters: all but BEL, LF, CR and ESC.
static bool IsTextByte(BYTE value)
{
    // The first test just skips the comparisons for bytes above ESC.
    return value > BYTE_ESC || (value != BYTE_BEL && value != BYTE_LF && value != BYTE_CR && value != BYTE_ESC);
}

void TermFeedByte(TermSession *session, BYTE value)
{
    TermFeedBytes(session, &value, 1);
}

void TermFeedBytes(TermSession *session, const BYTE *bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    // Raw bytes are logged before interpretation, for every terminal type.
    if (session->log)
        SessionLogBytes(session->log, bytes, (DWORD)count);
    // Type 1 goes to the VT engine; other nonzero types are only logged.
    if (session->termType != 0) {
        if (session->termType == 1)
            VtFeedBytes(session, bytes, count);
        return;
    }
    // A session never reset has no state yet; start it as reset would.
    if (!session->state)
        InterpReset(session);
    const BYTE *end = bytes + count;
    while (bytes < end) {
        // In other states bytes go one at a time, because each may change the state.
        if (session->state != InterpNormal) {
            session->state(session, *bytes++);
            continue;
        }
        // Text is nearly every byte a host sends: a run of it goes to the
        // screen in one call and asks for one repaint.
        const BYTE *run = bytes;
        while (bytes < end && IsTextByte(*bytes))
            bytes++;
        if (bytes > run) {
            // Example: "Hello\r\n" sends 5 bytes in one ScreenPutText, then CR and LF go through
            // InterpNormal.
            ScreenPutText(session, run, (int)(bytes - run));
            TermRequestRepaint(session);
        }
        // The byte that ended the run is BEL, LF, CR or ESC; it may change state, and the loop
        // checks for that next.
        if (bytes < end)
            InterpNormal(session, *bytes++);
    }
}

void InterpReset(TermSession *session)
{
    // Built once and shared by every session.
    if (!commandIndexBuilt)
        BuildCommandIndex();
    session->autoWrap = 0;
    session->attr = 7;
    session->fillAttr = 7;
    session->printerIndex = 0;
    session->lockLeds = 0;
    session->cursorCol = 0;
    session->cursorRow = 0;
    session->state = InterpNormal;
    session->pendingHandler = NULL;
    session->argsLeft = 0;
    session->argNext = session->args;
    session->prevByte = 0;
    session->caretVisible = 1;
    session->caretSize = 10;
    // The screen is cleared with blanks in attribute 7, as the ESC clear commands do.
    ScreenFillRegion(session, 0, 0, session->cols, session->rows, 32, 7);
    session->hasSelection = 0;
    TermShowLocks(session, session->lockLeds);
}

void TermReset(TermSession *session)
{
    // Type 0 uses this interpreter and type 1 the VT engine; other types reset nothing.
    if (session->termType == 0)
        InterpReset(session);
    else if (session->termType == 1)
        VtReset(session);
}
