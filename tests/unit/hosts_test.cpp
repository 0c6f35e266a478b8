// ctest-lock: registry
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <limits.h>
#include <string.h>
#include <set>
#include <string>
#include <vector>
#include "settings/hosts.h"
#include "settings/registry.h"
#include "test_registry.h"

// Application root under HKEY_CURRENT_USER; SetUp and TearDown wipe this whole tree, so every test
// starts and ends with no stored hosts.
static const char AppPath[] = "Software\\NUR\\KORVAN";

// sub is used verbatim, so tests can create subkey names that are not plain decimal numbers, such
// as "0003" or "xyz".
static std::string HostPath(const std::string &sub)
{
    return std::string(AppPath) + "\\Hosts\\" + sub;
}

// Creates the key, with any missing parents, holding no values; such an empty subkey still counts
// as a host when the list is loaded.
static void MakeKey(const std::string &path)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Writes one value with an explicit type and byte size; used directly to store a wrong-typed
// value, such as REG_BINARY, that LoadHost must ignore.
static void WriteRaw(const std::string &path, const char *name, DWORD type, const void *data, DWORD size)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, (const BYTE *)data, size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The size counts the terminating NUL, so "Three" is written as 6 bytes.
static void WriteText(const std::string &path, const char *name, const std::string &text)
{
    WriteRaw(path, name, REG_SZ, text.c_str(), (DWORD)text.size() + 1);
}

static void WriteNumber(const std::string &path, const char *name, DWORD value)
{
    WriteRaw(path, name, REG_DWORD, &value, sizeof value);
}

// Subkey names of Hosts read straight from the registry; the sorted set makes comparisons
// independent of enumeration order, and a missing Hosts key gives an empty set.
static std::set<std::string> HostSubkeys()
{
    std::set<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(AppPath) + "\\Hosts").c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return names;
    char name[260];
    DWORD length = sizeof name;
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &length, NULL, NULL, NULL, NULL) == ERROR_SUCCESS; i++) {
        names.insert(name);
        // RegEnumKeyExA overwrites length with the length of the name it returned, so it is reset
        // to the buffer size before the next call.
        length = sizeof name;
    }
    RegCloseKey(key);
    return names;
}

// Entries passed to AddHostToTable belong to the table from then on and are freed here; an entry
// taken out by RemoveHostFromTable is the caller's to free.
static void ClearTable()
{
    for (int i = 0; i < HostCount; i++) {
        LocalFree(HostTable[i]);
        HostTable[i] = NULL;
    }
    HostCount = 0;
}

// Each test starts like a fresh run of the program.
class HostsTest : public testing::Test {
protected:
    // The key is closed before its tree is wiped and then reopened, and the table and counter are
    // reset, so nothing leaks in from an earlier test.
    void SetUp() override
    {
        CloseAppKey();
        WipeRegistryKey(HKEY_CURRENT_USER, AppPath);
        ASSERT_TRUE(OpenAppKey());
        ClearTable();
        NextHostNumber = 1;
    }
    void TearDown() override
    {
        ClearTable();
        CloseAppKey();
        WipeRegistryKey(HKEY_CURRENT_USER, AppPath);
    }
    // Acts as a new program start over the registry as it stands: unlike SetUp it keeps the stored
    // hosts, so LoadHostList reads back what the earlier steps wrote.
    void Restart()
    {
        ClearTable();
        NextHostNumber = 1;
        ASSERT_TRUE(OpenAppKey());
    }
    // LPTR zero-fills the entry, so HostNumber is 0 and KeyName empty, the state in which SaveHost
    // assigns a fresh number; lstrcpynA keeps the name terminated within its field.
    static HostEntry *NewHost(const char *name)
    {
        HostEntry *host = (HostEntry *)LocalAlloc(LPTR, sizeof(HostEntry));
        lstrcpynA(host->Name, name, sizeof host->Name);
        strcpy(host->Address, "addr");
        host->NetworkPort = 23;
        return host;
    }
};

