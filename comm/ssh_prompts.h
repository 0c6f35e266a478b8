#ifndef KORVAN_COMM_SSH_PROMPTS_H
#define KORVAN_COMM_SSH_PROMPTS_H
#include <windows.h>

struct SshPrompt;
struct HostEntry;

// Asks the user what an SSH connection needs to know (host key, passphrase,
// password, the host's own questions) in a modal dialog and fills in the
// prompt's answer and result. Nothing typed is kept anywhere else.
void RunSshPrompt(HWND owner, SshPrompt *prompt);

// The text id that tells why an SSH connection could not be made.
UINT SshFailureTextId(DWORD error);
// The failure message of an SSH connection attempt; nothing for an attempt
// the user cancelled (or was already warned about).
void ShowSshConnectFailure(HWND owner, const HostEntry *host, DWORD error);
#endif
