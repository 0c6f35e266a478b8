// The scripted Telnet host against a plain loopback client socket.
#include <winsock2.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <gtest/gtest.h>
#include "tools/testhost/testhost.h"

namespace {

struct Client {
    SOCKET s;
};

class TestHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        WSADATA wsa;
        // Winsock must be started before any socket call in the test, and TearDown balances this
        // with WSACleanup after the client socket and the host are gone.
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
        // INVALID_SOCKET marks "no client", so TearDown closes only a socket the test actually
        // opened.
        client.s = INVALID_SOCKET;
        host = NULL;
    }
    void TearDown() override
    {
        if (client.s != INVALID_SOCKET)
            closesocket(client.s);
        TestHostStop(host);
        WSACleanup();
    }
    // Starts a host, connects the loopback client to its port, then waits up to 5000 ms for the
    // host to report the connection, so a test's first Put or Get meets a host that is ready. A
    // fatal assertion here returns only from Start, not from the calling test.
    void Start(int flags)
    {
        host = TestHostStart(flags);
        ASSERT_TRUE(host != NULL);
        client.s = Connect(TestHostPort(host));
        ASSERT_NE(INVALID_SOCKET, client.s);
        ASSERT_TRUE(TestHostWaitConnected(host, 5000));
    }
    // Returns INVALID_SOCKET when the connection is refused, which FreePortRefusesConnections
    // relies on. The 5000 ms receive timeout bounds every recv in Get, so a reply that never comes
    // fails the comparison instead of hanging the test.
    static SOCKET Connect(unsigned short port)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        DWORD timeout = 5000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(s, (sockaddr *)&a, sizeof a) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        return s;
    }
    void Put(const std::string &bytes)
    {
        // The whole buffer must go out in one send call; a partial send fails the assertion.
        ASSERT_EQ((int)bytes.size(), send(client.s, bytes.data(), (int)bytes.size(), 0));
    }
    // Reads exactly n bytes (or fewer if the connection ends or 5 s pass).
    std::string Get(int n)
    {
        std::string out;
        char buf[4096];
        while ((int)out.size() < n) {
            int want = n - (int)out.size();
            // Each recv asks for at most the bytes still wanted, so anything past n stays queued
            // for the next Get. For example, Get(4) after 5 bytes have arrived leaves 1 byte
            // behind.
            int got = recv(client.s, buf, want < (int)sizeof buf ? want : (int)sizeof buf, 0);
            // recv gives 0 when the peer closes and SOCKET_ERROR when the 5 s timeout passes; both
            // end the loop with what has arrived so far.
            if (got <= 0)
                break;
            out.append(buf, got);
        }
        return out;
    }
    std::string Text()
    {
        char text[1024];
        // The returned string stops at the first NUL in the buffer, so any decoded text after a
        // zero byte would not appear.
        TestHostText(host, text, sizeof text);
        return text;
    }

    TestHost *host;
    Client client;
};

// Builds raw bytes from ints; each int is cast to char, so 255 becomes the byte 0xFF.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += (char)b;
    return s;
}

TEST_F(TestHostTest, OpensWithTheRequestsOfARealHost)
{
    Start(TH_NEGOTIATE | TH_OPEN);
    // Twenty-one bytes are seven three-byte Telnet commands, each IAC (255) followed by DO (253)
    // or WILL (251) and then an option number.
    EXPECT_EQ(B({255, 253, 24, 255, 253, 31, 255, 253, 39, 255, 251, 3, 255, 251, 1,
                 255, 251, 0, 255, 253, 0}),
              Get(21));
    EXPECT_EQ(1, TestHostConnections(host));
}

