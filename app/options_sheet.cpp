/*
 * Runs the three-page Options property sheet and builds the list of raster font sizes offered on
 * the General page. Every page edits SheetOptions, a copy of Options: it loads its controls from
 * the copy on WM_INITDIALOG and writes them back when it is left. A page cannot be left while a
 * field is invalid. OK sets SheetConfirmed, and only then does RunOptionsSheet copy the edits into
 * Options, keeping the run-time font handle and metrics. Font list entries serve as combo item
 * data, so the list lives as long as the General page.
 */
#include "app/options_sheet.h"
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "app/msgbox.h"
#include "app/startup.h"
#include "res/resource.h"
#include "term/history.h"
#include "settings/options.h"

// A stored device not among these leaves its box unselected, and the page then refuses to be left.
static const char *const DeviceNames[] = { "COM1", "COM2", "COM3", "COM4" };
// A stored rate not listed likewise leaves its box unselected.
static const DWORD BaudRates[] = { 1200, 2400, 9600, 19200, 38400, 57600, 115200 };

// Set before the sheet opens; the first page initialised centres the sheet.
static bool CenterSheetPending;
// Owned by the General page from its creation to its destruction.
static FontChoiceList GeneralFonts;
// The pages edit this copy; only OK hands it to Options, so Cancel drops the
// edits of every page, also of pages already left.
static AppOptions SheetOptions;
static bool SheetConfirmed;

// ---------------------------------------------------------------------------
// Font size list

struct FontEnumContext {
    // Passed through lParam so the family callback can enumerate each face's sizes on the same DC.
    HDC dc;
    FontChoiceList *list;
};

static bool GrowFontList(FontChoiceList *list)
{
    // Grows by 16 entries at a time. Old items are copied and freed; on allocation failure the
    // list keeps what it has.
    int capacity = list->capacity + 16;
    FontChoice *items = (FontChoice *)LocalAlloc(LPTR, capacity * sizeof(FontChoice));
    if (!items)
        return false;
    if (list->items) {
        memcpy(items, list->items, list->count * sizeof(FontChoice));
        LocalFree(list->items);
    }
    list->items = items;
    list->capacity = capacity;
    return true;
}

static int CALLBACK AddFontSize(const LOGFONTA *lf, const TEXTMETRICA *tm, DWORD type, LPARAM param)
{
    FontChoiceList *list = (FontChoiceList *)param;
    // Returning 0 ends the size enumeration when the list cannot grow; entries already added stay.
    if (list->count >= list->capacity && !GrowFontList(list))
        return 0;
    FontChoice *choice = &list->items[list->count++];
    lstrcpynA(choice->FaceName, lf->lfFaceName, sizeof choice->FaceName);
    choice->Width = lf->lfWidth;
    choice->Height = lf->lfHeight;
    return 1;
}

static int CALLBACK AddFontFamily(const LOGFONTA *lf, const TEXTMETRICA *tm, DWORD type, LPARAM param)
{
    FontEnumContext *context = (FontEnumContext *)param;
    // Keeps only raster, OEM-charset, fixed-pitch faces with no italic, underline or strike-out;
    // returning 1 lets the family enumeration go on.
    if (!(type & RASTER_FONTTYPE) || lf->lfCharSet != OEM_CHARSET || (lf->lfPitchAndFamily & 3) != FIXED_PITCH ||
        lf->lfItalic || lf->lfUnderline || lf->lfStrikeOut)
        return 1;
    char face[LF_FACESIZE];
    lstrcpynA(face, lf->lfFaceName, sizeof face);
    // With a face name, EnumFontFamiliesA reports each available size of that face to AddFontSize.
    EnumFontFamiliesA(context->dc, face, AddFontSize, (LPARAM)context->list);
    return 1;
}

static int CompareFontSizes(const void *a, const void *b)
{
    const FontChoice *x = (const FontChoice *)a;
    const FontChoice *y = (const FontChoice *)b;
    // Height decides first, so a 16 x 8 size sorts before 8 x 12.
    if (x->Height != y->Height)
        return x->Height < y->Height ? -1 : 1;
    if (x->Width != y->Width)
        return x->Width < y->Width ? -1 : 1;
    return 0;
}

void FreeFontList(FontChoiceList *list)
{
    if (list->items)
        LocalFree(list->items);
    list->items = NULL;
    list->count = 0;
    list->capacity = 0;
}

