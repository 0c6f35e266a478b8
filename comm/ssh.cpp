// SSH channel: one libssh session per connection, run on a thread of its
// own. The connection window stays the owner of the connection state: the
// thread posts it WM_IO_EVENT and asks it (WM_IO_SSH) for status texts,
// host key decisions and the user's answers.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <libssh/libssh.h>
#include <stdio.h>
#include <string.h>
#include "comm/ssh.h"
#include "comm/iowin.h"
#include "app/msgbox.h"
#include "res/resource.h"
#include "settings/hosts.h"
#include "settings/known_hosts.h"
#include "term/telnet.h"

// Only what current OpenSSH offers by default (no SHA-1 signatures or key
// exchange, no CBC ciphers).
static const char SshKeyExchanges[] =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256";
// Serves both as the host key algorithms the server may offer and as the key types accepted for
// public key login.
static const char SshKeyTypes[] =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256";
// The same cipher list is set for both directions, client to server and server to client.
static const char SshCiphers[] =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
// Applies only to the ctr ciphers; the GCM and chacha20-poly1305 ciphers carry their own integrity
// check.
static const char SshMacs[] =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";

// Applies to each resolved address in turn, so a name with several unreachable addresses can wait
// this long for each of them.
static const DWORD SSH_CONNECT_TIMEOUT_MS = 30000;
// Passed to libssh as a long, in seconds, and bounds its blocking calls.
static const long SSH_SESSION_TIMEOUT_S = 30;
// Counted in passwordTries, which the password and keyboard-interactive methods share, so denials
// under one use up tries for the other.
static const int SSH_PASSWORD_TRIES = 3;
// Keyboard-interactive rounds in one attempt: a host that keeps asking
// (with no prompts, say) must not keep the login going for ever.
static const int SSH_PROMPT_ROUNDS = 16;
// Wrong passphrases allowed per key load before the key is skipped.
static const int SSH_PASSPHRASE_TRIES = 3;
// A round with more prompts than this is treated as a protocol error, not answered.
static const int SSH_MAX_PROMPTS = 16;
// Key files above this size, 64 KB, are refused unread.
static const DWORD SSH_KEY_FILE_MAX = 65536;
// Size of every secret and answer buffer, NUL included; SshAnsiToUtf8 also uses it for its wide
// copy, so longer text converts to an empty string.
enum { SSH_SECRET_SIZE = 256 };
// An authentication step that did not log in but leaves the next one to try.
static const DWORD SSH_NEXT_METHOD = 0xFFFFFFFF;

// Allocated zeroed by OpenSshChannel and kept in io->channel; the GUI thread and the SSH thread
// both use it, and CloseSshChannel frees it only after the thread has ended.
struct SshChannel {
    IoConnection *io;
    CRITICAL_SECTION lock;      // guards sock between the thread and a close
    // INVALID_SOCKET while there is none; set by SshConnectAddress and taken back by SshDropSocket
    // or SshEndSession.
    SOCKET sock;
    // Set once the socket is handed to the session; from then on SshDropSocket and SshEndSession
    // leave the closing to ssh_disconnect.
    bool libsshOwnsSocket;
    HANDLE netEvent;            // the socket's network events
    HANDLE delivered;           // auto-reset: the GUI thread took recv
    // Bytes in recv waiting for the GUI thread; 0 means recv is free for the thread to fill.
    volatile LONG recvCount;
    ssh_session session;
    ssh_channel shell;
    // Shared by SshAuthPassword and SshAuthKeyboard; never reset within a connection.
    int passwordTries;
    // Makes the auto-login password be offered at most once per connection, by whichever method
    // asks first.
    bool storedPasswordUsed;
    // Filled on the GUI thread when the channel opens; left empty when the language cannot be
    // read, and then it is not sent.
    char language[8];
    BYTE recv[IO_RECV_SIZE];
};

// Passed by address through SendMessage; its strings are freed by SshCheckHostKey as soon as the
// call returns.
struct SshKeyCheck {
    const char *keyType;
    const char *fingerprint;
    const char *blob;
};

// TERM_KORVAN gives "korvan"; every other terminal type gives "vt102". SshOpenShell uses this name
// for the pty.
const char *SshTerminalName(DWORD termType)
{
    return termType == TERM_KORVAN ? "korvan" : "vt102";
}

// NULL for any host type other than SSH and after CloseSshChannel cleared io->channel, so the
// GUI-side entry points can be called for any connection.
static SshChannel *SshOf(IoConnection *io)
{
    return io->hostCopy.HostType == HOST_SSH ? (SshChannel *)io->channel : NULL;
}

// ---------------------------------------------------------------------------
// Thread side: requests to the GUI thread

static LRESULT SshAsk(SshChannel *ssh, WPARAM kind, LPARAM request)
{
    // Returns 0 without asking once a stop was requested, and each caller reads 0 as a refusal or
    // a cancel. SendMessage blocks this thread until the window has handled the request, which is
    // why SshWaitForThread keeps serving sent messages.
    if (ssh->io->stopRequest)
        return 0;
    return SendMessageA(ssh->io->window, WM_IO_SSH, kind, request);
}

static void SshStatus(SshChannel *ssh, UINT textId)
{
    SshAsk(ssh, SSH_REQUEST_STATUS, (LPARAM)textId);
}