TEST_F(TestHostTest, AgreeingAnswersAreNotAnsweredAgain)
{
    Start(TH_NEGOTIATE | TH_OPEN);
    // Drains the host's opening requests so that later Gets see only answers.
    Get(21);
    // The client's own opening requests, then its answers to the host's.
    Put(B({255, 251, 3, 255, 253, 3, 255, 253, 1, 255, 251, 0, 255, 253, 0}));
    // The NAWS subnegotiation carries the width 0,80 and the height 0,25 as 16-bit big-endian
    // pairs, which the test reads back as 80 and 25.
    Put(B({255, 251, 31, 255, 250, 31, 0, 80, 0, 25, 255, 240}));
    // Waiting for the NAWS event, the last thing sent, means that every earlier byte has been
    // handled before the probe goes out.
    ASSERT_GE(TestHostWaitEvent(host, TH_SB, TH_OPT_NAWS, 0, 5000), 0);
    // Only WILL SGA was news to the host: it agrees once, nothing else.
    ASSERT_TRUE(TestHostSend(host, "!", 1));
    EXPECT_EQ(B({255, 253, 3, '!'}), Get(4));
    int cols, rows;
    TestHostWindowSize(host, &cols, &rows);
    EXPECT_EQ(80, cols);
    EXPECT_EQ(25, rows);
    TestHostEvent e;
    ASSERT_TRUE(TestHostGetEvent(host, 0, &e));
    EXPECT_EQ(TH_WILL, e.type);
    EXPECT_EQ(3, e.option);
    // Seven events, in the order received: WILL 3, DO 3, DO 1, WILL 0, DO 0, WILL 31 and the NAWS
    // subnegotiation. Event 0 is therefore WILL 3.
    EXPECT_EQ(7, TestHostEventCount(host));
}

TEST_F(TestHostTest, AsksForTerminalTypeAndEnvironmentOnceAgreed)
{
    Start(TH_NEGOTIATE | TH_OPEN);
    Get(21);
    Put(B({255, 251, 24}));
    // Once the client agrees to the terminal-type option (24), the host asks with SEND (1). The
    // client's reply at the next line answers with IS (0) and the name.
    EXPECT_EQ(B({255, 250, 24, 1, 255, 240}), Get(6));
    Put(B({255, 250, 24, 0}) + "korvan" + B({255, 240}));
    Put(B({255, 251, 39}));
    EXPECT_EQ(B({255, 250, 39, 1, 255, 240}), Get(6));
    // An IS list in which each entry is a VAR (0) name optionally followed by a VALUE (1) value.
    // ZANTO_PASSWORD has a VALUE marker but no value, which is how an empty value differs from the
    // absent ZANTO_PROFILE.
    std::string env = B({255, 250, 39, 0, 0}) + "ZANTO_LANGID" + B({1}) + "0409" + B({0}) +
                      "ZANTO_USER" + B({1}) + "anna" + B({0}) + "ZANTO_PASSWORD" + B({1}) +
                      B({255, 240});
    Put(env);
    int at = TestHostWaitEvent(host, TH_SB, TH_OPT_NEW_ENVIRON, 0, 5000);
    ASSERT_GE(at, 0);
    char type[32];
    TestHostTerminalType(host, type, sizeof type);
    EXPECT_STREQ("korvan", type);
    TestHostEvent e;
    ASSERT_TRUE(TestHostGetEvent(host, at, &e));
    char value[64];
    ASSERT_TRUE(TestHostEnvValue(&e, "ZANTO_LANGID", value, sizeof value));
    EXPECT_STREQ("0409", value);
    ASSERT_TRUE(TestHostEnvValue(&e, "ZANTO_USER", value, sizeof value));
    EXPECT_STREQ("anna", value);
    ASSERT_TRUE(TestHostEnvValue(&e, "ZANTO_PASSWORD", value, sizeof value));
    EXPECT_STREQ("", value);
    EXPECT_FALSE(TestHostEnvValue(&e, "ZANTO_PROFILE", value, sizeof value));
    // With a 3-byte buffer the value is cut to two characters plus the terminator: "anna" becomes
    // "an".
    ASSERT_TRUE(TestHostEnvValue(&e, "ZANTO_USER", value, 3));
    EXPECT_STREQ("an", value);
}

