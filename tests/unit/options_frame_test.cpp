// ctest-lock: desktop
// The Options command of the real frame with the real sheet: what the sheet
// stores takes effect on the frame as soon as it closes.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "app/mainwin.h"
#include "app/startup.h"
#include "dialog_driver.h"
#include "res/resource.h"
#include "settings/options.h"
#include "term/screen.h"
#include "termwin/termwin.h"
#include "testutil.h"
#include "frame_doubles.h"
#include "test_options.h"

namespace {

// Registers the raster font file that lies beside the test program. GetModuleFileNameA gives this
// program's own path, and the text after its last backslash is replaced by the font file's name.
// The result is true only when AddFontResourceA reports at least one font added. A zero length or
// a path with no backslash returns false without touching fonts.
bool AddRasterFont()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    char *slash = length ? strrchr(path, '\\') : NULL;
    if (!slash)
        return false;
    strcpy(slash + 1, "DOSAPP.FON");
    return AddFontResourceA(path) > 0;
}

class OptionsFromTheFrame : public testing::Test {
protected:
    std::string failure;

    void SetUp() override
    {
        ResetDoubles();
        StartupHost = NULL;
        ASSERT_TRUE(AddRasterFont());
        SetTestOptions();
        // All stored frame placement values are set to -1 before CreateMainWindow, so each test
        // builds the frame from the same stored placement whatever SetTestOptions left there.
        Options.FrameStatus = Options.FrameTop = Options.FrameLeft = -1;
        Options.FrameBottom = Options.FrameRight = -1;
        ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
    }

    void TearDown() override
    {
        if (IsWindow(MainWindow))
            DestroyWindow(MainWindow);
        MainWindow = NULL;
        // Pumping messages after DestroyWindow lets the messages that destruction queued be
        // handled before the next test's SetUp creates a new frame.
        PumpFor(10);
    }

    // Runs the frame's Options command, choosing a font size in the sheet.
    void ChooseFontSize(const char *size, int button)
    {
        HWND sheet = NULL;
        // The script is started before the command is sent so that its steps can act on the sheet
        // while the command runs. The exact-text lookup fails the expectation with the size in the
        // message when the size is not offered.
        StartDialogScript({
            WaitDialog("Options", &sheet),
            [&]() {
                HWND page = (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
                HWND box = GetDlgItem(page, IDC_FONTSIZE);
                LRESULT index = SendMessageA(box, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)size);
                EXPECT_NE(index, CB_ERR) << size;
                SendMessageA(box, CB_SETCURSEL, index, 0);
                Click(sheet, button);
                return true;
            },
        });
        SendMessageA(MainWindow, WM_COMMAND, IDM_OPTIONS, 0);
        EXPECT_TRUE(FinishDialogScript(&failure)) << failure;
    }
};

TEST_F(OptionsFromTheFrame, ASmallerFontShrinksTheFrameKeepingItsCorner)
{
    RECT before;
    GetWindowRect(MainWindow, &before);
    ChooseFontSize("8 x 8", IDOK);
    EXPECT_EQ(Options.FontWidth, 8);
    EXPECT_EQ(Options.FontHeight, 8);
    RECT after;
    GetWindowRect(MainWindow, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_LT(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, FrameHeight);
    RECT client;
    GetClientRect(MainWindow, &client);
    // The client height is 25 rows of the 8-pixel font plus the toolbar and the status bar, e.g.
    // 25 * 8 = 200 pixels of text.
    EXPECT_EQ(client.bottom, 25 * 8 + ToolbarHeight + StatusBarHeight);
    TermSession *session = TermSessionOf(GetDlgItem(MainWindow, IDC_TERMWIN));
    ASSERT_TRUE(session != NULL);
    EXPECT_EQ(session->font, Options.FontHandle);
    EXPECT_EQ(Options.FontMetrics.tmHeight, 8);
    // The doubles count printer closes: storing a new font is expected to close the printer
    // exactly once.
    EXPECT_EQ(Doubles.printerCloses, 1);

    // And a larger one grows it again from the same corner.
    ChooseFontSize("10 x 20", IDOK);
    GetWindowRect(MainWindow, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // These are compared with the first rectangle, not the 8 x 8 one, so 10 x 20 must beat the
    // starting size in both directions.
    EXPECT_GT(after.right - after.left, before.right - before.left);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
}

TEST_F(OptionsFromTheFrame, ACancelledChoiceLeavesTheFrameAsItWas)
{
    RECT before;
    GetWindowRect(MainWindow, &before);
    ChooseFontSize("8 x 8", IDCANCEL);
    RECT after;
    GetWindowRect(MainWindow, &after);
    // 16 is the height before the sheet opened. Cancel leaves both it and the window rectangle
    // unchanged.
    EXPECT_EQ(Options.FontHeight, 16);
    EXPECT_TRUE(EqualRect(&before, &after));
}

}