static void SshPost(SshChannel *ssh, WORD event, DWORD error)
{
    // The lParam has the WSAAsyncSelect layout, the event in the low word and the error in the
    // high word; wParam carries the channel pointer.
    PostMessageA(ssh->io->window, WM_IO_EVENT, (WPARAM)ssh->io->channel, WSAMAKESELECTREPLY(event, error));
}

// Text of the host record (ANSI code page) as UTF-8, as SSH wants it.
static void SshAnsiToUtf8(const char *text, char *out, int size)
{
    WCHAR wide[SSH_SECRET_SIZE];
    out[0] = 0;
    // With -1 the terminator is converted too; text longer than the wide buffer makes this fail
    // and leaves out empty.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, SSH_SECRET_SIZE);
    if (n <= 0)
        return;
    // A UTF-8 result that does not fit in out gives an empty string, not a cut-off one.
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, NULL, NULL) <= 0)
        out[0] = 0;
    // The wide copy may hold the auto-login password, so it is wiped.
    SecureZeroMemory(wide, sizeof wide);
}

// ---------------------------------------------------------------------------
// Thread side: TCP connection

static void SshSetSocket(SshChannel *ssh, SOCKET sock)
{
    // Under the lock, CloseSshChannel never sees a half-set socket.
    EnterCriticalSection(&ssh->lock);
    ssh->sock = sock;
    LeaveCriticalSection(&ssh->lock);
}

static void SshDropSocket(SshChannel *ssh)
{
    // The socket is taken out under the lock before it is closed, so a concurrent close cannot
    // call shutdown on a closed handle.
    EnterCriticalSection(&ssh->lock);
    SOCKET sock = ssh->sock;
    ssh->sock = INVALID_SOCKET;
    LeaveCriticalSection(&ssh->lock);
    if (sock != INVALID_SOCKET && !ssh->libsshOwnsSocket)
        closesocket(sock);
}

static DWORD SshConnectAddress(SshChannel *ssh, const addrinfo *address)
{
    IoConnection *io = ssh->io;
    // A new socket for each address tried; a failed one is dropped before the next.
    SOCKET sock = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (sock == INVALID_SOCKET)
        return (DWORD)WSAGetLastError();
    SshSetSocket(ssh, sock);
    // Clears any signal left from earlier use, so it cannot pass for this connect finishing.
    ResetEvent(ssh->netEvent);
    DWORD error = 0;
    // WSAEventSelect makes the socket nonblocking, so connect normally fails with WSAEWOULDBLOCK
    // and the wait below completes it; any other result skips the wait.
    if (WSAEventSelect(sock, ssh->netEvent, FD_CONNECT) == SOCKET_ERROR)
        error = (DWORD)WSAGetLastError();
    else if (connect(sock, address->ai_addr, (int)address->ai_addrlen) == SOCKET_ERROR)
        error = (DWORD)WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        HANDLE waits[2] = { ssh->netEvent, io->wakeEvent };
        // Wakes on the connect result or on wakeEvent, which CloseSshChannel sets.
        DWORD which = WaitForMultipleObjects(2, waits, FALSE, SSH_CONNECT_TIMEOUT_MS);
        WSANETWORKEVENTS events;
        memset(&events, 0, sizeof events);
        // Checked first so a close beats a connect result arriving at the same moment.
        if (io->stopRequest)
            error = WSAEINTR;
        else if (which == WAIT_TIMEOUT)
            error = WSAETIMEDOUT;
        else if (which != WAIT_OBJECT_0 || WSAEnumNetworkEvents(sock, ssh->netEvent, &events) == SOCKET_ERROR)
            error = (DWORD)WSAGetLastError();
        else if (!(events.lNetworkEvents & FD_CONNECT))
            error = WSAECONNREFUSED;
        else
            error = (DWORD)events.iErrorCode[FD_CONNECT_BIT];
    }
    // The event selection is cancelled before FIONBIO below: Winsock refuses to make a socket
    // blocking while an event selection is in force.
    WSAEventSelect(sock, NULL, 0);
    ResetEvent(ssh->netEvent);
    if (error) {
        SshDropSocket(ssh);
        return error;
    }
    u_long blocking = 0;
    // Puts the socket back in blocking mode before libssh takes it over.
    ioctlsocket(sock, FIONBIO, &blocking);
    BOOL on = TRUE;
    // No Nagle delay, so single keystrokes leave at once; keepalive lets the system notice a dead
    // peer.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, (const char *)&on, sizeof on);
    return 0;
}

// Resolves the host and tries the addresses in order; 0 with ssh->sock set on the first that
// connects, otherwise the last attempt's error.
static DWORD SshConnectSocket(SshChannel *ssh)
{
    IoConnection *io = ssh->io;
    SshStatus(ssh, IDS_LOOKING_UP);
    char port[12];
    // Decimal port string for getaddrinfo; 12 bytes hold any 32-bit value plus the terminator.
    _snprintf(port, sizeof port, "%lu", (unsigned long)io->hostCopy.NetworkPort);
    port[sizeof port - 1] = 0;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = NULL;
    int found = getaddrinfo(io->hostCopy.Address, port, &hints, &list);
    // getaddrinfo's own nonzero code is returned as is; a success with an empty list counts as
    // host not found.
    if (found != 0 || !list)
        return found ? (DWORD)found : (DWORD)WSAHOST_NOT_FOUND;
    if (io->stopRequest) {
        freeaddrinfo(list);
        return WSAEINTR;
    }
    SshStatus(ssh, IDS_CONTACTING);
    // Stays the result only when the loop tries no address, as when a stop arrives just after the
    // check above.
    DWORD error = WSAECONNREFUSED;
    // A stop ends the loop early, and the last attempt's error is returned.
    for (addrinfo *address = list; address && !io->stopRequest; address = address->ai_next) {
        error = SshConnectAddress(ssh, address);
        if (!error)
            break;
    }
    freeaddrinfo(list);
    return error;
}

