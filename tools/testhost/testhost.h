#ifndef KORVAN_TOOLS_TESTHOST_H
#define KORVAN_TOOLS_TESTHOST_H
// A scripted Telnet host on 127.0.0.1, used by the end-to-end tests, the
// benchmarks and the demo host. It listens on a free port, accepts one client
// at a time on its own thread, records everything the client sends and lets
// the caller send bytes, wait for conditions and close the connection.
//
// Typical end-to-end use:
//     TestHost *host = TestHostStart(TH_NEGOTIATE | TH_OPEN);
//     ... write a host file for 127.0.0.1 and TestHostPort(host), start korvan.exe /F file
//     ASSERT_TRUE(TestHostWaitConnected(host, 10000));
//     ASSERT_GE(TestHostWaitEvent(host, TH_SB, 24, 0, 5000), 0);   // terminal type answered
//     TestHostSendData(host, "\x1b...", n);                        // KORVAN screen bytes
//     ASSERT_TRUE(TestHostSync(host, 5000));                       // everything painted
//     TestHostClose(host);
//     TestHostStop(host);
//
// Every function is safe to call from any thread; waits pump the calling
// thread's messages, so a client living in the same process keeps running.
#include <windows.h>

// Start flags.
enum {
    TH_NEGOTIATE = 0x01, // answer the client's negotiations like a real host, ask SEND
                         // once the client agrees to TERMINAL-TYPE or NEW-ENVIRON
    TH_OPEN = 0x02,      // on accept, send DO TERMINAL-TYPE, DO NAWS, DO NEW-ENVIRON,
                         // WILL SUPPRESS-GO-AHEAD, WILL ECHO, WILL and DO TRANSMIT-BINARY
    TH_SMALL_WINDOW = 0x04, // a 4 KB receive buffer, so that a client's bytes pile up on
                            // its side soon after TestHostSetReading(host, false)
};

// Telnet codes and options the tests name.
enum {
    TH_IAC = 255, TH_DONT_CODE = 254, TH_DO_CODE = 253, TH_WONT_CODE = 252,
    TH_WILL_CODE = 251, TH_SB_CODE = 250, TH_SE = 240,
    TH_OPT_BINARY = 0, TH_OPT_ECHO = 1, TH_OPT_SGA = 3, TH_OPT_TIMING_MARK = 6,
    TH_OPT_TTYPE = 24, TH_OPT_NAWS = 31, TH_OPT_NEW_ENVIRON = 39,
};

// One Telnet command received from the client, in arrival order.
enum { TH_WILL = 1, TH_WONT, TH_DO, TH_DONT, TH_SB, TH_COMMAND };
enum { TH_SB_MAX = 512 };
struct TestHostEvent {
    int type;            // TH_WILL ... TH_COMMAND
    int option;          // option number; for TH_COMMAND the command byte
    int length;          // TH_SB: parameter bytes kept in params (IAC IAC stored as one 255)
    bool truncated;      // TH_SB: more than TH_SB_MAX parameter bytes arrived
    LONGLONG time;       // QueryPerformanceCounter at arrival
    unsigned char params[TH_SB_MAX];
};

// One scan code received from a KORVAN client (0xE0 prefix folded in).
struct TestHostKey {
    unsigned char scan;  // make code, 0x01 to 0x7F
    bool extended;       // came after 0xE0
    bool release;        // break code (make + 0x80)
};

// Lock states kept by the host's key decoder (Caps Lock, Num Lock, Scroll Lock
// toggle on each press).
enum { TH_LOCK_SCROLL = 1, TH_LOCK_NUM = 2, TH_LOCK_CAPS = 4 };

struct TestHost;

// Called on the host's thread for every decoded key; ch is the character the
// US layout gives (0 for none: modifiers, releases, function keys). The
// callback may call TestHostSend and friends.
typedef void (*TestHostKeyCallback)(TestHost *host, const TestHostKey *key, char ch, void *context);

