// ctest-lock: desktop
// ctest-env: LD_PRELOAD=@KORVAN_FAILWRITE_DIR@/$LIB/failwrite.so
// Shows Printer Error dialogs, which take the activation from other programs' boxes.
// The preload makes a file write fail where a test leaves a ".failwrite" marker.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "app/msgbox.h"
#include "print/printer.h"
#include "res/resource.h"
#include "settings/options.h"
#include "testutil.h"

namespace {

// Upper bound for every PumpUntil wait and for the closer thread, so a test fails instead of
// hanging when something never happens.
const DWORD kWaitMs = 20000;

// What the notify window saw, and whether it answers reports like the terminal window.
struct Reports {
    // Reports per channel, indexed by wParam 0 or 1.
    int count[2];
    // Reports with any other wParam; the index tests expect none.
    int other;
    // When set, NotifyProc opens the prompt itself, so further reports can arrive while that
    // dialog's modal loop runs.
    bool prompt;
    HWND owner;
};
// Global because neither the window procedure nor the timer callback gets a context pointer; SetUp
// zeroes it before each test.
Reports reports;

// Counts each WM_PRINTER_ERROR under the channel in wParam and, if prompt is set, answers it with
// PrinterErrorPrompt right away; all other messages go to DefWindowProcA.
LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PRINTER_ERROR) {
        // wParam is unsigned, so an index such as -1 cast to WPARAM is counted in other, not in
        // count.
        if (wParam < 2)
            reports.count[wParam]++;
        else
            reports.other++;
        // The prompt's modal loop can dispatch more WM_PRINTER_ERROR messages, which enter
        // NotifyProc again while this call is still open.
        if (reports.prompt)
            PrinterErrorPrompt(reports.owner, (int)wParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Drives Printer Error dialogs from a thread timer inside their modal loop.
struct DialogScript {
    // Control ids to click, in order, filled by Answer; holds at most four.
    int answers[4];
    int answerCount;
    int answered;
    int extraReports;      // WM_PRINTER_ERROR posted while the first dialog shows
    bool tryToCancel;      // Esc, IDCANCEL and the close box before answering
    // Window the extra reports are posted to, set in SetUp.
    HWND notify;
    // observations
    int dialogsSeen;
    // Largest number of visible dialogs found on one tick, so a second dialog stacked on the first
    // shows up.
    int maxAtOnce;
    // Set on a dialog's second tick if it still exists after the three cancel attempts posted on
    // its first.
    bool survivedCancel;
    // Set when a dialog needs a click after the answers ran out; that dialog is then closed with
    // Discard.
    bool unexpected;
    // Dialog being driven; a different handle counts as a new dialog.
    HWND current;
    int ticks;
    // This and the following fields are a snapshot taken on a dialog's first tick, read by the
    // test after the prompt returns.
    std::string title;
    std::vector<std::string> childTexts;
    std::vector<int> childIds;
    RECT rect;
};
// Global so the timer callback can reach it; SetUp resets it with value-initialisation.
DialogScript script;

// Keeps each visible window of the standard dialog class "#32770" in the vector passed through
// param. Returning TRUE lets the enumeration go on.
BOOL CALLBACK CollectDialog(HWND window, LPARAM param)
{
    std::vector<HWND> *found = (std::vector<HWND> *)param;
    char cls[32];
    GetClassNameA(window, cls, sizeof cls);
    if (!strcmp(cls, "#32770") && IsWindowVisible(window))
        found->push_back(window);
    return TRUE;
}

// Text longer than 511 characters comes back cut short.
std::string TextOf(HWND window)
{
    char text[512];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Walks the children from GW_CHILD along GW_HWNDNEXT, which gives them in z-order. The dialog test
// checks its label-then-control layout against that order.
void RecordDialog(HWND dialog)
{
    script.title = TextOf(dialog);
    script.childTexts.clear();
    script.childIds.clear();
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        script.childTexts.push_back(TextOf(child));
        script.childIds.push_back(GetDlgCtrlID(child));
    }
    GetWindowRect(dialog, &script.rect);
}

// Timer callback that runs every 30 ms on the test thread, including inside a Printer Error
// dialog's modal loop. On a dialog's first tick it records the dialog, posts any extra reports and
// posts the cancel attempts. On its second tick it checks that the dialog survived them and clicks
// the next answer. Each later tick clicks again, so a dialog that stays open keeps taking answers.
void CALLBACK DriveDialog(HWND, UINT, UINT_PTR, DWORD)
{
    std::vector<HWND> found;
    // Only this thread's windows are looked at, so message boxes of other programs on the desktop
    // are never driven.
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, (LPARAM)&found);
    if ((int)found.size() > script.maxAtOnce)
        script.maxAtOnce = (int)found.size();
    // With no dialog shown, ticks are not counted.
    if (found.empty())
        return;
    HWND dialog = found[0];
    // A new handle restarts the record-then-click sequence, so a dialog that replaces another is
    // recorded on its own.
    if (dialog != script.current) {
        script.current = dialog;
        script.ticks = 0;
        script.dialogsSeen++;
    }
    if (++script.ticks == 1) {
        RecordDialog(dialog);
        // Only the first dialog posts extra reports; otherwise every later dialog would post more
        // and the reports would never stop.
        if (script.dialogsSeen == 1)
            for (int i = 0; i < script.extraReports; i++)
                PostMessageA(script.notify, WM_PRINTER_ERROR, 0, 0);
        // Tries three ways to dismiss: Escape to the focused Retry button, an IDCANCEL command,
        // and the close box.
        if (script.tryToCancel) {
            PostMessageA(GetDlgItem(dialog, IDC_PRINTER_RETRY), WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        // Returning here gives the posted messages one tick to act before any button is clicked.
        return;
    }
    // Posted messages are handled before the next timer tick.
    if (script.ticks == 2)
        script.survivedCancel = IsWindow(dialog) != 0;
    // Discard is the fallback once the answers run out, so a surplus dialog still closes and the
    // modal loop ends.
    int id = IDC_PRINTER_DISCARD;
    if (script.answered < script.answerCount)
        id = script.answers[script.answered++];
    else
        script.unexpected = true;
    // BM_CLICK is sent, not posted, so the button's handler runs before this callback returns.
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// Returns the system text for a Win32 error code with trailing CR, LF and spaces removed, or an
// empty string if FormatMessageA finds none. The dialog tests compare it with the error text
// control.
std::string SystemText(DWORD code)
{
    char *text = NULL;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                   NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&text, 0, NULL);
    std::string s = text ? text : "";
    if (text)
        LocalFree(text);
    // A message ending in "\r\n" loses both characters, so it can match a single-line static
    // control's text.
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Returns -1 when the file does not exist or cannot be queried, which tests read as "never
// created". The size joins the high and low 32-bit halves.
long long FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// Reads in 64 KiB chunks until ReadFile fails or returns 0 bytes at end of file. An unopenable
// file yields "<unreadable>", which matches no expected content, so the comparison fails.
std::string ReadWholeFile(const std::string &path)
{
    std::string out;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                           NULL);
    if (h == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    char chunk[65536];
    DWORD got;
    while (ReadFile(h, chunk, sizeof chunk, &got, NULL) && got)
        out.append(chunk, got);
    CloseHandle(h);
    return out;
}

// CREATE_ALWAYS truncates an existing file; with empty text this just creates the ".failwrite"
// marker.
void WriteWholeFile(const std::string &path, const std::string &text)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(h, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(h);
}

// The channel holds its device exclusively while a job is open.
bool DeviceReleased(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// Context handed to FileReached through PumpUntil's void pointer.
struct FileWait {
    std::string path;
    long long size;
    bool released;
};

bool FileReached(void *context)
{
    FileWait *w = (FileWait *)context;
    // The size must match exactly; a file that grows past it keeps failing until the wait runs
    // out.
    return FileSize(w->path) == w->size && (!w->released || DeviceReleased(w->path));
}

// Waits until the file has its size and, if asked, the job has ended.
bool WaitForFile(const std::string &path, long long size, bool jobEnded)
{
    // With jobEnded false only the size counts. With true the wait also needs the device released,
    // which tests reach by setting PrinterTimeout to 1.
    FileWait w = { path, size, jobEnded };
    return PumpUntil(FileReached, &w, kWaitMs);
}

bool ReportsReached(void *context)
{
    int *want = (int *)context;
    // Counts only channels 0 and 1 and is satisfied by more reports than asked for.
    return reports.count[0] + reports.count[1] >= *want;
}

bool WaitForReports(int total)
{
    return PumpUntil(ReportsReached, &total, kWaitMs);
}

// Stops at the first refused byte and returns false; the bytes before it stay accepted.
bool WriteText(int channel, const std::string &text)
{
    for (unsigned char c : text)
        if (!PrinterWriteByte(channel, c))
            return false;
    return true;
}

// Bytes that do not repeat with the ring's size, so a misplaced run shows.
std::string Pattern(size_t count, unsigned seed)
{
    std::string s(count, 0);
    unsigned v = seed;
    for (size_t i = 0; i < count; i++) {
        v = v * 1103515245u + 12345u;
        s[i] = (char)(v >> 16);
    }
    return s;
}

// Each test gets a fresh temporary folder, cleared reports and script, a hidden notify window
// running NotifyProc, and a hidden owner at a fixed place. A 30 ms thread timer runs DriveDialog.
// Both devices point into the folder and are not yet created.
class PrinterChannelTest : public testing::Test {
protected:
    char folder[MAX_PATH];
    HWND notify;
    HWND owner;
    UINT_PTR timer;
    // Server end of the stuck pipe, or INVALID_HANDLE_VALUE when there is none.
    HANDLE pipe;
    std::string device1, device2;

    void SetUp() override
    {
        ASSERT_TRUE(MakeTempFolder(folder, sizeof folder));
        // This also clears prompt, so by default NotifyProc only counts.
        memset(&reports, 0, sizeof reports);
        script = DialogScript();
        notify = CreateHiddenWindow(NotifyProc);
        owner = CreateHiddenWindow(NULL);
        // Fixed owner rectangle; the dialog test checks that the dialog is centred on it.
        MoveWindow(owner, 300, 200, 500, 400, FALSE);
        reports.owner = owner;
        script.notify = notify;
        // A NULL window makes this a thread timer, so DriveDialog runs whenever this thread's
        // queue is dispatched, modal dialog loops included.
        timer = SetTimer(NULL, 0, 30, DriveDialog);
        pipe = INVALID_HANDLE_VALUE;
        // Long enough that a job stays open for the whole test; tests that wait for a job to end
        // set it to 1.
        Options.PrinterTimeout = 600;
        SetDevices(Path("p1.prn"), Path("p2.prn"));
    }

    void TearDown() override
    {
        // Channels are closed first because an open job holds its device file exclusively, which
        // would keep RemoveFolder from deleting it.
        ClosePrinterChannels();
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
        KillTimer(NULL, timer);
        DestroyWindow(notify);
        DestroyWindow(owner);
        RemoveFolder(folder);
    }

    std::string Path(const char *name) { return std::string(folder) + "\\" + name; }

    void SetDevices(const std::string &first, const std::string &second)
    {
        device1 = first;
        device2 = second;
        // lstrcpynA cuts paths longer than the option field and always ends them with a
        // terminator.
        lstrcpynA(Options.Printer1, first.c_str(), sizeof Options.Printer1);
        lstrcpynA(Options.Printer2, second.c_str(), sizeof Options.Printer2);
    }

    // A named pipe nobody reads: every write to it stays pending.
    std::string MakeStuckPipe()
    {
        // Counter that, with the process id, gives each pipe a name no other pipe here or in
        // another test process uses.
        static int serial;
        char name[128];
        _snprintf(name, sizeof name, "\\\\.\\pipe\\korvan_printer_test_%lu_%d", GetCurrentProcessId(), ++serial);
        // _snprintf leaves the buffer unterminated when it truncates, so the last byte is set by
        // hand.
        name[sizeof name - 1] = 0;
        // A single instance with no buffer sizes; nothing ever connects to or reads the server
        // end.
        pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0,
                                0, NULL);
        EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
        return name;
    }

    // Replaces the click list and restarts it from the first id; more than four ids would not fit
    // in answers.
    void Answer(std::initializer_list<int> ids)
    {
        script.answerCount = 0;
        script.answered = 0;
        for (int id : ids)
            script.answers[script.answerCount++] = id;
    }
};

TEST_F(PrinterChannelTest, OnlyChannelsZeroAndOneExist)
{
    ASSERT_TRUE(OpenPrinterChannels(notify));
    for (int index : { 2, -1, 3, 255 }) {
        EXPECT_FALSE(PrinterWriteByte(index, 'x')) << index;
        EXPECT_FALSE(PrinterErrorPrompt(owner, index)) << index;
    }
    // Leaves time for any stray report, file or dialog to appear before the checks.
    PumpFor(300);
    EXPECT_EQ(FileSize(device1), -1);
    EXPECT_EQ(FileSize(device2), -1);
    EXPECT_EQ(reports.count[0] + reports.count[1] + reports.other, 0);
    EXPECT_EQ(script.dialogsSeen, 0);
}

TEST_F(PrinterChannelTest, ChannelsNotMadeRefuseBytesAndCloseIsHarmless)
{
    ClosePrinterChannels();
    EXPECT_FALSE(PrinterWriteByte(0, 'x'));
    EXPECT_FALSE(PrinterWriteByte(1, 'x'));
    ClosePrinterChannels();
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ClosePrinterChannels();
    ClosePrinterChannels();
    EXPECT_FALSE(PrinterWriteByte(0, 'x'));
}

TEST_F(PrinterChannelTest, MissingFileIsCreatedAtFirstByte)
{
    ASSERT_TRUE(OpenPrinterChannels(notify));
    PumpFor(200);
    // 200 ms have passed with no bytes, and the file still must not exist.
    EXPECT_EQ(FileSize(device1), -1) << "opened before any byte";
    ASSERT_TRUE(WriteText(0, "HELLO"));
    ASSERT_TRUE(WaitForFile(device1, 5, false));
    ASSERT_TRUE(WriteText(1, "second printer"));
    ASSERT_TRUE(WaitForFile(device2, 14, false));
    ClosePrinterChannels();
    EXPECT_EQ(ReadWholeFile(device1), "HELLO");
    EXPECT_EQ(ReadWholeFile(device2), "second printer");
    EXPECT_EQ(reports.count[0] + reports.count[1], 0);
}

TEST_F(PrinterChannelTest, ExistingFileHoldsOnlyTheLastJob)
{
    // A time-out of 1 ends each job soon after its last byte, so the next write starts a new job
    // that truncates the file.
    Options.PrinterTimeout = 1;
    WriteWholeFile(device1, "old contents, longer than any job");
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(0, "first"));
    // The 5 bytes of "first" replace the longer old contents instead of being written over their
    // start.
    ASSERT_TRUE(WaitForFile(device1, 5, true));
    EXPECT_EQ(ReadWholeFile(device1), "first");
    ASSERT_TRUE(WriteText(0, "2nd"));
    ASSERT_TRUE(WaitForFile(device1, 3, true));
    EXPECT_EQ(ReadWholeFile(device1), "2nd");
    EXPECT_EQ(reports.count[0], 0);
}

TEST_F(PrinterChannelTest, BurstThenSilenceIsOneJobAndLaterBytesStartANewJob)
{
    // The burst is written without pauses, so the short time-out must not end the job inside it.
    Options.PrinterTimeout = 1;
    ASSERT_TRUE(OpenPrinterChannels(notify));
    // Large enough to take several writes; a job split inside it would lose its start.
    std::string burst = Pattern(300000, 1);
    ASSERT_TRUE(WriteText(0, burst));
    // Waiting for all 300000 bytes plus release proves the burst ended as a single job.
    ASSERT_TRUE(WaitForFile(device1, (long long)burst.size(), true));
    EXPECT_TRUE(ReadWholeFile(device1) == burst);
    ASSERT_TRUE(WriteText(0, "next job"));
    // The 8 bytes of "next job" replace the 300000-byte burst.
    ASSERT_TRUE(WaitForFile(device1, 8, true));
    EXPECT_EQ(ReadWholeFile(device1), "next job");
    EXPECT_EQ(reports.count[0], 0);
}

TEST_F(PrinterChannelTest, WrappedQueueIsWrittenInOrder)
{
    Options.PrinterTimeout = 1;
    ASSERT_TRUE(OpenPrinterChannels(notify));
    std::string lead = Pattern(400000, 2);
    // 400000 lead bytes are written, and their job ends, before the file is held.
    ASSERT_TRUE(WriteText(0, lead));
    ASSERT_TRUE(WaitForFile(device1, (long long)lead.size(), true));

    // Holding the file keeps the channel from writing, so the next bytes queue
    // up across the ring's end and go out only after Retry.
    HANDLE hold = CreateFileA(device1.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    std::string wrapped = Pattern(300000, 3);
    ASSERT_TRUE(WriteText(0, wrapped));
    // The held file makes channel 0 fail and report once; the queued bytes wait.
    ASSERT_TRUE(WaitForReports(1));
    // The hold is dropped before the answer so that Retry can open the file.
    CloseHandle(hold);

    Answer({ IDC_PRINTER_RETRY });
    // DriveDialog clicks Retry from inside this modal call, which then returns true.
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    EXPECT_EQ(script.dialogsSeen, 1);
    ASSERT_TRUE(WaitForFile(device1, (long long)wrapped.size(), true));
    EXPECT_TRUE(ReadWholeFile(device1) == wrapped);
    EXPECT_EQ(reports.count[0], 1);
}

TEST_F(PrinterChannelTest, UnopenableDeviceReportsOnceAndRetryWritesEverythingQueued)
{
    std::string later = Path("later");
    // The device sits in a directory not made yet, so opening it fails.
    SetDevices(later + "\\out.prn", Path("p2.prn"));
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(0, "queued "));
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(reports.count[0], 1);
    // Bytes keep queueing while the error waits for the user.
    ASSERT_TRUE(WriteText(0, "while waiting"));
    // 500 ms with more bytes queued must bring no second report.
    PumpFor(500);
    EXPECT_EQ(reports.count[0], 1);
    EXPECT_EQ(reports.count[1], 0);

    // Making the directory lets the device open on Retry.
    ASSERT_TRUE(CreateDirectoryA(later.c_str(), NULL));
    Answer({ IDC_PRINTER_RETRY });
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    EXPECT_EQ(script.dialogsSeen, 1);
    // 20 bytes are the 7 of "queued " and the 13 of "while waiting", written as one job.
    ASSERT_TRUE(WaitForFile(device1, 20, false));
    ClosePrinterChannels();
    EXPECT_EQ(ReadWholeFile(device1), "queued while waiting");
    EXPECT_EQ(reports.count[0], 1);
}

// A write into a file fails in the middle of a job: Retry goes on in the
// same file, after what the job had written, and the job still ends as usual.
TEST_F(PrinterChannelTest, RetryAfterAFailedWriteKeepsWhatTheJobWrote)
{
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(0, "first part, "));
    // The 12 bytes of "first part, " are on disk before the marker exists.
    ASSERT_TRUE(WaitForFile(device1, 12, false));
    std::string marker = device1 + ".failwrite";
    WriteWholeFile(marker, "");
    ASSERT_TRUE(WriteText(0, "second part"));
    ASSERT_TRUE(WaitForReports(1));
    // The preload removes the marker when it fails a write, so a marker still present means no
    // write was tried.
    EXPECT_EQ(FileSize(marker), -1) << "the failing write was never tried";
    ASSERT_TRUE(WriteText(0, ", third"));

    Answer({ IDC_PRINTER_RETRY });
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    // Six children: two labels, the device control, the error text, and two buttons.
    ASSERT_EQ(script.childIds.size(), 6u);
    EXPECT_EQ(script.childTexts[3], SystemText(ERROR_DISK_FULL));
    // 30 bytes are 12 + 11 + 7, so Retry went on in the same file after the first part.
    ASSERT_TRUE(WaitForFile(device1, 30, false));
    EXPECT_EQ(reports.count[0], 1);

    // The job ends with its time-out; the next one replaces the file.
    Options.PrinterTimeout = 1;
    ASSERT_TRUE(WaitForFile(device1, 30, true));
    EXPECT_EQ(ReadWholeFile(device1), "first part, second part, third");
    ASSERT_TRUE(WriteText(0, "next"));
    ASSERT_TRUE(WaitForFile(device1, 4, true));
    EXPECT_EQ(ReadWholeFile(device1), "next");
}

// Device 2's directory is missing. The first Retry fails again and brings a second report and
// dialog, which is answered with Discard.
TEST_F(PrinterChannelTest, RetryWhileMissingAsksAgainAndDiscardDropsUntilMadeAnew)
{
    std::string later = Path("later");
    SetDevices(Path("p1.prn"), later + "\\out.prn");
    reports.prompt = true;
    Answer({ IDC_PRINTER_RETRY, IDC_PRINTER_DISCARD });
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(1, "lost"));
    ASSERT_TRUE(WaitForReports(2));
    // Waits until both answers are given and the last dialog is gone.
    PumpUntil([](void *) { return script.answered == 2 && script.maxAtOnce >= 1 && !IsWindow(script.current); },
              NULL, kWaitMs);
    EXPECT_EQ(script.dialogsSeen, 2);
    EXPECT_EQ(script.answered, 2);
    EXPECT_EQ(reports.count[1], 2);

    // Discarding: bytes are taken and dropped, even once the device exists.
    ASSERT_TRUE(CreateDirectoryA(later.c_str(), NULL));
    // A discarding channel still accepts bytes, so the writer sees success.
    EXPECT_TRUE(WriteText(1, "also lost"));
    EXPECT_TRUE(WriteText(0, "other channel"));
    // Channel 0 is not affected; its 13 bytes reach device 1.
    ASSERT_TRUE(WaitForFile(device1, 13, false));
    // Leaves 1.5 s for any late write or report on channel 1.
    PumpFor(1500);
    EXPECT_EQ(FileSize(device2), -1);
    EXPECT_EQ(reports.count[1], 2);
    EXPECT_EQ(reports.count[0], 0);
    EXPECT_FALSE(script.unexpected);

    // Made anew, the channel prints again.
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(1, "fresh"));
    ASSERT_TRUE(WaitForFile(device2, 5, false));
    ClosePrinterChannels();
    EXPECT_EQ(ReadWholeFile(device2), "fresh");
    EXPECT_EQ(reports.count[1], 2);
}