// ---------------------------------------------------------------------------
// Thread side: SSH session and host key

static DWORD SshStartSession(SshChannel *ssh)
{
    // Creates the session over the connected socket and runs the key exchange. The session is
    // stored before anything can fail, so SshEndSession frees it on every error path.
    IoConnection *io = ssh->io;
    ssh_session session = ssh_new();
    if (!session)
        return ERROR_NOT_ENOUGH_MEMORY;
    ssh->session = session;
    // These values live in locals because ssh_options_set takes them by pointer.
    int verbosity = SSH_LOG_NOLOG;
    bool processConfig = false;
    unsigned int port = (unsigned int)io->hostCopy.NetworkPort;
    long timeout = SSH_SESSION_TIMEOUT_S;
    socket_t sock = ssh->sock;
    ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    // No configuration or key files of the machine take part.
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session, SSH_OPTIONS_HOST, io->hostCopy.Address);
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    // The user is set only when the host record names one; otherwise libssh keeps its own default.
    if (io->hostCopy.AutoLoginUser[0]) {
        char user[SSH_SECRET_SIZE];
        SshAnsiToUtf8(io->hostCopy.AutoLoginUser, user, sizeof user);
        ssh_options_set(session, SSH_OPTIONS_USER, user);
    }
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(session, SSH_OPTIONS_KEY_EXCHANGE, SshKeyExchanges);
    ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, SshKeyTypes);
    ssh_options_set(session, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, SshKeyTypes);
    ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, SshCiphers);
    ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, SshCiphers);
    ssh_options_set(session, SSH_OPTIONS_HMAC_C_S, SshMacs);
    ssh_options_set(session, SSH_OPTIONS_HMAC_S_C, SshMacs);
    // On failure libsshOwnsSocket stays false, so SshEndSession closes the socket itself.
    if (ssh_options_set(session, SSH_OPTIONS_FD, &sock) != SSH_OK)
        return SSH_ERROR_PROTOCOL;
    ssh->libsshOwnsSocket = true;   // ssh_disconnect closes it
    SshStatus(ssh, IDS_SSH_NEGOTIATING);
    // A shutdown from CloseSshChannel makes ssh_connect fail; the stop flag turns that into
    // WSAEINTR instead of a protocol error.
    if (ssh_connect(session) != SSH_OK)
        return io->stopRequest ? (DWORD)WSAEINTR : (DWORD)SSH_ERROR_PROTOCOL;
    return 0;
}

// Builds the server key's SHA-256 fingerprint and base64 blob and lets the GUI thread decide.
// Returns 0 to go on, a cancel when refused, and a protocol error when a step fails.
static DWORD SshCheckHostKey(SshChannel *ssh)
{
    ssh_key key = NULL;
    if (ssh_get_server_publickey(ssh->session, &key) != SSH_OK || !key)
        return SSH_ERROR_PROTOCOL;
    unsigned char *hash = NULL;
    size_t hashLength = 0;
    char *fingerprint = NULL;
    char *blob = NULL;
    DWORD error = SSH_ERROR_PROTOCOL;
    const char *keyType = ssh_key_type_to_char(ssh_key_type(key));
    // The chain stops at the first failing step, and error stays the protocol error.
    if (keyType && ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == SSH_OK &&
        (fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength)) != NULL &&
        ssh_pki_export_pubkey_base64(key, &blob) == SSH_OK) {
        SshKeyCheck check = { keyType, fingerprint, blob };
        // Any nonzero reply accepts; 0 also comes back when a stop was requested.
        error = SshAsk(ssh, SSH_REQUEST_HOSTKEY, (LPARAM)&check) ? 0 : (DWORD)SSH_ERROR_CANCELLED;
    }
    // Frees whatever the steps above produced, whichever of them succeeded.
    ssh_string_free_char(blob);
    ssh_string_free_char(fingerprint);
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(key);
    return error;
}

// ---------------------------------------------------------------------------
// Thread side: authentication

// A question for the user; the answer (UTF-8) lands in answer. False when
// the user cancelled.
static bool SshPromptUser(SshChannel *ssh, SshPrompt *prompt, char *answer, DWORD size)
{
    // The GUI thread writes into answer directly; only SSH_ANSWER_OK counts as given.
    prompt->host = ssh->io->hostCopy.Address;
    prompt->port = ssh->io->hostCopy.NetworkPort;
    prompt->answer = answer;
    prompt->answerSize = size;
    // Empty if the window leaves the buffer untouched.
    answer[0] = 0;
    bool ok = SshAsk(ssh, SSH_REQUEST_PROMPT, (LPARAM)prompt) == SSH_ANSWER_OK;
    // Forces a terminator in the last byte, whatever the window wrote.
    answer[size - 1] = 0;
    return ok;
}

// Maps a failed libssh call: a requested stop gives WSAEINTR, a live session a protocol error, and
// a lost one WSAECONNRESET.
static DWORD SshAuthFailure(SshChannel *ssh)
{
    if (ssh->io->stopRequest)
        return WSAEINTR;
    return ssh_is_connected(ssh->session) ? (DWORD)SSH_ERROR_PROTOCOL : (DWORD)WSAECONNRESET;
}

