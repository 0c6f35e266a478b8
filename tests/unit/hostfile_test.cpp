/*
 * Tests the host-file code, which writes a HostEntry as a "[Host]" INI section, stores it after a
 * fixed 31-byte plain header with the body XORed by XorHostText, and reads back either that form
 * or plain text. The HostFileTest fixture gives each test a new temporary folder and a file path
 * in it. WriteBytes and ReadBytes let tests plant raw file contents or inspect what WriteHostFile
 * produced. The parser tests (ParseHostText, SkipLine, FindSection, FindKey, ReadKeyText,
 * ReadKeyNumber) work on in-memory strings with no file, mostly through the ParseCases table of
 * input texts and expected fields.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "settings/hostfile.h"
#include "settings/hosts.h"
#include "testutil.h"

// Turns a string of hex digit pairs into raw bytes, for example "a56d" gives the two bytes 0xa5
// and 0x6d.
static std::string FromHex(const char *hex)
{
    std::string out;
    // The loop needs both digits of a pair, so a trailing odd digit is dropped rather than read
    // past the terminator.
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        char byte[3] = { hex[i], hex[i + 1], 0 };
        out += (char)strtoul(byte, NULL, 16);
    }
    return out;
}

class HostFileTest : public testing::Test {
protected:
    char folder[MAX_PATH];
    char path[MAX_PATH];
    void SetUp() override
    {
        // An ASSERT failure here stops the test before its body runs, so no test uses a path
        // inside a folder that was never made.
        ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
        wsprintfA(path, "%s\\host.kvd", folder);
    }
    // Removes the folder with everything the test wrote, so every test starts without a host.kvd.
    void TearDown() override { RemoveFolder(folder); }

    // CREATE_ALWAYS truncates an existing file, so the file holds exactly these bytes afterwards;
    // an ASSERT failure returns only from this helper, and gtest still records it.
    void WriteBytes(const std::string &bytes)
    {
        HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written;
        ASSERT_TRUE(WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, NULL));
        CloseHandle(f);
    }
    // Returns the whole file, or an empty string when the file cannot be opened, so callers cannot
    // tell a missing file from an empty one.
    std::string ReadBytes()
    {
        std::string out;
        HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (f == INVALID_HANDLE_VALUE)
            return out;
        char buffer[4096];
        DWORD got;
        // ReadFile reports end of file as success with zero bytes read, which ends the loop.
        while (ReadFile(f, buffer, sizeof buffer, &got, NULL) && got)
            out.append(buffer, got);
        CloseHandle(f);
        return out;
    }
};

// Sets every text field to a short, distinct value so each key shows up in the formatted text; the
// memset zeroes all the other fields.
static HostEntry SampleHost()
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostNumber = 7;
    host.HostType = HOST_TELNET;
    host.TermType = TERM_VT100;
    strcpy(host.Name, "Main Office");
    strcpy(host.Address, "host.example");
    host.NetworkPort = 2323;
    strcpy(host.AutoLoginUser, "bob");
    strcpy(host.AutoLoginPassword, "s3cret");
    strcpy(host.Profile, "PROF");
    strcpy(host.ApplicationData, "app=1");
    return host;
}

static void ExpectDefaultHost(const HostEntry &h)
{
    EXPECT_STREQ(h.Name, "???");
    EXPECT_STREQ(h.Address, "???");
    EXPECT_EQ(h.HostType, 0u);
    EXPECT_EQ(h.TermType, 0u);
    EXPECT_EQ(h.NetworkPort, 23u);
    EXPECT_STREQ(h.AutoLoginUser, "");
    EXPECT_STREQ(h.AutoLoginPassword, "");
    EXPECT_STREQ(h.Profile, "");
    EXPECT_STREQ(h.ApplicationData, "");
}

TEST_F(HostFileTest, WrittenFileMatchesTheKnownBytes)
{
    HostEntry host = SampleHost();
    ASSERT_TRUE(WriteHostFile(&host, path));
    // "[Host]\r\nName=Main Office\r\nHostType=2\r\n...ApplicationData=app=1\r\n"
    // (172 bytes) XORed with the 64-byte key, worked out by hand.
    std::string expected = std::string("[Encryption]\r\nType=DRESOL/1.0\r\n") +
                           FromHex("a56df8c4e544e69e23fb5bfee5bba68dcd216a10e37f49c4f733a82d61016510"
                                   "54e941738e48876fe421fe22d0e485804c52ff1f2b0eb9429e1998c498fbd338"
                                   "8644fac7fd7ce69e23ff42ecb784acb4cc73514bb7251892f733a137661a7d06"
                                   "43e51214f027a137f423c856aac0cdc52e14d11c26128c509e5787c499ebc02e"
                                   "cd46e5d2e514e1c41ff550f2b493fab4f14e637b8f575ad196508323661c5e07"
                                   "60ed0820be23a37aab7da751");
    // The 31-byte plain header ("[Encryption]" and its line break take 14 bytes, the Type line and
    // its line break 17), followed by the 172-byte transformed body.
    ASSERT_EQ(expected.size(), 31u + 172u);
    EXPECT_EQ(ReadBytes(), expected);
}

TEST_F(HostFileTest, RoundTrip)
{
    // Fills each text field to its longest storable length; '=' in the password and 0xe9 bytes in
    // ApplicationData check that values keep both.
    HostEntry longest;
    memset(&longest, 0, sizeof longest);
    memset(longest.Name, 'N', 31);
    memset(longest.Address, 'A', 63);
    memset(longest.AutoLoginUser, 'U', 31);
    memset(longest.AutoLoginPassword, '=', 31);
    memset(longest.Profile, 'P', 15);
    memset(longest.ApplicationData, '\xe9', 63);
    longest.HostType = HOST_MODEM;
    longest.NetworkPort = 65535;
    HostEntry empty;
    memset(&empty, 0, sizeof empty);
    HostEntry ssh = SampleHost();
    ssh.HostType = HOST_SSH;
    ssh.NetworkPort = 22;
    strcpy(ssh.PrivateKeyFile, "C:\\keys\\id_ed25519");
    // Same as the SSH host, but with a key file path that fills its whole field up to the
    // terminator.
    HostEntry longKey = ssh;
    memset(longKey.PrivateKeyFile, 'K', sizeof longKey.PrivateKeyFile - 1);
    HostEntry hosts[] = { SampleHost(), longest, empty, ssh, longKey };
    for (const HostEntry &written : hosts) {
        ASSERT_TRUE(WriteHostFile(&written, path));
        // Each written file must start with the plain header, whatever the entry holds.
        EXPECT_EQ(ReadBytes().compare(0, 31, HostFileHeader), 0);
        HostEntry read;
        memset(&read, 0, sizeof read);
        ASSERT_TRUE(ReadHostFile(&read, path));
        // The read entry was zeroed and HostNumber stays 0 even though SampleHost sets 7, so the
        // host number does not travel through the file.
        EXPECT_EQ(read.HostNumber, 0);
        EXPECT_STREQ(read.Name, written.Name);
        EXPECT_EQ(read.HostType, written.HostType);
        EXPECT_EQ(read.TermType, written.TermType);
        EXPECT_STREQ(read.Address, written.Address);
        EXPECT_EQ(read.NetworkPort, written.NetworkPort);
        EXPECT_STREQ(read.AutoLoginUser, written.AutoLoginUser);
        EXPECT_STREQ(read.AutoLoginPassword, written.AutoLoginPassword);
        EXPECT_STREQ(read.Profile, written.Profile);
        EXPECT_STREQ(read.ApplicationData, written.ApplicationData);
        EXPECT_STREQ(read.PrivateKeyFile, written.PrivateKeyFile);
    }
}

TEST_F(HostFileTest, WriteReplacesAndNeverRunsPastAField)
{
    // A longer old file shows that writing replaces the file instead of overwriting only its
    // start.
    WriteBytes(std::string(5000, 'z'));
    HostEntry host = SampleHost();
    // The write stops one byte short of the field size, so 15 P's are expected and no bytes from
    // past the field appear.
    memset(host.Profile, 'P', sizeof host.Profile);   // no terminator
    ASSERT_TRUE(WriteHostFile(&host, path));
    std::string bytes = ReadBytes();
    ASSERT_GT(bytes.size(), 31u);
    std::string body = bytes.substr(31);
    // XORing the stored body a second time restores the plain text, as TwiceRestores shows.
    XorHostText(&body[0], body.size());
    EXPECT_NE(body.find("\r\nProfile=PPPPPPPPPPPPPPP\r\nApplicationData=app=1\r\n"), std::string::npos);
    // The body ends with the last line's break, so none of the 5000 'z' bytes remain after it.
    EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
}

TEST_F(HostFileTest, WriteFailsWhereNoFileCanBeMade)
{
    HostEntry host = SampleHost();
    char bad[MAX_PATH];
    wsprintfA(bad, "%s\\missing\\host.kvd", folder);
    EXPECT_FALSE(WriteHostFile(&host, bad));
    // A path naming an existing folder cannot be opened as a file either.
    EXPECT_FALSE(WriteHostFile(&host, folder));
}

TEST(XorHostText, TwiceRestores)
{
    unsigned char area[300], copy[300];
    for (int i = 0; i < 300; i++)
        area[i] = copy[i] = (unsigned char)(i * 7 + 3);
    XorHostText(area, sizeof area);
    EXPECT_NE(memcmp(area, copy, sizeof area), 0);
    // Position 64 uses the same key byte as position 0, so the key repeats every 64 bytes, while
    // position 63 uses a different one.
    EXPECT_EQ(area[0], copy[0] ^ 0xfe);
    EXPECT_EQ(area[64], copy[64] ^ 0xfe);
    EXPECT_EQ(area[63], copy[63] ^ 0x5d);
    XorHostText(area, sizeof area);
    EXPECT_EQ(memcmp(area, copy, sizeof area), 0);
    // A zero length must leave the area as it is.
    XorHostText(area, 0);
    EXPECT_EQ(memcmp(area, copy, sizeof area), 0);
}

TEST(FormatHostText, RefusesTooSmallAnArea)
{
    HostEntry host = SampleHost();
    char out[600];
    char *end = FormatHostText(&host, out, sizeof out);
    ASSERT_NE(end, (char *)NULL);
    // 172 is the length of SampleHost's text; the returned pointer is at the terminating zero, so
    // end minus out is that length.
    EXPECT_EQ(end - out, 172);
    EXPECT_EQ(*end, 0);
    char small[100];
    memset(small, 'x', sizeof small);
    // An area too small gives NULL, and the byte just past the 50-byte limit stays 'x', so nothing
    // is written beyond the given size.
    EXPECT_EQ(FormatHostText(&host, small, 50), (char *)NULL);
    EXPECT_EQ(small[50], 'x');
}

// ---------------------------------------------------------------------------
// Parsing, as a table: text -> the fields it gives.

struct ParseCase {
    // Used only as the failure message, so a failing row names itself.
    const char *label;
    const char *text;
    const char *name;
    const char *address;
    DWORD hostType, termType, port;
};

static const ParseCase ParseCases[] = {
    { "lower-case section and key", "[host]\r\nname=Main\r\n", "Main", "???", 0, 0, 23 },
    { "LF only", "[Host]\nName=Main\nAddress=a.b\nNetworkPort=99\n", "Main", "a.b", 0, 0, 99 },
    { "CR only", "[Host]\rName=Main\rAddress=a.b\r", "Main", "a.b", 0, 0, 23 },
    { "blank lines", "\r\n\r\n[Host]\r\n\r\n\n\nName=Main\r\n\r\nTermType=1", "Main", "???", 0, 1, 23 },
    { "blanks around =", "[Host]\r\nName = Main\r\n", "???", "???", 0, 0, 23 },
    { "blank before key", "[Host]\r\n Name=Main\r\n", "???", "???", 0, 0, 23 },
    { "blank before head", " [Host]\r\nName=Main\r\n", "???", "???", 0, 0, 23 },
    { "text after head", "[Host] comment\r\nName=Main\r\n", "Main", "???", 0, 0, 23 },
    { "longer section name", "[Hosts]\r\nName=Main\r\n", "???", "???", 0, 0, 23 },
    { "unterminated head", "[Host", "???", "???", 0, 0, 23 },
    { "longer key name", "[Host]\r\nNameX=1\r\nName=Main", "Main", "???", 0, 0, 23 },
    { "port 70000", "[Host]\r\nNetworkPort=70000", "???", "???", 0, 0, 23 },
    { "port -1", "[Host]\r\nNetworkPort=-1", "???", "???", 0, 0, 23 },
    { "port 0", "[Host]\r\nNetworkPort=0", "???", "???", 0, 0, 0 },
    { "port 65535", "[Host]\r\nNetworkPort=65535", "???", "???", 0, 0, 65535 },
    { "port huge", "[Host]\r\nNetworkPort=99999999999999999999", "???", "???", 0, 0, 23 },
    { "port leading blank and sign", "[Host]\r\nNetworkPort=  +80", "???", "???", 0, 0, 80 },
    { "port empty", "[Host]\r\nNetworkPort=", "???", "???", 0, 0, 0 },
    { "type past 32 bits", "[Host]\r\nHostType=4294967298\r\nTermType=4294967297", "???", "???", 0, 0, 23 },
    { "port past 32 bits", "[Host]\r\nNetworkPort=4294967319", "???", "???", 0, 0, 23 },
    { "port below 32 bits", "[Host]\r\nNetworkPort=-4294967273", "???", "???", 0, 0, 23 },
    { "port after a tab", "[Host]\r\nNetworkPort=\t81", "???", "???", 0, 0, 81 },
    { "type 2x", "[Host]\r\nHostType=2x", "???", "???", 2, 0, 23 },
    { "type 3 (SSH)", "[Host]\r\nHostType=3\r\nTermType=2", "???", "???", 3, 0, 23 },
    { "type 4", "[Host]\r\nHostType=4\r\nTermType=1", "???", "???", 0, 1, 23 },
    { "type letters", "[Host]\r\nHostType=x2\r\nTermType=1", "???", "???", 0, 1, 23 },
    { "keys in any order", "[Host]\r\nAddress=z\r\nTermType=1\r\nName=N\r\nHostType=1", "N", "z", 1, 1, 23 },
    { "repeated key", "[Host]\r\nName=First\r\nName=Second", "First", "???", 0, 0, 23 },
    { "second section ignored", "[Host]\r\nName=First\r\n[Host]\r\nName=Second\r\nAddress=x",
      "First", "???", 0, 0, 23 },
    { "section ends at next head", "[Host]\r\nName=First\r\n[Other]\r\nAddress=x", "First", "???", 0, 0, 23 },
    { "other section first", "[Other]\r\nName=X\r\n[Host]\r\nAddress=y", "???", "y", 0, 0, 23 },
    { "empty value", "[Host]\r\nName=\r\nAddress=", "", "", 0, 0, 23 },
    { "trailing blanks kept", "[Host]\r\nName=Main  \r\n", "Main  ", "???", 0, 0, 23 },
    { "equals inside value", "[Host]\r\nName=a=b", "a=b", "???", 0, 0, 23 },
    { "no section", "Name=Main\r\n", "???", "???", 0, 0, 23 },
    { "empty text", "", "???", "???", 0, 0, 23 },
    { "long name cut to 31", "[Host]\r\nName=0123456789012345678901234567890123456789\r\n",
      "0123456789012345678901234567890", "???", 0, 0, 23 },
};

TEST(ParseHostText, Table)
{
    for (const ParseCase &c : ParseCases) {
        HostEntry host;
        // 0x5a in every byte makes any field the parser leaves unset fail its check, so the
        // expected "" for Profile shows that the parser resets fields it finds no key for.
        memset(&host, 0x5a, sizeof host);
        // HostNumber is not part of the text and must keep its value.
        host.HostNumber = 42;
        ParseHostText(&host, c.text);
        EXPECT_EQ(host.HostNumber, 42) << c.label;
        EXPECT_STREQ(host.Name, c.name) << c.label;
        EXPECT_STREQ(host.Address, c.address) << c.label;
        EXPECT_EQ(host.HostType, c.hostType) << c.label;
        EXPECT_EQ(host.TermType, c.termType) << c.label;
        EXPECT_EQ(host.NetworkPort, c.port) << c.label;
        EXPECT_STREQ(host.Profile, "") << c.label;
    }
}

TEST(ParseHostText, TextsCutToTheirFields)
{
    // Each value is longer than its field; the expected lengths (63, 31, 31, 15, 63) are one less
    // than each field's size, leaving room for the terminator.
    std::string text = "[Host]\r\nAddress=" + std::string(100, 'a') + "\r\nAutoLoginUser=" +
                       std::string(40, 'u') + "\r\nAutoLoginPassword=" + std::string(300, 'p') +
                       "\r\nProfile=" + std::string(20, 'f') + "\r\nApplicationData=" +
                       std::string(259, 'd') + "\r\n";
    HostEntry host;
    memset(&host, 0, sizeof host);
    ParseHostText(&host, text.c_str());
    EXPECT_EQ(std::string(host.Address), std::string(63, 'a'));
    EXPECT_EQ(std::string(host.AutoLoginUser), std::string(31, 'u'));
    EXPECT_EQ(std::string(host.AutoLoginPassword), std::string(31, 'p'));
    EXPECT_EQ(std::string(host.Profile), std::string(15, 'f'));
    EXPECT_EQ(std::string(host.ApplicationData), std::string(63, 'd'));
}

TEST(TextLookup, Pieces)
{
    const char *text = "a\r\n\r\n\nb\rc";
    // From 'a', SkipLine passes the rest of the line and every following line break, "\r\n\r\n\n",
    // landing on 'b' at offset 6; a lone "\r" ends a line as well.
    EXPECT_EQ(SkipLine(text), text + 6);
    EXPECT_EQ(SkipLine(text + 6), text + 8);
    EXPECT_EQ(SkipLine(text + 8), text + 9);
    EXPECT_EQ(SkipLine(text + 9), text + 9);

    const char *ini = "[A]\r\nk=1\r\n[b]\r\nK=2\r\nkey=3";
    // FindSection matches the name without regard to letter case and returns the start of the line
    // after the head, offset 5 for "[A]" and 15 for "[b]".
    EXPECT_EQ(FindSection(ini, "a"), ini + 5);
    EXPECT_EQ(FindSection(ini, "B"), ini + 15);
    EXPECT_EQ(FindSection(ini, "c"), (const char *)NULL);
    EXPECT_EQ(FindSection("", "a"), (const char *)NULL);
    // FindKey returns the position just after "k=", that is the value itself; key names also
    // ignore letter case.
    EXPECT_EQ(FindKey(ini + 5, "K"), ini + 7);
    EXPECT_EQ(FindKey(ini + 15, "key"), ini + 24);
    // The search stops at the next section head, so "key", which sits in section b, is not found
    // from section A.
    EXPECT_EQ(FindKey(ini + 5, "key"), (const char *)NULL);

    char buffer[4];
    EXPECT_TRUE(ReadKeyText(ini, "B", "key", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "3");
    EXPECT_FALSE(ReadKeyText(ini, "A", "key", buffer, sizeof buffer));
    // The 4-byte buffer holds at most 3 characters and a terminator, so "123456" is cut to "123"
    // and still counts as found.
    EXPECT_TRUE(ReadKeyText("[s]\nk=123456", "s", "k", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "123");
    LONG n = 0;
    EXPECT_TRUE(ReadKeyNumber(ini, "b", "k", &n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(ReadKeyNumber(ini, "b", "missing", &n));
    // When the key is missing, ReadKeyNumber returns FALSE and leaves the earlier value in n.
    EXPECT_EQ(n, 2);
}

// ---------------------------------------------------------------------------
// Reading files

TEST_F(HostFileTest, PlainTextFile)
{
    // A file without the header is parsed as it stands, so hand-written plain files are read too.
    WriteBytes("[host]\r\nname=Main\r\n");
    HostEntry host;
    memset(&host, 0, sizeof host);
    ASSERT_TRUE(ReadHostFile(&host, path));
    EXPECT_STREQ(host.Name, "Main");
    EXPECT_STREQ(host.Address, "???");
}

TEST_F(HostFileTest, SizeLimit)
{
    std::string head = "[Host]\r\nName=Big\r\n";
    struct {
        size_t size;
        bool accepted;
    } cases[] = { { 32678, true }, { 32679, false }, { 100000, false } };
    for (auto &c : cases) {
        // Each file is the 18-byte head padded with line breaks to the exact size; 32678 bytes are
        // accepted and a single byte more is refused.
        WriteBytes(head + std::string(c.size - head.size(), '\n'));
        HostEntry host;
        memset(&host, 0, sizeof host);
        strcpy(host.Name, "untouched");
        // A refused file must not change the entry, so its name keeps "untouched".
        EXPECT_EQ(ReadHostFile(&host, path), c.accepted) << c.size;
        EXPECT_STREQ(host.Name, c.accepted ? "Big" : "untouched") << c.size;
    }
}

TEST_F(HostFileTest, HeaderMustMatchExactly)
{
    HostEntry host = SampleHost();
    ASSERT_TRUE(WriteHostFile(&host, path));
    std::string bytes = ReadBytes();

    // One header byte changed: the body stays transformed, nothing is found.
    std::string changed = bytes;
    // Offset 20 lies inside the 31-byte header, so the file no longer counts as transformed and
    // its body is parsed as the raw XORed bytes.
    changed[20] = 'X';
    WriteBytes(changed);
    HostEntry read;
    memset(&read, 0, sizeof read);
    ASSERT_TRUE(ReadHostFile(&read, path));
    ExpectDefaultHost(read);

    // A header in other letter case over a plain body: read as plain text.
    WriteBytes("[encryption]\r\ntype=dresol/1.0\r\n[Host]\r\nName=Plain\r\n");
    // The header check is exact, so a lower-case copy of it is read as plain text, in which the
    // [encryption] section is simply a section other than [Host].
    memset(&read, 0, sizeof read);
    ASSERT_TRUE(ReadHostFile(&read, path));
    EXPECT_STREQ(read.Name, "Plain");

    // The header alone, and an empty file, give the defaults.
    WriteBytes(HostFileHeader);
    // A file holding only the header gives an empty body, which parses to the defaults just as an
    // empty file does; both still count as a successful read.
    memset(&read, 0, sizeof read);
    ASSERT_TRUE(ReadHostFile(&read, path));
    ExpectDefaultHost(read);
    WriteBytes("");
    memset(&read, 0, sizeof read);
    ASSERT_TRUE(ReadHostFile(&read, path));
    ExpectDefaultHost(read);
}

TEST_F(HostFileTest, TextEndsAtTheFirstZeroByte)
{
    // The length 36 keeps the zero byte and everything after it inside the file; the parse stops
    // at that zero, so Address keeps its default.
    WriteBytes(std::string("[Host]\r\nName=Main\r\n\0Address=hidden\r\n", 36));
    HostEntry host;
    memset(&host, 0, sizeof host);
    ASSERT_TRUE(ReadHostFile(&host, path));
    EXPECT_STREQ(host.Name, "Main");
    EXPECT_STREQ(host.Address, "???");
}

TEST_F(HostFileTest, UnreadableSourcesAreRefused)
{
    HostEntry host;
    memset(&host, 0, sizeof host);
    strcpy(host.Name, "untouched");
    char missing[MAX_PATH];
    wsprintfA(missing, "%s\\none.kvd", folder);
    EXPECT_FALSE(ReadHostFile(&host, missing));
    EXPECT_FALSE(ReadHostFile(&host, folder));
    // A missing file, a folder and the NUL device are all refused, and the entry is left as it
    // was.
    EXPECT_FALSE(ReadHostFile(&host, "NUL"));
    EXPECT_STREQ(host.Name, "untouched");
}
