/*
 * Reads pixels back from dash element images to check how values, needles, warnings and unusable
 * scales are drawn. Many of the tests wrap one record in a display list scaled to 640 x 480, pass
 * raw values to DrawValue and compare colours at computed points, pixel counts or whole images.
 * DrawValue paints onto the image left by the value before it, so the order of values inside a
 * test is part of what is tested. The sample points repeat the layout arithmetic of the drawing
 * code, so a changed margin there needs the same change here. Needles are also drawn straight onto
 * copies of a face, with no value sent through the list.
 */
#include "calprog/link/DashDraw.h"
#include "calprog/link/DashDispList.h"
#include "calprog/link/DispList.h"

#include "calprog/link/tests/DashTestSupport.h"
#include "calprog/link/tests/PoolWatch.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace qyr::link;

namespace {

// Floods an image in UnchangedValueDrawsNothing, where a pixel painted afterwards in another
// colour lowers the count.
constexpr int32_t Magenta = 0xFF00FF;

// One PNG per drawing test, in the test's working folder, for a person to look at.
void Keep(const QImage& image, const char* name)
{
    // A failed save fails the calling test but lets it run on. The name alone tells the files
    // apart, so a second call with the same name replaces the first picture.
    EXPECT_TRUE(image.save(QDir::current().filePath(QString("dash_%1.png").arg(name))));
}

// Counts exact matches, so a pixel blended from two colours is not counted. A null image has no
// rows and gives 0.
int Count(const QImage& image, int32_t colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += DashColourAt(image, x, y) == colour;
    return n;
}

// A run-time dash of one element on a 640 x 480 client, so design units are pixels.
struct OneElement
{
    explicit OneElement(DashElementRecord e)
    {
        // Colours are packed with red in the low byte, so 0x0000FF is a red warning colour on a
        // black dash.
        list.SetColours(DashBlack, 0x0000FF);
        list.Add(e);
        // Rescale follows Add, and a test that adds a further element has to call it again.
        list.Rescale(640, 480);
    }
    TDashDisplay& E() { return *list.Element(0); }
    // Declared before the list because members are built in this order: the list's initialiser
    // takes this pointer, and the list is destroyed first.
    std::unique_ptr<qyr::model::Ini<qyr::model::Stdcom>> ini = dashtest::Definition();
    TDashDispList list{ini.get()};
};

// The scale 0 to 10 in steps of 2.5 gives four blocks. Tests change single fields of this record
// to reach their own case.
DashElementRecord Bar(int32_t type)
{
    DashElementRecord e = DefaultDashElement(DashElementType(type));
    e.param = 0;
    e.blockMax = 10;
    e.blockMin = 0;
    e.blockSize = 2.5f;
    e.width = 71;
    e.height = 201;
    e.fontSize = 12;
    return e;
}

// The centre of block k of a square vertical bar (y(k) = T + L - k s L / range).
QPoint SquareBlockCentre(const DashFace& f, int k)
{
    // With H = 200, F = 12, a range of 10 and blocks of 2.5: T = 25 + 4 = 29 and L = 200 - 25 - 12
    // - 8 = 155. Block 0 then runs from y = 184 up to y = 145, with its centre at 164, and the top
    // of block 3 falls on T.
    const int T = f.H / 8 + 4;
    const int L = f.H - f.H / 8 - f.F - 8;
    const double range = f.max - f.min;
    auto y = [&](double i) { return int(T + L - i * f.block * L / range); };
    return {f.W / 4, (y(k) + y(k + 1)) / 2};
}

} // namespace

