#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include "app/startup.h"
#include "testutil.h"

// A test case that runs longer than KORVAN_CASE_LIMIT seconds is stuck
// somewhere no wait of its own has a limit (a call into the program under
// test or into Wine): the watchdog names it and ends the program and every
// program it started, instead of leaving CTest to wait.
struct CaseWatch {
    CRITICAL_SECTION lock;
    std::string name;     // the running case, empty between cases
    DWORD startTick;
    DWORD limitMs;
};
static CaseWatch Watch;

class CaseWatchListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &info) override
    {
        EnterCriticalSection(&Watch.lock);
        Watch.name = std::string(info.test_suite_name()) + "." + info.name();
        Watch.startTick = GetTickCount();
        LeaveCriticalSection(&Watch.lock);
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        EnterCriticalSection(&Watch.lock);
        Watch.name.clear();
        LeaveCriticalSection(&Watch.lock);
    }
};

static DWORD WINAPI WatchCases(LPVOID)
{
    for (;;) {
        Sleep(500);
        EnterCriticalSection(&Watch.lock);
        bool overdue = !Watch.name.empty() && GetTickCount() - Watch.startTick > Watch.limitMs;
        std::string name = Watch.name;
        LeaveCriticalSection(&Watch.lock);
        if (!overdue)
            continue;
        fflush(stdout);
        fprintf(stderr,
                "\n[  TIMEOUT ] %s still running after %lu s, stuck in a call that has no limit of its own "
                "(the program under test or Wine); this test program and the programs it started are ended.\n",
                name.c_str(), (unsigned long)(Watch.limitMs / 1000));
        fflush(stderr);
        EndTestChildren();
        TerminateProcess(GetCurrentProcess(), 3);
    }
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
    testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchListener);
    HANDLE thread = CreateThread(NULL, 0, WatchCases, NULL, 0, NULL);
    if (thread)
        CloseHandle(thread);
}

int main(int argc, char **argv)
{
    // Test programs carry the same resources as the program itself.
    AppInstance = GetModuleHandleA(NULL);
    testing::InitGoogleTest(&argc, argv);
    StartCaseWatch();
    return RUN_ALL_TESTS();
}
