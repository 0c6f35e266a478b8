// A long paste to a host that stops reading, through the real terminal
// window, connection window and channel, over Telnet (the test host) and a
// serial line (a fake line on a pty). The test drives the paste timer itself,
// tick after tick, so that the paste runs as fast as it is allowed to.
// ctest-lock: clipboard
// ctest-env: KORVAN_FAKELINE=@KORVAN_PTYMODEM_DIR@/fakeline
// ctest-env: LD_PRELOAD=@KORVAN_PTYMODEM_DIR@/$LIB/ptylines.so
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>
#include "app/startup.h"
#include "comm/iowin.h"
#include "print/printer.h"
#include "res/resource.h"
#include "settings/hosts.h"
#include "settings/options.h"
#include "term/screen.h"
#include "termwin/selection.h"
#include "termwin/termwin.h"
#include "fakeline_client.h"
#include "testutil.h"
#include "tools/testhost/testhost.h"

enum { PASTE_SIZE = 36000, WAIT_MS = 30000 };

// Printable ASCII without line ends, which a VT100 session sends unchanged
// (also over a 7-bit line).
static std::string PasteText(void)
{
    std::string text(PASTE_SIZE, ' ');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)(' ' + (i * 7 + i / 95) % 95);
    return text;
}

static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class PasteFlow : public testing::Test {
protected:
    HWND parent = NULL;
    HWND term = NULL;
    TermSession *session = NULL;
    HostEntry host;

    void SetUp() override
    {
        ZeroMemory(&Options, sizeof Options);
        StartupHost = NULL;
        ExitOnDisconnect = 0;
        parent = CreateHiddenWindow(ParentProc);
        ASSERT_TRUE(parent != NULL);
        term = CreateTermWindow(parent, IDC_TERMWIN, 0, 0, 640, 400);
        ASSERT_TRUE(term != NULL);
        session = TermSessionOf(term);
        ASSERT_TRUE(session != NULL);
        ZeroMemory(&host, sizeof host);
        host.TermType = TERM_VT100;
        lstrcpyA(host.Name, "Paste");
    }

    void TearDown() override
    {
        if (parent)
            DestroyWindow(parent);
        ClosePrinterChannels();
        StartupHost = NULL;
    }

    void Connect()
    {
        StartupHost = &host;
        SendMessageA(term, WM_COMMAND, IDM_CONNECT, 0);
        ASSERT_TRUE(PumpUntil([](void *s) { return ((TermSession *)s)->connected != 0; }, session, WAIT_MS));
    }

    // Ends the session as the user does, so that no message box comes.
    void Disconnect()
    {
        session->userDisconnect = 1;
        SendMessageA(session->ioWin, WM_IO_DISCONNECT, 0, 0);
    }

    IoConnection *Io() { return IoGetRecord(session->ioWin); }

    LONG Queued()
    {
        IoConnection *io = Io();
        EnterCriticalSection(&io->lock);
        LONG queued = IoQueuedBytes(io);
        LeaveCriticalSection(&io->lock);
        return queued;
    }

    size_t Pasted() { return session->pasting ? (size_t)(session->pasteNext - session->pasteBuffer) : (size_t)PASTE_SIZE; }

    // Ticks the paste until it stops moving (the host has stopped taking
    // bytes) and checks that it waits, nothing lost and the queue kept low.
    void TickUntilThePasteWaits()
    {
        size_t last = 0;
        int still = 0;
        for (int tick = 0; tick < 20000 && still < 100; tick++) {
            SendMessageA(term, WM_TIMER, PASTE_TIMER_ID, 0);
            PumpFor(1);
            size_t now = Pasted();
            still = now == last ? still + 1 : 0;
            last = now;
            ASSERT_LE(Queued(), (LONG)IO_SEND_HIGH_WATER);
        }
        EXPECT_EQ(1u, session->pasting) << "the paste ended although the host read nothing";
        EXPECT_EQ(1u, session->connected);
        printf("the paste waits after %lu of %d bytes, %ld of them queued\n", (unsigned long)Pasted(), PASTE_SIZE,
               (long)Queued());
    }

    // The host reads again: the paste goes on and ends.
    void TickUntilThePasteEnds()
    {
        DWORD start = GetTickCount();
        while (session->pasting && GetTickCount() - start < WAIT_MS) {
            SendMessageA(term, WM_TIMER, PASTE_TIMER_ID, 0);
            PumpFor(1);
        }
        EXPECT_EQ(0u, session->pasting);
    }
};

