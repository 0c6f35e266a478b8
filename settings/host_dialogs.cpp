/*
 * Runs two modal dialogs over the hosts in HostTable: a connect dialog that picks a host and a
 * properties dialog that edits one. In the connect dialog each list box item carries its HostEntry
 * pointer as item data, so a selection maps straight back to the record. New, delete, edit and
 * export all work through that mapping. LastChosenHost lasts across runs; it drives the initial
 * selection and is what RunConnectDialog returns on OK. The properties dialog keeps its record in
 * DWLP_USER and writes back to it only after every field check passes. A new host is stored first
 * and added to the table second, and the stored copy is deleted again if the table refuses it.
 */
#include "settings/host_dialogs.h"
#include <commdlg.h>
#include <stdio.h>
#include <string.h>
#include "app/msgbox.h"
#include "app/startup.h"
#include "res/resource.h"
#include "settings/hostfile.h"
#include "settings/hosts.h"
#include "settings/known_hosts.h"

// Points at an entry of HostTable. It is set only when a host is chosen and cleared when that host
// is deleted, so it never outlives its record.
HostEntry *LastChosenHost;

// ---------------------------------------------------------------------------
// Connect dialog

static HWND HostList(HWND dlg)
{
    return GetDlgItem(dlg, IDC_HOSTLIST);
}

// The selected host, or NULL when the list has no selection.
static HostEntry *SelectedHost(HWND dlg, int *index)
{
    LRESULT sel = SendMessageA(HostList(dlg), LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR)
        return NULL;
    if (index)
        *index = (int)sel;
    // The item data is the pointer AddHostItem attached; the list box does not own it.
    LRESULT data = SendMessageA(HostList(dlg), LB_GETITEMDATA, sel, 0);
    return data == LB_ERR ? NULL : (HostEntry *)data;
}

// Adds a host under its description; the list box finds its sorted place.
static int AddHostItem(HWND dlg, HostEntry *host)
{
    LRESULT index = SendMessageA(HostList(dlg), LB_ADDSTRING, 0, (LPARAM)host->Name);
    // Both failures give -1, so callers only need to test for index >= 0.
    if (index == LB_ERR || index == LB_ERRSPACE)
        return -1;
    SendMessageA(HostList(dlg), LB_SETITEMDATA, index, (LPARAM)host);
    return (int)index;
}

static void UpdateConnectButtons(HWND dlg)
{
    // Export is left enabled; without a selection OnExportHost simply returns.
    BOOL selected = SendMessageA(HostList(dlg), LB_GETCURSEL, 0, 0) != LB_ERR;
    EnableWindow(GetDlgItem(dlg, IDC_CONNECTHOST), selected);
    EnableWindow(GetDlgItem(dlg, IDC_DELETEHOST), selected);
    EnableWindow(GetDlgItem(dlg, IDC_HOSTPROPERTIES), selected);
    // A button just disabled under the focus leaves the keyboard nowhere
    // (Esc included): hand the focus to New..., which is always enabled.
    HWND focus = GetFocus();
    // When nothing has the focus, the keyboard counts as stranded only if this dialog is the
    // active window.
    bool stranded = focus ? IsChild(dlg, focus) && !IsWindowEnabled(focus) : GetActiveWindow() == dlg;
    if (stranded)
        SendMessageA(dlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dlg, IDC_NEWHOST), TRUE);
}

// Lists the host in its sorted place and selects it.
static void ListAndSelectHost(HWND dlg, HostEntry *host)
{
    int index = AddHostItem(dlg, host);
    if (index >= 0)
        SendMessageA(HostList(dlg), LB_SETCURSEL, index, 0);
    UpdateConnectButtons(dlg);
}

static void SelectLastChosenHost(HWND dlg)
{
    HWND list = HostList(dlg);
    if (SendMessageA(list, LB_GETCOUNT, 0, 0) <= 0)
        return;
    LRESULT index = LB_ERR;
    if (LastChosenHost)
        index = SendMessageA(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)LastChosenHost->Name);
    SendMessageA(list, LB_SETCURSEL, index == LB_ERR ? 0 : index, 0);
}