// Block k is lit when the value is above its lower boundary, k x 2.5. At 5 that lights blocks 0
// and 1 but not block 2, whose boundary is 5 itself; 6 lights block 2. The values go 10, 5, 6, so
// blocks are cleared as well as lit.
TEST(TDashDisplay, BarsLightWholeBlocksBelowTheValue)
{
    OneElement dash(Bar(SquareBarVertical));
    TDashDisplay& e = dash.E();
    const DashFace f = e.Face();
    auto lit = [&](int k) {
        const QPoint p = SquareBlockCentre(f, k);
        return DashColourAt(e.Image(), p.x(), p.y()) == f.fill;
    };
    // Not simply the opposite of lit: a point in a third colour, such as an outline, satisfies
    // neither, so a misplaced block cannot pass as dark.
    auto unlit = [&](int k) {
        const QPoint p = SquareBlockCentre(f, k);
        return DashColourAt(e.Image(), p.x(), p.y()) == f.background;
    };
    // Blocks 0..3 and no fifth: max 10, min 0, size 2.5.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(unlit(k)) << k;
    // Between the top block and the lamp lies dash background: there is no block 4.
    EXPECT_EQ(DashColourAt(e.Image(), f.W / 4, f.H / 8 + 2), f.dashBackground);

    e.DrawValue(10);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(lit(k)) << k;
    // 5 lies on the boundary of block 2, which goes dark.
    e.DrawValue(5);
    EXPECT_TRUE(lit(0));
    EXPECT_TRUE(lit(1));
    EXPECT_TRUE(unlit(2));
    EXPECT_TRUE(unlit(3));
    e.DrawValue(6);
    EXPECT_TRUE(lit(2));
    EXPECT_TRUE(unlit(3));
    Keep(e.Image(), "square_bar");
}

// Comparing whole images finds what a count of the fill colour would miss, such as an outline or
// tick that clearing a block has damaged.
TEST(TDashDisplay, EveryBarLightsAndClearsItsBlocks)
{
    // Each bar type lit to the top then back to 0 ends as its static face.
    for (int type : {BarTacho, TriangularBarVertical, TriangularBarHorizontal, SquareBarVertical,
                     SquareBarHorizontal}) {
        SCOPED_TRACE(type);
        DashElementRecord e = Bar(type);
        e.width = 250;
        e.height = 150;
        // With the upper limit cleared, the value 10 raises no warning, so a lamp plays no part in
        // the comparison with the face.
        e.upperLimit = NoLimit;
        OneElement dash(e);
        // QImage copies share their pixels until one of them is painted on, so this keeps the face
        // as it was before the first value.
        const QImage face = dash.E().Image();
        dash.E().DrawValue(10);
        EXPECT_GT(Count(dash.E().Image(), e.fill), 100);
        if (type == BarTacho)
            Keep(dash.E().Image(), "bar_tacho");
        dash.E().DrawValue(0);
        EXPECT_EQ(Count(dash.E().Image(), e.fill), 0);
        EXPECT_EQ(dash.E().Image(), face);
    }
}

// A scale of more blocks than the bar has pixels (0 to 250 in blocks of 1 on some 150 pixels)
// still shows its level: lit below the value, unlit above it, at every value. Outlined, such a
// bar was a column of outlines whatever the value.
TEST(TDashDisplay, BarOfMoreBlocksThanPixelsShowsItsLevel)
{
    for (int type : {SquareBarVertical, SquareBarHorizontal}) {
        DashElementRecord r = Bar(type);
        r.blockMax = 250;
        r.blockSize = 1;
        r.tickSize = 50;
        r.upperLimit = NoLimit;
        // The long side follows the direction of the bar, so both types get a similar number of
        // pixels for their 250 blocks.
        if (type == SquareBarHorizontal) {
            r.width = 201;
            r.height = 71;
        }
        OneElement dash(r);
        TDashDisplay& e = dash.E();
        const DashFace f = e.Face();
        // The pixel on the bar's middle line at a value.
        auto at = [&](double v) {
            if (type == SquareBarVertical) {
                // With H = 200 and F = 12, top is 29 and len is 155, so the value 20 falls on y =
                // int(184 - 12.4) = 171 and 250 falls on 29.
                const int top = f.H / 8 + 4;
                const int len = f.H - f.H / 8 - f.F - 8;
                return QPoint(f.W / 2, int(top + len - v * len / 250));
            }
            // With W = 200, len is 175 - 4 = 171, so the value 120 falls on x = int(82.08) = 82.
            const int len = f.W * 7 / 8 - 4;
            return QPoint(int(v * len / 250), (f.H - f.F - 4) / 2);
        };
        auto colour = [&](double v) {
            const QPoint p = at(v);
            return DashColourAt(e.Image(), p.x(), p.y());
        };
        // The values rise and then drop from 230 to 60, so the last step checks that blocks go
        // dark again.
        for (int value : {20, 120, 230, 60}) {
            SCOPED_TRACE(::testing::Message() << type << " at " << value);
            e.DrawValue(value);
            // An offset of 15 is about 9 pixels on a bar of 155, far enough from the edge of the
            // lit part that rounding does not matter. It also stays on the scale: 20 - 15 = 5 and
            // 230 + 15 = 245.
            EXPECT_EQ(colour(value - 15), f.fill);
            EXPECT_EQ(colour(value / 2.0), f.fill);
            EXPECT_EQ(colour(value + 15), f.background);
            EXPECT_EQ(colour((value + 250) / 2.0), f.background);
        }
        Keep(e.Image(), type == SquareBarVertical ? "fine_bar_vertical" : "fine_bar_horizontal");
    }
}

