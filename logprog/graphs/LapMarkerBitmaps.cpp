/*
 * Draws the lap marker symbols from character pictures instead of loading image files. Build turns
 * one picture into a small ARGB image, and LapMarkerBitmap calls it for each kind and look while
 * filling a table on its first call. Later calls only look up that table and hand out references
 * into it.
 */
#include "logprog/graphs/LapMarkerBitmaps.h"

#include <array>
#include <map>

namespace qyr::graphs {

namespace {

// A pennant on a pole: '#' pole and outline, 'X' the kind's colour, 'W' white, '.' clear.
const char* const Pennant[] = {
    "#XXXXXX...", "#XXXXXXXX.", "#XXXXXXXXX", "#XXXXXXXX.", "#XXXXXX...", "#XXXX.....",
    "#XX.......", "#.........", "#.........", "#.........", "#.........", "###.......",
};
// The beacon's chequered flag.
const char* const Chequered[] = {
    "#XXWWXXWW.", "#XXWWXXWW.", "#WWXXWWXX.", "#WWXXWWXX.", "#XXWWXXWW.", "#XXWWXXWW.",
    "#.........", "#.........", "#.........", "#.........", "#.........", "###.......",
};
// Any other source: a diamond on a pole.
const char* const Diamond[] = {
    "#...X.....", "#..XXX....", "#.XXXXX...", "#XXXXXXX..", "#.XXXXX...", "#..XXX....",
    "#...X.....", "#.........", "#.........", "#.........", "#.........", "###.......",
};

// Reads 12 rows of 10 characters with no bounds check, so a new picture must have exactly that
// shape. With off set, colour is ignored and the picture comes out in three greys.
QImage Build(const char* const rows[], QRgb colour, bool off)
{
    QImage image(10, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QRgb outline = off ? qRgb(128, 128, 128) : qRgb(0, 0, 0);
    const QRgb fill = off ? qRgb(192, 192, 192) : colour;
    const QRgb white = off ? qRgb(224, 224, 224) : qRgb(255, 255, 255);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 10; ++x) {
            switch (rows[y][x]) {
            case '#':
                image.setPixel(x, y, outline);
                break;
            case 'X':
                image.setPixel(x, y, fill);
                break;
            case 'W':
                image.setPixel(x, y, white);
                break;
            // A '.' stays transparent from the fill above, so the background shows through there.
            default:
                break;
            }
        }
    }
    return image;
}

} // namespace

const QImage& LapMarkerBitmap(int kind, bool off)
{
    // Filled once and not changed afterwards, so the returned references stay valid until the
    // program ends.
    static const std::map<std::pair<int, bool>, QImage> bitmaps = [] {
        std::map<std::pair<int, bool>, QImage> all;
        for (bool o : {false, true}) {
            all[{0, o}] = Build(Pennant, qRgb(255, 0, 0), o);
            all[{1, o}] = Build(Pennant, qRgb(0, 0, 255), o);
            all[{2, o}] = Build(Pennant, qRgb(0, 128, 0), o);
            all[{3, o}] = Build(Pennant, qRgb(128, 0, 128), o);
            all[{4, o}] = Build(Diamond, qRgb(0, 255, 255), o);
            all[{10, o}] = Build(Chequered, qRgb(0, 0, 0), o);
        }
        return all;
    }();
    static const QImage none;
    const auto it = bitmaps.find({kind, off});
    return it == bitmaps.end() ? none : it->second;
}

} // namespace qyr::graphs
