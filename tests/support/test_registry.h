// Registry helpers for fixtures, written with the plain registry calls so
// that they do not depend on the code under test.
#ifndef KORVAN_TEST_REGISTRY_H
#define KORVAN_TEST_REGISTRY_H
#include <windows.h>
#include <string>

// Removes a key and everything below it; nothing when it is not there.
void WipeRegistryKey(HKEY parent, const char *path);
// Whether HKEY_CURRENT_USER\path exists.
bool RegistryKeyExists(const std::string &path);
#endif
