/*
 * Turns a host record into the text of a .KVD host definition file and back. On writing,
 * FormatHostText builds the [Host] lines after the fixed header, the body is XORed with
 * HostFileKey, and the whole buffer goes to disk. On reading, ReadHostFile loads an ordinary file,
 * and ParseHostFileBytes reverses the XOR only when the header is present. It then terminates the
 * text and fills each field through the section and key lookups FindSection, FindKey and
 * ReadKeyText. A value that is missing or out of range falls back to a per-field default, so a
 * damaged file still gives a usable record.
 */
#include "settings/hostfile.h"
#include "settings/hosts.h"
#include "app/text.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Thirty-one characters that fill HOST_FILE_HEADER_SIZE exactly; only those bytes are copied into
// a file, never the terminator.
const char HostFileHeader[HOST_FILE_HEADER_SIZE + 1] = "[Encryption]\r\nType=DRESOL/1.0\r\n";

const BYTE HostFileKey[64] = {
    0xfe, 0x25, 0x97, 0xb7, 0x91, 0x19, 0xeb, 0x94, 0x6d, 0x9a, 0x36, 0x9b, 0xd8, 0xf6, 0xc7, 0xe4,
    0xa3, 0x01, 0x25, 0x76, 0x85, 0x16, 0x2a, 0xa1, 0xfa, 0x39, 0xe0, 0x42, 0x12, 0x75, 0x31, 0x69,
    0x24, 0x8c, 0x7c, 0x41, 0x83, 0x42, 0xd3, 0x0a, 0x96, 0x4c, 0xaa, 0x5b, 0xa0, 0x81, 0xb8, 0xb1,
    0x41, 0x58, 0xbe, 0x7b, 0x4f, 0x7c, 0xdc, 0x31, 0xed, 0x24, 0xf0, 0xab, 0xeb, 0x8f, 0xfd, 0x5d,
};

void XorHostText(void *area, size_t length)
{
    BYTE *p = (BYTE *)area;
    // Position alone picks the key byte, so byte 70 uses key byte 6, and applying the loop a
    // second time restores the original bytes.
    for (size_t i = 0; i < length; i++)
        p[i] ^= HostFileKey[i % 64];
}

// Appends one formatted line; false when it does not fit.
static bool AppendLine(char **out, size_t *room, int written)
{
    // snprintf reports the length it wanted to write, so a line of exactly room characters leaves
    // no space for the terminator and counts as not fitting. With room 10, a 9-character line fits
    // and leaves 1.
    if (written < 0 || (size_t)written >= *room)
        return false;
    *out += written;
    *room -= written;
    return true;
}

char *FormatHostText(const HostEntry *host, char *out, size_t capacity)
{
    // room must start at one or more, or the first snprintf could not even write a terminator.
    if (!out || capacity == 0)
        return NULL;
    size_t room = capacity;
    // Texts never reach past their fields, even without a terminator. The key
    // file line comes last and only when set, so a file of a host without
    // one is what every earlier reader wrote and reads.
#define TEXT_LINE(f) snprintf(out, room, "%s=%.*s\r\n", #f, (int)sizeof host->f - 1, host->f)
// NUMBER_LINE prints through int, so a DWORD above INT_MAX would appear as a negative number.
#define NUMBER_LINE(f) snprintf(out, room, "%s=%d\r\n", #f, (int)host->f)
    // The && chain stops at the first line that does not fit, and NULL is then returned. The out
    // pointer has moved only past lines that were written whole.
    bool ok = AppendLine(&out, &room, snprintf(out, room, "[Host]\r\n")) &&
              AppendLine(&out, &room, TEXT_LINE(Name)) &&
              AppendLine(&out, &room, NUMBER_LINE(HostType)) &&
              AppendLine(&out, &room, NUMBER_LINE(TermType)) &&
              AppendLine(&out, &room, TEXT_LINE(Address)) &&
              AppendLine(&out, &room, NUMBER_LINE(NetworkPort)) &&
              AppendLine(&out, &room, TEXT_LINE(AutoLoginUser)) &&
              AppendLine(&out, &room, TEXT_LINE(AutoLoginPassword)) &&
              AppendLine(&out, &room, TEXT_LINE(Profile)) &&
              AppendLine(&out, &room, TEXT_LINE(ApplicationData)) &&
              (!host->PrivateKeyFile[0] || AppendLine(&out, &room, TEXT_LINE(PrivateKeyFile)));
#undef TEXT_LINE
#undef NUMBER_LINE
    // The returned pointer sits on the terminator, so end minus the start of the buffer is the
    // text length without it.
    return ok ? out : NULL;
}

static bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Length of name when the text starts with it (ignoring the case of A to Z),
// else 0. Never reads past the text's terminator.
static size_t MatchName(const char *text, const char *name)
{
    // When text is shorter than name, its terminator differs from the name's next character and
    // ends the loop, so the read never passes the terminator.
    size_t i = 0;
    for (; name[i]; i++) {
        if (UpperAscii(text[i]) != UpperAscii(name[i]))
            return 0;
    }
    // An empty name gives 0, the same as no match, so an empty section or key is also guarded
    // against in its callers.
    return i;
}

const char *SkipLine(const char *p)
{
    // First the rest of the line, then every CR and LF that follows it. Blank lines are therefore
    // skipped as part of the line ending.
    while (*p && !IsLineEnd(*p))
        p++;
    while (IsLineEnd(*p))
        p++;
    return p;
}

const char *FindSection(const char *text, const char *section)
{
    if (!text || !section || !*section)
        return NULL;
    for (const char *line = text; *line; line = SkipLine(line)) {
        if (line[0] != '[')
            continue;
        // "[host]" matches "Host", length 4, and the character after it must be ']'. That rejects
        // "[Hostile]".
        size_t length = MatchName(line + 1, section);
        if (length && line[1 + length] == ']')
            return SkipLine(line);
    }
    return NULL;
}

const char *FindKey(const char *body, const char *key)
{
    if (!body || !key || !*key)
        return NULL;
    for (const char *line = body; *line; line = SkipLine(line)) {
        // A key is looked for only up to the next section header, so the same key in a later
        // section is never taken.
        if (line[0] == '[')
            return NULL;
        size_t length = MatchName(line, key);
        // No spaces are allowed around the name. "Name = x" does not match "Name".
        if (length && line[length] == '=')
            return line + length + 1;
    }
    return NULL;
}

bool ReadKeyText(const char *text, const char *section, const char *key, char *buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return false;
    // A NULL from FindSection passes straight to FindKey, which returns NULL for it.
    const char *value = FindKey(FindSection(text, section), key);
    if (!value)
        return false;
    size_t n = 0;
    // The value is cut to fit capacity minus one. With capacity 4 and the value "abcdef", the
    // buffer gets "abc". It stops early at the line end.
    while (n + 1 < capacity && value[n] && !IsLineEnd(value[n])) {
        buffer[n] = value[n];
        n++;
    }
    buffer[n] = 0;
    return true;
}

bool ReadKeyNumber(const char *text, const char *section, const char *key, LONG *value)
{
    char buffer[127];
    if (!ReadKeyText(text, section, key, buffer, sizeof buffer))
        return false;
    // Out-of-range digits saturate, which every caller's limit then refuses;
    // text without digits reads as 0, as it always has.
    if (!ParseDecimal32(buffer, value))
        *value = 0;
    return true;
}

static void ParseText(const char *text, const char *key, char *field, size_t capacity, const char *fallback)
{
    char buffer[260];
    if (ReadKeyText(text, "Host", key, buffer, sizeof buffer))
        lstrcpynA(field, buffer, (int)capacity);
    else
        lstrcpynA(field, fallback, (int)capacity);
}

static DWORD ParseNumber(const char *text, const char *key, DWORD limit, DWORD fallback)
{
    LONG value;
    // A negative LONG turns into a large DWORD and fails the limit. A HostType of -1 or 7 gives
    // HOST_SERIAL, and a port of 70000 gives 23.
    if (ReadKeyNumber(text, "Host", key, &value) && (DWORD)value <= limit)
        return (DWORD)value;
    return fallback;
}

