#include "logprog/graphs/TTrackForm.h"

#include "common/components/tests/Screenshot.h"

#include "logprog/graphs/CircuitMap.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/Rounding.h"
#include "logprog/graphs/TrackBuild.h"
#include "logprog/graphs/TrackProcs.h"
#include "platform/ui/Printing.h"
#include "tools/samples/DemoTrack.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

namespace qyr::graphs {
namespace {

// A circle of 100 points, one metre apart in distance, radius 50 around (50, 0).
TTrackDef CircleTrack(float aspect = 1.0f)
{
    TTrackDef track;
    track.SetName("Circle");
    track.PointCount = 100;
    for (int i = 1; i <= 100; ++i) {
        const double a = 2 * std::numbers::pi * i / 100;
        track.Points.push_back({50 - 50 * std::cos(a), 50 * std::sin(a)});
        track.Distances.push_back(i * 10);
    }
    track.Aspect = aspect;
    track.SetSegments({TTrackSegment{}});
    return track;
}

QImage Drawn(const TTrackDef& track, int32_t first = -1, int32_t last = -1, int w = 200,
             int h = 200)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    QtGraphCanvas canvas(painter, w, h);
    DrawTrack(track, canvas, w, h, first, last);
    return image;
}

std::set<QRgb> ColoursOf(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
}

constexpr QRgb White = 0xFFFFFF, Black = 0x000000, Green = 0x008000, Red = 0xFF0000,
               Blue = 0x0000FF;

TEST(DrawTrack, OneSegmentIsOneBlackLine)
{
    EXPECT_EQ(ColoursOf(Drawn(CircleTrack())), (std::set<QRgb>{White, Black, Green}));
}

TEST(DrawTrack, SegmentsRunRedThenBlue)
{
    TTrackDef track = CircleTrack();
    TTrackSegment second;
    second.Start = 500;
    track.SetSegments({TTrackSegment{}, second});
    const QImage image = Drawn(track);
    EXPECT_EQ(ColoursOf(image), (std::set<QRgb>{White, Green, Red, Blue}));
    // The first 500 m go round the left half; the rest round the right.
    const TrackScale scale(track, 200, 200);
    const Point early = scale.PixelOf(25), late = scale.PixelOf(75);
    EXPECT_EQ(image.pixel(early.x, early.y) & 0xFFFFFF, Red);
    EXPECT_EQ(image.pixel(late.x, late.y) & 0xFFFFFF, Blue);
}

TEST(DrawTrack, StraightTrackIsDrawnWithoutDividingByZero)
{
    TTrackDef track;
    track.PointCount = 20;
    for (int i = 1; i <= 20; ++i) {
        track.Points.push_back({double(i), 0.0});
        track.Distances.push_back(i);
    }
    const QImage image = Drawn(track);
    EXPECT_EQ(image.pixel(100, 10) & 0xFFFFFF, Black); // along the top, y span taken as 1
    // An empty range leaves the white rectangle only.
    EXPECT_EQ(ColoursOf(Drawn(track, 30, -1)), (std::set<QRgb>{White}));
}

TEST(DrawTrack, RangeIsScaledAlone)
{
    // Points 26 .. 50 are the upper-left quarter: they fill the whole picture.
    const QImage image = Drawn(CircleTrack(), 26, 50);
    const TTrackDef track = CircleTrack();
    const TrackScale scale(track, 200, 200, 26, 50);
    EXPECT_EQ(scale.PixelOf(50), (Point{190, 10}));
    EXPECT_EQ(scale.PixelOf(26), (Point{10, 189}));
    EXPECT_EQ(image.pixel(189, 11) & 0xFFFFFF, Black);
}

TEST(DrawTrack, DenseTrackLooksAsEveryPointStroked)
{
    // Three laps of 20,000 points each on a 200 x 232 picture (a hundred points a pixel), with a
    // wobble so the line turns back within pixels as logged runs do.
    TTrackDef track;
    track.PointCount = 60000;
    for (int i = 1; i <= track.PointCount; ++i) {
        const double a = 2 * std::numbers::pi * i / 20000;
        const double r = 50 + 3 * std::sin(a * 40) + 0.4 * std::sin(double(i) * 0.7);
        // On a grid of 1/8 m, so the scaled values meet half-way cases.
        track.Points.push_back(
            {std::round(8 * (50 - r * std::cos(a))) / 8, std::round(8 * r * std::sin(a)) / 8});
        track.Distances.push_back(i);
    }
    track.SetSegments({TTrackSegment{}});
    const int w = 200, h = 232;
    const QImage drawn = Drawn(track, -1, -1, w, h);

    QImage every(w, h, QImage::Format_RGB32);
    every.fill(Qt::white);
    {
        QPainter painter(&every);
        QtGraphCanvas canvas(painter, w, h);
        const TrackScale scale(track, w, h);
        std::vector<Point> line;
        for (int i = scale.First(); i <= scale.Last(); ++i)
            line.push_back(scale.PixelOf(i));
        // The pixels as the scale rounds them, half-way cases included (every 1/8 m below).
        int64_t xMin = INT64_MAX, xMax = INT64_MIN;
        for (int i = scale.First(); i <= scale.Last(); ++i) {
            xMin = std::min(xMin, RoundToWhole(track.Points[size_t(i)].x));
            xMax = std::max(xMax, RoundToWhole(track.Points[size_t(i)].x));
        }
        int wrong = 0;
        for (int i = scale.First(); i <= scale.Last(); ++i) {
            const double x = track.Points[size_t(i)].x;
            wrong += scale.PixelOf(i).x !=
                     int32_t(10 + RoundToWhole((x - double(xMin)) * (w - 20)) / (xMax - xMin));
        }
        EXPECT_EQ(wrong, 0);
        canvas.SetPen(TrackBlack, 2, PenStyle::Solid);
        canvas.Polyline(line.data(), line.size());
    }
    // The track is drawn over the start line, so its pixels are the black ones of both.
    int black = 0, differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool a = (drawn.pixel(x, y) & 0xFFFFFF) == Black;
            const bool b = (every.pixel(x, y) & 0xFFFFFF) == Black;
            black += b;
            differing += a != b;
        }
    EXPECT_GT(black, 500);
    EXPECT_EQ(differing, 0);
}

