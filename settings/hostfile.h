#ifndef KORVAN_SETTINGS_HOSTFILE_H
#define KORVAN_SETTINGS_HOSTFILE_H
#include <windows.h>
#include <stddef.h>

struct HostEntry;

// A host definition file (.KVD): this header, then the [Host] section
// transformed with XorHostText. Files without the header are plain text.
enum { HOST_FILE_HEADER_SIZE = 31, HOST_FILE_MAX_SIZE = 32678, HOST_FILE_WORK_SIZE = 8192 };
extern const char HostFileHeader[HOST_FILE_HEADER_SIZE + 1];
extern const BYTE HostFileKey[64];

// Byte i of the area is XORed with key byte i % 64; its own inverse.
void XorHostText(void *area, size_t length);

// Writes the lines of the [Host] section at out (at most capacity bytes,
// zero-terminated) and returns the position just after the last line, or
// NULL when they do not fit.
char *FormatHostText(const HostEntry *host, char *out, size_t capacity);
// Fills every field but HostNumber from the [Host] section of a
// zero-terminated text; missing or bad values take their defaults.
void ParseHostText(HostEntry *host, const char *text);

// Line-oriented lookup in a zero-terminated text whose lines end with any
// run of CR and LF. Names compare without regard to the case of A to Z.
const char *SkipLine(const char *p);
const char *FindSection(const char *text, const char *section);
const char *FindKey(const char *body, const char *key);
bool ReadKeyText(const char *text, const char *section, const char *key, char *buffer, size_t capacity);
bool ReadKeyNumber(const char *text, const char *section, const char *key, LONG *value);

// The whole content of a file, size bytes with room for one more: undoes the
// transform when the header is there, terminates and parses it. Changes bytes.
void ParseHostFileBytes(HostEntry *host, char *bytes, size_t size);

// Creates or replaces the file; false when it could not be written whole.
bool WriteHostFile(const HostEntry *host, const char *path);
// Reads a file of at most 32678 bytes; false when it cannot be opened,
// is too long or cannot be read, and then the record is untouched.
bool ReadHostFile(HostEntry *host, const char *path);
#endif