struct DataWait {
    TestHost *host;
    int count;
};

static bool HostHasData(TestHost *host, void *context)
{
    return TestHostData(host, NULL, 0) >= ((DataWait *)context)->count;
}

TEST_F(PasteFlow, LongPasteToATelnetHostThatStopsReadingArrivesWholeOnceItReads)
{
    TestHost *th = TestHostStart(TH_NEGOTIATE | TH_OPEN | TH_SMALL_WINDOW);
    ASSERT_TRUE(th != NULL);
    host.HostType = HOST_TELNET;
    lstrcpyA(host.Address, "127.0.0.1");
    host.NetworkPort = TestHostPort(th);
    Connect();
    ASSERT_TRUE(TestHostWaitConnected(th, WAIT_MS));
    ASSERT_TRUE(TestHostSync(th, WAIT_MS));
    // Small socket buffers on our side too, so the paste soon meets a full queue.
    int size = 4096;
    setsockopt((SOCKET)(UINT_PTR)Io()->channel, SOL_SOCKET, SO_SNDBUF, (const char *)&size, sizeof size);
    TestHostClearRecords(th);
    TestHostSetReading(th, false);

    std::string text = PasteText();
    ASSERT_TRUE(SetClipboardOemText(term, text));
    SendMessageA(term, WM_COMMAND, IDM_PASTE, 0);
    ASSERT_EQ(1u, session->pasting);
    TickUntilThePasteWaits();
    EXPECT_LT(Pasted(), text.size());

    TestHostSetReading(th, true);
    TickUntilThePasteEnds();
    DataWait wait = { th, (int)text.size() };
    ASSERT_TRUE(TestHostWait(th, HostHasData, &wait, WAIT_MS)) << TestHostData(th, NULL, 0);
    std::vector<unsigned char> data(text.size() + 16);
    int count = TestHostData(th, data.data(), (int)data.size());
    ASSERT_EQ((int)text.size(), count);
    EXPECT_TRUE(memcmp(data.data(), text.data(), text.size()) == 0);
    EXPECT_EQ(1u, session->connected);
    Disconnect();
    TestHostStop(th);
}

TEST_F(PasteFlow, LongPasteToASerialHostThatStopsReadingArrivesWholeOnceItReads)
{
    FakeLine line;
    ASSERT_TRUE(FakeLineStart(&line, "COM13")) << "the fake line did not start";
    lstrcpyA(Options.LocalDevice, "COM13");
    Options.LocalBaudRate = 38400;
    host.HostType = HOST_SERIAL;
    Connect();
    ASSERT_TRUE(FakeLineCommand(&line, "hold 1", NULL));

    std::string text = PasteText();
    ASSERT_TRUE(SetClipboardOemText(term, text));
    SendMessageA(term, WM_COMMAND, IDM_PASTE, 0);
    ASSERT_EQ(1u, session->pasting);
    TickUntilThePasteWaits();
    EXPECT_LT(Pasted(), text.size());

    ASSERT_TRUE(FakeLineCommand(&line, "hold 0", NULL));
    TickUntilThePasteEnds();
    struct LineWait {
        FakeLine *line;
        unsigned count;
    } wait = { &line, (unsigned)text.size() };
    ASSERT_TRUE(PumpUntil([](void *c) {
        LineWait *w = (LineWait *)c;
        FakeLineStats stats = {};
        return FakeLineGetStats(w->line, &stats) && stats.count >= w->count;
    }, &wait, WAIT_MS));
    FakeLineStats stats = {};
    ASSERT_TRUE(FakeLineGetStats(&line, &stats));
    EXPECT_EQ(text.size(), stats.count);
    EXPECT_EQ(FakeLineHash(FAKELINE_HASH_START, (const BYTE *)text.data(), text.size()), stats.hash);
    EXPECT_EQ(1u, session->connected);
    Disconnect();
    FakeLineStop(&line);
}