TEST_F(PrinterChannelTest, TwoReportsBeforeAnAnswerShowOneDialog)
{
    SetDevices(Path("missing\\out.prn"), Path("p2.prn"));
    reports.prompt = true;
    // Two more reports are posted during the first dialog; NotifyProc answers each one
    // re-entrantly while that dialog is still open.
    script.extraReports = 2;
    Answer({ IDC_PRINTER_DISCARD });
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(0, "x"));
    // Three reports: the real one plus the two posted.
    ASSERT_TRUE(WaitForReports(3));
    PumpUntil([](void *) { return script.answered == 1 && !IsWindow(script.current); }, NULL, kWaitMs);
    PumpFor(300);
    EXPECT_EQ(reports.count[0], 3);
    EXPECT_EQ(script.dialogsSeen, 1);
    // A maxAtOnce of 1 shows that the re-entrant prompts never stacked a second dialog on the
    // first.
    EXPECT_EQ(script.maxAtOnce, 1);
    EXPECT_FALSE(script.unexpected);
}

TEST_F(PrinterChannelTest, AnsweredOrStaleReportAsksNothing)
{
    ASSERT_TRUE(OpenPrinterChannels(notify));
    // With no error pending the prompt shows nothing and returns true; it does the same after the
    // channels are closed.
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    EXPECT_TRUE(PrinterErrorPrompt(owner, 1));
    ClosePrinterChannels();
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    PumpFor(200);
    EXPECT_EQ(script.dialogsSeen, 0);
}

