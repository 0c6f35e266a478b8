// The connection window driven by a test owner window, over real loopback
// sockets to a test server thread on 127.0.0.1.
#include <winsock.h>
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include <algorithm>
#include "app/msgbox.h"
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "testutil.h"

typedef std::vector<BYTE> Bytes;

// --- test double of the serial channel ---

static DWORD SerialOpenError;   // 0: the open succeeds
// Counts CloseSerialPort calls. SetUp resets it, and SerialHostIsConnectedWithinTheRequest expects
// exactly one close after a Disconnect.
static int SerialCloses;

// With SerialOpenError set, this fails and leaves that code as the last error, which the
// connection passes on as the IO_CONNECT_DONE value. Otherwise channel and wakeEvent become
// unsignalled manual-reset events, so the tests can check that a send signals the wake event
// without any port.
bool OpenSerialPort(IoConnection *io)
{
    if (SerialOpenError) {
        SetLastError(SerialOpenError);
        return false;
    }
    io->channel = CreateEventA(NULL, TRUE, FALSE, NULL);
    io->wakeEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    return true;
}

// Closes and clears both handles, so ExpectIdleWithoutChannel afterwards finds channel NULL.
void CloseSerialPort(IoConnection *io)
{
    SerialCloses++;
    CloseHandleAndClear(&io->wakeEvent);
    CloseHandleAndClear(&io->channel);
}

// --- the owner window records every notification ---

struct Note {
    UINT code;
    DWORD_PTR value;
    // Filled only for IO_STATUS, from the text that the notification's value points to.
    std::string text;
    // Filled only for IO_DATA, where value is the byte count of block->data.
    Bytes data;
    HWND from;
    UINT_PTR id;
    WPARAM wParam;
};

// Global because the window procedure has no test object. SetUp and the tests clear it before each
// phase, so Notes[0] is the first notification of that phase.
static std::vector<Note> Notes;

static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_IO_NOTIFY) {
        // The block is only read during this call, so everything the tests check later is copied
        // into a Note here.
        const IoNotify *block = (const IoNotify *)lParam;
        Note note;
        note.code = block->code;
        note.value = block->value;
        note.from = block->hwndFrom;
        note.id = block->idFrom;
        note.wParam = wParam;
        // For a status note, value carries a pointer to NUL-terminated text, not a number.
        if (block->code == IO_STATUS)
            note.text = (const char *)block->value;
        // Only IO_DATA may carry a data pointer; every other code is also checked to have none.
        if (block->code == IO_DATA)
            note.data.assign(block->data, block->data + block->value);
        else
            EXPECT_TRUE(block->data == NULL);
        Notes.push_back(note);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

static int CountNotes(UINT code)
{
    // Each matching note adds 1, since the comparison yields 0 or 1.
    int n = 0;
    for (const Note &note : Notes)
        n += note.code == code;
    return n;
}

static LONG Queued(IoConnection *io)
{
    // Reads the queued count under the connection's lock, the same lock the tests take when they
    // move the ring fields directly.
    EnterCriticalSection(&io->lock);
    LONG queued = IoQueuedBytes(io);
    LeaveCriticalSection(&io->lock);
    return queued;
}

static Bytes ReceivedData()
{
    Bytes all;
    // Joins every IO_DATA payload in arrival order, so a stream split over several notifications
    // compares as one sequence.
    for (const Note &note : Notes)
        if (note.code == IO_DATA)
            all.insert(all.end(), note.data.begin(), note.data.end());
    return all;
}

static std::string Describe()
{
    // Builds the failure text that the asserts print: one bracketed group per note with code and
    // value, plus the text for status notes.
    std::string out;
    char buf[64];
    for (const Note &note : Notes) {
        snprintf(buf, sizeof buf, "[%u %lu", note.code, (unsigned long)note.value);
        out += buf;
        if (note.code == IO_STATUS)
            out += " " + note.text;
        out += "]";
    }
    return out;
}

// Predicates for PumpUntil that ignore their context and look only at the recorded notes.
static bool HasConnectDone(void *) { return CountNotes(IO_CONNECT_DONE) > 0; }
static bool HasClosed(void *) { return CountNotes(IO_CLOSED) > 0; }

static Bytes Pattern(size_t size, int seed)
{
    // Deterministic bytes (i * 7 + seed) % 251. With seed 1, bytes 0, 1 and 36 are 1, 8 and 2.
    // Different seeds give different blocks, so a lost, doubled or reordered block shows up as a
    // mismatch.
    Bytes out(size);
    for (size_t i = 0; i < size; i++)
        out[i] = (BYTE)((i * 7 + seed) % 251);
    return out;
}

// --- a server thread on 127.0.0.1 that accepts one connection and reads ---

struct TestServer {
    SOCKET listener;
    u_short port;
    // INVALID_SOCKET until the server thread accepts. It is written by that thread and polled from
    // the test thread by ServerAccepted.
    volatile SOCKET peer;
    HANDLE thread;
    HANDLE readGate;        // the reader starts reading once this is set
    // Set by StopServer. Every wait in the server thread polls it at least every 20 ms.
    volatile LONG stop;
    // Set whenever the read loop ends: end of stream, a receive error, or stop. It is not set if
    // the thread returns before accepting.
    volatile LONG peerEnded;
    // Guards received, which the server thread appends to while tests copy it.
    CRITICAL_SECTION lock;
    Bytes received;
};

static bool WaitReadable(TestServer *server, SOCKET s)
{
    // select with a 20 ms timeout, repeated until the socket is readable, select fails, or stop is
    // set. The false result on stop lets the thread exit within about one timeout.
    while (!server->stop) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval wait = { 0, 20000 };
        int n = select(0, &set, NULL, NULL, &wait);
        if (n > 0)
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

static DWORD WINAPI ServerThread(void *param)
{
    // Accepts a single connection and publishes it in peer. It waits for readGate, then reads
    // until the peer ends the stream or fails, appending to received.
    TestServer *server = (TestServer *)param;
    if (!WaitReadable(server, server->listener))
        return 0;
    SOCKET peer = accept(server->listener, NULL, NULL);
    if (peer == INVALID_SOCKET)
        return 0;
    server->peer = peer;
    // Polled in 20 ms steps so that stop still ends the thread. Until the gate opens nothing is
    // read, so the client's bytes pile up in the socket buffers.
    while (!server->stop && WaitForSingleObject(server->readGate, 20) != WAIT_OBJECT_0) {
    }
    char buf[8192];
    while (WaitReadable(server, peer)) {
        int n = recv(peer, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        EnterCriticalSection(&server->lock);
        server->received.insert(server->received.end(), buf, buf + n);
        LeaveCriticalSection(&server->lock);
    }
    server->peerEnded = 1;
    return 0;
}

static bool StartServer(TestServer *server, bool reading, int receiveBuffer)
{
    // Reset before the thread starts, so the predicates never see values from an earlier run of
    // the same struct.
    server->peer = INVALID_SOCKET;
    server->stop = 0;
    server->peerEnded = 0;
    InitializeCriticalSection(&server->lock);
    server->listener = socket(AF_INET, SOCK_STREAM, 0);
    if (server->listener == INVALID_SOCKET)
        return false;
    // Set on the listening socket before listen, so an accepted connection starts with the small
    // receive buffer the stalled tests want.
    if (receiveBuffer)
        setsockopt(server->listener, SOL_SOCKET, SO_RCVBUF, (const char *)&receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    // sin_port stays zero from the memset, so bind picks a free port, which getsockname reads back
    // below.
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (bind(server->listener, (sockaddr *)&address, sizeof address) || listen(server->listener, 4))
        return false;
    int length = sizeof address;
    getsockname(server->listener, (sockaddr *)&address, &length);
    server->port = ntohs(address.sin_port);
    // Created already set for a reading server. Otherwise it stays closed until a test calls
    // SetEvent on it.
    server->readGate = CreateEventA(NULL, TRUE, reading, NULL);
    server->thread = CreateThread(NULL, 0, ServerThread, server, 0, NULL);
    return server->thread != NULL;
}

static void StopServer(TestServer *server)
{
    // The thread is joined, for up to 10 s, before the sockets it uses are closed.
    server->stop = 1;
    if (server->thread) {
        WaitForSingleObject(server->thread, 10000);
        CloseHandle(server->thread);
        server->thread = NULL;
    }
    if (server->peer != INVALID_SOCKET)
        closesocket(server->peer);
    closesocket(server->listener);
    CloseHandle(server->readGate);
    DeleteCriticalSection(&server->lock);
}

static Bytes ServerReceived(TestServer *server)
{
    EnterCriticalSection(&server->lock);
    // A copy taken under the lock, so callers compare it without racing the server thread.
    Bytes copy = server->received;
    LeaveCriticalSection(&server->lock);
    return copy;
}

struct ServerWait {
    // Context for ServerHas, which turns true once at least count bytes have arrived.
    TestServer *server;
    size_t count;
};

static bool ServerHas(void *context)
{
    ServerWait *wait = (ServerWait *)context;
    return ServerReceived(wait->server).size() >= wait->count;
}

static bool ServerAccepted(void *context)
{
    return ((TestServer *)context)->peer != INVALID_SOCKET;
}

static bool ServerPeerEnded(void *context)
{
    return ((TestServer *)context)->peerEnded != 0;
}

// A port on 127.0.0.1 where nobody listens.
static u_short UnusedPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(s, (sockaddr *)&address, sizeof address);
    int length = sizeof address;
    getsockname(s, (sockaddr *)&address, &length);
    // Closing frees the port and nothing listens on it, so a connect there is refused, as
    // RefusedPortGivesTheConnectError expects WSAECONNREFUSED.
    closesocket(s);
    return ntohs(address.sin_port);
}

class WinsockEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        // Winsock 1.1 is started once for the whole test program, matching the winsock.h interface
        // used here.
        ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &data));
    }
    void TearDown() override { WSACleanup(); }
};
// Registering in a static initializer makes gtest run this environment before any test.
static testing::Environment *const Winsock = testing::AddGlobalTestEnvironment(new WinsockEnvironment);

