// What the real korvan.exe sends when a KORVAN session comes up on a serial
// line (the refresh sequence) or on a modem (the byte 9C), and keys typed
// afterwards, against a fake line on a pty.
// ctest-env: KORVAN_FAKELINE=@KORVAN_PTYMODEM_DIR@/fakeline
// ctest-env: LD_PRELOAD=@KORVAN_PTYMODEM_DIR@/$LIB/ptylines.so
// ctest-lock: registry
// ctest-lock: desktop
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "settings/hosts.h"
#include "settings/hostfile.h"
#include "fakeline_client.h"
#include "korvan_process.h"
#include "testutil.h"

// Runs the real korvan.exe against a fake serial line or modem and checks the bytes it writes
// there, as the fake line's transcript records them. Each test starts the fake line first.
// StartKorvan then writes the program's device option to the registry, writes a host file into a
// temporary folder and launches the program on it. Each test then polls the transcript until the
// expected text appears. The fixture records each setup step it completes, and TearDown undoes
// only those steps: the process, the registry value, the line and the folder.
static const char OptionsKey[] = "Software\\NUR\\KORVAN\\Options";

static bool SetOptionText(const char *name, const char *value)
{
    HKEY key;
    // RegCreateKeyExA creates the Options key if it is missing, so the option can be set on a
    // profile that has never run the program.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, OptionsKey, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    // The length passed is strlen plus one, so the terminating NUL that REG_SZ data carries is
    // stored too.
    LONG result = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)value, (DWORD)strlen(value) + 1);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// A missing key or value is not an error here; the value is deleted only when the key can be
// opened.
static void DeleteOption(const char *name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, OptionsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

struct TranscriptWait {
    FakeLine *line;
    std::string text;
};

// PumpUntil passes only a void pointer, so the line and the wanted text travel together in a
// TranscriptWait. The whole transcript is read again and searched on every poll.
static bool TranscriptHas(void *context)
{
    TranscriptWait *w = (TranscriptWait *)context;
    return FakeLineTranscript(w->line).find(w->text) != std::string::npos;
}


// The refresh sequence as the fake line writes it down.
static const char RefreshText[] = "\\xfcX\\xfcB\\xfcX\\xfcB\\x9c\\x9c\\x9c\\x9c8G\\xc7\\xb8";

class KorvanOnALine : public testing::Test {
protected:
    FakeLine line;
    bool lineStarted = false;
    const char *optionName = NULL;
    char folder[MAX_PATH] = "";
    KorvanProcess program;
    HWND frame = NULL;

    void SetUp() override
    {
        // The process record is zeroed first because TearDown always calls StopKorvanProcess, even
        // when the test was skipped or failed before the program started.
        memset(&program, 0, sizeof program);
        if (!KorvanBuilt())
            GTEST_SKIP() << "korvan.exe is not built";
    }
    void TearDown() override
    {
        StopKorvanProcess(&program);
        if (optionName)
            DeleteOption(optionName);
        if (lineStarted)
            FakeLineStop(&line);
        if (folder[0])
            RemoveFolder(folder);
    }
    std::string Ask(const std::string &command)
    {
        std::string reply;
        EXPECT_TRUE(FakeLineCommand(&line, command, &reply)) << command;
        return reply;
    }
    void StartLine(const char *device)
    {
        ASSERT_TRUE(FakeLineStart(&line, device)) << "the fake line did not start";
        lineStarted = true;
    }
    // The program's device option pointing at the line, and korvan.exe
    // started on a host file for the host.
    void StartKorvan(const char *option, const char *device, const HostEntry *host)
    {
        // The option name is stored before it is written, so TearDown deletes the registry value
        // even if a later assertion ends the test.
        optionName = option;
        ASSERT_TRUE(SetOptionText(option, device));
        ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
        std::string file = std::string(folder) + "\\line.kvd";
        ASSERT_TRUE(WriteHostFile(host, file.c_str()));
        ASSERT_TRUE(StartKorvanProcess(&program, "/F \"" + file + "\""));
        // Waits up to 10 seconds for a top-level window of this process with the frame's class;
        // the keystroke helper needs this handle.
        frame = WaitProcessWindow(program.pi.dwProcessId, "KORVAN.MainWin", NULL, 10000);
        ASSERT_TRUE(frame != NULL);
    }
    bool WaitTranscript(const std::string &text, DWORD ms)
    {
        TranscriptWait w = { &line, text };
        return PumpUntil(TranscriptHas, &w, ms);
    }
    // An A key typed into the window, through the X server.
    void TypeA()
    {
        SetForegroundWindow(frame);
        char command[64];
        // The key goes through the X window behind the frame, and windowfocus --sync waits until
        // that window really has focus, so the keystroke is not lost.
        sprintf(command, "windowfocus --sync %lu key a", XWindowOf(frame));
        ASSERT_TRUE(Xdo(command));
    }
};

TEST_F(KorvanOnALine, SerialSessionAsksForARefreshAtOnce)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_SERIAL;
    host.TermType = TERM_KORVAN;
    lstrcpynA(host.Name, "Line", sizeof host.Name);
    ASSERT_NO_FATAL_FAILURE(StartLine("COM11"));
    ASSERT_NO_FATAL_FAILURE(StartKorvan("LocalDevice", "COM11", &host));
    ASSERT_TRUE(WaitTranscript(RefreshText, 10000)) << FakeLineTranscript(&line);
    // Nothing but line changes before it.
    std::string transcript = FakeLineTranscript(&line);
    // The text before the first refresh sequence; it is empty when the refresh is the very first
    // thing written.
    std::string before = transcript.substr(0, transcript.find(RefreshText));
    // Only DTR change markers may come before the refresh: find_first_not_of allows just the
    // characters of "[DTR01]", so "[DTR1]" passes but any data byte fails.
    EXPECT_EQ(std::string::npos, before.find_first_not_of("[DTR01]")) << transcript;
    // Clearing the transcript leaves only the keystroke's bytes, so the exact comparison below
    // checks both their content and that nothing else followed.
    Ask("reset");
    TypeA();
    ASSERT_TRUE(WaitTranscript("\\x1e\\x9e", 10000)) << FakeLineTranscript(&line);
    EXPECT_EQ("\\x1e\\x9e", FakeLineTranscript(&line));
}

