#pragma once

namespace qyr::components {

// The maths of the rotated label, without the widget. Angles are whole degrees, counted
// anticlockwise; the text's reference point is the top-left corner of its unrotated box.

// Below 0 raised by 360 until no longer negative, above 360 lowered by 360 until at most 360:
// 360 stays 360.
int NormaliseEscapement(int degrees);

struct AngledText
{
    int X0 = 0; // where the text starts, from the label's top-left
    int Y0 = 0;
    int Width = 0; // the rotated text's bounding box
    int Height = 0;
};

// The start point and bounding box of a text w wide and h high drawn at the angle; each
// product and sum is worked in floating point and truncated toward zero.
AngledText AngledTextGeometry(int degrees, int w, int h);

} // namespace qyr::components