void BuildFontList(HDC dc, FontChoiceList *list)
{
    // Any earlier list is freed first, so rebuilding does not keep the old allocation.
    FreeFontList(list);
    FontEnumContext context = { dc, list };
    EnumFontFamiliesA(dc, NULL, AddFontFamily, (LPARAM)&context);
    if (list->count > 1)
        qsort(list->items, list->count, sizeof(FontChoice), CompareFontSizes);
}

// ---------------------------------------------------------------------------
// Shared page pieces

static void CenterSheetOnce(HWND page)
{
    // Every page's init calls this, but only the first to run moves the sheet; pages are
    // initialised only when first shown.
    if (!CenterSheetPending)
        return;
    HWND sheet = GetParent(page);
    // The page's parent is the sheet, and the sheet's parent is the owner window.
    CenterWindowOnParent(GetParent(sheet), sheet);
    CenterSheetPending = false;
}

// Leading decimal digits of at most 14 characters, trimmed; 0 when there are
// none. A value beyond 32 bits stays at the largest one rather than losing
// digits, so a large stored value shown here comes back unchanged.
static DWORD ReadNumber(HWND page, int id)
{
    char text[15];
    ReadTrimmedText(page, id, text, sizeof text);
    ULONGLONG value = 0;
    // Example: "12ab" gives 12; "5000000000" passes MAXDWORD at its tenth digit and returns
    // MAXDWORD.
    for (const char *p = text; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (ULONGLONG)(*p - '0');
        if (value > MAXDWORD)
            return MAXDWORD;
    }
    return (DWORD)value;
}

static BOOL SetPageResult(HWND page, BOOL refuse)
{
    // DWLP_MSGRESULT carries the notification's answer, such as TRUE to keep the page on
    // PSN_KILLACTIVE; the procedure returns TRUE so that value is used.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, refuse);
    return TRUE;
}

// The page stays: beep, focus on the control, no text.
static BOOL RefuseLeaving(HWND page, int id)
{
    MessageBeep(MB_ICONHAND);
    SetFocus(GetDlgItem(page, id));
    return SetPageResult(page, TRUE);
}

// OK, after the current page has been left: every created page hears it.
static BOOL OnApply(HWND page)
{
    SheetConfirmed = true;
    // PSNRET_NOERROR lets the sheet close.
    return SetPageResult(page, PSNRET_NOERROR);
}

// The sheet's notifications, answered alike by every page.
static INT_PTR OnPageNotify(HWND page, const NMHDR *header, BOOL (*killActive)(HWND page))
{
    switch (header->code) {
    case PSN_KILLACTIVE:
        return killActive(page);
    case PSN_APPLY:
        return OnApply(page);
    }
    return FALSE;
}

static LRESULT ComboSelection(HWND page, int id)
{
    return SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
}

// ---------------------------------------------------------------------------
// General page

static void FillDeviceBox(HWND page, int id, const char *device)
{
    HWND box = GetDlgItem(page, id);
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    // The four fixed names are always offered; the stored device is then matched ignoring case.
    for (int i = 0; i < 4; i++)
        SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)DeviceNames[i]);
    LRESULT count = SendMessageA(box, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        char text[32];
        // An entry whose text would not fit the 32-byte buffer is skipped rather than read.
        if (SendMessageA(box, CB_GETLBTEXTLEN, i, 0) >= (LRESULT)sizeof text)
            continue;
        text[0] = 0;
        SendMessageA(box, CB_GETLBTEXT, i, (LPARAM)text);
        if (SameTextIgnoringCase(text, device)) {
            SendMessageA(box, CB_SETCURSEL, i, 0);
            break;
        }
    }
}

static void FillSpeedBox(HWND page, int id, DWORD rate)
{
    HWND box = GetDlgItem(page, id);
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < (int)(sizeof BaudRates / sizeof BaudRates[0]); i++) {
        char text[16];
        _snprintf(text, sizeof text, "%lu", (unsigned long)BaudRates[i]);
        text[sizeof text - 1] = 0;
        LRESULT index = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)text);
        // The rate itself is kept as item data, so reading it back needs no parsing of the text.
        SendMessageA(box, CB_SETITEMDATA, index, BaudRates[i]);
        if (BaudRates[i] == rate)
            SendMessageA(box, CB_SETCURSEL, index, 0);
    }
}

