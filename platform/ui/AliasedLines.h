#pragma once

// One-pixel lines written straight into an image's pixels: the pixels QPainter's raster engine
// writes for the same polyline or polygon outline with a cosmetic solid pen of an opaque colour
// and no antialiasing. QPainter hands each pixel of such a line to its span blender as a span of
// its own, so a long trace that swings over the whole height of every column (a graph of hours
// of samples) costs it far more than writing the pixels. Both programs draw through this: the
// log program's graph traces and the calibration program's 3-D map outlines.
#include <QPoint>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <vector>

class QImage;
class QPainter;

namespace qyr::ui {

class AliasedLines
{
public:
    // The largest image width and height it draws into: its fixed-point sums stay inside 32 bits
    // there, as QPainter's own do.
    static constexpr int Far = 16384;

    // The image the painter draws on when its lines can be matched: an active painter of the
    // raster engine on an RGB32 or premultiplied ARGB32 image of at most Far pixels a side, no
    // transform, antialiasing or opacity, source-over composition, a solid pen of width 0 (one
    // pixel, cosmetic) with flat caps whose colour is opaque; otherwise null. The clip is the
    // caller's to know.
    static QImage* Target(const QPainter& painter);

    // Writes into the pixels of image (its format RGB32 or premultiplied ARGB32, at most Far a
    // side; otherwise draws nothing) only inside clip, cut to the image, as QPainter does with
    // that clip rectangle. The image's data are written where they are, shared or not, as the
    // painter that began on it writes them.
    AliasedLines(QImage& image, const QRect& clip);
    ~AliasedLines();
    AliasedLines(const AliasedLines&) = delete;
    AliasedLines& operator=(const AliasedLines&) = delete;
    bool Valid() const { return bits != nullptr; }

    // As QPainter::drawPolyline with the pen above and flat caps; false, with nothing drawn, for
    // fewer than 2 points or a point outside the image: where QPainter cuts a line at the
    // image's edges it carries the cut on to the next segment by rules not matched here.
    bool Polyline(const QPoint* points, int count, QRgb colour);

    // As the outline QPainter::drawPolygon draws with the pen above; false, with nothing drawn,
    // for fewer than 3 corners or a corner outside the image.
    bool Outline(const QPoint* points, int count, QRgb colour);

    // As Polyline, but the line's pixels are only marked, and written by Write with those of
    // every line kept before and after it: each pixel once, in the colour of the last line that
    // marks it, as drawing them one after another leaves it. The traces of a graph's plot cover
    // much the same pixels in every column; written line by line, each of those pixels is
    // written once per trace. A line keeps the clip it was marked with. Nothing else may draw
    // on the image until Write; Polyline and Outline write the kept lines first.
    bool Keep(const QPoint* points, int count, QRgb colour);
    void Write();
    bool Kept() const { return keptCount != 0; }

    // The clip of the lines drawn or kept from now on, cut to the image.
    void SetClip(const QRect& within);

private:
    // Where the last segment ended, and which way it ran: a segment starting where the last one
    // ended leaves out the shared pixel, one turning back or leaving a gap adds one.
    struct Pen
    {
        int lastX = -1;
        int lastY = -1;
        int lastDirection = 0;
        bool lastAxisAligned = false;
    };
    // A line's pixels, a bit each, over the area it may touch (inside its clip): column by
    // column, words a column, so a run down a column (a trace's column of extremes) is a few
    // words. The marks start at the area's corner rounded down to multiples of 64, so every
    // line's squares of 64 x 64 marks lie on one grid of the image and are laid over each other
    // square by square.
    struct Marked
    {
        QRect area;
        int left = 0;
        int top = 0;
        int groups = 0; // columns of 64
        int words = 0;  // rows of 64
        quint32 colour = 0;
        std::vector<uint64_t> marks;
    };
    bool Begin(const QPoint* points, int count, QRgb colour);
    void LastPoint(Pen& pen, QPoint from, QPoint to) const;
    void Segment(Pen& pen, QPoint from, QPoint to);
    void Mark(int x, int y)
    {
        if (direct) {
            reinterpret_cast<quint32*>(bits + y * stride)[x] = colour;
            return;
        }
        const int dy = y - originY;
        marks[size_t(x - originX) * size_t(words) + size_t(dy >> 6)] |= uint64_t(1) << (dy & 63);
    }

    uchar* bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    QRect clip; // inside the image
    // The line being walked: its area, and where its marks are.
    QRect area;
    // A line of a small area (a 3-D map patch's outline) is written as it is walked, when no
    // line is kept before it: the marks would cost it more than they save. Either way each
    // pixel gets the line's one colour.
    bool direct = false;
    quint32 colour = 0;
    uint64_t* marks = nullptr;
    int originX = 0;
    int originY = 0;
    int words = 0;
    // The lines kept, the first keptCount of them; the memory of their marks is kept from one
    // Write to the next.
    std::vector<Marked> lines;
    size_t keptCount = 0;
    size_t keptSize = 0; // their marks, in words
    static constexpr size_t KeptMarks = size_t(1) << 21;
    // 64 rows of the kept lines' marks at a time, turned into rows for Write, and the marks of
    // the lines after the one turned, square by square.
    std::vector<uint64_t> band;
    std::vector<uint64_t> covered;
    std::vector<bool> touched; // which squares of covered hold marks yet
    std::vector<size_t> over;  // the lines over a band of 64 rows, the last first
    std::vector<size_t> at;    // where each one's rows are in band
};

} // namespace qyr::ui
