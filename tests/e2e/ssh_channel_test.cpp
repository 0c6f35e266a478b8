// The connection window's SSH channel against real servers on 127.0.0.1:
// Debian's OpenSSH sshd (own configuration, host keys and authorized keys
// in the build folder) and an independent paramiko server for password and
// keyboard-interactive log-ins. A test owner window answers the prompts.
// ctest-lock: registry
// ctest-env: KORVAN_SSHPEER=@CMAKE_SOURCE_DIR@/tools/sshtest/sshpeer.py
// ctest-env: KORVAN_SSHWORK=@CMAKE_BINARY_DIR@/sshtest
#include <winsock.h>
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <deque>
#include <string>
#include <vector>
#include "comm/iowin.h"
#include "comm/ssh.h"
#include "settings/hosts.h"
#include "settings/known_hosts.h"
#include "settings/registry.h"
#include "sshpeer_client.h"
#include "test_registry.h"
#include "testutil.h"

// Holds IO_DATA payloads as raw bytes, because received output may contain zero bytes and so
// cannot be kept as a C string.
typedef std::vector<BYTE> Bytes;

// Gives an empty string when the variable is unset, or when its value and terminator do not fit in
// MAX_PATH bytes. In that case the call returns the size it needs, which is at least the buffer
// size, so n < sizeof value fails.
static std::string Env(const char *name)
{
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? std::string(value) : std::string();
}

// Filled once by PeerEnvironment from the peer's reply; SshTest::SetUp reads them again for each
// test.
static std::string SshdUser;
static u_short SshdPort;

// Process-wide setup: starts Winsock and the Python peer, asks it for its sshd's port and user,
// and opens the application's registry key. TearDown stops the peer and closes the key.
class PeerEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        // Winsock has to be started before any socket is used, both for the peer link and for the
        // I/O window's connections.
        WSAStartup(MAKEWORD(1, 1), &data);
        ASSERT_TRUE(StartPeer(Env("KORVAN_SSHPEER"), Env("KORVAN_SSHWORK"))) << "the SSH peer did not start";
        std::string reply = PeerCommand("sshd");
        char user[64] = "";
        unsigned port = 0;
        // The reply has the form "sshd <port> <user>" and both parts must be read; %63s stops the
        // user name one short of its 64-byte buffer so the terminator fits.
        ASSERT_EQ(sscanf(reply.c_str(), "sshd %u %63s", &port, user), 2) << reply;
        SshdPort = (u_short)port;
        SshdUser = user;
        // The key stays open for the whole run, and every known-host load and forget in the tests
        // happens between this call and TearDown.
        ASSERT_TRUE(OpenAppKey());
    }
    void TearDown() override
    {
        FakeLineStop(&Peer);
        CloseAppKey();
    }
};
// Registering from a static initializer installs the environment before the tests run; gtest takes
// ownership of the object.
static testing::Environment *const PeerEnv = testing::AddGlobalTestEnvironment(new PeerEnvironment);

// --- the owner window: records notifications, answers prompts ---

struct Note {
    // A recorded notification: its code and value, plus a copy of the bytes made while the message
    // is being handled when the code is IO_DATA.
    UINT code;
    DWORD_PTR value;
    Bytes data;
};

// A snapshot of a prompt. Each pointer string is copied, with null stored as empty, so tests can
// check it after the prompt is gone.
struct Asked {
    DWORD kind;
    std::string keyType, fingerprint, storedFingerprint, title, text;
    BOOL echo;
};

// A scripted reply: the result handed back, and the text copied into the prompt's answer buffer.
struct Answer {
    DWORD result;
    std::string text;
};

// Cleared in SetUp, and also by tests between connections, so each check sees only the latest
// attempt.
static std::vector<Note> Notes;
static std::vector<Asked> Prompts;
static std::deque<Answer> Answers;   // taken in order; none left: cancel

// Maps null to an empty string, since building a std::string from a null pointer is undefined.
static std::string Text(const char *text)
{
    return text ? std::string(text) : std::string();
}

