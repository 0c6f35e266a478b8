// ctest-lock: desktop
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/options_sheet.h"
#include "app/startup.h"
#include "dialog_driver.h"
#include "res/resource.h"
#include "settings/options.h"
#include "test_options.h"
#include "testutil.h"

namespace {

void UseLanguage(LANGID language)
{
    // Windows picks resources by the thread's UI language, Wine by its locale.
    SetThreadUILanguage(language);
    // The locale is built from the same language with default sorting, so both lookups agree.
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

// The project's raster font file lies beside the test program.
std::string RasterFontPath()
{
    // Returns an empty string when the program path is empty or has no backslash. Otherwise the
    // file name after the last backslash is replaced by the font file's name.
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    char *slash = length ? strrchr(path, '\\') : NULL;
    if (!slash)
        return "";
    strcpy(slash + 1, "DOSAPP.FON");
    return path;
}

// Whether this process has the raster font registered. AddRasterFont does nothing while it is
// true, and the test that removes the font clears it so the font can be registered again.
bool RasterFontAdded;

// On a failed add the flag stays false, so the next call tries again. ASSERT_TRUE in a void
// function returns only from this function, so the calling SetUp still runs on after the failure
// is recorded.
void AddRasterFont()
{
    if (RasterFontAdded)
        return;
    RasterFontAdded = AddFontResourceA(RasterFontPath().c_str()) > 0;
    ASSERT_TRUE(RasterFontAdded) << RasterFontPath();
}

HWND CurrentPage(HWND sheet)
{
    return (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
}

bool Enabled(HWND dlg, int id)
{
    return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE;
}

// Yields CB_ERR when the box has no selection, which is how a stored value missing from the list
// shows.
int Selection(HWND page, int id)
{
    return (int)SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
}

// The search starts from the list's beginning (wParam -1) and matches whole texts without regard
// to case. It returns CB_ERR when there is no match.
int FindItem(HWND page, int id, const char *text)
{
    return (int)SendDlgItemMessageA(page, id, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text);
}

// Each text is read into a 64-byte buffer, which is enough for the device, speed and size texts
// these tests check.
std::vector<std::string> ComboItems(HWND page, int id)
{
    std::vector<std::string> items;
    int count = (int)SendDlgItemMessageA(page, id, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[64] = "";
        SendDlgItemMessageA(page, id, CB_GETLBTEXT, i, (LPARAM)text);
        items.push_back(text);
    }
    return items;
}

// Wraps an action as a step that always returns true, so such a step fails only through the
// expectations inside the action.
DialogStep Do(std::function<void()> action)
{
    return [action]() {
        action();
        return true;
    };
}

// Every test starts in English with the raster font registered, freshly reset options and a hidden
// owner. The sheet handle is filled in by the WaitDialog step that RunSheet puts first.
class OptionsSheet : public testing::Test {
protected:
    HWND owner;
    HWND sheet;
    std::string failure;

    void SetUp() override
    {
        UseLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        AddRasterFont();
        ResetOptions();
        owner = CreateHiddenWindow(NULL);
        // A fixed owner rectangle, 700 x 500 at (50, 40), gives the centring test known numbers.
        SetWindowPos(owner, NULL, 50, 40, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
        sheet = NULL;
    }

    void ResetOptions()
    {
        SetTestOptions();
        // Fixed modem strings let the modem tests compare what the page shows before they type.
        lstrcpyA(Options.ModemInit, "ATE0X4S7=60&C1&D2^M");
        lstrcpyA(Options.DialCmd, "ATDT %1^M");
    }

    void TearDown() override
    {
        DestroyWindow(owner);
        // English is restored even after the test that switches to French, so later tests find the
        // English captions.
        UseLanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    }

    // Opens the sheet and runs the steps after it has been found.
    void RunSheet(std::vector<DialogStep> steps, const char *caption = "Options")
    {
        // The WaitDialog step is put first, so every script finds the sheet and stores its handle
        // in sheet before any later step reads it through this.
        steps.insert(steps.begin(), WaitDialog(caption, &sheet));
        StartDialogScript(steps);
        // The script's steps act on the sheet while RunOptionsSheet runs. FinishDialogScript then
        // returns false with a message when a step failed.
        RunOptionsSheet(owner);
        EXPECT_TRUE(FinishDialogScript(&failure)) << failure;
    }

    // PSM_SETCURSEL returns zero when the switch is refused, for example when the current page
    // rejects its values. The optional flag records whether the switch happened.
    DialogStep GoToPage(int index, bool *allowed = NULL)
    {
        return Do([this, index, allowed] {
            bool ok = SendMessageA(sheet, PSM_SETCURSEL, index, 0) != 0;
            if (allowed)
                *allowed = ok;
        });
    }

    DialogStep Press(int button)
    {
        return Do([this, button] { Click(sheet, button); });
    }

    // After OK: records whether the sheet stayed and which control has the focus.
    DialogStep NoteRefusal(bool *stayed, HWND *focus)
    {
        // A closed sheet is no longer a window, so stayed becomes false. The focus is read only
        // when a place for it is given.
        return Do([this, stayed, focus] {
            *stayed = IsWindow(sheet) && IsWindowVisible(sheet);
            if (focus)
                *focus = DialogFocus(sheet);
        });
    }
};

// ---------------------------------------------------------------------------
// General page

TEST_F(OptionsSheet, DeviceBoxesSelectTheStoredDeviceWithoutRegardToCase)
{
    // Stored names that differ only in case must be shown and stored in the list's own spelling,
    // e.g. "com2" becomes "COM2".
    struct Case {
        const char *stored;
        const char *shown;
    };
    static const Case cases[] = {
        { "com2", "COM2" },
        { "COM4", "COM4" },
        { "Com3", "COM3" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        lstrcpyA(Options.LocalDevice, c.stored);
        lstrcpyA(Options.ModemDevice, c.stored);
        std::string local, modem;
        std::vector<std::string> items;
        RunSheet({
            Do([&] {
                HWND page = CurrentPage(sheet);
                local = ItemText(page, IDC_LOCALDEVICE);
                modem = ItemText(page, IDC_MODEMDEVICE);
                items = ComboItems(page, IDC_LOCALDEVICE);
            }),
            Press(IDOK),
        });
        EXPECT_EQ(local, c.shown);
        EXPECT_EQ(modem, c.shown);
        // The same four names are offered whatever is stored.
        EXPECT_EQ(items, std::vector<std::string>({ "COM1", "COM2", "COM3", "COM4" }));
        EXPECT_STREQ(Options.LocalDevice, c.shown);
        EXPECT_STREQ(Options.ModemDevice, c.shown);
    }
}

TEST_F(OptionsSheet, ValuesNotInTheListsKeepTheSheetOpenUntilChosen)
{
    // Each case stores one value that its list lacks. That leaves the box with no selection and
    // refuses OK with the focus on the box. The switch to the next page is refused too, and
    // choosing a listed value then lets OK close and store it.
    struct Case {
        const char *what;
        int control;
        const char *choice;
    };
    static const Case cases[] = {
        { "serial device COM5", IDC_LOCALDEVICE, "COM3" },
        { "modem device COM5", IDC_MODEMDEVICE, "COM2" },
        { "serial speed 4800", IDC_LOCALBAUDRATE, "9600" },
        { "modem speed 4800", IDC_MODEMBAUDRATE, "115200" },
        { "font size 7 x 7", IDC_FONTSIZE, "8 x 14" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetOptions();
        // Only the value under test is made unlisted, so the first OK can be refused by this
        // control alone.
        switch (c.control) {
        case IDC_LOCALDEVICE: lstrcpyA(Options.LocalDevice, "COM5"); break;
        case IDC_MODEMDEVICE: lstrcpyA(Options.ModemDevice, "COM5"); break;
        case IDC_LOCALBAUDRATE: Options.LocalBaudRate = 4800; break;
        case IDC_MODEMBAUDRATE: Options.ModemBaudRate = 4800; break;
        case IDC_FONTSIZE: Options.FontWidth = 7; Options.FontHeight = 7; break;
        }
        int selection = 0;
        // switched starts true, so a false value afterwards proves that GoToPage saw the refusal.
        bool stayed = false, switched = true;
        HWND focus = NULL, control = NULL;
        RunSheet({
            Do([&] {
                control = GetDlgItem(CurrentPage(sheet), c.control);
                selection = Selection(CurrentPage(sheet), c.control);
            }),
            Press(IDOK),
            NoteRefusal(&stayed, &focus),
            GoToPage(1, &switched),
            Do([&] {
                HWND page = CurrentPage(sheet);
                SendDlgItemMessageA(page, c.control, CB_SETCURSEL, FindItem(page, c.control, c.choice), 0);
            }),
            Press(IDOK),
        });
        EXPECT_EQ(selection, CB_ERR);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(focus, control);
        EXPECT_FALSE(switched);
        switch (c.control) {
        case IDC_LOCALDEVICE: EXPECT_STREQ(Options.LocalDevice, "COM3"); break;
        case IDC_MODEMDEVICE: EXPECT_STREQ(Options.ModemDevice, "COM2"); break;
        case IDC_LOCALBAUDRATE: EXPECT_EQ(Options.LocalBaudRate, 9600u); break;
        case IDC_MODEMBAUDRATE: EXPECT_EQ(Options.ModemBaudRate, 115200u); break;
        // Choosing 8 x 14 stores the face name together with the size.
        case IDC_FONTSIZE:
            EXPECT_EQ(Options.FontWidth, 8);
            EXPECT_EQ(Options.FontHeight, 14);
            EXPECT_STREQ(Options.FontName, "KORVAN DOS");
            break;
        }
    }
}

TEST_F(OptionsSheet, GeneralChecksRunInOrder)
{
    // Three values are unlisted at once. Each OK is refused on the first failing control, in the
    // order local device, modem device, local speed. Fixing one moves the refusal to the next.
    lstrcpyA(Options.LocalDevice, "COM9");
    lstrcpyA(Options.ModemDevice, "COM8");
    Options.LocalBaudRate = 4800;
    HWND focus1 = NULL, focus2 = NULL, focus3 = NULL;
    HWND local = NULL, modem = NULL, speed = NULL;
    bool stayed = false;
    RunSheet({
        Do([&] {
            HWND page = CurrentPage(sheet);
            local = GetDlgItem(page, IDC_LOCALDEVICE);
            modem = GetDlgItem(page, IDC_MODEMDEVICE);
            speed = GetDlgItem(page, IDC_LOCALBAUDRATE);
        }),
        Press(IDOK),
        NoteRefusal(&stayed, &focus1),
        Do([&] { SendMessageA(local, CB_SETCURSEL, 2, 0); }),
        Press(IDOK),
        NoteRefusal(&stayed, &focus2),
        Do([&] { SendMessageA(modem, CB_SETCURSEL, 3, 0); }),
        Press(IDOK),
        NoteRefusal(&stayed, &focus3),
        Press(IDCANCEL),
    });
    EXPECT_EQ(focus1, local);
    EXPECT_EQ(focus2, modem);
    EXPECT_EQ(focus3, speed);
    // The checks that passed before Cancel stored nothing.
    EXPECT_STREQ(Options.LocalDevice, "COM9");
    EXPECT_STREQ(Options.ModemDevice, "COM8");
    EXPECT_EQ(Options.LocalBaudRate, 4800u);
}

// The seven speeds are listed in rising order. Index 0 stores 1200 and index 6 stores 115200 as
// numbers, not texts.
TEST_F(OptionsSheet, SpeedsAreOfferedInOrderAndStoredAsRates)
{
    std::vector<std::string> items;
    RunSheet({
        Do([&] {
            HWND page = CurrentPage(sheet);
            items = ComboItems(page, IDC_MODEMBAUDRATE);
            SendDlgItemMessageA(page, IDC_LOCALBAUDRATE, CB_SETCURSEL, 0, 0);
            SendDlgItemMessageA(page, IDC_MODEMBAUDRATE, CB_SETCURSEL, 6, 0);
        }),
        Press(IDOK),
    });
    EXPECT_EQ(items, std::vector<std::string>({ "1200", "2400", "9600", "19200", "38400", "57600", "115200" }));
    EXPECT_EQ(Options.LocalBaudRate, 1200u);
    EXPECT_EQ(Options.ModemBaudRate, 115200u);
}

TEST_F(OptionsSheet, HistoryLinesAreKeptByOkAndDroppedByCancel)
{
    Options.HistoryLines = 2000;
    // Changed, then another page visited (which reads the page), then OK.
    RunSheet({
        Do([&] { SetDlgItemTextA(CurrentPage(sheet), IDC_HISTORYLINES, "500"); }),
        GoToPage(1),
        Press(IDOK),
    });
    EXPECT_EQ(Options.HistoryLines, 500u);
    // The second run starts from the stored 500. The 700 read when leaving the page is dropped by
    // Cancel.
    RunSheet({
        Do([&] { SetDlgItemTextA(CurrentPage(sheet), IDC_HISTORYLINES, "700"); }),
        GoToPage(1),
        Press(IDCANCEL),
    });
    EXPECT_EQ(Options.HistoryLines, 500u);
}

// Accepts only texts of the exact form "W x H". The %c picks up any trailing character and makes
// the count 3. Rebuilding the text from the two numbers also rejects other forms, e.g. "08 x 14"
// parses to 8 and 14 but rebuilds as "8 x 14" and is refused.
bool ParseSize(const std::string &text, long *width, long *height)
{
    char rest = 0;
    return sscanf(text.c_str(), "%ld x %ld%c", width, height, &rest) == 2 &&
           text == std::to_string(*width) + " x " + std::to_string(*height);
}

TEST_F(OptionsSheet, FontSizesReadWidthByHeightInOrder)
{
    std::vector<std::string> items;
    std::string shown;
    RunSheet({
        Do([&] {
            HWND page = CurrentPage(sheet);
            items = ComboItems(page, IDC_FONTSIZE);
            shown = ItemText(page, IDC_FONTSIZE);
            SendDlgItemMessageA(page, IDC_FONTSIZE, CB_SETCURSEL, 0, 0);
        }),
        Press(IDOK),
    });
    // The box first shows the stored size.
    EXPECT_EQ(shown, "8 x 16");
    ASSERT_GE(items.size(), 2u);
    long lastWidth = 0, lastHeight = 0;
    for (const std::string &item : items) {
        long width, height;
        ASSERT_TRUE(ParseSize(item, &width, &height)) << item;
        // Sizes rise by height, and by width within equal heights, e.g. an 8-wide entry comes
        // before a 9-wide one of the same height.
        EXPECT_TRUE(height > lastHeight || (height == lastHeight && width >= lastWidth)) << item;
        lastWidth = width;
        lastHeight = height;
    }
    EXPECT_NE(std::find(items.begin(), items.end(), "8 x 14"), items.end());
    long width, height;
    ASSERT_TRUE(ParseSize(items[0], &width, &height));
    // Choosing index 0 stores that first entry's parsed width and height.
    EXPECT_EQ(Options.FontWidth, width);
    EXPECT_EQ(Options.FontHeight, height);
    EXPECT_STREQ(Options.FontName, "KORVAN DOS");
}

TEST_F(OptionsSheet, FontListHoldsOnlyOemRasterFixedFontsSorted)
{
    HDC dc = GetDC(NULL);
    // The list starts zeroed. BuildFontList fills items, count and capacity from the screen's
    // device context.
    FontChoiceList list = {};
    BuildFontList(dc, &list);
    BuildFontList(dc, &list); // a second build replaces the first
    ReleaseDC(NULL, dc);
    ASSERT_GT(list.count, 0);
    EXPECT_LE(list.count, list.capacity);
    for (int i = 0; i < list.count; i++) {
        SCOPED_TRACE(list.items[i].FaceName);
        // Only our raster face is OEM raster here; TrueType faces never appear.
        EXPECT_STRNE(list.items[i].FaceName, "DejaVu Sans Mono");
        EXPECT_GT(list.items[i].Width, 0);
        if (i > 0) {
            const FontChoice &a = list.items[i - 1], &b = list.items[i];
            EXPECT_TRUE(a.Height < b.Height || (a.Height == b.Height && a.Width <= b.Width));
        }
    }
    FreeFontList(&list);
    // After freeing, the pointer is null and both counts are zero, the same state as the zeroed
    // list before building.
    EXPECT_EQ(list.items, (FontChoice *)NULL);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
}

TEST_F(OptionsSheet, WithoutAnyRasterFontTheOtherOptionsCanStillBeStored)
{
    // This platform has no OEM raster font but ours: without it the list is
    // empty, and the page must not lock the user in.
    ASSERT_TRUE(RemoveFontResourceA(RasterFontPath().c_str()));
    // Clearing the flag lets the AddRasterFont call after the run register the font again.
    RasterFontAdded = false;
    Options.FontWidth = 9;
    Options.FontHeight = 15;
    int count = -1;
    RunSheet({
        Do([&] {
            HWND page = CurrentPage(sheet);
            count = (int)SendDlgItemMessageA(page, IDC_FONTSIZE, CB_GETCOUNT, 0, 0);
            SendDlgItemMessageA(page, IDC_LOCALDEVICE, CB_SETCURSEL, 3, 0);
        }),
        Press(IDOK), // the script fails if the sheet stays open
    });
    // Registered again so that the tests after this one still find the raster font.
    AddRasterFont();
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(Options.LocalDevice, "COM4");
    // With an empty list there is nothing to choose, so the stored 9 x 15 is kept while the other
    // pages' edits are stored.
    EXPECT_EQ(Options.FontWidth, 9);
    EXPECT_EQ(Options.FontHeight, 15);
    EXPECT_STREQ(Options.FontName, "KORVAN DOS");
}

// ---------------------------------------------------------------------------
// Printer page

TEST_F(OptionsSheet, PrinterNamesAreTrimmedAndTimeoutChecked)
{
    struct Case {
        const char *what;
        const char *primary, *secondary, *timeout;
        // A refused case expects the reset values LPT1, LPT2 and 15 to remain, since it ends with
        // Cancel.
        int refusedOn; // 0: accepted; refused cases end with Cancel
        const char *storedPrimary, *storedSecondary;
        DWORD storedTimeout;
    };
    static const Case cases[] = {
        { "blanks around names", "  LPT3  ", " C:\\print.txt", "30", 0, "LPT3", "C:\\print.txt", 30 },
        { "largest time-out", "LPT1", "LPT2", "999", 0, "LPT1", "LPT2", 999 },
        { "tabs are kept", "\tLPT1", "LPT2", "1", 0, "\tLPT1", "LPT2", 1 },
        { "blank primary", "   ", "LPT9", "20", IDC_PRINTER1, "LPT1", "LPT2", 15 },
        { "empty secondary", "PRN", "", "20", IDC_PRINTER2, "LPT1", "LPT2", 15 },
        { "time-out 0", "LPT1", "LPT2", "0", IDC_PRINTERTIMEOUT, "LPT1", "LPT2", 15 },
        { "empty time-out", "LPT1", "LPT2", "", IDC_PRINTERTIMEOUT, "LPT1", "LPT2", 15 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetOptions();
        bool stayed = false;
        HWND focus = NULL, control = NULL;
        // Name fields take 127 characters and the time-out field 3, so 999 is the largest time-out
        // that can be typed.
        int limits[3] = {};
        std::string shownTimeout;
        std::vector<DialogStep> steps = {
            GoToPage(1),
            Do([&] {
                HWND page = CurrentPage(sheet);
                shownTimeout = ItemText(page, IDC_PRINTERTIMEOUT);
                limits[0] = (int)SendDlgItemMessageA(page, IDC_PRINTER1, EM_GETLIMITTEXT, 0, 0);
                limits[1] = (int)SendDlgItemMessageA(page, IDC_PRINTER2, EM_GETLIMITTEXT, 0, 0);
                limits[2] = (int)SendDlgItemMessageA(page, IDC_PRINTERTIMEOUT, EM_GETLIMITTEXT, 0, 0);
                SetItemText(page, IDC_PRINTER1, c.primary);
                SetItemText(page, IDC_PRINTER2, c.secondary);
                SetItemText(page, IDC_PRINTERTIMEOUT, c.timeout);
                if (c.refusedOn)
                    control = GetDlgItem(page, c.refusedOn);
            }),
            Press(IDOK),
        };
        // A refused OK leaves the sheet open for two more steps.
        if (c.refusedOn) {
            steps.push_back(NoteRefusal(&stayed, &focus));
            steps.push_back(Press(IDCANCEL));
        }
        RunSheet(steps);
        // Every case starts from reset options, so the page first shows 15.
        EXPECT_EQ(shownTimeout, "15");
        EXPECT_EQ(limits[0], 127);
        EXPECT_EQ(limits[1], 127);
        EXPECT_EQ(limits[2], 3);
        EXPECT_EQ(stayed, c.refusedOn != 0);
        if (c.refusedOn) {
            EXPECT_EQ(focus, control);
        }
        EXPECT_STREQ(Options.Printer1, c.storedPrimary);
        EXPECT_STREQ(Options.Printer2, c.storedSecondary);
        EXPECT_EQ(Options.PrinterTimeout, c.storedTimeout);
    }
}

// ---------------------------------------------------------------------------
// Modem page

TEST_F(OptionsSheet, IdleTimeoutBoxProposesTenAndStoresZeroWhenUnchecked)
{
    // Starting values are the opposite of the expected ones, so the expectations prove that the
    // steps ran.
    bool initiallyChecked = true, initiallyEnabled = true;
    std::string initialText = "x", proposed, afterUncheck = "x";
    bool enabledAfterCheck = false, enabledAfterUncheck = true;
    HWND page = NULL;
    RunSheet({
        GoToPage(2),
        Do([&] {
            page = CurrentPage(sheet);
            initiallyChecked = IsDlgButtonChecked(page, IDC_IDLETIMEOUTCHECK) == BST_CHECKED;
            initiallyEnabled = Enabled(page, IDC_IDLETIMEOUT);
            initialText = ItemText(page, IDC_IDLETIMEOUT);
            // Each click ends its step, and the next step reads what the click changed.
            Click(page, IDC_IDLETIMEOUTCHECK);
        }),
        Do([&] {
            proposed = ItemText(page, IDC_IDLETIMEOUT);
            enabledAfterCheck = Enabled(page, IDC_IDLETIMEOUT);
            Click(page, IDC_IDLETIMEOUTCHECK);
        }),
        Do([&] {
            afterUncheck = ItemText(page, IDC_IDLETIMEOUT);
            enabledAfterUncheck = Enabled(page, IDC_IDLETIMEOUT);
        }),
        Press(IDOK),
    });
    EXPECT_FALSE(initiallyChecked);
    EXPECT_FALSE(initiallyEnabled);
    EXPECT_EQ(initialText, "");
    EXPECT_EQ(proposed, "10");
    EXPECT_TRUE(enabledAfterCheck);
    EXPECT_EQ(afterUncheck, "");
    EXPECT_FALSE(enabledAfterUncheck);
    // Unchecked at OK means 0 is stored.
    EXPECT_EQ(Options.IdleTimeout, 0u);

    // Checked and kept: the proposal is stored.
    RunSheet({
        GoToPage(2),
        Do([&] { Click(CurrentPage(sheet), IDC_IDLETIMEOUTCHECK); }),
        Press(IDOK),
    });
    EXPECT_EQ(Options.IdleTimeout, 10u);

    // A stored time-out is shown, and comes back after unchecking and checking.
    Options.IdleTimeout = 25;
    std::string shown, again;
    bool checked = false;
    RunSheet({
        GoToPage(2),
        Do([&] {
            page = CurrentPage(sheet);
            checked = IsDlgButtonChecked(page, IDC_IDLETIMEOUTCHECK) == BST_CHECKED;
            shown = ItemText(page, IDC_IDLETIMEOUT);
            Click(page, IDC_IDLETIMEOUTCHECK);
        }),
        Do([&] { Click(page, IDC_IDLETIMEOUTCHECK); }),
        Do([&] { again = ItemText(page, IDC_IDLETIMEOUT); SetItemText(page, IDC_IDLETIMEOUT, "9999"); }),
        Press(IDOK),
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(shown, "25");
    EXPECT_EQ(again, "25");
    EXPECT_EQ(Options.IdleTimeout, 9999u);
}

TEST_F(OptionsSheet, ModemFieldsAreTrimmedAndTimeoutsChecked)
{
    struct Case {
        const char *what;
        const char *init, *dial, *connect;
        // idleChecked false means the box is clicked. The stored 5 starts it checked, so the click
        // unchecks it.
        bool idleChecked;
        const char *idle;
        int refusedOn;
    };
    static const Case cases[] = {
        { "trimmed commands", "  ATZ^M  ", " ", "45", false, "", 0 },
        { "connection time-out 0", "ATZ", "ATDT", "0", false, "", IDC_CONNECTTIMEOUT },
        { "empty connection time-out", "ATZ", "ATDT", "", false, "", IDC_CONNECTTIMEOUT },
        { "idle time-out 0", "ATZ", "ATDT", "45", true, "0", IDC_IDLETIMEOUT },
        { "idle time-out empty", "ATZ", "ATDT", "45", true, "", IDC_IDLETIMEOUT },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetOptions();
        Options.IdleTimeout = 5;
        bool stayed = false;
        HWND focus = NULL, control = NULL;
        std::string shownInit, shownDial, shownConnect;
        std::vector<DialogStep> steps = {
            GoToPage(2),
            Do([&] {
                HWND page = CurrentPage(sheet);
                shownInit = ItemText(page, IDC_MODEMINIT);
                shownDial = ItemText(page, IDC_DIALCMD);
                shownConnect = ItemText(page, IDC_CONNECTTIMEOUT);
                SetItemText(page, IDC_MODEMINIT, c.init);
                SetItemText(page, IDC_DIALCMD, c.dial);
                SetItemText(page, IDC_CONNECTTIMEOUT, c.connect);
                if (!c.idleChecked)
                    Click(page, IDC_IDLETIMEOUTCHECK);
                else
                    SetItemText(page, IDC_IDLETIMEOUT, c.idle);
                if (c.refusedOn)
                    control = GetDlgItem(page, c.refusedOn);
            }),
            Press(IDOK),
        };
        // A refused OK leaves the sheet open for two more steps.
        if (c.refusedOn) {
            steps.push_back(NoteRefusal(&stayed, &focus));
            steps.push_back(Press(IDCANCEL));
        }
        RunSheet(steps);
        EXPECT_EQ(shownInit, "ATE0X4S7=60&C1&D2^M");
        EXPECT_EQ(shownDial, "ATDT %1^M");
        EXPECT_EQ(shownConnect, "60");
        EXPECT_EQ(stayed, c.refusedOn != 0);
        if (c.refusedOn) {
            EXPECT_EQ(focus, control);
            // A refused OK followed by Cancel leaves the stored idle time-out at 5.
            EXPECT_EQ(Options.IdleTimeout, 5u);
        } else {
            EXPECT_STREQ(Options.ModemInit, "ATZ^M");
            EXPECT_STREQ(Options.DialCmd, "");
            EXPECT_EQ(Options.ConnectTimeout, 45u);
            EXPECT_EQ(Options.IdleTimeout, 0u);
        }
    }
}

// Edits of every page, also of pages already left, go by Cancel and stay by OK.
TEST_F(OptionsSheet, CancelDropsTheEditsOfEveryPageAndOkKeepsThemAll)
{
    struct Case {
        const char *what;
        int button;
        bool backToGeneral; // leave the Modem page before the button
    };
    // Both buttons are tried with the Modem page still current and after moving back to General,
    // so that edits on pages already left and on the current page are both covered.
    static const Case cases[] = {
        { "Cancel after leaving the edited pages", IDCANCEL, true },
        { "Cancel on the last edited page", IDCANCEL, false },
        { "OK after leaving the edited pages", IDOK, true },
        { "OK on the last edited page", IDOK, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetOptions();
        std::vector<DialogStep> steps = {
            Do([&] { SendDlgItemMessageA(CurrentPage(sheet), IDC_LOCALDEVICE, CB_SETCURSEL, 3, 0); }),
            GoToPage(1),
            Do([&] {
                HWND page = CurrentPage(sheet);
                SetItemText(page, IDC_PRINTER1, " LPT3 ");
                SetItemText(page, IDC_PRINTERTIMEOUT, "42");
            }),
            GoToPage(2),
            Do([&] {
                HWND page = CurrentPage(sheet);
                SetItemText(page, IDC_DIALCMD, "ATDP %1^M");
                // Reset leaves the idle box unchecked, so this click proposes 10, which OK keeps.
                Click(page, IDC_IDLETIMEOUTCHECK);
            }),
        };
        if (c.backToGeneral)
            steps.push_back(GoToPage(0));
        steps.push_back(Press(c.button));
        RunSheet(steps);
        bool kept = c.button == IDOK;
        EXPECT_STREQ(Options.LocalDevice, kept ? "COM4" : "COM1");
        EXPECT_STREQ(Options.Printer1, kept ? "LPT3" : "LPT1");
        EXPECT_EQ(Options.PrinterTimeout, kept ? 42u : 15u);
        EXPECT_STREQ(Options.DialCmd, kept ? "ATDP %1^M" : "ATDT %1^M");
        EXPECT_EQ(Options.IdleTimeout, kept ? 10u : 0u);
    }

    // The emptied printer name that was refused is not kept by Cancel.
    ResetOptions();
    // The empty name is refused when leaving the page. Cancel must then keep the stored LPT1.
    RunSheet({
        GoToPage(1),
        Do([&] { SetItemText(CurrentPage(sheet), IDC_PRINTER1, ""); }),
        GoToPage(2),
        Press(IDCANCEL),
    });
    EXPECT_STREQ(Options.Printer1, "LPT1");
}

// Large stored values shown in the short number fields come back unchanged.
TEST_F(OptionsSheet, LargeStoredTimeoutsSurviveOk)
{
    struct Case {
        DWORD stored;
        const char *typed; // NULL: left as shown
        DWORD kept;
    };
    // Stored values wider than the fields are shown in full and kept. Typed values beyond the
    // 32-bit range are stored as 4294967295, and digits followed by letters keep their number,
    // e.g. "120abc" gives 120.
    static const Case cases[] = {
        { 4294967295u, NULL, 4294967295u },
        { 1000000u, NULL, 1000000u },
        { 60u, "99999999999999", 4294967295u },
        { 60u, "4294967296", 4294967295u },
        { 60u, "120abc", 120u },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ResetOptions();
        Options.PrinterTimeout = c.stored;
        Options.ConnectTimeout = c.stored;
        Options.IdleTimeout = c.stored;
        std::string shown;
        RunSheet({
            GoToPage(1),
            Do([&] {
                shown = ItemText(CurrentPage(sheet), IDC_PRINTERTIMEOUT);
                // Setting text directly is not held to a field's length limit, so these long texts
                // reach the page's reading of the value.
                if (c.typed)
                    SetItemText(CurrentPage(sheet), IDC_PRINTERTIMEOUT, c.typed);
            }),
            GoToPage(2),
            Do([&] {
                if (c.typed) {
                    SetItemText(CurrentPage(sheet), IDC_CONNECTTIMEOUT, c.typed);
                    SetItemText(CurrentPage(sheet), IDC_IDLETIMEOUT, c.typed);
                }
            }),
            Press(IDOK),
        });
        EXPECT_EQ(shown, std::to_string(c.stored));
        EXPECT_EQ(Options.PrinterTimeout, c.kept);
        EXPECT_EQ(Options.ConnectTimeout, c.kept);
        EXPECT_EQ(Options.IdleTimeout, c.kept);
    }
}

TEST_F(OptionsSheet, HasThreePagesNoApplyButtonAndOpensCentred)
{
    std::vector<std::string> tabs;
    bool applyShown = true;
    RECT sheetRect = {}, ownerRect = {};
    RunSheet({
        Do([&] {
            HWND tab = (HWND)SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0);
            int count = (int)SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0);
            for (int i = 0; i < count; i++) {
                char text[64] = "";
                TCITEMA item = {};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                item.cchTextMax = sizeof text;
                SendMessageA(tab, TCM_GETITEMA, i, (LPARAM)&item);
                tabs.push_back(text);
            }
            HWND apply = GetDlgItem(sheet, 0x3021);
            // applyShown is false when the sheet has no control with that id or keeps it hidden.
            applyShown = apply && IsWindowVisible(apply);
            GetWindowRect(sheet, &sheetRect);
            GetWindowRect(owner, &ownerRect);
        }),
        Press(IDCANCEL),
    });
    EXPECT_EQ(tabs, std::vector<std::string>({ "General", "Printer", "Modem" }));
    EXPECT_FALSE(applyShown);
    // Each centre is the left or top edge plus half of the width or height plus one. For the owner
    // that is 50 + 701 / 2 = 400 across and 40 + 501 / 2 = 290 down. A one-pixel tolerance absorbs
    // rounding.
    int ownerCentre = ownerRect.left + (ownerRect.right - ownerRect.left + 1) / 2;
    int sheetCentre = sheetRect.left + (sheetRect.right - sheetRect.left + 1) / 2;
    EXPECT_LE(abs(ownerCentre - sheetCentre), 1);
    ownerCentre = ownerRect.top + (ownerRect.bottom - ownerRect.top + 1) / 2;
    sheetCentre = sheetRect.top + (sheetRect.bottom - sheetRect.top + 1) / 2;
    EXPECT_LE(abs(ownerCentre - sheetCentre), 1);
}

TEST_F(OptionsSheet, ShowsFrenchTextsToAFrenchUser)
{
    UseLanguage(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH));
    std::vector<std::string> tabs;
    std::string serialGroup, fontLabel, timeoutLabel, seconds, idleCheck;
    RunSheet({
        Do([&] {
            HWND tab = (HWND)SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0);
            for (int i = 0; i < 3; i++) {
                char text[64] = "";
                TCITEMA item = {};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                item.cchTextMax = sizeof text;
                SendMessageA(tab, TCM_GETITEMA, i, (LPARAM)&item);
                tabs.push_back(text);
            }
            HWND page = CurrentPage(sheet);
            // The group box is taken as the second window before the device box, and the label as
            // the window before the size box. This relies on the order of the page's controls.
            serialGroup = WindowText(GetWindow(GetWindow(GetDlgItem(page, IDC_LOCALDEVICE), GW_HWNDPREV), GW_HWNDPREV));
            fontLabel = WindowText(GetWindow(GetDlgItem(page, IDC_FONTSIZE), GW_HWNDPREV));
        }),
        GoToPage(1),
        Do([&] {
            HWND page = CurrentPage(sheet);
            timeoutLabel = WindowText(GetWindow(GetDlgItem(page, IDC_PRINTERTIMEOUT), GW_HWNDPREV));
            // The unit label is the window right after the time-out field.
            seconds = WindowText(GetWindow(GetDlgItem(page, IDC_PRINTERTIMEOUT), GW_HWNDNEXT));
        }),
        GoToPage(2),
        Do([&] { idleCheck = ItemText(CurrentPage(sheet), IDC_IDLETIMEOUTCHECK); }),
        Press(IDCANCEL),
    });
    EXPECT_EQ(tabs, std::vector<std::string>({ "G\xe9n\xe9ral", "Imprimante", "Modem" }));
    EXPECT_EQ(serialGroup, "Liaison s\xe9rie &directe");
    EXPECT_EQ(fontLabel, "Taille police:");
    // The string is split after the hex escape, so the letters that follow are not read as more
    // hex digits.
    EXPECT_EQ(timeoutLabel, "D\xe9lai maximal d'\xe9""dition:");
    EXPECT_EQ(seconds, "secondes");
    EXPECT_EQ(idleCheck, "D\xe9lai de &d\xe9""connexion si inactif:");
}

}
