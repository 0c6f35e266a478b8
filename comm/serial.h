#ifndef KORVAN_COMM_SERIAL_H
#define KORVAN_COMM_SERIAL_H
#include <windows.h>

struct IoConnection;

// Opens and configures the device of the host in io->hostCopy and starts the
// I/O thread. False on failure, with the system error in GetLastError().
bool OpenSerialPort(IoConnection *io);
DWORD WINAPI SerialIoThread(LPVOID record);
void CloseSerialPort(IoConnection *io);

// Line events watched: received character and line error, plus carrier
// changes on a modem line.
enum { SERIAL_EVENTS_LINE = 0x81, SERIAL_EVENTS_MODEM = 0xA1 };
enum { SERIAL_QUEUE_SIZE = 4096 };
// Pause before writing again after a write that moved nothing.
enum { SERIAL_WRITE_RETRY_MS = 10 };

// Changes the driver's line settings for a host type and terminal type;
// fields not named by the table of settings keep the driver's values.
void SerialLineSettings(DCB *dcb, DWORD hostType, DWORD termType, DWORD baudRate);
DWORD SerialEventMask(DWORD hostType);
// "COM1" becomes "\\.\COM1" (so COM10 and above open too); a name that
// already starts with a backslash is kept. The output is always terminated.
void SerialDevicePath(const char *device, char *path, int size);

// Used by the I/O thread and the modem dialogue, on the I/O thread only.
// Starts WaitCommEvent on eventOverlapped; true while it is pending or done.
bool SerialStartLineWait(IoConnection *io, DWORD *events);
// Ends a pending WaitCommEvent (so *events is no longer written) and resets
// its event.
void SerialEndLineWait(IoConnection *io, bool waiting);
// After a line event: clears line errors and, on a received character,
// reads what is queued (at most IO_RECV_SIZE bytes) into recvBuffer. Returns the
// number of bytes read.
DWORD SerialReadQueued(IoConnection *io, DWORD events);
// Sends a notification to the owner from the I/O thread; dropped once the
// channel is being closed.
void SerialNotifyOwner(IoConnection *io, UINT code, DWORD_PTR value, BYTE *data);
#endif