// Reads the key file whole (it is small); NULL when it cannot be read.
// The whole file, NUL-terminated; *size is what to wipe before freeing it.
static char *SshReadKeyFile(const char *path, DWORD *size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    DWORD high = 0;
    *size = GetFileType(file) == FILE_TYPE_DISK ? GetFileSize(file, &high) : INVALID_FILE_SIZE;
    char *text = NULL;
    if (*size != INVALID_FILE_SIZE && high == 0 && *size > 0 && *size <= SSH_KEY_FILE_MAX)
        text = (char *)LocalAlloc(LPTR, *size + 1);
    DWORD got = 0;
    // A short read is wiped and freed, and NULL is returned.
    if (text && !(ReadFile(file, text, *size, &got, NULL) && got == *size)) {
        SecureZeroMemory(text, *size);
        LocalFree(text);
        text = NULL;
    }
    CloseHandle(file);
    return text;
}

// Records whether libssh wanted a passphrase during the first import.
struct SshPassphraseNeed {
    bool asked;
};

// Refusing with -1 makes an encrypted key fail its first import, with asked marking why.
static int SshNoPassphrase(const char *prompt, char *buf, size_t len, int echo, int verify, void *userdata)
{
    ((SshPassphraseNeed *)userdata)->asked = true;
    return -1;
}

// 0 with *key set; SSH_ERROR_KEY_FILE when the file is unreadable or not a key; SSH_NEXT_METHOD
// when the key is encrypted and no passphrase loaded it, so the other methods still get their
// turn.
static DWORD SshLoadKey(SshChannel *ssh, ssh_key *key)
{
    const char *path = ssh->io->hostCopy.PrivateKeyFile;
    DWORD size = 0;
    char *text = SshReadKeyFile(path, &size);
    if (!text)
        return SSH_ERROR_KEY_FILE;
    SshPassphraseNeed need = { false };
    DWORD result = 0;
    if (ssh_pki_import_privkey_base64(text, NULL, SshNoPassphrase, &need, key) != SSH_OK) {
        // Example: an encrypted key and three wrong passphrases end the loop with result still
        // SSH_NEXT_METHOD.
        result = need.asked ? SSH_NEXT_METHOD : (DWORD)SSH_ERROR_KEY_FILE;
        for (int tries = 0; need.asked && tries < SSH_PASSPHRASE_TRIES; tries++) {
            char passphrase[SSH_SECRET_SIZE];
            SshPrompt prompt;
            memset(&prompt, 0, sizeof prompt);
            prompt.kind = SSH_ASK_PASSPHRASE;
            prompt.title = path;
            bool given = SshPromptUser(ssh, &prompt, passphrase, sizeof passphrase);
            // The passphrase is given directly, so no callback is needed.
            bool loaded = given && ssh_pki_import_privkey_base64(text, passphrase, NULL, NULL, key) == SSH_OK;
            SecureZeroMemory(passphrase, sizeof passphrase);
            if (loaded) {
                result = 0;
                break;
            }
            if (!given)
                break;   // no key then: the password may still do
        }
    }
    // The key text is wiped whatever the outcome.
    SecureZeroMemory(text, size);
    LocalFree(text);
    return result;
}

// One attempt with the loaded key, which is freed right after; only SSH_AUTH_ERROR ends the login,
// and any other refusal moves on to the next method.
static DWORD SshAuthPublicKey(SshChannel *ssh)
{
    ssh_key key = NULL;
    DWORD result = SshLoadKey(ssh, &key);
    if (result)
        return result;
    // NULL user means the user set in the session options.
    int rc = ssh_userauth_publickey(ssh->session, NULL, key);
    ssh_key_free(key);
    if (rc == SSH_AUTH_SUCCESS)
        return 0;
    return rc == SSH_AUTH_ERROR ? SshAuthFailure(ssh) : SSH_NEXT_METHOD;
}

// The stored auto-login password goes first, once; then the user is asked.
static bool SshGetPassword(SshChannel *ssh, char *password, DWORD size)
{
    // The stored password counts as a try like any typed one.
    if (!ssh->storedPasswordUsed && ssh->io->hostCopy.AutoLoginPassword[0]) {
        ssh->storedPasswordUsed = true;
        SshAnsiToUtf8(ssh->io->hostCopy.AutoLoginPassword, password, (int)size);
        return true;
    }
    char *user = NULL;
    // If the user cannot be read, the title becomes "@host".
    ssh_options_get(ssh->session, SSH_OPTIONS_USER, &user);
    char title[160];
    _snprintf(title, sizeof title, "%s@%s", user ? user : "", ssh->io->hostCopy.Address);
    title[sizeof title - 1] = 0;
    ssh_string_free_char(user);
    SshPrompt prompt;
    memset(&prompt, 0, sizeof prompt);
    prompt.kind = SSH_ASK_PASSWORD;
    prompt.title = title;
    return SshPromptUser(ssh, &prompt, password, size);
}

// Each denial counts against the shared tries. Example: a wrong stored password and then two wrong
// typed ones bring passwordTries to 3 and give SSH_ERROR_PASSWORDS.
static DWORD SshAuthPassword(SshChannel *ssh)
{
    while (ssh->passwordTries < SSH_PASSWORD_TRIES) {
        char password[SSH_SECRET_SIZE];
        if (!SshGetPassword(ssh, password, sizeof password))
            return SSH_ERROR_CANCELLED;
        int rc = ssh_userauth_password(ssh->session, NULL, password);
        SecureZeroMemory(password, sizeof password);
        if (rc == SSH_AUTH_SUCCESS)
            return 0;
        if (rc == SSH_AUTH_ERROR)
            return SshAuthFailure(ssh);
        // Accepted, but the host wants more; SshAuthenticate reads the new method list.
        if (rc == SSH_AUTH_PARTIAL)
            return SSH_NEXT_METHOD;
        ssh->passwordTries++;
    }
    return SSH_ERROR_PASSWORDS;
}