static BOOL OnConnectInit(HWND dlg)
{
    CenterWindowOnParent(GetParent(dlg), dlg);
    SendMessageA(HostList(dlg), LB_RESETCONTENT, 0, 0);
    // Bounded by both the count and the table size; empty slots are skipped.
    for (int i = 0; i < HostCount && i < HOST_TABLE_SIZE; i++)
        if (HostTable[i])
            AddHostItem(dlg, HostTable[i]);
    SelectLastChosenHost(dlg);
    UpdateConnectButtons(dlg);
    return TRUE;
}

static void OnConnectChoose(HWND dlg)
{
    HostEntry *host = SelectedHost(dlg, NULL);
    if (!host)
        return;
    // Must be set before EndDialog, because RunConnectDialog reads it once the dialog returns.
    LastChosenHost = host;
    EndDialog(dlg, IDOK);
}

static void OnNewHost(HWND dlg)
{
    // Checked before allocating or opening the editor, so a full table never reaches SaveHost.
    if (HostCount >= HOST_TABLE_SIZE) {
        ErrorBox(dlg, IDS_HOST_LIST_FULL);
        return;
    }
    // LPTR zero-fills the record, so every string field starts out empty.
    HostEntry *host = (HostEntry *)LocalAlloc(LPTR, sizeof(HostEntry));
    if (!host)
        return;
    host->HostType = HOST_SERIAL;
    host->TermType = TERM_KORVAN;
    // 23 is Telnet's port. ProposeSshPort changes it to 22 only if the user picks SSH while the
    // field still reads 23.
    host->NetworkPort = 23;
    if (!RunHostPropertiesDialog(dlg, host)) {
        LocalFree(host);
        return;
    }
    // Stored before it is added to the table, so the rollback below only has a stored copy to
    // undo.
    if (!SaveHost(host)) {
        ErrorBox(dlg, IDS_CANT_STORE_HOST);
        LocalFree(host);
        return;
    }
    if (!AddHostToTable(host)) {
        // Stored but no room in memory: take it out of the registry again.
        DeleteStoredHost(host);
        LocalFree(host);
        return;
    }
    ListAndSelectHost(dlg, host);
}

static void OnDeleteHost(HWND dlg)
{
    int index;
    HostEntry *host = SelectedHost(dlg, &index);
    if (!host || !ConfirmBox(dlg, IDS_CONFIRM_DELETE_HOST))
        return;
    HWND list = HostList(dlg);
    SendMessageA(list, LB_DELETESTRING, index, 0);
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    // The selection moves to the item that now sits at the deleted index, or to the new last item.
    // For example, deleting index 2 of 3 leaves a count of 2 and selects index 1.
    if (count > 0)
        SendMessageA(list, LB_SETCURSEL, index < count ? index : count - 1, 0);
    // Removed from storage and the table before it is freed. The last-chosen pointer is cleared as
    // well, so RunConnectDialog can never return a freed record.
    DeleteStoredHost(host);
    RemoveHostFromTable(host);
    if (LastChosenHost == host)
        LastChosenHost = NULL;
    LocalFree(host);
    UpdateConnectButtons(dlg);
}

static void OnHostProperties(HWND dlg)
{
    int index;
    HostEntry *host = SelectedHost(dlg, &index);
    // A cancelled edit changes nothing, because StoreHostFields writes the record only on OK.
    if (!host || !RunHostPropertiesDialog(dlg, host))
        return;
    // Add it again so that a changed description finds its sorted place.
    SendMessageA(HostList(dlg), LB_DELETESTRING, index, 0);
    ListAndSelectHost(dlg, host);
    // The list is updated before the save is tried, so a failed save still leaves the in-memory
    // record and the list showing the edit.
    if (!SaveHost(host))
        ErrorBox(dlg, IDS_CANT_STORE_HOST);
}