static void FillFontBox(HWND page)
{
    HWND box = GetDlgItem(page, IDC_FONTSIZE);
    // Sizes are enumerated on the combo box's own DC.
    HDC dc = GetDC(box);
    BuildFontList(dc, &GeneralFonts);
    ReleaseDC(box, dc);
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < GeneralFonts.count; i++) {
        FontChoice *choice = &GeneralFonts.items[i];
        char text[32];
        _snprintf(text, sizeof text, "%ld x %ld", (long)choice->Width, (long)choice->Height);
        text[sizeof text - 1] = 0;
        LRESULT index = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)text);
        // Item data points into GeneralFonts.items, which stays valid until the page's WM_DESTROY;
        // rebuilding the list would leave these pointers dangling.
        SendMessageA(box, CB_SETITEMDATA, index, (LPARAM)choice);
        // Selected only when face, width and height all match. Otherwise the box starts
        // unselected, and the page cannot be left until a size is chosen.
        if (choice->Width == SheetOptions.FontWidth && choice->Height == SheetOptions.FontHeight &&
            SameTextIgnoringCase(choice->FaceName, SheetOptions.FontName))
            SendMessageA(box, CB_SETCURSEL, index, 0);
    }
}

static BOOL OnGeneralInit(HWND page)
{
    CenterSheetOnce(page);
    FillDeviceBox(page, IDC_LOCALDEVICE, SheetOptions.LocalDevice);
    FillDeviceBox(page, IDC_MODEMDEVICE, SheetOptions.ModemDevice);
    FillSpeedBox(page, IDC_LOCALBAUDRATE, SheetOptions.LocalBaudRate);
    FillSpeedBox(page, IDC_MODEMBAUDRATE, SheetOptions.ModemBaudRate);
    FillFontBox(page);
    // Five digits at most; the upper bound HISTORY_MAX_LINES is checked when the page is left.
    SendDlgItemMessageA(page, IDC_HISTORYLINES, EM_LIMITTEXT, 5, 0);
    SetNumberText(page, IDC_HISTORYLINES, SheetOptions.HistoryLines);
    return TRUE;
}

static bool ReadDevice(HWND page, int id, char *device, int size)
{
    LRESULT sel = ComboSelection(page, id);
    // Text that would not fit the field with its terminator counts as no valid choice.
    if (sel == CB_ERR || SendDlgItemMessageA(page, id, CB_GETLBTEXTLEN, sel, 0) >= size)
        return false;
    SendDlgItemMessageA(page, id, CB_GETLBTEXT, sel, (LPARAM)device);
    return true;
}

static bool ReadSpeed(HWND page, int id, DWORD *rate)
{
    LRESULT sel = ComboSelection(page, id);
    if (sel == CB_ERR)
        return false;
    *rate = (DWORD)SendDlgItemMessageA(page, id, CB_GETITEMDATA, sel, 0);
    return true;
}

static bool ReadFontChoice(HWND page)
{
    // Without any raster font to offer there is nothing to choose: the stored
    // font stays, and the other options can still be changed.
    if (SendDlgItemMessageA(page, IDC_FONTSIZE, CB_GETCOUNT, 0, 0) <= 0)
        return true;
    LRESULT sel = ComboSelection(page, IDC_FONTSIZE);
    if (sel == CB_ERR)
        return false;
    const FontChoice *choice = (const FontChoice *)SendDlgItemMessageA(page, IDC_FONTSIZE, CB_GETITEMDATA, sel, 0);
    // CB_ERR as item data means the query itself failed.
    if (!choice || choice == (const FontChoice *)CB_ERR)
        return false;
    lstrcpynA(SheetOptions.FontName, choice->FaceName, sizeof SheetOptions.FontName);
    SheetOptions.FontWidth = choice->Width;
    SheetOptions.FontHeight = choice->Height;
    return true;
}

