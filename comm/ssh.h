#ifndef KORVAN_COMM_SSH_H
#define KORVAN_COMM_SSH_H
#include <windows.h>

struct IoConnection;

// The SSH channel: libssh on a thread of its own. The thread looks the host
// up, connects, checks the host key, logs in and opens a shell; it reports
// to the connection window by posting WM_IO_EVENT (FD_CONNECT, FD_READ,
// FD_CLOSE) and asks the GUI thread things by sending WM_IO_SSH.
#define WM_IO_SSH (WM_USER + 202)
enum { SSH_REQUEST_STATUS = 1, SSH_REQUEST_HOSTKEY = 2, SSH_REQUEST_PROMPT = 3 };

// Notification to the owner (IoNotify.value = SshPrompt *): a question for
// the user, answered in the record before the handler returns. An owner
// that does not answer leaves SSH_ANSWER_CANCEL.
enum { IO_PROMPT = 5 };

enum {
    SSH_ASK_NEW_KEY = 1,      // unknown host key: trust and remember, once, or cancel
    SSH_ASK_KEY_CHANGED = 2,  // stored key differs: warning only, the connection stops
    SSH_ASK_PASSPHRASE = 3,   // title = key file
    SSH_ASK_PASSWORD = 4,     // title = user@host
    SSH_ASK_KBDINT = 5,       // title, instruction and text from the host (UTF-8)
};
enum { SSH_ANSWER_CANCEL = 0, SSH_ANSWER_OK = 1, SSH_ANSWER_ONCE = 2 };

struct SshPrompt {
    DWORD kind;
    const char *host;             // the host's Address
    DWORD port;
    const char *keyType;          // host key questions
    const char *fingerprint;      // offered key, "SHA256:..." as OpenSSH prints it
    const char *storedFingerprint;  // SSH_ASK_KEY_CHANGED
    const char *title;
    const char *instruction;
    const char *text;
    BOOL echo;                    // the answer may be shown while typed
    char *answer;                 // UTF-8, zero-terminated, filled by the owner
    DWORD answerSize;
    DWORD result;                 // SSH_ANSWER_*
};

// Connection outcomes beyond the Winsock ones (IO_CONNECT_DONE values).
enum {
    SSH_ERROR_AUTH = ERROR_LOGON_FAILURE,         // no key or password accepted
    SSH_ERROR_PASSWORDS = ERROR_WRONG_PASSWORD,   // three wrong passwords
    SSH_ERROR_CANCELLED = ERROR_CANCELLED,        // the user said no, or was warned already
    SSH_ERROR_KEY_FILE = ERROR_FILE_INVALID,      // the private key file is unusable
    SSH_ERROR_PROTOCOL = ERROR_INVALID_DATA,      // no SSH session could be set up
};

// Terminal size asked for the remote PTY.
enum { SSH_PTY_COLS = 80, SSH_PTY_ROWS = 25 };
// An idle session sends an SSH_MSG_IGNORE this often, so that NATs and
// firewalls keep the connection.
enum { SSH_KEEPALIVE_MS = 60000 };

// Starts the thread for io->hostCopy. False with GetLastError() set.
bool OpenSshChannel(IoConnection *io);
// Stops the thread (it breaks off whatever it is waiting for) and frees
// the channel. GUI thread; serves sent messages while it waits.
void CloseSshChannel(IoConnection *io);
// WM_IO_EVENT FD_READ (once the user's input is served): hands the bytes the
// thread read to the owner and lets the thread read on.
void SshChannelRead(IoConnection *io);
// WM_IO_SSH from the thread.
LRESULT SshWindowRequest(IoConnection *io, WPARAM kind, LPARAM request);

// The terminal name the PTY asks for: "korvan" or "vt102".
const char *SshTerminalName(DWORD termType);
#endif