// Characters a file name cannot hold become '_', so that any description
// can be proposed to the Save As dialog.
static void MakeFileName(char *name)
{
    // Runs over the whole proposed name, extension included, and keeps the dot. For example,
    // "Main: HQ.KVD" becomes "Main_ HQ.KVD".
    for (; *name; name++)
        if (strchr("\\/:*?\"<>|", *name) || (unsigned char)*name < 32)
            *name = '_';
}

static void OnExportHost(HWND dlg)
{
    HostEntry *host = SelectedHost(dlg, NULL);
    if (!host)
        return;

    char filter[132];
    // Zero-filling the buffer and copying at most size-2 bytes leaves at least two NULs at the
    // end. Once each '|' becomes a NUL, the result is the NUL-separated, double-NUL-ended list
    // that OPENFILENAME expects; for example, "A|*.x|" turns into "A\0*.x\0\0".
    memset(filter, 0, sizeof filter);
    lstrcpynA(filter, LoadResString(IDS_HOST_FILE_FILTER), sizeof filter - 2);
    for (char *p = filter; *p; p++)
        if (*p == '|')
            *p = 0;

    char path[MAX_PATH];
    _snprintf(path, sizeof path, "%s.KVD", host->Name);
    // _snprintf leaves the buffer unterminated when it truncates, so the last byte is set to NUL
    // by hand.
    path[sizeof path - 1] = 0;
    MakeFileName(path);

    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    // The same buffer proposes the file name going in and receives the chosen path coming out.
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrDefExt = "KVD";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileNameA(&ofn))
        return;
    if (!WriteHostFile(host, path))
        ErrorBox(dlg, IDS_CANT_SAVE_HOST_FILE);
}

static void OnConnectCommand(HWND dlg, int id, int code)
{
    switch (id) {
    case IDC_HOSTLIST:
        if (code == LBN_SELCHANGE)
            UpdateConnectButtons(dlg);
        else if (code == LBN_DBLCLK)
            OnConnectChoose(dlg);
        break;
    case IDC_CONNECTHOST:
        OnConnectChoose(dlg);
        break;
    case IDC_NEWHOST:
        OnNewHost(dlg);
        break;
    case IDC_DELETEHOST:
        OnDeleteHost(dlg);
        break;
    case IDC_HOSTPROPERTIES:
        OnHostProperties(dlg);
        break;
    case IDC_EXPORTHOST:
        OnExportHost(dlg);
        break;
    // There is no IDOK case; the dialog ends with OK only through OnConnectChoose, which needs a
    // selected host.
    case IDCANCEL:
        EndDialog(dlg, IDCANCEL);
        break;
    }
}

static INT_PTR CALLBACK ConnectDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnConnectInit(dlg);
    case WM_COMMAND:
        OnConnectCommand(dlg, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

HostEntry *RunConnectDialog(HWND owner)
{
    INT_PTR result = DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_CONNECT), owner, ConnectDlgProc, 0);
    // A cancel, or a DialogBoxParamA failure that returns -1, gives NULL.
    return result == IDOK ? LastChosenHost : NULL;
}

// ---------------------------------------------------------------------------
// Host Properties dialog

static HostEntry *EditedHost(HWND dlg)
{
    // Holds the record stored by OnHostPropsInit; it reads 0 before WM_INITDIALOG.
    return (HostEntry *)GetWindowLongPtrA(dlg, DWLP_USER);
}

static int SelectedConnectionType(HWND dlg)
{
    LRESULT sel = SendDlgItemMessageA(dlg, IDC_CONNTYPE, CB_GETCURSEL, 0, 0);
    return sel == CB_ERR ? -1 : (int)sel;
}

// Leading decimal digits after blanks, of at most 15 characters.
static DWORD ReadFieldNumber(HWND dlg, int id)
{
    // 16 bytes hold at most 15 characters plus the terminator.
    char text[16];
    ReadTrimmedText(dlg, id, text, sizeof text);
    return LeadingNumber(text);
}

