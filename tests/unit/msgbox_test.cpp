// ctest-lock: desktop
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "app/msgbox.h"
#include "app/startup.h"
#include "res/resource.h"
#include "testutil.h"

// ---------------------------------------------------------------------------
// String tables

struct StringRow {
    // A string id and its expected English and French texts.
    UINT id;
    const wchar_t *english;
    const wchar_t *french;
};

// Ids missing from this table, such as 16404, are checked to be empty in a separate test.
static const StringRow StringTable[] = {
    { 16384, L"KORVAN for Windows", L"KORVAN for Windows" },
    { 16385, L"Version %1", L"Version %1" },
    { 16386, L"Serial", L"S\u00e9rie" },
    { 16387, L"Modem", L"Modem" },
    { 16388, L"Telnet", L"Telnet" },
    { 16389, L"Error", L"Erreur" },
    { 16390, L"Confirmation", L"Confirmation" },
    { 16391, L"KORVAN", L"KORVAN" },
    { 16392, L"VT100", L"VT100" },
    { 16393, L"Host Properties", L"Propri\u00e9t\u00e9s du serveur" },
    { 16394, L"New Host", L"Nouveau serveur" },
    { 16395, L"Phone &number:", L"&Num\u00e9ro de t\u00e9l:" },
    { 16396, L"&Host name:", L"Nom du &serveur:" },
    { 16397, L"Missing description.", L"Description manquante." },
    { 16398, L"Missing phone number.", L"Il manque le num\u00e9ro de t\u00e9l." },
    { 16399, L"Missing host name.", L"Il manque le nom du serveur." },
    { 16400, L"Host descriptions must be unique.", L"Les descriptions de serveurs doivent \u00eatre uniques." },
    { 16401, L"Invalid network port.", L"Port r\u00e9seau invalide." },
    { 16402, L"Are you sure you want to delete the host?", L"Etes-vous s\u00fbr de vouloir supprimer le serveur?" },
    { 16403, L"Options", L"Options" },
    { 16405, L"Looking up host: %1", L"Recherche: %1" },
    { 16406, L"Contacting host: %1", L"Recherche: %1" },
    { 16407, L"Initializing the modem", L"Initialisation du modem" },
    { 16408, L"Dialing", L"Num\u00e9rotation" },
    { 16409, L"Waiting for connection", L"Attente de connexion" },
    { 16412, L"Host %1 not found!", L"Le serveur %1 n'est pas trouv\u00e9!" },
    { 16413, L"Connect", L"Connecter" },
    { 16414, L"Disconnect", L"D\u00e9connecter" },
    { 16415, L"Copy", L"Copier" },
    { 16416, L"Paste", L"Coller" },
    { 16417, L"NUM", L"NUM" },
    { 16418, L"CAPS", L"CAPS" },
    { 16419, L"SCRL", L"SCRL" },
    { 16420, L"Connected", L"Connect\u00e9" },
    { 16422, L"Are you sure you want to disconnect?", L"Etes-vous s\u00fbr de vouloir vous d\u00e9connecter?" },
    { 16423, L"Not connected", L"Non connect\u00e9" },
    { 16424, L"Connecting", L"Connexion" },
    { 16425, L"No answer from %1", L"Pas de r\u00e9ponse de %1" },
    { 16426, L"Can't open %1", L"Ouverture %1 impossible" },
    { 16427, L"Preparing the modem", L"Preparation du modem" },
    { 16428, L"Connection to host has been lost", L"Perte de connexion avec le serveur" },
    { 16429, L"Status", L"Status" },
    { 16430, L"( Direct Serial )", L"( Acc\u00e8s s\u00e9rie direct )" },
    { 16431, L"Host Definition|*.KVD||", L"D\u00e9finition serveurs|*.KVD||" },
    { 16432, L"Can't save host definition file!",
      L"Enregistrement du fichier de d\u00e9finition du serveur impossible!" },
    { 16433, L"The host list is full.", L"La liste des serveurs est pleine." },
    { 16472, L"Host %1 refused the connection.", L"Le serveur %1 a refus\u00e9 la connexion." },
    { 16473, L"Host %1 cannot be reached.", L"Le serveur %1 est injoignable." },
    { 16474, L"The host stopped accepting what is sent to it; the connection has been ended.",
      L"Le serveur n'accepte plus ce qui lui est envoy\u00e9 ; la connexion a \u00e9t\u00e9 coup\u00e9e." },
};

static const WORD English = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
static const WORD French = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);