static void AnswerPrompt(SshPrompt *prompt)
{
    Asked asked = { prompt->kind, Text(prompt->keyType), Text(prompt->fingerprint), Text(prompt->storedFingerprint),
                    Text(prompt->title), Text(prompt->text), prompt->echo };
    Prompts.push_back(asked);
    // Cancel is set before the queue is checked, so an empty queue refuses whatever is asked; the
    // tests use this to decline a key or a passphrase.
    prompt->result = SSH_ANSWER_CANCEL;
    if (Answers.empty())
        return;
    Answer answer = Answers.front();
    Answers.pop_front();
    prompt->result = answer.result;
    // lstrcpynA copies at most answerSize-1 characters and always terminates the result; a null
    // buffer or a zero size leaves the text out.
    if (prompt->answer && prompt->answerSize)
        lstrcpynA(prompt->answer, answer.text.c_str(), (int)prompt->answerSize);
}

// A prompt is answered inside the handler, with the result written into the prompt before
// returning. Every other notification is appended to Notes in the order it arrives.
static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_IO_NOTIFY)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    const IoNotify *block = (const IoNotify *)lParam;
    if (block->code == IO_PROMPT) {
        AnswerPrompt((SshPrompt *)block->value);
        return 0;
    }
    // For IO_DATA the value is the byte count, so exactly that many bytes are copied from data.
    Note note = { block->code, block->value, Bytes() };
    if (block->code == IO_DATA)
        note.data.assign(block->data, block->data + block->value);
    Notes.push_back(note);
    return 0;
}

static int CountNotes(UINT code)
{
    int n = 0;
    for (const Note &note : Notes)
        n += note.code == code;
    return n;
}

// Returns (DWORD_PTR)-1 when no note with the code arrived. That differs from the 0 that means
// success, so a missing notification fails the equality checks.
static DWORD_PTR FirstValue(UINT code)
{
    for (const Note &note : Notes)
        if (note.code == code)
            return note.value;
    return (DWORD_PTR)-1;
}

// Joins every IO_DATA payload in order, so a marker split across two blocks is still found.
static std::string Received()
{
    std::string all;
    for (const Note &note : Notes)
        if (note.code == IO_DATA)
            all.append(note.data.begin(), note.data.end());
    return all;
}

// Predicates for PumpUntil, which passes them its context pointer. ReceivedHas rebuilds and
// rescans all received data on every call.
static bool HasConnectDone(void *) { return CountNotes(IO_CONNECT_DONE) > 0; }
static bool HasClosed(void *) { return CountNotes(IO_CLOSED) > 0; }
static bool ReceivedHas(void *text) { return Received().find((const char *)text) != std::string::npos; }

// Fixture holding a hidden owner window and an I/O window that reports to it, plus an SSH host
// entry aimed at the peer's sshd. Tests change the entry before calling Connect.
struct SshTest : testing::Test {
    HWND owner = NULL;
    HWND io = NULL;
    HostEntry host;

    void SetUp() override
    {
        Notes.clear();
        Prompts.clear();
        Answers.clear();
        owner = CreateHiddenWindow(OwnerProc);
        io = CreateIoWindow(owner, 1037, WM_IO_NOTIFY);
        ASSERT_TRUE(io != NULL);
        // Zeroing the entry leaves every field not set below at 0 or empty, the password and
        // profile among them.
        memset(&host, 0, sizeof host);
        host.HostType = HOST_SSH;
        lstrcpynA(host.Name, "ssh test", sizeof host.Name);
        lstrcpynA(host.Address, "127.0.0.1", sizeof host.Address);
        host.NetworkPort = SshdPort;
        lstrcpynA(host.AutoLoginUser, SshdUser.c_str(), sizeof host.AutoLoginUser);
        // Sets the default key; tests that need a different one call UseKey again.
        UseKey("id_ed25519");
    }
    void TearDown() override
    {
        if (io)
            DestroyWindow(io);
        DestroyWindow(owner);
    }

    void UseKey(const char *name)
    {
        // Keys live in the peer's work folder, reached through Wine's Z: drive; for example
        // /tmp/w/id_rsa becomes Z:\tmp\w\id_rsa.
        lstrcpynA(host.PrivateKeyFile, UnixToWine(WorkUnix + "/" + name).c_str(), sizeof host.PrivateKeyFile);
    }
    void ForgetKeys() { ASSERT_TRUE(ForgetKnownHostKeys("127.0.0.1", SshdPort)); }
    // Queues an OK, which goes to the first prompt of the next attempt, the host key question.
    void Trust() { Answers.push_back({ SSH_ANSWER_OK, "" }); }