static void ApplyConnectionTypeRules(HWND dlg)
{
    int type = SelectedConnectionType(dlg);
    BOOL ssh = type == HOST_SSH;
    BOOL network = type == HOST_TELNET || ssh;
    HWND address = GetDlgItem(dlg, IDC_ADDRESS);
    EnableWindow(address, type == HOST_MODEM || network);
    // The address field's label is taken to be the control just before it in the dialog's window
    // order.
    SetWindowTextA(GetWindow(address, GW_HWNDPREV), LoadResString(network ? IDS_HOST_NAME : IDS_PHONE_NUMBER));
    EnableWindow(GetDlgItem(dlg, IDC_NETWORKPORT), network);
    EnableWindow(GetDlgItem(dlg, IDC_AUTOLOGINUSER), network);
    EnableWindow(GetDlgItem(dlg, IDC_AUTOLOGINPASSWORD), network);
    EnableWindow(GetDlgItem(dlg, IDC_APPLICATIONDATA), network);
    EnableWindow(GetDlgItem(dlg, IDC_SSH_KEYFILE), ssh);
    EnableWindow(GetDlgItem(dlg, IDC_SSH_BROWSE), ssh);
    EnableWindow(GetDlgItem(dlg, IDC_SSH_FORGETKEYS), ssh);
}

// SSH chosen while the port is still Telnet's: SSH's own port is proposed.
static void ProposeSshPort(HWND dlg)
{
    // Only an exact 23 is replaced, so any port the user typed is kept. It runs after
    // ApplyConnectionTypeRules on the same selection change.
    if (SelectedConnectionType(dlg) == HOST_SSH && ReadFieldNumber(dlg, IDC_NETWORKPORT) == 23)
        SetNumberText(dlg, IDC_NETWORKPORT, 22);
}

static void BrowseKeyFile(HWND dlg)
{
    char filter[132];
    memset(filter, 0, sizeof filter);
    lstrcpynA(filter, LoadResString(IDS_SSH_KEY_FILE_FILTER), sizeof filter - 2);
    for (char *p = filter; *p; p++)
        if (*p == '|')
            *p = 0;
    char path[MAX_PATH];
    // Whatever the field already holds is offered as the starting file name.
    ReadTrimmedText(dlg, IDC_SSH_KEYFILE, path, sizeof path);
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&ofn))
        SetLimitedText(dlg, IDC_SSH_KEYFILE, path, MAX_PATH - 1);
}

// Forgets the keys of the host name and port as the fields show them.
static void ForgetHostKeys(HWND dlg)
{
    // Sized like HostEntry::Address, so it can take whatever the record holds.
    char address[sizeof ((HostEntry *)0)->Address];
    ReadTrimmedText(dlg, IDC_ADDRESS, address, sizeof address);
    DWORD port = ReadFieldNumber(dlg, IDC_NETWORKPORT);
    // With an empty address the dialog beeps, focuses the field and forgets nothing.
    if (!address[0]) {
        SetFocus(GetDlgItem(dlg, IDC_ADDRESS));
        MessageBeep(MB_OK);
        return;
    }
    // The field values are used, not the stored record, so unsaved edits choose which keys are
    // forgotten. An empty port field gives port 0.
    ForgetKnownHostKeys(address, port);
    char where[96];
    _snprintf(where, sizeof where, "%s:%lu", address, (unsigned long)port);
    where[sizeof where - 1] = 0;
    char *text = FormatResMessage(IDS_SSH_KEYS_FORGOTTEN, where);
    // The message text is released with LocalFree below; if formatting fails, an empty message is
    // shown instead.
    CenteredMessageBox(dlg, text ? text : "", LoadResString(IDS_STATUS), MB_OK | MB_ICONASTERISK);
    if (text)
        LocalFree(text);
}