// Reads one string of one language straight from the module's string blocks;
// false when the block or the string is missing.
static bool FindResString(HMODULE module, UINT id, WORD language, std::wstring *text)
{
    // String resources sit in blocks of 16: block id / 16 + 1, entry id % 16. For example, 16413
    // is entry 13 of block 1026.
    HRSRC info = FindResourceExW(module, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!info)
        return false;
    HGLOBAL data = LoadResource(module, info);
    const WCHAR *p = data ? (const WCHAR *)LockResource(data) : NULL;
    if (!p)
        return false;
    // Each entry is a length-prefixed UTF-16 string with no terminator, so skipping an entry moves
    // past its length and one more for the prefix.
    for (UINT i = 0; i < id % 16; i++)
        p += *p + 1;
    // A zero length marks an absent string.
    if (*p == 0)
        return false;
    text->assign(p + 1, *p);
    return true;
}

TEST(StringTable, EveryTextInBothLanguages)
{
    for (const StringRow &row : StringTable) {
        std::wstring text;
        // ASSERT stops at the first id that has no text in a language; a text that differs is only
        // reported.
        ASSERT_TRUE(FindResString(AppInstance, row.id, English, &text)) << row.id;
        EXPECT_EQ(text, row.english) << row.id;
        ASSERT_TRUE(FindResString(AppInstance, row.id, French, &text)) << row.id;
        EXPECT_EQ(text, row.french) << row.id;
    }
}

TEST(StringTable, UnusedIdsStayEmpty)
{
    const UINT unused[] = { 16404, 16410, 16411, 16421, 16434 };
    for (UINT id : unused) {
        std::wstring text;
        EXPECT_FALSE(FindResString(AppInstance, id, English, &text)) << id;
        EXPECT_FALSE(FindResString(AppInstance, id, French, &text)) << id;
    }
}

TEST(StringTable, FrenchAccentsReachTheAnsiCodePage)
{
    // The table is stored in UTF-16; the 8-bit text must carry the accented
    // letters of the ANSI code page, not UTF-8 byte pairs.
    std::wstring wide;
    ASSERT_TRUE(FindResString(AppInstance, 16430, French, &wide));
    char ansi[128];
    // Because the wide length is given, the result has no terminator. One byte is left free for
    // the terminator written next.
    int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), (int)wide.size(), ansi, sizeof ansi - 1, NULL, NULL);
    ASSERT_GT(n, 0);
    ansi[n] = 0;
    // The exact bytes are checked only under code page 1252.
    if (GetACP() == 1252) {
        EXPECT_STREQ(ansi, "( Acc\xe8s s\xe9rie direct )");
    }
    // The length check runs under any code page: one byte per character rules out multi-byte
    // pairs.
    EXPECT_EQ(strlen(ansi), wide.size());
}

TEST(StringTable, ThreadLanguageChoosesTheTable)
{
    LCID saved = GetThreadLocale();
    // Both the UI language and the locale are switched for each load, and both are restored from
    // the saved locale afterwards.
    SetThreadUILanguage(French);
    SetThreadLocale(MAKELCID(French, SORT_DEFAULT));
    std::string french = LoadResString(16420);
    SetThreadUILanguage(English);
    SetThreadLocale(MAKELCID(English, SORT_DEFAULT));
    std::string english = LoadResString(16420);
    SetThreadUILanguage(LANGIDFROMLCID(saved));
    SetThreadLocale(saved);
    EXPECT_EQ(english, "Connected");
    EXPECT_EQ(french, "Connect\xe9");
}

// ---------------------------------------------------------------------------
// LoadResString and FormatResMessage

TEST(LoadResString, KnownAndMissingIds)
{
    EXPECT_STREQ(LoadResString(16389), "Error");
    EXPECT_STREQ(LoadResString(16431), "Host Definition|*.KVD||");
    EXPECT_STREQ(LoadResString(16404), "???");
    EXPECT_STREQ(LoadResString(12345), "???");
}

TEST(LoadResString, FourBuffersInTurn)
{
    // The results come from four buffers used in turn. A fifth call reuses the first buffer,
    // overwriting that text while the second stays intact, so a caller can hold at most four
    // results at once.
    const char *first = LoadResString(16386);
    const char *second = LoadResString(16387);
    const char *third = LoadResString(16388);
    const char *fourth = LoadResString(16389);
    EXPECT_STREQ(first, "Serial");
    EXPECT_STREQ(second, "Modem");
    EXPECT_STREQ(third, "Telnet");
    EXPECT_STREQ(fourth, "Error");
    const char *fifth = LoadResString(16390);
    EXPECT_EQ(fifth, first);
    EXPECT_STREQ(first, "Confirmation");
    EXPECT_STREQ(second, "Modem");
}

