/*
 * Keeps the in-memory table of hosts in step with the registry, where each host is a subkey under
 * "Hosts" in AppKey. LoadHostList enumerates the subkeys and creates one record per subkey through
 * ListOneHost. If none exist, it stores a single default host. LoadHost and SaveHost move every
 * field between a record and its subkey, reaching the subkey through FormEntryPath. NextHostNumber
 * is shared state: every number that is enumerated, loaded or saved raises it, so ChooseHostNumber
 * gives a new host a number above all of those, unless the number space is used up.
 */
#include "settings/hosts.h"
#include "settings/registry.h"
#include "app/text.h"
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

HostEntry *HostTable[HOST_TABLE_SIZE];
int HostCount;
// Starts at 1, so the number 0 means that a record has not been numbered.
LONG NextHostNumber = 1;

// The largest host number, the same in every build whatever its long.
static const LONG HOST_NUMBER_LIMIT = 0x7FFFFFFF;

// Numbers stay unique for the whole run: the next new host is numbered above
// every host seen so far.
static void RaiseNextHostNumber(LONG number)
{
    // With NextHostNumber at 5, seeing host 40 raises it to 41. Seeing host 3 leaves it at 5.
    // Seeing the limit itself leaves it at the limit rather than overflowing.
    if (number >= NextHostNumber)
        NextHostNumber = number < HOST_NUMBER_LIMIT ? number + 1 : HOST_NUMBER_LIMIT;
}

// "Hosts\" and a subkey name of up to 255 characters.
enum { HOST_PATH_SIZE = 6 + 256 };

static void FormHostPath(char *path, size_t size, LONG number)
{
    // _snprintf leaves no terminator when it truncates, so the terminator is set by hand below.
    _snprintf(path, size, "%s\\%ld", "Hosts", (long)number);
    path[size - 1] = 0;
}

// A listed host is reached through the name it was listed under: a name
// that is not the canonical decimal number would otherwise lead elsewhere.
static void FormEntryPath(char *path, size_t size, const HostEntry *host)
{
    if (host->KeyName[0]) {
        // The stored name is used exactly, so a host listed as "0040" is reached at "Hosts\0040".
        // Building the path from its number 40 would give "Hosts\40" instead.
        _snprintf(path, size, "%s\\%.*s", "Hosts", (int)sizeof host->KeyName - 1, host->KeyName);
        path[size - 1] = 0;
    } else {
        FormHostPath(path, size, host->HostNumber);
    }
}

bool HostIsStored(const HostEntry *host)
{
    // A subkey with a name such as "abc" converts to number 0, so the key name alone still marks
    // the record as stored.
    return host->HostNumber != 0 || host->KeyName[0] != 0;
}

static void LoadHostText(HKEY key, const char *name, char *field, int capacity, const char *fallback)
{
    char buffer[260];
    if (QueryStringValue(key, name, buffer, sizeof buffer))
        lstrcpynA(field, buffer, capacity);
    else
        lstrcpynA(field, fallback, capacity);
}

static DWORD LoadHostNumber(HKEY key, const char *name, DWORD limit, DWORD fallback)
{
    DWORD value;
    if (QueryDwordValue(key, name, &value) && value <= limit)
        return value;
    return fallback;
}

// Every field is set either from its value or from a default. A record is therefore fully defined
// even when its subkey or values are missing, and the function always returns true.
bool LoadHost(HostEntry *host)
{
    char path[HOST_PATH_SIZE];
    FormEntryPath(path, sizeof path, host);
    HKEY key = OpenSubkey(AppKey, path);
    LoadHostText(key, "Name", host->Name, sizeof host->Name, "???");
    host->HostType = LoadHostNumber(key, "HostType", HOST_SSH, HOST_SERIAL);
    host->TermType = LoadHostNumber(key, "TermType", TERM_VT100, TERM_KORVAN);
    LoadHostText(key, "Address", host->Address, sizeof host->Address, "???");
    host->NetworkPort = LoadHostNumber(key, "NetworkPort", 65535, 23);
    LoadHostText(key, "AutoLoginUser", host->AutoLoginUser, sizeof host->AutoLoginUser, "");
    LoadHostText(key, "AutoLoginPassword", host->AutoLoginPassword, sizeof host->AutoLoginPassword, "");
    LoadHostText(key, "Profile", host->Profile, sizeof host->Profile, "");
    LoadHostText(key, "ApplicationData", host->ApplicationData, sizeof host->ApplicationData, "");
    LoadHostText(key, "PrivateKeyFile", host->PrivateKeyFile, sizeof host->PrivateKeyFile, "");
    LoadHostText(key, "LogFile", host->LogFile, sizeof host->LogFile, "");
    // LogKind accepts only 0 or 1. Anything else becomes 0.
    host->LogKind = LoadHostNumber(key, "LogKind", 1, 0);
    CloseSubkey(&key);
    RaiseNextHostNumber(host->HostNumber);
    return true;
}

