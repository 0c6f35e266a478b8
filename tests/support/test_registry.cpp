/*
 * Cleanup and existence checks for registry keys, made directly with the Win32 registry calls.
 */
#include "test_registry.h"

void WipeRegistryKey(HKEY parent, const char *path)
{
    HKEY key;
    if (RegOpenKeyExA(parent, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    char child[260];
    DWORD length = sizeof child;
    // Index 0 is always read, because each wiped child is deleted and the next one moves to index
    // 0. length is reset because every call overwrites it.
    while (RegEnumKeyExA(key, 0, child, &length, NULL, NULL, NULL, NULL) == ERROR_SUCCESS) {
        WipeRegistryKey(key, child);
        length = sizeof child;
    }
    RegCloseKey(key);
    RegDeleteKeyA(parent, path);
}

bool RegistryKeyExists(const std::string &path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
