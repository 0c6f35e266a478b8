// The Connect and Host Properties dialog templates as compiled, in both
// languages: sizes, font, control ids, classes, texts, positions and styles;
// and for every dialog of the program, that its texts fit their controls.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "app/startup.h"
#include "res/resource.h"

namespace {

// One control read from a DLGITEMTEMPLATE.
struct Item {
    DWORD style;
    int x, y, cx, cy;
    int id;
    // Stays 0 when the class is given by name and not by ordinal.
    int classAtom; // 0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x85 combo box
    // Empty when the text is an ordinal, such as an icon id.
    std::string text;
};

// The fixed part of a classic DLGTEMPLATE, plus its caption, font and controls, in template order.
struct Template {
    DWORD style;
    int cx, cy;
    std::string caption;
    int pointSize;
    std::string face;
    std::vector<Item> items;
};

std::string Narrow(const WCHAR *text)
{
    // Converts to the ANSI code page in a 256-byte buffer. Only short dialog texts are expected
    // here.
    char out[256] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, NULL, NULL);
    return out;
}

// A name or ordinal field; returns the ordinal (or 0) and the text.
const WORD *ReadNameOrOrdinal(const WORD *p, int *ordinal, std::string *text)
{
    *ordinal = 0;
    // 0xFFFF marks an ordinal in the next word. In that case text is left as it was.
    if (*p == 0xFFFF) {
        *ordinal = p[1];
        return p + 2;
    }
    if (text)
        *text = Narrow((const WCHAR *)p);
    // Skips past the NUL-terminated UTF-16 string, including its terminator.
    while (*p)
        p++;
    return p + 1;
}

bool LoadTemplate(int id, WORD language, Template *t)
{
    // Exact language only, with no fallback, so a missing translation returns false.
    HRSRC found = FindResourceExA(AppInstance, (LPCSTR)RT_DIALOG, MAKEINTRESOURCEA(id), language);
    if (!found)
        return false;
    const DLGTEMPLATE *dlg = (const DLGTEMPLATE *)LockResource(LoadResource(AppInstance, found));
    t->style = dlg->style;
    t->cx = dlg->cx;
    t->cy = dlg->cy;
    // After the fixed header come three variable fields: menu, class and caption.
    const WORD *p = (const WORD *)(dlg + 1);
    int ordinal;
    p = ReadNameOrOrdinal(p, &ordinal, NULL); // menu
    p = ReadNameOrOrdinal(p, &ordinal, NULL); // class
    p = ReadNameOrOrdinal(p, &ordinal, &t->caption);
    t->pointSize = 0;
    if (dlg->style & DS_SETFONT) {
        // The point size and face name are present only when DS_SETFONT is set.
        t->pointSize = *p++;
        p = ReadNameOrOrdinal(p, &ordinal, &t->face);
    }
    for (int i = 0; i < dlg->cdit; i++) {
        // Every control record starts on a 4-byte boundary. For example, a pointer ending in 0x2A
        // is rounded up to 0x2C.
        p = (const WORD *)(((ULONG_PTR)p + 3) & ~(ULONG_PTR)3);
        const DLGITEMTEMPLATE *it = (const DLGITEMTEMPLATE *)p;
        Item item;
        item.style = it->style;
        item.x = it->x;
        item.y = it->y;
        item.cx = it->cx;
        item.cy = it->cy;
        item.id = it->id;
        p = (const WORD *)(it + 1);
        p = ReadNameOrOrdinal(p, &item.classAtom, NULL);
        int textOrdinal;
        p = ReadNameOrOrdinal(p, &textOrdinal, &item.text);
        // The first word gives the byte count of the creation data that follows, and that data is
        // skipped.
        WORD extra = *p++;
        p = (const WORD *)((const BYTE *)p + extra);
        t->items.push_back(item);
    }
    return true;
}

const Item *FindItem(const Template &t, int id)
{
    for (const Item &item : t.items)
        if (item.id == id)
            return &item;
    return NULL;
}

// The control just before another in the template (its label).
const Item *ItemBefore(const Template &t, int id)
{
    // Starts at index 1 because the first control has nothing before it. Returns NULL when the id
    // is first or absent.
    for (size_t i = 1; i < t.items.size(); i++)
        if (t.items[i].id == id)
            return &t.items[i - 1];
    return NULL;
}

const WORD English = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const WORD French = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);

