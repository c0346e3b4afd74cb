/*
 * Brings an angle into range and computes the box around a w by h text turned by it, with the
 * text's starting point inside that box.
 */
#include "common/components/RotateGeometry.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace qyr::components {

namespace {

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

int Trunc(double x)
{
    return static_cast<int>(std::trunc(x));
}

} // namespace

// The result lies in 0 to 360, and 360 is kept: 450 gives 90, 720 gives 360, -90 gives 270, -360
// gives 0.
int NormaliseEscapement(int degrees)
{
    if (degrees < 0) {
        degrees %= 360;
        return degrees < 0 ? degrees + 360 : degrees;
    }
    if (degrees > 360)
        return (degrees - 1) % 360 + 1;
    return degrees;
}

AngledText AngledTextGeometry(int a, int w, int h)
{
    // Expects an angle from 0 to 360; each quarter turn puts the starting point on another edge.
    const double r = Radians(a);
    AngledText t;
    if (a <= 90) {
        t.X0 = 0;
        t.Y0 = Trunc(std::sin(r) * w);
    } else if (a <= 180) {
        t.X0 = Trunc(-std::cos(r) * w);
        t.Y0 = Trunc(std::sin(r) * w + std::cos(Radians(180 - a)) * h);
    } else if (a <= 270) {
        t.X0 = Trunc(-std::cos(r) * w + std::sin(Radians(a - 180)) * h);
        t.Y0 = Trunc(std::sin(Radians(270 - a)) * h);
    } else {
        t.X0 = Trunc(std::sin(Radians(360 - a)) * h);
        t.Y0 = 0;
    }
    // Each part is truncated before adding: 45 degrees, w 100, h 20 gives 70 + 14 = 84.
    t.Width = std::abs(Trunc(std::cos(r) * w)) + std::abs(Trunc(std::sin(r) * h));
    t.Height = std::abs(Trunc(std::sin(r) * w)) + std::abs(Trunc(std::cos(r) * h));
    return t;
}

} // namespace qyr::components
