// A real connection window on a fake line on a pty, its notifications
// recorded by the owner window; the base of serial and modem tests.
#ifndef KORVAN_LINE_FIXTURE_H
#define KORVAN_LINE_FIXTURE_H
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "serial_owner.h"

class LineConnection : public testing::Test {
protected:
    FakeLine line;
    HWND owner = NULL;
    HWND ioWindow = NULL;
    HostEntry host;

    // The fake line on device, the owner and its connection window, and an
    // empty host of hostType.
    void OpenLine(const char *device, DWORD hostType)
    {
        ASSERT_TRUE(FakeLineStart(&line, device)) << "the fake line did not start";
        OwnerReset();
        owner = CreateHiddenWindow(OwnerProc);
        ASSERT_TRUE(owner != NULL);
        ioWindow = CreateIoWindow(owner, 1037, WM_IO_NOTIFY);
        ASSERT_TRUE(ioWindow != NULL);
        memset(&host, 0, sizeof host);
        host.HostType = hostType;
        host.TermType = TERM_KORVAN;
    }
    void TearDown() override
    {
        if (ioWindow)
            DestroyWindow(ioWindow);
        if (owner)
            DestroyWindow(owner);
        FakeLineStop(&line);
    }
    void Connect()
    {
        SendMessageA(ioWindow, WM_IO_CONNECT, 0, (LPARAM)&host);
    }
    std::string Ask(const std::string &command)
    {
        std::string reply;
        EXPECT_TRUE(FakeLineCommand(&line, command, &reply)) << command;
        return reply;
    }
    FakeLineStats Stats()
    {
        FakeLineStats stats = {};
        EXPECT_TRUE(FakeLineGetStats(&line, &stats));
        return stats;
    }
};
#endif
