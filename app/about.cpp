#include "app/about.h"
#include <stdio.h>
#include "app/msgbox.h"
#include "app/startup.h"
#include "res/resource.h"

static const char *const VersionBlock = "040904B0";

// The returned pointer points into info, so it is valid only while info stays allocated.
static const char *QueryVersionString(void *info, const char *name)
{
    char path[64];
    _snprintf(path, sizeof path, "\\StringFileInfo\\%s\\%s", VersionBlock, name);
    // _snprintf leaves the buffer unterminated when the text fills it, hence the forced
    // terminator.
    path[sizeof path - 1] = 0;
    void *value = NULL;
    UINT length = 0;
    if (!VerQueryValueA(info, path, &value, &length) || !value)
        return NULL;
    return (const char *)value;
}

// Without a version resource in module the placeholders stay.
static bool FillVersionTexts(HWND dialog, HMODULE module)
{
    char file[MAX_PATH + 1];
    DWORD got = GetModuleFileNameA(module, file, MAX_PATH);
    // A result of MAX_PATH means the name may have been cut, so the file would not be the module's
    // own.
    if (!got || got >= MAX_PATH)
        return false;
    file[got] = 0;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    if (!size)
        return false;
    void *info = LocalAlloc(LPTR, size);
    if (!info)
        return false;
    if (!GetFileVersionInfoA(file, 0, size, info)) {
        LocalFree(info);
        return false;
    }
    const char *version = QueryVersionString(info, "ProductVersion");
    if (version) {
        char *text = FormatResMessage(IDS_VERSION, version);
        // If formatting yields nothing, the control is emptied rather than keeping its template
        // text.
        SetDlgItemTextA(dialog, IDC_VERSIONTEXT, text ? text : "");
        if (text)
            LocalFree(text);
    }
    const char *copyright = QueryVersionString(info, "LegalCopyright");
    if (copyright)
        SetDlgItemTextA(dialog, IDC_COPYRIGHTTEXT, copyright);
    // Both queried strings point into info, so it is freed only after both controls are set.
    LocalFree(info);
    return true;
}

static BOOL OnAboutInit(HWND dialog)
{
    CenterWindowOnParent(GetParent(dialog), dialog);
    // The result is ignored: without version data the dialog still opens with its template texts.
    FillVersionTexts(dialog, AppInstance);
    return TRUE;
}

static INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnAboutInit(dialog);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void ShowAboutBox(HWND owner)
{
    DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutDlgProc, 0);
}
