#include "platform/ui/AliasedLines.h"

#include "platform/os/VectorPaths.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <bit>
#include <cstdlib>
#include <utility>

namespace qyr::ui {

QImage* AliasedLines::Target(const QPainter& painter)
{
    if (!painter.isActive() || !painter.device() ||
        painter.device()->devType() != QInternal::Image || !painter.paintEngine() ||
        painter.paintEngine()->type() != QPaintEngine::Raster)
        return nullptr;
    auto* image = static_cast<QImage*>(painter.device());
    const QPen& pen = painter.pen();
    const bool formatOk = image->format() == QImage::Format_RGB32 ||
                          image->format() == QImage::Format_ARGB32_Premultiplied;
    if (!formatOk || image->width() > Far || image->height() > Far ||
        image->devicePixelRatio() != 1.0 ||
        painter.deviceTransform().type() != QTransform::TxNone ||
        painter.testRenderHint(QPainter::Antialiasing) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.opacity() != 1.0 || pen.style() != Qt::SolidLine || pen.widthF() != 0.0 ||
        pen.capStyle() != Qt::FlatCap || pen.brush().style() != Qt::SolidPattern ||
        pen.color().alpha() != 255)
        return nullptr;
    return image;
}

AliasedLines::AliasedLines(QImage& image, const QRect& within)
{
    if ((image.format() != QImage::Format_RGB32 &&
         image.format() != QImage::Format_ARGB32_Premultiplied) ||
        image.width() > Far || image.height() > Far || image.isNull())
        return;
    // constBits: a painter active on the image writes to the data it found at its start;
    // bits() would detach a shared image from them.
    bits = const_cast<uchar*>(image.constBits());
    stride = image.bytesPerLine();
    width = image.width();
    height = image.height();
    clip = within & image.rect();
}

namespace {

// The memory of kept lines' marks, handed on from one AliasedLines to the next on the thread: a
// graph's redraw makes its lines anew for every trace, and fresh memory costs a fault a page.
struct SpareMarks
{
    static constexpr size_t MostWords = size_t(1) << 20;
    std::vector<std::vector<uint64_t>> marks;
    size_t words = 0;
};
thread_local SpareMarks spare;

} // namespace

AliasedLines::~AliasedLines()
{
    for (Marked& line : lines) {
        const size_t words = line.marks.capacity();
        if (words == 0 || spare.words + words > SpareMarks::MostWords)
            continue;
        spare.words += words;
        spare.marks.push_back(std::move(line.marks));
    }
}

// The stroker's 26.6 ends, 16.16 steps, one pixel per row of a steep segment and per column of
// a flat one, and its rules where two segments meet.
namespace {

constexpr int TopToBottom = 0x1;
constexpr int BottomToTop = 0x2;
constexpr int LeftToRight = 0x4;
constexpr int RightToLeft = 0x8;
constexpr int VerticalMask = 0x3;
constexpr int HorizontalMask = 0xC;
constexpr int CapBegin = 0x1;
constexpr int CapEnd = 0x2;

int FixedDivide(int x, int y)
{
    return int((int64_t(x) << 16) / y);
}

// A segment along its major axis: y for a steep one (one pixel a row), x for a flat one (one a
// column). The walk is the same for both; the coordinates are swapped going in and out.
struct MajorAxis
{
    bool steep;
    int Major(int x, int y) const { return steep ? y : x; }
    int Minor(int x, int y) const { return steep ? x : y; }
    int X(int major, int minor) const { return steep ? minor : major; }
    int Y(int major, int minor) const { return steep ? major : minor; }
    int Direction(bool swapped) const
    {
        return steep ? (swapped ? BottomToTop : TopToBottom)
                     : (swapped ? RightToLeft : LeftToRight);
    }
    int Mask() const { return steep ? VerticalMask : HorizontalMask; }

