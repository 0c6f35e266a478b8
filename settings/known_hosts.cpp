/*
 * Stores trusted SSH host keys as string values in the "KnownHosts" subkey of AppKey. Each value
 * name is built from the host, port and key type, with the host part in lower case. Loading and
 * storing go through FormKnownName. ForgetKnownHostKeys walks every value and deletes those whose
 * name starts with the same host and port prefix, whatever the key type.
 */
#include "settings/known_hosts.h"
#include <stdio.h>
#include <string.h>
#include "app/msgbox.h"
#include "settings/registry.h"

static const char KnownHostsKey[] = "KnownHosts";

// "host:port:" in lower case; false when it would not fit.
static bool FormKnownPrefix(const char *host, DWORD port, char *out, size_t size)
{
    // _snprintf returns a negative value or the full count when the text does not fit, and both
    // are refused.
    int n = _snprintf(out, size, "%s:%lu:", host, (unsigned long)port);
    if (n < 0 || (size_t)n >= size)
        return false;
    // Only A to Z are changed. "Example.ORG" with port 22 gives "example.org:22:". The digits and
    // separators are unaffected.
    for (char *p = out; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    return true;
}

static bool FormKnownName(const char *host, DWORD port, const char *keyType, char *out, size_t size)
{
    if (!FormKnownPrefix(host, port, out, size))
        return false;
    size_t used = strlen(out);
    if (used + strlen(keyType) + 1 > size)
        return false;
    // The key type is appended as given, without folding its case.
    strcpy(out + used, keyType);
    return true;
}

bool LoadKnownHostKey(const char *host, DWORD port, const char *keyType, char *key, DWORD size)
{
    char name[160];
    if (!size || !FormKnownName(host, port, keyType, name, sizeof name))
        return false;
    // The output is emptied first, so a caller sees an empty key whenever nothing is found. A
    // stored empty value also counts as not found.
    key[0] = 0;
    HKEY store = OpenSubkey(AppKey, KnownHostsKey);
    bool found = QueryStringValue(store, name, key, size) && key[0];
    CloseSubkey(&store);
    return found;
}

bool StoreKnownHostKey(const char *host, DWORD port, const char *keyType, const char *key)
{
    char name[160];
    if (!FormKnownName(host, port, keyType, name, sizeof name))
        return false;
    HKEY store = CreateSubkey(AppKey, KnownHostsKey);
    bool ok = SetStringValue(store, name, key);
    CloseSubkey(&store);
    return ok;
}

bool ForgetKnownHostKeys(const char *host, DWORD port)
{
    char prefix[160];
    if (!FormKnownPrefix(host, port, prefix, sizeof prefix))
        return false;
    size_t length = strlen(prefix);
    HKEY store = OpenSubkey(AppKey, KnownHostsKey);
    // With no KnownHosts subkey there is nothing to forget, which counts as success.
    if (!store)
        return true;
    bool ok = true;
    // Deleting shifts the indices, so each pass starts again from the first
    // value that was kept.
    for (DWORD index = 0;;) {
        char name[260];
        DWORD nameSize = sizeof name;
        LONG result = RegEnumValueA(store, index, name, &nameSize, NULL, NULL, NULL, NULL);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS) {
            // A name too long for us is no name of ours.
            if (result == ERROR_MORE_DATA) {
                index++;
                continue;
            }
            ok = false;
            break;
        }
        // nameSize is the returned length without the terminator. The prefix is compared without
        // regard to case, so values written with upper-case host names are matched too.
        if (nameSize >= length && _strnicmp(name, prefix, length) == 0) {
            if (RegDeleteValueA(store, name) != ERROR_SUCCESS) {
                ok = false;
                // A value that cannot be deleted is stepped over. Otherwise the loop would keep
                // finding it at the same index.
                index++;
            }
        } else {
            index++;
        }
    }
    CloseSubkey(&store);
    return ok;
}
