#ifndef KORVAN_APP_TEXT_H
#define KORVAN_APP_TEXT_H
// Window-free text helpers: the string table, trimming, case, numbers.
#include <windows.h>

// Texts from the string table: four rotating 128-byte buffers, GUI thread only.
const char *LoadResString(UINT id);
// The string as a FormatMessage format with %1 = arg; LocalFree the result.
// NULL on failure (callers treat it as empty).
char *FormatResMessage(UINT id, const char *arg);

void TrimSpaces(char *text);
char UpperAscii(char c);
// Equal over the whole length, letters A to Z without regard to case.
bool SameTextIgnoringCase(const char *a, const char *b);
// The leading decimal digits of text; values that grow past 999999 stop
// there, which is out of every range checked with it. 0 without digits.
DWORD LeadingNumber(const char *text);
bool IsDottedNumber(const char *text);
bool CloseHandleAndClear(HANDLE *handle);
// A decimal number after optional blanks and sign, held at the limits of a
// 32-bit signed value; false when no digit follows.
bool ParseDecimal32(const char *text, LONG *value);
#endif
