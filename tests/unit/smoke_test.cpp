/*
 * Checks that AppInstance is this process's module handle and that the Windows version query
 * succeeds.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include "app/startup.h"

TEST(Smoke, RunsUnderWindowsWithItsInstance)
{
    EXPECT_EQ(AppInstance, GetModuleHandleA(NULL));
    OSVERSIONINFOA vi;
    vi.dwOSVersionInfoSize = sizeof vi;
    ASSERT_TRUE(GetVersionExA(&vi));
}
