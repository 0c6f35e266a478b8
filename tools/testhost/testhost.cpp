/*
 * Runs a Telnet server on the loopback interface for tests, with one background thread that
 * accepts one client at a time, sends what the test queues and records every byte it receives.
 * Incoming bytes pass through a Telnet state machine that logs commands and subnegotiations as
 * events and answers option requests when TH_NEGOTIATE is set. The data bytes become scan-code
 * keys and text, or plain text once the client reports terminal type vt102. The records, the send
 * queue and the flags all live in TestHost under one critical section. The test thread reads them
 * through the getters and blocks in TestHostWait, which the host thread wakes through the changed
 * event.
 */
#include <winsock2.h>
#include <windows.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include "testhost.h"

enum { RAW_MAX = 1 << 20, DATA_MAX = 1 << 20, EVENTS_KEPT = 2048, KEY_MAX = 8192, TEXT_MAX = 65536 };
// Per-option states: OPT_WANTYES marks a request the host itself sent, so the client's matching
// reply counts as an answer and gets no reply of its own.
enum { OPT_NO = 0, OPT_YES = 1, OPT_WANTYES = 4 };
enum { RX_DATA, RX_IAC, RX_VERB, RX_SB_OPTION, RX_SB, RX_SB_IAC };

struct TestHost {
    int flags;
    TestHostKeyCallback callback;
    void *callbackContext;
    SOCKET listener;
    SOCKET client;
    WSAEVENT listenEvent;
    WSAEVENT clientEvent;
    HANDLE wake;      // auto-reset: something to send, close or stop
    HANDLE changed;   // auto-reset: records or state changed
    HANDLE thread;
    unsigned short port;
    CRITICAL_SECTION lock;

    // Guarded by lock.
    bool stopping;
    bool paused;      // not reading the client
    bool closeRequested;
    bool connected;
    bool clientClosed;
    int connections;
    unsigned char *queue;
    // The unsent bytes are queue[queueStart, queueEnd) in a buffer of queueSize bytes; FlushQueue
    // advances queueStart as send takes them.
    int queueStart, queueEnd, queueSize;
    // raw holds every received byte, Telnet syntax included. data holds only the data bytes, with
    // IAC IAC stored as one 255. text holds the characters decoded from the data bytes.
    unsigned char *raw;
    int rawCount;
    unsigned char *data;
    int dataCount;
    TestHostEvent *events;
    int eventCount;
    TestHostKey *keys;
    int keyCount;
    char *text;
    int textCount;
    char terminalType[64];
    int cols, rows;

    // Receive state and option states (host thread, under lock).
    int rxState;
    int rxVerb;
    TestHostEvent sb;
    unsigned char hostOpt[256];   // what the host does (WILL / WONT sent)
    unsigned char clientOpt[256]; // what the client does (DO / DONT sent)
    // Key decoder.
    bool afterE0;
    bool shiftLeft, shiftRight, ctrl, alt;
    int locks;
};

static const unsigned char OpeningRequests[] = {
    255, 253, 24, 255, 253, 31, 255, 253, 39,
    255, 251, 3, 255, 251, 1, 255, 251, 0, 255, 253, 0,
};

static LONGLONG Now(void)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Caller holds the lock.
static bool Enqueue(TestHost *host, const unsigned char *bytes, int count)
{
    // An empty queue is first rewound to offset 0. When the tail lacks room, the unsent bytes move
    // to the front, and only if space is still short does the buffer double from 65536. Example:
    // 60000 unsent bytes plus 10000 new need 70000, so 65536 doubles to 131072. Doubling fails
    // with false once size is past 2^29, so the buffer never exceeds 2^30 bytes.
    if (count <= 0)
        return true;
    if (host->queueStart == host->queueEnd)
        host->queueStart = host->queueEnd = 0;
    if (host->queueEnd + count > host->queueSize) {
        int used = host->queueEnd - host->queueStart;
        if (host->queueStart > 0) {
            memmove(host->queue, host->queue + host->queueStart, used);
            host->queueStart = 0;
            host->queueEnd = used;
        }
        if (used + count > host->queueSize) {
            int size = host->queueSize ? host->queueSize : 65536;
            while (size < used + count) {
                if (size > (1 << 29))
                    return false;
                size *= 2;
            }
            unsigned char *grown = (unsigned char *)realloc(host->queue, size);
            if (!grown)
                return false;
            host->queue = grown;
            host->queueSize = size;
        }
    }
    memcpy(host->queue + host->queueEnd, bytes, count);
    host->queueEnd += count;
    return true;
}

static void SendVerb(TestHost *host, int verb, int option)
{
    unsigned char b[3] = { 255, (unsigned char)verb, (unsigned char)option };
    Enqueue(host, b, 3);
}

static void SendSubnegotiationSend(TestHost *host, int option)
{
    // Queues IAC SB option SEND IAC SE, which asks the client to send its value for that option.
    unsigned char b[6] = { 255, 250, (unsigned char)option, 1, 255, 240 };
    Enqueue(host, b, 6);
}

