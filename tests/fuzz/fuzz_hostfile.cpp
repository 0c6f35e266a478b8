// The host definition file reader on any file content. Every field comes out
// terminated and in range, and writing the record and reading it back gives
// the same record.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "settings/hosts.h"
#include "settings/hostfile.h"
#include "fuzz_check.h"


// Fails unless a NUL lies inside the field's full array, so strcmp and later reads stay within it.
static void CheckTerminated(const char *field, size_t size)
{
    FUZZ_CHECK(memchr(field, 0, size) != NULL);
}

// The bounds are checked on the parsed record, so every input, however malformed, must produce
// fields inside them.
static void CheckHost(const HostEntry *h)
{
    CheckTerminated(h->Name, sizeof h->Name);
    CheckTerminated(h->Address, sizeof h->Address);
    CheckTerminated(h->AutoLoginUser, sizeof h->AutoLoginUser);
    CheckTerminated(h->AutoLoginPassword, sizeof h->AutoLoginPassword);
    CheckTerminated(h->Profile, sizeof h->Profile);
    CheckTerminated(h->ApplicationData, sizeof h->ApplicationData);
    CheckTerminated(h->PrivateKeyFile, sizeof h->PrivateKeyFile);
    FUZZ_CHECK(h->HostType <= 255 && h->TermType <= 1 && h->NetworkPort <= 65535);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs over HOST_FILE_MAX_SIZE are dropped unparsed, so only sizes up to that limit are
    // exercised.
    if (size > HOST_FILE_MAX_SIZE)
        return 0;
    std::vector<char> bytes(data, data + size);
    // A NUL is added past the counted bytes: the reader still gets exactly size bytes, while any
    // string scan stops at the end.
    bytes.push_back(0);
    HostEntry host;
    // The 0xA5 fill means a field the parser never writes fails the terminator check instead of
    // passing by luck on zeros.
    memset(&host, 0xA5, sizeof host);
    ParseHostFileBytes(&host, bytes.data(), size);
    CheckHost(&host);

    std::vector<char> text(HOST_FILE_WORK_SIZE);
    // The parsed record is formatted back to text and parsed again into a record filled with 0x5A,
    // so any field left unwritten differs from the first copy.
    char *end = FormatHostText(&host, text.data(), text.size());
    FUZZ_CHECK(end != NULL);
    HostEntry again;
    memset(&again, 0x5A, sizeof again);
    ParseHostText(&again, text.data());
    // HostNumber is copied over before comparing, which leaves it out of the round-trip check.
    again.HostNumber = host.HostNumber;
    // Byte equality is tried first; otherwise every listed field must match, which lets padding
    // and unlisted bytes differ.
    FUZZ_CHECK(memcmp(&host, &again, sizeof host) == 0 || (strcmp(host.Name, again.Name) == 0 &&
          host.HostType == again.HostType && host.TermType == again.TermType &&
          strcmp(host.Address, again.Address) == 0 && host.NetworkPort == again.NetworkPort &&
          strcmp(host.AutoLoginUser, again.AutoLoginUser) == 0 &&
          strcmp(host.AutoLoginPassword, again.AutoLoginPassword) == 0 &&
          strcmp(host.Profile, again.Profile) == 0 &&
          strcmp(host.ApplicationData, again.ApplicationData) == 0 &&
          strcmp(host.PrivateKeyFile, again.PrivateKeyFile) == 0));
    return 0;
}
