// The Telnet engine, with the KORVAN interpreter behind it, on any received
// bytes cut into blocks of the size the first byte gives. Every reply must be
// a well-formed Telnet command: IAC verb option, or IAC SB ... IAC SE with
// every IAC inside doubled.
#include "fuzz_session.h"
#include <string.h>
#include "settings/hosts.h"
#include "term/telnet.h"

static void CheckTelnetReply(const BYTE *bytes, int count)
{
    // A VT session's emulator answers too (device attributes, cursor
    // reports): ESC [ and printable ASCII up to a final letter, so never an
    // IAC that the Telnet layer would have to double.
    if (count >= 3 && bytes[0] == 27) {
        FUZZ_CHECK(bytes[1] == '[');
        for (int i = 2; i < count; i++)
            FUZZ_CHECK(bytes[i] >= 0x20 && bytes[i] < 0x7F);
        FUZZ_CHECK((bytes[count - 1] >= 'a' && bytes[count - 1] <= 'z') || bytes[count - 1] == 'R');
        return;
    }
    FUZZ_CHECK(count >= 3 && bytes[0] == TELNET_IAC);
    BYTE verb = bytes[1];
    if (verb >= TELNET_WILL && verb <= TELNET_DONT) {
        FUZZ_CHECK(count == 3);
        return;
    }
    FUZZ_CHECK(verb == TELNET_SB && count >= 5);
    FUZZ_CHECK(bytes[count - 2] == TELNET_IAC && bytes[count - 1] == TELNET_SE);
    for (int i = 2; i < count - 2; i++) {
        if (bytes[i] == TELNET_IAC) {
            FUZZ_CHECK(i + 1 < count - 2 && bytes[i + 1] == TELNET_IAC);
            i++;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static HostEntry host;
    static TermSession *session;
    if (!session) {
        session = FuzzSession(0);
        // Values that need escaping in NEW-ENVIRON replies.
        strcpy(host.AutoLoginUser, "us\xff" "er\x01");
        strcpy(host.AutoLoginPassword, "\x02\x03\xff\xff");
        strcpy(host.Profile, "prof");
        strcpy(host.ApplicationData, "app\x00");
        session->host = &host;
        session->connType = HOST_TELNET;
        session->connected = 1;
        FuzzReplyCheck = CheckTelnetReply;
    }
    if (size == 0)
        return 0;
    session->termType = data[0] & 1;
    size_t block = (data[0] >> 1) + 1;
    TermReset(session);
    TelnetReset(session);
    for (size_t at = 1; at < size; at += block) {
        size_t n = size - at < block ? size - at : block;
        TelnetReceive(session, data + at, (int)n);
        FuzzCheckCursor(session);
        FUZZ_CHECK(session->sbLength >= 0 && session->sbLength <= TELNET_SB_SIZE);
        for (int o = 0; o < TELNET_OPTION_COUNT; o++) {
            BYTE l = session->localOptions[o], r = session->remoteOptions[o];
            FUZZ_CHECK(l == 0 || l == 1 || l == 2 || l == 4 || l == 10 || l == 12);
            FUZZ_CHECK(r == 0 || r == 1 || r == 2 || r == 4 || r == 10 || r == 12);
        }
    }
    return 0;
}