static bool HostSupports(int option)
{
    // Options the host agrees to perform when asked with DO, and the options it lets the client
    // turn on after WILL; any other request is refused.
    return option == TH_OPT_BINARY || option == TH_OPT_ECHO || option == TH_OPT_SGA;
}

static bool ClientMaySupport(int option)
{
    return option == TH_OPT_BINARY || option == TH_OPT_SGA || option == TH_OPT_TTYPE ||
           option == TH_OPT_NAWS || option == TH_OPT_NEW_ENVIRON;
}

static void ClientOptionOn(TestHost *host, int option)
{
    // Once the client has agreed to terminal type or NEW-ENVIRON, the host asks for the value
    // straight away; the value comes back as a subnegotiation.
    if (option == TH_OPT_TTYPE || option == TH_OPT_NEW_ENVIRON)
        SendSubnegotiationSend(host, option);
}

// Received WILL / WONT: the client's side. Only answers when the state
// changes, so two agreeing sides never loop.
static void NegotiateClientSide(TestHost *host, bool will, int option)
{
    // A WILL after the host's own DO (WANTYES) becomes YES with no reply. An unasked WILL gets DO
    // or DONT. A WONT gets DONT only if the option was on, and it always leaves the option off.
    // Example: the client's WILL NAWS after the opening DO NAWS only sets YES, so no second DO
    // goes out.
    unsigned char *state = &host->clientOpt[option];
    // Timing-mark answers are found among the events by TestHostSyncTime; they get no reply, and
    // the state never stays on.
    if (option == TH_OPT_TIMING_MARK) {
        *state = OPT_NO;   // a mark, not a mode
        return;
    }
    if (will) {
        if (*state == OPT_WANTYES) {
            *state = OPT_YES;
            ClientOptionOn(host, option);
        } else if (*state == OPT_NO) {
            if (ClientMaySupport(option)) {
                *state = OPT_YES;
                SendVerb(host, TH_DO_CODE, option);
                ClientOptionOn(host, option);
            } else {
                SendVerb(host, TH_DONT_CODE, option);
            }
        }
    } else {
        if (*state == OPT_YES)
            SendVerb(host, TH_DONT_CODE, option);
        *state = OPT_NO;
    }
}

// Received DO / DONT: the host's side.
static void NegotiateHostSide(TestHost *host, bool doIt, int option)
{
    // Works like NegotiateClientSide for the options the host performs: a DO answering the host's
    // WILL only sets YES, an unasked DO gets WILL or WONT, and DONT gets WONT only if the option
    // was on.
    unsigned char *state = &host->hostOpt[option];
    if (doIt) {
        if (*state == OPT_WANTYES) {
            *state = OPT_YES;
        } else if (*state == OPT_NO) {
            if (HostSupports(option)) {
                *state = OPT_YES;
                SendVerb(host, TH_WILL_CODE, option);
            } else {
                SendVerb(host, TH_WONT_CODE, option);
            }
        }
    } else {
        if (*state == OPT_YES)
            SendVerb(host, TH_WONT_CODE, option);
        *state = OPT_NO;
    }
}

static void AddEvent(TestHost *host, const TestHostEvent *event)
{
    // Events past EVENTS_KEPT are dropped and eventCount stays at 2048, so the indexes already
    // handed out by TestHostFindEvent stay valid.
    if (host->eventCount < EVENTS_KEPT)
        host->events[host->eventCount++] = *event;
}

static void NoteSubnegotiation(TestHost *host, const TestHostEvent *sb)
{
    // A terminal-type reply starts with 0 and is followed by the name, cut to 63 characters. A
    // NAWS reply holds two big-endian 16-bit numbers: 0, 80, 0, 25 gives cols 80 and rows 25.
    if (sb->option == TH_OPT_TTYPE && sb->length >= 1 && sb->params[0] == 0) {
        int n = sb->length - 1;
        if (n > (int)sizeof host->terminalType - 1)
            n = sizeof host->terminalType - 1;
        memcpy(host->terminalType, sb->params + 1, n);
        host->terminalType[n] = 0;
    } else if (sb->option == TH_OPT_NAWS && sb->length == 4) {
        host->cols = sb->params[0] * 256 + sb->params[1];
        host->rows = sb->params[2] * 256 + sb->params[3];
    }
}

static void AddText(TestHost *host, char ch)
{
    // One byte is always kept free so HasText can put a terminator after the last character.
    if (host->textCount < TEXT_MAX - 1)
        host->text[host->textCount++] = ch;
}

// US layout, scan code set 1, index = make code.
static const char Plain[0x5A] =
    "\0\x1b" "1234567890-=\b\t"
    "qwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 \0"
    "\0\0\0\0\0\0\0\0\0\0\0\0"
    "789-456+1230.\0\0\0\0\0";
static const char Shifted[0x5A] =
    "\0\x1b" "!@#$%^&*()_+\b\t"
    "QWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 \0"
    "\0\0\0\0\0\0\0\0\0\0\0\0"
    "789-456+1230.\0\0\0\0\0";

