/*
 * Works out which fixed-pitch OEM font the terminal should use: whether the display's stock OEM
 * fixed font is an OEM-charset raster font, whether a named raster OEM face exists at an exact
 * cell size, and which font AppOptions should hold. ReadFontMetrics selects a font into a
 * temporary display DC to read its metrics and actual face, and IsOemRaster classifies those
 * metrics. ApplyRasterFontDefaults fills only the font fields whose registry query fails.
 * ReplaceUnavailableFont checks the stored font against the list the options sheet builds and,
 * when it is absent, resets all three font fields together.
 */
#include <string.h>
#include "app/rasterfont.h"
#include "app/msgbox.h"
#include "app/options_sheet.h"
#include "settings/registry.h"

static void ReadFontMetrics(HFONT font, TEXTMETRICA *metrics, char *face, int faceSize)
{
    // Cleared first, so a failed CreateDCA gives zeroed metrics and an empty face rather than
    // stale stack contents.
    memset(metrics, 0, sizeof *metrics);
    if (face && faceSize > 0)
        face[0] = 0;
    HDC dc = CreateDCA("DISPLAY", NULL, NULL, NULL);
    if (!dc)
        return;
    // The previous object goes back in before DeleteDC, so the caller's font is not left selected.
    // The caller still owns the font and deletes it.
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsA(dc, metrics);
    if (face)
        GetTextFaceA(dc, faceSize, face);
    SelectObject(dc, old);
    DeleteDC(dc);
}

// Raster means that neither the vector bit nor the TrueType bit is set in tmPitchAndFamily.
static bool IsOemRaster(const TEXTMETRICA *metrics)
{
    return metrics->tmCharSet == OEM_CHARSET
        && (metrics->tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) == 0;
}

bool StockOemFontIsRaster(void)
{
    TEXTMETRICA metrics;
    // A stock object needs no DeleteObject. Only its metrics are wanted, so no face buffer is
    // passed.
    ReadFontMetrics((HFONT)GetStockObject(OEM_FIXED_FONT), &metrics, NULL, 0);
    return IsOemRaster(&metrics);
}

bool RasterFontAvailable(const char *face, int width, int height)
{
    HFONT font = CreateFontA(height, width, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FIXED_PITCH | FF_MODERN, face);
    if (!font)
        return false;
    TEXTMETRICA metrics;
    char found[LF_FACESIZE];
    // found receives the face GDI actually picked, which differs from face when the font mapper
    // substituted another one.
    ReadFontMetrics(font, &metrics, found, sizeof found);
    DeleteObject(font);
    // A raster font is stretched to any size asked for: only an exact
    // match of face and cell means the size is really in the file.
    return lstrcmpiA(found, face) == 0 && IsOemRaster(&metrics)
        && metrics.tmMaxCharWidth == width && metrics.tmHeight == height;
}

void ApplyRasterFontDefaults(AppOptions *options)
{
    // With a raster stock font there is nothing to replace. The defaults already set stay as they
    // are.
    if (StockOemFontIsRaster())
        return;
    if (!RasterFontAvailable(RASTER_FONT_FACE, RASTER_FONT_WIDTH, RASTER_FONT_HEIGHT))
        return;
    // The values read are discarded: only a failed query lets the default in. For example, a
    // stored FontName with no FontWidth keeps the name but gets width 8.
    HKEY key = OpenSubkey(AppKey, "Options");
    char name[260];
    DWORD value;
    if (!QueryStringValue(key, "FontName", name, sizeof name))
        lstrcpynA(options->FontName, RASTER_FONT_FACE, sizeof options->FontName);
    if (!QueryDwordValue(key, "FontWidth", &value))
        options->FontWidth = RASTER_FONT_WIDTH;
    if (!QueryDwordValue(key, "FontHeight", &value))
        options->FontHeight = RASTER_FONT_HEIGHT;
    CloseSubkey(&key);
}

// GDI stretches a raster font to whole multiples of its sizes, so asking
// GDI proves little: the sizes offered are those the options sheet lists.
static bool FontSizeOffered(const char *face, LONG width, LONG height)
{
    HDC dc = GetDC(NULL);
    if (!dc)
        return false;
    // Zeroed so that FreeFontList works even when BuildFontList collects nothing.
    FontChoiceList list = {};
    BuildFontList(dc, &list);
    ReleaseDC(NULL, dc);
    bool found = false;
    // The scan stops at the first entry matching width, height and face.
    for (int i = 0; i < list.count && !found; i++)
        found = list.items[i].Width == width && list.items[i].Height == height
             && SameTextIgnoringCase(list.items[i].FaceName, face);
    FreeFontList(&list);
    return found;
}

void ReplaceUnavailableFont(AppOptions *options)
{
    if (FontSizeOffered(options->FontName, options->FontWidth, options->FontHeight))
        return;
    // Zeroed before SetFontDefaults, so any field it leaves alone reads as zero.
    AppOptions defaults;
    ZeroMemory(&defaults, sizeof defaults);
    SetFontDefaults(&defaults);
    // This is the same test as ApplyRasterFontDefaults, so both paths agree on when the raster
    // face wins.
    if (!StockOemFontIsRaster() && RasterFontAvailable(RASTER_FONT_FACE, RASTER_FONT_WIDTH, RASTER_FONT_HEIGHT)) {
        lstrcpynA(defaults.FontName, RASTER_FONT_FACE, sizeof defaults.FontName);
        defaults.FontWidth = RASTER_FONT_WIDTH;
        defaults.FontHeight = RASTER_FONT_HEIGHT;
    }
    // lstrcpynA truncates to the field and always terminates it.
    lstrcpynA(options->FontName, defaults.FontName, sizeof options->FontName);
    options->FontWidth = defaults.FontWidth;
    options->FontHeight = defaults.FontHeight;
}