// A copy of this program with one extra string block, for texts that the
// real table does not have (a string longer than the buffers).
struct ExtraStrings {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    HMODULE module;
};

// Copies the running program into a temporary folder. It writes one English string block holding
// the text at entry id % 16, with empty entries elsewhere, and loads the copy as a data file. It
// returns false at the first step that fails.
static bool MakeExtraStrings(ExtraStrings *extra, UINT id, const std::wstring &text)
{
    memset(extra, 0, sizeof *extra);
    if (!MakeTempFolder(extra->folder, sizeof extra->folder))
        return false;
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    wsprintfA(extra->path, "%s\\strings.exe", extra->folder);
    if (!CopyFileA(self, extra->path, FALSE))
        return false;
    std::wstring block;
    for (UINT i = 0; i < 16; i++) {
        if (i == id % 16) {
            block += (wchar_t)text.size();
            block += text;
        } else {
            block += (wchar_t)0;
        }
    }
    HANDLE update = BeginUpdateResourceA(extra->path, FALSE);
    if (!update)
        return false;
    BOOL ok = UpdateResourceA(update, (LPCSTR)RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), English,
                              (void *)block.data(), (DWORD)(block.size() * sizeof(wchar_t)));
    // EndUpdateResourceA is called even when the update failed, to release the handle. In that
    // case it discards the changes.
    if (!EndUpdateResourceA(update, !ok) || !ok)
        return false;
    extra->module = LoadLibraryExA(extra->path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    return extra->module != NULL;
}

static void FreeExtraStrings(ExtraStrings *extra)
{
    if (extra->module)
        FreeLibrary(extra->module);
    RemoveFolder(extra->folder);
}

TEST(LoadResString, LongTextCutTo127)
{
    ExtraStrings extra;
    std::wstring text;
    // 130 characters cycling through A to Z.
    for (int i = 0; i < 130; i++)
        text += (wchar_t)('A' + i % 26);
    ASSERT_TRUE(MakeExtraStrings(&extra, 16500, text));
    // AppInstance is switched so that both functions read the copy. It is put back before the
    // copy's module is freed.
    HINSTANCE saved = AppInstance;
    AppInstance = extra.module;
    std::string loaded = LoadResString(16500);
    char *formatted = FormatResMessage(16500, "x");
    AppInstance = saved;
    FreeExtraStrings(&extra);

    std::string expected(text.begin(), text.end());
    // LoadResString keeps only 127 characters, while FormatResMessage returns all 130.
    EXPECT_EQ(loaded, expected.substr(0, 127));
    ASSERT_NE(formatted, (char *)NULL);
    EXPECT_EQ(std::string(formatted), expected);
    LocalFree(formatted);
}

TEST(FormatResMessage, InsertsTheArgument)
{
    // The argument takes the place of %1.
    char *text = FormatResMessage(16405, "example.com");
    ASSERT_NE(text, (char *)NULL);
    EXPECT_STREQ(text, "Looking up host: example.com");
    // Allocated with at least the minimum size.
    EXPECT_GE(LocalSize(text), (SIZE_T)1024);
    LocalFree(text);

    text = FormatResMessage(16426, "COM3");
    ASSERT_NE(text, (char *)NULL);
    EXPECT_STREQ(text, "Can't open COM3");
    LocalFree(text);

    // A text without an insert ignores the argument.
    text = FormatResMessage(16420, "ignored");
    ASSERT_NE(text, (char *)NULL);
    EXPECT_STREQ(text, "Connected");
    LocalFree(text);
}

TEST(FormatResMessage, InsertIsNotReinterpreted)
{
    // Percent signs inside the argument are copied as they are and not read as further inserts.
    char *text = FormatResMessage(16412, "%1 %2 100%");
    ASSERT_NE(text, (char *)NULL);
    EXPECT_STREQ(text, "Host %1 %2 100% not found!");
    LocalFree(text);
}

TEST(FormatResMessage, MissingStringGivesEmptyOrNothing)
{
    // A missing string may give either nothing or an empty text; both are accepted.
    char *text = FormatResMessage(16404, "x");
    if (text) {
        EXPECT_STREQ(text, "");
        LocalFree(text);
    }
}

// ---------------------------------------------------------------------------
// Small helpers