// Each test gets a new hidden owner, a connection window, a reading server on loopback and a
// Telnet host entry that points at it.
class IoWindow : public testing::Test {
protected:
    HWND owner;
    HWND ioWin;
    IoConnection *io;
    TestServer server;
    HostEntry host;

    void SetUp() override
    {
        Notes.clear();
        SerialOpenError = 0;
        SerialCloses = 0;
        owner = CreateHiddenWindow(OwnerProc);
        ASSERT_TRUE(owner != NULL);
        // 1037 is the id that every note must carry in both idFrom and wParam, and WM_IO_NOTIFY is
        // the message OwnerProc records.
        ioWin = CreateIoWindow(owner, 1037, WM_IO_NOTIFY);
        ASSERT_TRUE(ioWin != NULL);
        io = IoGetRecord(ioWin);
        ASSERT_TRUE(io != NULL);
        ASSERT_TRUE(StartServer(&server, true, 0));
        memset(&host, 0, sizeof host);
        host.HostType = HOST_TELNET;
        strcpy(host.Address, "127.0.0.1");
        host.NetworkPort = server.port;
    }

    void TearDown() override
    {
        // Some tests destroy the connection window themselves, so it is destroyed here only if it
        // still exists.
        if (IsWindow(ioWin))
            DestroyWindow(ioWin);
        DestroyWindow(owner);
        StopServer(&server);
    }

    void Connect(const HostEntry *entry)
    {
        // SendMessageA runs the request synchronously, so any notification sent while handling it
        // is already in Notes when this returns.
        SendMessageA(ioWin, WM_IO_CONNECT, 0, (LPARAM)entry);
    }

    void Disconnect()
    {
        SendMessageA(ioWin, WM_IO_DISCONNECT, 0, 0);
    }

    void Send(const Bytes &bytes)
    {
        // Every send expects 0 from the window, whatever happens to the bytes.
        LRESULT result = SendMessageA(ioWin, WM_IO_SEND, bytes.size(), (LPARAM)bytes.data());
        EXPECT_EQ(0, result);
    }