    // The ends as (major, minor), the lower major first; swapped when they were the other way.
    struct Ends
    {
        int m1, n1, m2, n2;
        bool swapped;
    };
    Ends Ordered(int x1, int y1, int x2, int y2) const
    {
        const Ends e{Major(x1, y1), Minor(x1, y1), Major(x2, y2), Minor(x2, y2), false};
        return e.m1 > e.m2 ? Ends{e.m2, e.n2, e.m1, e.n1, true} : e;
    }
};

} // namespace

void AliasedLines::LastPoint(Pen& pen, QPoint from, QPoint to) const
{
    pen.lastX = -1;
    pen.lastY = -1;
    const int x1 = from.x() * 64, y1 = from.y() * 64, x2 = to.x() * 64, y2 = to.y() * 64;
    const MajorAxis axis{std::abs(x2 - x1) < std::abs(y2 - y1)};
    auto [m1, n1, m2, n2, swapped] = axis.Ordered(x1, y1, x2, y2);
    if (m1 == m2)
        return;
    const int inc = FixedDivide(n2 - n1, m2 - m1);
    int64_t n = int64_t(n1) << 10;
    const int m = (m1 + 32) >> 6;
    const int ms = (m2 + 32) >> 6;
    const int round = inc > 0 ? 32 : 0;
    if (m == ms)
        return;
    n += (int64_t((m << 6) + round - m1) * inc) >> 6;
    const int endM = swapped ? m : ms - 1;
    const int endN = int((swapped ? n : n + int64_t(ms - m - 1) * inc) >> 16);
    pen.lastX = axis.X(endM, endN);
    pen.lastY = axis.Y(endM, endN);
    pen.lastDirection = axis.Direction(swapped);
    pen.lastAxisAligned = std::abs(inc) < (1 << 14);
}

void AliasedLines::Segment(Pen& pen, QPoint from, QPoint to)
{
    const int x1 = from.x() * 64, y1 = from.y() * 64, x2 = to.x() * 64, y2 = to.y() * 64;
    // A pixel that steps beside the last segment's end (a gap) or turns a corner of two
    // nearly axis-parallel segments is added; the shared end pixel is drawn once.
    auto joins = [&](int firstX, int firstY, int direction, bool axisAligned) {
        if (pen.lastX < 0)
            return 0;
        if (firstX == pen.lastX && firstY == pen.lastY)
            return -1;
        if (pen.lastDirection != direction &&
            ((axisAligned && pen.lastAxisAligned && pen.lastX != firstX && pen.lastY != firstY) ||
             std::abs(pen.lastX - firstX) > 1 || std::abs(pen.lastY - firstY) > 1))
            return 1;
        return 0;
    };
    const MajorAxis axis{std::abs(x2 - x1) < std::abs(y2 - y1)};
    auto [m1, n1, m2, n2, swapped] = axis.Ordered(x1, y1, x2, y2);
    if (m1 == m2)
        return;
    const int direction = axis.Direction(swapped);
    const int inc = FixedDivide(n2 - n1, m2 - m1);
    int64_t n = int64_t(n1) << 10;
    // Turning straight back, the segment gets half a pixel more at that end.
    int caps = 0;
    if ((pen.lastDirection ^ axis.Mask()) == direction)
        caps = swapped ? CapEnd : CapBegin;
    if (caps & CapBegin) {
        m1 -= 32;
        n -= inc >> 1;
    }
    if (caps & CapEnd)
        m2 += 32;
    int m = (m1 + 32) >> 6;
    int ms = (m2 + 32) >> 6;
    const int round = inc > 0 ? 32 : 0;
    if (m == ms)
        return;
    n += (int64_t((m << 6) + round - m1) * inc) >> 6;
    int firstM = m;
    int firstN = int(n >> 16);
    int lastM = ms - 1;
    int lastN = int((n + int64_t(ms - m - 1) * inc) >> 16);
    if (swapped) {
        std::swap(firstM, lastM);
        std::swap(firstN, lastN);
    }
    const bool axisAligned = std::abs(inc) < (1 << 14);
    const int join = joins(axis.X(firstM, firstN), axis.Y(firstM, firstN), direction, axisAligned);
    if (join < 0) {
        if (swapped) {
            --ms;
        } else {
            ++m;
            n += inc;
        }
    } else if (join > 0) {
        if (swapped) {
            ++ms;
        } else {
            --m;
            n -= inc;
        }
    }
    pen.lastDirection = direction;
    pen.lastAxisAligned = axisAligned;
    pen.lastX = axis.X(lastM, lastN);
    pen.lastY = axis.Y(lastM, lastN);
    // The stroker's walk draws its first pixel before it tests for the end: a segment of one
    // pixel, left out as the last one's end, draws the pixel after it instead.
    ms = std::max(ms, m + 1);
    // The rows (or columns) of the walk inside the area, then a test of the other coordinate
    // per pixel; the pixels are marked, and written when the line is whole.
    const int low = axis.steep ? area.top() : area.left();
    const int high = axis.steep ? area.bottom() : area.right();
    const int minorLow = axis.steep ? area.left() : area.top();
    const int minorHigh = axis.steep ? area.right() : area.bottom();
    if (m < low) {
        n += int64_t(low - m) * inc;
        m = low;
    }
    ms = std::min(ms, high + 1);
    if (m >= ms)
        return;
    // A run straight down a column: a trace's column of extremes, a few words of its marks.
    auto column = [&](int x, int from, int to) {
        if (x < minorLow || x > minorHigh || from >= to)
            return;
        if (direct) {
            for (uchar* at = bits + from * stride + qsizetype(x) * 4; from < to;
                 ++from, at += stride)
                *reinterpret_cast<quint32*>(at) = colour;
            return;
        }
        uint64_t* w = marks + size_t(x - originX) * size_t(words);
        const int a = from - originY, b = to - originY; // rows [a, b) of the marks
        for (int k = a >> 6; k <= (b - 1) >> 6; ++k) {
            const int lo = std::max(a - k * 64, 0), hi = std::min(b - k * 64, 64);
            w[k] |= (hi - lo == 64 ? ~uint64_t(0) : ((uint64_t(1) << (hi - lo)) - 1)) << lo;
        }
    };
    if (axis.steep && std::abs(inc) < (1 << 15)) {
        // Steep: runs of rows in one column, each to the row where the sum steps on.
        while (m < ms) {
            const int x = int(n >> 16);
            const int64_t into = n - (int64_t(x) << 16);
            const int64_t rows = inc == 0  ? ms - m
                                 : inc > 0 ? ((int64_t(1) << 16) - into + inc - 1) / inc
                                           : into / -inc + 1;
            const int end = int(std::min<int64_t>(ms, m + rows));
            column(x, m, end);
            n += int64_t(end - m) * inc;
            m = end;
        }
        return;
    }
    if (axis.steep) {
        for (; m < ms; ++m, n += inc) {
            const int x = int(n >> 16);
            if (x >= minorLow && x <= minorHigh)
                Mark(x, m);
        }
    } else {
        for (; m < ms; ++m, n += inc) {
            const int y = int(n >> 16);
            if (y >= minorLow && y <= minorHigh)
                Mark(m, y);
        }
    }
}

// The marks are cleared for the area of a line's points, a pixel more on each side for the
// stroker's steps beyond a segment's ends (a pixel put back at a gap, half a pixel added where a
// line turns straight back, the pixel after a segment of one), inside the clip.
bool AliasedLines::Begin(const QPoint* points, int count, QRgb lineColour)
{
    if (!bits || count < 2)
        return false;
    int x0 = points[0].x(), x1 = x0, y0 = points[0].y(), y1 = y0;
    for (int i = 0; i < count; ++i) {
        const int x = points[i].x(), y = points[i].y();
        if (x < 0 || x >= width || y < 0 || y >= height)
            return false;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    area = QRect(QPoint(x0 - 2, y0 - 2), QPoint(x1 + 2, y1 + 2)) & clip;
    if (area.isEmpty())
        return true;
    colour = quint32(lineColour);
    // Written at once only when no kept line must be written before it.
    direct = keptCount == 0 && area.width() * area.height() <= 64 * 64;
    if (direct)
        return true;
    const size_t size = size_t((area.bottom() >> 6) - (area.top() >> 6) + 1) *
                        size_t((area.right() >> 6) - (area.left() >> 6) + 1) * 64;
    // Many lines kept (a long run's trace against distance, in pieces) are written on the way.
    if (keptCount != 0 && keptSize + size > KeptMarks)
        Write();
    keptSize += size;
    if (lines.size() == keptCount) {
        lines.emplace_back();
        if (!spare.marks.empty()) {
            spare.words -= spare.marks.back().capacity();
            lines.back().marks = std::move(spare.marks.back());
            spare.marks.pop_back();
        }
    }
    Marked& line = lines[keptCount++];
    line.area = area;
    line.left = originX = area.left() & ~63;
    line.top = originY = area.top() & ~63;
    line.groups = (area.right() >> 6) - (line.left >> 6) + 1;
    line.words = words = (area.bottom() >> 6) - (line.top >> 6) + 1;
    line.colour = colour;
    line.marks.assign(size, 0);
    marks = line.marks.data();
    return true;
}

void AliasedLines::SetClip(const QRect& within)
{
    clip = within & QRect(0, 0, width, height);
}

namespace {

// A square of 64 x 64 bits turned over its diagonal: bit j of word i to bit i of word j.
void Transpose(uint64_t* a)
{
    uint64_t m = 0x00000000FFFFFFFFu;
    for (int j = 32; j; j >>= 1, m ^= m << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

// The pixels of a row's 64 marks in the colour, run by run.
void WriteMarked(quint32* at, uint64_t row, quint32 colour)
{
    if (row == ~uint64_t(0)) {
        std::fill_n(at, 64, colour);
        return;
    }
    while (row) {
        const int from = std::countr_zero(row);
        const int length = std::countr_one(row >> from);
        std::fill_n(at + from, length, colour);
        if (from + length >= 64)
            break;
        row &= ~uint64_t(0) << (from + length);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels a store, the marks as its mask: a trace's rows are many short runs, which a fill
// per run pays for one by one. A masked-out pixel is not touched, even past the image.
__attribute__((target("avx2"))) void WriteMarkedAvx2(quint32* at, uint64_t row, quint32 colour)
{
    const __m256i ink = _mm256_set1_epi32(int(colour));
    const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    for (int i = 0; i < 8; ++i, row >>= 8) {
        const int eight = int(row & 0xFF);
        if (eight == 0)
            continue;
        auto* to = reinterpret_cast<__m256i*>(at + 8 * i);
        if (eight == 0xFF) {
            _mm256_storeu_si256(to, ink);
            continue;
        }
        const __m256i mask =
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(eight), lanes), lanes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(to), mask, ink);
    }
}
#endif

using RowWriter = void (*)(quint32*, uint64_t, quint32);

RowWriter ChooseRowWriter()
{
#if defined(__x86_64__) || defined(__i386__)
    if (os::UseAvx2())
        return WriteMarkedAvx2;
#endif
    return WriteMarked;
}

// The marks of a square, counted.
int CountMarks(const uint64_t* square)
{
    int marks = 0;
    for (int c = 0; c < 64; ++c)
        marks += std::popcount(square[c]);
    return marks;
}

#if defined(__x86_64__) || defined(__i386__)
// An instruction a word: the plain count is a call a word.
__attribute__((target("popcnt"))) int CountMarksPopcnt(const uint64_t* square)
{
    int marks = 0;
    for (int c = 0; c < 64; ++c)
        marks += int(__builtin_popcountll(square[c]));
    return marks;
}
#endif

using MarkCounter = int (*)(const uint64_t*);

MarkCounter ChooseMarkCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    if (os::UseAvx2()) // every processor with AVX2 has the instruction
        return CountMarksPopcnt;
#endif
    return CountMarks;
}

// What is left of a line's square under later lines, up to this many marks, is written down its
// columns as it is: turning the square into rows costs more than writing them.
constexpr int FewMarks = 256;

// The pixels of a square's few marks in the colour, column by column, run by run; top is the
// square's top-left pixel.
void WriteColumns(uchar* top, qsizetype stride, const uint64_t* square, quint32 colour)
{
    for (int c = 0; c < 64; ++c) {
        for (uint64_t column = square[c]; column;) {
            const int from = std::countr_zero(column);
            const int length = std::countr_one(column >> from);
            uchar* at = top + from * stride + c * 4;
            for (int r = 0; r < length; ++r, at += stride)
                *reinterpret_cast<quint32*>(at) = colour;
            if (from + length >= 64)
                break;
            column &= ~uint64_t(0) << (from + length);
        }
    }
}

} // namespace

// Every marked pixel of the kept lines, 64 rows at a time turned from columns into rows (squares
// of 64 x 64 marks) and written row by row, run by run: a pixel is written once and in the order
// of memory, however often and in whichever order the segments of the lines cross it. Where lines
// lie over each other, a line's marks lose those of the lines after it before they are turned:
// what is left of an earlier trace under a later one is a few pixels a column, written as they
// are, so each pixel is written once, in the colour of the last line that marks it.
void AliasedLines::Write()
{
    if (keptCount == 0)
        return;
    const RowWriter write = ChooseRowWriter(); // each time: the tests force the plain ones
    const MarkCounter count = ChooseMarkCounter();
    int firstBand = height, lastBand = -1;
    for (size_t l = 0; l < keptCount; ++l) {
        firstBand = std::min(firstBand, lines[l].top >> 6);
        lastBand = std::max(lastBand, lines[l].area.bottom() >> 6);
    }
    uint64_t square[64];
    for (int k = firstBand; k <= lastBand; ++k) {
        // The lines over the band, the last first, each one's rows of marks in band.
        over.clear();
        at.clear();
        size_t size = 0;
        int top = height, bottom = -1, firstGroup = width, lastGroup = -1;
        for (size_t l = keptCount; l-- > 0;) {
            const Marked& line = lines[l];
            if (k < line.top >> 6 || k > line.area.bottom() >> 6)
                continue;
            over.push_back(l);
            at.push_back(size);
            size += size_t(line.groups) * 64;
            top = std::min(top, line.area.top());
            bottom = std::max(bottom, line.area.bottom());
            firstGroup = std::min(firstGroup, line.left >> 6);
            lastGroup = std::max(lastGroup, line.area.right() >> 6);
        }
        top = std::max(top, k * 64);
        bottom = std::min(bottom, k * 64 + 63);
        band.resize(size);
        const bool layered = over.size() > 1;
        if (layered) {
            covered.resize(size_t(lastGroup - firstGroup + 1) * 64);
            touched.assign(size_t(lastGroup - firstGroup + 1), false);
        }
        uchar* const bandTop = bits + qsizetype(k) * 64 * stride;
        bool any = false;
        for (size_t i = 0; i < over.size(); ++i) {
            const Marked& line = lines[over[i]];
            const size_t word = size_t(k - (line.top >> 6));
            const int groups = line.groups;
            uint64_t* const rows = band.data() + at[i];
            for (int g = 0; g < groups; ++g) {
                uint64_t bitsSet = 0;
                const uint64_t* column = line.marks.data() + size_t(g) * 64 * size_t(line.words);
                for (int c = 0; c < 64; ++c)
                    bitsSet |= square[c] = column[size_t(c) * size_t(line.words) + word];
                const size_t own = size_t((line.left >> 6) + g - firstGroup);
                if (layered && bitsSet && !touched[own]) {
                    // The first line over the square: nothing covers it yet.
                    touched[own] = true;
                    std::copy_n(square, 64, covered.data() + own * 64);
                } else if (layered && bitsSet) {
                    uint64_t* const done = covered.data() + own * 64;
                    uint64_t under = 0;
                    bitsSet = 0;
                    for (int c = 0; c < 64; ++c) {
                        const uint64_t mine = square[c];
                        under |= mine & done[c];
                        bitsSet |= square[c] = mine & ~done[c];
                        done[c] |= mine;
                    }
                    if (bitsSet && under && count(square) <= FewMarks) {
                        WriteColumns(bandTop + qsizetype(line.left + g * 64) * 4, stride, square,
                                     line.colour);
                        bitsSet = 0;
                    }
                }
                if (bitsSet) {
                    Transpose(square);
                    any = true;
                }
                for (int j = 0; j < 64; ++j)
                    rows[size_t(j) * size_t(groups) + size_t(g)] = bitsSet ? square[j] : 0;
            }
        }
        if (!any)
            continue;
        // What is left of the lines' marks no longer overlaps: each line's rows in turn.
        for (int y = top; y <= bottom; ++y) {
            const size_t j = size_t(y - k * 64);
            quint32* const pixels = reinterpret_cast<quint32*>(bits + y * stride);
            for (size_t i = 0; i < over.size(); ++i) {
                const Marked& line = lines[over[i]];
                const uint64_t* const rows = band.data() + at[i] + j * size_t(line.groups);
                for (int g = 0; g < line.groups; ++g)
                    if (const uint64_t row = rows[g])
                        write(pixels + line.left + g * 64, row, line.colour);
            }
        }
    }
    keptCount = 0;
    keptSize = 0;
}

bool AliasedLines::Polyline(const QPoint* points, int count, QRgb colour)
{
    Write();
    const bool drawn = Keep(points, count, colour);
    Write();
    return drawn;
}

bool AliasedLines::Keep(const QPoint* points, int count, QRgb colour)
{
    if (!Begin(points, count, colour))
        return false;
    if (area.isEmpty())
        return true;
    // A polyline that ends where it began is a closed contour to the stroker: its first segment
    // joins onto its last.
    Pen pen;
    if (points[0] == points[count - 1])
        LastPoint(pen, points[count > 2 ? count - 2 : count - 1], points[0]);
    for (int i = 1; i < count; ++i)
        Segment(pen, points[i - 1], points[i]);
    return true;
}

bool AliasedLines::Outline(const QPoint* points, int count, QRgb colour)
{
    Write();
    if (count < 3 || !Begin(points, count, colour))
        return false;
    if (area.isEmpty())
        return true;
    // The closing segment is measured first: the first segment joins onto its end. A last
    // corner repeating the first closes the outline itself, from the corner before it.
    Pen pen;
    const bool repeats = points[count - 1] == points[0];
    LastPoint(pen, points[repeats ? count - 2 : count - 1], points[0]);
    for (int i = 0; i < count; ++i)
        Segment(pen, points[i], points[i + 1 < count ? i + 1 : 0]);
    Write();
    return true;
}

} // namespace qyr::ui