// Texts of a record are written no further than their field, terminator or not.
static bool SaveHostText(HKEY key, const char *name, const char *field, int capacity)
{
    char text[260];
    // capacity is the size of the field, so at most capacity minus one characters are written.
    lstrcpynA(text, field, capacity);
    return SetStringValue(key, name, text);
}

static bool HostNumberFree(LONG number)
{
    // 64 bytes hold "Hosts\" plus any decimal LONG.
    char path[64];
    FormHostPath(path, sizeof path, number);
    HKEY existing = OpenSubkey(AppKey, path);
    if (existing) {
        // Another copy of the program may have stored a host there.
        CloseSubkey(&existing);
        return false;
    }
    // The table is checked too, so a number held by a host in the table counts as taken even when
    // no subkey with that decimal name exists.
    for (int i = 0; i < HostCount && i < HOST_TABLE_SIZE; i++)
        if (HostTable[i] && HostTable[i]->HostNumber == number)
            return false;
    return true;
}

static bool ChooseHostNumber(HostEntry *host)
{
    // The first loop moves NextHostNumber forward past every number it tries, so numbers that were
    // taken are not tried again by a later call.
    while (NextHostNumber > 0 && NextHostNumber < HOST_NUMBER_LIMIT) {
        LONG number = NextHostNumber++;
        if (HostNumberFree(number)) {
            host->HostNumber = number;
            return true;
        }
    }
    // A host stored at the largest number leaves none above it: a gap
    // below is taken rather than refusing every new host.
    for (LONG number = 1; number < HOST_NUMBER_LIMIT; number++) {
        if (HostNumberFree(number)) {
            host->HostNumber = number;
            return true;
        }
    }
    return false;
}

bool SaveHost(HostEntry *host)
{
    // A host that already has a number or key name keeps its subkey. Only a new record gets a
    // number.
    if (!HostIsStored(host) && !ChooseHostNumber(host))
        return false;
    char path[HOST_PATH_SIZE];
    FormEntryPath(path, sizeof path, host);
    HKEY key = CreateSubkey(AppKey, path);
    // Each step is attempted even after a failure. ok only records that some step failed.
    bool ok = key != 0;
    ok &= SaveHostText(key, "Name", host->Name, sizeof host->Name);
    ok &= SetDwordValue(key, "HostType", host->HostType);
    ok &= SetDwordValue(key, "TermType", host->TermType);
    ok &= SaveHostText(key, "Address", host->Address, sizeof host->Address);
    ok &= SetDwordValue(key, "NetworkPort", host->NetworkPort);
    ok &= SaveHostText(key, "AutoLoginUser", host->AutoLoginUser, sizeof host->AutoLoginUser);
    ok &= SaveHostText(key, "AutoLoginPassword", host->AutoLoginPassword, sizeof host->AutoLoginPassword);
    ok &= SaveHostText(key, "Profile", host->Profile, sizeof host->Profile);
    ok &= SaveHostText(key, "ApplicationData", host->ApplicationData, sizeof host->ApplicationData);
    ok &= SaveHostText(key, "PrivateKeyFile", host->PrivateKeyFile, sizeof host->PrivateKeyFile);
    ok &= SaveHostText(key, "LogFile", host->LogFile, sizeof host->LogFile);
    ok &= SetDwordValue(key, "LogKind", host->LogKind);
    CloseSubkey(&key);
    // The number just saved is treated as seen, so the next new host gets a number above it.
    RaiseNextHostNumber(host->HostNumber);
    return ok;
}

static bool DeleteHostPath(const char *path)
{
    HKEY key = OpenSubkey(AppKey, path);
    // A subkey that does not exist counts as already deleted.
    if (!key)
        return true;
    CloseSubkey(&key);
    return DeleteKeyTree(AppKey, path);
}