// With no Hosts key, LoadHostList creates and stores one default host numbered 1, whose subkey
// must hold exactly the twelve values below with these types and sizes.
TEST_F(HostsTest, EmptyRegistryGetsTheDefaultHost)
{
    ASSERT_TRUE(LoadHostList());
    ASSERT_EQ(HostCount, 1);
    HostEntry *host = HostTable[0];
    EXPECT_EQ(host->HostNumber, 1);
    EXPECT_STREQ(host->Name, "( Direct Serial )");
    EXPECT_EQ(host->HostType, 0u);
    EXPECT_EQ(host->TermType, 0u);
    EXPECT_STREQ(host->Address, "");
    EXPECT_EQ(host->NetworkPort, 23u);
    EXPECT_EQ(NextHostNumber, 2);

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, HostPath("1").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    struct {
        const char *name;
        DWORD type;
        const char *text;
        DWORD number;
    } values[] = {
        { "Name", REG_SZ, "( Direct Serial )", 0 }, { "HostType", REG_DWORD, NULL, 0 },
        { "TermType", REG_DWORD, NULL, 0 },          { "Address", REG_SZ, "", 0 },
        { "NetworkPort", REG_DWORD, NULL, 23 },      { "AutoLoginUser", REG_SZ, "", 0 },
        { "AutoLoginPassword", REG_SZ, "", 0 },      { "Profile", REG_SZ, "", 0 },
        { "ApplicationData", REG_SZ, "", 0 },        { "PrivateKeyFile", REG_SZ, "", 0 },
        { "LogFile", REG_SZ, "", 0 },
        { "LogKind", REG_DWORD, NULL, 0 },
    };
    for (auto &v : values) {
        BYTE data[64];
        DWORD type = 0, size = sizeof data;
        ASSERT_EQ(RegQueryValueExA(key, v.name, NULL, &type, data, &size), ERROR_SUCCESS) << v.name;
        EXPECT_EQ(type, v.type) << v.name;
        if (v.text) {
            EXPECT_STREQ((char *)data, v.text) << v.name;
            // Strings are stored with their NUL, so an empty one has size 1.
            EXPECT_EQ(size, strlen(v.text) + 1) << v.name;
        } else {
            EXPECT_EQ(size, 4u) << v.name;
            EXPECT_EQ(*(DWORD *)data, v.number) << v.name;
        }
    }
    DWORD count = 0;
    // A value count of 12 means nothing beyond the table above was written.
    RegQueryInfoKeyA(key, NULL, NULL, NULL, NULL, NULL, NULL, &count, NULL, NULL, NULL, NULL);
    EXPECT_EQ(count, 12u);
    RegCloseKey(key);
}

// Deleting every host leaves Hosts with no subkeys; the next start recreates only the default
// host, again as number 1.
TEST_F(HostsTest, DeletingEveryHostBringsTheDefaultBack)
{
    ASSERT_TRUE(LoadHostList());
    HostEntry *extra = NewHost("Extra");
    ASSERT_TRUE(SaveHost(extra));
    EXPECT_EQ(extra->HostNumber, 2);
    LocalFree(extra);
    EXPECT_TRUE(DeleteHost(1));
    EXPECT_TRUE(DeleteHost(2));
    EXPECT_TRUE(HostSubkeys().empty());

    Restart();
    ASSERT_TRUE(LoadHostList());
    ASSERT_EQ(HostCount, 1);
    EXPECT_EQ(HostTable[0]->HostNumber, 1);
    EXPECT_EQ(HostSubkeys(), std::set<std::string>({ "1" }));
}

// NextHostNumber is one past the highest loaded number, 7 + 1 = 8; a number freed by DeleteHost is
// not handed out again in the same run, so the re-saved entry gets 9.
TEST_F(HostsTest, NumbersWithGapsAreNeverReused)
{
    WriteText(HostPath("3"), "Name", "Three");
    WriteText(HostPath("7"), "Name", "Seven");
    ASSERT_TRUE(LoadHostList());
    ASSERT_EQ(HostCount, 2);
    EXPECT_EQ(NextHostNumber, 8);

    HostEntry *host = NewHost("New");
    ASSERT_TRUE(SaveHost(host));
    EXPECT_EQ(host->HostNumber, 8);
    EXPECT_TRUE(DeleteHost(8));
    EXPECT_FALSE(RegistryKeyExists(HostPath("8")));
    host->HostNumber = 0;
    ASSERT_TRUE(SaveHost(host));
    EXPECT_EQ(host->HostNumber, 9);
    LocalFree(host);
    EXPECT_EQ(HostSubkeys(), std::set<std::string>({ "3", "7", "9" }));
}

