// A Modem host dials a fake modem: the exact dialogue, the connection, data
// and the loss of carrier; and a modem without CTS.
// ctest-env: KORVAN_FAKELINE=@KORVAN_PTYMODEM_DIR@/fakeline
// ctest-env: LD_PRELOAD=@KORVAN_PTYMODEM_DIR@/$LIB/ptylines.so
#include "modem_fixture.h"

class ModemConnect : public ModemDial {
protected:
    const char *Device() override { return "COM8"; }
};

static bool OwnerDataAtLeast(void *count)
{
    return Owner.dataCount >= (unsigned)(UINT_PTR)count;
}

static bool LineGotRefresh(void *line)
{
    return FakeLineTranscript((FakeLine *)line).find("REFRESH") != std::string::npos;
}

TEST_F(ModemConnect, DialsConnectsCarriesDataAndEndsOnCarrierLoss)
{
    // The result word comes in two reads: "\r\nCONN" and "ECT 28800\r\n".
    Ask("split 6");
    Ask("result CONNECT 28800");
    // The host greets at once; its bytes wait in the driver until the owner
    // has been told of the connection.
    Ask("banner WELCOME");
    // The call is answered after the dialogue has begun to wait for it.
    Ask("delay 4000");
    OwnerSendOnConnect = "REFRESH";
    Connect();
    ASSERT_EQ(0, WaitConnectDone(30000)) << "statuses " << Statuses();
    EXPECT_EQ((DWORD)IO_CONNECTED, IoGetRecord(ioWindow)->ioState);
    EXPECT_EQ("Preparing the modem|Initializing the modem|Dialing|Waiting for connection|", Statuses());
    // DTR up at the open, the pulse, CR, "+++", the reset, the init and the
    // dial command, and then what the owner sent when it heard of the call.
    ASSERT_TRUE(PumpUntil(LineGotRefresh, &line, 20000)) << "bytes sent at the connection stayed queued";
    EXPECT_EQ("[DTR1][DTR0][DTR1]\\r+++ATZ\\rATE0X4S7=60&C1&D2\\rATDT 42\\rREFRESH", FakeLineTranscript(&line));
    FakeLineStats stats = Stats();
    EXPECT_EQ(1u, stats.dtr);
    EXPECT_EQ(1u, stats.drops);
    // Nothing of the dialogue reached the owner, and the greeting came after
    // the connection was declared.
    ASSERT_TRUE(PumpUntil(OwnerDataAtLeast, (void *)7, 20000)) << "greeting lost";
    EXPECT_EQ("WELCOME", Owner.firstBytes);

    // Data both ways.
    Ask("reset");
    OwnerReset();
    SendMessageA(ioWindow, WM_IO_SEND, 5, (LPARAM)"hello");
    Ask("send 776f726c64");
    ASSERT_TRUE(PumpUntil(OwnerDataAtLeast, (void *)5, 20000)) << "the host's bytes did not arrive";
    EXPECT_EQ("world", Owner.firstBytes);
    EXPECT_EQ("hello", FakeLineTranscript(&line));

    // Carrier lost: the connection ends with IO_CLOSED 0 and DTR drops.
    size_t before = Owner.events.size();
    Ask("lines cd=0");
    ASSERT_TRUE(OwnerWait(IO_CLOSED, 20000)) << "the lost carrier went unnoticed";
    EXPECT_EQ(before + 1, Owner.events.size());
    EXPECT_EQ(0u, Owner.events.back().value);
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
    EXPECT_EQ(0u, Stats().dtr);
}

TEST_F(ModemConnect, CarrierLostWhileNoLineWaitIsUnderWayEndsTheConnection)
{
    Connect();
    ASSERT_EQ(0, WaitConnectDone(30000)) << "statuses " << Statuses();
    // The carrier drops while the I/O thread hands over these bytes; the
    // next line wait begins with the carrier already off.
    OwnerDropCarrierOnData = &line;
    Ask("send 41");
    ASSERT_TRUE(OwnerWait(IO_CLOSED, 20000)) << "the lost carrier went unnoticed";
    EXPECT_EQ(0u, Owner.events.back().value);
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
    EXPECT_EQ(0u, Stats().dtr);
}

TEST_F(ModemConnect, ModemWithoutCtsFailsWith21)
{
    Ask("lines cts=0");
    Connect();
    EXPECT_EQ(21, WaitConnectDone(10000));
    EXPECT_EQ("Preparing the modem|", Statuses());
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
    EXPECT_EQ("[DTR1][DTR0][DTR1][DTR0]", FakeLineTranscript(&line)) << "nothing sent, DTR dropped at the close";
}

TEST_F(ModemConnect, CommandThatCannotBeWrittenFailsWith21)
{
    // The line goes away after the lone CR, so "+++" cannot be written.
    Ask("hangup 1");
    Connect();
    EXPECT_EQ(21, WaitConnectDone(20000));
    EXPECT_EQ("Preparing the modem|", Statuses());
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
    EXPECT_EQ(-1, OwnerFind(IO_CLOSED));
}
