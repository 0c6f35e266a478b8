#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "app/startup.h"
#include "testutil.h"

// A test case that runs longer than KORVAN_CASE_LIMIT seconds is stuck
// somewhere no wait of its own has a limit (a call into the program under
// test or into Wine): the watchdog names it and ends the program and every
// program it started, instead of leaving CTest to wait.
struct CaseWatch {
    CRITICAL_SECTION lock;
    char name[512];       // the running case, empty between cases
    DWORD startTick;
    DWORD limitMs;
    HANDLE stop;          // set when the tests are over
    HANDLE thread;
};
static CaseWatch Watch;

class CaseWatchListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &info) override
    {
        EnterCriticalSection(&Watch.lock);
        snprintf(Watch.name, sizeof Watch.name, "%s.%s", info.test_suite_name(), info.name());
        Watch.startTick = GetTickCount();
        LeaveCriticalSection(&Watch.lock);
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        EnterCriticalSection(&Watch.lock);
        Watch.name[0] = 0;
        LeaveCriticalSection(&Watch.lock);
    }
};

static DWORD WINAPI WatchCases(LPVOID)
{
    char name[sizeof Watch.name];
    while (WaitForSingleObject(Watch.stop, 500) == WAIT_TIMEOUT) {
        EnterCriticalSection(&Watch.lock);
        bool overdue = Watch.name[0] && GetTickCount() - Watch.startTick > Watch.limitMs;
        memcpy(name, Watch.name, sizeof name);
        LeaveCriticalSection(&Watch.lock);
        if (!overdue)
            continue;
        fflush(stdout);
        fprintf(stderr,
                "\n[  TIMEOUT ] %s still running after %lu s, stuck in a call that has no limit of its own "
                "(the program under test or Wine); this test program and the programs it started are ended.\n",
                name, (unsigned long)(Watch.limitMs / 1000));
        fflush(stderr);
        EndTestChildren();
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

static void StartCaseWatch(void)
{
    char text[16];
    DWORD n = GetEnvironmentVariableA("KORVAN_CASE_LIMIT", text, sizeof text);
    long seconds = n > 0 && n < sizeof text ? strtol(text, NULL, 10) : 0;
    if (seconds <= 0 || seconds > 24 * 3600)
        return;
    InitializeCriticalSection(&Watch.lock);
    Watch.limitMs = (DWORD)seconds * 1000;
    Watch.stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!Watch.stop)
        return;
    testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchListener);
    Watch.thread = CreateThread(NULL, 0, WatchCases, NULL, 0, NULL);
}

// The watch thread ends before the program does: under Wine a thread still
// running while the program exits made it crash now and then after its
// tests had passed.
static void StopCaseWatch(void)
{
    if (!Watch.thread)
        return;
    SetEvent(Watch.stop);
    WaitForSingleObject(Watch.thread, 5000);
    CloseHandle(Watch.thread);
    Watch.thread = NULL;
}

int main(int argc, char **argv)
{
    // Test programs carry the same resources as the program itself.
    AppInstance = GetModuleHandleA(NULL);
    testing::InitGoogleTest(&argc, argv);
    StartCaseWatch();
    int result = RUN_ALL_TESTS();
    StopCaseWatch();
    return result;
}