// The record's fields have another meaning for limit marks: box i stands for 10 + 5i, which gives
// 10, 15, 20, 25 and 30. A box lights at its own value, whereas a block of a bar stays dark when
// the value just equals its lower boundary.
TEST(TDashDisplay, LimitBoxLightsWhenTheValueReachesIt)
{
    DashElementRecord e = DefaultDashElement(LimitMarks);
    e.param = 0;
    e.blockMax = 10; // first box
    e.blockMin = 5;  // step
    e.blockSize = 5; // boxes
    e.height = 21;
    e.width = 200;
    OneElement dash(e);
    TDashDisplay& d = dash.E();
    const int H = d.ScaledH();
    // Boxes are H wide with a gap of 4, so for H = 20 the centres lie at x = 10, 34, 58, 82 and
    // 106.
    auto lit = [&](int i) { return DashColourAt(d.Image(), i * (H + 4) + H / 2, H / 2) == e.fill; };

    d.DrawValue(20); // boxes 0, 1 and 2 (10, 15, 20)
    EXPECT_TRUE(lit(0) && lit(1) && lit(2));
    EXPECT_FALSE(lit(3));
    d.DrawValue(19);
    EXPECT_TRUE(lit(1));
    EXPECT_FALSE(lit(2));
    // 40 is past the last box, at 30, so the whole row lights and the next value has to clear
    // boxes 3 and 4.
    d.DrawValue(40);
    EXPECT_TRUE(lit(4));
    // Falling back to exactly 20 keeps box 2 lit, as rising to it did.
    d.DrawValue(20);
    EXPECT_TRUE(lit(2));
    EXPECT_FALSE(lit(3));
    Keep(d.Image(), "limit_marks");
}

// The second, equal value has to return before it paints. A redraw that produced the same picture
// would still show here, because the picture has been painted over in between.
TEST(TDashDisplay, UnchangedValueDrawsNothing)
{
    for (int type : {BarTacho, SquareBarHorizontal, Value, LimitMarks, CircularTacho}) {
        SCOPED_TRACE(type);
        DashElementRecord e = Bar(type);
        e.width = 200;
        e.height = 200;
        OneElement dash(e);
        dash.E().DrawValue(7);
        // Image() gives access to the element's own image, so this wipes what the first value
        // drew.
        dash.E().Image().fill(DashColour(Magenta));
        dash.E().DrawValue(7);
        EXPECT_EQ(Count(dash.E().Image(), Magenta), 200 * 200);
    }
}

