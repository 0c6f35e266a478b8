#ifndef KORVAN_SETTINGS_HOST_DIALOGS_H
#define KORVAN_SETTINGS_HOST_DIALOGS_H
#include <windows.h>

struct HostEntry;

// The host last chosen with Connect, for the whole run; none at start-up and
// none again once that host is deleted.
extern HostEntry *LastChosenHost;

// The Connect dialog over HostTable. Returns the table's own record chosen
// with Connect, or NULL for Close / Escape. New, Properties and Delete store
// their changes in the registry at once.
HostEntry *RunConnectDialog(HWND owner);

// Edits one host. True on OK (the record holds the new values), false on
// Cancel (the record is untouched).
bool RunHostPropertiesDialog(HWND owner, HostEntry *host);
#endif