// Subkey 5 exists outside the table while the counter points at it: SaveHost passes over the
// occupied number rather than overwrite it, taking 6 and moving the counter to 7.
TEST_F(HostsTest, ForeignSubkeyIsSkipped)
{
    NextHostNumber = 5;
    WriteText(HostPath("5"), "Name", "Other copy");
    HostEntry *host = NewHost("Mine");
    ASSERT_TRUE(SaveHost(host));
    EXPECT_EQ(host->HostNumber, 6);
    EXPECT_EQ(NextHostNumber, 7);
    LocalFree(host);

    HKEY key;
    char name[32];
    DWORD size = sizeof name;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, HostPath("5").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegQueryValueExA(key, "Name", NULL, NULL, (BYTE *)name, &size);
    RegCloseKey(key);
    EXPECT_STREQ(name, "Other copy");
}

// Saving an already numbered entry again rewrites the same subkey; LoadHost reads it back by
// number, HOST_TELNET coming back as 2.
TEST_F(HostsTest, SaveKeepsItsNumberAndRewrites)
{
    HostEntry *host = NewHost("First");
    ASSERT_TRUE(SaveHost(host));
    EXPECT_EQ(host->HostNumber, 1);
    strcpy(host->Name, "Renamed");
    host->HostType = HOST_TELNET;
    ASSERT_TRUE(SaveHost(host));
    EXPECT_EQ(host->HostNumber, 1);

    HostEntry loaded;
    memset(&loaded, 0, sizeof loaded);
    loaded.HostNumber = 1;
    ASSERT_TRUE(LoadHost(&loaded));
    EXPECT_STREQ(loaded.Name, "Renamed");
    EXPECT_EQ(loaded.HostType, 2u);
    LocalFree(host);
}

// SaveHost fails with the application key closed, yet the entry keeps the number 1 it was given.
TEST_F(HostsTest, SaveFailsWithoutTheAppKeyButKeepsTheNumber)
{
    CloseAppKey();
    HostEntry *host = NewHost("Lost");
    EXPECT_FALSE(SaveHost(host));
    EXPECT_EQ(host->HostNumber, 1);
    LocalFree(host);
}

// Each case rewrites three DWORDs of subkey 4. Going by the cases, host types above 3 and term
// types above 1 fall back to 0, ports above 65535 fall back to 23 while port 0 is kept, and
// 0xFFFFFFFF takes all three defaults.
TEST_F(HostsTest, LoadHostValueRules)
{
    struct {
        const char *label;
        DWORD hostType, termType, port;
        DWORD wantHostType, wantTermType, wantPort;
    } cases[] = {
        { "in range", 2, 1, 65535, 2, 1, 65535 },
        { "host type 3 (SSH)", 3, 0, 22, 3, 0, 22 },
        { "host type 4", 4, 0, 23, 0, 0, 23 },
        { "term type 2", 1, 2, 23, 1, 0, 23 },
        { "port 70000", 0, 0, 70000, 0, 0, 23 },
        { "port 0", 0, 0, 0, 0, 0, 0 },
        { "all -1", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 23 },
    };
    for (auto &c : cases) {
        WriteNumber(HostPath("4"), "HostType", c.hostType);
        WriteNumber(HostPath("4"), "TermType", c.termType);
        WriteNumber(HostPath("4"), "NetworkPort", c.port);
        HostEntry host;
        memset(&host, 0x33, sizeof host);
        host.HostNumber = 4;
        host.KeyName[0] = 0; // reached by its number
        ASSERT_TRUE(LoadHost(&host));
        EXPECT_EQ(host.HostType, c.wantHostType) << c.label;
        EXPECT_EQ(host.TermType, c.wantTermType) << c.label;
        EXPECT_EQ(host.NetworkPort, c.wantPort) << c.label;
        EXPECT_STREQ(host.Name, "???") << c.label;
        EXPECT_STREQ(host.Address, "???") << c.label;
        EXPECT_STREQ(host.AutoLoginUser, "") << c.label;
    }
}