static char KeyChar(TestHost *host, const TestHostKey *key)
{
    // Only presses with make codes below 0x59 give characters; releases and codes past the tables
    // give 0.
    if (key->release || key->scan >= 0x59)
        return 0;
    if (key->extended) {
        if (key->scan == 0x1C) return '\r';
        if (key->scan == 0x35) return '/';
        return 0;
    }
    if (host->alt)
        return 0;
    bool shift = host->shiftLeft || host->shiftRight;
    // The range 0x47 to 0x53 leaves out 0x4A and 0x4E, which give '-' and '+' in both tables and
    // so type whatever the state of Num Lock and Shift.
    if (key->scan >= 0x47 && key->scan <= 0x53 && key->scan != 0x4A && key->scan != 0x4E) {
        // Keypad digits only with Num Lock on (and no Shift).
        if (!(host->locks & TH_LOCK_NUM) || shift)
            return 0;
        return Plain[key->scan];
    }
    char ch = shift ? Shifted[key->scan] : Plain[key->scan];
    char lower = Plain[key->scan];
    // Caps Lock inverts the case that Shift gave: 'a' with Caps gives 'A', and with Caps and Shift
    // it gives 'a'. Ctrl with a letter gives its control code ('c' & 0x1F = 3). Ctrl with any
    // other key gives 0 unless the key is Enter, Backspace or Esc.
    if (lower >= 'a' && lower <= 'z') {
        if (host->locks & TH_LOCK_CAPS)
            ch = (ch == lower) ? (char)(lower - 32) : lower;
        if (host->ctrl)
            return (char)(lower & 0x1F);
    } else if (host->ctrl && ch != '\r' && ch != '\b' && ch != '\x1b') {
        return 0;
    }
    return ch;
}

// 0xE0 only marks the next byte as extended and gives no key. Every other byte becomes a key
// record, press or release, and updates the modifier and lock state before KeyChar reads that
// state. So a Shift press is recorded but gives no character.
static char DecodeScanByte(TestHost *host, unsigned char b, TestHostKey *out, bool *haveKey)
{
    *haveKey = false;
    if (b == 0xE0) {
        host->afterE0 = true;
        return 0;
    }
    TestHostKey key;
    key.scan = b & 0x7F;
    key.release = (b & 0x80) != 0;
    key.extended = host->afterE0;
    host->afterE0 = false;
    bool down = !key.release;
    switch (key.scan) {
    // Shift follows only the plain codes, while Ctrl and Alt follow both the plain and the E0
    // forms. Caps Lock toggles on any press, Num Lock and Scroll Lock only on plain presses.
    case 0x2A: if (!key.extended) host->shiftLeft = down; break;
    case 0x36: if (!key.extended) host->shiftRight = down; break;
    case 0x1D: host->ctrl = down; break;
    case 0x38: host->alt = down; break;
    case 0x3A: if (down) host->locks ^= TH_LOCK_CAPS; break;
    case 0x45: if (down && !key.extended) host->locks ^= TH_LOCK_NUM; break;
    case 0x46: if (down && !key.extended) host->locks ^= TH_LOCK_SCROLL; break;
    }
    if (host->keyCount < KEY_MAX)
        host->keys[host->keyCount++] = key;
    *out = key;
    *haveKey = true;
    char ch = KeyChar(host, &key);
    if (ch)
        AddText(host, ch);
    return ch;
}

struct DecodedKey {
    TestHostKey key;
    char ch;
};