static BOOL OnGeneralKillActive(HWND page)
{
    if (!ReadDevice(page, IDC_LOCALDEVICE, SheetOptions.LocalDevice, sizeof SheetOptions.LocalDevice))
        return RefuseLeaving(page, IDC_LOCALDEVICE);
    if (!ReadDevice(page, IDC_MODEMDEVICE, SheetOptions.ModemDevice, sizeof SheetOptions.ModemDevice))
        return RefuseLeaving(page, IDC_MODEMDEVICE);
    if (!ReadSpeed(page, IDC_LOCALBAUDRATE, &SheetOptions.LocalBaudRate))
        return RefuseLeaving(page, IDC_LOCALBAUDRATE);
    if (!ReadSpeed(page, IDC_MODEMBAUDRATE, &SheetOptions.ModemBaudRate))
        return RefuseLeaving(page, IDC_MODEMBAUDRATE);
    if (!ReadFontChoice(page))
        return RefuseLeaving(page, IDC_FONTSIZE);
    DWORD history = ReadNumber(page, IDC_HISTORYLINES);
    // Zero history lines is accepted, unlike the timeouts on the other pages.
    if (history > HISTORY_MAX_LINES)
        return RefuseLeaving(page, IDC_HISTORYLINES);
    SheetOptions.HistoryLines = history;
    // FALSE lets the sheet change pages.
    return SetPageResult(page, FALSE);
}

static INT_PTR CALLBACK GeneralPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnGeneralInit(page);
    case WM_NOTIFY:
        return OnPageNotify(page, (NMHDR *)lParam, OnGeneralKillActive);
    case WM_DESTROY:
        // Freed only at destruction, since the combo items point into the list until then.
        FreeFontList(&GeneralFonts);
        break;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// Printer page

static BOOL OnPrinterInit(HWND page)
{
    CenterSheetOnce(page);
    SetLimitedText(page, IDC_PRINTER1, SheetOptions.Printer1, 127);
    SetLimitedText(page, IDC_PRINTER2, SheetOptions.Printer2, 127);
    SendDlgItemMessageA(page, IDC_PRINTERTIMEOUT, EM_LIMITTEXT, 3, 0);
    SetNumberText(page, IDC_PRINTERTIMEOUT, SheetOptions.PrinterTimeout);
    return TRUE;
}

static BOOL OnPrinterKillActive(HWND page)
{
    ReadTrimmedText(page, IDC_PRINTER1, SheetOptions.Printer1, sizeof SheetOptions.Printer1);
    // Both printer names must be non-empty after trimming, and the timeout must be nonzero.
    if (!SheetOptions.Printer1[0])
        return RefuseLeaving(page, IDC_PRINTER1);
    ReadTrimmedText(page, IDC_PRINTER2, SheetOptions.Printer2, sizeof SheetOptions.Printer2);
    if (!SheetOptions.Printer2[0])
        return RefuseLeaving(page, IDC_PRINTER2);
    DWORD timeout = ReadNumber(page, IDC_PRINTERTIMEOUT);
    if (!timeout)
        return RefuseLeaving(page, IDC_PRINTERTIMEOUT);
    SheetOptions.PrinterTimeout = timeout;
    return SetPageResult(page, FALSE);
}

static INT_PTR CALLBACK PrinterPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnPrinterInit(page);
    case WM_NOTIFY:
        return OnPageNotify(page, (NMHDR *)lParam, OnPrinterKillActive);
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// Modem page

static void ShowIdleTimeout(HWND page, bool enabled, DWORD minutes)
{
    // A disabled box is shown empty; an IdleTimeout of 0 means no idle timeout.
    EnableWindow(GetDlgItem(page, IDC_IDLETIMEOUT), enabled);
    if (enabled)
        SetNumberText(page, IDC_IDLETIMEOUT, minutes);
    else
        SetDlgItemTextA(page, IDC_IDLETIMEOUT, "");
}

static BOOL OnModemInit(HWND page)
{
    CenterSheetOnce(page);
    SetLimitedText(page, IDC_MODEMINIT, SheetOptions.ModemInit, 63);
    SetLimitedText(page, IDC_DIALCMD, SheetOptions.DialCmd, 63);
    SendDlgItemMessageA(page, IDC_CONNECTTIMEOUT, EM_LIMITTEXT, 3, 0);
    SetNumberText(page, IDC_CONNECTTIMEOUT, SheetOptions.ConnectTimeout);
    SendDlgItemMessageA(page, IDC_IDLETIMEOUT, EM_LIMITTEXT, 4, 0);
    CheckDlgButton(page, IDC_IDLETIMEOUTCHECK, SheetOptions.IdleTimeout ? BST_CHECKED : BST_UNCHECKED);
    ShowIdleTimeout(page, SheetOptions.IdleTimeout != 0, SheetOptions.IdleTimeout);
    return TRUE;
}