TEST(TrimSpaces, Cases)
{
    // Only spaces are trimmed, at both ends; tabs stay.
    struct {
        const char *in, *out;
    } cases[] = {
        { "  a  ", "a" },   { "\ta", "\ta" },  { "    ", "" },     { "", "" },
        { "a b", "a b" },   { " a\t ", "a\t" }, { "abc", "abc" }, { " x", "x" },
    };
    for (auto &c : cases) {
        char buffer[32];
        strcpy(buffer, c.in);
        TrimSpaces(buffer);
        EXPECT_STREQ(buffer, c.out) << "[" << c.in << "]";
    }
}

TEST(IsDottedNumber, Cases)
{
    // True when every character is a digit or a dot, so an empty string and "..." count as dotted
    // numbers. Signs, spaces, letters and bytes above 0x7F do not.
    struct {
        const char *text;
        bool expected;
    } cases[] = {
        { "10.0.0.1", true },   { "", true },         { "10.0.0.1a", false }, { "host.example", false },
        { "127", true },        { "...", true },      { " 10.0.0.1", false }, { "1\xb2", false },
        { "\xb9\xb2\xb3", false }, { "-1", false },
    };
    for (auto &c : cases)
        EXPECT_EQ(IsDottedNumber(c.text), c.expected) << "[" << c.text << "]";
}

TEST(CloseHandleAndClear, ClosesOnceThenReportsNothingToDo)
{
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    ASSERT_NE(event, (HANDLE)NULL);
    HANDLE shared = event;
    EXPECT_TRUE(CloseHandleAndClear(&shared));
    EXPECT_EQ(shared, (HANDLE)NULL);
    DWORD flags;
    // GetHandleInformation fails on the original value, showing that the first call really closed
    // the handle.
    EXPECT_FALSE(GetHandleInformation(event, &flags));
    // Calling again on the cleared handle reports success with nothing to close.
    EXPECT_TRUE(CloseHandleAndClear(&shared));
    EXPECT_EQ(shared, (HANDLE)NULL);
}

TEST(CloseHandleAndClear, ReportsAFailedClose)
{
    HANDLE bogus = (HANDLE)(ULONG_PTR)0x7ff0;
    // A failed close is reported as false, yet the handle is still cleared.
    EXPECT_FALSE(CloseHandleAndClear(&bogus));
    EXPECT_EQ(bogus, (HANDLE)NULL);
}

// Two threads racing for one handle: exactly one of them closes it.
static HANDLE RaceHandle;
static LONG RaceStart;
static DWORD WINAPI RaceThread(void *)
{
    // Both threads spin until the start flag is set, so their closes overlap as closely as
    // possible.
    while (!RaceStart)
        YieldProcessor();
    CloseHandleAndClear(&RaceHandle);
    return 0;
}

TEST(CloseHandleAndClear, TwoThreads)
{
    for (int round = 0; round < 50; round++) {
        RaceHandle = CreateEventA(NULL, TRUE, FALSE, NULL);
        RaceStart = 0;
        HANDLE threads[2];
        for (auto &t : threads)
            t = CreateThread(NULL, 0, RaceThread, NULL, 0, NULL);
        InterlockedExchange(&RaceStart, 1);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        for (auto &t : threads)
            CloseHandle(t);
        // After each of the 50 rounds the shared handle must be cleared, whichever thread closed
        // it.
        EXPECT_EQ(RaceHandle, (HANDLE)NULL);
    }
}