// Answers every prompt of the current round; the stored password fills only a round with one
// hidden prompt.
static DWORD SshAnswerPrompts(SshChannel *ssh)
{
    int count = ssh_userauth_kbdint_getnprompts(ssh->session);
    if (count < 0 || count > SSH_MAX_PROMPTS)
        return SSH_ERROR_PROTOCOL;
    const char *name = ssh_userauth_kbdint_getname(ssh->session);
    const char *instruction = ssh_userauth_kbdint_getinstruction(ssh->session);
    for (int i = 0; i < count; i++) {
        char echo = 0;
        const char *text = ssh_userauth_kbdint_getprompt(ssh->session, (unsigned int)i, &echo);
        char answer[SSH_SECRET_SIZE];
        // A lone hidden prompt is the password question of most hosts.
        if (count == 1 && !echo && !ssh->storedPasswordUsed && ssh->io->hostCopy.AutoLoginPassword[0]) {
            ssh->storedPasswordUsed = true;
            SshAnsiToUtf8(ssh->io->hostCopy.AutoLoginPassword, answer, sizeof answer);
        } else {
            SshPrompt prompt;
            memset(&prompt, 0, sizeof prompt);
            prompt.kind = SSH_ASK_KBDINT;
            prompt.title = name;
            prompt.instruction = instruction;
            prompt.text = text;
            prompt.echo = echo != 0;
            if (!SshPromptUser(ssh, &prompt, answer, sizeof answer))
                return SSH_ERROR_CANCELLED;
        }
        // The answer goes to the prompt of the same index.
        int rc = ssh_userauth_kbdint_setanswer(ssh->session, (unsigned int)i, answer);
        SecureZeroMemory(answer, sizeof answer);
        if (rc < 0)
            return SSH_ERROR_PROTOCOL;
    }
    return 0;
}

// Like SshAuthPassword, but a try may take several prompt rounds. Because passwordTries is shared,
// this method gets no tries at all when the password method already used all three, and returns
// SSH_ERROR_PASSWORDS at once.
static DWORD SshAuthKeyboard(SshChannel *ssh)
{
    while (ssh->passwordTries < SSH_PASSWORD_TRIES) {
        int rc = ssh_userauth_kbdint(ssh->session, NULL, NULL);
        for (int round = 0; rc == SSH_AUTH_INFO; round++) {
            // Sixteen rounds are answered; a seventeenth request for information ends the login.
            if (round == SSH_PROMPT_ROUNDS)
                return SSH_ERROR_AUTH;
            DWORD error = SshAnswerPrompts(ssh);
            if (error)
                return error;
            rc = ssh_userauth_kbdint(ssh->session, NULL, NULL);
        }
        if (rc == SSH_AUTH_SUCCESS)
            return 0;
        if (rc == SSH_AUTH_ERROR)
            return SshAuthFailure(ssh);
        if (rc == SSH_AUTH_PARTIAL)
            return SSH_NEXT_METHOD;
        ssh->passwordTries++;
    }
    return SSH_ERROR_PASSWORDS;
}

// Public key, then password, then keyboard-interactive, as far as the host
// offers them (asked again after each step: a partial success changes them).
static DWORD SshAuthenticate(SshChannel *ssh)
{
    SshStatus(ssh, IDS_SSH_LOGGING_IN);
    // Some hosts let the user in at once; otherwise this step makes the host's list of methods
    // available to ssh_userauth_list.
    int rc = ssh_userauth_none(ssh->session, NULL);
    if (rc == SSH_AUTH_SUCCESS)
        return 0;
    if (rc == SSH_AUTH_ERROR)
        return SshAuthFailure(ssh);
    bool keyTried = false, passwordTried = false, keyboardTried = false;
    for (;;) {
        int methods = ssh_userauth_list(ssh->session, NULL);
        DWORD result;
        // Public key is tried only when the host record names a key file.
        if (!keyTried && ssh->io->hostCopy.PrivateKeyFile[0] && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
            keyTried = true;
            result = SshAuthPublicKey(ssh);
        } else if (!passwordTried && (methods & SSH_AUTH_METHOD_PASSWORD)) {
            passwordTried = true;
            result = SshAuthPassword(ssh);
        } else if (!keyboardTried && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
            keyboardTried = true;
            result = SshAuthKeyboard(ssh);
        } else {
            // No untried method is left that the host offers. Each method runs at most once, so
            // the loop runs at most three times.
            return SSH_ERROR_AUTH;
        }
        if (result != SSH_NEXT_METHOD)
            return result;
    }
}

// ---------------------------------------------------------------------------
// Thread side: the shell

static void SshRequestEnv(SshChannel *ssh, const char *name, const char *value)
{
    // Empty values are not sent.
    if (!value[0])
        return;
    char text[SSH_SECRET_SIZE];
    SshAnsiToUtf8(value, text, sizeof text);
    // A host that refuses environment requests is no error.
    ssh_channel_request_env(ssh->shell, name, text);
}

