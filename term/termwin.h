#ifndef KORVAN_TERM_TERMWIN_H
#define KORVAN_TERM_TERMWIN_H
#include <windows.h>

struct TermSession;

// Paints the dirty rows now and brings the caret up to date.
void TermRepaint(TermSession *session);
// Status bar parts 1 to 3: "NUM" (bit value 2), "CAPS" (4), "SCRL" (1).
void ShowLockIndicators(TermSession *session, BYTE bits);
#endif