TEST_F(PrinterChannelTest, FullQueueOnAStuckDeviceReportsOnceThenRefuses)
{
    SetDevices(MakeStuckPipe(), Path("p2.prn"));
    ASSERT_TRUE(OpenPrinterChannels(notify));
    std::string data = Pattern(600000, 4);
    size_t accepted = 0;
    // Feeds bytes until the first one is refused.
    while (accepted < data.size() && PrinterWriteByte(0, (BYTE)data[accepted]))
        accepted++;
    // The bytes handed to the pending write count against the queue.
    EXPECT_EQ(accepted, 524287u);
    ASSERT_TRUE(WaitForReports(1));
    // Once the queue is full, every further byte is refused.
    for (int i = 0; i < 100; i++)
        EXPECT_FALSE(PrinterWriteByte(0, 'y'));
    PumpFor(300);
    // A hundred refusals still bring only the one report.
    EXPECT_EQ(reports.count[0], 1);
    // The other channel is not affected.
    ASSERT_TRUE(WriteText(1, "fine"));
    ASSERT_TRUE(WaitForFile(device2, 4, false));

    Answer({ IDC_PRINTER_DISCARD });
    // Discard empties the queue, so the next byte is accepted again without a new report.
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    ASSERT_EQ(script.childIds.size(), 6u);
    EXPECT_EQ(script.childTexts[3], SystemText(ERROR_PRINTQ_FULL));
    EXPECT_TRUE(PrinterWriteByte(0, 'z'));
    EXPECT_EQ(reports.count[0], 1);
}