// Opens a session channel, asks for a pty, sends the environment and starts the shell; each
// failure is mapped by SshAuthFailure.
static DWORD SshOpenShell(SshChannel *ssh)
{
    const HostEntry *host = &ssh->io->hostCopy;
    ssh->shell = ssh_channel_new(ssh->session);
    if (!ssh->shell || ssh_channel_open_session(ssh->shell) != SSH_OK)
        return SshAuthFailure(ssh);
    // The pty gets a fixed size and the terminal name of the host's TermType.
    if (ssh_channel_request_pty_size(ssh->shell, SshTerminalName(host->TermType), SSH_PTY_COLS, SSH_PTY_ROWS) != SSH_OK)
        return SshAuthFailure(ssh);
    // The auto-login values that Telnet hosts get; the password is not
    // among them: it served to log in and stays out of the environment.
    SshRequestEnv(ssh, "ZANTO_LANGID", ssh->language);
    SshRequestEnv(ssh, "ZANTO_USER", host->AutoLoginUser);
    SshRequestEnv(ssh, "ZANTO_PROFILE", host->Profile);
    SshRequestEnv(ssh, "ZANTO_APPDATA", host->ApplicationData);
    if (ssh_channel_request_shell(ssh->shell) != SSH_OK)
        return SshAuthFailure(ssh);
    return 0;
}

// Sends everything queued. The bytes leave the ring before the write, so
// typing goes on while a large write waits for the host's window.
static DWORD SshWriteQueued(SshChannel *ssh, DWORD *lastSent)
{
    // Copies and consumes one contiguous piece under io->lock and writes it outside the lock, so
    // the GUI thread can keep queueing meanwhile.
    IoConnection *io = ssh->io;
    // Sized to the whole ring, so any contiguous piece fits.
    BYTE piece[IO_RING_SIZE];
    for (;;) {
        EnterCriticalSection(&io->lock);
        LONG count = IoRingPiece(io);
        if (count > 0) {
            memcpy(piece, io->sendRing + io->sendHead, (size_t)count);
            IoRingConsume(io, count);
        }
        LeaveCriticalSection(&io->lock);
        if (count <= 0)
            return 0;
        int written = ssh_channel_write(ssh->shell, piece, (uint32_t)count);
        // A short write ends the session unless a stop is under way.
        if (written != count)
            return io->stopRequest ? 0 : (DWORD)WSAECONNRESET;
        *lastSent = GetTickCount();
    }
}

// Reads what has arrived into recv from offset on; >0 bytes, 0 nothing yet,
// <0 the end.
static int SshReadArrived(SshChannel *ssh, DWORD offset)
{
    // Room left in recv past what this hand-over already holds.
    uint32_t room = (uint32_t)(sizeof ssh->recv - offset);
    // The normal stream is read first; the stderr stream is read only when that gave nothing, so
    // the host's error output reaches the terminal too.
    int n = ssh_channel_read_nonblocking(ssh->shell, ssh->recv + offset, room, 0);
    if (n == 0)
        n = ssh_channel_read_nonblocking(ssh->shell, ssh->recv + offset, room, 1);
    // Nothing read and the channel at its end gives SSH_EOF; 0 otherwise means nothing has arrived
    // yet.
    if (n == 0 && (ssh_channel_is_eof(ssh->shell) || ssh_channel_is_closed(ssh->shell)))
        return SSH_EOF;
    return n;
}

// The connected session: returns the close error (0 when the remote shell
// ended, or the user closed).
static DWORD SshServe(SshChannel *ssh)
{
    IoConnection *io = ssh->io;
    // netEvent now wakes the loop when the socket has data or closes; libssh does the reading
    // itself.
    WSAEventSelect(ssh->sock, ssh->netEvent, FD_READ | FD_CLOSE);
    DWORD lastSent = GetTickCount();
    // While set, the thread neither fills recv nor waits on netEvent, since only the first two
    // handles are waited on.
    bool handedOver = false;   // recv waits for the GUI thread
    for (;;) {
        if (io->stopRequest)
            return 0;
        DWORD error = SshWriteQueued(ssh, &lastSent);
        if (error)
            return error;
        if (!handedOver) {
            // Reset before reading, so data arriving after the reads sets it again and is not
            // missed.
            ResetEvent(ssh->netEvent);
            // One hand-over carries all that has arrived, as far as it fits:
            // libssh reads the socket 4 KB at a time.
            DWORD filled = 0;
            int n = 0;
            while (filled < sizeof ssh->recv && (n = SshReadArrived(ssh, filled)) > 0)
                filled += (DWORD)n;
            if (filled) {
                // The count is published before the post, so SshChannelRead finds it when the
                // message arrives.
                InterlockedExchange(&ssh->recvCount, (LONG)filled);
                handedOver = true;
                SshPost(ssh, FD_READ, 0);
            } else if (n < 0) {
                if (io->stopRequest)
                    return 0;
                // An end of file while the session is still connected is a normal close with 0;
                // anything else is a reset.
                return n == SSH_EOF && ssh_is_connected(ssh->session) ? 0 : (DWORD)WSAECONNRESET;
            }
        }
        // Unsigned subtraction keeps this right across the GetTickCount wrap.
        DWORD idle = GetTickCount() - lastSent;
        DWORD wait = idle >= SSH_KEEPALIVE_MS ? 0 : SSH_KEEPALIVE_MS - idle;
        HANDLE waits[3] = { io->wakeEvent, ssh->delivered, ssh->netEvent };
        // Two handles while recv is handed over, three otherwise.
        DWORD which = WaitForMultipleObjects(handedOver ? 2 : 3, waits, FALSE, wait);
        if (which == WAIT_OBJECT_0) {
            // wakeEvent is manual-reset; the next loop sends what was queued or sees the stop.
            ResetEvent(io->wakeEvent);
        } else if (which == WAIT_OBJECT_0 + 1) {
            // The GUI thread took recv, so the next loop reads again.
            handedOver = false;
        } else if (which == WAIT_TIMEOUT) {
            // A keepalive after SSH_KEEPALIVE_MS without sending; netEvent needs no branch, since
            // the loop top reads.
            if (ssh_send_ignore(ssh->session, "") != SSH_OK)
                return WSAECONNRESET;
            lastSent = GetTickCount();
        }
    }
}

