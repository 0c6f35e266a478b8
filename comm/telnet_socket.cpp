#include "comm/telnet_socket.h"
#include <winsock.h>
#include <string.h>
#include "app/msgbox.h"
#include "comm/iowin.h"
#include "res/resource.h"

static SOCKET TelnetSocketOf(IoConnection *io)
{
    // The socket lives in io->channel as a HANDLE-sized value; 0 there means no socket is open.
    return (SOCKET)(UINT_PTR)io->channel;
}

bool OpenTelnetSocket(IoConnection *io)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        io->channel = 0;
        return false;
    }
    // WSAAsyncSelect also makes the socket non-blocking. The error is saved before closesocket,
    // which may overwrite it, and is set again for the caller.
    if (WSAAsyncSelect(s, io->window, WM_IO_EVENT, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) == SOCKET_ERROR) {
        int error = WSAGetLastError();
        closesocket(s);
        io->channel = 0;
        WSASetLastError(error);
        return false;
    }
    io->channel = (HANDLE)(UINT_PTR)s;
    return true;
}

void CloseTelnetSocket(IoConnection *io)
{
    if (!io->channel)
        return;
    // A name look-up still running is cancelled. Its block stays in io->lookups; because
    // io->lookupTask is cleared, a late answer is not taken as current.
    if (io->lookupTask) {
        WSACancelAsyncRequest(io->lookupTask);
        io->lookupTask = 0;
    }
    SOCKET s = TelnetSocketOf(io);
    // Notifications stop before the socket closes, so no new WM_IO_EVENT names a dead socket. Then
    // 1 (send direction) tells the host that nothing more comes.
    WSAAsyncSelect(s, io->window, 0, 0);
    shutdown(s, 1);
    closesocket(s);
    io->channel = 0;
    // The next socket starts with sending allowed.
    io->socketFull = 0;
}

// A dotted address gets the same host entry a name look-up would give.
static void TelnetFillHostEntry(IoConnection *io, unsigned long address)
{
    // The list points into the same block, so the entry stays valid only where it is, in
    // io->hostBuffer. The hostent comes first, so TelnetHostAddress can read the block as a plain
    // hostent.
    struct DottedHost {
        hostent entry;
        char *list[2];
        unsigned long address;
    };
    static_assert(sizeof(DottedHost) <= sizeof io->hostBuffer, "host buffer too small");
    DottedHost *host = (DottedHost *)io->hostBuffer;
    memset(host, 0, sizeof *host);
    host->address = address;
    host->list[0] = (char *)&host->address;
    host->list[1] = NULL;
    host->entry.h_addrtype = AF_INET;
    host->entry.h_length = 4;
    host->entry.h_addr_list = host->list;
}

bool StartHostLookup(IoConnection *io)
{
    // The state is set before the status goes out, because the owner's handler may end or reopen
    // the request. Comparing state and channel afterwards detects that.
    io->ioState = IO_LOOKUP;
    HANDLE channel = io->channel;
    IoSendStatus(io, IDS_LOOKING_UP, io->hostCopy.Address);
    if (io->ioState != IO_LOOKUP || io->channel != channel)
        return true;   // the owner ended the request meanwhile

    if (IsDottedNumber(io->hostCopy.Address)) {
        TelnetFillHostEntry(io, inet_addr(io->hostCopy.Address));
        // wParam 0 marks the answer as the one in hostBuffer. TelnetHostFound treats it as current
        // only while io->lookupTask is 0. A failed post turns the Windows error into the Winsock
        // error callers read.
        if (!PostMessageA(io->window, WM_IO_HOSTFOUND, 0, 0)) {
            WSASetLastError((int)GetLastError());
            return false;
        }
        return true;
    }
    // Each name look-up gets its own zeroed block, because Winsock writes the answer into
    // lookup->entry later. A block never moves or is reused while its task may still answer.
    IoLookup *lookup = (IoLookup *)LocalAlloc(LPTR, sizeof(IoLookup));
    if (!lookup) {
        WSASetLastError(WSAENOBUFS);
        return false;
    }
    lookup->task = WSAAsyncGetHostByName(io->window, WM_IO_HOSTFOUND, io->hostCopy.Address,
                                         lookup->entry, sizeof lookup->entry);
    if (!lookup->task) {
        int error = WSAGetLastError();
        LocalFree(lookup);
        WSASetLastError(error);
        return false;
    }
    lookup->next = io->lookups;
    io->lookups = lookup;
    io->lookupTask = lookup->task;
    return true;
}

// Takes the look-up of a task out of the list of those still waiting.
static IoLookup *TelnetTakeLookup(IoConnection *io, HANDLE task)
{
    // Walking the links rather than the nodes unlinks the head and inner nodes the same way.
    for (IoLookup **link = &io->lookups; *link; link = &(*link)->next) {
        IoLookup *lookup = *link;
        if (lookup->task == task) {
            *link = lookup->next;
            return lookup;
        }
    }
    return NULL;
}

// Never freed: Winsock may still write into them.
static IoLookup *AbandonedLookups;

// io->lookupTask is cleared, so no look-up is taken as current after the window goes.
void TelnetAbandonLookups(IoConnection *io)
{
    while (io->lookups) {
        IoLookup *lookup = io->lookups;
        io->lookups = lookup->next;
        lookup->next = AbandonedLookups;
        AbandonedLookups = lookup;
    }
    io->lookupTask = 0;
}

