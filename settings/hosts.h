#ifndef KORVAN_SETTINGS_HOSTS_H
#define KORVAN_SETTINGS_HOSTS_H
#include <windows.h>

enum { HOST_SERIAL = 0, HOST_MODEM = 1, HOST_TELNET = 2 };
enum { TERM_KORVAN = 0, TERM_VT100 = 1 };

// One host; fields named like their registry values. 256 bytes in all.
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
};

enum { HOST_TABLE_SIZE = 1024 };
extern HostEntry *HostTable[HOST_TABLE_SIZE];
extern int HostCount;
extern LONG NextHostNumber;

typedef bool (*HostEnumCallback)(LONG hostNumber, LPARAM context);

bool LoadHostList(void);
bool EnumHosts(HostEnumCallback callback, LPARAM context);
bool LoadHost(HostEntry *host);
bool SaveHost(HostEntry *host);
bool DeleteHost(LONG hostNumber);
HostEntry *FindHostByName(const char *name);
// False when the table is full (nothing written).
bool AddHostToTable(HostEntry *host);
void RemoveHostFromTable(HostEntry *host);
#endif