// Size and caption are per dialog. The 8-point MS Sans Serif font and the modal popup frame are
// required of every dialog checked with this.
void ExpectDialogFrame(const Template &t, int cx, int cy, const char *caption)
{
    EXPECT_EQ(t.cx, cx);
    EXPECT_EQ(t.cy, cy);
    EXPECT_EQ(t.caption, caption);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.face, "MS Sans Serif");
    EXPECT_EQ(t.style & (DS_MODALFRAME | WS_CAPTION | WS_SYSMENU | WS_POPUP),
              (DWORD)(DS_MODALFRAME | WS_CAPTION | WS_SYSMENU | WS_POPUP));
}

struct ConnectRow {
    int id;
    int classAtom;
    const char *english, *french;
    int x, y, cx, cy;
};

TEST(DialogResources, ConnectDialogInBothLanguages)
{
    static const ConnectRow rows[] = {
        { IDC_HOSTLIST, 0x83, "", "", 7, 18, 125, 115 },
        { IDC_CONNECTHOST, 0x80, "&Connect", "&Connexion", 140, 18, 50, 14 },
        { IDC_NEWHOST, 0x80, "&New...", "&Nouveau...", 140, 37, 50, 14 },
        { IDC_DELETEHOST, 0x80, "&Delete...", "&Supprimer...", 140, 56, 50, 14 },
        { IDC_HOSTPROPERTIES, 0x80, "&Properties...", "&Propri\xe9t\xe9s...", 140, 75, 50, 14 },
        { IDC_EXPORTHOST, 0x80, "&Export...", "&Exporter...", 140, 94, 50, 14 },
        { IDCANCEL, 0x80, "Close", "Fermer", 140, 113, 50, 14 },
    };
    for (WORD language : { English, French }) {
        // Tags every failure inside the loop with the language that was loaded.
        SCOPED_TRACE(language);
        Template t;
        ASSERT_TRUE(LoadTemplate(IDD_CONNECT, language, &t));
        bool french = language == French;
        ExpectDialogFrame(t, 197, 140, french ? "Connexion" : "Connect");
        for (const ConnectRow &r : rows) {
            SCOPED_TRACE(r.id);
            const Item *item = FindItem(t, r.id);
            ASSERT_TRUE(item != NULL);
            EXPECT_EQ(item->classAtom, r.classAtom);
            EXPECT_EQ(item->text, french ? r.french : r.english);
            EXPECT_EQ(item->x, r.x);
            EXPECT_EQ(item->y, r.y);
            EXPECT_EQ(item->cx, r.cx);
            EXPECT_EQ(item->cy, r.cy);
        }
        const Item *label = ItemBefore(t, IDC_HOSTLIST);
        ASSERT_TRUE(label != NULL);
        EXPECT_EQ(label->classAtom, 0x82);
        EXPECT_EQ(label->text, french ? "&Liste des serveurs:" : "&Host List:");
        EXPECT_EQ(label->x, 7);
        EXPECT_EQ(label->y, 7);
        EXPECT_EQ(label->cx, 125);
        EXPECT_EQ(label->cy, 8);
        // The host list must be sorted, report selections, and keep a scroll bar even when it has
        // few entries.
        DWORD list = FindItem(t, IDC_HOSTLIST)->style;
        EXPECT_TRUE(list & LBS_SORT);
        EXPECT_TRUE(list & LBS_NOTIFY);
        EXPECT_TRUE(list & WS_VSCROLL);
        EXPECT_TRUE(list & LBS_DISABLENOSCROLL);
        EXPECT_TRUE(list & LBS_NOINTEGRALHEIGHT);
        // The low four bits hold the button type. Connect must be the default button and Close a
        // plain push button.
        EXPECT_EQ(FindItem(t, IDC_CONNECTHOST)->style & 0x0F, (DWORD)BS_DEFPUSHBUTTON);
        EXPECT_EQ(FindItem(t, IDCANCEL)->style & 0x0F, (DWORD)BS_PUSHBUTTON);
    }
}

struct PropertiesRow {
    int id;
    int classAtom;
    const char *english, *french; // labels
    int y, cx, cy;
    DWORD style; // styles that must be set
};

