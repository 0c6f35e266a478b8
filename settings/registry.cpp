/*
 * Wraps the Win32 registry calls the program's settings use. AppKey holds the open application
 * key. The other helpers open or create subkeys, read and write DWORD and string values, and
 * delete whole key trees. Each helper treats a key of 0 as closed and fails at once on it, so a
 * failed open shows up later only as false results from reads and writes. Keys are opened for read
 * and write, and callers close them with CloseSubkey, which also zeroes the handle so a second
 * close does nothing.
 */
#include "settings/registry.h"
#include <string.h>

HKEY AppKey;

static const REGSAM ReadWrite = KEY_READ | KEY_WRITE;

bool OpenAppKey(void)
{
    // Closing first means a repeated OpenAppKey does not keep the earlier handle open;
    // CreateSubkey opens the key if it already exists.
    CloseSubkey(&AppKey);
    AppKey = CreateSubkey(HKEY_CURRENT_USER, "Software\\NUR\\KORVAN");
    return AppKey != 0;
}

void CloseAppKey(void)
{
    CloseSubkey(&AppKey);
}

HKEY OpenSubkey(HKEY parent, const char *path)
{
    if (!parent || !path)
        return 0;
    HKEY key = 0;
    if (RegOpenKeyExA(parent, path, 0, ReadWrite, &key) != ERROR_SUCCESS)
        return 0;
    return key;
}

static HKEY CreateOneKey(HKEY parent, const char *path)
{
    HKEY key = 0;
    // RegCreateKeyEx opens an existing key as well as creating a missing one, so this one call
    // serves both cases.
    if (RegCreateKeyExA(parent, path, 0, NULL, 0, ReadWrite, NULL, &key, NULL) != ERROR_SUCCESS)
        return 0;
    return key;
}

HKEY CreateSubkey(HKEY parent, const char *path)
{
    if (!parent || !path)
        return 0;
    HKEY key = CreateOneKey(parent, path);
    if (key)
        return key;

    // Some registries refuse to create several levels at once: walk the
    // path, creating each prefix from the parent.
    char work[260];
    // lstrcpyn stops at 259 characters plus the terminator, so a longer path is cut short.
    lstrcpynA(work, path, sizeof work);
    char *next = work;
    for (;;) {
        char *slash = strchr(next, '\\');
        if (!slash)
            return CreateOneKey(parent, work);
        *slash = 0;
        // Each prefix is created from parent, not from the level before. For "A\B\C" this creates
        // and closes "A", then "A\B", and the loop returns the handle for "A\B\C".
        HKEY level = CreateOneKey(parent, work);
        if (!level)
            return 0;
        RegCloseKey(level);
        *slash = '\\';
        next = slash + 1;
    }
}

bool QueryDwordValue(HKEY key, const char *name, DWORD *value)
{
    if (!key || !value)
        return false;
    DWORD data = 0, type = 0, size = sizeof data;
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)&data, &size) != ERROR_SUCCESS)
        return false;
    // A value of another type or size counts as missing, so the caller keeps its default.
    if (type != REG_DWORD || size != sizeof data)
        return false;
    *value = data;
    return true;
}

bool QueryStringValue(HKEY key, const char *name, char *buffer, DWORD capacity)
{
    if (!key || !buffer || capacity == 0)
        return false;
    // size starts at the buffer capacity. A larger stored value makes the query fail, which lands
    // in the first branch and leaves the buffer empty.
    DWORD type = 0, size = capacity;
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)buffer, &size) != ERROR_SUCCESS) {
        buffer[0] = 0;
        return false;
    }
    if (type != REG_SZ) {
        buffer[0] = 0;
        return false;
    }
    // A stored text need not carry its terminator; it must still fit with one.
    if (size > 0 && buffer[size - 1] == 0)
        return true;
    if (size < capacity) {
        buffer[size] = 0;
        return true;
    }
    buffer[0] = 0;
    return false;
}

bool SetDwordValue(HKEY key, const char *name, DWORD value)
{
    if (!key)
        return false;
    return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value) == ERROR_SUCCESS;
}

bool SetStringValue(HKEY key, const char *name, const char *text)
{
    if (!key || !text)
        return false;
    // The stored length counts the terminator.
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1) ==
           ERROR_SUCCESS;
}

void CloseSubkey(HKEY *key)
{
    if (key && *key) {
        RegCloseKey(*key);
        *key = 0;
    }
}

bool DeleteKeyTree(HKEY parent, const char *subkey)
{
    if (!parent || !subkey)
        return false;
    HKEY key = 0;
    if (RegOpenKeyExA(parent, subkey, 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    for (;;) {
        char name[260];
        DWORD length = sizeof name;
        // Index 0 is read each time because deleting a child moves the remaining ones down.
        if (RegEnumKeyExA(key, 0, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        name[sizeof name - 1] = 0;
        // A child that stays would be listed at index 0 again for ever.
        if (!DeleteKeyTree(key, name)) {
            RegCloseKey(key);
            return false;
        }
    }
    RegCloseKey(key);
    // RegDeleteKey removes only a key with no subkeys, so this runs after every child is gone.
    return RegDeleteKeyA(parent, subkey) == ERROR_SUCCESS;
}
