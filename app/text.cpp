#include "app/text.h"
#include "app/startup.h"
#include <string.h>

// LoadResString hands out one of four buffers in turn, so a caller may hold
// up to four texts at once (a caption and a message, for instance).
static char ResStringBuffers[4][128];
static int ResStringNext;

const char *LoadResString(UINT id)
{
    char *buffer = ResStringBuffers[ResStringNext];
    ResStringNext = (ResStringNext + 1) & 3;
    buffer[0] = 0;
    int length = LoadStringA(AppInstance, id, buffer, sizeof ResStringBuffers[0]);
    if (length <= 0 || buffer[0] == 0)
        lstrcpyA(buffer, "???");
    buffer[sizeof ResStringBuffers[0] - 1] = 0;
    return buffer;
}

char *FormatResMessage(UINT id, const char *arg)
{
    char format[512];
    format[0] = 0;
    if (LoadStringA(AppInstance, id, format, sizeof format) <= 0)
        format[0] = 0;
    format[sizeof format - 1] = 0;

    // Only %1 is meant; the other inserts point at an empty text so that a
    // stray %2 in a translation never reads past the array.
    DWORD_PTR inserts[9];
    inserts[0] = (DWORD_PTR)(arg ? arg : "");
    for (int i = 1; i < 9; i++)
        inserts[i] = (DWORD_PTR)"";

    char *result = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                      FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  format, 0, 0, (LPSTR)&result, 1024, (va_list *)inserts);
    if (length == 0 && result) {
        LocalFree(result);
        result = NULL;
    }
    return result;
}

void TrimSpaces(char *text)
{
    if (!text)
        return;
    char *start = text;
    while (*start == ' ')
        start++;
    if (start != text)
        memmove(text, start, strlen(start) + 1);
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

bool SameTextIgnoringCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (UpperAscii(*a) != UpperAscii(*b))
            return false;
        if (!*a)
            return true;
    }
}

DWORD LeadingNumber(const char *text)
{
    DWORD value = 0;
    for (const char *p = text; *p >= '0' && *p <= '9' && value <= 999999; p++)
        value = value * 10 + (DWORD)(*p - '0');
    return value;
}

bool IsDottedNumber(const char *text)
{
    if (!text)
        return false;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p != '.' && (*p < '0' || *p > '9'))
            return false;
    }
    return true;
}

bool CloseHandleAndClear(HANDLE *handle)
{
    HANDLE old = (HANDLE)InterlockedExchangePointer((PVOID *)handle, NULL);
    if (!old)
        return true;
    return CloseHandle(old) != FALSE;
}

bool ParseDecimal32(const char *text, LONG *value)
{
    if (!text || !value)
        return false;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    // Computed in 64 bits and held at the 32-bit limits, so every build
    // reads the same value whatever the size of its long.
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        if (n > 2147483648LL)
            n = 2147483648LL;
    }
    if (negative)
        n = -n;
    if (n > 2147483647LL)
        n = 2147483647LL;
    *value = (LONG)n;
    return true;
}