TEST(DialogResources, HostPropertiesDialogInBothLanguages)
{
    // A style of 0 means the row requires no particular style bits.
    static const PropertiesRow rows[] = {
        { IDC_DESCRIPTION, 0x81, "&Description:", "&Description:", 7, 100, 12, 0 },
        { IDC_CONNTYPE, 0x85, "&Connection type:", "Type de &connexion:", 24, 60, 65, CBS_DROPDOWNLIST },
        { IDC_ADDRESS, 0x81, "&Host name:", "Nom du &serveur:", 41, 100, 12, 0 },
        { IDC_NETWORKPORT, 0x81, "Network p&ort:", "P&ort r\xe9seau:", 59, 25, 12, ES_NUMBER },
        { IDC_TERMTYPE, 0x85, "Terminal emulation:", "Type d'\xe9mulation:", 77, 60, 41, CBS_DROPDOWNLIST },
        { IDC_AUTOLOGINUSER, 0x81, "Auto-login &User:", "&Utilisateur automatique:", 95, 100, 12, 0 },
        { IDC_AUTOLOGINPASSWORD, 0x81, "Auto-login Pass&word:", "&Mot de passe automatique:", 113, 100, 12, ES_PASSWORD },
        { IDC_APPLICATIONDATA, 0x81, "&Application data:", "Donn\xe9""es &application:", 131, 100, 12, 0 },
        { IDC_SSH_KEYFILE, 0x81, "Private &key file:", "Fichier de cl\xe9 &priv\xe9""e:", 149, 100, 12, 0 },
        { IDC_LOGFILE, 0x81, "Session &log:", "&Journal de session:", 185, 64, 12, 0 },
    };
    for (WORD language : { English, French }) {
        SCOPED_TRACE(language);
        Template t;
        ASSERT_TRUE(LoadTemplate(IDD_HOSTPROPS, language, &t));
        bool french = language == French;
        // The French labels are longer: wider labels, fields further right.
        ExpectDialogFrame(t, french ? 213 : 187, 224, french ? "Propri\xe9t\xe9s du serveur" : "Host Properties");
        // A label starts at 7. English labels are 70 wide and end at 77, and fields start at 80.
        // French labels are 95 wide and end at 102, and fields start at 106.
        int fieldX = french ? 106 : 80, labelWidth = french ? 95 : 70;
        for (const PropertiesRow &r : rows) {
            SCOPED_TRACE(r.id);
            const Item *item = FindItem(t, r.id);
            ASSERT_TRUE(item != NULL);
            EXPECT_EQ(item->classAtom, r.classAtom);
            EXPECT_EQ(item->x, fieldX);
            EXPECT_EQ(item->y, r.y);
            EXPECT_EQ(item->cx, r.cx);
            EXPECT_EQ(item->cy, r.cy);
            EXPECT_EQ(item->style & r.style, r.style);
            // None of this dialog's combo boxes may sort, so their entries stay in the order they
            // are added.
            EXPECT_FALSE(item->classAtom == 0x85 && (item->style & CBS_SORT));
            const Item *label = ItemBefore(t, r.id);
            ASSERT_TRUE(label != NULL);
            EXPECT_EQ(label->classAtom, 0x82);
            EXPECT_EQ(label->text, french ? r.french : r.english);
            EXPECT_EQ(label->x, 7);
            // Each label sits 2 units below the top of its field.
            EXPECT_EQ(label->y, r.y + 2);
            EXPECT_EQ(label->cx, labelWidth);
        }
        const Item *ok = FindItem(t, IDOK);
        const Item *cancel = FindItem(t, IDCANCEL);
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok->style & 0x0F, (DWORD)BS_DEFPUSHBUTTON);
        EXPECT_EQ(ok->text, "OK");
        EXPECT_EQ(cancel->text, french ? "Annuler" : "Cancel");
        // The 50-wide buttons with a 16 gap span 116 units and are centred. For example, (187 -
        // 116) / 2 = 35 in English and (213 - 116) / 2 = 48 in French, with Cancel 66 units
        // further right.
        EXPECT_EQ(ok->x, french ? 48 : 35);
        EXPECT_EQ(cancel->x, french ? 114 : 101);
        EXPECT_EQ(ok->y, 203);
        EXPECT_EQ(cancel->y, 203);
        const Item *browse = FindItem(t, IDC_SSH_BROWSE);
        const Item *forget = FindItem(t, IDC_SSH_FORGETKEYS);
        ASSERT_TRUE(browse && forget);
        EXPECT_EQ(browse->text, french ? "Pa&rcourir..." : "&Browse...");
        EXPECT_EQ(forget->text, french ? "Ou&blier les cl\xe9s" : "&Forget host keys");
        EXPECT_EQ(browse->x, fieldX);
        // The forget button ends exactly where the 100-wide fields end.
        EXPECT_EQ(forget->x + forget->cx, fieldX + 100);
        const Item *kind = FindItem(t, IDC_LOGKIND);
        ASSERT_TRUE(kind != NULL);
        EXPECT_EQ(kind->classAtom, 0x85);
        EXPECT_EQ(kind->style & CBS_DROPDOWNLIST, (DWORD)CBS_DROPDOWNLIST);
        EXPECT_EQ(ok->cx, 50);
        EXPECT_EQ(ok->cy, 14);
    }
}