    // Connects to the test server and waits until it has accepted.
    void ConnectToServer()
    {
        Connect(&host);
        ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 5000)) << Describe();
        // The last note must be the IO_CONNECT_DONE with 0. The clear afterwards leaves only later
        // notes for the caller to check.
        ASSERT_EQ(0u, Notes.back().value) << Describe();
        ASSERT_EQ((DWORD)IO_CONNECTED, io->ioState);
        ASSERT_TRUE(PumpUntil(ServerAccepted, &server, 5000));
        Notes.clear();
    }

    // Connects to a server that reads nothing until its gate opens, with
    // small socket buffers on both sides, so that sends pile up at once.
    void ConnectToStalledServer()
    {
        StopServer(&server);
        ASSERT_TRUE(StartServer(&server, false, 4096));
        host.NetworkPort = server.port;
        ConnectToServer();
        int sendBuffer = 4096;
        // The channel field holds the SOCKET value. Shrinking its send buffer after connecting
        // makes sends back up into the connection's queue sooner.
        setsockopt((SOCKET)(UINT_PTR)io->channel, SOL_SOCKET, SO_SNDBUF, (const char *)&sendBuffer,
                   sizeof sendBuffer);
    }

    void ServerSend(const Bytes &bytes)
    {
        // Sends straight from the accepted socket on the test thread and expects all bytes taken
        // at once.
        ASSERT_EQ((int)bytes.size(), send(server.peer, (const char *)bytes.data(), (int)bytes.size(), 0));
    }

    void ExpectIdleWithoutChannel()
    {
        // The state expected after every failed, refused or ended connection: idle, no channel and
        // no look-up pending.
        EXPECT_EQ((DWORD)IO_IDLE, io->ioState);
        EXPECT_TRUE(io->channel == NULL);
        EXPECT_TRUE(io->lookupTask == NULL);
    }
};

TEST_F(IoWindow, ConnectsToDottedAddressWithStatusTextsInOrder)
{
    Connect(&host);
    // Even a dotted address starts in IO_LOOKUP and reports a look-up status before contacting.
    EXPECT_EQ((DWORD)IO_LOOKUP, io->ioState);
    ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 5000)) << Describe();
    // Extra pumping catches any late notification, so the count of exactly three is meaningful.
    PumpFor(100);
    ASSERT_EQ(3u, Notes.size()) << Describe();
    EXPECT_EQ((UINT)IO_STATUS, Notes[0].code);
    EXPECT_EQ("Looking up host: 127.0.0.1", Notes[0].text);
    EXPECT_EQ((UINT)IO_STATUS, Notes[1].code);
    EXPECT_EQ("Contacting host: 127.0.0.1", Notes[1].text);
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Notes[2].code);
    EXPECT_EQ(0u, Notes[2].value);
    for (const Note &note : Notes) {
        EXPECT_EQ(ioWin, note.from);
        EXPECT_EQ(1037u, note.id);
        EXPECT_EQ(1037u, note.wParam);
    }
    EXPECT_EQ((DWORD)IO_CONNECTED, io->ioState);
    EXPECT_TRUE(PumpUntil(ServerAccepted, &server, 5000));

    int noDelay = 0;
    int length = sizeof noDelay;
    // The connected socket is expected to have TCP_NODELAY switched on.
    ASSERT_EQ(0, getsockopt((SOCKET)(UINT_PTR)io->channel, IPPROTO_TCP, TCP_NODELAY, (char *)&noDelay, &length));
    EXPECT_NE(0, noDelay);

    // The port went out in network byte order: the server's own port was reached.
    sockaddr_in peer;
    int peerLength = sizeof peer;
    ASSERT_EQ(0, getpeername((SOCKET)(UINT_PTR)io->channel, (sockaddr *)&peer, &peerLength));
    EXPECT_EQ(server.port, ntohs(peer.sin_port));
}

TEST_F(IoWindow, LooksUpAHostName)
{
    strcpy(host.Address, "localhost");
    Connect(&host);
    EXPECT_EQ((DWORD)IO_LOOKUP, io->ioState);
    // A pending name look-up keeps a task, which must be cleared once the connect is done.
    EXPECT_TRUE(io->lookupTask != NULL);
    ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 10000)) << Describe();
    ASSERT_EQ(3u, Notes.size()) << Describe();
    EXPECT_EQ("Looking up host: localhost", Notes[0].text);
    EXPECT_EQ("Contacting host: localhost", Notes[1].text);
    EXPECT_EQ(0u, Notes[2].value);
    EXPECT_TRUE(io->lookupTask == NULL);
    EXPECT_TRUE(PumpUntil(ServerAccepted, &server, 5000));
}

TEST_F(IoWindow, UnknownHostNameGivesTheLookupErrorAndLeavesNoSocket)
{
    strcpy(host.Address, "no-such-host.invalid");
    Connect(&host);
    // The socket already exists while the look-up is pending. Its handle is kept so that the
    // getsockopt below can show it was closed.
    SOCKET socketMade = (SOCKET)(UINT_PTR)io->channel;
    ASSERT_NE((SOCKET)0, socketMade);
    // 20 s allows for slow name resolution. Only two notes are expected, since a failed look-up
    // never reports contacting.
    ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 20000)) << Describe();
    PumpFor(100);
    ASSERT_EQ(2u, Notes.size()) << Describe();
    EXPECT_EQ("Looking up host: no-such-host.invalid", Notes[0].text);
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Notes[1].code);
    EXPECT_NE(0u, Notes[1].value);
    printf("look-up error %lu\n", (unsigned long)Notes[1].value);
    ExpectIdleWithoutChannel();
    int type = 0;
    int length = sizeof type;
    EXPECT_EQ(SOCKET_ERROR, getsockopt(socketMade, SOL_SOCKET, SO_TYPE, (char *)&type, &length));
}

TEST_F(IoWindow, RefusedPortGivesTheConnectError)
{
    host.NetworkPort = UnusedPort();
    Connect(&host);
    ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 10000)) << Describe();
    PumpFor(100);
    ASSERT_EQ(3u, Notes.size()) << Describe();
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Notes[2].code);
    // Look-up status, contacting status and then the refusal, with WSAECONNREFUSED as the value.
    EXPECT_EQ((DWORD_PTR)WSAECONNREFUSED, Notes[2].value);
    ExpectIdleWithoutChannel();

    // The window is usable again.
    Notes.clear();
    host.NetworkPort = server.port;
    ConnectToServer();
}

