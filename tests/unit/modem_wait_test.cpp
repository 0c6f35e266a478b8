// The dialer's waits end at once on a stop request and only then.
#include <gtest/gtest.h>
#include <windows.h>
#include "comm/iowin.h"
#include "comm/modem.h"

class ModemWait : public testing::Test {
protected:
    IoConnection *io = nullptr;
    void SetUp() override
    {
        io = (IoConnection *)LocalAlloc(LPTR, sizeof(IoConnection));
        io->wakeEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    }
    void TearDown() override
    {
        CloseHandle(io->wakeEvent);
        LocalFree(io);
    }
};

TEST_F(ModemWait, StopAlreadyRequestedEndsAtOnce)
{
    io->stopRequest = 1;
    EXPECT_FALSE(WaitOrStop(io, 60000));
    EXPECT_FALSE(SendModemCommand(io, "ATZ^M"));
    EXPECT_EQ(-1, WaitModemReply(io, 60000, "OK", NULL, NULL, NULL, NULL));
}

TEST_F(ModemWait, TimePassesWithoutAStop)
{
    EXPECT_TRUE(WaitOrStop(io, 30));
    EXPECT_TRUE(WaitOrStop(io, 0));
}

TEST_F(ModemWait, WakeWithoutStopKeepsWaitingAndResetsTheEvent)
{
    SetEvent(io->wakeEvent);
    EXPECT_TRUE(WaitOrStop(io, 30));
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(io->wakeEvent, 0));
}

static DWORD WINAPI StopLater(LPVOID record)
{
    IoConnection *io = (IoConnection *)record;
    Sleep(50);  // let the wait begin; the test waits for the outcome, not for this
    InterlockedExchange(&io->stopRequest, 1);
    SetEvent(io->wakeEvent);
    return 0;
}

TEST_F(ModemWait, StopDuringAWaitEndsIt)
{
    HANDLE thread = CreateThread(NULL, 0, StopLater, io, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    EXPECT_FALSE(WaitOrStop(io, 30000));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST_F(ModemWait, PauseInACommandEndsOnAStop)
{
    HANDLE thread = CreateThread(NULL, 0, StopLater, io, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    // Sixty pauses would take 30 s; the stop ends the command during the
    // first ones, before any byte is written.
    EXPECT_FALSE(SendModemCommand(io, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ATZ"));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