// Caller holds the lock. Decoded keys go to keysOut for the callback.
static void ReceiveByte(TestHost *host, unsigned char b, DecodedKey *keysOut, int *keyCount)
{
    if (host->rawCount < RAW_MAX)
        host->raw[host->rawCount++] = b;
    bool negotiate = (host->flags & TH_NEGOTIATE) != 0;
    switch (host->rxState) {
    case RX_DATA:
        if (b == 255) {
            host->rxState = RX_IAC;
            return;
        }
        break;
    case RX_IAC:
        host->rxState = RX_DATA;
        if (b >= 251 && b <= 254) {
            host->rxVerb = b;
            host->rxState = RX_VERB;
            return;
        }
        if (b == 250) {
            host->rxState = RX_SB_OPTION;
            return;
        }
        // Any other byte after IAC is a two-byte command, recorded with its code in option.
        if (b != 255) {
            TestHostEvent e;
            memset(&e, 0, offsetof(TestHostEvent, params));
            e.type = TH_COMMAND;
            e.option = b;
            e.time = Now();
            AddEvent(host, &e);
            return;
        }
        break; // IAC IAC: data 255
    case RX_VERB: {
        host->rxState = RX_DATA;
        TestHostEvent e;
        memset(&e, 0, offsetof(TestHostEvent, params));
        e.type = host->rxVerb == 251 ? TH_WILL : host->rxVerb == 252 ? TH_WONT
               : host->rxVerb == 253 ? TH_DO : TH_DONT;
        e.option = b;
        e.time = Now();
        AddEvent(host, &e);
        // Replies are made only with TH_NEGOTIATE; without it the events are still recorded and
        // the test must answer itself.
        if (negotiate) {
            if (e.type == TH_WILL || e.type == TH_WONT)
                NegotiateClientSide(host, e.type == TH_WILL, b);
            else
                NegotiateHostSide(host, e.type == TH_DO, b);
        }
        return;
    }
    case RX_SB_OPTION:
        memset(&host->sb, 0, offsetof(TestHostEvent, params));
        host->sb.type = TH_SB;
        host->sb.option = b;
        host->rxState = RX_SB;
        return;
    case RX_SB:
        if (b == 255) {
            host->rxState = RX_SB_IAC;
            return;
        }
        goto store;
    case RX_SB_IAC:
        // IAC SE ends the subnegotiation, and IAC IAC stores one 255. Any other byte after IAC is
        // dropped, and the parser stays inside the subnegotiation.
        if (b == 240) {
            host->rxState = RX_DATA;
            host->sb.time = Now();
            AddEvent(host, &host->sb);
            NoteSubnegotiation(host, &host->sb);
            return;
        }
        host->rxState = RX_SB;
        if (b != 255)
            return;
    store:
        if (host->sb.length < TH_SB_MAX)
            host->sb.params[host->sb.length++] = b;
        else
            host->sb.truncated = true;
        return;
    }
    // A data byte.
    if (host->dataCount < DATA_MAX)
        host->data[host->dataCount++] = b;
    // Data bytes count as plain text once the client has reported terminal type vt102. Until then,
    // including on a new connection before any reply, they are decoded as scan codes.
    if (!strcmp(host->terminalType, "vt102")) {
        AddText(host, (char)b);
        return;
    }
    bool haveKey;
    TestHostKey key;
    char ch = DecodeScanByte(host, b, &key, &haveKey);
    if (haveKey && keysOut) {
        keysOut[*keyCount].key = key;
        keysOut[*keyCount].ch = ch;
        (*keyCount)++;
    }
}

static void ResetConnectionState(TestHost *host)
{
    // Resets only per-connection state: the records, the connection count, the lock bits and the
    // window size carry over from the previous client.
    host->rxState = RX_DATA;
    memset(host->hostOpt, 0, sizeof host->hostOpt);
    memset(host->clientOpt, 0, sizeof host->clientOpt);
    host->afterE0 = false;
    host->shiftLeft = host->shiftRight = host->ctrl = host->alt = false;
    host->queueStart = host->queueEnd = 0;
    host->closeRequested = false;
    host->terminalType[0] = 0;
}

static void EndClient(TestHost *host)
{
    // Runs only on the host thread. Event selection is cleared before the socket closes, and the
    // queued bytes and any pending close are discarded, so nothing reaches the next client.
    if (host->client == INVALID_SOCKET)
        return;
    WSAEventSelect(host->client, host->clientEvent, 0);
    closesocket(host->client);
    host->client = INVALID_SOCKET;
    EnterCriticalSection(&host->lock);
    host->connected = false;
    host->clientClosed = true;
    host->queueStart = host->queueEnd = 0;
    host->closeRequested = false;
    LeaveCriticalSection(&host->lock);
    SetEvent(host->changed);
}

static void TryAccept(TestHost *host)
{
    // While a client is connected, any further connection waits in the listen backlog.
    if (host->client != INVALID_SOCKET)
        return;
    SOCKET s = accept(host->listener, NULL, NULL);
    if (s == INVALID_SOCKET)
        return;
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof on);
    EnterCriticalSection(&host->lock);
    ResetConnectionState(host);
    host->client = s;
    host->connected = true;
    host->clientClosed = false;
    host->connections++;
    // With TH_OPEN the opening requests are queued and the options they ask for are marked
    // WANTYES, so the client's agreeing replies are taken as answers and not answered again.
    if (host->flags & TH_OPEN) {
        Enqueue(host, OpeningRequests, sizeof OpeningRequests);
        host->clientOpt[TH_OPT_TTYPE] = OPT_WANTYES;
        host->clientOpt[TH_OPT_NAWS] = OPT_WANTYES;
        host->clientOpt[TH_OPT_NEW_ENVIRON] = OPT_WANTYES;
        host->clientOpt[TH_OPT_BINARY] = OPT_WANTYES;
        host->hostOpt[TH_OPT_SGA] = OPT_WANTYES;
        host->hostOpt[TH_OPT_ECHO] = OPT_WANTYES;
        host->hostOpt[TH_OPT_BINARY] = OPT_WANTYES;
    }
    LeaveCriticalSection(&host->lock);
    WSAEventSelect(s, host->clientEvent, FD_READ | FD_WRITE | FD_CLOSE);
    SetEvent(host->changed);
}