TEST_F(PrinterChannelTest, WriteThatFailsOnCompletionIsReportedWithItsCode)
{
    SetDevices(MakeStuckPipe(), Path("p2.prn"));
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(0, "pending"));
    // While the write is only pending, nothing is reported.
    PumpFor(200);
    EXPECT_EQ(reports.count[0], 0);
    // The far end goes away under the pending write.
    CloseHandle(pipe);
    // Cleared so TearDown does not close the handle a second time.
    pipe = INVALID_HANDLE_VALUE;
    // The write fails when it completes, not when it is issued, and that failure is reported.
    ASSERT_TRUE(WaitForReports(1));
    PumpFor(200);
    EXPECT_EQ(reports.count[0], 1);

    Answer({ IDC_PRINTER_DISCARD });
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    ASSERT_EQ(script.childIds.size(), 6u);
    EXPECT_EQ(script.childTexts[3], SystemText(ERROR_BROKEN_PIPE));
}

// Runs ClosePrinterChannels on its own thread so the test can bound how long it takes.
DWORD WINAPI CloseChannelsThread(void *)
{
    ClosePrinterChannels();
    return 0;
}

TEST_F(PrinterChannelTest, ClosingWithDataQueuedReturnsPromptlyAndLosesOnlyThatData)
{
    SetDevices(Path("p1.prn"), MakeStuckPipe());
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(0, "kept"));
    ASSERT_TRUE(WaitForFile(device1, 4, false));
    // 100000 bytes queue behind a pipe write that never completes.
    ASSERT_TRUE(WriteText(1, Pattern(100000, 5)));

    // A hang guard, not a speed measure.
    HANDLE closer = CreateThread(NULL, 0, CloseChannelsThread, NULL, 0, NULL);
    ASSERT_NE(closer, (HANDLE)NULL);
    DWORD waited = WaitForSingleObject(closer, kWaitMs);
    CloseHandle(closer);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(ReadWholeFile(device1), "kept");
    EXPECT_TRUE(DeviceReleased(device1));
    DWORD available = 1;
    // The server end must hold no bytes, or the pipe can no longer be peeked; available starts
    // non-zero so an unset value cannot pass.
    EXPECT_TRUE(!PeekNamedPipe(pipe, NULL, 0, NULL, &available, NULL) || available == 0);
    // Closing loses the queued data without reporting it.
    EXPECT_EQ(reports.count[0] + reports.count[1], 0);
}