TEST(DialogResources, OptionPagesAndAboutBoxExistInBothLanguages)
{
    struct Dialog {
        int id;
        const char *english, *french;
        std::vector<int> controls;
    };
    // Each dialog with its caption in both languages and the controls it must contain.
    const Dialog dialogs[] = {
        { IDD_OPTGENERAL, "General", "G\xe9n\xe9ral",
          { IDC_LOCALDEVICE, IDC_LOCALBAUDRATE, IDC_MODEMDEVICE, IDC_MODEMBAUDRATE, IDC_FONTSIZE } },
        { IDD_OPTPRINTER, "Printer", "Imprimante", { IDC_PRINTER1, IDC_PRINTER2, IDC_PRINTERTIMEOUT } },
        { IDD_OPTMODEM, "Modem", "Modem",
          { IDC_MODEMINIT, IDC_DIALCMD, IDC_CONNECTTIMEOUT, IDC_IDLETIMEOUTCHECK, IDC_IDLETIMEOUT } },
        { IDD_ABOUT, "About KORVAN", "A propos de KORVAN", { IDC_VERSIONTEXT, IDC_COPYRIGHTTEXT, IDOK } },
        { IDD_SSH_HOSTKEY, "SSH host key", "Cl\xe9 du serveur SSH",
          { IDC_SSH_KEYHOST, IDC_SSH_KEYTYPE, IDC_SSH_FINGERPRINT, IDOK, IDC_SSH_ONCE, IDCANCEL } },
        { IDD_SSH_SECRET, "SSH log-in", "Connexion SSH",
          { IDC_SSH_INSTRUCTION, IDC_SSH_PROMPT, IDC_SSH_ANSWER, IDOK, IDCANCEL } },
    };
    for (const Dialog &d : dialogs) {
        for (WORD language : { English, French }) {
            SCOPED_TRACE(std::string(d.english) + " " + std::to_string(language));
            Template t;
            ASSERT_TRUE(LoadTemplate(d.id, language, &t));
            EXPECT_EQ(t.caption, language == French ? d.french : d.english);
            for (int id : d.controls)
                EXPECT_TRUE(FindItem(t, id) != NULL) << id;
        }
    }
    // Sorted device boxes, unsorted speed and font boxes, digits-only times.
    Template general, printer, modem;
    ASSERT_TRUE(LoadTemplate(IDD_OPTGENERAL, English, &general));
    ASSERT_TRUE(LoadTemplate(IDD_OPTPRINTER, English, &printer));
    ASSERT_TRUE(LoadTemplate(IDD_OPTMODEM, English, &modem));
    // These style checks use only the English templates.
    EXPECT_TRUE(FindItem(general, IDC_LOCALDEVICE)->style & CBS_SORT);
    EXPECT_TRUE(FindItem(general, IDC_MODEMDEVICE)->style & CBS_SORT);
    EXPECT_FALSE(FindItem(general, IDC_LOCALBAUDRATE)->style & CBS_SORT);
    EXPECT_FALSE(FindItem(general, IDC_FONTSIZE)->style & CBS_SORT);
    EXPECT_TRUE(FindItem(printer, IDC_PRINTERTIMEOUT)->style & ES_NUMBER);
    EXPECT_TRUE(FindItem(modem, IDC_CONNECTTIMEOUT)->style & ES_NUMBER);
    EXPECT_TRUE(FindItem(modem, IDC_IDLETIMEOUT)->style & ES_NUMBER);
    EXPECT_EQ(FindItem(modem, IDC_IDLETIMEOUTCHECK)->style & 0x0F, (DWORD)BS_AUTOCHECKBOX);
}