TEST_F(TestHostTest, RefusesUnknownOptionsWhenNegotiating)
{
    Start(TH_NEGOTIATE);
    // The client sends DO 5, WILL 40, WONT 7 and DONT 8. Only the first two are answered, with a
    // refusal (WONT 5, DONT 40), so 12 bytes in give 6 bytes out.
    Put(B({255, 253, 5, 255, 251, 40, 255, 252, 7, 255, 254, 8}));
    EXPECT_EQ(B({255, 252, 5, 255, 254, 40}), Get(6));
    // Waiting until all 12 bytes have been received, then sending a marker, proves that nothing
    // followed the two refusals.
    ASSERT_TRUE(TestHostWaitReceived(host, 12, 5000));
    ASSERT_TRUE(TestHostSend(host, "!", 1));
    EXPECT_EQ("!", Get(1));
}

TEST_F(TestHostTest, WithoutNegotiationOnlyRecords)
{
    Start(0);
    // Sixteen bytes: DO 5 (3), IAC 241 (2), a subnegotiation with IAC IAC and IAC 7 inside (10),
    // and 'x' (1). With flags 0 none of them is answered.
    Put(B({255, 253, 5, 255, 241, 255, 250, 24, 1, 255, 255, 255, 7, 255, 240, 'x'}));
    ASSERT_TRUE(TestHostWaitReceived(host, 16, 5000));
    ASSERT_TRUE(TestHostSend(host, "!", 1));
    EXPECT_EQ("!", Get(1));
    ASSERT_EQ(3, TestHostEventCount(host));
    TestHostEvent e;
    TestHostGetEvent(host, 0, &e);
    EXPECT_EQ(TH_DO, e.type);
    EXPECT_EQ(5, e.option);
    TestHostGetEvent(host, 1, &e);
    EXPECT_EQ(TH_COMMAND, e.type);
    EXPECT_EQ(241, e.option);
    TestHostGetEvent(host, 2, &e);
    EXPECT_EQ(TH_SB, e.type);
    EXPECT_EQ(24, e.option);
    // IAC IAC kept as one 255; IAC followed by another byte loses that byte.
    ASSERT_EQ(2, e.length);
    EXPECT_EQ(1, e.params[0]);
    EXPECT_EQ(255, e.params[1]);
    unsigned char data[16];
    // Only 'x' counts as data; the command bytes are recorded as events instead.
    ASSERT_EQ(1, TestHostData(host, data, sizeof data));
    EXPECT_EQ('x', data[0]);
    unsigned char raw[32];
    // The raw record keeps all 16 bytes exactly as they were sent, command bytes included.
    EXPECT_EQ(16, TestHostReceived(host, raw, sizeof raw));
    EXPECT_EQ(0xFF, raw[0]);
}

TEST_F(TestHostTest, LongSubnegotiationIsCutAndMarked)
{
    Start(0);
    // The 700 'v' bytes follow the IS byte, which is more than one event can hold. The length is
    // capped at TH_SB_MAX and the event is flagged as truncated.
    std::string sb = B({255, 250, 39, 0}) + std::string(700, 'v') + B({255, 240});
    Put(sb);
    int at = TestHostWaitEvent(host, TH_SB, 39, 0, 5000);
    ASSERT_GE(at, 0);
    TestHostEvent e;
    TestHostGetEvent(host, at, &e);
    EXPECT_EQ(TH_SB_MAX, e.length);
    EXPECT_TRUE(e.truncated);
}

// A case for the scan-code decoder: the bytes sent, the text expected from them, and the lock bits
// expected afterwards.
struct KeyCase {
    const char *name;
    std::string bytes;
    const char *text;
    int locks;
};

