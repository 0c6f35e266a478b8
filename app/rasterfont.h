#ifndef KORVAN_APP_RASTERFONT_H
#define KORVAN_APP_RASTERFONT_H
#include <windows.h>
#include "settings/options.h"

// The project's DOS raster font file and the face it holds.
#define RASTER_FONT_FILE "DOSAPP.FON"
#define RASTER_FONT_FACE "KORVAN DOS"
enum { RASTER_FONT_WIDTH = 8, RASTER_FONT_HEIGHT = 16 };

// True when the display's OEM fixed stock font is an OEM-charset raster font.
bool StockOemFontIsRaster(void);
// True when a raster OEM font of that face exists at width x height.
bool RasterFontAvailable(const char *face, int width, int height);
// Where the stock OEM font cannot draw the PC character set, the font fields
// that the registry does not hold take the raster font at 8 x 16 instead.
void ApplyRasterFontDefaults(AppOptions *options);
// A stored font that is not among the raster sizes the options sheet offers
// (an unknown face, or a size the face does not hold) gives way to the
// default terminal font, so the frame is never sized for a font not there.
void ReplaceUnavailableFont(AppOptions *options);
#endif