TEST_F(IoWindow, DataFlowsBothWaysAndAcrossTheRingEnd)
{
    ConnectToServer();
    Bytes hello = { 'h', 'e', 'l', 'l', 'o', 0, 255, 13 };
    ServerSend(hello);
    // A plain struct and a capture-free lambda, so the lambda converts to the function pointer
    // that PumpUntil takes.
    struct Want { size_t count; } want = { hello.size() };
    ASSERT_TRUE(PumpUntil([](void *c) { return ReceivedData().size() >= ((Want *)c)->count; }, &want, 5000));
    EXPECT_EQ(hello, ReceivedData());
    for (const Note &note : Notes)
        EXPECT_EQ((UINT)IO_DATA, note.code);

    Bytes first = Pattern(300, 1);
    Send(first);
    // Move the empty ring near its end so that the next block wraps.
    EnterCriticalSection(&io->lock);
    ASSERT_EQ(io->sendHead, io->sendTail);
    // The first send has already left the ring, as the assert shows. Both ends are then moved to
    // 4000.
    io->sendHead = io->sendTail = 4000;
    LeaveCriticalSection(&io->lock);
    Bytes wrapping = Pattern(500, 2);
    Send(wrapping);
    // 500 bytes from 4000 put 96 up to the end and 404 at the start. Head equal to tail and 4095
    // free mean all of it was passed on within the send.
    EXPECT_EQ(404, io->sendTail);
    EXPECT_EQ(404, io->sendHead);
    EXPECT_EQ(4095, io->sendFree);

    Bytes expected = first;
    expected.insert(expected.end(), wrapping.begin(), wrapping.end());
    ServerWait wait = { &server, expected.size() };
    ASSERT_TRUE(PumpUntil(ServerHas, &wait, 5000));
    EXPECT_EQ(expected, ServerReceived(&server));
}