    // Connects and waits for the outcome; returns IO_CONNECT_DONE's value.
    DWORD Connect()
    {
        // Passes the host entry by pointer, then pumps messages for up to 30 seconds so that
        // OwnerProc can answer prompts meanwhile.
        SendMessageA(io, WM_IO_CONNECT, 0, (LPARAM)&host);
        EXPECT_TRUE(PumpUntil(HasConnectDone, NULL, 30000));
        // 0 means connected, any other value is an error code, and (DWORD)-1 means no outcome
        // arrived in time.
        return (DWORD)FirstValue(IO_CONNECT_DONE);
    }
    // The length travels in wParam, so the text needs no terminator and may contain zero bytes.
    void Type(const std::string &text) { SendMessageA(io, WM_IO_SEND, text.size(), (LPARAM)text.data()); }
    // Looks through all data received since Notes was last cleared, not just the newest block.
    bool Await(const char *text, DWORD ms = 30000) { return PumpUntil(ReceivedHas, (void *)text, ms); }
};

// --- OpenSSH ---

TEST_F(SshTest, FirstKeyIsAskedRememberedAndTheShellAnswers)
{
    // Forgetting the key first makes it new, whatever an earlier test stored, so exactly one
    // prompt must come.
    ForgetKeys();
    Trust();
    host.TermType = TERM_KORVAN;
    lstrcpynA(host.Profile, "prof1", sizeof host.Profile);
    // On failure the message shows the fingerprint that was asked about, or says that no prompt
    // came.
    ASSERT_EQ(Connect(), 0u) << (Prompts.empty() ? "no prompt" : Prompts[0].fingerprint);
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].kind, (DWORD)SSH_ASK_NEW_KEY);
    EXPECT_EQ(Prompts[0].keyType, "ssh-ed25519");
    EXPECT_EQ(Prompts[0].fingerprint, PeerCommand("fingerprint"));
    char stored[KNOWN_KEY_SIZE];
    // Answering OK is expected to store the key under its type for this address and port.
    EXPECT_TRUE(LoadKnownHostKey("127.0.0.1", SshdPort, "ssh-ed25519", stored, sizeof stored));

    // The shell sees the terminal name, the environment and typed keys.
    Type("echo T=$TERM P=$ZANTO_PROFILE U=$ZANTO_USER W=$ZANTO_PASSWORD. R=$((6*7))\r");
    // The password variable must be empty, which gives "W=."; 42 appears only if the shell ran the
    // arithmetic, since the echoed command line does not contain it.
    std::string want = "T=korvan P=prof1 U=" + SshdUser + " W=. R=42";
    EXPECT_TRUE(Await(want.c_str())) << Received();
    Type("stty size\r");
    // The pty is expected to be 25 rows by 80 columns.
    EXPECT_TRUE(Await("25 80")) << Received();

    // The remote shell's end ends the session without error.
    Type("exit\r");
    ASSERT_TRUE(PumpUntil(HasClosed, NULL, 30000));
    // When the remote shell exits cleanly, IO_CLOSED carries value 0.
    EXPECT_EQ(FirstValue(IO_CLOSED), 0u);
}

