// The dialogs of SSH connections: host key questions and secrets.
#include <winsock.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "comm/ssh_prompts.h"
#include "comm/ssh.h"
#include "app/msgbox.h"
#include "app/startup.h"
#include "res/resource.h"
#include "settings/hosts.h"

enum { PROMPT_TEXT_MAX = 1024 };

// Texts from the host are UTF-8 of any length: shown cut, never trusted.
static void SetUtf8Text(HWND dlg, int id, const char *text)
{
    WCHAR wide[PROMPT_TEXT_MAX];
    wide[0] = 0;
    if (text) {
        char cut[PROMPT_TEXT_MAX];
        lstrcpynA(cut, text, sizeof cut);
        if (MultiByteToWideChar(CP_UTF8, 0, cut, -1, wide, PROMPT_TEXT_MAX) <= 0)
            wide[0] = 0;
        wide[PROMPT_TEXT_MAX - 1] = 0;
    }
    SetDlgItemTextW(dlg, id, wide);
}

static void SetFormattedText(HWND dlg, int id, UINT textId, const char *insert)
{
    char *text = FormatResMessage(textId, insert);
    SetDlgItemTextA(dlg, id, text ? text : "");
    if (text)
        LocalFree(text);
}

static INT_PTR CALLBACK HostKeyDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        const SshPrompt *prompt = (const SshPrompt *)lParam;
        CenterWindowOnParent(GetParent(dlg), dlg);
        char where[96];
        _snprintf(where, sizeof where, "%s:%lu", prompt->host, (unsigned long)prompt->port);
        where[sizeof where - 1] = 0;
        SetFormattedText(dlg, IDC_SSH_KEYHOST, IDS_SSH_UNKNOWN_HOST, where);
        SetDlgItemTextA(dlg, IDC_SSH_KEYTYPE, prompt->keyType);
        SetDlgItemTextA(dlg, IDC_SSH_FINGERPRINT, prompt->fingerprint);
        // Trusting takes a deliberate choice: Cancel has the focus.
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        return FALSE;
    }
    if (msg == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dlg, SSH_ANSWER_OK);
            return TRUE;
        case IDC_SSH_ONCE:
            EndDialog(dlg, SSH_ANSWER_ONCE);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, SSH_ANSWER_CANCEL);
            return TRUE;
        }
    }
    return FALSE;
}

static void ShowKeyChanged(HWND owner, const SshPrompt *prompt)
{
    char where[96];
    _snprintf(where, sizeof where, "%s:%lu", prompt->host, (unsigned long)prompt->port);
    where[sizeof where - 1] = 0;
    char *warning = FormatResMessage(IDS_SSH_KEY_CHANGED, where);
    char text[2048];
    _snprintf(text, sizeof text, "%s\n\n%s %s\n%s %s %s", warning ? warning : "", LoadResString(IDS_SSH_STORED_KEY),
              prompt->storedFingerprint, LoadResString(IDS_SSH_OFFERED_KEY), prompt->keyType, prompt->fingerprint);
    text[sizeof text - 1] = 0;
    if (warning)
        LocalFree(warning);
    MessageBeep(MB_ICONHAND);
    CenteredMessageBox(owner, text, LoadResString(IDS_SSH_WARNING), MB_OK | MB_ICONHAND);
}