// ---------------------------------------------------------------------------
// Texts fit their controls, measured in the dialog's own font.

// A string of the table in one language (a block of 16 counted UTF-16 strings).
std::string StringIn(UINT id, WORD language)
{
    // Strings are stored in blocks of 16. For example, id 37 is entry 37 % 16 = 5 of block 3. A
    // missing block gives "".
    HRSRC found = FindResourceExA(AppInstance, (LPCSTR)RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
    if (!found)
        return "";
    const WORD *p = (const WORD *)LockResource(LoadResource(AppInstance, found));
    // Each entry is a length word followed by that many UTF-16 units, so skipping 1 + length moves
    // to the next entry.
    for (UINT i = 0; i < id % 16; i++)
        p += 1 + *p;
    // Entries have no terminator, so the text is built from the counted length. An empty entry
    // gives "".
    std::wstring text((const WCHAR *)p + 1, *p);
    return Narrow(text.c_str());
}

// The text as shown: "&&" is one ampersand, a single one marks the mnemonic.
std::string ShownText(const std::string &text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); i++) {
        // An ampersand drops itself and keeps the next character. For example, "&Host List:"
        // becomes "Host List:" and "A&&B" becomes "A&B". A lone ampersand at the very end is kept.
        if (text[i] == '&' && i + 1 < text.size())
            i++;
        shown += text[i];
    }
    return shown;
}

struct Measured {
    SIZE text;    // one line in the control's font
    int lines;    // lines when wrapped at the control's width
    int lineHeight;
};

Measured Measure(HWND control, const std::string &text, int wrapWidth)
{
    Measured m = {};
    HDC dc = GetDC(control);
    // Measures in the font the control itself was given.
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
    GetTextExtentPoint32A(dc, text.c_str(), (int)text.size(), &m.text);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    m.lineHeight = metrics.tmHeight;
    RECT r = { 0, 0, wrapWidth, 0 };
    DrawTextA(dc, text.c_str(), (int)text.size(), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // Rounds the wrapped height up to whole lines. For example, a height of 26 with 13-pixel lines
    // gives 2, and 27 gives 3. A zero line height counts as 1 line.
    m.lines = metrics.tmHeight ? (r.bottom + metrics.tmHeight - 1) / metrics.tmHeight : 1;
    // The device context gets its old font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return m;
}

// What a control leaves for its text beside its own drawing (check box,
// button edges, group box indent), in pixels.
int TextRoom(HWND control, const char *cls, DWORD style)
{
    RECT r;
    GetClientRect(control, &r);
    if (!lstrcmpiA(cls, "Edit")) {
        // An edit control's room is its formatting rectangle, not its client area.
        SendMessageA(control, EM_GETRECT, 0, (LPARAM)&r);
        return r.right - r.left;
    }
    if (!lstrcmpiA(cls, "Button")) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
            // Check boxes and radio buttons lose 13 pixels for the box and 4 for the gap. For
            // example, a 100-pixel check box leaves 83 for text.
            return r.right - 13 - 4;
        case BS_GROUPBOX:
            // Group boxes lose 16 for the caption indent. Every other button type loses 6 for its
            // edges.
            return r.right - 16;
        default:
            return r.right - 6;
        }
    }
    // Statics and any other class use the full client width.
    return r.right;
}

// Handles nothing, so the dialog runs no set-up code and its controls keep the texts of the
// template.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// A text the program sets at run time, checked against one control or against the label before it.
struct ExtraText {
    int dialog;
    int control;     // the control itself, or the label before it
    bool label;
    std::vector<std::string> texts;
};

// Texts that the program puts into controls at run time: the default modem
// commands, and the address label that follows the connection type.
std::vector<ExtraText> RunTimeTexts(WORD language)
{
    return {
        { IDD_OPTMODEM, IDC_MODEMINIT, false, { "ATE0X4S7=60&C1&D2^M" } },
        { IDD_OPTMODEM, IDC_DIALCMD, false, { "ATDT %1^M" } },
        { IDD_HOSTPROPS, IDC_ADDRESS, true,
          { ShownText(StringIn(IDS_PHONE_NUMBER, language)), ShownText(StringIn(IDS_HOST_NAME, language)) } },
    };
}

