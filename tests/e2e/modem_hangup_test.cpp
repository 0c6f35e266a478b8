// Disconnecting while the modem dialogue waits for the call.
// ctest-env: KORVAN_FAKELINE=@KORVAN_PTYMODEM_DIR@/fakeline
// ctest-env: LD_PRELOAD=@KORVAN_PTYMODEM_DIR@/$LIB/ptylines.so
#include "modem_fixture.h"

class ModemHangup : public ModemDial {
protected:
    const char *Device() override { return "COM10"; }
};

TEST_F(ModemHangup, DisconnectWhileWaitingForConnectionPostsNothingAndDropsDtr)
{
    Ask("result -");
    Connect();
    ASSERT_TRUE(PumpUntil(OwnerStatusSeen, (void *)"Waiting for connection", 30000)) << Statuses();
    // Returns only once the I/O thread has ended.
    SendMessageA(ioWindow, WM_IO_DISCONNECT, 0, 0);
    ASSERT_EQ((UINT)IO_CLOSED, Owner.events.back().code);
    EXPECT_EQ(0u, Owner.events.back().value);
    size_t count = Owner.events.size();
    PumpFor(1000);
    EXPECT_EQ(count, Owner.events.size()) << "something came after IO_CLOSED";
    EXPECT_EQ(-1, OwnerFind(IO_CONNECT_DONE));
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
    EXPECT_EQ(0u, Stats().dtr);
    // Nothing more went to the modem; the close hung it up with DTR.
    std::string transcript = FakeLineTranscript(&line);
    const std::string tail = "ATDT 42\\r[DTR0]";
    ASSERT_GE(transcript.size(), tail.size()) << transcript;
    EXPECT_EQ(tail, transcript.substr(transcript.size() - tail.size())) << transcript;
}
