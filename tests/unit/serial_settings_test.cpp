// Line settings, event masks and device names of the serial channel.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include "comm/serial.h"
#include "settings/hosts.h"
#include "settings/options.h"

// One row of expectations: the host type, terminal type and baud passed to SerialLineSettings, and
// the DCB values it must produce for them.
struct LineCase {
    DWORD hostType, termType, baud;
    BYTE byteSize, parity;
    char xon, xoff;
    BOOL ctsFlow;
    DWORD rts;
};

TEST(SerialLineSettings, ByHostTypeAndTerminalType)
{
    // Each host type is paired with both terminal types. The terminal type sets byte size, parity
    // and the XON/XOFF characters, while the host type sets CTS flow and RTS control.
    const LineCase cases[] = {
        { HOST_SERIAL, TERM_KORVAN, 9600, 8, NOPARITY, 0x65, 0x67, FALSE, RTS_CONTROL_ENABLE },
        { HOST_SERIAL, TERM_VT100, 19200, 7, EVENPARITY, 0x11, 0x13, FALSE, RTS_CONTROL_ENABLE },
        { HOST_MODEM, TERM_KORVAN, 38400, 8, NOPARITY, 0x65, 0x67, TRUE, RTS_CONTROL_HANDSHAKE },
        { HOST_MODEM, TERM_VT100, 2400, 7, EVENPARITY, 0x11, 0x13, TRUE, RTS_CONTROL_HANDSHAKE },
    };
    for (const LineCase &c : cases) {
        DCB dcb;
        memset(&dcb, 0xFF, sizeof dcb);  // the driver's values: all bits set
        // Set again after the fill, which would otherwise leave DCBlength all ones.
        dcb.DCBlength = sizeof dcb;
        SerialLineSettings(&dcb, c.hostType, c.termType, c.baud);
        // Tags any failure below with the row's host and terminal type, since all four rows run
        // inside one test.
        SCOPED_TRACE(testing::Message() << "host type " << c.hostType << " terminal " << c.termType);
        EXPECT_EQ(c.baud, dcb.BaudRate);
        EXPECT_EQ(c.byteSize, dcb.ByteSize);
        EXPECT_EQ(c.parity, dcb.Parity);
        EXPECT_EQ(ONESTOPBIT, dcb.StopBits);
        EXPECT_EQ(c.xon, dcb.XonChar);
        EXPECT_EQ(c.xoff, dcb.XoffChar);
        // Apart from CTS flow and RTS control, these flags are the same for every row: binary
        // mode, DTR enabled, XON/XOFF on input only, and no DSR, error, null or abort handling.
        EXPECT_EQ(1u, dcb.fBinary);
        EXPECT_EQ((DWORD)c.ctsFlow, dcb.fOutxCtsFlow);
        EXPECT_EQ(0u, dcb.fOutxDsrFlow);
        EXPECT_EQ((DWORD)DTR_CONTROL_ENABLE, dcb.fDtrControl);
        EXPECT_EQ(c.rts, dcb.fRtsControl);
        EXPECT_EQ(0u, dcb.fDsrSensitivity);
        EXPECT_EQ(0u, dcb.fOutX);
        EXPECT_EQ(1u, dcb.fInX);
        EXPECT_EQ(0u, dcb.fErrorChar);
        EXPECT_EQ(0u, dcb.fNull);
        EXPECT_EQ(0u, dcb.fAbortOnError);
        // Fields the table does not name keep the driver's values.
        EXPECT_EQ(0xFFFF, dcb.XonLim);
        EXPECT_EQ(0xFFFF, dcb.XoffLim);
        EXPECT_EQ((char)0xFF, dcb.ErrorChar);
        EXPECT_EQ((char)0xFF, dcb.EofChar);
        EXPECT_EQ((char)0xFF, dcb.EvtChar);
        // fTXContinueOnXoff is a one-bit field, so the 0xFF fill reads back as 1.
        EXPECT_EQ(1u, dcb.fTXContinueOnXoff);
    }
}

TEST(SerialLineSettings, EventMasks)
{
    EXPECT_EQ((DWORD)(EV_RXCHAR | EV_ERR), SerialEventMask(HOST_SERIAL));
    EXPECT_EQ((DWORD)(EV_RXCHAR | EV_RLSD | EV_ERR), SerialEventMask(HOST_MODEM));
    // The same masks as raw numbers: EV_RXCHAR 0x01 with EV_ERR 0x80 gives 0x81, and adding
    // EV_RLSD 0x20 gives 0xA1.
    EXPECT_EQ(0x81u, SerialEventMask(HOST_SERIAL));
    EXPECT_EQ(0xA1u, SerialEventMask(HOST_MODEM));
}

TEST(SerialDevicePath, NamesBecomeDevicePaths)
{
    // A name that already has the "\\.\" prefix is kept as it is, and an empty name yields the
    // prefix alone.
    struct { const char *device; int size; const char *path; } cases[] = {
        { "COM1", 64, "\\\\.\\COM1" },
        { "COM12", 64, "\\\\.\\COM12" },
        { "\\\\.\\COM3", 64, "\\\\.\\COM3" },
        { "", 64, "\\\\.\\" },
        { "COM1234567", 8, "\\\\.\\COM" },
        { "COM1", 3, "\\\\" },
    };
    for (const auto &c : cases) {
        char path[80];
        memset(path, 'x', sizeof path);
        // Output is cut to size - 1 characters plus the terminator. With size 8, the 4-character
        // prefix and "COM" fill 7 bytes; with size 3, only two backslashes fit.
        SerialDevicePath(c.device, path, c.size);
        EXPECT_STREQ(c.path, path) << c.device << " in " << c.size;
        // The 'x' fill shows whether the byte at index size was written.
        EXPECT_EQ('x', path[c.size]) << "written past the output";
    }
}
