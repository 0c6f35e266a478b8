// The command-line parser on any command line. Files it names are read
// through the platform layer; the host list is empty.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "app/startup.h"
#include "settings/hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line((const char *)data, size);
    StartupHost = NULL;
    ExitOnDisconnect = 0;
    bool ok = ParseCommandLine(line.c_str());
    if (!ok && StartupHost) {
        fprintf(stderr, "a failed command line left a start-up host\n");
        abort();
    }
    // A host read from a file belongs to the parser's caller now.
    if (StartupHost) {
        LocalFree(StartupHost);
        StartupHost = NULL;
    }
    return 0;
}