// Sends what is queued without blocking; true when the socket took all.
static void FlushQueue(TestHost *host)
{
    EnterCriticalSection(&host->lock);
    // Sends in chunks of at most 65536 bytes under the lock, until the queue is empty or send
    // stops taking bytes.
    while (host->client != INVALID_SOCKET && host->queueEnd > host->queueStart) {
        int n = host->queueEnd - host->queueStart;
        if (n > 65536)
            n = 65536;
        int sent = send(host->client, (const char *)host->queue + host->queueStart, n, 0);
        if (sent <= 0)
            break; // WSAEWOULDBLOCK: FD_WRITE comes later; errors show as FD_CLOSE
        host->queueStart += sent;
    }
    // A close asked for by TestHostClose happens only once the queue is empty: SD_SEND ends the
    // stream after the last byte, and then the socket is closed.
    bool close = host->closeRequested && host->queueEnd == host->queueStart;
    LeaveCriticalSection(&host->lock);
    SetEvent(host->changed);
    if (close && host->client != INVALID_SOCKET) {
        shutdown(host->client, SD_SEND);
        EndClient(host);
    }
}

static void ReadClient(TestHost *host)
{
    // Reads until recv stops returning bytes or reading is paused. One recv returns at most 4096
    // bytes and each byte gives at most one key, so decoded always has room. Decoding happens
    // under the lock, but the callback runs after the lock is released. FlushQueue then sends
    // negotiation replies and any bytes the callback queued before the next read.
    DecodedKey decoded[4096];
    unsigned char buf[4096];
    for (;;) {
        EnterCriticalSection(&host->lock);
        bool paused = host->paused;
        LeaveCriticalSection(&host->lock);
        if (paused)
            return;
        int n = recv(host->client, (char *)buf, sizeof buf, 0);
        if (n <= 0)
            return;
        int keyCount = 0;
        EnterCriticalSection(&host->lock);
        for (int i = 0; i < n; i++)
            ReceiveByte(host, buf[i], decoded, &keyCount);
        LeaveCriticalSection(&host->lock);
        if (host->callback)
            for (int i = 0; i < keyCount; i++)
                host->callback(host, &decoded[i].key, decoded[i].ch, host->callbackContext);
        SetEvent(host->changed);
        FlushQueue(host);
        if (host->client == INVALID_SOCKET)
            return;
    }
}

static DWORD WINAPI HostThread(void *param)
{
    TestHost *host = (TestHost *)param;
    for (;;) {
        EnterCriticalSection(&host->lock);
        bool stopping = host->stopping;
        LeaveCriticalSection(&host->lock);
        if (stopping)
            break;
        FlushQueue(host);
        HANDLE handles[3] = { host->wake, host->listenEvent, host->clientEvent };
        // The client event is waited on only while a client exists. The 1000 ms timeout lets the
        // loop see stopping and flush the queue even when no event arrives.
        DWORD r = WaitForMultipleObjects(host->client != INVALID_SOCKET ? 3 : 2, handles, FALSE, 1000);
        if (r == WAIT_OBJECT_0 && host->client != INVALID_SOCKET) {
            // Reading may have been turned on again: FD_READ is not posted
            // anew for bytes that were already waiting.
            ReadClient(host);
        } else if (r == WAIT_OBJECT_0 + 1) {
            WSANETWORKEVENTS ne;
            WSAEnumNetworkEvents(host->listener, host->listenEvent, &ne);
            TryAccept(host);
        } else if (r == WAIT_OBJECT_0 + 2) {
            WSANETWORKEVENTS ne;
            if (WSAEnumNetworkEvents(host->client, host->clientEvent, &ne) != 0)
                continue;
            if (ne.lNetworkEvents & FD_READ)
                ReadClient(host);
            if ((ne.lNetworkEvents & FD_CLOSE) && host->client != INVALID_SOCKET) {
                ReadClient(host);
                EndClient(host);
                TryAccept(host); // a client that waited while another was connected
            }
        }
    }
    // On stop the thread closes the client itself, so the client socket is only ever closed on
    // this thread.
    EndClient(host);
    return 0;
}

// Each host makes its own WSAStartup call, matched by the WSACleanup in TestHostStop. calloc
// zeroes every field, so TestHostStop can also take apart a host that was only partly built.
TestHost *TestHostStartWithCallback(int flags, TestHostKeyCallback callback, void *context)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return NULL;
    TestHost *host = (TestHost *)calloc(1, sizeof *host);
    if (!host) {
        WSACleanup();
        return NULL;
    }
    host->flags = flags;
    host->callback = callback;
    host->callbackContext = context;
    host->client = INVALID_SOCKET;
    host->listener = INVALID_SOCKET;
    InitializeCriticalSection(&host->lock);
    host->raw = (unsigned char *)malloc(RAW_MAX);
    host->data = (unsigned char *)malloc(DATA_MAX);
    host->events = (TestHostEvent *)malloc(EVENTS_KEPT * sizeof(TestHostEvent));
    host->keys = (TestHostKey *)malloc(KEY_MAX * sizeof(TestHostKey));
    host->text = (char *)malloc(TEXT_MAX);
    host->wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    host->changed = CreateEventA(NULL, FALSE, FALSE, NULL);
    host->listenEvent = WSACreateEvent();
    host->clientEvent = WSACreateEvent();
    host->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    bool ok = host->raw && host->data && host->events && host->keys && host->text && host->wake &&
              host->changed && host->listenEvent != WSA_INVALID_EVENT &&
              host->clientEvent != WSA_INVALID_EVENT && host->listener != INVALID_SOCKET;
    if (ok) {
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        int len = sizeof a;
        if (flags & TH_SMALL_WINDOW) {
            int size = 4096;   // before listen, so that accepted sockets take it
            setsockopt(host->listener, SOL_SOCKET, SO_RCVBUF, (const char *)&size, sizeof size);
        }
        ok = bind(host->listener, (sockaddr *)&a, sizeof a) == 0 && listen(host->listener, 4) == 0 &&
             getsockname(host->listener, (sockaddr *)&a, &len) == 0 &&
             WSAEventSelect(host->listener, host->listenEvent, FD_ACCEPT) == 0;
        host->port = ntohs(a.sin_port);
    }
    if (ok) {
        host->thread = CreateThread(NULL, 0, HostThread, host, 0, NULL);
        ok = host->thread != NULL;
    }
    if (!ok) {
        TestHostStop(host);
        return NULL;
    }
    return host;
}

