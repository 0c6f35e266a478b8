// The serial channel of a Serial host, through a real connection window,
// against a fake line on a pty.
// ctest-env: KORVAN_FAKELINE=@KORVAN_PTYMODEM_DIR@/fakeline
// ctest-env: LD_PRELOAD=@KORVAN_PTYMODEM_DIR@/$LIB/ptylines.so
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "settings/options.h"
#include "line_fixture.h"

// The same name goes to OpenLine for the fake line and to Options.LocalDevice for the channel, so
// both open one port.
static const char *const LineDevice = "COM7";

class SerialLine : public LineConnection {
protected:
    // OpenLine sets the host up as a Serial host first. The 9600 baud set here is the speed the
    // first test reads back from termios.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenLine(LineDevice, HOST_SERIAL));
        lstrcpynA(Options.LocalDevice, LineDevice, sizeof Options.LocalDevice);
        Options.LocalBaudRate = 9600;
        lstrcpynA(host.Name, "Line", sizeof host.Name);
    }
};

// Context for LineReceived: how many bytes the fake line must have counted.
struct StatsWait {
    SerialLine *test;
    FakeLine *line;
    unsigned count;
};

// Polled by PumpUntil. A failed stats query counts as not there yet.
static bool LineReceived(void *context)
{
    StatsWait *wait = (StatsWait *)context;
    FakeLineStats stats = {};
    return FakeLineGetStats(wait->line, &stats) && stats.count >= wait->count;
}

// Compares the owner's running byte total with the wanted count pointed to by the context.
static bool OwnerReceived(void *context)
{
    return Owner.dataCount >= *(unsigned *)context;
}

TEST_F(SerialLine, ConnectsAtOnceWithTheLineSettingsAndDtrHigh)
{
    Connect();
    // Done within the connect request itself.
    ASSERT_EQ(1u, Owner.events.size());
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Owner.events[0].code);
    EXPECT_EQ(0u, Owner.events[0].value);
    EXPECT_EQ((DWORD)IO_CONNECTED, IoGetRecord(ioWindow)->ioState);
    // Opening the port raises DTR on the fake line.
    EXPECT_EQ(1u, Stats().dtr);
    // KORVAN flow control characters, input flow control only.
    EXPECT_EQ("termios speed=9600 ixon=0 ixoff=1 start=65 stop=67", Ask("termios"));
}

TEST_F(SerialLine, Vt100HostUsesDc1AndDc3)
{
    host.TermType = TERM_VT100;
    Options.LocalBaudRate = 19200;
    Connect();
    ASSERT_EQ(0, OwnerFind(IO_CONNECT_DONE));
    EXPECT_EQ(0u, Owner.events[0].value);
    // Same check as above with VT100 flow characters. The values match DC1 (0x11) and DC3 (0x13),
    // against the KORVAN pair in the previous test.
    EXPECT_EQ("termios speed=19200 ixon=0 ixoff=1 start=11 stop=13", Ask("termios"));
}

TEST_F(SerialLine, PatternsOf32KilobytesArriveIntactBothWays)
{
    Connect();
    ASSERT_EQ(0, OwnerFind(IO_CONNECT_DONE));

    // Line to owner.
    std::string reply;
    // The fake line sends 32768 pattern bytes built from seed 12345, then replies with a "sent
    // count hash" line.
    ASSERT_TRUE(FakeLinePost(&line, "pattern 32768 12345"));
    unsigned wanted = 32768;
    ASSERT_TRUE(PumpUntil(OwnerReceived, &wanted, 20000)) << "received " << Owner.dataCount;
    // The reply may already be buffered or still on its way, so a try is followed by a blocking
    // read.
    ASSERT_TRUE(FakeLineTryLine(&line, &reply) || FakeLineReadLine(&line, &reply));
    unsigned sentCount = 0, sentHash = 0;
    ASSERT_EQ(2, sscanf(reply.c_str(), "sent %u %x", &sentCount, &sentHash)) << reply;
    EXPECT_EQ(32768u, Owner.dataCount);
    EXPECT_EQ(sentHash, Owner.dataHash);
    // More than one block means the data reached the owner in several deliveries, not in one read.
    EXPECT_GT(Owner.dataBlocks, 1u);

    // Owner to line, through the send ring in blocks that wrap its end.
    IoConnection *io = IoGetRecord(ioWindow);
    std::vector<BYTE> pattern(32768);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = (BYTE)((i * 7 + i / 256) & 0xFF);
    size_t offset = 0;
    const DWORD block = 1500;
    DWORD start = GetTickCount();
    // Sends 1500-byte blocks: 21 full ones and a last of 1268 bytes. A block goes only when
    // sendFree holds all of it; otherwise the loop pumps so the ring drains. The ring is 4096
    // bytes, so blocks cross its end. The loop gives up after 20 s and the offset check fails.
    while (offset < pattern.size() && GetTickCount() - start < 20000) {
        DWORD count = (DWORD)(pattern.size() - offset < block ? pattern.size() - offset : block);
        if (io->sendFree < (LONG)count) {
            PumpFor(5);
            continue;
        }
        SendMessageA(ioWindow, WM_IO_SEND, count, (LPARAM)&pattern[offset]);
        offset += count;
    }
    ASSERT_EQ(pattern.size(), offset);
    StatsWait wait = { this, &line, 32768 };
    ASSERT_TRUE(PumpUntil(LineReceived, &wait, 20000));
    FakeLineStats stats = Stats();
    EXPECT_EQ(32768u, stats.count);
    EXPECT_EQ(FakeLineHash(FAKELINE_HASH_START, pattern.data(), pattern.size()), stats.hash);
}

