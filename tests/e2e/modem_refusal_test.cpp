// A Modem host whose call fails: a refusal word or no answer in time.
// ctest-env: KORVAN_FAKELINE=@KORVAN_PTYMODEM_DIR@/fakeline
// ctest-env: LD_PRELOAD=@KORVAN_PTYMODEM_DIR@/$LIB/ptylines.so
#include "modem_fixture.h"

class ModemRefusal : public ModemDial {
protected:
    const char *Device() override { return "COM9"; }
};

// The fake modem is told to answer the dial with BUSY, so the call ends after the Waiting for
// connection status with result 21 and the line left idle with DTR low.
TEST_F(ModemRefusal, BusyFailsWith21)
{
    Ask("result BUSY");
    Connect();
    EXPECT_EQ(21, WaitConnectDone(30000));
    EXPECT_EQ("Preparing the modem|Initializing the modem|Dialing|Waiting for connection|", Statuses());
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
    EXPECT_EQ(0u, Stats().dtr);
}

TEST_F(ModemRefusal, NoAnswerWithinTheConnectTimeoutFailsWith21)
{
    // Two seconds to wait for an answer, while "result -" keeps the fake modem silent. The clock
    // starts only once Waiting for connection is seen, which is after dialing began, so the check
    // below allows 1500 ms rather than the full 2000.
    Options.ConnectTimeout = 2;
    Ask("result -");
    Connect();
    ASSERT_TRUE(PumpUntil(OwnerStatusSeen, (void *)"Waiting for connection", 30000)) << Statuses();
    DWORD waitingSince = GetTickCount();
    EXPECT_EQ(21, WaitConnectDone(10000));
    EXPECT_GE(GetTickCount() - waitingSince, 1500u) << "gave up before the connect timeout";
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
}