void ExpectFits(HWND control, const std::string &shown, const std::string &where)
{
    char cls[32] = "";
    GetClassNameA(control, cls, sizeof cls);
    DWORD style = (DWORD)GetWindowLongA(control, GWL_STYLE);
    RECT r;
    GetClientRect(control, &r);
    int room = TextRoom(control, cls, style);
    Measured m = Measure(control, shown, room);
    // Only a left-aligned static at least two lines tall may wrap. For example, a 30-pixel static
    // with 13-pixel lines allows 2 lines (26), but not 3 (39). Any other control must fit its text
    // on one line.
    bool wraps = !lstrcmpiA(cls, "Static") && (style & SS_TYPEMASK) == SS_LEFT && r.bottom >= 2 * m.lineHeight;
    if (wraps) {
        EXPECT_LE(m.lines * m.lineHeight, r.bottom) << where << " \"" << shown << "\" needs " << m.lines << " lines";
    } else {
        EXPECT_LE(m.text.cx, room) << where << " \"" << shown << "\" is " << m.text.cx << " px wide";
    }
}

struct DialogFound {
    std::vector<std::pair<int, WORD>> dialogs;
};

BOOL CALLBACK NoteLanguage(HMODULE, LPCSTR, LPCSTR name, WORD language, LONG_PTR param)
{
    ((DialogFound *)param)->dialogs.push_back({ (int)(ULONG_PTR)name, language });
    return TRUE;
}

BOOL CALLBACK NoteDialog(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param)
{
    // Only dialogs with numeric ids are counted. Dialogs with names are skipped.
    if (IS_INTRESOURCE(name))
        EnumResourceLanguagesA(module, type, name, NoteLanguage, param);
    return TRUE;
}

TEST(DialogResources, EveryTextFitsItsControlInBothLanguages)
{
    DialogFound found;
    EnumResourceNamesA(AppInstance, (LPCSTR)RT_DIALOG, NoteDialog, (LONG_PTR)&found);
    // At least 14 dialog and language pairs must be found.
    ASSERT_GE(found.dialogs.size(), 14u);
    // A hidden popup serves as the owner of every dialog created below. It is never shown.
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 800, 600, NULL, NULL, AppInstance, NULL);
    ASSERT_TRUE(parent != NULL);
    for (auto &d : found.dialogs) {
        std::string where = "dialog " + std::to_string(d.first) + " language " + std::to_string(d.second);
        SCOPED_TRACE(where);
        HRSRC res = FindResourceExA(AppInstance, (LPCSTR)RT_DIALOG, MAKEINTRESOURCEA(d.first), d.second);
        ASSERT_TRUE(res != NULL);
        const DLGTEMPLATE *t = (const DLGTEMPLATE *)LockResource(LoadResource(AppInstance, res));
        // Each template is created modeless, so its real controls and font can be measured without
        // a message loop.
        HWND dialog = CreateDialogIndirectParamA(AppInstance, t, parent, QuietDialogProc, 0);
        ASSERT_TRUE(dialog != NULL);
        int checked = 0;
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            char cls[32] = "";
            GetClassNameA(child, cls, sizeof cls);
            char text[256] = "";
            GetWindowTextA(child, text, sizeof text);
            DWORD style = (DWORD)GetWindowLongA(child, GWL_STYLE);
            // Text controls are statics whose type is SS_RIGHT or lower, plus every button. Other
            // statics, other classes and empty texts are skipped.
            bool textual = (!lstrcmpiA(cls, "Static") && (style & SS_TYPEMASK) <= SS_RIGHT) || !lstrcmpiA(cls, "Button");
            if (!textual || !text[0])
                continue;
            ExpectFits(child, ShownText(text), where + " control " + std::to_string(GetDlgCtrlID(child)));
            checked++;
        }
        // Every dialog must have at least one text that was checked.
        EXPECT_GT(checked, 0);
        for (const ExtraText &extra : RunTimeTexts(d.second)) {
            if (extra.dialog != d.first)
                continue;
            HWND control = GetDlgItem(dialog, extra.control);
            ASSERT_TRUE(control != NULL);
            if (extra.label)
                control = GetWindow(control, GW_HWNDPREV);
            for (const std::string &text : extra.texts) {
                ASSERT_FALSE(text.empty());
                ExpectFits(control, text, where + " run-time text of " + std::to_string(extra.control));
            }
        }
        // Each dialog is destroyed before the next is created. The parent goes last.
        DestroyWindow(dialog);
    }
    DestroyWindow(parent);
}

}