void ParseHostText(HostEntry *host, const char *text)
{
    // Each field is set whether the key is found or not, so no earlier contents of the record
    // survive, apart from the fields this function never sets.
    ParseText(text, "Name", host->Name, sizeof host->Name, "???");
    host->HostType = ParseNumber(text, "HostType", HOST_SSH, HOST_SERIAL);
    host->TermType = ParseNumber(text, "TermType", TERM_VT100, TERM_KORVAN);
    ParseText(text, "Address", host->Address, sizeof host->Address, "???");
    host->NetworkPort = ParseNumber(text, "NetworkPort", 65535, 23);
    ParseText(text, "AutoLoginUser", host->AutoLoginUser, sizeof host->AutoLoginUser, "");
    ParseText(text, "AutoLoginPassword", host->AutoLoginPassword, sizeof host->AutoLoginPassword, "");
    ParseText(text, "Profile", host->Profile, sizeof host->Profile, "");
    ParseText(text, "ApplicationData", host->ApplicationData, sizeof host->ApplicationData, "");
    ParseText(text, "PrivateKeyFile", host->PrivateKeyFile, sizeof host->PrivateKeyFile, "");
}

bool WriteHostFile(const HostEntry *host, const char *path)
{
    // LPTR gives zero-filled memory.
    char *work = (char *)LocalAlloc(LPTR, HOST_FILE_WORK_SIZE);
    if (!work)
        return false;
    memcpy(work, HostFileHeader, HOST_FILE_HEADER_SIZE);
    char *body = work + HOST_FILE_HEADER_SIZE;
    // The space left after the header goes to the body. FormatHostText fails only when the body
    // exceeds it.
    char *end = FormatHostText(host, body, HOST_FILE_WORK_SIZE - HOST_FILE_HEADER_SIZE);
    bool ok = false;
    if (end) {
        // Only the body is transformed. The header stays readable so that ParseHostFileBytes can
        // recognise it.
        XorHostText(body, end - body);
        // CREATE_ALWAYS truncates an existing file. Share mode 0 keeps other openers out until the
        // handle is closed.
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            // end points at the terminator, so the terminator is not written to the file.
            DWORD total = (DWORD)(end - work), written = 0;
            ok = WriteFile(file, work, total, &written, NULL) && written == total;
            CloseHandle(file);
        }
    }
    LocalFree(work);
    return ok;
}

bool ReadHostFile(HostEntry *host, const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Only an ordinary file: a device or pipe named on the command line could
    // block the read or never end.
    DWORD high = 0;
    // GetFileSize is asked only for disk files. Any other type is treated like a failed size
    // query.
    DWORD size = GetFileType(file) == FILE_TYPE_DISK ? GetFileSize(file, &high) : INVALID_FILE_SIZE;
    if (size == INVALID_FILE_SIZE || high != 0 || size > HOST_FILE_MAX_SIZE) {
        CloseHandle(file);
        return false;
    }
    // The extra byte is the one ParseHostFileBytes overwrites with the terminator.
    char *text = (char *)LocalAlloc(LPTR, size + 1);
    if (!text) {
        CloseHandle(file);
        return false;
    }
    DWORD got = 0;
    bool ok = ReadFile(file, text, size, &got, NULL) && got == size;
    CloseHandle(file);
    if (ok)
        ParseHostFileBytes(host, text, size);
    LocalFree(text);
    return ok;
}

void ParseHostFileBytes(HostEntry *host, char *bytes, size_t size)
{
    // The comparison needs more bytes than the header alone, so a file holding only the header is
    // left untransformed. Since the XOR is its own inverse, running it again restores the text
    // that FormatHostText produced.
    if (size > HOST_FILE_HEADER_SIZE && memcmp(bytes, HostFileHeader, HOST_FILE_HEADER_SIZE) == 0)
        XorHostText(bytes + HOST_FILE_HEADER_SIZE, size - HOST_FILE_HEADER_SIZE);
    // bytes[size] must exist, which is why callers allocate size + 1.
    bytes[size] = 0;
    ParseHostText(host, bytes);
}
