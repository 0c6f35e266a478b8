#ifndef KORVAN_SETTINGS_HOSTS_H
#define KORVAN_SETTINGS_HOSTS_H
#include <windows.h>

enum { HOST_SERIAL = 0, HOST_MODEM = 1, HOST_TELNET = 2, HOST_SSH = 3 };
enum { TERM_KORVAN = 0, TERM_VT100 = 1 };

// One host; fields named like their registry values, then the name of the
// registry subkey it was read from.
struct HostEntry {
    LONG HostNumber;
    DWORD HostType;
    DWORD TermType;
    char Name[32];
    char Address[64];
    DWORD NetworkPort;
    char AutoLoginUser[32];
    char AutoLoginPassword[32];
    char Profile[16];
    char ApplicationData[64];
    char LogFile[128];       // session log started with each session; "" none
    DWORD LogKind;           // LOG_RAW or LOG_TEXT; such a log is appended to
    // The subkey under "Hosts" that holds this host, as listed: "0040" or
    // "abc" as well as "40". Empty for a host not yet stored, which is then
    // stored under its HostNumber in decimal.
    char KeyName[256];
    char PrivateKeyFile[MAX_PATH];   // SSH hosts: optional key for public-key log-in
};

enum { HOST_TABLE_SIZE = 1024 };
extern HostEntry *HostTable[HOST_TABLE_SIZE];
extern int HostCount;
extern LONG NextHostNumber;

// Called for every subkey of "Hosts" with its number (the standard decimal
// conversion of its name) and the name itself.
typedef bool (*HostEnumCallback)(LONG hostNumber, const char *keyName, LPARAM context);

bool LoadHostList(void);
bool EnumHosts(HostEnumCallback callback, LPARAM context);
// LoadHost, SaveHost and DeleteStoredHost go through KeyName when it is set,
// else through the subkey named by HostNumber.
bool LoadHost(HostEntry *host);
// A host never stored is given a number first: the next above every number
// seen, or, once those run out, the lowest free one.
bool SaveHost(HostEntry *host);
bool DeleteStoredHost(const HostEntry *host);
bool DeleteHost(LONG hostNumber);
// True for a host read from or written to the registry.
bool HostIsStored(const HostEntry *host);
HostEntry *FindHostByName(const char *name);
// False when the table is full (nothing written).
bool AddHostToTable(HostEntry *host);
void RemoveHostFromTable(HostEntry *host);
#endif