// Listens on 127.0.0.1 on a free port. Returns NULL on failure.
TestHost *TestHostStart(int flags);
// Same, with a key callback set before the first client can connect.
TestHost *TestHostStartWithCallback(int flags, TestHostKeyCallback callback, void *context);
// Closes the connection and the listener, ends the thread and frees the host.
void TestHostStop(TestHost *host);
unsigned short TestHostPort(TestHost *host);

// A TCP port on 127.0.0.1 that nothing listens on (just probed).
unsigned short TestHostFreePort(void);

// Sending. Bytes are queued and sent by the host's thread; these return at
// once. TestHostSend sends them as given; TestHostSendData doubles each 255
// (Telnet data). False when no client is connected or memory runs out.
bool TestHostSend(TestHost *host, const void *bytes, int count);
bool TestHostSendData(TestHost *host, const void *bytes, int count);
bool TestHostSendText(TestHost *host, const char *text);
// Closes the client connection after everything queued has been sent.
void TestHostClose(TestHost *host);
// A host that stops reading (false) leaves the client's bytes unread until
// it reads again (true); it goes on sending. Reading is on at start.
void TestHostSetReading(TestHost *host, bool reading);

// State.
bool TestHostConnected(TestHost *host);     // a client is connected now
int TestHostConnections(TestHost *host);     // clients accepted so far
bool TestHostClientClosed(TestHost *host);   // the last client's connection has ended
int TestHostQueued(TestHost *host);          // bytes queued but not yet sent
int TestHostLocks(TestHost *host);           // TH_LOCK_* bits of the key decoder
void TestHostSetLocks(TestHost *host, int locks); // the lock states the host starts from

// Records, from the first connection on. Each copies up to size items into
// out (out may be NULL) and returns the total number recorded.
int TestHostReceived(TestHost *host, unsigned char *out, int size); // raw bytes
int TestHostData(TestHost *host, unsigned char *out, int size);     // data bytes, Telnet removed
int TestHostKeys(TestHost *host, TestHostKey *out, int size);       // decoded scan codes
int TestHostText(TestHost *host, char *out, int size);             // typed text, zero-terminated
int TestHostEventCount(TestHost *host);
bool TestHostGetEvent(TestHost *host, int index, TestHostEvent *out);
// Index of the first event at or after from with this type and option, or -1.
int TestHostFindEvent(TestHost *host, int type, int option, int from);
// The last TERMINAL-TYPE IS name and NAWS size the client sent ("" and 0 before).
void TestHostTerminalType(TestHost *host, char *out, int size);
void TestHostWindowSize(TestHost *host, int *cols, int *rows);
// Reads variable name from a NEW-ENVIRON IS event (VAR or USERVAR); false when
// the event holds no such variable. value gets the bytes after VALUE, cut to size - 1.
bool TestHostEnvValue(const TestHostEvent *event, const char *name, char *value, int size);
// Forgets all records (not the connection or the lock states).
void TestHostClearRecords(TestHost *host);

// Waiting. Each returns whether the condition held before ms ran out,
// pumping the calling thread's messages meanwhile.
typedef bool (*TestHostCondition)(TestHost *host, void *context);
bool TestHostWait(TestHost *host, TestHostCondition condition, void *context, DWORD ms);
bool TestHostWaitConnected(TestHost *host, DWORD ms);
bool TestHostWaitClosed(TestHost *host, DWORD ms);
bool TestHostWaitReceived(TestHost *host, int count, DWORD ms);
bool TestHostWaitSent(TestHost *host, DWORD ms);
bool TestHostWaitText(TestHost *host, const char *text, DWORD ms);
// Index of the matching event (see TestHostFindEvent) or -1 on time-out.
int TestHostWaitEvent(TestHost *host, int type, int option, int from, DWORD ms);
// Sends IAC DO TIMING-MARK and waits for the client's answer (WILL or WONT 6).
// A client answers only after every earlier byte has been handled, so this
// is the "everything drawn" barrier. time (may be NULL) gets the answer's
// QueryPerformanceCounter value.
bool TestHostSync(TestHost *host, DWORD ms);
bool TestHostSyncTime(TestHost *host, DWORD ms, LONGLONG *time);
#endif