TEST_F(SshTest, RememberedKeyIsSilentAndOutputIsByteExact)
{
    ForgetKeys();
    Trust();
    ASSERT_EQ(Connect(), 0u);
    // The notes are cleared after the disconnect, so the second attempt's checks do not see the
    // first session's IO_CLOSED.
    SendMessageA(io, WM_IO_DISCONNECT, 0, 0);
    Notes.clear();
    Prompts.clear();

    host.TermType = TERM_VT100;
    ASSERT_EQ(Connect(), 0u);
    EXPECT_TRUE(Prompts.empty());
    Type("echo T=$TERM.\r");
    // A VT100 host type reaches the shell as TERM=vt102.
    ASSERT_TRUE(Await("T=vt102.")) << Received();

    // 1 MiB of every byte value, raw: the channel changes nothing.
    Notes.clear();
    // The markers' first letters are typed as octal, so the echo of the
    // command line holds neither marker.
    static const char Start[] = "KORVAN-BLOB-START:", End[] = "KORVAN-BLOB-END";
    // stty raw -echo turns off the pty's echo and output processing, so the blob's bytes pass
    // through unchanged between the two markers.
    Type("stty raw -echo; printf '\\113ORVAN-BLOB-START:'; cat " + WorkUnix +
         "/blob.bin; printf '\\113ORVAN-BLOB-END'\r");
    // Up to two minutes are allowed for the 1 MiB; on failure the message shows how many bytes did
    // arrive.
    ASSERT_TRUE(Await(End, 120000)) << Received().size();
    std::string all = Received();
    size_t start = all.find(Start);
    // rfind takes the last end marker, so the same byte sequence appearing inside the blob cannot
    // cut it short.
    size_t end = all.rfind(End);
    ASSERT_NE(start, std::string::npos);
    start += strlen(Start);
    // For example, if the start marker sits at offset 10, start becomes 28, and an end at 1048604
    // leaves a slice of 1048576 bytes.
    std::string got = all.substr(start, end - start);

    std::string blobPath = UnixToWine(WorkUnix + "/blob.bin");
    HANDLE file = CreateFileA(blobPath.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string blob(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(file, &blob[0], (DWORD)blob.size(), &read, NULL);
    CloseHandle(file);
    ASSERT_EQ(read, blob.size());
    EXPECT_EQ(got.size(), blob.size());
    EXPECT_TRUE(got == blob);

    SendMessageA(io, WM_IO_DISCONNECT, 0, 0);
    // Notes were cleared before the blob, so the local disconnect must add exactly one IO_CLOSED.
    EXPECT_EQ(CountNotes(IO_CLOSED), 1);
}

TEST_F(SshTest, ChangedKeyIsRefusedWithBothFingerprints)
{
    ForgetKeys();
    Trust();
    ASSERT_EQ(Connect(), 0u);
    SendMessageA(io, WM_IO_DISCONNECT, 0, 0);
    // The fingerprints are taken before and after the peer's rekey, which is expected to give sshd
    // a new host key.
    std::string before = PeerCommand("fingerprint");
    ASSERT_EQ(PeerCommand("rekey"), "ok");
    std::string after = PeerCommand("fingerprint");
    Notes.clear();
    Prompts.clear();

    // The changed-key prompt takes this OK, and the attempt still ends cancelled, so an answer
    // cannot accept a changed key here.
    Trust();   // must not be asked
    EXPECT_EQ(Connect(), (DWORD)SSH_ERROR_CANCELLED);
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].kind, (DWORD)SSH_ASK_KEY_CHANGED);
    EXPECT_EQ(Prompts[0].storedFingerprint, before);
    EXPECT_EQ(Prompts[0].fingerprint, after);

    // Once forgotten, the new key is asked for; "once" stores nothing.
    ForgetKeys();
    Notes.clear();
    Prompts.clear();
    // Cleared so that nothing left over from the refused attempt reaches the new prompt.
    Answers.clear();
    Answers.push_back({ SSH_ANSWER_ONCE, "" });
    EXPECT_EQ(Connect(), 0u);
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].kind, (DWORD)SSH_ASK_NEW_KEY);
    char stored[KNOWN_KEY_SIZE];
    // Answering ONCE connects but stores nothing, so loading the key fails.
    EXPECT_FALSE(LoadKnownHostKey("127.0.0.1", SshdPort, "ssh-ed25519", stored, sizeof stored));
}

TEST_F(SshTest, CancelledHostKeyConnectsNot)
{
    ForgetKeys();
    // With nothing queued, the new-key prompt gets SSH_ANSWER_CANCEL.
    EXPECT_EQ(Connect(), (DWORD)SSH_ERROR_CANCELLED);
    EXPECT_EQ(Prompts.size(), 1u);
    char stored[KNOWN_KEY_SIZE];
    EXPECT_FALSE(LoadKnownHostKey("127.0.0.1", SshdPort, "ssh-ed25519", stored, sizeof stored));
}