// The needle is XORed onto the dial, so a second drawing at the same value restores the pixels
// beneath it. A new value relies on this: the old needle is drawn again to remove it, then the new
// one is drawn.
TEST(TDashDisplay, CircularNeedleShowsItsColourAndLeavesNoTrace)
{
    DashElementRecord e = DefaultDashElement(CircularTacho);
    e.param = 0;
    e.title = "";
    e.width = 201;
    e.height = 201;
    const int32_t needle = 0x00FFFF;
    // XOR with the background cancels out on plain dial: (needle ^ background) ^ background =
    // needle. Over a tick or number the needle comes out in another colour.
    e.fill = needle ^ e.background; // as the properties dialog stores it
    OneElement dash(e);
    TDashDisplay& d = dash.E();
    const QImage face = d.Image();

    // Drawing the needle twice erases it.
    QImage twice = face;
    DrawNeedle(twice, d.Face(), 4.0);
    EXPECT_NE(twice, face);
    DrawNeedle(twice, d.Face(), 4.0);
    EXPECT_EQ(twice, face);

    // Value 5, half way round a scale from the lower right, points left over the dial.
    d.DrawValue(5);
    // The centre is (201 - 1) / 2 + 1 = 101 both ways, and the point 38 pixels to its left lies on
    // a needle that points left.
    EXPECT_EQ(DashColourAt(d.Image(), 101 - 38, 101), needle);
    Keep(d.Image(), "circular_tacho");
    d.DrawValue(8);
    d.DrawValue(2);
    QImage back = d.Image();
    // The image holds the needle at 2, so drawing it there once more removes it. If a trace of 5
    // or 8 were left, the result would differ from the face.
    DrawNeedle(back, d.Face(), 2.0);
    EXPECT_EQ(back, face);
}

// The needle reached over the numbers inside the tick ring ("4000" sat under it at mid-scale):
// swept over the whole scale of the demo's rev counter, and of a wide and a small dial, it
// changes no pixel of a number.
TEST(TDashDisplay, CircularNeedleNeverCoversANumber)
{
    const struct
    {
        int w, h, font;
        float min, max, tick;
    } dials[] = {
        {280, 280, 20, 0, 8000, 1000}, {300, 180, 14, -20, 120, 20}, {120, 120, 12, 0, 10, 1}};
    for (const auto& dial : dials) {
        // The face is filled in by hand, without a record or list, so sizes and scales are exactly
        // those in the table.
        DashFace f;
        f.type = CircularTacho;
        f.W = dial.w;
        f.H = dial.h;
        f.F = dial.font;
        // Grey differs from the white digits and from the black behind them, so inside the ring a
        // pixel that is not grey belongs to a number.
        f.background = 0x808080; // a grey dial
        f.fill = 0x00FFFF;
        f.line = DashWhite;
        f.min = dial.min;
        f.max = dial.max;
        f.tick = dial.tick;
        f.block = 0;
        f.fontName = "Arial";
        f.dashBackground = DashBlack;
        QImage face = NewFaceImage(f);
        DrawStaticFace(face, f);
        // The numbers' pixels: the line colour and the black behind them, inside the ring.
        const double cx = (f.W - 1) / 2 + 1, cy = (f.H - 1) / 2 + 1;
        // Distances are divided by width and height separately, which turns the limit into an
        // ellipse on a dial that is not square. At 300 x 180 it reaches about 128 pixels across
        // and 77 down. The edge of the image would be at 0.5, so 0.43 leaves out the tick ring.
        const auto inside = [&](int x, int y) {
            const double dx = (x - cx) / (f.W - 1), dy = (y - cy) / (f.H - 1);
            return std::hypot(dx, dy) < 0.43;
        };
        // Guards against an empty check: if the digits were not drawn or lay outside the limit,
        // the sweep below would find nothing covered and pass.
        int numberPixels = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                numberPixels += inside(x, y) && DashColourAt(face, x, y) == DashWhite;
        ASSERT_GT(numberPixels, 50) << dial.w;
        Keep(face, ("dial_" + std::to_string(dial.w)).c_str());
        const int steps = 200;
        for (int k = 0; k <= steps; ++k) {
            // Computed afresh from k, so rounding does not build up and k = 200 gives exactly the
            // maximum. On the 0 to 8000 dial one step is 40.
            const double value = dial.min + (double(dial.max) - dial.min) * k / steps;
            // Starts from the clean face at each step, since needles XORed onto one image would
            // pile up or cancel where they cross.
            QImage needled = face;
            DrawNeedle(needled, f, value);
            int covered = 0;
            for (int y = 0; y < face.height(); ++y)
                for (int x = 0; x < face.width(); ++x)
                    covered += inside(x, y) && DashColourAt(face, x, y) != 0x808080 &&
                               needled.pixel(x, y) != face.pixel(x, y);
            EXPECT_EQ(covered, 0) << dial.w << "x" << dial.h << " at " << value;
            // One report is enough for a dial; the next dial is still swept.
            if (covered)
                break;
        }
    }
}