TEST(TrackPixelWalk, GivesThePixelsOfTheScale)
{
    // Laps with a wobble on a grid of 1/8 m (half-way cases), some with values the walk must
    // not trust: NaN, infinities, coordinates beyond the held range, a flat axis.
    const auto laps = [](int points, double radius, double grid) {
        TTrackDef track;
        track.PointCount = points;
        for (int i = 1; i <= points; ++i) {
            const double a = 2 * std::numbers::pi * i / 5000;
            const double r = radius * (1 + 0.06 * std::sin(a * 40)) + 0.4 * std::sin(i * 0.7);
            track.Points.push_back({std::round(grid * (radius - r * std::cos(a))) / grid,
                                    std::round(grid * r * std::sin(a)) / grid});
            track.Distances.push_back(i);
        }
        return track;
    };
    TTrackDef odd = laps(20000, 50, 8);
    odd.Points[100].x = std::nan("");
    odd.Points[101].y = std::nan("");
    odd.Points[2000] = {std::numeric_limits<double>::infinity(), -1e15};
    odd.Points[2001].x = -std::numeric_limits<double>::infinity();
    TTrackDef straight = laps(3000, 50, 8);
    for (auto& p : straight.Points)
        p.y = 3.25;
    TTrackDef far = laps(3000, 2e8, 1); // far from the origin: the brackets' margins are tight
    for (auto& p : far.Points)
        p.x += 1e11;
    const TTrackDef dense = laps(20000, 50, 8), small = laps(5000, 50, 8);
    const struct
    {
        const char* name;
        const TTrackDef& track;
        int w, h, first, last;
    } cases[] = {
        {"dense", dense, 200, 232, -1, -1},
        {"range", dense, 200, 232, 4000, 6500},
        {"large picture", dense, 1900, 1400, -1, -1},
        {"narrower than the margins", small, 7, 20, -1, -1},
        {"small range", dense, 200, 232, 300, 340},
        {"odd values", odd, 200, 232, -1, -1},
        {"straight", straight, 200, 232, -1, -1},
        {"far", far, 200, 232, -1, -1},
    };
    for (const auto& c : cases) {
        const TrackScale scale(c.track, c.w, c.h, c.first, c.last);
        ASSERT_FALSE(scale.Empty()) << c.name;
        TrackPixelWalk walk(scale);
        int wrong = 0;
        for (int i = scale.First(); i <= scale.Last(); ++i)
            wrong += !(walk.PixelOf(i) == scale.PixelOf(i));
        // Backwards and in jumps the same.
        for (int i = scale.Last(); i >= scale.First(); i -= 7)
            wrong += !(walk.PixelOf(i) == scale.PixelOf(i));
        EXPECT_EQ(wrong, 0) << c.name;
        // A trace: the pixel changes, in two pieces meeting at a shared point.
        std::vector<Point> expected, traced;
        for (int i = scale.First(); i <= scale.Last(); ++i)
            if (expected.empty() || !(scale.PixelOf(i) == expected.back()))
                expected.push_back(scale.PixelOf(i));
        const int middle = (scale.First() + scale.Last()) / 2;
        TrackPixelWalk tracer(scale);
        tracer.Trace(scale.First(), middle, traced);
        tracer.Trace(middle, scale.Last(), traced);
        EXPECT_EQ(traced, expected) << c.name;
    }
}