// Each step needs the one before it; the first error stops the chain.
static DWORD SshConnectAll(SshChannel *ssh)
{
    DWORD error = SshConnectSocket(ssh);
    if (!error)
        error = SshStartSession(ssh);
    if (!error)
        error = SshCheckHostKey(ssh);
    if (!error)
        error = SshAuthenticate(ssh);
    if (!error)
        error = SshOpenShell(ssh);
    return error;
}

static void SshEndSession(SshChannel *ssh)
{
    // From here on libssh alone closes the socket; a close no longer reaches it.
    EnterCriticalSection(&ssh->lock);
    SOCKET sock = ssh->sock;
    ssh->sock = INVALID_SOCKET;
    LeaveCriticalSection(&ssh->lock);
    if (sock != INVALID_SOCKET && ssh->libsshOwnsSocket)
        WSAEventSelect(sock, NULL, 0);
    if (ssh->shell) {
        ssh_channel_free(ssh->shell);
        ssh->shell = NULL;
    }
    if (ssh->session) {
        ssh_disconnect(ssh->session);
        ssh_free(ssh->session);
        ssh->session = NULL;
    }
    // A socket never handed to libssh is closed here, after the session is gone.
    if (sock != INVALID_SOCKET && !ssh->libsshOwnsSocket)
        closesocket(sock);
}

// Posts exactly one FD_CONNECT, and after a success one FD_CLOSE carrying the close error; the
// session is ended before each final post.
static DWORD WINAPI SshThread(LPVOID record)
{
    SshChannel *ssh = (SshChannel *)record;
    DWORD error = SshConnectAll(ssh);
    if (error) {
        SshEndSession(ssh);
        SshPost(ssh, FD_CONNECT, error);
        return 0;
    }
    SshPost(ssh, FD_CONNECT, 0);
    error = SshServe(ssh);
    SshEndSession(ssh);
    SshPost(ssh, FD_CLOSE, error);
    return 0;
}

// ---------------------------------------------------------------------------
// GUI thread side

static bool SshInitialised;

// Only valid once the SSH thread has ended, since the thread uses all of these.
static void SshFree(SshChannel *ssh)
{
    CloseHandleAndClear(&ssh->netEvent);
    CloseHandleAndClear(&ssh->delivered);
    DeleteCriticalSection(&ssh->lock);
    LocalFree(ssh);
}