TestHost *TestHostStart(int flags)
{
    return TestHostStartWithCallback(flags, NULL, NULL);
}

void TestHostStop(TestHost *host)
{
    if (!host)
        return;
    if (host->thread) {
        EnterCriticalSection(&host->lock);
        host->stopping = true;
        LeaveCriticalSection(&host->lock);
        SetEvent(host->wake);
        WaitForSingleObject(host->thread, INFINITE);
        CloseHandle(host->thread);
    }
    if (host->listener != INVALID_SOCKET)
        closesocket(host->listener);
    if (host->listenEvent && host->listenEvent != WSA_INVALID_EVENT)
        WSACloseEvent(host->listenEvent);
    if (host->clientEvent && host->clientEvent != WSA_INVALID_EVENT)
        WSACloseEvent(host->clientEvent);
    if (host->wake)
        CloseHandle(host->wake);
    if (host->changed)
        CloseHandle(host->changed);
    DeleteCriticalSection(&host->lock);
    free(host->queue);
    free(host->raw);
    free(host->data);
    free(host->events);
    free(host->keys);
    free(host->text);
    free(host);
    WSACleanup();
}

unsigned short TestHostPort(TestHost *host)
{
    return host->port;
}

unsigned short TestHostFreePort(void)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 0;
    unsigned short port = 0;
    // Binds port 0 to learn a port the system reports as free, then closes the socket; another
    // program may take the port before the caller uses it.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0)
            port = ntohs(a.sin_port);
        closesocket(s);
    }
    WSACleanup();
    return port;
}

bool TestHostSend(TestHost *host, const void *bytes, int count)
{
    EnterCriticalSection(&host->lock);
    // Queues the bytes as they are, Telnet syntax included. Returns false without a connection,
    // after TestHostClose, or when the queue cannot grow.
    bool ok = host->connected && !host->closeRequested &&
              Enqueue(host, (const unsigned char *)bytes, count);
    LeaveCriticalSection(&host->lock);
    SetEvent(host->wake);
    return ok;
}

bool TestHostSendData(TestHost *host, const void *bytes, int count)
{
    const unsigned char *p = (const unsigned char *)bytes;
    EnterCriticalSection(&host->lock);
    bool ok = host->connected && !host->closeRequested;
    int start = 0;
    // Each 255 goes out twice: first the run up to and including it, then the byte again. So
    // "A\xFFB" is sent as A, 255, 255, B.
    for (int i = 0; ok && i < count; i++) {
        if (p[i] == 255) {
            ok = Enqueue(host, p + start, i + 1 - start) && Enqueue(host, p + i, 1);
            start = i + 1;
        }
    }
    if (ok)
        ok = Enqueue(host, p + start, count - start);
    LeaveCriticalSection(&host->lock);
    SetEvent(host->wake);
    return ok;
}

bool TestHostSendText(TestHost *host, const char *text)
{
    return TestHostSendData(host, text, (int)strlen(text));
}

void TestHostSetReading(TestHost *host, bool reading)
{
    EnterCriticalSection(&host->lock);
    host->paused = !reading;
    LeaveCriticalSection(&host->lock);
    SetEvent(host->wake);
}

void TestHostClose(TestHost *host)
{
    EnterCriticalSection(&host->lock);
    if (host->connected)
        host->closeRequested = true;
    LeaveCriticalSection(&host->lock);
    SetEvent(host->wake);
}

// Must form the whole body of a function with a TestHost *host in scope. It takes the lock,
// evaluates expr once, releases the lock and returns the value.
#define LOCKED_READ(type, expr) \
    EnterCriticalSection(&host->lock); \
    type value = (expr); \
    LeaveCriticalSection(&host->lock); \
    return value

