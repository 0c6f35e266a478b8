#ifndef KORVAN_COMM_SERIAL_H
#define KORVAN_COMM_SERIAL_H
#include <windows.h>

struct IoConnection;

// Opens and configures the device of the host in io->hostCopy and starts the
// I/O thread. False on failure, with the system error in GetLastError().
bool OpenSerialPort(IoConnection *io);
DWORD WINAPI SerialIoThread(LPVOID record);
void CloseSerialPort(IoConnection *io);
#endif