bool OpenSshChannel(IoConnection *io)
{
    // ssh_init runs on the first open only and is kept for later channels.
    if (!SshInitialised) {
        if (ssh_init() != SSH_OK) {
            SetLastError(ERROR_DLL_INIT_FAILED);
            return false;
        }
        SshInitialised = true;
    }
    SshChannel *ssh = (SshChannel *)LocalAlloc(LPTR, sizeof(SshChannel));
    if (!ssh)
        return false;
    ssh->io = io;
    ssh->sock = INVALID_SOCKET;
    InitializeCriticalSection(&ssh->lock);
    ssh->netEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    // Auto-reset: each SetEvent from SshChannelRead releases one wait in SshServe.
    ssh->delivered = CreateEventA(NULL, FALSE, FALSE, NULL);
    // The keyboard layout belongs to this thread, not to the channel's.
    if (!TelnetKeyboardLanguage(ssh->language))
        ssh->language[0] = 0;

    EnterCriticalSection(&io->lock);
    // Cleared under the lock, so no bytes queued for an earlier connection are sent.
    IoRingClear(io);
    LeaveCriticalSection(&io->lock);
    io->stopRequest = 0;
    io->channel = (HANDLE)ssh;
    // Manual-reset; SshServe resets it after waking.
    io->wakeEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD threadId = 0;
    // The thread starts only when all three events exist; otherwise the last error comes from the
    // failed creation.
    if (ssh->netEvent && ssh->delivered && io->wakeEvent)
        io->thread = CreateThread(NULL, 0, SshThread, ssh, 0, &threadId);
    if (!io->thread) {
        DWORD error = GetLastError();
        // With no thread running, CloseSshChannel only releases the events and the record.
        CloseSshChannel(io);
        SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

// The thread may be inside a request to this thread, so the wait keeps
// serving sent messages until the thread has ended.
static void SshWaitForThread(HANDLE thread)
{
    for (;;) {
        // Wakes when the thread ends or a message is sent to this thread; PeekMessage with
        // PM_QS_SENDMESSAGE handles sent messages, such as SshAsk's, and leaves posted ones
        // queued.
        DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// The order matters: stop flag, wake, socket shutdown, wait, then free; freeing the record before
// the thread ends would leave the thread using freed memory.
void CloseSshChannel(IoConnection *io)
{
    SshChannel *ssh = (SshChannel *)io->channel;
    if (io->thread) {
        // Set before the wake, so the thread sees it on waking, and so SshAsk and SshWindowRequest
        // refuse from here on.
        InterlockedExchange(&io->stopRequest, 1);
        SetEvent(io->wakeEvent);
        // Breaks off a blocking libssh call at once.
        EnterCriticalSection(&ssh->lock);
        if (ssh->sock != INVALID_SOCKET)
            shutdown(ssh->sock, SD_BOTH);
        LeaveCriticalSection(&ssh->lock);
        SshWaitForThread(io->thread);
        CloseHandleAndClear(&io->thread);
    }
    CloseHandleAndClear(&io->wakeEvent);
    // Cleared so SshOf returns NULL, which SshChannelRead uses to notice a close during its
    // notification.
    io->channel = 0;
    if (ssh)
        SshFree(ssh);
}

// Runs on the GUI thread for a posted FD_READ. The bytes go to the owner only while connected, but
// recv is released either way.
void SshChannelRead(IoConnection *io)
{
    SshChannel *ssh = SshOf(io);
    if (!ssh || !ssh->recvCount)
        return;
    if (io->ioState == IO_CONNECTED)
        IoSendNotify(io, IO_DATA, (DWORD_PTR)ssh->recvCount, ssh->recv);
    // The owner may have closed the channel while it handled the bytes.
    if (SshOf(io) != ssh)
        return;
    // The count goes to 0 before the signal, so the thread finds recv free when it wakes.
    InterlockedExchange(&ssh->recvCount, 0);
    SetEvent(ssh->delivered);
}

// SHA-256 fingerprint of a stored key blob, for showing beside the new one; NULL when the blob
// cannot be parsed; the caller frees the result.
static char *SshStoredFingerprint(const char *keyType, const char *blob)
{
    ssh_key key = NULL;
    if (ssh_pki_import_pubkey_base64(blob, ssh_key_type_from_name(keyType), &key) != SSH_OK)
        return NULL;
    unsigned char *hash = NULL;
    size_t length = 0;
    char *fingerprint = NULL;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK)
        fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(key);
    return fingerprint;
}

// Compares the stored blob of this key type with the offered one as text. If they match, the key
// is accepted unasked. If they differ, the user is shown both fingerprints and the key is refused
// whatever the answer. If none is stored, OK stores and accepts it, and ONCE accepts it without
// storing.
static LRESULT SshDecideHostKey(IoConnection *io, const SshKeyCheck *check)
{
    const HostEntry *host = &io->hostCopy;
    char *stored = (char *)LocalAlloc(LPTR, KNOWN_KEY_SIZE);
    if (!stored)
        return FALSE;
    // Looked up per key type, so a host with only a key of another type stored counts as unknown
    // here.
    bool known = LoadKnownHostKey(host->Address, host->NetworkPort, check->keyType, stored, KNOWN_KEY_SIZE);
    LRESULT accept = FALSE;
    SshPrompt prompt;
    memset(&prompt, 0, sizeof prompt);
    prompt.host = host->Address;
    prompt.port = host->NetworkPort;
    prompt.keyType = check->keyType;
    prompt.fingerprint = check->fingerprint;
    if (known && strcmp(stored, check->blob) == 0) {
        accept = TRUE;
    } else if (known) {
        char *old = SshStoredFingerprint(check->keyType, stored);
        prompt.kind = SSH_ASK_KEY_CHANGED;
        // "?" stands for a stored key whose fingerprint could not be built.
        prompt.storedFingerprint = old ? old : "?";
        IoSendNotify(io, IO_PROMPT, (DWORD_PTR)&prompt, NULL);
        ssh_string_free_char(old);
    } else {
        prompt.kind = SSH_ASK_NEW_KEY;
        IoSendNotify(io, IO_PROMPT, (DWORD_PTR)&prompt, NULL);
        if (prompt.result == SSH_ANSWER_OK)
            StoreKnownHostKey(host->Address, host->NetworkPort, check->keyType, check->blob);
        accept = prompt.result == SSH_ANSWER_OK || prompt.result == SSH_ANSWER_ONCE;
    }
    LocalFree(stored);
    return accept;
}

// Handles WM_IO_SSH; the value returned becomes SshAsk's result on the thread.
LRESULT SshWindowRequest(IoConnection *io, WPARAM kind, LPARAM request)
{
    // Nothing is asked once a close has begun, nor of an ended channel.
    if (io->stopRequest || !SshOf(io) || io->ioState == IO_IDLE || !request)
        return 0;
    switch (kind) {
    case SSH_REQUEST_STATUS:
        // Only these two status texts move ioState; other texts leave it as it is.
        if ((UINT)request == IDS_LOOKING_UP)
            io->ioState = IO_LOOKUP;
        else if ((UINT)request == IDS_CONTACTING)
            io->ioState = IO_CONNECTING;
        IoSendStatus(io, (UINT)request, io->hostCopy.Address);
        return 1;
    case SSH_REQUEST_HOSTKEY:
        return SshDecideHostKey(io, (const SshKeyCheck *)request);
    case SSH_REQUEST_PROMPT: {
        SshPrompt *prompt = (SshPrompt *)request;
        // Defaults to cancel, so a handler that sets no result counts as a cancel.
        prompt->result = SSH_ANSWER_CANCEL;
        IoSendNotify(io, IO_PROMPT, (DWORD_PTR)prompt, NULL);
        return prompt->result;
    }
    default:
        return 0;
    }
}