TEST(DrawTrack, ExtentOfTheComputationDrawsTheSame)
{
    // A computed circuit of ten laps: drawn with the extremes BuildTrack found and by scanning.
    struct Laps : TrackSource
    {
        int32_t RatePeriod() const override { return 10; }
        double Rate(int32_t t) const override { return 9 * (1 - std::sin(t * 0.00094)); }
        double Speed(int32_t) const override { return 0; }
        double Distance(int32_t t) const override { return t * 0.05; }
    } source;
    TrackBuildInput input;
    input.end = 400000;
    TTrackDef track;
    track.SetSegments({TTrackSegment{}});
    for (const int32_t rotation : {0, 37, 90}) {
        input.rotation = rotation;
        const TrackBuildResult result = BuildTrack(source, input, track);
        ASSERT_TRUE(result.valid);
        for (const auto& [w, h] : {std::pair{200, 232}, std::pair{61, 15}}) {
            QImage known(w, h, QImage::Format_RGB32);
            {
                QPainter painter(&known);
                QtGraphCanvas canvas(painter, w, h);
                DrawTrack(track, canvas, w, h, result.extent);
            }
            EXPECT_EQ(known, Drawn(track, -1, -1, w, h)) << rotation << " " << w;
        }
    }
}

class TrackForm : public ::testing::Test
{
protected:
    std::unique_ptr<TTrackForm> Form(const TTrackDef& track)
    {
        auto form = std::make_unique<TTrackForm>();
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->SetTrack(track);
        form->SetHasTrack(true);
        return form;
    }
};

TEST_F(TrackForm, FitsItsWidthToTheTrack)
{
    const struct
    {
        float aspect;
        int clientHeight;
        QSize client;
    } cases[] = {
        {0.5f, 300, {150, 300}},
        {0.1f, 300, {100, 100}}, // never narrower than 100, with a square client
        {0.0f, 120, {120, 120}}, // taken as 1
        {std::nanf(""), 150, {150, 150}},
    };
    for (const auto& c : cases) {
        auto form = Form(CircleTrack(c.aspect));
        EXPECT_EQ(form->size(), QSize(150, 150));
        EXPECT_EQ(form->windowType(), Qt::Tool);
        EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        form->resize(150, c.clientHeight);
        form->FitToTrack();
        EXPECT_EQ(form->size(), c.client) << c.aspect;
    }
}

TEST_F(TrackForm, DraggingKeepsTheProportions)
{
    auto form = Form(CircleTrack(0.5f));
    form->resize(150, 300);
    form->show();
    form->resize(200, 300); // the right edge: the height follows
    EXPECT_EQ(form->size(), QSize(200, 400));
    form->resize(200, 200); // the bottom edge: the width follows
    EXPECT_EQ(form->size(), QSize(100, 200));
}

TEST_F(TrackForm, SetRangeShowsOnlyTheRange)
{
    auto form = Form(CircleTrack());
    form->resize(200, 200);
    form->SetRange(255, 5000);
    EXPECT_EQ(form->Range(), std::make_pair(26, 100)); // beyond the last distance: the last point
    form->SetRange(255, 500);
    EXPECT_EQ(form->Range(), std::make_pair(26, 50));
    EXPECT_EQ(form->Picture(), Drawn(CircleTrack(), 26, 50));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Circle               "));
}