TEST_F(IoWindow, BlocksLargerThanTheRingGoOutWhole)
{
    ConnectToServer();
    Bytes expected;
    // 4095 fills the ring exactly, 4096 is one byte over it, and 10000 is over twice it. All three
    // must arrive whole and in order.
    for (size_t size : { 4095, 4096, 10000 }) {
        Bytes block = Pattern(size, (int)size);
        Send(block);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    ServerWait wait = { &server, expected.size() };
    ASSERT_TRUE(PumpUntil(ServerHas, &wait, 5000));
    PumpFor(100);
    EXPECT_EQ(expected, ServerReceived(&server));
}

TEST_F(IoWindow, FullSocketKeepsBytesQueuedUntilFdWrite)
{
    StopServer(&server);
    ASSERT_TRUE(StartServer(&server, false, 4096));
    host.NetworkPort = server.port;
    ConnectToServer();
    int sendBuffer = 4096;
    setsockopt((SOCKET)(UINT_PTR)io->channel, SOL_SOCKET, SO_SNDBUF, (const char *)&sendBuffer, sizeof sendBuffer);

    // Queue whole blocks into an empty ring until bytes stay waiting in it:
    // the socket is then full and only FD_WRITE can move them.
    Bytes sent;
    bool stuck = false;
    LONG waiting = 0;
    for (int i = 0; i < 20000 && !stuck; i++) {
        // A new block is sent only into an empty ring, where 4095 free means empty. Otherwise the
        // loop pumps for 200 ms and checks whether bytes are still waiting, which means the socket
        // took no more.
        if (io->sendFree == 4095) {
            Bytes block = Pattern(1000, i);
            Send(block);
            sent.insert(sent.end(), block.begin(), block.end());
            continue;
        }
        PumpFor(200);
        waiting = 4095 - io->sendFree;
        stuck = waiting > 0;
    }
    ASSERT_TRUE(stuck) << "the socket never filled after " << sent.size() << " bytes";
    EXPECT_NE(io->sendHead, io->sendTail);

    // Opening the gate lets the server read. The waiting bytes can then only leave through
    // FD_WRITE handling, after which the ring must be empty again.
    SetEvent(server.readGate);
    ServerWait wait = { &server, sent.size() };
    ASSERT_TRUE(PumpUntil(ServerHas, &wait, 10000)) << ServerReceived(&server).size() << " of " << sent.size();
    EXPECT_TRUE(ServerReceived(&server) == sent);
    EXPECT_EQ(io->sendHead, io->sendTail);
    EXPECT_EQ(4095, io->sendFree);
    printf("%lu bytes sent before the socket was full, %ld waited in the ring\n", (unsigned long)sent.size(),
           (long)waiting);
}

static bool QueuedAtLeast(void *context)
{
    IoConnection *io = (IoConnection *)context;
    // True once more than three rings' worth is queued, so bytes are kept beyond the ring itself.
    return Queued(io) > 3 * IO_RING_SIZE;
}

// Keys and Telnet answers are small sends that never wait: whatever the
// host leaves unread is kept, in order, and all of it goes once it reads.
TEST_F(IoWindow, HostThatStopsReadingGetsEveryByteOnceItReadsAgain)
{
    ConnectToStalledServer();
    Bytes sent;
    for (int i = 0; i < 20000; i++) {
        // 20000 three-byte replies make 60000 bytes in all. Pumping for 1 ms every 1000 replies
        // lets socket events run during the burst.
        Bytes reply = { 255, 252, (BYTE)(i % 200 + 40) };   // IAC WONT option
        Send(reply);
        sent.insert(sent.end(), reply.begin(), reply.end());
        if (i % 1000 == 0)
            PumpFor(1);
    }
    ASSERT_TRUE(PumpUntil(QueuedAtLeast, io, 5000)) << Queued(io);
    EXPECT_EQ((DWORD)IO_CONNECTED, io->ioState);
    SetEvent(server.readGate);
    ServerWait wait = { &server, sent.size() };
    ASSERT_TRUE(PumpUntil(ServerHas, &wait, 20000)) << ServerReceived(&server).size() << " of " << sent.size();
    EXPECT_TRUE(ServerReceived(&server) == sent);
    EXPECT_EQ(0, Queued(io));
    // Once everything is out, no overflow bytes may remain, and the connection must not have been
    // closed.
    EXPECT_TRUE(io->sendOverflow == NULL || io->overflowLength == 0);
    EXPECT_EQ(0, CountNotes(IO_CLOSED));
}

TEST_F(IoWindow, QueuePastItsLimitEndsTheConnectionWithItsOwnError)
{
    ConnectToStalledServer();
    // The queue limit is lowered to 40000 bytes. The 1000-byte blocks to a host that reads nothing
    // then pass it well before the 200 blocks are used up.
    io->sendLimit = 40000;
    Bytes sent;
    for (int i = 0; i < 200 && CountNotes(IO_CLOSED) == 0; i++) {
        Bytes block = Pattern(1000, i);
        Send(block);
        sent.insert(sent.end(), block.begin(), block.end());
        PumpFor(1);
    }
    ASSERT_TRUE(PumpUntil(HasClosed, NULL, 5000)) << Describe();
    PumpFor(100);
    EXPECT_EQ(1, CountNotes(IO_CLOSED)) << Describe();
    EXPECT_EQ((DWORD_PTR)IO_ERROR_SEND_QUEUE_FULL, Notes.back().value);
    ExpectIdleWithoutChannel();
    EXPECT_TRUE(io->sendOverflow == NULL);
    EXPECT_EQ(0, Queued(io));
    // What the host got is where the sent bytes start: nothing went missing
    // in between.
    SetEvent(server.readGate);
    ASSERT_TRUE(PumpUntil(ServerPeerEnded, &server, 10000));
    Bytes got = ServerReceived(&server);
    ASSERT_LE(got.size(), sent.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    printf("%lu bytes sent, %lu reached the host before the end\n", (unsigned long)sent.size(),
           (unsigned long)got.size());

    // The window is usable again.
    Notes.clear();
    StopServer(&server);
    // A fresh reading server shows that a connection ended this way leaves the window ready for
    // the next connect.
    ASSERT_TRUE(StartServer(&server, true, 0));
    host.NetworkPort = server.port;
    ConnectToServer();
    Send(Bytes{ 'o', 'k' });
    ServerWait wait = { &server, 2 };
    EXPECT_TRUE(PumpUntil(ServerHas, &wait, 5000));
}

struct RoomWait {
    // The IO_ROOM count before waiting, so that RoomTold reacts only to a new one.
    int before;
};

static bool RoomTold(void *context)
{
    return CountNotes(IO_ROOM) > ((RoomWait *)context)->before;
}

// A bulk sender asks for room before each piece and sends only what fits
// under the high-water mark; told too little, it hears IO_ROOM once the
// queue has drained.
TEST_F(IoWindow, BulkSenderStaysUnderTheHighWaterMarkAndHearsWhenRoomComes)
{
    // The room query answers 0 while not connected and the full IO_SEND_HIGH_WATER on a new
    // connection with nothing queued.
    EXPECT_EQ(0, SendMessageA(ioWin, WM_IO_SEND_ROOM, 10, 0));   // not connected
    ConnectToStalledServer();
    EXPECT_EQ((LRESULT)IO_SEND_HIGH_WATER, SendMessageA(ioWin, WM_IO_SEND_ROOM, 10, 0));
    Bytes all = Pattern(100000, 9);
    const size_t piece = 500;
    size_t offset = 0;
    int waits = 0;
    while (offset < all.size()) {
        LRESULT room = SendMessageA(ioWin, WM_IO_SEND_ROOM, piece, 0);
        // The answer is the high-water mark minus what is queued now.
        EXPECT_EQ((LRESULT)IO_SEND_HIGH_WATER - Queued(io), room);
        // Too little room for a 500-byte piece means waiting for IO_ROOM. The first wait also
        // opens the gate, because before that the host reads nothing and room would never come.
        if (room < (LRESULT)piece) {
            waits++;
            RoomWait wait = { CountNotes(IO_ROOM) };
            if (waits == 1)
                SetEvent(server.readGate);
            ASSERT_TRUE(PumpUntil(RoomTold, &wait, 10000)) << "at " << offset;
            // Each wait is expected to bring exactly one IO_ROOM, whose value is at least the size
            // of a piece.
            EXPECT_EQ(wait.before + 1, CountNotes(IO_ROOM));
            EXPECT_GE(Notes.back().value, (DWORD_PTR)piece);
            continue;
        }
        LRESULT result = SendMessageA(ioWin, WM_IO_SEND, piece, (LPARAM)(all.data() + offset));
        EXPECT_EQ(0, result);
        offset += piece;
        EXPECT_LE(Queued(io), (LONG)IO_SEND_HIGH_WATER);
    }
    EXPECT_GE(waits, 1);
    ServerWait wait = { &server, all.size() };
    ASSERT_TRUE(PumpUntil(ServerHas, &wait, 20000)) << ServerReceived(&server).size();
    EXPECT_TRUE(ServerReceived(&server) == all);
    printf("%d waits for 100000 bytes in pieces of 500\n", waits);
}

TEST_F(IoWindow, PeerCloseDeliversLastBytesThenClosedZero)
{
    ConnectToServer();
    Bytes last = Pattern(3000, 5);
    ServerSend(last);
    // Shuts down the server's sending side. The client sees the end of the stream after the last
    // bytes, and the server keeps reading until the client closes.
    shutdown(server.peer, 1);
    ASSERT_TRUE(PumpUntil(HasClosed, NULL, 5000)) << Describe();
    PumpFor(200);
    ASSERT_FALSE(Notes.empty());
    EXPECT_EQ((UINT)IO_CLOSED, Notes.back().code) << Describe();
    // The close after a peer shutdown is a single IO_CLOSED with 0, with no IO_CONNECT_DONE, and
    // it comes after all 3000 bytes as IO_DATA.
    EXPECT_EQ(0u, Notes.back().value);
    EXPECT_EQ(1, CountNotes(IO_CLOSED));
    EXPECT_EQ(0, CountNotes(IO_CONNECT_DONE));
    EXPECT_EQ(last, ReceivedData());
    ExpectIdleWithoutChannel();
    EXPECT_TRUE(PumpUntil(ServerPeerEnded, &server, 5000));
}

TEST_F(IoWindow, ConnectWhileBusyAnswers170AndTheConnectionGoesOn)
{
    strcpy(host.Address, "localhost");
    Connect(&host);
    // A second connect during a look-up is answered at once with IO_CONNECT_DONE 170 and leaves
    // the first connection in IO_LOOKUP.
    Connect(&host);
    ASSERT_EQ(2u, Notes.size()) << Describe();
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Notes[1].code);
    EXPECT_EQ(170u, Notes[1].value);
    EXPECT_EQ((DWORD)IO_LOOKUP, io->ioState);
    ASSERT_TRUE(PumpUntil([](void *) { return CountNotes(IO_CONNECT_DONE) == 2; }, NULL, 10000)) << Describe();
    EXPECT_EQ(0u, Notes.back().value);
    ASSERT_TRUE(PumpUntil(ServerAccepted, &server, 5000));

    Notes.clear();
    // The same 170 answer while connected, and the existing connection still delivers data
    // afterwards.
    Connect(&host);
    ASSERT_EQ(1u, Notes.size());
    EXPECT_EQ(170u, Notes[0].value);
    EXPECT_EQ((DWORD)IO_CONNECTED, io->ioState);
    Notes.clear();
    ServerSend(Bytes{ 'o', 'k' });
    ASSERT_TRUE(PumpUntil([](void *) { return ReceivedData().size() >= 2; }, NULL, 5000));
    EXPECT_EQ((Bytes{ 'o', 'k' }), ReceivedData());
}

TEST_F(IoWindow, DisconnectWhileIdleAnswersClosedZero)
{
    // Disconnecting with nothing to end still answers IO_CLOSED with 0.
    Disconnect();
    ASSERT_EQ(1u, Notes.size());
    EXPECT_EQ((UINT)IO_CLOSED, Notes[0].code);
    EXPECT_EQ(0u, Notes[0].value);
    ExpectIdleWithoutChannel();
}

TEST_F(IoWindow, DisconnectDuringLookupEndsIt)
{
    for (const char *address : { "localhost", "127.0.0.1" }) {
        SCOPED_TRACE(address);
        Notes.clear();
        strcpy(host.Address, address);
        Connect(&host);
        ASSERT_EQ((DWORD)IO_LOOKUP, io->ioState);
        Disconnect();
        ExpectIdleWithoutChannel();
        // After a disconnect during a look-up, only the look-up status and IO_CLOSED 0 may be
        // recorded, even once the look-up answers.
        PumpFor(300);   // the look-up answer, if any, must change nothing
        ASSERT_EQ(2u, Notes.size()) << Describe();
        EXPECT_EQ((UINT)IO_STATUS, Notes[0].code);
        EXPECT_EQ((UINT)IO_CLOSED, Notes[1].code);
        EXPECT_EQ(0u, Notes[1].value);
        ExpectIdleWithoutChannel();
    }
}

static bool RecordBufferUntouched(IoConnection *io)
{
    // True while every byte of hostBuffer still holds the 0xA5 marker written before the first
    // disconnect.
    for (size_t i = 0; i < sizeof io->hostBuffer; i++)
        if ((BYTE)io->hostBuffer[i] != 0xA5)
            return false;
    return true;
}

static bool NoLookupsLeft(void *context)
{
    // True once no look-up block is listed, meaning the cancelled one has been answered and freed
    // as well.
    return ((IoConnection *)context)->lookups == NULL;
}

// Wine answers a cancelled look-up all the same (its cancel only reports
// success): the answer goes into that look-up's own block, which is freed
// then, and nothing of the next connection is written.
TEST_F(IoWindow, CancelledLookupIsAnsweredIntoItsOwnBlock)
{
    strcpy(host.Address, "localhost");
    Connect(&host);
    ASSERT_EQ((DWORD)IO_LOOKUP, io->ioState);
    // Each look-up has a block in the lookups list whose task matches lookupTask.
    IoLookup *first = io->lookups;
    ASSERT_TRUE(first != NULL);
    EXPECT_EQ(first->task, io->lookupTask);
    memset(io->hostBuffer, 0xA5, sizeof io->hostBuffer);
    // Disconnect clears lookupTask. The block of the cancelled look-up stays listed until its
    // answer arrives, which NoLookupsLeft waits for below.
    Disconnect();
    EXPECT_TRUE(io->lookupTask == NULL);

    Notes.clear();
    Connect(&host);
    ASSERT_EQ((DWORD)IO_LOOKUP, io->ioState);
    IoLookup *second = io->lookups;
    ASSERT_TRUE(second != NULL);
    EXPECT_EQ(second->task, io->lookupTask);
    ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 10000)) << Describe();
    EXPECT_EQ(0u, Notes.back().value);
    ASSERT_TRUE(PumpUntil(ServerAccepted, &server, 5000));
    EXPECT_TRUE(PumpUntil(NoLookupsLeft, io, 10000));
    PumpFor(100);
    EXPECT_EQ(1, CountNotes(IO_CONNECT_DONE)) << Describe();
    EXPECT_EQ(0, CountNotes(IO_CLOSED)) << Describe();
    EXPECT_EQ((DWORD)IO_CONNECTED, io->ioState);
    // Neither look-up answer was written into hostBuffer.
    EXPECT_TRUE(RecordBufferUntouched(io));
}