// Expected dialog strings for one UI language; an ampersand marks a mnemonic and is part of the
// window text.
struct LanguageCase {
    LANGID language;
    const char *title;
    const char *deviceLabel;
    const char *errorLabel;
    const char *retry;
    const char *discard;
};

// Runs the dialog test once for each LanguageCase, with that language set for the thread.
class PrinterDialogTest : public PrinterChannelTest, public testing::WithParamInterface<LanguageCase> {
protected:
    LCID savedLocale;
    void SetUp() override
    {
        PrinterChannelTest::SetUp();
        // Saved so TearDown can restore it before the base teardown runs.
        savedLocale = GetThreadLocale();
        // Windows picks dialog resources by UI language, Wine by thread locale.
        SetThreadUILanguage(GetParam().language);
        SetThreadLocale(MAKELCID(GetParam().language, SORT_DEFAULT));
    }
    void TearDown() override
    {
        SetThreadLocale(savedLocale);
        SetThreadUILanguage(0);
        PrinterChannelTest::TearDown();
    }
};

TEST_P(PrinterDialogTest, ShowsItsTextsCentredAndOnlyItsButtonsCloseIt)
{
    const LanguageCase &c = GetParam();
    // The '&' in the path must come back unchanged in the device control's text.
    SetDevices(Path("missing\\printer & co.prn"), Path("p2.prn"));
    ASSERT_TRUE(OpenPrinterChannels(notify));
    ASSERT_TRUE(WriteText(0, "x"));
    ASSERT_TRUE(WaitForReports(1));

    // The three cancel attempts go to the dialog before Discard is clicked.
    script.tryToCancel = true;
    Answer({ IDC_PRINTER_DISCARD });
    EXPECT_TRUE(PrinterErrorPrompt(owner, 0));
    EXPECT_EQ(script.dialogsSeen, 1);
    // The dialog outlived Escape, IDCANCEL and the close box; only the Discard click closed it.
    EXPECT_TRUE(script.survivedCancel);
    EXPECT_EQ(script.answered, 1);

    EXPECT_EQ(script.title, c.title);
    // Each label comes right before its control; the two buttons follow.
    ASSERT_EQ(script.childIds.size(), 6u);
    EXPECT_EQ(script.childTexts[0], c.deviceLabel);
    EXPECT_EQ(script.childIds[1], IDC_PRINTER_DEVICE);
    EXPECT_EQ(script.childTexts[1], device1);
    EXPECT_EQ(script.childTexts[2], c.errorLabel);
    EXPECT_EQ(script.childIds[3], IDC_PRINTER_ERROR_TEXT);
    // A device in a missing directory shows the path-not-found system text.
    EXPECT_EQ(script.childTexts[3], SystemText(ERROR_PATH_NOT_FOUND));
    // Guards against both sides being empty when the system has no text for the code.
    EXPECT_FALSE(script.childTexts[3].empty());
    EXPECT_EQ(script.childIds[4], IDC_PRINTER_RETRY);
    EXPECT_EQ(script.childTexts[4], c.retry);
    EXPECT_EQ(script.childIds[5], IDC_PRINTER_DISCARD);
    EXPECT_EQ(script.childTexts[5], c.discard);

    RECT o;
    GetWindowRect(owner, &o);
    // Both centres use (width + 1) / 2. The owner at 300 with width 500 gives 300 + 501 / 2 = 550,
    // and the tolerance of 1 absorbs rounding.
    int dx = (o.left + (o.right - o.left + 1) / 2) - (script.rect.left + (script.rect.right - script.rect.left + 1) / 2);
    int dy = (o.top + (o.bottom - o.top + 1) / 2) - (script.rect.top + (script.rect.bottom - script.rect.top + 1) / 2);
    EXPECT_LE(abs(dx), 1);
    EXPECT_LE(abs(dy), 1);
}

// Language ids 1033 and 1036 select the English and French dialog resources.
INSTANTIATE_TEST_SUITE_P(Languages, PrinterDialogTest,
                         testing::Values(LanguageCase{ 1033, "Printer Error", "Device:", "Error:", "&Retry",
                                                       "&Discard printer output" },
                                         LanguageCase{ 1036, "Erreur imprimante", "Imprimante:", "Erreur:",
                                                       "&Nouvel essai", "&Abandonner l'impression" }));

} // namespace