static BOOL OnHostPropsInit(HWND dlg, HostEntry *host)
{
    // Stored first, so every later handler can reach the record through EditedHost.
    SetWindowLongPtrA(dlg, DWLP_USER, (LONG_PTR)host);
    CenterWindowOnParent(GetParent(dlg), dlg);
    // The title depends on whether the record is already stored: an existing host shows
    // "properties", a new one shows "new host".
    SetWindowTextA(dlg, LoadResString(HostIsStored(host) ? IDS_HOST_PROPERTIES : IDS_NEW_HOST));

    SetLimitedText(dlg, IDC_DESCRIPTION, host->Name, 31);

    HWND type = GetDlgItem(dlg, IDC_CONNTYPE);
    SendMessageA(type, CB_RESETCONTENT, 0, 0);
    // The order is IDS_SERIAL + 0..2 and then IDS_SSH, so each combo position equals the HostType
    // value selected here.
    for (int i = 0; i < 3; i++)
        SendMessageA(type, CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_SERIAL + i));
    SendMessageA(type, CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_SSH));
    SendMessageA(type, CB_SETCURSEL, host->HostType, 0);

    SetLimitedText(dlg, IDC_ADDRESS, host->Address, 63);

    // Five digits allow values up to 99999, so StoreHostFields still range-checks the port.
    SendDlgItemMessageA(dlg, IDC_NETWORKPORT, EM_LIMITTEXT, 5, 0);
    SetNumberText(dlg, IDC_NETWORKPORT, host->NetworkPort);

    HWND term = GetDlgItem(dlg, IDC_TERMTYPE);
    SendMessageA(term, CB_RESETCONTENT, 0, 0);
    SendMessageA(term, CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_KORVAN));
    SendMessageA(term, CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_VT100));
    SendMessageA(term, CB_SETCURSEL, host->TermType, 0);

    SetLimitedText(dlg, IDC_AUTOLOGINUSER, host->AutoLoginUser, 31);
    SetLimitedText(dlg, IDC_AUTOLOGINPASSWORD, host->AutoLoginPassword, 31);
    SetLimitedText(dlg, IDC_APPLICATIONDATA, host->ApplicationData, 63);
    SetLimitedText(dlg, IDC_SSH_KEYFILE, host->PrivateKeyFile, MAX_PATH - 1);

    SetLimitedText(dlg, IDC_LOGFILE, host->LogFile, 127);
    HWND kind = GetDlgItem(dlg, IDC_LOGKIND);
    SendMessageA(kind, CB_RESETCONTENT, 0, 0);
    SendMessageA(kind, CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_LOG_KIND_RAW));
    SendMessageA(kind, CB_ADDSTRING, 0, (LPARAM)LoadResString(IDS_LOG_KIND_TEXT));
    // Any LogKind other than 1 is shown as raw.
    SendMessageA(kind, CB_SETCURSEL, host->LogKind == 1 ? 1 : 0, 0);

    // Enables only the fields that fit the loaded connection type and sets the address label to
    // match.
    ApplyConnectionTypeRules(dlg);
    return TRUE;
}

static bool DescriptionTaken(const HostEntry *self, const char *name)
{
    for (int i = 0; i < HostCount && i < HOST_TABLE_SIZE; i++)
        if (HostTable[i] && HostTable[i] != self && SameTextIgnoringCase(HostTable[i]->Name, name))
            return true;
    return false;
}

static bool RefuseField(HWND dlg, int id, UINT message)
{
    // Focus is set before the error box, so the user lands on the bad field once the box closes.
    // The false result lets callers return this call directly.
    SetFocus(GetDlgItem(dlg, id));
    ErrorBox(dlg, message);
    return false;
}