TEST_F(IoWindow, DisconnectWhileConnectingEndsIt)
{
    Connect(&host);
    ASSERT_TRUE(PumpUntil([](void *) { return Notes.size() >= 2; }, NULL, 5000));
    // On loopback the connect may finish before the two notes are seen, so the disconnect case is
    // checked only when still IO_CONNECTING.
    if (io->ioState == IO_CONNECTING) {
        Disconnect();
        PumpFor(300);
        ASSERT_EQ(3u, Notes.size()) << Describe();
        EXPECT_EQ((UINT)IO_CLOSED, Notes[2].code);
        ExpectIdleWithoutChannel();
    }
}

TEST_F(IoWindow, NothingAfterClosedFromStaleEvents)
{
    ConnectToServer();
    HANDLE old = io->channel;
    ServerSend(Bytes{ 'x' });
    shutdown(server.peer, 1);
    // Queued before the close: removed with the channel, since the next
    // socket may get the same handle.
    PostMessageA(ioWin, WM_IO_EVENT, (WPARAM)old, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    PostMessageA(ioWin, WM_IO_HOSTFOUND, 0, 0);
    Disconnect();
    MSG queued;
    EXPECT_FALSE(PeekMessageA(&queued, ioWin, WM_IO_HOSTFOUND, WM_IO_EVENT, PM_NOREMOVE));
    // What Winsock may still have queued for the old socket, and more of it.
    const LPARAM events[] = { WSAMAKESELECTREPLY(FD_READ, 0), WSAMAKESELECTREPLY(FD_WRITE, 0),
                              WSAMAKESELECTREPLY(FD_CONNECT, 0), WSAMAKESELECTREPLY(FD_CONNECT, WSAECONNREFUSED),
                              WSAMAKESELECTREPLY(FD_CLOSE, 0), WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET) };
    // Events for the old socket and look-up answers posted after the close must produce no
    // notification at all.
    for (LPARAM event : events)
        PostMessageA(ioWin, WM_IO_EVENT, (WPARAM)old, event);
    PostMessageA(ioWin, WM_IO_HOSTFOUND, 0, 0);
    PostMessageA(ioWin, WM_IO_HOSTFOUND, 0, WSAMAKEASYNCREPLY(0, WSAHOST_NOT_FOUND));
    PumpFor(300);
    // The only note left is the IO_CLOSED 0 from Disconnect itself.
    ASSERT_EQ(1u, Notes.size()) << Describe();
    EXPECT_EQ((UINT)IO_CLOSED, Notes[0].code);
    EXPECT_EQ(0u, Notes[0].value);
    ExpectIdleWithoutChannel();
}