TEST_F(HostsTest, LoadHostTextsAndWrongTypes)
{
    std::string path = HostPath("2");
    WriteText(path, "Name", std::string(40, 'n'));
    WriteText(path, "Address", std::string(300, 'a'));
    WriteText(path, "Profile", std::string(20, 'p'));
    WriteNumber(path, "AutoLoginUser", 5);
    WriteText(path, "AutoLoginPassword", std::string(259, 'w'));
    WriteText(path, "HostType", "2");
    WriteRaw(path, "TermType", REG_BINARY, "\x01\0\0\0", 4);
    WriteText(path, "ApplicationData", "data");
    WriteText(path, "LogFile", std::string(200, 'l'));
    WriteNumber(path, "LogKind", 7);
    HostEntry host;
    memset(&host, 0, sizeof host);
    host.HostNumber = 2;
    ASSERT_TRUE(LoadHost(&host));
    EXPECT_EQ(std::string(host.Name), std::string(31, 'n'));
    EXPECT_STREQ(host.Address, "???");
    EXPECT_EQ(std::string(host.Profile), std::string(15, 'p'));
    EXPECT_STREQ(host.AutoLoginUser, "");
    EXPECT_EQ(std::string(host.AutoLoginPassword), std::string(31, 'w'));
    EXPECT_EQ(host.HostType, 0u);
    EXPECT_EQ(host.TermType, 0u);
    EXPECT_STREQ(host.ApplicationData, "data");
    EXPECT_EQ(std::string(host.LogFile), std::string(127, 'l'));
    EXPECT_EQ(host.LogKind, 0u);
    // Loading host 2 on its own lifts NextHostNumber to 3.
    EXPECT_EQ(NextHostNumber, 3);
}

// A subkey with no values becomes an entry with the missing-value defaults, and its number 12
// lifts the counter to 13.
TEST_F(HostsTest, EmptySubkeyIsListedWithDefaults)
{
    MakeKey(HostPath("12"));
    ASSERT_TRUE(LoadHostList());
    ASSERT_EQ(HostCount, 1);
    EXPECT_EQ(HostTable[0]->HostNumber, 12);
    EXPECT_STREQ(HostTable[0]->Name, "???");
    EXPECT_EQ(HostTable[0]->NetworkPort, 23u);
    EXPECT_EQ(NextHostNumber, 13);
}

// Reads Name straight from the registry, bypassing LoadHost, with distinct markers for a missing
// key and a missing value.
static std::string StoredName(const std::string &sub)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, HostPath(sub).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char text[64] = "";
    // One byte short of the buffer, so the zeroed last byte still terminates the text if the
    // stored value has no NUL.
    DWORD size = sizeof text - 1;
    LONG rc = RegQueryValueExA(key, "Name", NULL, NULL, (BYTE *)text, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? text : "<no value>";
}

static HostEntry *ListedHost(const char *name)
{
    for (int i = 0; i < HostCount; i++)
        if (!strcmp(HostTable[i]->Name, name))
            return HostTable[i];
    return NULL;
}

