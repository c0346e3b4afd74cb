#pragma once

// The "Window Layout" dialog's decisions without a window: a stored layout made sound, which
// picture goes where and how large, and the percent a splitter drag gives.
namespace qyr::graphs {

// Styles: 0 this program maximised, 1 the server maximised, 2 tiled. Sides: where this program
// goes when tiled: 0 left, 1 top, 2 right, 3 bottom. Percent: the server's share when tiled.
struct TilingLayout
{
    int style = 0;
    int side = 0;
    int percent = 50;
};

// A stored layout with a style or side out of range takes style 0 or side 0 (Left); the
// percent is kept within 1 .. 99.
TilingLayout SoundTilingLayout(int style, int side, int percent);

inline constexpr int TilingSplitterSize = 5;
inline constexpr int TilingMinWidth = 25;  // Image1 beside the splitter
inline constexpr int TilingMinHeight = 20; // Image1 above the splitter

struct TilingPictures
{
    bool sidesEnabled = false;
    bool vertical = false; // Image1 above Image2 (sides 1 and 3)
    int picture1 = 0;      // 0 this program, 1 the server
    int picture2 = -1;     // -1: Image2 not shown
    int image1Size = 0;    // width, or height when vertical; the whole box for styles 0 and 1
};

// For a box of width x height (the splitter's size taken off the usable space when tiled).
TilingPictures LayoutTilingPictures(const TilingLayout& layout, int width, int height);

// After the splitter moved Image1 to image1Size (clamped to its minimum): the percent, the
// server picture's size x 100 div the usable size.
int TilingPercentAfterDrag(int side, int image1Size, int width, int height);

} // namespace qyr::graphs
