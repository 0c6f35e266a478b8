#ifndef KORVAN_SETTINGS_REGISTRY_H
#define KORVAN_SETTINGS_REGISTRY_H
#include <windows.h>

// HKEY_CURRENT_USER\Software\NUR\KORVAN, open from OpenAppKey to CloseAppKey.
extern HKEY AppKey;

bool OpenAppKey(void);
void CloseAppKey(void);

// A key of 0 is "not open": every operation on it fails at once.
HKEY OpenSubkey(HKEY parent, const char *path);
HKEY CreateSubkey(HKEY parent, const char *path);
bool QueryDwordValue(HKEY key, const char *name, DWORD *value);
bool QueryStringValue(HKEY key, const char *name, char *buffer, DWORD capacity);
bool SetDwordValue(HKEY key, const char *name, DWORD value);
bool SetStringValue(HKEY key, const char *name, const char *text);
void CloseSubkey(HKEY *key);
bool DeleteKeyTree(HKEY parent, const char *subkey);
#endif