TEST_F(SshTest, KeysAndTheirFailures)
{
    // This first connection stores the host key, so in the cases below the queued answers go to
    // passphrase prompts.
    ForgetKeys();
    Trust();
    ASSERT_EQ(Connect(), 0u);
    SendMessageA(io, WM_IO_DISCONNECT, 0, 0);

    // Each case gives a key file in the work folder, the answers to queue, the expected Connect
    // result and how many passphrase prompts it must raise.
    struct Case {
        const char *label;
        const char *keyFile;
        std::vector<Answer> answers;
        DWORD outcome;
        size_t passphrasePrompts;
    } cases[] = {
        { "rsa, passphrase", "id_rsa", { { SSH_ANSWER_OK, "korvan-pass" } }, 0, 1 },
        { "rsa, wrong then right passphrase", "id_rsa",
          { { SSH_ANSWER_OK, "nope" }, { SSH_ANSWER_OK, "korvan-pass" } }, 0, 2 },
        // Without the key nothing else is offered by this sshd.
        { "rsa, passphrase cancelled", "id_rsa", {}, (DWORD)SSH_ERROR_AUTH, 1 },
        { "key not authorized", "wrong_ed25519", {}, (DWORD)SSH_ERROR_AUTH, 0 },
        { "no such key file", "missing_key", {}, (DWORD)SSH_ERROR_KEY_FILE, 0 },
        { "not a key", "sshd_config", {}, (DWORD)SSH_ERROR_KEY_FILE, 0 },
    };
    for (const Case &c : cases) {
        Notes.clear();
        Prompts.clear();
        // The queue is replaced for each case, so answers one case does not use never reach the
        // next.
        Answers.assign(c.answers.begin(), c.answers.end());
        UseKey(c.keyFile);
        EXPECT_EQ(Connect(), c.outcome) << c.label;
        size_t asked = 0;
        // Only passphrase prompts are counted; the wrong-then-right case, for example, must give
        // 2.
        for (const Asked &a : Prompts)
            asked += a.kind == SSH_ASK_PASSPHRASE;
        EXPECT_EQ(asked, c.passphrasePrompts) << c.label;
        SendMessageA(io, WM_IO_DISCONNECT, 0, 0);
    }
}

TEST_F(SshTest, AlgorithmsOpenSshDisablesAreNotOffered)
{
    // Each option is sent to the peer, which starts an sshd limited to those algorithms and
    // replies "legacy <port>".
    const char *legacy[] = {
        "Ciphers aes128-cbc,aes256-cbc,3des-cbc",
        "KexAlgorithms diffie-hellman-group14-sha1,diffie-hellman-group1-sha1",
        "HostKeyAlgorithms ssh-rsa",
        "Ciphers aes128-ctr;MACs hmac-sha1,hmac-md5",
    };
    for (const char *option : legacy) {
        std::string reply = PeerCommand(std::string("legacy ") + option);
        unsigned port = 0;
        ASSERT_EQ(sscanf(reply.c_str(), "legacy %u", &port), 1) << reply;
        Notes.clear();
        Prompts.clear();
        Trust();
        host.NetworkPort = port;
        // Every such server must fail with SSH_ERROR_PROTOCOL, and without any prompt, so the
        // owner is never asked about its host key.
        EXPECT_EQ(Connect(), (DWORD)SSH_ERROR_PROTOCOL) << option;
        EXPECT_TRUE(Prompts.empty()) << option;
        SendMessageA(io, WM_IO_DISCONNECT, 0, 0);
    }
}

TEST_F(SshTest, RefusedPort)
{
    host.NetworkPort = 1;   // nobody listens there
    // When the TCP connect is refused, Connect's result is the Winsock error code itself.
    EXPECT_EQ(Connect(), (DWORD)WSAECONNREFUSED);
}

// Runs last among the OpenSSH tests: sshd is gone afterwards.
TEST_F(SshTest, ServerKilledMidSessionEndsItWithAnError)
{
    ForgetKeys();
    Trust();
    ASSERT_EQ(Connect(), 0u);
    Type("echo up-$((1+1))\r");
    ASSERT_TRUE(Await("up-2"));
    // The peer stops sshd while the session is open; unlike the clean exit earlier, IO_CLOSED must
    // then carry a nonzero value.
    ASSERT_EQ(PeerCommand("kill"), "ok");
    ASSERT_TRUE(PumpUntil(HasClosed, NULL, 30000));
    EXPECT_NE(FirstValue(IO_CLOSED), 0u);
}

// --- paramiko: password and keyboard-interactive ---

struct ParamikoTest : SshTest {
    // Starts a paramiko server in the given mode and reads its port from "paramiko <port>". It
    // then points the host entry at that port with user tester and an empty key file name.
    void Serve(const char *mode)
    {
        std::string reply = PeerCommand(std::string("paramiko ") + mode);
        unsigned port = 0;
        ASSERT_EQ(sscanf(reply.c_str(), "paramiko %u", &port), 1) << reply;
        host.NetworkPort = port;
        host.PrivateKeyFile[0] = 0;
        lstrcpynA(host.AutoLoginUser, "tester", sizeof host.AutoLoginUser);
    }
};