// Subkeys whose names are not the canonical number: each host is read,
// rewritten and deleted through the name it was listed under, so none is
// lost, duplicated or mixed up with a host of the same number.
TEST_F(HostsTest, HostsUnderNonCanonicalNamesKeepTheirSubkey)
{
    // number is what each subkey name is expected to yield: leading zeros, a space or '+' are
    // accepted, "7x" gives 7, names without digits give 0, and "99999999999" saturates to
    // LONG_MAX.
    struct Case {
        const char *sub;
        LONG number;
        const char *neighbour; // a canonical subkey of the same number, or NULL
    } cases[] = {
        { "0040", 40, "40" }, { " 41", 41, NULL },  { "xyz", 0, "0" },   { "abc", 0, NULL },
        { "7x", 7, "7" },     { "+8", 8, NULL },    { "-3", -3, NULL },  { "0", 0, NULL },
        { "99999999999", LONG_MAX, NULL },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.sub + "\"");
        CloseAppKey();
        WipeRegistryKey(HKEY_CURRENT_USER, AppPath);
        Restart();
        WriteText(HostPath(c.sub), "Name", "Odd");
        WriteNumber(HostPath(c.sub), "HostType", HOST_MODEM);
        if (c.neighbour)
            WriteText(HostPath(c.neighbour), "Name", "Neighbour");
        // Taken before any save, so the later comparison proves SaveHost created no subkey.
        std::set<std::string> keys = HostSubkeys();

        ASSERT_TRUE(LoadHostList());
        ASSERT_EQ(HostCount, c.neighbour ? 2 : 1);
        HostEntry *odd = ListedHost("Odd");
        ASSERT_TRUE(odd != NULL);
        EXPECT_EQ(odd->HostNumber, c.number);
        EXPECT_EQ(odd->HostType, (DWORD)HOST_MODEM);
        EXPECT_TRUE(HostIsStored(odd));
        if (c.neighbour) {
            EXPECT_TRUE(ListedHost("Neighbour") != NULL);
        }

        // Rewritten in place: no second copy, the neighbour untouched.
        lstrcpyA(odd->Name, "Edited");
        // SaveHost writes through the name the entry was listed under, so "0040" is rewritten
        // while "40" and the neighbour stay untouched.
        ASSERT_TRUE(SaveHost(odd));
        EXPECT_EQ(HostSubkeys(), keys);
        EXPECT_EQ(StoredName(c.sub), "Edited");
        if (c.neighbour) {
            EXPECT_EQ(StoredName(c.neighbour), "Neighbour");
        }

        Restart();
        ASSERT_TRUE(LoadHostList());
        ASSERT_EQ(HostCount, c.neighbour ? 2 : 1);
        odd = ListedHost("Edited");
        ASSERT_TRUE(odd != NULL);

        // Deleted for good, and only that host.
        EXPECT_TRUE(DeleteStoredHost(odd));
        EXPECT_FALSE(RegistryKeyExists(HostPath(c.sub)));
        if (c.neighbour) {
            EXPECT_EQ(StoredName(c.neighbour), "Neighbour");
        }
        Restart();
        ASSERT_TRUE(LoadHostList());
        EXPECT_EQ(ListedHost("Edited"), (HostEntry *)NULL);
    }
}

// A never-saved entry is not stored; SaveHost stores it under its plain number "1", and
// DeleteStoredHost removes that subkey again.
TEST_F(HostsTest, AHostNeverStoredIsStoredUnderItsNumber)
{
    HostEntry *host = NewHost("Plain");
    EXPECT_FALSE(HostIsStored(host));
    ASSERT_TRUE(SaveHost(host));
    EXPECT_TRUE(HostIsStored(host));
    EXPECT_EQ(HostSubkeys(), std::set<std::string>({ "1" }));
    EXPECT_TRUE(DeleteStoredHost(host));
    EXPECT_TRUE(HostSubkeys().empty());
    LocalFree(host);
}

// Past the largest number a new host takes the lowest free number.
TEST_F(HostsTest, NewHostsAfterTheHighestNumberFillGaps)
{
    // Nothing fits above 2147483647, so new hosts take the lowest unused numbers: 2, then 4 and 5;
    // each is also added to the table as a loaded host would be.
    WriteText(HostPath("2147483647"), "Name", "Last");
    WriteText(HostPath("1"), "Name", "First");
    WriteText(HostPath("0003"), "Name", "Three");
    ASSERT_TRUE(LoadHostList());
    ASSERT_EQ(HostCount, 3);
    LONG numbers[3] = {};
    for (LONG &number : numbers) {
        HostEntry *host = NewHost("One more");
        ASSERT_TRUE(SaveHost(host));
        number = host->HostNumber;
        ASSERT_TRUE(AddHostToTable(host));
    }
    // 3 is taken by the host listed under "0003".
    EXPECT_EQ(numbers[0], 2);
    EXPECT_EQ(numbers[1], 4);
    EXPECT_EQ(numbers[2], 5);
    EXPECT_EQ(HostSubkeys(), std::set<std::string>({ "0003", "1", "2", "2147483647", "4", "5" }));
}