// The 16-byte socket address of a host entry; false when the entry holds no
// IPv4 address.
static bool TelnetHostAddress(IoConnection *io, const char *entry, sockaddr_in *address)
{
    const hostent *host = (const hostent *)entry;
    memset(address, 0, sizeof *address);
    // Only the first IPv4 address of the entry is used.
    if (host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return false;
    address->sin_family = AF_INET;
    // The port goes into network byte order; for example, 23 becomes the bytes 0x00 0x17.
    address->sin_port = htons((u_short)io->hostCopy.NetworkPort);
    memcpy(&address->sin_addr, host->h_addr_list[0], 4);
    return true;
}

void TelnetHostFound(IoConnection *io, WPARAM task, LPARAM reply)
{
    // A name look-up's block is done with once its answer is here, whether
    // it belongs to this request or to one that has ended.
    IoLookup *lookup = task ? TelnetTakeLookup(io, (HANDLE)task) : NULL;
    // A name answer whose block is no longer listed (abandoned, or already taken) is ignored.
    if (task && !lookup)
        return;
    sockaddr_in address;
    // An answer counts only if the socket is still open, the request is still looking up, and the
    // task is the latest one. An old answer merely frees its block.
    bool current = io->channel && io->ioState == IO_LOOKUP && (HANDLE)task == io->lookupTask;
    // The address is copied out before the block is freed.
    bool known = current && TelnetHostAddress(io, lookup ? lookup->entry : io->hostBuffer, &address);
    if (lookup)
        LocalFree(lookup);
    if (!current)
        return;
    io->lookupTask = 0;
    DWORD error = WSAGETASYNCERROR(reply);
    if (error) {
        IoFailConnect(io, error);
        return;
    }
    // The same recheck follows this status message as follows the look-up's.
    io->ioState = IO_CONNECTING;
    HANDLE channel = io->channel;
    IoSendStatus(io, IDS_CONTACTING, io->hostCopy.Address);
    if (io->ioState != IO_CONNECTING || io->channel != channel)
        return;

    if (!known) {
        // An answer with no usable IPv4 address fails the request as WSANO_DATA, which
        // SshFailureTextId maps to the host-not-found text.
        IoFailConnect(io, WSANO_DATA);
        return;
    }
    // On the non-blocking socket, connect normally reports WSAEWOULDBLOCK, and the outcome arrives
    // later as FD_CONNECT. Any other error fails the request at once.
    if (connect(TelnetSocketOf(io), (const sockaddr *)&address, sizeof address) == SOCKET_ERROR) {
        int failure = WSAGetLastError();
        if (failure != WSAEWOULDBLOCK)
            IoFailConnect(io, (DWORD)failure);
    }
}

void TelnetSocketConnected(IoConnection *io)
{
    BOOL on = TRUE;
    // The result is not checked; without the option, small writes are only slower.
    setsockopt(TelnetSocketOf(io), IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof on);
}

void TelnetSocketRead(IoConnection *io)
{
    // Bytes read while not connected, and read errors such as WSAEWOULDBLOCK, deliver nothing.
    int count = recv(TelnetSocketOf(io), (char *)io->recvBuffer, sizeof io->recvBuffer, 0);
    if (count == SOCKET_ERROR || io->ioState != IO_CONNECTED)
        return;
    IoSendNotify(io, IO_DATA, (DWORD_PTR)count, io->recvBuffer);
}

void TelnetSocketDrain(IoConnection *io)
{
    HANDLE channel = io->channel;
    // The loop ends if the owner closes or reopens the channel during IoSendNotify. Otherwise it
    // ends when recv gives 0 (the host's close) or an error (nothing more for now).
    while (io->channel == channel && io->ioState == IO_CONNECTED) {
        int count = recv(TelnetSocketOf(io), (char *)io->recvBuffer, sizeof io->recvBuffer, 0);
        if (count == SOCKET_ERROR || count == 0)
            return;
        IoSendNotify(io, IO_DATA, (DWORD_PTR)count, io->recvBuffer);
    }
}

void TelnetSocketWrite(IoConnection *io)
{
    SOCKET s = TelnetSocketOf(io);
    // FD_WRITE means the socket has room again, so the full mark goes before trying.
    io->socketFull = 0;
    // The ring is shared with the queueing side under io->lock, so sendHead and the piece length
    // stay consistent while sending.
    EnterCriticalSection(&io->lock);
    LONG piece;
    while ((piece = IoRingPiece(io)) > 0) {
        // A partial send consumes only what was sent and tries the rest at once.
        int sent = send(s, (const char *)io->sendRing + io->sendHead, piece, 0);
        if (sent <= 0) {
            // Until Winsock's FD_WRITE, queueing need not try again.
            if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
                io->socketFull = 1;
            else if (sent == SOCKET_ERROR)
                IoRingClear(io);   // a broken connection shows up as FD_CLOSE
            // A send that accepts zero bytes also ends the loop, so it cannot spin.
            break;
        }
        IoRingConsume(io, sent);
    }
    LeaveCriticalSection(&io->lock);
}