TEST_F(IoWindow, StaleCloseOfTheOldSocketDoesNotEndTheNextConnection)
{
    ConnectToServer();
    HANDLE old = io->channel;
    // A reset and a refusal are queued for the old socket. The new socket, whose handle value may
    // be the same, must not be ended by them.
    PostMessageA(ioWin, WM_IO_EVENT, (WPARAM)old, WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET));
    PostMessageA(ioWin, WM_IO_EVENT, (WPARAM)old, WSAMAKESELECTREPLY(FD_CONNECT, WSAECONNREFUSED));
    Disconnect();

    TestServer second;
    // A separate server on the stack, stopped at the end of the test. The fixture's own server is
    // still stopped by TearDown.
    ASSERT_TRUE(StartServer(&second, true, 0));
    host.NetworkPort = second.port;
    Notes.clear();
    Connect(&host);
    printf("old socket %p, new socket %p\n", old, io->channel);
    ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 5000)) << Describe();
    PumpFor(200);
    EXPECT_EQ(1, CountNotes(IO_CONNECT_DONE)) << Describe();
    EXPECT_EQ(0, CountNotes(IO_CLOSED)) << Describe();
    EXPECT_EQ((DWORD)IO_CONNECTED, io->ioState);
    Disconnect();
    StopServer(&second);
}

TEST_F(IoWindow, SendIsIgnoredUntilConnected)
{
    strcpy(host.Address, "localhost");
    Connect(&host);
    // Sends during a look-up and after a disconnect leave the ring empty, with 4095 free.
    Send(Pattern(10, 6));
    EXPECT_EQ(4095, io->sendFree);
    EXPECT_EQ(io->sendHead, io->sendTail);
    Disconnect();
    Send(Pattern(10, 6));
    EXPECT_EQ(4095, io->sendFree);
}

TEST_F(IoWindow, DestroyWhileConnectedClosesTheSocketSilently)
{
    ConnectToServer();
    // Destroying the window while connected sends no notification, yet the server sees the
    // connection end.
    DestroyWindow(ioWin);
    EXPECT_TRUE(Notes.empty()) << Describe();
    EXPECT_TRUE(PumpUntil(ServerPeerEnded, &server, 5000));
    PumpFor(100);
    EXPECT_TRUE(Notes.empty()) << Describe();
}

// Everything queued, taken out as a writer takes it.
static Bytes DrainAsAWriter(IoConnection *io)
{
    Bytes out;
    EnterCriticalSection(&io->lock);
    LONG piece;
    // IoRingPiece gives the contiguous run from the head and IoRingConsume removes it. The loop
    // ends only when no run is left, which the tests below expect to include the overflow bytes.
    while ((piece = IoRingPiece(io)) > 0) {
        out.insert(out.end(), io->sendRing + io->sendHead, io->sendRing + io->sendHead + piece);
        IoRingConsume(io, piece);
    }
    LeaveCriticalSection(&io->lock);
    return out;
}

TEST_F(IoWindow, QueueWrapsAtTheRingEndAndKeepsWhatDoesNotFitInOrder)
{
    // Idle: no channel, so queued bytes stay where they are.
    Bytes big = Pattern(4096, 7);
    // With no channel nothing is passed on. 4095 bytes fill the ring, leaving 0 free, and the
    // 4096th byte goes to the overflow.
    IoQueueSend(io, big.data(), 4096);
    EXPECT_EQ(0, io->sendFree);
    EXPECT_EQ(1, io->overflowLength);
    EXPECT_EQ(4096, Queued(io));
    // A zero-length queue with a NULL pointer changes nothing.
    IoQueueSend(io, NULL, 0);
    EXPECT_EQ(4096, Queued(io));
    EXPECT_EQ(big, DrainAsAWriter(io));
    EXPECT_EQ(0, Queued(io));

    EnterCriticalSection(&io->lock);
    io->sendHead = io->sendTail = 4000;
    LeaveCriticalSection(&io->lock);
    Bytes block = Pattern(200, 8);
    // From 4000, 96 bytes reach the ring end (4096 - 4000) and 104 wrap to the start. The tail
    // becomes 104 and the free space 4095 - 200 = 3895.
    IoQueueSend(io, block.data(), (DWORD)block.size());
    EXPECT_EQ(104, io->sendTail);
    EXPECT_EQ(3895, io->sendFree);
    EXPECT_TRUE(memcmp(io->sendRing + 4000, block.data(), 96) == 0);
    EXPECT_TRUE(memcmp(io->sendRing, block.data() + 96, 104) == 0);
    EnterCriticalSection(&io->lock);
    // The first run stops at the ring end. After consuming it the head wraps to 0 and the
    // remaining 104 bytes form the next run.
    EXPECT_EQ(96, IoRingPiece(io));
    IoRingConsume(io, 96);
    EXPECT_EQ(0, io->sendHead);
    EXPECT_EQ(104, IoRingPiece(io));
    IoRingConsume(io, 104);
    EXPECT_EQ(0, IoRingPiece(io));
    EXPECT_EQ(4095, io->sendFree);
    LeaveCriticalSection(&io->lock);

    // A full ring: later bytes wait behind it, even those that would fit
    // once the ring moves, and come out in the order they were queued.
    Bytes expected;
    // Pieces of 1000 to 1039 bytes add up to 40780. At i == 10, 500 bytes leave the ring head, so
    // 40280 remain expected, with every later piece still behind the older ones.
    for (int i = 0; i < 40; i++) {
        Bytes piece = Pattern(1000 + i, 20 + i);
        IoQueueSend(io, piece.data(), (DWORD)piece.size());
        expected.insert(expected.end(), piece.begin(), piece.end());
        if (i == 10) {
            EnterCriticalSection(&io->lock);
            IoRingConsume(io, 500);
            LeaveCriticalSection(&io->lock);
            expected.erase(expected.begin(), expected.begin() + 500);
        }
    }
    EXPECT_EQ((LONG)expected.size(), Queued(io));
    Bytes out = DrainAsAWriter(io);
    EXPECT_TRUE(out == expected) << out.size() << " of " << expected.size();
    // Sends while not connected are ignored, whatever their count.
    SendMessageA(ioWin, WM_IO_SEND, (WPARAM)0xFFFFFFFF, (LPARAM)block.data());
    EXPECT_EQ(0, Queued(io));
}

