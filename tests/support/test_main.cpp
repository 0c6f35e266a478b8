#include <windows.h>
#include <gtest/gtest.h>
#include "app/startup.h"

int main(int argc, char **argv)
{
    // Test programs carry the same resources as the program itself.
    AppInstance = GetModuleHandleA(NULL);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