TEST_F(TestHostTest, DecodesScanCodesWithAUsLayout)
{
    // A press code with 0x80 added is its release, as in 0x1E and 0x9E, and 0xE0 prefixes an
    // extended key. In "caps lock", Caps Lock gives Q, Shift held with Caps Lock gives q, and the
    // digit ignores Caps Lock, hence "Qq1".
    const KeyCase cases[] = {
        { "letter", B({0x1E, 0x9E}), "a", 0 },
        { "left shift", B({0x2A, 0x1E, 0x9E, 0xAA, 0x1E, 0x9E}), "Aa", 0 },
        { "right shift digit", B({0x36, 0x02, 0x82, 0xB6}), "!", 0 },
        { "auto-repeat", B({0x1F, 0x1F, 0x1F, 0x9F}), "sss", 0 },
        { "enter backspace tab esc", B({0x1C, 0x9C, 0x0E, 0x8E, 0x0F, 0x8F, 0x01, 0x81}), "\r\b\t\x1b", 0 },
        { "caps lock", B({0x3A, 0xBA, 0x10, 0x90, 0x2A, 0x10, 0x90, 0xAA, 0x02, 0x82}), "Qq1", TH_LOCK_CAPS },
        { "ctrl letter", B({0x1D, 0x2E, 0xAE, 0x9D}), "\x03", 0 },
        { "right ctrl is ctrl", B({0xE0, 0x1D, 0x2E, 0xAE, 0xE0, 0x9D, 0x2E}), "\x03" "c", 0 },
        { "alt gives nothing", B({0x38, 0x1E, 0x9E, 0xB8}), "", 0 },
        { "keypad needs num lock", B({0x4F, 0xCF, 0x45, 0xC5, 0x4F, 0xCF}), "1", TH_LOCK_NUM },
        { "extended arrows give nothing", B({0xE0, 0x4B, 0xE0, 0xCB}), "", 0 },
        { "keypad enter and slash", B({0xE0, 0x1C, 0xE0, 0x35}), "\r/", 0 },
        { "scroll lock", B({0x46, 0xC6, 0x39}), " ", TH_LOCK_SCROLL },
        { "punctuation", B({0x0C, 0x0D, 0x1A, 0x1B, 0x27, 0x28, 0x29, 0x2B, 0x33, 0x34, 0x35}), "-=[];'`\\,./", 0 },
    };
    // Every case runs on a fresh host so that shift and lock state from one case cannot leak into
    // the next.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Start(0);
        Put(c.bytes);
        // The text is read only after every byte has been received; reading earlier could see a
        // partial decode.
        ASSERT_TRUE(TestHostWaitReceived(host, (int)c.bytes.size(), 5000));
        EXPECT_EQ(std::string(c.text), Text());
        EXPECT_EQ(c.locks, TestHostLocks(host));
        // The socket and host are closed and cleared here so that TearDown does not close or stop
        // them a second time.
        closesocket(client.s);
        client.s = INVALID_SOCKET;
        TestHostStop(host);
        host = NULL;
    }
}

TEST_F(TestHostTest, RecordsKeysWithPrefixAndRelease)
{
    Start(0);
    // Right Ctrl press and release, each with the 0xE0 prefix, then a press and release of 0x45.
    // That gives four keys: the prefixes mark keys as extended but are not recorded as keys of
    // their own.
    Put(B({0xE0, 0x1D, 0xE0, 0x9D, 0x45, 0xC5}));
    ASSERT_TRUE(TestHostWaitReceived(host, 6, 5000));
    TestHostKey keys[8];
    ASSERT_EQ(4, TestHostKeys(host, keys, 8));
    EXPECT_EQ(0x1D, keys[0].scan);
    EXPECT_TRUE(keys[0].extended);
    EXPECT_FALSE(keys[0].release);
    EXPECT_TRUE(keys[1].extended);
    EXPECT_TRUE(keys[1].release);
    EXPECT_EQ(0x45, keys[2].scan);
    EXPECT_FALSE(keys[2].extended);
}