TEST_F(KorvanOnALine, Vt100SerialSessionSendsNoRefresh)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_SERIAL;
    host.TermType = TERM_VT100;
    lstrcpynA(host.Name, "Line", sizeof host.Name);
    ASSERT_NO_FATAL_FAILURE(StartLine("COM11"));
    ASSERT_NO_FATAL_FAILURE(StartKorvan("LocalDevice", "COM11", &host));
    TypeA();
    ASSERT_TRUE(WaitTranscript("a", 10000)) << FakeLineTranscript(&line);
    std::string transcript = FakeLineTranscript(&line);
    // A VT100 session must write nothing that begins the refresh text, so no \xfc appears anywhere
    // once the typed a has been seen.
    EXPECT_EQ(std::string::npos, transcript.find("\\xfc")) << transcript;
}

TEST_F(KorvanOnALine, ModemSessionAnnouncesItselfWith9C)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostType = HOST_MODEM;
    host.TermType = TERM_KORVAN;
    lstrcpynA(host.Name, "Dial-up", sizeof host.Name);
    lstrcpynA(host.Address, "42", sizeof host.Address);
    ASSERT_NO_FATAL_FAILURE(StartLine("COM12"));
    // The fake modem is set up before the program opens it: the line states, modem behaviour and
    // the result text to answer the dial with.
    Ask("lines cts=1 dsr=1 cd=0");
    Ask("modem 1");
    Ask("result CONNECT 28800");
    ASSERT_NO_FATAL_FAILURE(StartKorvan("ModemDevice", "COM12", &host));
    // The dial command must be followed directly by the 9C byte; 30 seconds leaves room for the
    // modem dialogue.
    ASSERT_TRUE(WaitTranscript("ATDT 42\\r\\x9c", 30000)) << FakeLineTranscript(&line);
    EXPECT_EQ(std::string::npos, FakeLineTranscript(&line).find("\\xfc"));
}
