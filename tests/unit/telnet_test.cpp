// The Telnet engine as byte tables: bytes received -> blocks sent to the
// connection window and data bytes passed on to the interpreter.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "comm/iowin.h"
#include "settings/hosts.h"
#include "term/screen.h"
#include "term/telnet.h"
#include "testutil.h"

typedef std::vector<BYTE> Bytes;
typedef std::vector<Bytes> Blocks;

// Capped at one million bytes, so the long random test does not grow it without bound; FeedCount
// still counts every byte.
static Bytes FedBytes;     // what reached TermFeedByte or TermFeedBytes
static Blocks SentBlocks;  // WM_IO_SEND blocks, one per message
static long FeedCount;
// Lets a test check the interleaving of data passed on and replies sent, not only each stream on
// its own.
static std::string Order;  // 'd' per data byte passed on, 'S' per block sent

// Test doubles of the interpreter's entries.
void TermFeedByte(TermSession *session, BYTE value)
{
    FeedCount++;
    if (FedBytes.size() < 1000000) {
        FedBytes.push_back(value);
        Order += 'd';
    }
}

void TermFeedBytes(TermSession *session, const BYTE *bytes, int count)
{
    for (int i = 0; i < count; i++)
        TermFeedByte(session, bytes[i]);
}

// Stands in for the connection window and records each WM_IO_SEND as its own block, so one reply
// from the engine equals one block.
static LRESULT CALLBACK RecordSendProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_IO_SEND) {
        const BYTE *bytes = (const BYTE *)lParam;
        SentBlocks.push_back(Bytes(bytes, bytes + wParam));
        Order += 'S';
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Replies reach the recording window as the terminal window sends them.
static void SendToIoWindow(TermSession *session, const BYTE *bytes, int count)
{
    // SendMessageA returns only after RecordSendProc has stored the block, so Order and SentBlocks
    // are up to date as soon as the engine's call returns.
    SendMessageA(session->ioWin, WM_IO_SEND, (WPARAM)count, (LPARAM)bytes);
}

// Only the reply sender is set; the engine sends every reply through it.
static const TermFrontEnd RecordingFrontEnd = { NULL, NULL, NULL, SendToIoWindow, NULL };

static Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back((BYTE)v);
    return out;
}

static Bytes Text(const char *text)
{
    return Bytes((const BYTE *)text, (const BYTE *)text + strlen(text));
}

static Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