// A needle XORed as one line straight into the dial.
QImage OneLineNeedle(QImage image, const DashFace& f, double value)
{
    QPainter p(&image);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(DashColour(f.fill), 3));
    // A painter is already open on image, and Qt allows one painter on an image at a time, so
    // NeedleLine is given a copy, still without a needle.
    QImage measured = image;
    p.drawLine(NeedleLine(measured, f, value));
    // Ends the painter before the image is handed back, so no painter is active on it by then.
    p.end();
    return image;
}

// A needle put together from overlapping pieces would be XORed twice where they meet and show the
// dial there, so it has to match a single line pixel for pixel. The second part draws one needle
// under RunsWithoutThePool, to show that it does not wait for the thread pool.
TEST(TDashDisplay, LongNeedleIsDrawnOnThisThreadAsOneLine)
{
    DashElementRecord e = DefaultDashElement(CircularTacho);
    e.param = 0;
    e.title = "";
    e.width = 461;
    e.height = 461;
    e.fill = 0x00FFFF ^ e.background;
    OneElement dash(e);
    const DashFace face = dash.E().Face();
    const QImage dial = dash.E().Image();
    // Every direction: the same pixels as one XORed line.
    for (double value = face.min; value <= face.max; value += (face.max - face.min) / 23.0) {
        QImage drawn = dial;
        DrawNeedle(drawn, face, value);
        EXPECT_EQ(drawn, OneLineNeedle(dial, face, value)) << value;
    }

    QImage image = dial;
    EXPECT_TRUE(dashtest::RunsWithoutThePool([&] { DrawNeedle(image, face, face.min); }))
        << "the needle waited on the thread pool";
    // Checks the picture as well, so a call that returned without drawing would not pass.
    EXPECT_EQ(image, OneLineNeedle(dial, face, face.min));
}