TEST_F(SerialLine, BytesQueuedAcrossTheEndOfTheRingGoOutInOrder)
{
    Connect();
    ASSERT_EQ(0, OwnerFind(IO_CONNECT_DONE));
    IoConnection *io = IoGetRecord(ioWindow);
    std::string first(3000, 'a'), second;
    for (int i = 0; i < 3000; i++)
        second += (char)('A' + i % 26);
    SendMessageA(ioWindow, WM_IO_SEND, first.size(), (LPARAM)first.data());
    StatsWait wait = { this, &line, 3000 };
    // Waiting until all 3000 bytes have left puts head at 3000 before the second send, so that
    // send must wrap the 4096-byte ring.
    ASSERT_TRUE(PumpUntil(LineReceived, &wait, 10000));
    EXPECT_EQ(3000, io->sendHead);
    SendMessageA(ioWindow, WM_IO_SEND, second.size(), (LPARAM)second.data());
    wait.count = 6000;
    ASSERT_TRUE(PumpUntil(LineReceived, &wait, 10000));
    std::string all = first + second;
    FakeLineStats stats = Stats();
    EXPECT_EQ(6000u, stats.count);
    EXPECT_EQ(FakeLineHash(FAKELINE_HASH_START, (const BYTE *)all.data(), all.size()), stats.hash);
    // 3000 + 3000 = 6000 wraps to 6000 - 4096 = 1904. Head equal to tail means empty, and an empty
    // ring reports 4095 free, one less than its size.
    EXPECT_EQ(6000 - 4096, io->sendHead);
    EXPECT_EQ(io->sendHead, io->sendTail);
    EXPECT_EQ(4095, io->sendFree);
}

// Reads the queue size under io->lock, since the I/O thread moves the same counters.
static LONG QueuedBytes(IoConnection *io)
{
    EnterCriticalSection(&io->lock);
    LONG queued = IoQueuedBytes(io);
    LeaveCriticalSection(&io->lock);
    return queued;
}

struct QueueWait {
    IoConnection *io;
    LONG atLeast;
};

static bool QueueReached(void *context)
{
    QueueWait *wait = (QueueWait *)context;
    return QueuedBytes(wait->io) >= wait->atLeast;
}

// Bytes sent while the host reads nothing wait, however many blocks pass the
// ring, and all go out in order once it reads again.
TEST_F(SerialLine, HostThatStopsReadingGetsEveryByteOnceItReadsAgain)
{
    Connect();
    ASSERT_EQ(0, OwnerFind(IO_CONNECT_DONE));
    IoConnection *io = IoGetRecord(ioWindow);
    // "hold 1" makes the fake line stop taking bytes, so sends pile up in the queue.
    Ask("hold 1");
    std::vector<BYTE> sent;
    const size_t total = 160000;
    LONG most = 0;
    // 160 blocks of 1000 bytes. Each byte is its overall offset times 13 plus the block number,
    // truncated to a byte, so misordered blocks change the hash.
    for (unsigned block = 0; sent.size() < total; block++) {
        std::vector<BYTE> bytes(1000);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (BYTE)((sent.size() + i) * 13 + block);
        SendMessageA(ioWindow, WM_IO_SEND, bytes.size(), (LPARAM)bytes.data());
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        PumpFor(1);
        LONG queued = QueuedBytes(io);
        most = queued > most ? queued : most;
    }
    // The line stopped taking bytes long before the end.
    QueueWait full = { io, 4096 };
    // 4096 is more than the empty ring's 4095 free bytes, so reaching it proves bytes wait beyond
    // the ring.
    ASSERT_TRUE(PumpUntil(QueueReached, &full, 10000)) << "queued " << QueuedBytes(io);
    printf("the held line took %u bytes; %ld waited in the queue\n", (unsigned)(sent.size() - QueuedBytes(io)),
           (long)QueuedBytes(io));
    EXPECT_EQ((DWORD)IO_CONNECTED, io->ioState);
    Ask("hold 0");
    StatsWait wait = { this, &line, (unsigned)sent.size() };
    ASSERT_TRUE(PumpUntil(LineReceived, &wait, 30000)) << Stats().count << " of " << sent.size();
    FakeLineStats stats = Stats();
    EXPECT_EQ(sent.size(), stats.count);
    EXPECT_EQ(FakeLineHash(FAKELINE_HASH_START, sent.data(), sent.size()), stats.hash);
    EXPECT_EQ(0, QueuedBytes(io));
    // After the drain only the connect event exists: no error or close was posted during the hold.
    EXPECT_EQ(1u, Owner.events.size());
}