static Bytes Repeat(const Bytes &part, int times)
{
    Bytes out;
    for (int i = 0; i < times; i++)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Hex strings make the gtest failure messages readable. buf holds exactly two hex digits, a space
// and the terminator.
static std::string Hex(const Bytes &bytes)
{
    std::string out;
    char buf[4];
    for (BYTE b : bytes) {
        snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

static std::string Hex(const Blocks &blocks)
{
    std::string out;
    for (const Bytes &b : blocks)
        out += "[" + Hex(b) + "]";
    return out;
}

// The Telnet command bytes used in the tables.
enum { IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240 };
// Option state bytes as the engine stores them in localOptions and remoteOptions; the tests
// compare raw bytes, so these values must match the engine's own.
enum { NO = 0, YES = 1, WANTNO = 2, WANTYES = 4, WANTNO_OPP = 10, WANTYES_OPP = 12 };

class TelnetEngine : public testing::Test {
protected:
    TermSession session;
    HostEntry host;
    HWND ioWin;

    void SetUp() override
    {
        memset(&session, 0, sizeof session);
        memset(&host, 0, sizeof host);
        ioWin = CreateHiddenWindow(RecordSendProc);
        ASSERT_TRUE(ioWin != NULL);
        session.ioWin = ioWin;
        session.frontEnd = &RecordingFrontEnd;
        session.connType = HOST_TELNET;
        session.termType = TERM_KORVAN;
        session.cols = SCREEN_COLS;
        session.rows = SCREEN_ROWS;
        TelnetReset(&session);   // not connected: nothing sent
        FedBytes.clear();
        SentBlocks.clear();
    }

    void TearDown() override
    {
        DestroyWindow(ioWin);
    }

    void Receive(const Bytes &bytes)
    {
        TelnetReceive(&session, bytes.data(), (int)bytes.size());
    }

    void ConnectAndReset(DWORD termType)
    {
        session.termType = termType;
        session.connected = 1;
        TelnetReset(&session);
    }
};

// Returns the low 16 bits of the active keyboard layout as four hex digits, for example "00000409"
// gives "0409". It returns an empty string when the name cannot be read or is not eight characters
// long, and the tests then expect no language item.
static std::string LayoutLanguage()
{
    char name[KL_NAMELENGTH] = "";
    if (!GetKeyboardLayoutNameA(name) || strlen(name) != 8)
        return "";
    char text[8];
    snprintf(text, sizeof text, "%04lX", strtoul(name, NULL, 16) & 0xFFFF);
    return text;
}

// --- opening requests ---

TEST_F(TelnetEngine, OpeningRequestsForKorvanAskForBinaryBothWays)
{
    ConnectAndReset(TERM_KORVAN);
    // A connected session sends five separate requests: suppress-go-ahead both ways, echo from the
    // host, and binary both ways. Each asked side moves to WANTYES until the host answers.
    Blocks expected = { B({IAC, WILL, 3}), B({IAC, DO, 3}), B({IAC, DO, 1}), B({IAC, WILL, 0}), B({IAC, DO, 0}) };
    EXPECT_EQ(Hex(expected), Hex(SentBlocks));
    EXPECT_EQ(WANTYES, session.localOptions[3]);
    EXPECT_EQ(WANTYES, session.remoteOptions[3]);
    EXPECT_EQ(WANTYES, session.remoteOptions[1]);
    EXPECT_EQ(WANTYES, session.localOptions[0]);
    EXPECT_EQ(WANTYES, session.remoteOptions[0]);
}

TEST_F(TelnetEngine, OpeningRequestsForVt100LeaveBinaryOut)
{
    ConnectAndReset(TERM_VT100);
    // VT100 leaves binary out of the opening requests, but still accepts the host's WILL BINARY
    // and answers it with DO.
    Blocks expected = { B({IAC, WILL, 3}), B({IAC, DO, 3}), B({IAC, DO, 1}) };
    EXPECT_EQ(Hex(expected), Hex(SentBlocks));
    // The host may still switch binary on.
    Receive(B({IAC, WILL, 0}));
    EXPECT_EQ(Hex(Blocks{ expected[0], expected[1], expected[2], B({IAC, DO, 0}) }), Hex(SentBlocks));
    EXPECT_EQ(YES, session.remoteOptions[0]);
}

TEST_F(TelnetEngine, ResetWithoutTelnetConnectionSendsNothingAndClearsState)
{
    // Arbitrary flags, a nonzero sbLength and every option in a non-NO state: a reset while not
    // connected must zero them all. A connected serial session must then send nothing, since only
    // Telnet connections negotiate.
    session.telnetFlags = 0x1041;
    session.sbLength = 200;
    memset(session.localOptions, YES, sizeof session.localOptions);
    memset(session.remoteOptions, WANTNO_OPP, sizeof session.remoteOptions);
    session.connected = 0;
    TelnetReset(&session);
    EXPECT_EQ(0u, session.telnetFlags);
    EXPECT_EQ(0, session.sbLength);
    for (int i = 0; i < TELNET_OPTION_COUNT; i++) {
        EXPECT_EQ(NO, session.localOptions[i]);
        EXPECT_EQ(NO, session.remoteOptions[i]);
    }
    session.connected = 1;
    session.connType = HOST_SERIAL;
    TelnetReset(&session);
    EXPECT_TRUE(SentBlocks.empty()) << Hex(SentBlocks);
}

// --- received negotiation, every row of the table ---

struct NegotiationRow {
    int before;
    int verb;
    int after;
    int sentVerb;   // 0: nothing sent
};

// One row per state and received verb: the state before, the state after, and the verb sent back
// (0 means no reply). Only NO and YES reply to a change, and a pending reversal, for example
// WANTYES_OPP on WILL, answers at once with the opposite request.
static const NegotiationRow NegotiationTable[] = {
    { NO, WILL, YES, DO },           { NO, WONT, NO, 0 },
    { NO, DO, YES, WILL },           { NO, DONT, NO, 0 },
    { YES, WILL, YES, 0 },           { YES, WONT, NO, DONT },
    { YES, DO, YES, 0 },             { YES, DONT, NO, WONT },
    { WANTNO, WILL, NO, 0 },         { WANTNO, WONT, NO, 0 },
    { WANTNO, DO, NO, 0 },           { WANTNO, DONT, NO, 0 },
    { WANTYES, WILL, YES, 0 },       { WANTYES, WONT, NO, 0 },
    { WANTYES, DO, YES, 0 },         { WANTYES, DONT, NO, 0 },
    { WANTNO_OPP, WILL, YES, 0 },    { WANTNO_OPP, WONT, WANTYES, DO },
    { WANTNO_OPP, DO, YES, 0 },      { WANTNO_OPP, DONT, WANTYES, WILL },
    { WANTYES_OPP, WILL, WANTNO, DONT }, { WANTYES_OPP, WONT, NO, 0 },
    { WANTYES_OPP, DO, WANTNO, WONT }, { WANTYES_OPP, DONT, NO, 0 },
};

TEST_F(TelnetEngine, ReceivedNegotiationFollowsTheStateTable)
{
    // Binary and suppress-go-ahead have a state machine on both sides.
    for (int option : { 0, 3 }) {
        for (const NegotiationRow &row : NegotiationTable) {
            SCOPED_TRACE(testing::Message() << "option " << option << " state " << row.before << " verb " << row.verb);
            TelnetReset(&session);
            SentBlocks.clear();
            // DO and DONT refer to our side, so they act on localOptions; WILL and WONT refer to
            // the host's side and act on remoteOptions.
            bool local = row.verb == DO || row.verb == DONT;
            BYTE *table = local ? session.localOptions : session.remoteOptions;
            BYTE *other = local ? session.remoteOptions : session.localOptions;
            table[option] = (BYTE)row.before;
            Receive(B({IAC, row.verb, option}));
            EXPECT_EQ(row.after, table[option]);
            // The opposite side's table must stay NO, so an answer may touch only the side it
            // refers to.
            EXPECT_EQ(NO, other[option]);
            Blocks expected;
            if (row.sentVerb)
                expected.push_back(B({IAC, row.sentVerb, option}));
            EXPECT_EQ(Hex(expected), Hex(SentBlocks));
            EXPECT_TRUE(FedBytes.empty());
        }
    }
}

// A state byte that is not one of the six known values must be left alone, with no reply and no
// change, whether it meets a received verb or a local request.
TEST_F(TelnetEngine, StateBytesOutsideTheSixValuesStayUnchanged)
{
    for (int value : { 3, 5, 9, 13, 200, 255 }) {
        for (int verb : { WILL, WONT, DO, DONT }) {
            SentBlocks.clear();
            BYTE *table = (verb == DO || verb == DONT) ? session.localOptions : session.remoteOptions;
            table[0] = (BYTE)value;
            Receive(B({IAC, verb, 0}));
            EXPECT_EQ(value, table[0]) << value << " " << verb;
            EXPECT_TRUE(SentBlocks.empty());
            table[0] = NO;
        }
        session.localOptions[3] = (BYTE)value;
        TelnetRequestLocal(&session, 3, true);
        TelnetRequestLocal(&session, 3, false);
        EXPECT_EQ(value, session.localOptions[3]);
        session.localOptions[3] = NO;
    }
}

TEST_F(TelnetEngine, EchoIsSupportedOnlyOnTheHostSide)
{
    // Echo is refused on our side with WONT and no state is kept.
    Receive(B({IAC, DO, 1}));
    EXPECT_EQ(Hex(Blocks{ B({IAC, WONT, 1}) }), Hex(SentBlocks));
    EXPECT_EQ(NO, session.localOptions[1]);

    ConnectAndReset(TERM_KORVAN);
    SentBlocks.clear();
    // After the opening DO ECHO the remote state is WANTYES, so WILL settles it on YES with no
    // further reply.
    Receive(B({IAC, WILL, 1}));   // answer to the opening DO ECHO
    EXPECT_EQ(YES, session.remoteOptions[1]);
    EXPECT_TRUE(SentBlocks.empty()) << Hex(SentBlocks);
}

TEST_F(TelnetEngine, DontSuppressGoAheadAfterOurRequestSettlesOnNo)
{
    ConnectAndReset(TERM_KORVAN);
    SentBlocks.clear();
    // The opening WILL suppress-go-ahead left the local state at WANTYES, and the host's DONT ends
    // it at NO without a reply, as in the WANTYES/DONT row of the table.
    Receive(B({IAC, DONT, 3}));
    EXPECT_EQ(NO, session.localOptions[3]);
    EXPECT_TRUE(SentBlocks.empty()) << Hex(SentBlocks);
}

struct UnsupportedRow {
    Bytes received;
    Blocks sent;
};

// Unsupported options are refused on every request, not only the first, and no state is stored.
// WONT or DONT for them needs no reply, since NO is already the answer.
TEST_F(TelnetEngine, UnsupportedOptionsAreRefusedEachTimeAndKeepNoState)
{
    const UnsupportedRow rows[] = {
        { B({IAC, WILL, 5}), { B({IAC, DONT, 5}) } },
        { B({IAC, WILL, 24}), { B({IAC, DONT, 24}) } },   // terminal type is ours only
        { B({IAC, WILL, 31}), { B({IAC, DONT, 31}) } },
        { B({IAC, WILL, 40}), { B({IAC, DONT, 40}) } },
        { B({IAC, WILL, 255}), { B({IAC, DONT, 255}) } },
        { B({IAC, DO, 1}), { B({IAC, WONT, 1}) } },
        { B({IAC, DO, 5}), { B({IAC, WONT, 5}) } },
        { B({IAC, DO, 40}), { B({IAC, WONT, 40}) } },
        { B({IAC, DO, 200}), { B({IAC, WONT, 200}) } },
        { B({IAC, WONT, 5}), {} },
        { B({IAC, WONT, 40}), {} },
        { B({IAC, DONT, 5}), {} },
        { B({IAC, DONT, 40}), {} },
    };
    for (const UnsupportedRow &row : rows) {
        for (int repeat = 0; repeat < 2; repeat++) {
            SentBlocks.clear();
            Receive(row.received);
            EXPECT_EQ(Hex(row.sent), Hex(SentBlocks)) << Hex(row.received) << " #" << repeat;
        }
    }
    for (int i = 0; i < TELNET_OPTION_COUNT; i++) {
        EXPECT_EQ(NO, session.localOptions[i]) << i;
        EXPECT_EQ(NO, session.remoteOptions[i]) << i;
    }
    EXPECT_TRUE(FedBytes.empty());
}

// --- requests, every row of the table ---

struct RequestRow {
    int before;
    bool enable;
    int after;
    bool sends;
};

// One row per state and request direction. Only NO to enable and YES to disable send a request.
// When a request is already pending, asking the other way only marks the reversal, for example
// WANTNO on enable becomes WANTNO_OPP, and asking the same way again changes nothing.
static const RequestRow RequestTable[] = {
    { NO, true, WANTYES, true },              { NO, false, NO, false },
    { YES, true, YES, false },                { YES, false, WANTNO, true },
    { WANTNO, true, WANTNO_OPP, false },      { WANTNO, false, WANTNO, false },
    { WANTYES, true, WANTYES, false },        { WANTYES, false, WANTYES_OPP, false },
    { WANTNO_OPP, true, WANTNO_OPP, false },  { WANTNO_OPP, false, WANTNO, false },
    { WANTYES_OPP, true, WANTYES, false },    { WANTYES_OPP, false, WANTYES_OPP, false },
};

TEST_F(TelnetEngine, RequestsFollowTheStateTable)
{
    for (bool local : { true, false }) {
        for (const RequestRow &row : RequestTable) {
            SCOPED_TRACE(testing::Message() << (local ? "local" : "remote") << " state " << row.before
                                            << (row.enable ? " enable" : " disable"));
            TelnetReset(&session);
            SentBlocks.clear();
            // Any option below 40 goes, supported or not.
            const int option = 7;
            BYTE *table = local ? session.localOptions : session.remoteOptions;
            table[option] = (BYTE)row.before;
            if (local)
                TelnetRequestLocal(&session, option, row.enable);
            else
                TelnetRequestRemote(&session, option, row.enable);
            EXPECT_EQ(row.after, table[option]);
            Blocks expected;
            if (row.sends) {
                // A local request is sent as WILL or WONT, a remote one as DO or DONT.
                int verb = local ? (row.enable ? WILL : WONT) : (row.enable ? DO : DONT);
                expected.push_back(B({IAC, verb, option}));
            }
            EXPECT_EQ(Hex(expected), Hex(SentBlocks));
        }
    }
}

TEST_F(TelnetEngine, RequestsForOptionsFromFortyUpAreIgnored)
{
    // Option numbers of 40 and up, and negative numbers, must send nothing and must not index the
    // state tables.
    for (int option : { 40, 41, 255, 1000, -1 }) {
        TelnetRequestLocal(&session, option, true);
        TelnetRequestRemote(&session, option, true);
        TelnetRequestLocal(&session, option, false);
        TelnetRequestRemote(&session, option, false);
    }
    EXPECT_TRUE(SentBlocks.empty()) << Hex(SentBlocks);
}

// --- NAWS ---

TEST_F(TelnetEngine, DoNawsAgreesAndReportsTheSizeOnce)
{
    Receive(B({IAC, DO, 31}));
    // Agreeing to NAWS is followed at once by the window size as two bytes each, here the 80 x 25
    // set in SetUp. A second DO while already YES gets neither a reply nor a size.
    Blocks expected = { B({IAC, WILL, 31}), B({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}) };
    EXPECT_EQ(Hex(expected), Hex(SentBlocks));
    EXPECT_EQ(YES, session.localOptions[31]);
    SentBlocks.clear();
    Receive(B({IAC, DO, 31}));
    EXPECT_TRUE(SentBlocks.empty()) << Hex(SentBlocks);
}

TEST_F(TelnetEngine, NawsAfterDontAndDoAgainReportsAgain)
{
    // DONT takes the option back to NO with WONT, so the next DO is a fresh agreement and sends
    // the size again.
    Receive(B({IAC, DO, 31, IAC, DONT, 31, IAC, DO, 31}));
    Blocks expected = { B({IAC, WILL, 31}), B({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}), B({IAC, WONT, 31}),
                        B({IAC, WILL, 31}), B({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}) };
    EXPECT_EQ(Hex(expected), Hex(SentBlocks));
}

TEST_F(TelnetEngine, NawsSizeByte255IsDoubled)
{
    // 0x1FF columns gives a high byte of 1 and a low byte of 255; the 255 is sent as IAC IAC so
    // that it is not read as a command.
    session.cols = 0x1FF;
    session.rows = 25;
    Receive(B({IAC, DO, 31}));
    ASSERT_EQ(2u, SentBlocks.size());
    EXPECT_EQ(Hex(B({IAC, SB, 31, 1, IAC, IAC, 0, 25, IAC, SE})), Hex(SentBlocks[1]));
}

TEST_F(TelnetEngine, SettledHookSendsNothingForOtherOptionsOrWhenOff)
{
    // The settled hook only reports the size for NAWS in state YES; NAWS at NO and terminal-type
    // at NO or YES send nothing.
    TelnetLocalOptionSettled(&session, 31);   // NAWS is NO
    TelnetLocalOptionSettled(&session, 24);
    session.localOptions[24] = YES;
    TelnetLocalOptionSettled(&session, 24);
    EXPECT_TRUE(SentBlocks.empty()) << Hex(SentBlocks);
}

// --- TERMINAL-TYPE ---

TEST_F(TelnetEngine, TerminalTypeNamesFollowTheSessionType)
{
    Receive(B({IAC, DO, 24}));
    EXPECT_EQ(Hex(Blocks{ B({IAC, WILL, 24}) }), Hex(SentBlocks));

    struct { DWORD termType; Bytes reply; } rows[] = {
        { TERM_KORVAN, Cat({ B({IAC, SB, 24, 0}), Text("korvan"), B({IAC, SE}) }) },
        { TERM_VT100, Cat({ B({IAC, SB, 24, 0}), Text("vt102"), B({IAC, SE}) }) },
    };
    for (auto &row : rows) {
        session.termType = row.termType;
        for (int repeat = 0; repeat < 2; repeat++) {
            SentBlocks.clear();
            // SB 24 1 asks for the terminal type; the reply uses 0 and the name that matches the
            // current termType, so it changes when the session type changes, and asking twice
            // answers twice.
            Receive(B({IAC, SB, 24, 1, IAC, SE}));
            EXPECT_EQ(Hex(Blocks{ row.reply }), Hex(SentBlocks));
        }
    }
    // Header IAC SB 24 0 is 4 bytes, then the name, then IAC SE is 2: 4 + 6 + 2 = 12 and 4 + 5 + 2
    // = 11.
    EXPECT_EQ(12u, rows[0].reply.size());
    EXPECT_EQ(11u, rows[1].reply.size());
}

TEST_F(TelnetEngine, SubnegotiationsThatAreNotSendGetNoReply)
{
    // Only a SEND for terminal-type or NEW-ENVIRON gets a reply. IS from the host, an empty body,
    // NEW-ENVIRON bytes other than 1, NAWS and unknown options are all dropped, and none of it
    // counts as data.
    const Bytes rows[] = {
        B({IAC, SB, 24, 0, 'x', IAC, SE}),
        B({IAC, SB, 24, IAC, SE}),
        B({IAC, SB, 39, 0, IAC, SE}),
        B({IAC, SB, 39, 2, IAC, SE}),
        B({IAC, SB, 39, IAC, SE}),
        B({IAC, SB, 31, 1, IAC, SE}),
        B({IAC, SB, 5, 1, IAC, SE}),
        B({IAC, SB, 200, 1, IAC, SE}),
    };
    for (const Bytes &row : rows)
        Receive(row);
    EXPECT_TRUE(SentBlocks.empty()) << Hex(SentBlocks);
    EXPECT_TRUE(FedBytes.empty());
}

// --- NEW-ENVIRON ---

static Bytes EnvItem(const char *name, const Bytes &value)
{
    // One variable: 0, the name, 1, then the value bytes as given; a caller passes the value
    // already escaped.
    return Cat({ B({0}), Text(name), B({1}), value });
}

static Bytes EnvReply(std::initializer_list<Bytes> items)
{
    Bytes out = B({IAC, SB, 39, 0});
    for (const Bytes &item : items)
        out.insert(out.end(), item.begin(), item.end());
    out.push_back(IAC);
    out.push_back(SE);
    return out;
}

TEST_F(TelnetEngine, EnvironmentWithoutHostCarriesOnlyTheLanguage)
{
    std::string language = LayoutLanguage();
    Receive(B({IAC, SB, 39, 1, IAC, SE}));
    // Without a host entry the reply carries only the language item, or no items at all when the
    // layout name cannot be read.
    Bytes expected = language.empty() ? EnvReply({}) : EnvReply({ EnvItem("ZANTO_LANGID", Text(language.c_str())) });
    EXPECT_EQ(Hex(Blocks{ expected }), Hex(SentBlocks));
    char name[KL_NAMELENGTH] = "";
    GetKeyboardLayoutNameA(name);
    if (!strcmp(name, "00000409")) {
        ASSERT_EQ(1u, SentBlocks.size());
        // 4 header bytes + 1 + 12 name bytes + 1 + 4 value bytes + 2 trailer bytes = 24.
        EXPECT_EQ(24u, SentBlocks[0].size());
        EXPECT_EQ(Hex(Cat({ B({IAC, SB, 39, 0, 0}), Text("ZANTO_LANGID"), B({1}), Text("0409"), B({IAC, SE}) })),
                  Hex(SentBlocks[0]));
    }
}

TEST_F(TelnetEngine, EnvironmentWithHostFields)
{
    std::string language = LayoutLanguage();
    Bytes lang = language.empty() ? Bytes() : EnvItem("ZANTO_LANGID", Text(language.c_str()));
    struct Row {
        const char *profile, *appData, *user, *password;
        Bytes items;
    };
    // Items come in a fixed order: language, profile, application data, user, password. An empty
    // profile or application data is left out, and the password goes only with a user.
    const Row rows[] = {
        { "", "", "", "", lang },
        { "PROF", "", "", "", Cat({ lang, EnvItem("ZANTO_PROFILE", Text("PROF")) }) },
        { "", "app=1", "", "", Cat({ lang, EnvItem("ZANTO_APPDATA", Text("app=1")) }) },
        { "", "", "bob", "secret",
          Cat({ lang, EnvItem("ZANTO_USER", Text("bob")), EnvItem("ZANTO_PASSWORD", Text("secret")) }) },
        // A user without a password still names the password, empty.
        { "", "", "bob", "", Cat({ lang, EnvItem("ZANTO_USER", Text("bob")), EnvItem("ZANTO_PASSWORD", Bytes()) }) },
        // A password without a user is never sent.
        { "", "", "", "secret", lang },
        { "P", "A", "U", "W",
          Cat({ lang, EnvItem("ZANTO_PROFILE", Text("P")), EnvItem("ZANTO_APPDATA", Text("A")),
                EnvItem("ZANTO_USER", Text("U")), EnvItem("ZANTO_PASSWORD", Text("W")) }) },
    };
    session.host = &host;
    for (const Row &row : rows) {
        strcpy(host.Profile, row.profile);
        strcpy(host.ApplicationData, row.appData);
        strcpy(host.AutoLoginUser, row.user);
        strcpy(host.AutoLoginPassword, row.password);
        SentBlocks.clear();
        // The names the host asks for do not change the reply.
        Receive(Cat({ B({IAC, SB, 39, 1, 0}), Text("USER"), B({IAC, SE}) }));
        Bytes expected = Cat({ B({IAC, SB, 39, 0}), row.items, B({IAC, SE}) });
        EXPECT_EQ(Hex(Blocks{ expected }), Hex(SentBlocks)) << row.profile << "|" << row.appData << "|" << row.user;
    }
}

TEST_F(TelnetEngine, EnvironmentValuesAreEscaped)
{
    std::string language = LayoutLanguage();
    Bytes lang = language.empty() ? Bytes() : EnvItem("ZANTO_LANGID", Text(language.c_str()));
    session.host = &host;
    // Bytes 1, 2 and 3 each get a 2 in front and 255 is doubled: 'a',1,2,3,255,'z' is sent as
    // 'a',2,1,2,2,2,3,255,255,'z'.
    const char user[] = { 'a', 1, 2, 3, (char)255, 'z', 0 };
    strcpy(host.AutoLoginUser, user);
    strcpy(host.AutoLoginPassword, "p\xff");
    Receive(B({IAC, SB, 39, 1, IAC, SE}));
    Bytes expected = Cat({ B({IAC, SB, 39, 0}), lang,
                           EnvItem("ZANTO_USER", B({'a', 2, 1, 2, 2, 2, 3, 255, 255, 'z'})),
                           EnvItem("ZANTO_PASSWORD", B({'p', 255, 255})), B({IAC, SE}) });
    EXPECT_EQ(Hex(Blocks{ expected }), Hex(SentBlocks));
}

TEST_F(TelnetEngine, LongestEnvironmentReplyIsSentWhole)
{
    session.host = &host;
    // Every field full of bytes that need escaping, and no terminators inside the fields.
    memset(host.Profile, 255, sizeof host.Profile);
    memset(host.ApplicationData, 1, sizeof host.ApplicationData);
    memset(host.AutoLoginUser, 255, sizeof host.AutoLoginUser);
    memset(host.AutoLoginPassword, 2, sizeof host.AutoLoginPassword);
    // Name follows the fields in the entry, so a reply that ran past an unterminated field would
    // come out longer than the expected length.
    strcpy(host.Name, "after the fields");
    Receive(B({IAC, SB, 39, 1, IAC, SE}));
    ASSERT_EQ(1u, SentBlocks.size());
    const Bytes &reply = SentBlocks[0];
    std::string language = LayoutLanguage();
    size_t languageItem = language.empty() ? 0 : 18;
    // Header 4, language item 18 (1 + 12 + 1 + 4), then each field at its full size with every
    // byte doubled by escaping: profile 15 + 16 * 2, application data 15 + 64 * 2, user 12 + 32 *
    // 2, password 16 + 32 * 2, and trailer 2.
    size_t expectedLength = 4 + languageItem + (15 + 16 * 2) + (15 + 64 * 2) + (12 + 32 * 2) + (16 + 32 * 2) + 2;
    EXPECT_EQ(expectedLength, reply.size());
    EXPECT_EQ(IAC, reply[reply.size() - 2]);
    EXPECT_EQ(SE, reply[reply.size() - 1]);
}

// --- data path ---

struct DataRow {
    const char *name;
    std::vector<Bytes> blocks;   // received in this order
    Bytes data;                  // passed on
    Blocks sent;
};

TEST_F(TelnetEngine, DataBytesAndCommandsAcrossBlocks)
{
    // Outside binary mode a NUL right after CR is dropped, and any other byte after CR is kept. A
    // command such as NOP between the two leaves the CR pending, but an escaped 255 is data and
    // ends it. Splits across blocks must not change the result, and an IAC followed by any other
    // byte inside SB drops that byte.
    const DataRow rows[] = {
        { "plain", { Text("abc") }, Text("abc"), {} },
        { "IAC IAC", { B({'a', IAC, IAC, 'b'}) }, B({'a', 255, 'b'}), {} },
        { "IAC IAC split", { B({'a', IAC}), B({IAC, 'b'}) }, B({'a', 255, 'b'}), {} },
        { "CR NUL", { B({'a', 13, 0, 'b'}) }, B({'a', 13, 'b'}), {} },
        { "CR LF", { B({13, 10}) }, B({13, 10}), {} },
        { "CR x", { B({13, 'x', 0}) }, B({13, 'x', 0}), {} },
        { "CR CR NUL", { B({13, 13, 0}) }, B({13, 13}), {} },
        { "CR NUL across blocks", { B({'a', 13}), B({0, 'b'}) }, B({'a', 13, 'b'}), {} },
        { "NUL alone", { B({0, 0}) }, B({0, 0}), {} },
        { "CR IAC IAC NUL", { B({13, IAC, IAC, 0}) }, B({13, 255, 0}), {} },
        { "CR NOP NUL", { B({13, IAC, 241, 0, 'b'}) }, B({13, 'b'}), {} },
        { "255 text", { B({IAC, IAC, IAC, IAC, 13, IAC, IAC}) }, B({255, 255, 13, 255}), {} },
        { "long 255 text around a command",
          { Cat({ Repeat(B({IAC, IAC}), 1500), Text("x"), B({IAC, DO, 24}), Repeat(B({'y', IAC, IAC}), 700) }) },
          Cat({ Repeat(B({255}), 1500), Text("x"), Repeat(B({'y', 255}), 700) }), { B({IAC, WILL, 24}) } },
        { "NOP GA AYT SE", { B({'a', IAC, 241, IAC, 249, IAC, 246, IAC, SE, IAC, 242, 'b'}) }, Text("ab"), {} },
        { "DO split", { B({'x', IAC}), B({DO}), B({24, 'y'}) }, Text("xy"), { B({IAC, WILL, 24}) } },
        { "SB split", { B({IAC, SB}), B({24}), B({1, IAC}), B({SE, 'z'}) }, Text("z"),
          { B({IAC, SB, 24, 0, 'k', 'o', 'r', 'v', 'a', 'n', IAC, SE}) } },
        { "data inside SB is not data", { B({IAC, SB, 5, 'a', 'b', IAC, SE, 'c'}) }, Text("c"), {} },
        { "IAC other inside SB loses the byte", { B({IAC, SB, 24, IAC, 'q', 1, IAC, SE}) }, Bytes(),
          { B({IAC, SB, 24, 0, 'k', 'o', 'r', 'v', 'a', 'n', IAC, SE}) } },
    };
    for (const DataRow &row : rows) {
        TelnetReset(&session);
        FedBytes.clear();
        SentBlocks.clear();
        for (const Bytes &block : row.blocks)
            Receive(block);
        EXPECT_EQ(Hex(row.data), Hex(FedBytes)) << row.name;
        EXPECT_EQ(Hex(row.sent), Hex(SentBlocks)) << row.name;
        // After each row no command may be left half-read in the command bits of telnetFlags.
        EXPECT_EQ(0u, session.telnetFlags & TELNET_COMMAND_MASK) << row.name;
        // Runs of data go on whole: byte by byte gives the same.
        TelnetReset(&session);
        FedBytes.clear();
        SentBlocks.clear();
        for (const Bytes &block : row.blocks) {
            for (BYTE b : block)
                Receive(Bytes(1, b));
        }
        EXPECT_EQ(Hex(row.data), Hex(FedBytes)) << row.name << ", byte by byte";
        EXPECT_EQ(Hex(row.sent), Hex(SentBlocks)) << row.name << ", byte by byte";
    }
}

TEST_F(TelnetEngine, DataBeforeACommandIsPassedOnBeforeItsAnswer)
{
    Order.clear();
    // "ab" passed on, DO 6 refused (S), "c" and the escaped 255 passed on, DO 24 agreed (S), then
    // "d": data received before a command must be passed on before the command's reply goes out.
    Receive(Cat({ Text("ab"), B({IAC, DO, 6}), Text("c"), B({IAC, IAC, IAC, DO, 24}), Text("d") }));
    EXPECT_EQ("ddSddSd", Order);
}

TEST_F(TelnetEngine, CrNulIsKeptOnceHostSendsBinary)
{
    // Once the host sends binary, CR NUL is passed on as it came.
    Receive(B({IAC, WILL, 0}));
    ASSERT_EQ(YES, session.remoteOptions[0]);
    Receive(B({'a', 13, 0, 'b'}));
    EXPECT_EQ(Hex(B({'a', 13, 0, 'b'})), Hex(FedBytes));
}

TEST_F(TelnetEngine, SubnegotiationOverlongKeepsTheFirst256Bytes)
{
    Bytes sb = B({IAC, SB, 24});
    // The first byte is 1 (SEND) and the others run from 1 to 200, so no IAC appears inside the
    // body. The buffer keeps only 256 of the 300 bytes, and the terminal-type reply still goes out
    // once.
    for (int i = 0; i < 300; i++)
        sb.push_back((BYTE)(i == 0 ? 1 : i % 200 + 1));
    sb.push_back(IAC);
    sb.push_back(SE);
    Receive(sb);
    EXPECT_EQ(256, session.sbLength);
    EXPECT_EQ(24, session.sbOption);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(sb[3 + i], session.sbBuffer[i]) << i;
    // The reply is decided on the first byte.
    EXPECT_EQ(1u, SentBlocks.size());
    // Doubled IAC is stored once.
    SentBlocks.clear();
    // IAC IAC inside a subnegotiation is stored as a single 255, giving length 3.
    Receive(B({IAC, SB, 5, 1, IAC, IAC, 2, IAC, SE}));
    EXPECT_EQ(3, session.sbLength);
    EXPECT_EQ(Hex(B({1, 255, 2})), Hex(Bytes(session.sbBuffer, session.sbBuffer + 3)));
}

TEST_F(TelnetEngine, RepliesGoNowhereWithoutAFrontEnd)
{
    // Without a front end the replies are dropped, but the option state still changes and data is
    // still passed on.
    session.frontEnd = NULL;
    Receive(B({IAC, DO, 31, IAC, SB, 39, 1, IAC, SE, 'a'}));
    EXPECT_EQ(YES, session.localOptions[31]);
    EXPECT_EQ(Hex(Text("a")), Hex(FedBytes));
}

// --- robustness ---

static bool IsOptionState(BYTE value)
{
    return value == NO || value == YES || value == WANTNO || value == WANTYES || value == WANTNO_OPP ||
           value == WANTYES_OPP;
}

// A seeded linear congruential generator makes about two thousand blocks of 1 to 4096 bytes, so
// the run repeats exactly. After each block the test checks that sbLength stays within 0 to 256,
// that every option holds one of the six states, and that telnetFlags holds only command bits and
// TELNET_CR_SEEN.
TEST_F(TelnetEngine, RandomInputKeepsTheStateSound)
{
    HostEntry *fullHost = &host;
    memset(fullHost, 0x41, sizeof *fullHost);   // unterminated texts
    session.host = fullHost;
    ConnectAndReset(TERM_KORVAN);
    unsigned seed = 12345;
    BYTE block[4096];
    const int blocks = 2000;   // about 4 million bytes
    long total = 0, replies = 0;
    for (int n = 0; n < blocks; n++) {
        DWORD length = 0;
        seed = seed * 1103515245u + 12345u;
        DWORD size = (seed >> 16) % sizeof block + 1;
        // Mostly Telnet-shaped bytes, so that commands and subnegotiations happen often.
        for (; length < size; length++) {
            seed = seed * 1103515245u + 12345u;
            unsigned r = seed >> 8;
            BYTE b;
            // An eighth of the bytes are IAC, an eighth are command bytes 240 to 255, an eighth
            // are small option numbers below 48, and the rest are any byte.
            switch (r % 8) {
            case 0: b = IAC; break;
            case 1: b = (BYTE)(240 + (r >> 4) % 16); break;
            case 2: b = (BYTE)((r >> 4) % 48); break;
            default: b = (BYTE)(r >> 4); break;
            }
            block[length] = b;
        }
        TelnetReceive(&session, block, (int)length);
        total += (long)length;
        ASSERT_GE(session.sbLength, 0);
        ASSERT_LE(session.sbLength, 256);
        for (int i = 0; i < TELNET_OPTION_COUNT; i++) {
            ASSERT_TRUE(IsOptionState(session.localOptions[i])) << i << " " << (int)session.localOptions[i];
            ASSERT_TRUE(IsOptionState(session.remoteOptions[i])) << i << " " << (int)session.remoteOptions[i];
        }
        ASSERT_EQ(0u, session.telnetFlags & ~(DWORD)(TELNET_COMMAND_MASK | TELNET_CR_SEEN));
        // Clears the block list every 10000 replies to bound memory, adding the cleared count to
        // replies first.
        if (SentBlocks.size() > 10000) {
            replies += (long)SentBlocks.size();
            SentBlocks.clear();
        }
    }
    replies += (long)SentBlocks.size();
    printf("%ld bytes, %ld data bytes, %ld replies\n", total, FeedCount, replies);
    EXPECT_GT(total, 2000000);
    EXPECT_GT(FeedCount, 0);
    EXPECT_GT(replies, 0);
    // Every reply left is a whole command: at least three bytes, starting with IAC.
    for (const Bytes &b : SentBlocks) {
        ASSERT_GE(b.size(), 3u);
        ASSERT_EQ(IAC, b[0]);
    }
}