// Both limits are exclusive: 2 is above 1 and warns, while 1 at a limit of 1 does not; 49 is below
// 50 and warns. A cleared limit is NoLimit above and -NoLimit below.
TEST(TDashDisplay, WarningRule)
{
    const struct
    {
        const char* name;
        float upper, lower;
        int raw;
        bool warns;
    } cases[] = {
        {"default limits, above 1", 1.0f, 0.0f, 2, true},
        {"default limits, at 1", 1.0f, 0.0f, 1, false},
        {"upper limit cleared", NoLimit, 0.0f, 200, false},
        {"below the lower limit", NoLimit, 50.0f, 49, true},
        {"lower limit cleared", 100.0f, -NoLimit, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DashElementRecord bar = Bar(SquareBarVertical);
        bar.upperLimit = c.upper;
        bar.lowerLimit = c.lower;
        DashElementRecord lamp = DefaultDashElement(Warning);
        lamp.width = 50;
        lamp.height = 20;
        OneElement dash(bar);
        dash.list.Add(lamp);
        dash.list.Rescale(640, 480);
        TDashDisplay& e = dash.E();
        e.DrawValue(c.raw);
        EXPECT_EQ(e.InWarning(), c.warns);
        EXPECT_EQ(dash.list.WarningCount(), c.warns ? 1 : 0);
        const int32_t warning = dash.list.WarningColour();
        // The bar has a lamp of its own in the strip above its blocks, read here in row 2. The
        // separate Warning element, 50 x 20, is read at its centre.
        const int32_t barLamp = DashColourAt(e.Image(), e.ScaledW() / 2, 2);
        const int32_t warningLamp = DashColourAt(dash.list.Element(1)->Image(), 25, 10);
        EXPECT_EQ(barLamp, c.warns ? warning : bar.background);
        EXPECT_EQ(warningLamp, c.warns ? warning : lamp.background);
        if (c.warns) {
            // Back within the limits: the lamps go out.
            e.DrawValue(c.lower == 0.0f ? 1 : 60);
            EXPECT_FALSE(e.InWarning());
            EXPECT_EQ(dash.list.WarningCount(), 0);
            EXPECT_EQ(DashColourAt(e.Image(), e.ScaledW() / 2, 2), bar.background);
            EXPECT_EQ(DashColourAt(dash.list.Element(1)->Image(), 25, 10), lamp.background);
        }
    }
}

TEST(TDashDisplay, EveryTypeDrawsItsFaceAtItsSize)
{
    const auto ini = dashtest::Definition();
    TDashDispList list(ini.get());
    list.SetColours(0x303030, DashRed);
    for (int type = FirstDashElementType; type <= LastDashElementType; ++type)
        list.Add(DefaultDashElement(DashElementType(type)));
    list.Rescale(640, 480);
    QImage sheet(640, 1100, QImage::Format_RGB32);
    sheet.fill(Qt::darkGray);
    QPainter p(&sheet);
    int y = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const TDashDisplay& e = *list.Element(i);
        SCOPED_TRACE(e.Type());
        const DashElementRecord d = DefaultDashElement(DashElementType(e.Type()));
        // Has no image at run time, so it is skipped before its size is checked; the editor's
        // preview does draw it.
        if (e.Type() == OutOfRange) {
            EXPECT_TRUE(e.Image().isNull());
            continue;
        }
        EXPECT_EQ(e.Image().size(), QSize(d.width, d.height));
        // Outlines, ticks and text are in the line colour.
        EXPECT_GT(Count(e.Image(), d.line), 20);
        if (e.Type() != Label && e.Type() != Value) {
            EXPECT_GT(Count(e.Image(), d.background), 20);
        }
        p.drawImage(0, y, e.Image());
        y += e.Image().height() + 4;
    }
    p.end();
    Keep(sheet, "every_type");

    // The title is drawn where it should be: a label's text sits in its bottom part.
    const TDashDisplay& label = *list.Element(Label - 1);
    // The label is found at its type minus one because the elements were added in type order,
    // starting from type 1. The scan lowers top to the first row with a pixel in the text colour.
    int top = label.Image().height();
    for (int yy = 0; yy < label.Image().height(); ++yy)
        for (int x = 0; x < label.Image().width(); ++x)
            if (DashColourAt(label.Image(), x, yy) == DashBlue)
                top = std::min(top, yy);
    EXPECT_GE(top, label.ScaledH() - label.ScaledFont());
}

