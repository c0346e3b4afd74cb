#pragma once

// The shapes of the twelve dashboard element types, drawn with QPainter into the element's
// own image. Shared by the run-time elements and the editor's preview.

#include "calprog/link/DashFile.h"

#include <QColor>
#include <QImage>
#include <QLine>
#include <QRect>

#include <cstdint>
#include <string>

namespace qyr::link {

// Everything one element's face is drawn from. W and H are the image's width and height
// minus one; F is the font size in pixels.
struct DashFace
{
    int32_t type = Label;
    int W = 0;
    int H = 0;
    int F = 1;
    int32_t background = DashRed;
    int32_t fill = DashAqua;
    int32_t line = DashBlue;
    float max = 10.0f;
    float min = 0.0f;
    float tick = 1.0f;
    float block = 1.0f;
    std::string title;
    std::string fontName;
    int32_t dashBackground = DashBlack;
};

// Images are kept to a sane size whatever a file says.
inline constexpr int MaxFaceSide = 4096;
// Above this many blocks, ticks or boxes an element draws its frame and title only.
inline constexpr double MaxScaleSteps = 10000;

QColor DashColour(int32_t colour);
// The colour value of an image pixel, alpha ignored.
int32_t DashColourAt(const QImage& image, int x, int y);

// An image of (W + 1) x (H + 1) pixels, sides limited to 1 .. MaxFaceSide.
QImage NewFaceImage(const DashFace& face);

// Whether the element's scale can be drawn: a block or tick size of 0 or less where it is
// used, a maximum not above the minimum, values that are not finite or a scale of more than
// MaxScaleSteps steps leave the element with its frame and title only.
bool HasDrawableScale(const DashFace& face);

// The static face: background, scale, unlit blocks, lamp and title.
void DrawStaticFace(QImage& image, const DashFace& face);
// The editor's preview: the static face, the placeholders of the elements that show text
// only at run time and a white frame round a selected element.
void DrawPreviewFace(QImage& image, const DashFace& face, bool selected);

// Bars and limit marks: repaint only the blocks between the old value u and the new value v.
void DrawValueBlocks(QImage& image, const DashFace& face, double u, double v);
// The circular tacho's needle at a value, XOR-ed into the image: drawing it twice erases it.
void DrawNeedle(QImage& image, const DashFace& face, double value);
// The needle's line from the dial's centre, short of the dial's numbers (measured on image).
QLine NeedleLine(QImage& image, const DashFace& face, double value);
// The value text of a Value element, centred, over the dash background.
void DrawValueText(QImage& image, const DashFace& face, const std::string& text);
// The warning lamp of the bars 2 to 5 in a colour.
void DrawBarLamp(QImage& image, const DashFace& face, int32_t colour);
// The lamp of a Warning element and the end squares of a Messages element in a colour.
void DrawWarningLamp(QImage& image, const DashFace& face, int32_t colour);
// The middle of a Messages element, between its end squares, cleared to the dash background.
void ClearMessageLine(QImage& image, const DashFace& face);
// Inverts a rectangle of the image (a NOT raster operation): doing it twice restores it.
void InvertRect(QImage& image, const QRect& rect);

} // namespace qyr::link