TEST_F(TestHostTest, LockKeysToggleFromTheStatesSet)
{
    Start(0);
    TestHostSetLocks(host, TH_LOCK_NUM);
    // Num Lock starts on. The Caps press turns Caps on, the Num press turns Num off, the first
    // Scroll press turns Scroll on and the repeated press turns it off again, leaving only Caps.
    Put(B({0x3A, 0xBA, 0x45, 0xC5, 0x46, 0xC6, 0x46}));
    ASSERT_TRUE(TestHostWaitReceived(host, 7, 5000));
    // Auto-repeat of Scroll Lock toggles again, like a held key on a PC.
    EXPECT_EQ(TH_LOCK_CAPS, TestHostLocks(host));
}

TEST_F(TestHostTest, Vt102ClientSendsCharacters)
{
    Start(TH_NEGOTIATE);
    // Fifteen bytes: an 11-byte terminal-type reply naming vt102, "hi", and IAC IAC. After this
    // reply the bytes are taken as characters rather than scan codes, and the doubled IAC becomes
    // one 0xFF.
    Put(B({255, 250, 24, 0}) + "vt102" + B({255, 240}) + "hi" + B({255, 255}));
    ASSERT_TRUE(TestHostWaitReceived(host, 15, 5000));
    EXPECT_EQ(std::string("hi\xff"), Text());
}

struct CallbackRecord {
    std::string chars;
};

// Called for each decoded key; ch is 0 for keys that give no character, and those are skipped.
// Echoing goes through TestHostSendData, which doubles any 0xFF byte.
void EchoKey(TestHost *host, const TestHostKey *key, char ch, void *context)
{
    if (ch) {
        ((CallbackRecord *)context)->chars += ch;
        TestHostSendData(host, &ch, 1);
    }
}

TEST_F(TestHostTest, KeyCallbackCanEcho)
{
    CallbackRecord record;
    // Uses the callback variant of start, so the steps of Start are repeated here by hand.
    host = TestHostStartWithCallback(0, EchoKey, &record);
    ASSERT_TRUE(host != NULL);
    client.s = Connect(TestHostPort(host));
    ASSERT_TRUE(TestHostWaitConnected(host, 5000));
    Put(B({0x23, 0xA3, 0x17, 0x97}));
    EXPECT_EQ("hi", Get(2));
    EXPECT_EQ("hi", record.chars);
}

TEST_F(TestHostTest, SendDataDoublesIac)
{
    Start(0);
    // TestHostSendData doubles each 0xFF but TestHostSend passes bytes unchanged, so the 4 + 2
    // bytes arrive as 8 bytes.
    ASSERT_TRUE(TestHostSendData(host, "a\xff" "b\xff", 4));
    ASSERT_TRUE(TestHostSend(host, "\xff\xf1", 2));
    EXPECT_EQ(B({'a', 255, 255, 'b', 255, 255, 255, 241}), Get(8));
}

TEST_F(TestHostTest, LargeSendsArriveWhole)
{
    Start(0);
    // Three mebibytes (3145728 bytes) of the repeating pattern i*7%251. Since the pattern changes
    // from byte to byte, a lost or reordered chunk fails the comparison.
    std::string big(3 << 20, 0);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 7 % 251);
    ASSERT_TRUE(TestHostSend(host, big.data(), (int)big.size()));
    std::string got = Get((int)big.size());
    EXPECT_TRUE(got == big);
    EXPECT_TRUE(TestHostWaitSent(host, 5000));
}

TEST_F(TestHostTest, CloseSendsWhatIsQueuedFirst)
{
    Start(0);
    ASSERT_TRUE(TestHostSendText(host, "bye"));
    TestHostClose(host);
    // Asks for 100 bytes but gets back only "bye", because the loop in Get stops when the host
    // closes the connection.
    EXPECT_EQ("bye", Get(100));
    ASSERT_TRUE(TestHostWaitClosed(host, 5000));
    EXPECT_FALSE(TestHostConnected(host));
    // Once closed, sending fails instead of queueing.
    EXPECT_FALSE(TestHostSendText(host, "late"));
}

