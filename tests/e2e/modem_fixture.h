// A Modem host on a real connection window, dialling a fake modem on a pty.
#ifndef KORVAN_MODEM_FIXTURE_H
#define KORVAN_MODEM_FIXTURE_H
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "settings/options.h"
#include "line_fixture.h"

class ModemDial : public LineConnection {
protected:
    // Each test program uses its own COM name, so programs can run together.
    virtual const char *Device() = 0;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenLine(Device(), HOST_MODEM));
        lstrcpynA(Options.ModemDevice, Device(), sizeof Options.ModemDevice);
        Options.ModemBaudRate = 38400;
        lstrcpynA(Options.ModemInit, "ATE0X4S7=60&C1&D2^M", sizeof Options.ModemInit);
        lstrcpynA(Options.DialCmd, "ATDT %1^M", sizeof Options.DialCmd);
        lstrcpynA(Options.Connect, "CONNECT", sizeof Options.Connect);
        lstrcpynA(Options.NoConnect1, "NO CARRIER", sizeof Options.NoConnect1);
        lstrcpynA(Options.NoConnect2, "NO DIALTONE", sizeof Options.NoConnect2);
        lstrcpynA(Options.NoConnect3, "BUSY", sizeof Options.NoConnect3);
        lstrcpynA(Options.NoConnect4, "VOICE", sizeof Options.NoConnect4);
        Options.ConnectTimeout = 60;
        lstrcpynA(host.Name, "Dial-up", sizeof host.Name);
        lstrcpynA(host.Address, "42", sizeof host.Address);
        Ask("lines cts=1 dsr=1 cd=0");
        Ask("modem 1");
    }
    std::string Statuses()
    {
        std::string all;
        for (const OwnerEvent &e : Owner.events)
            if (e.code == IO_STATUS)
                all += e.text + "|";
        return all;
    }
    // The connect request's outcome, or -1 when none came in time.
    long WaitConnectDone(DWORD ms)
    {
        if (!OwnerWait(IO_CONNECT_DONE, ms))
            return -1;
        return (long)Owner.events[OwnerFind(IO_CONNECT_DONE)].value;
    }
};

static inline bool OwnerStatusSeen(void *text)
{
    for (const OwnerEvent &e : Owner.events)
        if (e.code == IO_STATUS && e.text == (const char *)text)
            return true;
    return false;
}
#endif
