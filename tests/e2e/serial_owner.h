// An owner window for a real connection window in serial and modem tests:
// records every notification it is sent.
#ifndef KORVAN_SERIAL_OWNER_H
#define KORVAN_SERIAL_OWNER_H
#include <windows.h>
#include <string>
#include <vector>
#include "comm/iowin.h"
#include "fakeline_client.h"
#include "testutil.h"

struct OwnerEvent {
    UINT code;
    DWORD_PTR value;
    std::string text;  // IO_STATUS
};

struct OwnerLog {
    std::vector<OwnerEvent> events;
    unsigned dataCount;
    unsigned dataHash;
    unsigned dataBlocks;
    std::string firstBytes;  // the first bytes received, for small checks
};

static OwnerLog Owner;
// Bytes the owner sends as soon as it hears its connection is up (as the
// terminal window asks the host for a refresh).
static std::string OwnerSendOnConnect;
// A fake line whose carrier the owner drops while it is handed received
// bytes, that is while the I/O thread waits for the notification to return
// and no line wait is under way; once.
static FakeLine *OwnerDropCarrierOnData;

static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_IO_NOTIFY)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    const IoNotify *notify = (const IoNotify *)lParam;
    if (notify->code == IO_DATA) {
        Owner.dataCount += (unsigned)notify->value;
        Owner.dataHash = FakeLineHash(Owner.dataHash, notify->data, notify->value);
        Owner.dataBlocks++;
        if (Owner.firstBytes.size() < 256)
            Owner.firstBytes.append((const char *)notify->data, notify->value);
        if (OwnerDropCarrierOnData) {
            FakeLineCommand(OwnerDropCarrierOnData, "lines cd=0", NULL);
            OwnerDropCarrierOnData = NULL;
        }
        return 0;
    }
    OwnerEvent event;
    event.code = notify->code;
    event.value = notify->value;
    if (notify->code == IO_STATUS && notify->value)
        event.text = (const char *)notify->value;
    Owner.events.push_back(event);
    if (notify->code == IO_CONNECT_DONE && notify->value == 0 && !OwnerSendOnConnect.empty())
        SendMessageA(notify->hwndFrom, WM_IO_SEND, OwnerSendOnConnect.size(), (LPARAM)OwnerSendOnConnect.data());
    return 0;
}

static inline void OwnerReset()
{
    OwnerSendOnConnect.clear();
    OwnerDropCarrierOnData = NULL;
    Owner.events.clear();
    Owner.dataCount = 0;
    Owner.dataHash = FAKELINE_HASH_START;
    Owner.dataBlocks = 0;
    Owner.firstBytes.clear();
}

// Index of the first event with this code, or -1.
static inline int OwnerFind(UINT code)
{
    for (size_t i = 0; i < Owner.events.size(); i++)
        if (Owner.events[i].code == code)
            return (int)i;
    return -1;
}

static inline bool OwnerHas(void *code)
{
    return OwnerFind((UINT)(UINT_PTR)code) >= 0;
}

static inline bool OwnerWait(UINT code, DWORD ms)
{
    return PumpUntil(OwnerHas, (void *)(UINT_PTR)code, ms);
}
#endif