// Each case spoils one or two fields of a usable record. HasDrawableScale must refuse them before
// drawing starts, as they would mean dividing by a range of zero or looping over an enormous
// number of blocks, ticks or boxes.
TEST(TDashDisplay, UnusableScaleDrawsFrameAndTitleOnly)
{
    auto with = [](int32_t type, std::function<void(DashElementRecord&)> change) {
        DashElementRecord e = Bar(type);
        e.width = 120;
        e.height = 120;
        change(e);
        return e;
    };
    const struct
    {
        const char* name;
        DashElementRecord element;
    } cases[] = {
        {"block size 0", with(SquareBarVertical, [](auto& e) { e.blockSize = 0; })},
        {"negative block size", with(TriangularBarHorizontal, [](auto& e) { e.blockSize = -1; })},
        {"tick size 0", with(BarTacho, [](auto& e) { e.tickSize = 0; })},
        {"maximum at minimum", with(SquareBarHorizontal, [](auto& e) { e.blockMin = 10; })},
        {"maximum not finite", with(TriangularBarVertical, [](auto& e) { e.blockMax = NAN; })},
        {"a billion blocks", with(BarTacho,
                                  [](auto& e) {
                                      // 1e9 / 1 is a billion blocks, a finite number that a loop
                                      // would still take far too long to draw.
                                      e.blockMax = 1e9f;
                                      e.blockSize = 1;
                                  })},
        {"circular tick 0", with(CircularTacho, [](auto& e) { e.tickSize = 0; })},
        {"circular minor steps", with(CircularTacho, [](auto& e) { e.blockSize = 1e-6f; })},
        {"too many boxes", with(LimitMarks,
                                [](auto& e) {
                                    e.blockSize = 1e8f;
                                    e.blockMin = 1;
                                })},
        {"limit offset 0", with(LimitMarks, [](auto& e) { e.blockMin = 0; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneElement dash(c.element);
        TDashDisplay& e = dash.E();
        EXPECT_FALSE(HasDrawableScale(e.Face()));
        const int32_t line = c.element.line;
        EXPECT_EQ(DashColourAt(e.Image(), 0, 0), line);
        // ScaledW and ScaledH are the last column and row of the image, so this is the corner
        // opposite 0, 0.
        EXPECT_EQ(DashColourAt(e.Image(), e.ScaledW(), e.ScaledH()), line);
        EXPECT_EQ(Count(e.Image(), c.element.background), 0);
        // Values draw nothing on it and never loop.
        const QImage face = e.Image();
        e.DrawValue(200);
        e.DrawValue(3);
        // Compares the counts before and after, so fill-coloured pixels already on the face do no
        // harm.
        EXPECT_EQ(Count(e.Image(), c.element.fill) - Count(face, c.element.fill), 0);
    }
}

// The parameter index has to be checked again when a value arrives, not just when the dash is
// built. The value is then neither drawn nor kept, so LastRaw stays at NoValue.
TEST(TDashDisplay, ParameterOutsideTheDefinitionDrawsNoValue)
{
    DashElementRecord e = Bar(SquareBarVertical);
    e.param = 2;
    OneElement dash(e);
    dash.ini->SetParamCount(1); // the dash now runs on a definition without parameter 2
    const QImage face = dash.E().Image();
    dash.E().DrawValue(9);
    EXPECT_EQ(dash.E().Image(), face);
    EXPECT_EQ(dash.E().LastRaw(), NoValue);
}

// Covers the editor's own drawing, where Draw fills d.image with no definition or value behind it.
// OutOfRange gets a picture here although it has none at run time.
TEST(TDisplay, PreviewShowsTheRunTimeTextsAndTheSelection)
{
    const struct
    {
        int32_t type;
        bool selected;
    } cases[] = {{OutOfRange, false}, {Messages, false}, {Value, true}, {CircularTacho, true}};
    QImage sheet(320, 500, QImage::Format_RGB32);
    sheet.fill(Qt::darkGray);
    QPainter p(&sheet);
    int y = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TDisplay d(DefaultDashElement(DashElementType(c.type)));
        d.fields.fontSize = 14;
        d.selected = c.selected;
        d.Draw(DashBlack);
        EXPECT_EQ(d.image.size(), QSize(d.fields.width, d.fields.height));
        EXPECT_GT(Count(d.image, d.fields.line), 20) << "text of the preview";
        // One comparison checks both directions: the corner pixel is white on a selected element
        // and some other colour on one that is not.
        EXPECT_EQ(DashColourAt(d.image, 0, 0) == DashWhite, c.selected);
        p.drawImage(0, y, d.image);
        y += d.image.height() + 4;
    }
    p.end();
    Keep(sheet, "preview");
}

TEST(DashDraw, InvertTwiceRestores)
{
    OneElement dash(DefaultDashElement(CircularTacho));
    QImage image = dash.E().Image();
    const QImage before = image;
    // Covers x 10 to 59 and y 10 to 49, so 11, 11 is inside and 70, 70 is outside. Inverting is
    // XOR with 0xFFFFFF, which is why a second call restores the image.
    InvertRect(image, QRect(10, 10, 50, 40));
    EXPECT_EQ(DashColourAt(image, 11, 11), 0xFFFFFF ^ DashColourAt(before, 11, 11));
    EXPECT_EQ(DashColourAt(image, 70, 70), DashColourAt(before, 70, 70));
    Keep(image, "inverted");
    InvertRect(image, QRect(10, 10, 50, 40));
    EXPECT_EQ(image, before);
}
