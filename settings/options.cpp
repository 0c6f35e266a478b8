/*
 * Loads and saves the global AppOptions record as values of the "Options" subkey. Each field is
 * described once in OptionFields, by its value name, kind, offset within the record and default.
 * LoadOptions and SaveOptions both walk that table, so a new option needs only a new table entry.
 * Before loading, SetFontDefaults fills the font fields from the system OEM fixed font. Stored
 * font values then override them, and missing ones keep them. After loading, LoadOptions replaces
 * a window state that would hide the frame and a history length beyond HISTORY_MAX_LINES.
 */
#include "settings/options.h"
#include "settings/registry.h"
#include "term/history.h"
#include <stddef.h>
#include <string.h>

AppOptions Options;

enum OptionKind { OPTION_NUMBER, OPTION_TEXT };

// One stored field: its value name, where it sits in the record and its default.
struct OptionField {
    const char *name;
    OptionKind kind;
    size_t offset;
    // The size of the text field, used as the character limit for lstrcpynA.
    size_t capacity;       // texts only
    DWORD number;          // default of a number
    const char *text;      // default of a text; NULL keeps the font default
};

// The default passes through DWORD, so -1 is kept as 0xFFFFFFFF. It is written into the field's
// bytes by memcpy.
#define NUMBER_FIELD(f, d) { #f, OPTION_NUMBER, offsetof(AppOptions, f), 0, (DWORD)(d), NULL }
#define TEXT_FIELD(f, d) { #f, OPTION_TEXT, offsetof(AppOptions, f), sizeof(((AppOptions *)0)->f), 0, d }

// Registry order, which is also the order of loading and saving.
static const OptionField OptionFields[] = {
    NUMBER_FIELD(FrameStatus, -1),
    NUMBER_FIELD(FrameTop, -1),
    NUMBER_FIELD(FrameLeft, -1),
    NUMBER_FIELD(FrameBottom, -1),
    NUMBER_FIELD(FrameRight, -1),
    TEXT_FIELD(FontName, NULL),
    { "FontWidth", OPTION_NUMBER, offsetof(AppOptions, FontWidth), 0, 0, NULL },
    { "FontHeight", OPTION_NUMBER, offsetof(AppOptions, FontHeight), 0, 0, NULL },
    TEXT_FIELD(LocalDevice, "COM1"),
    NUMBER_FIELD(LocalBaudRate, 38400),
    TEXT_FIELD(ModemDevice, "COM1"),
    NUMBER_FIELD(ModemBaudRate, 57600),
    TEXT_FIELD(Printer1, "LPT1"),
    TEXT_FIELD(Printer2, "LPT2"),
    NUMBER_FIELD(PrinterTimeout, 15),
    TEXT_FIELD(ModemInit, "ATE0X4S7=60&C1&D2^M"),
    TEXT_FIELD(DialCmd, "ATDT %1^M"),
    TEXT_FIELD(HangUp, "~~~+++~~~ATH^M"),
    TEXT_FIELD(Connect, "CONNECT"),
    TEXT_FIELD(NoConnect1, "NO CARRIER"),
    TEXT_FIELD(NoConnect2, "NO DIALTONE"),
    TEXT_FIELD(NoConnect3, "BUSY"),
    TEXT_FIELD(NoConnect4, "VOICE"),
    NUMBER_FIELD(DropDTR, 1),
    NUMBER_FIELD(ConnectTimeout, 60),
    NUMBER_FIELD(IdleTimeout, 0),
    NUMBER_FIELD(HistoryLines, HISTORY_DEFAULT_LINES),
};

enum { OPTION_FIELD_COUNT = sizeof OptionFields / sizeof OptionFields[0] };

// The three font fields are identified by offset. A missing value leaves whatever SetFontDefaults
// put there instead of applying the table default.
static bool IsFontField(const OptionField *field)
{
    return field->offset == offsetof(AppOptions, FontName) ||
           field->offset == offsetof(AppOptions, FontWidth) ||
           field->offset == offsetof(AppOptions, FontHeight);
}

void SetFontDefaults(AppOptions *options)
{
    HDC dc = GetDC(NULL);
    if (!dc)
        return;
    // A screen DC with the OEM fixed font selected provides the face name and cell size. The old
    // selection is put back before release.
    HGDIOBJ old = SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
    char face[32];
    face[0] = 0;
    if (GetTextFaceA(dc, sizeof face, face) > 0) {
        face[sizeof face - 1] = 0;
        lstrcpynA(options->FontName, face, sizeof options->FontName);
    }
    TEXTMETRICA metrics;
    if (GetTextMetricsA(dc, &metrics)) {
        // The widest character sets the width, which for a fixed-pitch font equals every
        // character's width.
        options->FontWidth = metrics.tmMaxCharWidth;
        options->FontHeight = metrics.tmHeight;
    }
    if (old)
        SelectObject(dc, old);
    ReleaseDC(NULL, dc);
}

static void LoadOptionField(HKEY key, const OptionField *field, AppOptions *options)
{
    char *target = (char *)options + field->offset;
    if (field->kind == OPTION_NUMBER) {
        DWORD value;
        if (QueryDwordValue(key, field->name, &value))
            memcpy(target, &value, sizeof value);
        else if (!IsFontField(field))
            memcpy(target, &field->number, sizeof field->number);
        return;
    }
    char buffer[260];
    if (QueryStringValue(key, field->name, buffer, sizeof buffer))
        lstrcpynA(target, buffer, (int)field->capacity);
    else if (field->text)
        lstrcpynA(target, field->text, (int)field->capacity);
}

// Show commands that leave the frame on screen or on the task bar; any
// other stored value (SW_HIDE among them) would start an unreachable frame.
static bool IsVisibleShowState(LONG state)
{
    // SW_SHOWNORMAL is 1 and SW_FORCEMINIMIZE is 11. A stored 0 (SW_HIDE) is replaced by -1.
    return state >= SW_SHOWNORMAL && state <= SW_FORCEMINIMIZE;
}

bool LoadOptions(AppOptions *options)
{
    // The font defaults must be in place before the fields are read, because a missing font value
    // does not overwrite them.
    SetFontDefaults(options);
    HKEY key = OpenSubkey(AppKey, "Options");
    for (int i = 0; i < OPTION_FIELD_COUNT; i++)
        LoadOptionField(key, &OptionFields[i], options);
    CloseSubkey(&key);
    if (!IsVisibleShowState(options->FrameStatus))
        options->FrameStatus = -1;
    // A stored length beyond the maximum is reset to the default, not clamped to the maximum.
    if (options->HistoryLines > HISTORY_MAX_LINES)
        options->HistoryLines = HISTORY_DEFAULT_LINES;
    return true;
}

bool SaveOptions(const AppOptions *options)
{
    HKEY key = CreateSubkey(AppKey, "Options");
    bool ok = true;
    // A failed value does not stop the loop. The remaining fields are still written, and only ok
    // reports the failure.
    for (int i = 0; i < OPTION_FIELD_COUNT; i++) {
        const OptionField *field = &OptionFields[i];
        const char *source = (const char *)options + field->offset;
        bool written;
        if (field->kind == OPTION_NUMBER) {
            DWORD value;
            memcpy(&value, source, sizeof value);
            written = SetDwordValue(key, field->name, value);
        } else {
            // The field may lack its terminator if a caller filled it by hand.
            char text[260];
            lstrcpynA(text, source, (int)field->capacity);
            written = SetStringValue(key, field->name, text);
        }
        if (!written)
            ok = false;
    }
    CloseSubkey(&key);
    return ok;
}
