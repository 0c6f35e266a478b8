// The VT102 engine and screen buffer on any host bytes; replies bounded.
#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TermSession *session = FuzzSession(1);
    TermReset(session);
    for (size_t i = 0; i < size; i++) {
        TermFeedByte(session, data[i]);
        FuzzCheckCursor(session);
    }
    FuzzCheckCells(session, 0x0FFF);
    FuzzCheckHistory(session);
    return 0;
}