TEST_F(TestHostTest, NoticesTheClientClosing)
{
    Start(0);
    EXPECT_FALSE(TestHostClientClosed(host));
    closesocket(client.s);
    client.s = INVALID_SOCKET;
    // The host notices the client's close; a second client can then connect to the same port, and
    // the connection count reaches 2.
    ASSERT_TRUE(TestHostWaitClosed(host, 5000));
    // The next client is accepted on the same port.
    client.s = Connect(TestHostPort(host));
    ASSERT_TRUE(TestHostWaitConnected(host, 5000));
    EXPECT_EQ(2, TestHostConnections(host));
}

// Plays the client on its own thread. It reads exactly three bytes, expects DO TIMING-MARK (255
// 253 6) and answers WONT 6. Any other input gives exit code 1.
DWORD WINAPI AnswerTimingMark(void *param)
{
    SOCKET s = *(SOCKET *)param;
    unsigned char b[3];
    int have = 0;
    while (have < 3) {
        int n = recv(s, (char *)b + have, 3 - have, 0);
        if (n <= 0)
            return 1;
        have += n;
    }
    if (b[0] != 255 || b[1] != 253 || b[2] != 6)
        return 1;
    static const char wont[3] = { (char)255, (char)252, 6 };
    send(s, wont, 3, 0);
    return 0;
}

TEST_F(TestHostTest, SyncWaitsForTheTimingMarkAnswer)
{
    Start(TH_NEGOTIATE);
    // TestHostSyncTime blocks until the timing-mark answer arrives, so the answer must come from
    // another thread. The thread reads client.s only once, at its start.
    HANDLE t = CreateThread(NULL, 0, AnswerTimingMark, &client.s, 0, NULL);
    LONGLONG when = 0;
    EXPECT_TRUE(TestHostSyncTime(host, 5000, &when));
    EXPECT_NE(0, when);
    EXPECT_EQ(0u, WaitForSingleObject(t, 5000));
    // The initial 9 differs from both exit codes the thread can return, so a failed
    // GetExitCodeThread cannot pass the test.
    DWORD code = 9;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(t);
    // The answer is not answered.
    ASSERT_TRUE(TestHostSend(host, "!", 1));
    EXPECT_EQ("!", Get(1));
}

TEST_F(TestHostTest, SyncFailsWithoutClient)
{
    // No client ever connects here, so the sync fails once its 100 ms wait runs out, and sending
    // also fails.
    host = TestHostStart(TH_NEGOTIATE);
    ASSERT_TRUE(host != NULL);
    EXPECT_FALSE(TestHostSync(host, 100));
    EXPECT_FALSE(TestHostSend(host, "x", 1));
}

TEST_F(TestHostTest, FreePortRefusesConnections)
{
    unsigned short port = TestHostFreePort();
    ASSERT_NE(0, port);
    // Connect returns INVALID_SOCKET because nothing listens on the returned port.
    SOCKET s = Connect(port);
    EXPECT_EQ(INVALID_SOCKET, s);
}

TEST_F(TestHostTest, ClearRecordsForgetsWhatCame)
{
    Start(0);
    // One scan code plus IAC 241 leaves a key, a character, a command event and 3 raw bytes. Each
    // of these must be empty after TestHostClearRecords.
    Put(B({0x1E, 255, 241}));
    ASSERT_TRUE(TestHostWaitReceived(host, 3, 5000));
    TestHostClearRecords(host);
    EXPECT_EQ(0, TestHostReceived(host, NULL, 0));
    EXPECT_EQ(0, TestHostEventCount(host));
    EXPECT_EQ(0, TestHostKeys(host, NULL, 0));
    EXPECT_EQ("", Text());
}

} // namespace