TEST_F(SerialLine, CarrierChangesNothingOnASerialHost)
{
    Connect();
    ASSERT_EQ(0, OwnerFind(IO_CONNECT_DONE));
    // Raising and dropping carrier would matter to a modem host. Here the event count and state
    // must stay unchanged.
    Ask("lines cd=1");
    PumpFor(200);
    Ask("lines cd=0");
    PumpFor(500);
    EXPECT_EQ(1u, Owner.events.size());
    EXPECT_EQ((DWORD)IO_CONNECTED, IoGetRecord(ioWindow)->ioState);
    // The line still carries data.
    Ask("send 48690d");
    unsigned wanted = 3;
    ASSERT_TRUE(PumpUntil(OwnerReceived, &wanted, 5000));
    // The owner's first three bytes must be exactly what the fake line was told to send.
    EXPECT_EQ("Hi\r", Owner.firstBytes);
}

TEST_F(SerialLine, DisconnectDropsDtr)
{
    Connect();
    ASSERT_EQ(0, OwnerFind(IO_CONNECT_DONE));
    EXPECT_EQ(1u, Stats().dtr);
    // SendMessage returns after the close is done, so IO_CLOSED is already the second event.
    SendMessageA(ioWindow, WM_IO_DISCONNECT, 0, 0);
    ASSERT_EQ(2u, Owner.events.size());
    EXPECT_EQ((UINT)IO_CLOSED, Owner.events[1].code);
    EXPECT_EQ(0u, Owner.events[1].value);
    FakeLineStats stats = Stats();
    EXPECT_EQ(0u, stats.dtr);
    // drops counts how many times DTR fell on the fake line.
    EXPECT_GE(stats.drops, 1u);
    // The port is free again.
    Connect();
    ASSERT_EQ(3u, Owner.events.size());
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Owner.events[2].code);
    EXPECT_EQ(0u, Owner.events[2].value);
}

TEST_F(SerialLine, DisconnectWhileTheOwnerIsBeingSentDataDoesNotHang)
{
    Connect();
    ASSERT_EQ(0, OwnerFind(IO_CONNECT_DONE));
    // 200000 bytes keep arriving while the disconnect is sent after the first 4096.
    ASSERT_TRUE(FakeLinePost(&line, "pattern 200000 99"));
    unsigned wanted = 4096;
    ASSERT_TRUE(PumpUntil(OwnerReceived, &wanted, 10000));
    SendMessageA(ioWindow, WM_IO_DISCONNECT, 0, 0);
    // The count is taken right after the disconnect returns. Neither data nor events may follow
    // IO_CLOSED.
    unsigned atClose = Owner.dataCount;
    int closed = OwnerFind(IO_CLOSED);
    ASSERT_GE(closed, 0);
    PumpFor(300);
    EXPECT_EQ(atClose, Owner.dataCount) << "data after IO_CLOSED";
    EXPECT_EQ((size_t)closed + 1, Owner.events.size());
}

TEST_F(SerialLine, MissingDeviceFailsAtOnceWithTheSystemError)
{
    lstrcpynA(Options.LocalDevice, "COM49", sizeof Options.LocalDevice);
    // Opens the missing port the same way, exclusive and overlapped, to get the system error that
    // the channel must then report as the connect-done value.
    HANDLE probe = CreateFileA("\\\\.\\COM49", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, NULL);
    DWORD expected = GetLastError();
    ASSERT_EQ(INVALID_HANDLE_VALUE, probe);
    Connect();
    ASSERT_EQ(1u, Owner.events.size());
    EXPECT_EQ((UINT)IO_CONNECT_DONE, Owner.events[0].code);
    EXPECT_EQ(expected, Owner.events[0].value);
    EXPECT_NE(0u, Owner.events[0].value);
    EXPECT_EQ((DWORD)IO_IDLE, IoGetRecord(ioWindow)->ioState);
}
