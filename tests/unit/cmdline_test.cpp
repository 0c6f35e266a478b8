/*
 * Table-driven and targeted tests of ParseCommandLine. The file replaces FindHostByName and
 * ReadHostFile with doubles that record every name and file they receive. Each case parses one
 * command line and then checks the result, which host ended up in StartupHost, ExitOnDisconnect,
 * and the last name looked up. Both fixtures reset these globals and the records before each case,
 * because the parser writes them and every case shares the process.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "app/startup.h"
#include "settings/hosts.h"

// Doubles of the host directory and the host file reader: a fixed list of
// hosts, and files that exist when their name starts with "good".
static HostEntry Hosts[] = {
    { 1, HOST_TELNET, TERM_KORVAN, "Office", "office.example", 23, "", "", "", "" },
    { 2, HOST_TELNET, TERM_KORVAN, "Main Office", "main.example", 23, "", "", "", "" },
    { 3, HOST_TELNET, TERM_KORVAN, "Main", "m.example", 23, "", "", "", "" },
    { 4, HOST_TELNET, TERM_KORVAN, "name", "n.example", 23, "", "", "", "" },
};
// Every name passed to FindHostByName, in call order, including names that match no host.
static std::vector<std::string> LookedUp;
// Every file name passed to ReadHostFile, in call order.
static std::vector<std::string> FilesRead;

HostEntry *FindHostByName(const char *name)
{
    LookedUp.push_back(name);
    for (HostEntry &host : Hosts) {
        // Case-insensitive, so "OFFICE" finds "Office". A miss returns NULL after the name is
        // recorded.
        if (lstrcmpiA(host.Name, name) == 0)
            return &host;
    }
    return NULL;
}

bool ReadHostFile(HostEntry *host, const char *fileName)
{
    FilesRead.push_back(fileName);
    // A file counts as readable when its name, or any path part after a backslash, starts with
    // "good". For example, "C:\my hosts\good.kvd" passes and "missing.kvd" fails.
    if (strncmp(fileName, "good", 4) != 0 && !strstr(fileName, "\\good"))
        return false;
    host->HostType = HOST_TELNET;
    // Writes into the host the parser supplies. The marker name shows that StartupHost came from a
    // file and not from the table.
    lstrcpynA(host->Name, "from file", sizeof host->Name);
    return true;
}

// One table row: the input and what the parser should leave behind.
struct CommandLineCase {
    const char *commandLine;
    bool result;
    const char *hostName;   // NULL: no start-up host
    // Expected value of ExitOnDisconnect after parsing.
    int exitOnDisconnect;
    const char *lookedUp;   // last name given to FindHostByName, NULL: none
};

class CommandLineTable : public testing::TestWithParam<CommandLineCase> {
protected:
    void SetUp() override
    {
        StartupHost = NULL;
        ExitOnDisconnect = 0;
        LookedUp.clear();
        FilesRead.clear();
    }
};

TEST_P(CommandLineTable, SetsStartupHostAndExitFlag)
{
    const CommandLineCase &c = GetParam();
    // The return value is checked first. The globals are then checked whatever it was, including
    // after a failing /F.
    EXPECT_EQ(c.result, ParseCommandLine(c.commandLine));
    if (c.hostName) {
        ASSERT_NE(nullptr, StartupHost);
        EXPECT_STREQ(c.hostName, StartupHost->Name);
    } else {
        EXPECT_EQ(nullptr, StartupHost);
    }
    EXPECT_EQ(c.exitOnDisconnect, ExitOnDisconnect);
    if (c.lookedUp) {
        ASSERT_FALSE(LookedUp.empty());
        // Only the last lookup is compared, so earlier lookups of a repeated /C do not matter.
        EXPECT_EQ(c.lookedUp, LookedUp.back());
    } else {
        EXPECT_TRUE(LookedUp.empty());
    }
}

// Some patterns in the rows. An unquoted argument ends at a blank ("/C Main Office" looks up
// "Main"). Two blanks after /C give an empty lookup and no host. The last /C or /F wins, even when
// it fails to find a host. A successful /F also sets ExitOnDisconnect. A failing /F makes the
// whole parse return false, with no host and the flag at 0.
static const CommandLineCase Cases[] = {
    { "", true, NULL, 0, NULL },
    { "   stray words  ", true, NULL, 0, NULL },
    { "/c office", true, "Office", 0, "office" },
    { "/C OFFICE", true, "Office", 0, "OFFICE" },
    { "/C \"Main Office\"", true, "Main Office", 0, "Main Office" },
    { "/C \"Main Office", true, "Main Office", 0, "Main Office" },
    { "/C Main Office", true, "Main", 0, "Main" },
    { "/CMain", true, "Main", 0, "Main" },
    { "/C\tMain", true, "Main", 0, "Main" },
    { "/C  Main", true, NULL, 0, "" },
    { "/Cname/D", true, "name", 0, "name" },
    { "/C name /D", true, "name", 1, "name" },
    { "/C name/D /d", true, "name", 1, "name" },
    { "/X", true, NULL, 0, NULL },
    { "/7", true, NULL, 0, NULL },
    { "/", true, NULL, 0, NULL },
    { "/C Office /", true, "Office", 0, "Office" },
    { "/X /7 /C Main", true, "Main", 0, "Main" },
    { "/ C Main", true, NULL, 0, NULL },
    { "/D", true, NULL, 1, NULL },
    { "/C", true, NULL, 0, "" },
    { "/C Office /C Nowhere", true, NULL, 0, "Nowhere" },
    { "/C Nowhere /C Office", true, "Office", 0, "Office" },
    { "/F good.kvd", true, "from file", 1, NULL },
    { "/f \"C:\\my hosts\\good.kvd\"", true, "from file", 1, NULL },
    { "/F good.kvd /C Nowhere", true, NULL, 1, "Nowhere" },
    { "/C Office /F good.kvd", true, "from file", 1, "Office" },
    { "/F missing.kvd", false, NULL, 0, NULL },
    { "/F  good.kvd", false, NULL, 0, NULL },
    { "/F", false, NULL, 0, NULL },
    { "/C Office /F missing.kvd /D", false, NULL, 0, "Office" },
};

// Runs SetsStartupHostAndExitFlag once for each row of Cases.
INSTANTIATE_TEST_SUITE_P(EdgeCases, CommandLineTable, testing::ValuesIn(Cases));

class CommandLine : public testing::Test {
protected:
    void SetUp() override
    {
        StartupHost = NULL;
        ExitOnDisconnect = 0;
        LookedUp.clear();
        FilesRead.clear();
    }
};

TEST_F(CommandLine, LongArgumentIsCutAndTheRestScannedAsText)
{
    // 300 characters: 259 are the argument, the other 41 hold a /D.
    std::string argument(259, 'a');
    // The parts are 259 characters, then 5 for "xx /D", then 36 more, for 300 in all. Only the
    // first 259 reach the lookup, and the leftover "xx /D..." is scanned so its /D still sets the
    // flag.
    std::string rest = "xx /D" + std::string(36, 'z');
    ASSERT_EQ(300u, (argument + rest).size());
    EXPECT_TRUE(ParseCommandLine(("/C " + argument + rest).c_str()));
    ASSERT_EQ(1u, LookedUp.size());
    EXPECT_EQ(argument, LookedUp[0]);
    EXPECT_EQ(1, ExitOnDisconnect);
}

TEST_F(CommandLine, LongQuotedArgumentIsCutToo)
{
    std::string argument(259, 'q');
    // The argument is 259 characters plus 20 more before the closing quote. Only the first 259 are
    // looked up, and the /D inside the quotes still counts.
    std::string rest = std::string(20, 'r') + " /D \"";
    EXPECT_TRUE(ParseCommandLine(("/C \"" + argument + rest).c_str()));
    ASSERT_EQ(1u, LookedUp.size());
    EXPECT_EQ(argument, LookedUp[0]);
    EXPECT_EQ(1, ExitOnDisconnect);
}

TEST_F(CommandLine, ArgumentOfExactly259CharactersKeepsItsEnd)
{
    std::string argument(259, 'b');
    // At exactly 259 characters nothing is cut, and the /D written directly after it does not set
    // the flag.
    EXPECT_TRUE(ParseCommandLine(("/C " + argument + "/D").c_str()));
    ASSERT_EQ(1u, LookedUp.size());
    EXPECT_EQ(argument, LookedUp[0]);
    EXPECT_EQ(0, ExitOnDisconnect);
}

TEST_F(CommandLine, LongFileNameIsCutBeforeReading)
{
    // A 404-character name. Only its first 259 characters reach ReadHostFile.
    std::string name = "good" + std::string(400, 'f');
    EXPECT_TRUE(ParseCommandLine(("/F " + name).c_str()));
    ASSERT_EQ(1u, FilesRead.size());
    EXPECT_EQ(name.substr(0, 259), FilesRead[0]);
}

TEST_F(CommandLine, RepeatedFileSwitchesReadEachFile)
{
    EXPECT_TRUE(ParseCommandLine("/F good1.kvd /F good2.kvd"));
    ASSERT_EQ(2u, FilesRead.size());
    EXPECT_EQ("good1.kvd", FilesRead[0]);
    EXPECT_EQ("good2.kvd", FilesRead[1]);
    ASSERT_NE(nullptr, StartupHost);
    EXPECT_EQ(1, ExitOnDisconnect);
}

TEST_F(CommandLine, FileHostIsNotATableEntry)
{
    EXPECT_TRUE(ParseCommandLine("/F good.kvd"));
    // StartupHost must not point at any table entry, so the file's data never overwrites a host in
    // the table.
    for (HostEntry &host : Hosts)
        EXPECT_NE(&host, StartupHost);
}

TEST_F(CommandLine, NullCommandLineIsEmpty)
{
    EXPECT_TRUE(ParseCommandLine(NULL));
    EXPECT_EQ(nullptr, StartupHost);
    EXPECT_EQ(0, ExitOnDisconnect);
}

TEST_F(CommandLine, EveryByteValueIsSafe)
{
    std::string text = "/C ";
    // Adds every byte from 1 to 255, leaving out 0 because it would end the string. The line ends
    // with a /F that has no file, so the parse must return false.
    for (int i = 1; i < 256; i++)
        text += (char)i;
    text += "/F";
    EXPECT_FALSE(ParseCommandLine(text.c_str()));
}
