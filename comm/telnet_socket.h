#ifndef KORVAN_COMM_TELNET_SOCKET_H
#define KORVAN_COMM_TELNET_SOCKET_H
#include <windows.h>

struct IoConnection;

// False on failure, with the Winsock error in WSAGetLastError().
bool OpenTelnetSocket(IoConnection *io);
void CloseTelnetSocket(IoConnection *io);

// Reports "Looking up host: %1" and resolves hostCopy.Address: a dotted
// address at once, a name asynchronously; both answer with WM_IO_HOSTFOUND.
// False (error in WSAGetLastError()) when the look-up cannot be started.
bool StartHostLookup(IoConnection *io);

// WM_IO_HOSTFOUND: the address is known (or not); starts the TCP connect.
// An answer to an earlier look-up only frees that look-up's block.
void TelnetHostFound(IoConnection *io, WPARAM task, LPARAM reply);
// FD_CONNECT without error: turns off the coalescing of small writes.
void TelnetSocketConnected(IoConnection *io);
// FD_READ: one recv, delivered as IO_DATA while connected.
void TelnetSocketRead(IoConnection *io);
// FD_CLOSE while connected: hands over what the host sent before closing.
void TelnetSocketDrain(IoConnection *io);
// FD_WRITE: sends from the ring until it is empty or the socket is full.
void TelnetSocketWrite(IoConnection *io);
// The window is going: look-ups still waiting for their answer keep their
// blocks, which Winsock may yet write, for the rest of the process.
void TelnetAbandonLookups(IoConnection *io);
#endif