// Records "number=keyName" through the vector passed as context and returns false after the second
// entry, which stops the enumeration.
static bool CountUpTo(LONG number, const char *keyName, LPARAM context)
{
    std::vector<std::string> *seen = (std::vector<std::string> *)context;
    seen->push_back(std::to_string(number) + "=" + keyName);
    return seen->size() < 2;
}

// EnumHosts returns false with no hosts and true once the callback stops it; the expected order
// follows the subkey names as text, so "02" (number 2) comes before "1".
TEST_F(HostsTest, EnumHosts)
{
    std::vector<std::string> seen;
    EXPECT_FALSE(EnumHosts(CountUpTo, (LPARAM)&seen));
    EXPECT_TRUE(seen.empty());
    for (const char *n : { "1", "02", "3" })
        MakeKey(HostPath(n));
    EXPECT_TRUE(EnumHosts(CountUpTo, (LPARAM)&seen));
    EXPECT_EQ(seen, std::vector<std::string>({ "2=02", "1=1" }));
}

// LoadHostList stops at HOST_TABLE_SIZE entries and leaves the other subkeys in place; a full
// table refuses AddHostToTable and keeps HostCount unchanged.
TEST_F(HostsTest, TableStopsAt1024)
{
    HKEY hosts;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(AppPath) + "\\Hosts").c_str(), 0, NULL, 0,
                              KEY_ALL_ACCESS, NULL, &hosts, NULL),
              ERROR_SUCCESS);
    for (int i = 1; i <= 1030; i++) {
        char name[16];
        sprintf(name, "%d", i);
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(hosts, name, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    RegCloseKey(hosts);

    ASSERT_TRUE(LoadHostList());
    EXPECT_EQ(HostCount, HOST_TABLE_SIZE);
    EXPECT_EQ(HostSubkeys().size(), 1030u);
    HostEntry *host = NewHost("Overflow");
    EXPECT_FALSE(AddHostToTable(host));
    EXPECT_EQ(HostCount, HOST_TABLE_SIZE);
    LocalFree(host);
}

// DeleteHost succeeds for a number with no subkey, and removes a subkey together with the nested
// keys below it.
TEST_F(HostsTest, DeleteHost)
{
    EXPECT_TRUE(DeleteHost(44));
    WriteText(HostPath("44"), "Name", "Gone");
    MakeKey(HostPath("44") + "\\below\\deeper");
    EXPECT_TRUE(DeleteHost(44));
    EXPECT_FALSE(RegistryKeyExists(HostPath("44")));
}

// Names match whole, folding case for A to Z only: no prefix, trailing space or empty name
// matches, and of two names equal but for case the first one listed wins.
TEST_F(HostsTest, FindHostByName)
{
    EXPECT_EQ(FindHostByName("anything"), (HostEntry *)NULL);
    HostEntry *main = NewHost("Main Office");
    HostEntry *twin = NewHost("MAIN office");
    HostEntry *accent = NewHost("Caf\xe9");
    ASSERT_TRUE(AddHostToTable(main));
    ASSERT_TRUE(AddHostToTable(twin));
    ASSERT_TRUE(AddHostToTable(accent));
    EXPECT_EQ(FindHostByName("MAIN OFFICE"), main);
    EXPECT_EQ(FindHostByName("main office"), main);
    EXPECT_EQ(FindHostByName("Main"), (HostEntry *)NULL);
    EXPECT_EQ(FindHostByName("Main Office "), (HostEntry *)NULL);
    EXPECT_EQ(FindHostByName(""), (HostEntry *)NULL);
    EXPECT_EQ(FindHostByName("CAF\xe9"), accent);
    // Only A to Z fold: an accented capital is another letter.
    EXPECT_EQ(FindHostByName("CAF\xc9"), (HostEntry *)NULL);

    // Removal shifts later entries down in order and clears the freed slot; removing an entry not
    // in the table changes nothing.
    RemoveHostFromTable(main);
    EXPECT_EQ(HostCount, 2);
    EXPECT_EQ(HostTable[0], twin);
    EXPECT_EQ(HostTable[1], accent);
    EXPECT_EQ(HostTable[2], (HostEntry *)NULL);
    EXPECT_EQ(FindHostByName("Main Office"), twin);
    RemoveHostFromTable(main);
    EXPECT_EQ(HostCount, 2);
    LocalFree(main);
}
