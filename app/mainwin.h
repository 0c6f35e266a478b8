#ifndef KORVAN_APP_MAINWIN_H
#define KORVAN_APP_MAINWIN_H
#include <windows.h>

// Measured bar heights (one pixel more than the bars) and the frame's outer
// size for an 80 x 25 grid of the terminal font; GUI thread only.
extern int ToolbarHeight;
extern int StatusBarHeight;
extern int FrameWidth;
extern int FrameHeight;

// Registers the frame class, creates, shows and paints the frame and posts
// it Connect when a start-up host is set. False when the frame cannot be made.
bool CreateMainWindow(int showCommand);
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Options.FontHandle and Options.FontMetrics from the stored font fields,
// or the OEM fixed stock font when that font cannot be made.
void CreateTermFont(void);
// FrameWidth and FrameHeight for Options.FontMetrics and the bar heights.
void ComputeFrameSize(void);
void MeasureToolbarHeight(void);
void MeasureStatusBarHeight(void);
HWND CreateToolbar(HWND parent);
void SetStatusParts(HWND statusBar, int width);
// Copies the frame's placement into Options and writes the options.
void SaveWindowPlacement(HWND frame);
#endif