// --- serial and modem through the channel double ---

TEST_F(IoWindow, SerialOpenFailureGivesTheSystemError)
{
    host.HostType = HOST_SERIAL;
    SerialOpenError = ERROR_FILE_NOT_FOUND;
    Connect(&host);
    ASSERT_EQ(1u, Notes.size());
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Notes[0].code);
    EXPECT_EQ((DWORD_PTR)ERROR_FILE_NOT_FOUND, Notes[0].value);
    ExpectIdleWithoutChannel();
}

TEST_F(IoWindow, SerialHostIsConnectedWithinTheRequest)
{
    host.HostType = HOST_SERIAL;
    Connect(&host);
    ASSERT_EQ(1u, Notes.size());
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Notes[0].code);
    EXPECT_EQ(0u, Notes[0].value);
    EXPECT_EQ((DWORD)IO_CONNECTED, io->ioState);

    HANDLE wake = io->wakeEvent;
    ASSERT_TRUE(wake != NULL);
    Send(Pattern(10, 10));
    // A 10-byte send leaves 4085 free and signals the wake event, since no socket event exists for
    // this channel.
    EXPECT_EQ(4085, io->sendFree);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(wake, 0));

    Notes.clear();
    Disconnect();
    EXPECT_EQ(1, SerialCloses);
    // Disconnect closes the channel once and empties the queue.
    EXPECT_EQ(4095, io->sendFree);   // nothing queued reaches the next connection
    ASSERT_EQ(1u, Notes.size());
    EXPECT_EQ((UINT)IO_CLOSED, Notes[0].code);
    ExpectIdleWithoutChannel();
}

TEST_F(IoWindow, ModemOutcomeArrivesAsPostedEvents)
{
    struct Row {
        LPARAM event;
        UINT code;
        DWORD_PTR value;
        DWORD state;
    };
    const Row rows[] = {
        { WSAMAKESELECTREPLY(FD_CONNECT, 0), IO_CONNECT_DONE, 0, IO_CONNECTED },
        { WSAMAKESELECTREPLY(FD_CONNECT, ERROR_NOT_READY), IO_CONNECT_DONE, ERROR_NOT_READY, IO_IDLE },
        // The line ending before it was up is a failure, even without an error.
        { WSAMAKESELECTREPLY(FD_CLOSE, 0), IO_CONNECT_DONE, ERROR_NOT_READY, IO_IDLE },
    };
    host.HostType = HOST_MODEM;
    for (const Row &row : rows) {
        Notes.clear();
        Connect(&host);
        // A modem connect sends no notes and stops in IO_OPENING. The test then sets IO_DIALING
        // itself, and sends made in that state are ignored.
        EXPECT_TRUE(Notes.empty()) << Describe();
        EXPECT_EQ((DWORD)IO_OPENING, io->ioState);
        io->ioState = IO_DIALING;   // as the dialogue does
        Send(Pattern(10, 11));
        EXPECT_EQ(4095, io->sendFree);
        // An event of another handle is not this channel's.
        PostMessageA(ioWin, WM_IO_EVENT, (WPARAM)io->wakeEvent, row.event);
        PostMessageA(ioWin, WM_IO_EVENT, (WPARAM)io->channel, row.event);
        ASSERT_TRUE(PumpUntil(HasConnectDone, NULL, 5000));
        PumpFor(50);
        ASSERT_EQ(1u, Notes.size()) << Describe();
        EXPECT_EQ(row.code, Notes[0].code);
        EXPECT_EQ(row.value, Notes[0].value);
        EXPECT_EQ(row.state, io->ioState);
        // After a connected outcome, a later FD_CLOSE on the channel ends the connection with
        // IO_CLOSED 0.
        if (io->ioState == IO_CONNECTED) {
            Notes.clear();
            PostMessageA(ioWin, WM_IO_EVENT, (WPARAM)io->channel, WSAMAKESELECTREPLY(FD_CLOSE, 0));
            ASSERT_TRUE(PumpUntil(HasClosed, NULL, 5000));
            EXPECT_EQ(0u, Notes[0].value);
        }
        ExpectIdleWithoutChannel();
    }
}

TEST_F(IoWindow, UnknownHostTypeFails)
{
    host.HostType = 7;
    Connect(&host);
    ASSERT_EQ(1u, Notes.size());
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Notes[0].code);
    EXPECT_NE(0u, Notes[0].value);
    ExpectIdleWithoutChannel();
    // A connect request without a host entry also fails at once with a nonzero value.
    SendMessageA(ioWin, WM_IO_CONNECT, 0, 0);
    ASSERT_EQ(2u, Notes.size());
    EXPECT_NE(0u, Notes[1].value);
}

TEST_F(IoWindow, ClosingKeepsAQuitMessageAlreadyPosted)
{
    ConnectToServer();
    // The quit request must survive the disconnect: PeekMessage still finds WM_QUIT with exit code
    // 7.
    PostQuitMessage(7);
    Disconnect();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(7u, (unsigned)msg.wParam);
}


