/*
 * Checks the program's own resources: English and French menu texts, the toolbar bitmap's size and
 * depth, the icon, and two strings of the version block. MenuTexts loads the menu resource of one
 * language, walks every submenu and collects item texts by command id and popup texts in a list.
 * The menu test compares both with the MenuRows table and the expected popup names.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string.h>
#include <vector>
#include <string>
#include "app/startup.h"
#include "res/resource.h"

// Menu item texts by command id (submenus by their own text), read from the
// menu resource of one language.
static std::map<UINT, std::wstring> MenuTexts(WORD language, std::vector<std::wstring> *popups)
{
    std::map<UINT, std::wstring> texts;
    // A language with no menu resource returns an empty map, so the count checks in the test fail.
    HRSRC found = FindResourceExW(AppInstance, (LPCWSTR)RT_MENU, MAKEINTRESOURCEW(IDR_MAINMENU), language);
    if (!found)
        return texts;
    HMENU menu = LoadMenuIndirectW(LockResource(LoadResource(AppInstance, found)));
    // A stack of menus still to walk; each submenu is pushed when its popup text is recorded, so
    // nested popups are visited too.
    std::vector<HMENU> pending = { menu };
    while (!pending.empty()) {
        HMENU m = pending.back();
        pending.pop_back();
        for (int i = 0; i < GetMenuItemCount(m); i++) {
            wchar_t text[128] = L"";
            // Texts keep their & mnemonics, which is why the table includes them; anything longer
            // than 127 characters is cut off.
            GetMenuStringW(m, i, text, 128, MF_BYPOSITION);
            HMENU sub = GetSubMenu(m, i);
            if (sub) {
                popups->push_back(text);
                pending.push_back(sub);
            } else if (GetMenuItemID(m, i) != 0) {
                texts[GetMenuItemID(m, i)] = text;
            }
        }
    }
    // Destroying the top menu also destroys its submenus.
    DestroyMenu(menu);
    return texts;
}

struct MenuRow {
    UINT id;
    const wchar_t *english, *french;
};

static const MenuRow MenuRows[] = {
    { IDM_CONNECT, L"&Connect...", L"&Connexion..." },
    { IDM_DISCONNECT, L"&Disconnect", L"&D\u00e9connexion" },
    { IDM_LOG_SESSION, L"&Log Session...", L"&Journal de session..." },
    { IDM_STOP_LOGGING, L"S&top Logging", L"&Arr\u00eater le journal" },
    { IDM_OPTIONS, L"&Options...", L"&Options..." },
    { IDM_EXIT, L"E&xit", L"&Quitter" },
    { IDM_COPY, L"&Copy", L"Co&pier" },
    { IDM_PASTE, L"&Paste", L"C&oller" },
    { IDM_REFRESH, L"Re&fresh screen", L"Ra&fra\u00eechir l'\u00e9cran" },
    { IDM_REBOOT, L"Re&boot session", L"&Red\u00e9marrer la session" },
    { IDM_ALT_SYSREQ, L"Alt+SysReq", L"Alt+SysReq" },
    { IDM_ALT_TAB, L"Alt+Tab", L"Alt+Tab" },
    { IDM_ALT_ESC, L"Alt+Esc", L"Alt+Esc" },
    { IDM_CTRL_ESC, L"Ctrl+Esc", L"Ctrl+Esc" },
    { IDM_CTRL_ALT_ESC, L"Ctrl+Alt+Esc", L"Ctrl+Alt+Esc" },
    { IDM_CTRL_SHIFT_ESC, L"Ctrl+Shift+Esc", L"Ctrl+Shift+Esc" },
    { IDM_ABOUT, L"&About KORVAN for Windows", L"&A propos de KORVAN for Windows" },
};

TEST(FrameResources, MenuHasEveryCommandInBothLanguages)
{
    std::vector<std::wstring> englishPopups, frenchPopups;
    std::map<UINT, std::wstring> english = MenuTexts(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), &englishPopups);
    std::map<UINT, std::wstring> french = MenuTexts(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), &frenchPopups);
    EXPECT_EQ(sizeof MenuRows / sizeof MenuRows[0], english.size());
    EXPECT_EQ(sizeof MenuRows / sizeof MenuRows[0], french.size());
    for (const MenuRow &row : MenuRows) {
        // operator[] inserts an empty text for a missing id, so a missing item fails the
        // comparison instead of crashing.
        EXPECT_EQ(row.english, english[row.id]) << row.id;
        EXPECT_EQ(row.french, french[row.id]) << row.id;
    }
    // Sorted so that the order of the popups in the menu does not matter.
    std::sort(englishPopups.begin(), englishPopups.end());
    std::sort(frenchPopups.begin(), frenchPopups.end());
    EXPECT_EQ((std::vector<std::wstring>{ L"&Edit", L"&File", L"&Help", L"Send &special keys" }), englishPopups);
    EXPECT_EQ((std::vector<std::wstring>{ L"&Aide", L"&Edition", L"&Fichier", L"Envoi &touches sp\u00e9ciales" }),
              frenchPopups);
}

TEST(FrameResources, ToolbarStripHoldsFourSixteenColourPictures)
{
    // LR_CREATEDIBSECTION keeps the file's own bit depth, so bmBitsPixel reports the stored 4 bits
    // instead of the screen's depth.
    HBITMAP bitmap = (HBITMAP)LoadImageA(AppInstance, MAKEINTRESOURCEA(IDB_TOOLBAR), IMAGE_BITMAP, 0, 0,
                                         LR_CREATEDIBSECTION);
    ASSERT_NE(nullptr, bitmap);
    DIBSECTION dib;
    ASSERT_EQ((int)sizeof dib, GetObjectA(bitmap, sizeof dib, &dib));
    // 64 pixels wide holds four pictures of 16 pixels each.
    EXPECT_EQ(64, dib.dsBm.bmWidth);
    EXPECT_EQ(15, dib.dsBm.bmHeight);
    EXPECT_EQ(4, dib.dsBm.bmBitsPixel);
    DeleteObject(bitmap);
}

TEST(FrameResources, IconExists)
{
    EXPECT_NE(nullptr, LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_KORVAN)));
}

TEST(FrameResources, VersionBlockHoldsProductVersionAndCopyright)
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
    char *value = NULL;
    UINT length = 0;
    // value is set to point into data, so it is read only while data lives.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\ProductVersion", (void **)&value, &length));
    EXPECT_GT(strlen(value), 0u);
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\LegalCopyright", (void **)&value, &length));
    EXPECT_GT(strlen(value), 0u);
}