// Checks the fields in order into a working copy; the record changes only
// when every check has passed.
static bool StoreHostFields(HWND dlg, HostEntry *host)
{
    // Every refusal below returns before the copy is written back, so a failed check leaves the
    // record untouched.
    HostEntry work = *host;

    ReadTrimmedText(dlg, IDC_DESCRIPTION, work.Name, sizeof work.Name);
    if (!work.Name[0])
        return RefuseField(dlg, IDC_DESCRIPTION, IDS_MISSING_DESCRIPTION);
    if (DescriptionTaken(host, work.Name))
        return RefuseField(dlg, IDC_DESCRIPTION, IDS_DUPLICATE_DESCRIPTION);

    int type = SelectedConnectionType(dlg);
    // With no selection (-1), the host keeps its old type.
    if (type >= 0)
        work.HostType = (DWORD)type;
    ReadTrimmedText(dlg, IDC_ADDRESS, work.Address, sizeof work.Address);
    // A serial host may have an empty address; modem hosts need a phone number, and Telnet and SSH
    // hosts need a host name.
    if (!work.Address[0] && work.HostType == HOST_MODEM)
        return RefuseField(dlg, IDC_ADDRESS, IDS_MISSING_PHONE);
    if (!work.Address[0] && (work.HostType == HOST_TELNET || work.HostType == HOST_SSH))
        return RefuseField(dlg, IDC_ADDRESS, IDS_MISSING_HOST_NAME);

    DWORD port = ReadFieldNumber(dlg, IDC_NETWORKPORT);
    // The check applies to every type, serial included. An empty field reads 0 and is refused.
    if (port < 1 || port > 65535)
        return RefuseField(dlg, IDC_NETWORKPORT, IDS_INVALID_PORT);
    work.NetworkPort = port;

    // Without a selection the host keeps its terminal type.
    LRESULT term = SendDlgItemMessageA(dlg, IDC_TERMTYPE, CB_GETCURSEL, 0, 0);
    if (term != CB_ERR)
        work.TermType = (DWORD)term;
    ReadTrimmedText(dlg, IDC_AUTOLOGINUSER, work.AutoLoginUser, sizeof work.AutoLoginUser);
    ReadTrimmedText(dlg, IDC_AUTOLOGINPASSWORD, work.AutoLoginPassword, sizeof work.AutoLoginPassword);
    ReadTrimmedText(dlg, IDC_APPLICATIONDATA, work.ApplicationData, sizeof work.ApplicationData);
    ReadTrimmedText(dlg, IDC_SSH_KEYFILE, work.PrivateKeyFile, sizeof work.PrivateKeyFile);
    ReadTrimmedText(dlg, IDC_LOGFILE, work.LogFile, sizeof work.LogFile);
    work.LogKind = SendDlgItemMessageA(dlg, IDC_LOGKIND, CB_GETCURSEL, 0, 0) == 1 ? 1 : 0;

    *host = work;
    return true;
}

static void OnHostPropsCommand(HWND dlg, int id, int code)
{
    switch (id) {
    case IDC_CONNTYPE:
        // The field rules are applied first, then the SSH port proposal, both for the newly
        // selected type.
        if (code == CBN_SELCHANGE) {
            ApplyConnectionTypeRules(dlg);
            ProposeSshPort(dlg);
        }
        break;
    case IDC_SSH_BROWSE:
        BrowseKeyFile(dlg);
        break;
    case IDC_SSH_FORGETKEYS:
        ForgetHostKeys(dlg);
        break;
    case IDOK:
        // When a check fails, the dialog stays open with the focus on the refused field.
        if (StoreHostFields(dlg, EditedHost(dlg)))
            EndDialog(dlg, IDOK);
        break;
    case IDCANCEL:
        EndDialog(dlg, IDCANCEL);
        break;
    }
}

static INT_PTR CALLBACK HostPropsDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        // lParam carries the record passed to DialogBoxParamA.
        return OnHostPropsInit(dlg, (HostEntry *)lParam);
    case WM_COMMAND:
        OnHostPropsCommand(dlg, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

bool RunHostPropertiesDialog(HWND owner, HostEntry *host)
{
    // A NULL record never opens the dialog and counts as cancelled.
    if (!host)
        return false;
    return DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_HOSTPROPS), owner, HostPropsDlgProc, (LPARAM)host) == IDOK;
}