TEST_F(TrackForm, MarkingAgainErasesTheEarlierMarkBitForBit)
{
    auto form = Form(CircleTrack());
    form->resize(200, 200);
    const QImage clean = form->Picture().copy();
    const TTrackDef track = CircleTrack();
    const TrackScale scale(track, 200, 200);
    const Point p30 = scale.PixelOf(30);

    form->MarkPosition(300, 0);
    const QPoint at = form->MarkerAt(0);
    EXPECT_EQ(at, QPoint(p30.x, p30.y));
    const QImage marked = form->Picture().copy();
    EXPECT_NE(marked, clean);
    // White under yellow in xor is blue.
    EXPECT_EQ(marked.pixel(at + QPoint(0, 3)) & 0xFFFFFF, Blue);
    // The same place again: the old circle is erased and drawn anew.
    form->MarkPosition(300, 0);
    EXPECT_EQ(form->Picture(), marked);
    // Outside the track: the old mark goes and nothing is marked.
    form->MarkPosition(5000, 0);
    EXPECT_EQ(form->MarkerAt(0), QPoint(-1, -1));
    EXPECT_EQ(form->Picture(), clean);

    // The second marker is its own, in aqua: white under it turns red.
    form->MarkPosition(300, 0);
    form->MarkPosition(700, 1);
    const QPoint second = form->MarkerAt(1);
    EXPECT_EQ(form->Picture().pixel(second + QPoint(0, 3)) & 0xFFFFFF, Red);
    EXPECT_EQ(form->MarkerAt(0), at);

    // A new picture forgets the marks: the next mark draws without erasing.
    form->SetRange(0, 1000);
    EXPECT_EQ(form->Picture(), Drawn(CircleTrack(), 1, 100));
    EXPECT_EQ(form->MarkerAt(0), QPoint(-1, -1));
    form->MarkPosition(300, 0);
    EXPECT_EQ(form->Picture(), marked);
}

TEST_F(TrackForm, ZeroExtentRangeDividesByNothing)
{
    auto form = Form(CircleTrack());
    form->resize(200, 200);
    form->SetRange(300, 300); // one point
    EXPECT_EQ(form->Range(), std::make_pair(30, 30));
    form->MarkPosition(300, 0);
    EXPECT_EQ(form->MarkerAt(0), QPoint(10, 10));
    form->SetRange(300, 5000);
    form->SetHasTrack(false);
    EXPECT_EQ(ColoursOf(form->Picture()).count(Black), 0u);
}

TEST_F(TrackForm, DemoCircuitWithZoomRangeAndCursor)
{
    const TTrackDef demo = samples::DemoTrack();
    ASSERT_GT(demo.PointCount, 1000);
    auto form = Form(demo);
    form->resize(150, 300);
    form->FitToTrack();
    EXPECT_NEAR(double(form->width()) / form->height(), std::max(0.0, double(demo.Aspect)), 0.02);
    form->show();
    WriteScreenshot(*form, "TTrackForm_DemoCircuit");
    form->SetRange(400, 1500);
    form->MarkPosition(900, 0);
    form->MarkPosition(1200, 1);
    ASSERT_NE(form->MarkerAt(0), QPoint(-1, -1));
    form->update();
    WriteScreenshot(*form, "TTrackForm_ZoomRangeAndCursor");

    QTemporaryDir pdfFolder;
    ASSERT_TRUE(pdfFolder.isValid());
    const QString pdf = pdfFolder.filePath("circuit.pdf");
    setenv("QYR_PRINT_PDF", pdf.toLocal8Bit().constData(), 1);
    ui::ForgetPrinterSetup();
    {
        ui::PrintJob job(QStringLiteral("Vorn99 Circuit"));
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        form->PrintWindow(job.Printer(), job.Painter());
        ASSERT_TRUE(job.End()) << job.Error().toStdString();
    }
    unsetenv("QYR_PRINT_PDF");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    QFile::copy(pdf, QDir::current().filePath("TTrackForm_DemoCircuit.pdf"));
}

TEST(PrintTrack, PrintsTheWholeTrackWithWidePens)
{
    const TTrackDef track = CircleTrack();
    QImage page(1000, 1400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QtGraphCanvas canvas(painter, 1000, 1400);
    PrintTrack(track, canvas, 1000, 1400);
    painter.end();
    const std::set<QRgb> colours = ColoursOf(page);
    EXPECT_TRUE(colours.count(Black));
    EXPECT_TRUE(colours.count(Green));
    // The start line: vertical, 10 wide, a tenth of the usable height long.
    QRect green;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if ((page.pixel(x, y) & 0xFFFFFF) == Green)
                green |= QRect(x, y, 1, 1);
    EXPECT_NEAR(green.width(), 10, 1);
    EXPECT_NEAR(green.height(), 2 * (1400 - 140) / 20, 2);
    // The map starts 10 pixels in from the left.
    EXPECT_NEAR(green.center().x(), 10, 2);
}

} // namespace
} // namespace qyr::graphs