bool DeleteStoredHost(const HostEntry *host)
{
    char path[HOST_PATH_SIZE];
    FormEntryPath(path, sizeof path, host);
    return DeleteHostPath(path);
}

// This goes by the decimal number only. A host listed under another spelling of its key name must
// be removed with DeleteStoredHost.
bool DeleteHost(LONG hostNumber)
{
    char path[64];
    FormHostPath(path, sizeof path, hostNumber);
    return DeleteHostPath(path);
}

bool EnumHosts(HostEnumCallback callback, LPARAM context)
{
    if (!AppKey)
        return false;
    HKEY key = 0;
    // The key is opened only to list subkeys. Values are read through LoadHost later.
    if (RegOpenKeyExA(AppKey, "Hosts", 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (DWORD index = 0;; index++) {
        char name[260];
        DWORD length = sizeof name;
        LONG status = RegEnumKeyExA(key, index, name, &length, NULL, NULL, NULL, NULL);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS) {
            ok = false;
            break;
        }
        // A subkey name is at most 255 characters, so the 260-byte buffer holds it. The terminator
        // is forced anyway.
        name[sizeof name - 1] = 0;
        // "0040" gives 40, "abc" gives 0, and "12x" gives 12. Several names can therefore share
        // one number.
        LONG number = strtol(name, NULL, 10);
        RaiseNextHostNumber(number);
        // When the callback returns false, listing stops but the result stays true. Only a
        // registry error returns false.
        if (!callback(number, name, context))
            break;
    }
    RegCloseKey(key);
    return ok;
}

static bool ListOneHost(LONG hostNumber, const char *keyName, LPARAM)
{
    // The table is full: the remaining hosts stay in the registry untouched.
    if (HostCount >= HOST_TABLE_SIZE)
        return false;
    // LPTR zero-fills the record, so fields that LoadHost does not set stay zero.
    HostEntry *host = (HostEntry *)LocalAlloc(LPTR, sizeof(HostEntry));
    if (!host)
        return false;
    host->HostNumber = hostNumber;
    lstrcpynA(host->KeyName, keyName, sizeof host->KeyName);
    // LoadHost always succeeds and fills every field it handles from values or defaults.
    LoadHost(host);
    AddHostToTable(host);
    return true;
}

bool LoadHostList(void)
{
    // The result is ignored. A failed listing leads to the same default host as an empty one.
    EnumHosts(ListOneHost, 0);
    if (HostCount > 0)
        return true;

    HostEntry *host = (HostEntry *)LocalAlloc(LPTR, sizeof(HostEntry));
    if (!host)
        return false;
    // A first run with no stored hosts gets one serial host, named from a string resource, with
    // the default terminal type and port 23.
    lstrcpynA(host->Name, LoadResString(16430), sizeof host->Name);
    host->HostType = HOST_SERIAL;
    host->TermType = TERM_KORVAN;
    host->NetworkPort = 23;
    // Saving first gives the host its number and subkey. If that fails, the record is freed and is
    // never added to the table.
    if (!SaveHost(host)) {
        LocalFree(host);
        return false;
    }
    AddHostToTable(host);
    return true;
}

HostEntry *FindHostByName(const char *name)
{
    if (!name)
        return NULL;
    // The first match in table order is returned, so a duplicate name later in the table is never
    // found.
    for (int i = 0; i < HostCount; i++) {
        if (HostTable[i] && SameTextIgnoringCase(HostTable[i]->Name, name))
            return HostTable[i];
    }
    return NULL;
}

bool AddHostToTable(HostEntry *host)
{
    if (!host || HostCount >= HOST_TABLE_SIZE)
        return false;
    HostTable[HostCount++] = host;
    return true;
}

void RemoveHostFromTable(HostEntry *host)
{
    for (int i = 0; i < HostCount; i++) {
        if (HostTable[i] == host) {
            // The later entries move down one slot and the vacated last slot is cleared, so the
            // first HostCount slots stay packed. The record itself is not freed.
            memmove(&HostTable[i], &HostTable[i + 1], (HostCount - i - 1) * sizeof HostTable[0]);
            HostTable[--HostCount] = NULL;
            return;
        }
    }
}
