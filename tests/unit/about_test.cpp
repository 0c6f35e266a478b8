// ctest-lock: desktop
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "app/about.h"
#include "app/startup.h"
#include "dialog_driver.h"
#include "res/resource.h"
#include "testutil.h"

namespace {

void UseLanguage(LANGID language)
{
    // Windows picks resources by the thread's UI language, Wine by its locale.
    SetThreadUILanguage(language);
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

// A value of this program's own version resource, read here independently.
std::string OwnVersionValue(const char *name)
{
    // Reads only the string block with the fixed language and code page in the path below. A value
    // kept under any other block comes back as "".
    char file[MAX_PATH];
    GetModuleFileNameA(NULL, file, sizeof file);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    // A size of 0 means the file has no version resource, which is reported as "".
    if (!size)
        return "";
    std::string info(size, '\0');
    if (!GetFileVersionInfoA(file, 0, size, &info[0]))
        return "";
    char path[128];
    _snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
    void *value = NULL;
    UINT length = 0;
    if (!VerQueryValueA(&info[0], path, &value, &length) || !value)
        return "";
    // The value is copied into the string up to its NUL.
    return (const char *)value;
}

// Puts one resource of this program into a resource update of another file.
void CopyOwnResource(HANDLE update, LPCSTR type, LPCSTR name, WORD language)
{
    HMODULE self = GetModuleHandleA(NULL);
    // Looks up the resource in exactly this language. If it is missing, the ASSERT below ends only
    // this helper, and the failure is recorded for the test.
    HRSRC found = FindResourceExA(self, type, name, language);
    ASSERT_TRUE(found != NULL);
    void *data = LockResource(LoadResource(self, found));
    ASSERT_TRUE(UpdateResourceA(update, type, name, language, data, SizeofResource(self, found)));
}

// name is read from the control just before the version text. box and owner hold screen rectangles
// for the centring check.
struct AboutTexts {
    std::string caption, name, version, copyright;
    RECT box, owner;
};

class AboutBox : public testing::Test {
protected:
    HWND owner;
    // Filled by FinishDialogScript when a script step fails, and printed with the expectation.
    std::string failure;

    void SetUp() override
    {
        UseLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        owner = CreateHiddenWindow(NULL);
        // The owner gets a fixed place and size, so the centring check has a known reference.
        // SWP_NOACTIVATE keeps the window hidden and inactive.
        SetWindowPos(owner, NULL, 120, 80, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void TearDown() override
    {
        DestroyWindow(owner);
        // English is restored because the French test changes this thread's language, which would
        // otherwise carry into later tests.
        UseLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    }

    // Shows the box, reads it and closes it with the given command.
    AboutTexts Show(const char *caption, int closeWith)
    {
        AboutTexts texts = {};
        HWND box = NULL;
        // The script is set up before ShowAboutBox is called. Its steps find the box by caption,
        // read it and close it while it is shown.
        StartDialogScript({
            WaitDialog(caption, &box),
            [&]() {
                texts.caption = WindowText(box);
                // The product name is taken from the sibling just before IDC_VERSIONTEXT in window
                // order, because it has no id checked here.
                texts.name = WindowText(GetWindow(GetDlgItem(box, IDC_VERSIONTEXT), GW_HWNDPREV));
                texts.version = ItemText(box, IDC_VERSIONTEXT);
                texts.copyright = ItemText(box, IDC_COPYRIGHTTEXT);
                GetWindowRect(box, &texts.box);
                GetWindowRect(owner, &texts.owner);
                // IDOK clicks the button. Any other value posts WM_CLOSE, which takes the same
                // path as Escape or the close box.
                if (closeWith == IDOK)
                    Click(box, IDOK);
                else
                    PostMessageA(box, WM_CLOSE, 0, 0);
                return true;
            },
        });
        ShowAboutBox(owner);
        EXPECT_TRUE(FinishDialogScript(&failure)) << failure;
        return texts;
    }
};

TEST_F(AboutBox, ShowsTheVersionAndCopyrightOfTheVersionResource)
{
    std::string version = OwnVersionValue("ProductVersion");
    std::string copyright = OwnVersionValue("LegalCopyright");
    ASSERT_FALSE(version.empty());
    ASSERT_FALSE(copyright.empty());
    AboutTexts texts = Show("About KORVAN", IDOK);
    EXPECT_EQ(texts.caption, "About KORVAN");
    EXPECT_EQ(texts.name, "KORVAN for Windows");
    EXPECT_EQ(texts.version, "Version " + version);
    EXPECT_EQ(texts.copyright, copyright);
    // Centres count the right edge as inclusive. For example, an owner from 120 to 760 gives 120 +
    // 641 / 2 = 440. A 1 pixel difference is allowed for rounding.
    int ownerCentre = texts.owner.left + (texts.owner.right - texts.owner.left + 1) / 2;
    int boxCentre = texts.box.left + (texts.box.right - texts.box.left + 1) / 2;
    EXPECT_LE(abs(ownerCentre - boxCentre), 1);

    // Escape and the close box end it as well.
    texts = Show("About KORVAN", IDCANCEL);
    EXPECT_EQ(texts.version, "Version " + version);
}

TEST_F(AboutBox, WithoutAVersionResourceThePlaceholdersStay)
{
    // A copy of this program that keeps only the About dialog and its string
    // stands in for a build without a version resource.
    char folder[MAX_PATH], self[MAX_PATH];
    ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string copy = std::string(folder) + "\\noversion.exe";
    ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
    // TRUE drops every existing resource of the copy, so it keeps only what is copied below and
    // has no version resource.
    HANDLE update = BeginUpdateResourceA(copy.c_str(), TRUE);
    ASSERT_TRUE(update != NULL);
    static const WORD languages[] = { MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH) };
    for (WORD language : languages) {
        CopyOwnResource(update, (LPCSTR)RT_DIALOG, MAKEINTRESOURCEA(IDD_ABOUT), language);
        // String resources are stored in blocks of 16. For example, id 37 lies in block 37 / 16 +
        // 1 = 3, and that whole block is copied.
        CopyOwnResource(update, (LPCSTR)RT_STRING, MAKEINTRESOURCEA(IDS_VERSION / 16 + 1), language);
    }
    ASSERT_TRUE(EndUpdateResourceA(update, FALSE));

    // The copy is loaded only as a module to load resources from.
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_TRUE(module != NULL) << GetLastError();
    DWORD handle = 0;
    char loaded[MAX_PATH];
    GetModuleFileNameA(module, loaded, sizeof loaded);
    // Confirms that the loaded copy really has no version resource.
    EXPECT_EQ(GetFileVersionInfoSizeA(loaded, &handle), 0u);

    HINSTANCE saved = AppInstance;
    // ShowAboutBox loads its dialog and strings through AppInstance, so pointing it at the copy
    // makes the box read that file. The old value is restored before anything else runs.
    AppInstance = module;
    AboutTexts texts = Show("About KORVAN", IDOK);
    AppInstance = saved;
    FreeLibrary(module);
    // Without version data, the box keeps the placeholder texts of its template.
    EXPECT_EQ(texts.version, "(Version)");
    EXPECT_EQ(texts.copyright, "(Copyright)");
    // The folder is removed only after FreeLibrary, because a loaded file cannot be deleted.
    RemoveFolder(folder);
}

TEST_F(AboutBox, ShowsFrenchTextsToAFrenchUser)
{
    // Only this thread's language changes. TearDown switches it back to English.
    UseLanguage(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH));
    AboutTexts texts = Show("A propos de KORVAN", IDOK);
    EXPECT_EQ(texts.caption, "A propos de KORVAN");
    EXPECT_EQ(texts.version, "Version " + OwnVersionValue("ProductVersion"));
}

}