static INT_PTR CALLBACK SecretDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SshPrompt *prompt = (SshPrompt *)GetWindowLongPtrA(dlg, DWLP_USER);
    if (msg == WM_INITDIALOG) {
        prompt = (SshPrompt *)lParam;
        SetWindowLongPtrA(dlg, DWLP_USER, (LONG_PTR)prompt);
        CenterWindowOnParent(GetParent(dlg), dlg);
        SetWindowTextA(dlg, LoadResString(IDS_SSH_LOGIN_CAPTION));
        HWND answer = GetDlgItem(dlg, IDC_SSH_ANSWER);
        SendMessageA(answer, EM_LIMITTEXT, prompt->answerSize > 4 ? prompt->answerSize / 4 : 1, 0);
        if (prompt->kind == SSH_ASK_PASSPHRASE) {
            SetFormattedText(dlg, IDC_SSH_PROMPT, IDS_SSH_PASSPHRASE_PROMPT, prompt->title);
        } else if (prompt->kind == SSH_ASK_PASSWORD) {
            SetFormattedText(dlg, IDC_SSH_PROMPT, IDS_SSH_PASSWORD_PROMPT, prompt->title);
        } else {
            // The host's name for the questions, then its instruction.
            const char *title = prompt->title ? prompt->title : "";
            const char *instruction = prompt->instruction ? prompt->instruction : "";
            char both[PROMPT_TEXT_MAX];
            _snprintf(both, sizeof both, "%s%s%s", title, title[0] && instruction[0] ? "\r\n" : "", instruction);
            both[sizeof both - 1] = 0;
            SetUtf8Text(dlg, IDC_SSH_INSTRUCTION, both);
            SetUtf8Text(dlg, IDC_SSH_PROMPT, prompt->text);
            if (prompt->echo)
                SendMessageA(answer, EM_SETPASSWORDCHAR, 0, 0);
        }
        SetFocus(answer);
        return FALSE;
    }
    if (msg == WM_COMMAND && prompt) {
        switch (LOWORD(wParam)) {
        case IDOK: {
            WCHAR wide[256];
            int n = GetDlgItemTextW(dlg, IDC_SSH_ANSWER, wide, 256);
            wide[n >= 0 && n < 256 ? n : 0] = 0;
            if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, prompt->answer, (int)prompt->answerSize, NULL, NULL) <= 0)
                prompt->answer[0] = 0;
            SecureZeroMemory(wide, sizeof wide);
            // The edit control's own copy goes too.
            SetDlgItemTextA(dlg, IDC_SSH_ANSWER, "");
            EndDialog(dlg, SSH_ANSWER_OK);
            return TRUE;
        }
        case IDCANCEL:
            SetDlgItemTextA(dlg, IDC_SSH_ANSWER, "");
            EndDialog(dlg, SSH_ANSWER_CANCEL);
            return TRUE;
        }
    }
    return FALSE;
}

void RunSshPrompt(HWND owner, SshPrompt *prompt)
{
    if (!prompt)
        return;
    prompt->result = SSH_ANSWER_CANCEL;
    switch (prompt->kind) {
    case SSH_ASK_NEW_KEY: {
        INT_PTR r = DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_SSH_HOSTKEY), owner, HostKeyDlgProc, (LPARAM)prompt);
        prompt->result = r > 0 ? (DWORD)r : (DWORD)SSH_ANSWER_CANCEL;
        break;
    }
    case SSH_ASK_KEY_CHANGED:
        ShowKeyChanged(owner, prompt);
        break;
    case SSH_ASK_PASSPHRASE:
    case SSH_ASK_PASSWORD:
    case SSH_ASK_KBDINT:
        if (!prompt->answer || prompt->answerSize == 0)
            return;
        prompt->answer[0] = 0;
        if (DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_SSH_SECRET), owner, SecretDlgProc, (LPARAM)prompt) ==
            SSH_ANSWER_OK)
            prompt->result = SSH_ANSWER_OK;
        break;
    default:
        break;
    }
}

UINT SshFailureTextId(DWORD error)
{
    switch (error) {
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSANO_RECOVERY:
    case WSATRY_AGAIN:
        return IDS_HOST_NOT_FOUND;
    case WSAECONNREFUSED:
        return IDS_HOST_REFUSED;
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
    case WSAETIMEDOUT:
        return IDS_HOST_UNREACHABLE;
    case SSH_ERROR_AUTH:
        return IDS_SSH_AUTH_FAILED;
    case SSH_ERROR_PASSWORDS:
        return IDS_SSH_PASSWORD_TRIES;
    case SSH_ERROR_KEY_FILE:
        return IDS_SSH_KEY_FILE_BAD;
    case SSH_ERROR_CANCELLED:
        return 0;
    default:
        return IDS_SSH_FAILED;
    }
}

void ShowSshConnectFailure(HWND owner, const HostEntry *host, DWORD error)
{
    UINT textId = SshFailureTextId(error);
    if (!textId)
        return;
    const char *insert = "";
    if (host)
        insert = textId == IDS_SSH_KEY_FILE_BAD ? host->PrivateKeyFile : host->Address;
    char *text = FormatResMessage(textId, insert);
    CenteredMessageBox(owner, text ? text : "", LoadResString(IDS_ERROR), MB_OK | MB_ICONHAND);
    if (text)
        LocalFree(text);
}