bool TestHostConnected(TestHost *host) { LOCKED_READ(bool, host->connected); }
int TestHostConnections(TestHost *host) { LOCKED_READ(int, host->connections); }
bool TestHostClientClosed(TestHost *host) { LOCKED_READ(bool, host->clientClosed); }
int TestHostQueued(TestHost *host) { LOCKED_READ(int, host->queueEnd - host->queueStart); }
int TestHostLocks(TestHost *host) { LOCKED_READ(int, host->locks); }
int TestHostEventCount(TestHost *host) { LOCKED_READ(int, host->eventCount); }

void TestHostSetLocks(TestHost *host, int locks)
{
    EnterCriticalSection(&host->lock);
    // Bits other than the three lock bits are dropped; DecodeScanByte's toggles and KeyChar then
    // start from this state.
    host->locks = locks & (TH_LOCK_SCROLL | TH_LOCK_NUM | TH_LOCK_CAPS);
    LeaveCriticalSection(&host->lock);
}

static int CopyRecord(TestHost *host, void *out, int size, const void *src, int count, int itemSize)
{
    // Copies at most size items but always returns the full count, so a call with NULL and 0 gives
    // the size a buffer needs.
    if (out && size > 0)
        memcpy(out, src, (size_t)(count < size ? count : size) * itemSize);
    return count;
}

int TestHostReceived(TestHost *host, unsigned char *out, int size)
{
    LOCKED_READ(int, CopyRecord(host, out, size, host->raw, host->rawCount, 1));
}

int TestHostData(TestHost *host, unsigned char *out, int size)
{
    LOCKED_READ(int, CopyRecord(host, out, size, host->data, host->dataCount, 1));
}

int TestHostKeys(TestHost *host, TestHostKey *out, int size)
{
    LOCKED_READ(int, CopyRecord(host, out, size, host->keys, host->keyCount, sizeof(TestHostKey)));
}

int TestHostText(TestHost *host, char *out, int size)
{
    EnterCriticalSection(&host->lock);
    int count = host->textCount;
    if (out && size > 0) {
        // One byte is kept for the terminator, so size 10 copies at most 9 characters; the full
        // count is returned either way.
        int n = count < size - 1 ? count : size - 1;
        memcpy(out, host->text, n);
        out[n] = 0;
    }
    LeaveCriticalSection(&host->lock);
    return count;
}

bool TestHostGetEvent(TestHost *host, int index, TestHostEvent *out)
{
    EnterCriticalSection(&host->lock);
    bool ok = index >= 0 && index < host->eventCount;
    if (ok)
        *out = host->events[index];
    LeaveCriticalSection(&host->lock);
    return ok;
}

int TestHostFindEvent(TestHost *host, int type, int option, int from)
{
    EnterCriticalSection(&host->lock);
    int found = -1;
    // Returns the first match at or after from, so a caller that loops with found + 1 visits every
    // match in order.
    for (int i = from < 0 ? 0 : from; i < host->eventCount; i++) {
        if (host->events[i].type == type && host->events[i].option == option) {
            found = i;
            break;
        }
    }
    LeaveCriticalSection(&host->lock);
    return found;
}

void TestHostTerminalType(TestHost *host, char *out, int size)
{
    EnterCriticalSection(&host->lock);
    lstrcpynA(out, host->terminalType, size);
    LeaveCriticalSection(&host->lock);
}

void TestHostWindowSize(TestHost *host, int *cols, int *rows)
{
    EnterCriticalSection(&host->lock);
    *cols = host->cols;
    *rows = host->rows;
    LeaveCriticalSection(&host->lock);
}

// Reads one name or value of a NEW-ENVIRON item up to the next type byte
// (VAR 0, VALUE 1, USERVAR 3); ESC (2) quotes the byte after it.
static int ReadEnvText(const TestHostEvent *e, int i, char *out, int size)
{
    int n = 0;
    while (i < e->length && e->params[i] != 0 && e->params[i] != 1 && e->params[i] != 3) {
        if (e->params[i] == 2 && i + 1 < e->length)
            i++;
        if (out && n < size - 1)
            out[n++] = (char)e->params[i];
        i++;
    }
    if (out && size > 0)
        out[n] = 0;
    return i;
}

bool TestHostEnvValue(const TestHostEvent *event, const char *name, char *value, int size)
{
    // Only NEW-ENVIRON replies starting with 0 or 2 are searched. Example: params 0, 0, 'H', 'O',
    // 'M', 'E', 1, 'x', 'y' hold the name HOME with the value "xy". A matching name with no
    // following 1 byte gives an empty value and true, and items whose type byte is neither 0 nor 3
    // are skipped.
    if (event->type != TH_SB || event->option != TH_OPT_NEW_ENVIRON || event->length < 1 ||
        (event->params[0] != 0 && event->params[0] != 2))
        return false;
    int i = 1;
    while (i < event->length) {
        unsigned char type = event->params[i++];
        if (type != 0 && type != 3) {
            i = ReadEnvText(event, i, NULL, 0);
            continue;
        }
        char itemName[TH_SB_MAX];
        i = ReadEnvText(event, i, itemName, sizeof itemName);
        bool match = !strcmp(itemName, name);
        if (i < event->length && event->params[i] == 1) {
            i = ReadEnvText(event, i + 1, match ? value : NULL, size);
            if (match)
                return true;
        } else if (match) {
            if (value && size > 0)
                value[0] = 0;
            return true;
        }
    }
    return false;
}