static void OnIdleTimeoutClicked(HWND page)
{
    bool checked = IsDlgButtonChecked(page, IDC_IDLETIMEOUTCHECK) == BST_CHECKED;
    // Checking the box shows the stored minutes, or 10 when none is stored; nothing is stored
    // until the page is left.
    ShowIdleTimeout(page, checked, SheetOptions.IdleTimeout ? SheetOptions.IdleTimeout : 10);
}

static BOOL OnModemKillActive(HWND page)
{
    ReadTrimmedText(page, IDC_MODEMINIT, SheetOptions.ModemInit, sizeof SheetOptions.ModemInit);
    ReadTrimmedText(page, IDC_DIALCMD, SheetOptions.DialCmd, sizeof SheetOptions.DialCmd);
    DWORD timeout = ReadNumber(page, IDC_CONNECTTIMEOUT);
    if (!timeout)
        return RefuseLeaving(page, IDC_CONNECTTIMEOUT);
    SheetOptions.ConnectTimeout = timeout;
    // Unchecked stores 0, which marks the idle timeout as off; the minutes field is then not read.
    if (IsDlgButtonChecked(page, IDC_IDLETIMEOUTCHECK) != BST_CHECKED) {
        SheetOptions.IdleTimeout = 0;
        return SetPageResult(page, FALSE);
    }
    DWORD idle = ReadNumber(page, IDC_IDLETIMEOUT);
    if (!idle)
        return RefuseLeaving(page, IDC_IDLETIMEOUT);
    SheetOptions.IdleTimeout = idle;
    return SetPageResult(page, FALSE);
}

static INT_PTR CALLBACK ModemPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnModemInit(page);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_IDLETIMEOUTCHECK && HIWORD(wParam) == BN_CLICKED)
            OnIdleTimeoutClicked(page);
        break;
    case WM_NOTIFY:
        return OnPageNotify(page, (NMHDR *)lParam, OnModemKillActive);
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// The sheet

static void SetPage(PROPSHEETPAGEA *page, int dialog, DLGPROC proc)
{
    memset(page, 0, sizeof *page);
    page->dwSize = sizeof *page;
    page->dwFlags = PSP_DEFAULT;
    page->hInstance = AppInstance;
    page->pszTemplate = MAKEINTRESOURCEA(dialog);
    page->pfnDlgProc = proc;
}

// The run-time font belongs to the frame, which remakes it after the sheet.
static void ApplySheetOptions(void)
{
    HFONT font = Options.FontHandle;
    TEXTMETRICA metrics = Options.FontMetrics;
    // SheetOptions holds the handle and metrics copied when the sheet opened; the live ones are
    // put back so Options keeps the frame's font.
    Options = SheetOptions;
    Options.FontHandle = font;
    Options.FontMetrics = metrics;
}

void RunOptionsSheet(HWND owner)
{
    PROPSHEETPAGEA pages[3];
    SetPage(&pages[0], IDD_OPTGENERAL, GeneralPageProc);
    SetPage(&pages[1], IDD_OPTPRINTER, PrinterPageProc);
    SetPage(&pages[2], IDD_OPTMODEM, ModemPageProc);

    char caption[128];
    lstrcpynA(caption, LoadResString(IDS_OPTIONS), sizeof caption);

    PROPSHEETHEADERA sheet;
    memset(&sheet, 0, sizeof sheet);
    sheet.dwSize = sizeof sheet;
    // PSH_NOAPPLYNOW removes the Apply button, so edits reach Options only through OK.
    sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    sheet.hwndParent = owner;
    sheet.hInstance = AppInstance;
    sheet.pszCaption = caption;
    sheet.nPages = 3;
    sheet.nStartPage = 0;
    sheet.ppsp = pages;

    // The copy and both flags are set before the sheet runs, since each page reads them during its
    // init.
    SheetOptions = Options;
    SheetConfirmed = false;
    CenterSheetPending = true;
    PropertySheetA(&sheet);
    CenterSheetPending = false;
    // Cancel or closing the sheet leaves SheetConfirmed false and Options untouched; the caller
    // still remakes the font afterwards.
    if (SheetConfirmed)
        ApplySheetOptions();
}
