#ifndef KORVAN_COMM_TELNET_SOCKET_H
#define KORVAN_COMM_TELNET_SOCKET_H
#include <windows.h>

struct IoConnection;

// False on failure, with the Winsock error in WSAGetLastError().
bool OpenTelnetSocket(IoConnection *io);
void CloseTelnetSocket(IoConnection *io);
#endif