void TestHostClearRecords(TestHost *host)
{
    EnterCriticalSection(&host->lock);
    host->rawCount = host->dataCount = host->eventCount = host->keyCount = host->textCount = 0;
    LeaveCriticalSection(&host->lock);
}

bool TestHostWait(TestHost *host, TestHostCondition condition, void *context, DWORD ms)
{
    DWORD start = GetTickCount();
    // Checks the condition, then waits up to 50 ms for the changed event or a window message and
    // dispatches any messages, so a caller that owns windows keeps them responsive. At the
    // deadline the condition gets one last check. Because the condition is checked after every
    // slice, a change whose signal was taken by another wait is still seen within 50 ms.
    while (!condition(host, context)) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return condition(host, context);
        DWORD slice = ms - elapsed < 50 ? ms - elapsed : 50;
        MsgWaitForMultipleObjects(1, &host->changed, FALSE, slice, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return true;
}

static bool IsConnected(TestHost *host, void *) { return TestHostConnected(host); }
static bool IsClosed(TestHost *host, void *)
{
    LOCKED_READ(bool, host->clientClosed && !host->connected);
}
static bool HasReceived(TestHost *host, void *count)
{
    return TestHostReceived(host, NULL, 0) >= *(int *)count;
}
static bool IsSent(TestHost *host, void *)
{
    LOCKED_READ(bool, host->queueEnd == host->queueStart);
}
static bool HasText(TestHost *host, void *text)
{
    EnterCriticalSection(&host->lock);
    // Terminates the text in place so strstr can search it; AddText always leaves room for this
    // byte.
    host->text[host->textCount] = 0;
    bool found = strstr(host->text, (const char *)text) != NULL;
    LeaveCriticalSection(&host->lock);
    return found;
}

bool TestHostWaitConnected(TestHost *host, DWORD ms) { return TestHostWait(host, IsConnected, NULL, ms); }
bool TestHostWaitClosed(TestHost *host, DWORD ms) { return TestHostWait(host, IsClosed, NULL, ms); }
bool TestHostWaitReceived(TestHost *host, int count, DWORD ms) { return TestHostWait(host, HasReceived, &count, ms); }
bool TestHostWaitSent(TestHost *host, DWORD ms) { return TestHostWait(host, IsSent, NULL, ms); }
bool TestHostWaitText(TestHost *host, const char *text, DWORD ms)
{
    return TestHostWait(host, HasText, (void *)text, ms);
}

struct EventQuery {
    int type, option, from, found;
};

static bool HasEvent(TestHost *host, void *context)
{
    EventQuery *q = (EventQuery *)context;
    q->found = TestHostFindEvent(host, q->type, q->option, q->from);
    return q->found >= 0;
}

int TestHostWaitEvent(TestHost *host, int type, int option, int from, DWORD ms)
{
    EventQuery q = { type, option, from, -1 };
    TestHostWait(host, HasEvent, &q, ms);
    return q.found;
}

struct MarkQuery {
    int from, found;
};

static bool HasMarkAnswer(TestHost *host, void *context)
{
    MarkQuery *q = (MarkQuery *)context;
    int wont = TestHostFindEvent(host, TH_WONT, TH_OPT_TIMING_MARK, q->from);
    int will = TestHostFindEvent(host, TH_WILL, TH_OPT_TIMING_MARK, q->from);
    // Takes the earlier of the first WILL and the first WONT TIMING-MARK event found from q->from
    // on.
    q->found = wont < 0 ? will : will < 0 ? wont : (wont < will ? wont : will);
    return q->found >= 0;
}

bool TestHostSyncTime(TestHost *host, DWORD ms, LONGLONG *time)
{
    static const unsigned char mark[3] = { 255, 253, TH_OPT_TIMING_MARK };
    EnterCriticalSection(&host->lock);
    // The search starts at the event count taken under the same lock that queues the mark, so
    // earlier answers never count. The client answers in stream order, so a reply means it has
    // received everything queued before the mark. The time returned is the reply's
    // performance-counter timestamp.
    MarkQuery q = { host->eventCount, -1 };
    host->clientOpt[TH_OPT_TIMING_MARK] = OPT_WANTYES;
    bool ok = host->connected && !host->closeRequested && Enqueue(host, mark, sizeof mark);
    LeaveCriticalSection(&host->lock);
    SetEvent(host->wake);
    if (!ok || !TestHostWait(host, HasMarkAnswer, &q, ms))
        return false;
    if (time) {
        TestHostEvent e;
        TestHostGetEvent(host, q.found, &e);
        *time = e.time;
    }
    return true;
}

bool TestHostSync(TestHost *host, DWORD ms)
{
    return TestHostSyncTime(host, ms, NULL);
}