TEST(CenterWindowOnParent, CentresWithoutResizing)
{
    HWND reference = CreateHiddenWindow(NULL);
    HWND window = CreateHiddenWindow(NULL);
    // Odd sizes exercise the integer halving in the centring arithmetic.
    SetWindowPos(reference, NULL, 100, 50, 401, 301, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(window, NULL, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindowOnParent(reference, window);
    RECT r;
    GetWindowRect(window, &r);
    // 100 + 402/2 - 201/2 = 201; 50 + 302/2 - 101/2 = 151.
    EXPECT_EQ(r.left, 201);
    EXPECT_EQ(r.top, 151);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);

    // Nothing keeps it on the screen.
    SetWindowPos(reference, NULL, -300, -200, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindowOnParent(reference, window);
    GetWindowRect(window, &r);
    // -300 + 201/2 - 201/2 = -300; -200 + 101/2 - 101/2 = -200.
    EXPECT_EQ(r.left, -300);
    EXPECT_EQ(r.top, -200);
    DestroyWindow(window);
    DestroyWindow(reference);
}

// ---------------------------------------------------------------------------
// Message boxes, answered from a timer on this thread while the box runs.

struct BoxAnswer {
    HWND owner;
    UINT key;          // posted to the focused control: VK_RETURN, VK_ESCAPE
    UINT command;      // or a button id sent to the box
    HWND box;
    RECT boxRect;
    char caption[128];
    char text[256];
};
static BoxAnswer Answer;

// Stops the enumeration at the first visible window of the standard dialog class on this thread.
static BOOL CALLBACK FindBox(HWND window, LPARAM)
{
    char cls[32];
    GetClassNameA(window, cls, sizeof cls);
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(window)) {
        Answer.box = window;
        return FALSE;
    }
    return TRUE;
}

// Runs from the modal box's own message loop every 50 ms. While no box is found it returns and
// waits for the next tick. Once a box is found, the timer is killed so only one box is answered.
static void CALLBACK AnswerBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    Answer.box = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindBox, 0);
    if (!Answer.box)
        return;
    KillTimer(NULL, timer);
    GetWindowRect(Answer.box, &Answer.boxRect);
    GetWindowTextA(Answer.box, Answer.caption, sizeof Answer.caption);
    // The box's text is read from its control with id 0xffff.
    HWND textControl = GetDlgItem(Answer.box, 0xffff);
    if (textControl)
        GetWindowTextA(textControl, Answer.text, sizeof Answer.text);
    if (Answer.key) {
        HWND focus = GetFocus();
        // A key goes to the focused control as a down and up pair; the up message's lParam marks a
        // single key release.
        PostMessageA(focus ? focus : Answer.box, WM_KEYDOWN, Answer.key, 0);
        PostMessageA(focus ? focus : Answer.box, WM_KEYUP, Answer.key, 0xC0000001);
    } else {
        PostMessageA(Answer.box, WM_COMMAND, Answer.command, 0);
    }
}

// Clears the previous record and starts the thread timer before the box opens, because the box
// call blocks until it is answered.
static void ArmAnswer(HWND owner, UINT key, UINT command)
{
    memset(&Answer, 0, sizeof Answer);
    Answer.owner = owner;
    Answer.key = key;
    Answer.command = command;
    SetTimer(NULL, 0, 50, AnswerBox);
}

TEST(ConfirmBox, OnlyYesMeansYes)
{
    HWND owner = CreateHiddenWindow(NULL);
    ShowWindow(owner, SW_SHOW);
    struct {
        UINT key, command;
        bool expected;
    } cases[] = {
        { 0, IDYES, true }, { 0, IDNO, false }, { 0, IDCANCEL, false },
        { VK_ESCAPE, 0, false }, { VK_RETURN, 0, false },
    };
    for (auto &c : cases) {
        ArmAnswer(owner, c.key, c.command);
        EXPECT_EQ(ConfirmBox(owner, 16402), c.expected) << c.key << " " << c.command;
        EXPECT_STREQ(Answer.caption, "Confirmation");
        EXPECT_STREQ(Answer.text, "Are you sure you want to delete the host?");
    }
    DestroyWindow(owner);
}

TEST(ErrorBox, ShowsTheTextWithTheErrorCaption)
{
    HWND owner = CreateHiddenWindow(NULL);
    ShowWindow(owner, SW_SHOW);
    ArmAnswer(owner, 0, IDOK);
    // ErrorBox returns the id of the button that closed the box.
    EXPECT_EQ(ErrorBox(owner, 16397), IDOK);
    EXPECT_STREQ(Answer.caption, "Error");
    EXPECT_STREQ(Answer.text, "Missing description.");
    DestroyWindow(owner);
}

TEST(CenteredMessageBox, OpensCentredOnItsOwnerEvenOffTheScreen)
{
    HWND owner = CreateHiddenWindow(NULL);
    ShowWindow(owner, SW_SHOW);
    struct {
        int x, y;
    } places[] = { { 600, 400 }, { -400, -300 } };
    for (auto &place : places) {
        SetWindowPos(owner, NULL, place.x, place.y, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        ArmAnswer(owner, 0, IDOK);
        EXPECT_EQ(CenteredMessageBox(owner, "Centred", "Status", MB_OK | MB_ICONINFORMATION), IDOK);
        RECT &r = Answer.boxRect;
        // The box is centred on its owner using integer halves, even when the owner is off the
        // screen. For example, an owner at 600 and a 300-wide box give 600 + 250 - 150 = 700.
        EXPECT_EQ(r.left, place.x + 501 / 2 - (r.right - r.left) / 2)
            << r.left << "," << r.top << " " << r.right << "," << r.bottom;
        EXPECT_EQ(r.top, place.y + 401 / 2 - (r.bottom - r.top) / 2);
    }
    DestroyWindow(owner);
}
