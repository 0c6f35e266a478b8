#ifndef KORVAN_COMM_MODEM_H
#define KORVAN_COMM_MODEM_H
#include <windows.h>

struct IoConnection;

// The modem dialogue, run on the serial I/O thread before its I/O loop.
void DialModem(IoConnection *io);
#endif
