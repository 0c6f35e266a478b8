#ifndef KORVAN_SETTINGS_KNOWN_HOSTS_H
#define KORVAN_SETTINGS_KNOWN_HOSTS_H
#include <windows.h>

// SSH host keys the user chose to trust, under the application key in
// "KnownHosts": one REG_SZ per host name, port and key type, named
// "host:port:type" (host in lower case), holding the key in base64.
enum { KNOWN_KEY_SIZE = 4096 };

// The stored key of that host, port and type; false when there is none
// (or the stored value is not a text that fits).
bool LoadKnownHostKey(const char *host, DWORD port, const char *keyType, char *key, DWORD size);
bool StoreKnownHostKey(const char *host, DWORD port, const char *keyType, const char *key);
// Removes every stored key of the host and port, of any type. True when
// nothing of them is left.
bool ForgetKnownHostKeys(const char *host, DWORD port);
#endif