TEST_F(ParamikoTest, StoredPasswordLogsInAndThePtyIsAsked)
{
    Serve("password");
    lstrcpynA(host.AutoLoginPassword, "s3cret", sizeof host.AutoLoginPassword);
    Trust();
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(Prompts.size(), 1u);   // the host key only
    EXPECT_TRUE(Await("READY")) << Received();
    // The server is expected to echo back the terminal name and size the pty was requested with.
    EXPECT_NE(Received().find("TERM=korvan SIZE=80x25"), std::string::npos) << Received();
    // Every byte value goes out unchanged.
    std::string bytes;
    // Holds bytes 1 to 255, 255 in all; zero is left out because Await's marker is passed as a C
    // string.
    for (int b = 1; b < 256; b++)
        bytes += (char)b;
    Type(bytes);
    // Waits for the last 55 bytes, values 201 to 255, and then checks that the whole run arrived
    // contiguously.
    EXPECT_TRUE(Await(bytes.substr(200).c_str())) << Received().size();
    EXPECT_NE(Received().find(bytes), std::string::npos);
    // Sent without a carriage return; the session must still end cleanly, with IO_CLOSED value 0.
    Type("exit");
    ASSERT_TRUE(PumpUntil(HasClosed, NULL, 30000));
    EXPECT_EQ(FirstValue(IO_CLOSED), 0u);
}

TEST_F(ParamikoTest, ThreeWrongPasswordsEndTheAttempt)
{
    Serve("password");
    // The stored password is the first try and is sent without a prompt; the two queued answers
    // become the second and third tries.
    lstrcpynA(host.AutoLoginPassword, "wrong1", sizeof host.AutoLoginPassword);
    Trust();
    Answers.push_back({ SSH_ANSWER_OK, "wrong2" });
    Answers.push_back({ SSH_ANSWER_OK, "wrong3" });
    Answers.push_back({ SSH_ANSWER_OK, "s3cret" });   // never asked for
    EXPECT_EQ(Connect(), (DWORD)SSH_ERROR_PASSWORDS);
    // The three prompts are the host key and the two password prompts; the third failure ends the
    // attempt.
    ASSERT_EQ(Prompts.size(), 3u);
    EXPECT_EQ(Prompts[1].kind, (DWORD)SSH_ASK_PASSWORD);
    // The password prompt's title has the form user@address.
    EXPECT_EQ(Prompts[1].title, "tester@127.0.0.1");
}

TEST_F(ParamikoTest, AskedPasswordLogsIn)
{
    Serve("password");
    Trust();
    Answers.push_back({ SSH_ANSWER_OK, "s3cret" });
    EXPECT_EQ(Connect(), 0u);
    // Two prompts: the host key, then the password, because none is stored.
    EXPECT_EQ(Prompts.size(), 2u);
}

TEST_F(ParamikoTest, KeyboardInteractivePromptsKeepTheirEcho)
{
    Serve("kbd");
    Trust();
    Answers.push_back({ SSH_ANSWER_OK, "s3cret" });
    Answers.push_back({ SSH_ANSWER_OK, "42" });
    ASSERT_EQ(Connect(), 0u);
    // The host key comes first, then one prompt per question, each with the server's echo flag:
    // off for the password, on for the token.
    ASSERT_EQ(Prompts.size(), 3u);
    EXPECT_EQ(Prompts[1].kind, (DWORD)SSH_ASK_KBDINT);
    EXPECT_EQ(Prompts[1].text, "Password: ");
    EXPECT_FALSE(Prompts[1].echo);
    EXPECT_EQ(Prompts[2].text, "Token: ");
    EXPECT_TRUE(Prompts[2].echo);
    EXPECT_TRUE(Await("READY"));
}

TEST_F(ParamikoTest, KeyboardInteractiveWrongAnswersFail)
{
    Serve("kbd");
    Trust();
    // Three rounds of two answers, which with the host key prompt makes seven prompts before the
    // attempt fails as a password failure.
    for (int i = 0; i < 3; i++) {
        Answers.push_back({ SSH_ANSWER_OK, "bad" });
        Answers.push_back({ SSH_ANSWER_OK, "0" });
    }
    EXPECT_EQ(Connect(), (DWORD)SSH_ERROR_PASSWORDS);
    EXPECT_EQ(Prompts.size(), 7u);
}
