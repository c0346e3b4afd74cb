#include "calprog/editors/Map3d.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using qyr::editors::CellLine;
// The suite is named after the renderer; the renderer itself goes by this name here.
using Renderer = qyr::editors::Map3d;
using qyr::editors::Map3dAngles;
using qyr::editors::Map3dWall;
using qyr::editors::TImage;
using qyr::editors::TMapInfo;
using writes::Byte;

namespace {

// Axis kind words: start and step in the map, or the values of an axis table.
constexpr int ConstantAxis = 0;
constexpr int TableAxis = 2;
// Parameters by index.
constexpr int Rpm = 0;
constexpr int Pressure = 1;
// Maps: "Boost" 3 x 3 signed bytes at 0x10 on two parameter axes; "Timing" 3 x 3 at 0x20 whose x
// axis is the table "Load" (3 cells at 0x40).
constexpr int Boost = 0;
constexpr int Timing = 1;
constexpr int BoostAt = 0x10;
constexpr int TimingAt = 0x20;
constexpr int LoadAt = 0x40;
// "Spark": 12 x 10 bytes at 0x80, a hill on two parameter axes, for pictures of a map of the
// size the program shows.
constexpr int Spark = 2;
constexpr int SparkAt = 0x80;
// "Still" 3 x 3 at 0x50 whose y axis has a step of 0; "Locked" 3 x 3 at 0x60, read-only.
constexpr int Still = 3;
constexpr int StillAt = 0x50;
constexpr int Locked = 4;
constexpr int LockedAt = 0x60;
// The option holding Still's y step, 0.
constexpr int StillStepAt = 0x70;
constexpr int StepFromOption = 0x1000 | 0x400;

const QColor White(255, 255, 255);
const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);
const QColor Green(0, 128, 0);
const QColor Magenta(255, 0, 255);
const QColor Silver(0xC0, 0xC0, 0xC0);

// The picture's image: counts what Present hands over.
class RecordingImage : public TImage
{
public:
    int presented = 0;

protected:
    void PictureChanged() override { ++presented; }
};

struct AxisSetUp
{
    int kind = ConstantAxis;
    double start = 0;
    double step = 1;
    int index = -1;
};

std::unique_ptr<Map<Stdcom>> MakeMap(const std::string& name, int low, int x, int y,
                                     AxisSetUp xAxis, AxisSetUp yAxis, bool isSigned = false,
                                     bool readOnly = false)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item(name, Byte(0, low));
    m.Com.Signed = isSigned ? 1 : 0;
    m.Com.ReadOnly = readOnly ? 1 : 0;
    m.XCount = x;
    m.YCount = y;
    m.XAxisKind = xAxis.kind;
    m.XAxisStart = xAxis.start;
    m.XAxisStep = xAxis.step;
    m.XAxisIndex = int16_t(xAxis.index);
    m.YAxisKind = yAxis.kind;
    m.YAxisStart = yAxis.start;
    m.YAxisStep = yAxis.step;
    m.YAxisIndex = int16_t(yAxis.index);
    return std::make_unique<Map<Stdcom>>(m);
}

bool SameColour(QRgb pixel, const QColor& colour)
{
    return (pixel & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF);
}

// Pixels of exactly that colour inside the rectangle.
int CountColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += SameColour(image.pixel(x, y), colour);
    return n;
}

// Whether the pixel or one of its eight neighbours has the colour: a line passes within half
// a pixel of the exact point.
bool ColourNear(const QImage& image, const QPoint& p, const QColor& colour)
{
    return CountColour(image, QRect(p.x() - 1, p.y() - 1, 3, 3), colour) > 0;
}

QPoint Centroid(std::initializer_list<QPoint> points)
{
    int x = 0;
    int y = 0;
    for (const QPoint& p : points) {
        x += p.x();
        y += p.y();
    }
    const int n = int(points.size());
    return QPoint(x / n, y / n);
}

void WriteScreenshot(const QImage& image, const QString& name)
{
    const QString path = QDir::current().filePath(name + ".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

// A current calibration with the two maps, their axis parameters and the axis table.
class Map3d : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services;

    Map3d()
    {
        AddParam("RPM");
        AddParam("MAP");
        TableConst<Stdcom> load;
        load.Com = fixture::Item("Load", Byte(0, LoadAt));
        load.Count = 3;
        load.AxisIndex = Pressure;
        cal.AddTable(std::make_unique<Table<Stdcom>>(load));
        cal.AddMap(MakeMap("Boost", BoostAt, 3, 3, {ConstantAxis, 1000, 500, Rpm},
                           {ConstantAxis, 20, 10, Pressure}, true));
        cal.AddMap(MakeMap("Timing", TimingAt, 3, 3, {TableAxis, 0, 1, 0},
                           {ConstantAxis, 20, 10, Pressure}));
        cal.AddMap(MakeMap("Spark", SparkAt, 12, 10, {ConstantAxis, 500, 500, Rpm},
                           {ConstantAxis, 20, 10, Pressure}));
        cal.AddOption("StillStep", Byte(0, StillStepAt));
        cal.AddMap(MakeMap("Still", StillAt, 3, 3, {ConstantAxis, 0, 10, Pressure},
                           {StepFromOption, 0, 0, Pressure}));
        cal.AddMap(MakeMap("Locked", LockedAt, 3, 3, {ConstantAxis, 0, 10, Pressure},
                           {ConstantAxis, 20, 10, Pressure}, false, true));
        SetTable({20, 40, 80});
    }
    ~Map3d() override
    {
        // An engine a failed test left behind must not outlive the definition.
        for (auto& slot : MapInfos())
            if (auto* engine = dynamic_cast<TMapInfo*>(slot))
                delete engine;
    }

    void AddParam(const std::string& name)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, Byte(0, 0));
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    // Cell (x, y) of a 3 x 3 byte map.
    void SetCell(int at, int x, int y, int raw, int state = CellState::Unchanged)
    {
        cal.SetByte(at + x * 3 + y, uint8_t(raw));
        cal.Image().RegionStates(0)[std::size_t(at + x * 3 + y)] = uint8_t(state);
    }
    void SetAll(int at, int raw)
    {
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                SetCell(at, x, y, raw);
    }
    // The Boost map rising gently along both axes, 100 to 120, its centre cell pasted: a
    // surface floating high over the floor (the range starts at 0), tilted a little.
    void SetSlope()
    {
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                SetCell(BoostAt, x, y, 100 + 5 * x + 5 * y);
        SetCell(BoostAt, 1, 1, 110, CellState::Pasted);
    }
    // A hill over a plain of 20, with a few cells changed, pasted and calculated.
    void SetHill()
    {
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 10; ++y) {
                const double d = (x - 7.0) * (x - 7.0) / 8 + (y - 4.0) * (y - 4.0) / 5;
                const int at = SparkAt + x * 10 + y;
                cal.SetByte(at, uint8_t(20 + 180 * std::exp(-d)));
                int state = CellState::Unchanged;
                if (x >= 6 && x <= 8 && y >= 3 && y <= 5)
                    state = CellState::Changed;
                else if (x == 2 && y >= 6)
                    state = CellState::Pasted;
                else if (y == 0)
                    state = CellState::Calculated;
                cal.Image().RegionStates(0)[std::size_t(at)] = uint8_t(state);
            }
    }
    void SetTable(std::vector<int> raws)
    {
        for (std::size_t n = 0; n < raws.size(); ++n)
            cal.SetByte(LoadAt + int(n), uint8_t(raws[n]));
    }

    // A renderer at 400 x 300 in the settings' default colours, turned to the view (the first
    // view by default), projected and drawn.
    std::unique_ptr<Renderer> Drawn(int map, int style, int azimuth = 190, int elevation = 100,
                                    int width = 400, int height = 300)
    {
        auto m = std::make_unique<Renderer>(map, &image, CurrentCalibration(),
                                            editfixture::ServicesContext());
        m->SetColours(qyr::editors::Map3dColours{});
        m->SetSize(width, height);
        m->SetStyle(style);
        m->RotateLeft(m->Azimuth() - azimuth);
        m->TiltDown(elevation - m->Elevation());
        EXPECT_TRUE(m->ComputeProjection());
        EXPECT_TRUE(m->BuildGrid());
        EXPECT_TRUE(m->Draw());
        return m;
    }

    writes::Calibration cal;
    RecordingImage image;
};

// --- The maths -------------------------------------------------------------------------------

TEST_F(Map3d, ValueRangeAlwaysHoldsZero)
{
    // Raw bytes of a signed map: 200 is -56.
    const struct
    {
        int low, high;
        float min, max;
    } cases[] = {
        {50, 100, 0, 100},
        {200, 30, -56, 30},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SetAll(BoostAt, c.low);
        SetCell(BoostAt, 2, 1, c.high);
        Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
        EXPECT_TRUE(m.RangeReady());
        EXPECT_EQ(m.MinValue(), c.min) << c.low << ".." << c.high;
        EXPECT_EQ(m.MaxValue(), c.max) << c.low << ".." << c.high;
    }
}

TEST_F(Map3d, AllZeroMapLiesFlatOnTheFloor)
{
    SetAll(BoostAt, 0);
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    m.SetSize(400, 300);
    ASSERT_TRUE(m.ComputeProjection());
    ASSERT_TRUE(m.BuildGrid());
    EXPECT_EQ(m.Projection().valueScale, 1.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m.GridPoint(2 * i, 2 * j), m.Project(10.0f * i, 10.0f * j, 0)) << i << j;
}

TEST_F(Map3d, AxisPositionsFollowTheAxisTable)
{
    const struct
    {
        std::vector<int> table;
        std::vector<int> positions;
    } cases[] = {
        // (10 * 3 - 10) * (v - lo) / (hi - lo), truncated: 20 * 20 / 60 = 6.67.
        {{20, 40, 80}, {0, 6, 20}},
        {{80, 40, 20}, {20, 6, 0}},
        // Cells between the ends are not held to the ends' range.
        {{20, 100, 80}, {0, 26, 20}},
    };
    for (const auto& c : cases) {
        SetTable(c.table);
        Renderer m(Timing, &image, CurrentCalibration(), editfixture::ServicesContext());
        EXPECT_TRUE(m.IsValid());
        EXPECT_TRUE(m.XReady());
        EXPECT_EQ(m.XPositions(), c.positions) << c.table[0] << "," << c.table[2];
        EXPECT_EQ(m.YPositions(), (std::vector<int>{0, 10, 20}));
    }
    Renderer plain(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_EQ(plain.XPositions(), (std::vector<int>{0, 10, 20}));
}

TEST_F(Map3d, AxisTableWithEqualEndsMakesTheRendererInvalid)
{
    SetSlope();
    SetTable({50, 70, 50});
    Renderer m(Timing, &image, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_FALSE(m.IsValid());
    EXPECT_FALSE(m.XReady());
    m.SetSize(400, 300);
    EXPECT_TRUE(m.ComputeProjection());
    EXPECT_FALSE(m.BuildGrid());
    EXPECT_FALSE(m.GridReady());
    EXPECT_TRUE(m.Grid().empty());
    EXPECT_FALSE(m.Draw());
    EXPECT_FALSE(m.Refresh());
    EXPECT_EQ(image.presented, 0);
    // Mending the table later does not bring the renderer back; the window makes a new one.
    SetTable({20, 40, 80});
    m.ComputeXPositions();
    EXPECT_FALSE(m.IsValid());
    EXPECT_FALSE(m.BuildGrid());
    QImage page(200, 200, QImage::Format_RGB32);
    QPainter printer(&page);
    EXPECT_FALSE(m.Print(printer));
}

TEST_F(Map3d, EachStepRefusesUntilTheOneBeforeHasRun)
{
    // Without a calibration image the constructor's steps all refuse.
    ReleaseCurrentImage();
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_FALSE(m.RangeReady());
    EXPECT_FALSE(m.XReady());
    EXPECT_FALSE(m.ValuesReady());
    m.SetSize(400, 300);
    EXPECT_FALSE(m.ComputeProjection());
    EXPECT_FALSE(m.ProjectionReady());
    EXPECT_EQ(m.Projection().scale, 0.0f);

    SetSlope();
    ASSERT_TRUE(m.LoadValueRange());
    EXPECT_EQ(m.MaxValue(), 120.0f);
    ASSERT_TRUE(m.ComputeProjection());
    // Positions and values have not run yet.
    EXPECT_FALSE(m.BuildGrid());
    EXPECT_FALSE(m.GridReady());
    EXPECT_TRUE(m.Grid().empty());
    EXPECT_EQ(m.ProjectedPoints(), 0);
    EXPECT_FALSE(m.Draw());
    EXPECT_EQ(image.presented, 0);

    EXPECT_TRUE(m.ComputeXPositions());
    EXPECT_TRUE(m.ComputeYPositions());
    EXPECT_TRUE(m.LoadValues());
    EXPECT_TRUE(m.BuildGrid());
    EXPECT_TRUE(m.Draw());
    EXPECT_EQ(image.presented, 1);
}

TEST_F(Map3d, ProjectionFitsTheBoxWithTruncatedPixels)
{
    SetSlope();
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    // The picture 300 high below the information lines' band.
    const int top = Renderer::InfoTextBottom();
    m.SetSize(400, 300 + top);
    m.RotateLeft(190);
    m.TiltUp(100);
    ASSERT_EQ(m.Azimuth(), 0);
    ASSERT_EQ(m.Elevation(), 0);
    ASSERT_TRUE(m.ComputeProjection());
    // Seen along the value axis: u = 1.29 x, v = y over a box 38.7 by 30 units. The height
    // fits first: scale 300 * 0.95 / 30 = 9.5; offsets (400 - 38.7 * 9.5) / 2 = 16.175 and
    // top + (300 - 285) / 2 = top + 7.5.
    EXPECT_FLOAT_EQ(m.Projection().scale, 9.5f);
    EXPECT_EQ(m.Projection().offsetX, 16);
    EXPECT_EQ(m.Projection().offsetY, top + 7);
    EXPECT_FLOAT_EQ(m.Projection().valueScale, 256.0f / 120.0f);
    // 10 * 9.5 * 1.29 + 16 = 138.55.
    EXPECT_EQ(m.Project(10, 20, 50), QPoint(138, 197 + top));

    // Panned far left every pixel lies below zero and truncates toward it: -183.825 gives
    // -183, and 122.55 - 183 gives -60, where rounding down would give -184 and -61.
    m.PanLeft(200);
    ASSERT_TRUE(m.ComputeProjection());
    EXPECT_EQ(m.Projection().offsetX, -183);
    EXPECT_EQ(m.Project(10, 0, 0).x(), -60);

    // The degrees turn into radians through 3.14159, so a right angle leaves a trace of cosine.
    m.RotateRight(90);
    ASSERT_TRUE(m.ComputeProjection());
    EXPECT_NE(m.Projection().cosAz, 0.0f);
    EXPECT_FLOAT_EQ(m.Projection().cosAz, float(std::cos(90 * 3.14159 / 180)));
}

// The information lines at the top right stood over the surface: on the screen the whole box
// of the surface, at every size and turn, lies below their band; on paper, with no lines, the
// box takes the whole height.
TEST_F(Map3d, SurfaceStaysBelowTheInformationLines)
{
    SetSlope();
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    const int top = Renderer::InfoTextBottom();
    const struct
    {
        int width, height, left, up;
    } views[] = {{400, 300, 0, 0}, {300, 400, 0, 0}, {640, 240, 45, 20}, {250, 250, 90, 60}};
    for (const auto& v : views) {
        m.SetSize(v.width, v.height);
        m.RotateLeft(v.left);
        m.TiltUp(v.up);
        ASSERT_TRUE(m.ComputeProjection());
        int highest = v.height;
        for (const float x : {0.0f, 10.0f * m.XCount()})
            for (const float y : {0.0f, 10.0f * m.YCount()})
                for (const float z : {m.MinValue(), m.MaxValue()})
                    highest = std::min(highest, m.Project(x, y, z * m.Projection().valueScale).y());
        EXPECT_GE(highest, top) << v.width << "x" << v.height << " turned " << v.left;
        EXPECT_LT(highest, v.height) << v.width << "x" << v.height;
    }
}

TEST_F(Map3d, EveryHalfPointIsTheTruncatedMeanOfItsCells)
{
    SetSlope();
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    m.SetSize(400, 300);
    // Far up and left, so the means of odd negative sums show the truncation toward zero.
    m.PanLeft(1000);
    m.PanUp(1000);
    ASSERT_TRUE(m.ComputeProjection());
    ASSERT_TRUE(m.BuildGrid());
    const float scale = m.Projection().valueScale;
    int oddNegative = 0;
    auto check = [&](int a, int b, QPoint p, QPoint q) {
        const QPoint half = m.GridPoint(a, b);
        EXPECT_EQ(half.x(), (p.x() + q.x()) / 2) << a << "," << b;
        EXPECT_EQ(half.y(), (p.y() + q.y()) / 2) << a << "," << b;
        oddNegative += (p.x() + q.x()) < 0 && (p.x() + q.x()) % 2 != 0;
        oddNegative += (p.y() + q.y()) < 0 && (p.y() + q.y()) % 2 != 0;
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const QPoint cell = m.GridPoint(2 * i, 2 * j);
            EXPECT_EQ(cell,
                      m.Project(10.0f * i, 10.0f * j, scale * m.Values()[std::size_t(i * 3 + j)]));
            if (j < 2)
                check(2 * i, 2 * j + 1, cell, m.GridPoint(2 * i, 2 * j + 2));
            if (i < 2)
                check(2 * i + 1, 2 * j, cell, m.GridPoint(2 * i + 2, 2 * j));
        }
    EXPECT_GT(oddNegative, 0);
    EXPECT_EQ(m.Grid().size(), 25u);
}

TEST_F(Map3d, ViewOperations)
{
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_EQ(m.Style(), 2);
    EXPECT_EQ(m.Azimuth(), 190);
    EXPECT_EQ(m.Elevation(), 100);
    EXPECT_FLOAT_EQ(m.Zoom(), 0.95f);
    EXPECT_EQ(m.LiveX(), Renderer::NoLiveValue);

    const struct
    {
        const char* what;
        int azimuth, elevation;
        bool mirrored;
        void (Renderer::*op)(int);
        int n;
        int wantAzimuth, wantElevation;
    } cases[] = {
        {"RotateLeft(5) at 0", 0, 100, false, &Renderer::RotateLeft, 5, 355, 100},
        {"RotateLeft(725) at 10", 10, 100, false, &Renderer::RotateLeft, 725, 5, 100},
        {"RotateRight(5) at 358", 358, 100, false, &Renderer::RotateRight, 5, 3, 100},
        {"TiltUp(5) at 2", 10, 2, false, &Renderer::TiltUp, 5, 10, 0},
        {"TiltDown(5) at 178", 10, 178, false, &Renderer::TiltDown, 5, 10, 180},
        {"TiltUp(5) at 178 mirrored", 10, 178, true, &Renderer::TiltUp, 5, 10, 180},
        {"TiltDown(5) at 2 mirrored", 10, 2, true, &Renderer::TiltDown, 5, 10, 0},
    };
    for (const auto& c : cases) {
        Renderer v(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
        v.SetMirror(c.mirrored);
        // Turned to the case's start from wherever the mirror left the view.
        v.RotateLeft(v.Azimuth() - c.azimuth);
        v.TiltDown(c.mirrored ? v.Elevation() - c.elevation : c.elevation - v.Elevation());
        ASSERT_EQ(v.Azimuth(), c.azimuth) << c.what;
        ASSERT_EQ(v.Elevation(), c.elevation) << c.what;
        (v.*c.op)(c.n);
        EXPECT_EQ(v.Azimuth(), c.wantAzimuth) << c.what;
        EXPECT_EQ(v.Elevation(), c.wantElevation) << c.what;
    }

    m.PanLeft(3);
    m.PanDown(4);
    EXPECT_EQ(m.PanX(), -3);
    EXPECT_EQ(m.PanY(), 4);
}

TEST_F(Map3d, MirrorTurnsTheViewRoundAndBack)
{
    SetSlope();
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    m.SetSize(400, 300);
    ASSERT_TRUE(m.ComputeProjection());
    ASSERT_TRUE(m.BuildGrid());
    const std::vector<QPoint> plain = m.Grid();
    const long projected = m.ProjectedPoints();

    m.SetMirror(true);
    EXPECT_TRUE(m.Mirrored());
    EXPECT_EQ(m.Azimuth(), 10);
    EXPECT_EQ(m.Elevation(), 80);
    // The mirror projects again by itself.
    EXPECT_GT(m.ProjectedPoints(), projected);
    EXPECT_NE(m.Grid(), plain);
    const long mirroredCount = m.ProjectedPoints();
    m.SetMirror(true);
    EXPECT_EQ(m.ProjectedPoints(), mirroredCount);
    EXPECT_EQ(m.Azimuth(), 10);

    m.SetMirror(false);
    EXPECT_EQ(m.Azimuth(), 190);
    EXPECT_EQ(m.Elevation(), 100);
    EXPECT_EQ(m.Grid(), plain);
}

TEST_F(Map3d, ZoomStepsAndRefusals)
{
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    ASSERT_TRUE(m.ZoomIn(1));
    EXPECT_FLOAT_EQ(m.Zoom(), 1.0f);
    ASSERT_TRUE(m.ZoomOut(1));
    EXPECT_NEAR(m.Zoom(), 0.95f, 1e-6);
    ASSERT_TRUE(m.ZoomOut(2));
    EXPECT_NEAR(m.Zoom(), 0.95f * 0.95f * 0.95f, 1e-6);
    ASSERT_TRUE(m.ZoomIn(2));
    EXPECT_NEAR(m.Zoom(), 0.95f, 1e-6);

    m.SetSize(400, 300);
    const float zoom = m.Zoom();
    EXPECT_FALSE(m.ZoomIn(0));
    EXPECT_FALSE(m.ZoomOut(-1));
    EXPECT_EQ(m.Zoom(), zoom);
    EXPECT_FALSE(m.SetStyle(4));
    EXPECT_FALSE(m.SetStyle(-1));
    EXPECT_EQ(m.Style(), 2);
    EXPECT_TRUE(m.SetStyle(3));
    EXPECT_EQ(m.Style(), 3);
    for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}}) {
        EXPECT_FALSE(m.SetSize(w, h)) << w << " x " << h;
        EXPECT_EQ(m.Width(), 400);
        EXPECT_EQ(m.Height(), 300);
        EXPECT_EQ(m.Bitmap().size(), QSize(400, 300));
    }
}

TEST_F(Map3d, ResetViewKeepsTheMirror)
{
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    m.SetMirror(true);
    m.ZoomIn(3);
    m.PanRight(7);
    m.PanUp(2);
    m.RotateLeft(33);
    m.TiltDown(20);
    m.ResetView();
    EXPECT_FLOAT_EQ(m.Zoom(), 0.95f);
    EXPECT_EQ(m.Elevation(), 80);
    EXPECT_EQ(m.Azimuth(), 10);
    EXPECT_EQ(m.PanX(), 0);
    EXPECT_EQ(m.PanY(), 0);
    EXPECT_TRUE(m.Mirrored());
}

TEST_F(Map3d, InViewSectorFollowsQuadrantHalfAndMirror)
{
    // For each mask: the azimuth quadrants it covers plain and mirrored, and the elevation
    // halves.
    const struct
    {
        int mask;
        std::set<int> quadrants;
        std::set<int> mirroredQuadrants;
        bool below, above;
    } cases[] = {
        {0x19, {0, 3}, {0, 3}, true, false}, {0x26, {1, 2}, {1, 2}, false, true},
        {0x29, {0, 3}, {0, 3}, false, true}, {0x16, {1, 2}, {1, 2}, true, false},
        {0x33, {0, 1}, {0, 1}, true, true},  {0x3C, {2, 3}, {2, 3}, true, true},
        {0x76, {1, 2}, {0, 3}, true, true},  {0x79, {0, 3}, {1, 2}, true, true},
        {0x71, {0}, {1, 2, 3}, true, true},  {0x74, {2}, {0, 1, 3}, true, true},
    };
    // Each quadrant at both of its edges, each half at both of its edges.
    const std::pair<int, int> azimuths[] = {{0, 0},   {89, 0},  {90, 1},  {179, 1},
                                            {180, 2}, {269, 2}, {270, 3}, {359, 3}};
    const std::pair<int, bool> elevations[] = {{0, true}, {89, true}, {90, false}, {180, false}};
    for (const auto& c : cases)
        for (const bool mirrored : {false, true})
            for (const auto& [azimuth, quadrant] : azimuths)
                for (const auto& [elevation, below] : elevations) {
                    const auto& quadrants = mirrored ? c.mirroredQuadrants : c.quadrants;
                    const bool want = quadrants.count(quadrant) && (below ? c.below : c.above);
                    EXPECT_EQ(qyr::editors::InViewSector(c.mask, {elevation, azimuth, mirrored}),
                              want)
                        << std::hex << "mask 0x" << c.mask << std::dec << " az " << azimuth
                        << " el " << elevation << (mirrored ? " mirrored" : "");
                }
}

std::vector<std::pair<int, int>> Pairs(const std::vector<QPoint>& points)
{
    std::vector<std::pair<int, int>> out;
    for (const QPoint& p : points)
        out.emplace_back(p.x(), p.y());
    return out;
}

TEST_F(Map3d, MeshSquaresAndCellsAreVisitedFarSideFirst)
{
    using P = std::vector<std::pair<int, int>>;
    using L = std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>>;
    // Squares of a 4 x 3 map; lines of a 2 x 2 map as (from cell, to cell).
    const P downUp = {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}};
    const P downDown = {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
    const P upDown = {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}};
    const P upUp = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    const L linesDownUp = {{{1, 0}, {1, 1}}, {{1, 0}, {0, 0}}, {{1, 1}, {0, 1}}, {{0, 0}, {0, 1}}};
    const L linesDownDown = {
        {{1, 1}, {1, 0}}, {{1, 1}, {0, 1}}, {{1, 0}, {0, 0}}, {{0, 1}, {0, 0}}};
    const L linesUpDown = {{{0, 1}, {0, 0}}, {{0, 1}, {1, 1}}, {{0, 0}, {1, 0}}, {{1, 1}, {1, 0}}};
    const L linesUpUp = {{{0, 0}, {0, 1}}, {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{1, 0}, {1, 1}}};
    const struct
    {
        Map3dAngles view;
        const P& squares;
        const L& lines;
    } cases[] = {
        {{45, 45, false}, downUp, linesDownUp},      {{120, 135, true}, downUp, linesDownUp},
        {{45, 135, false}, downDown, linesDownDown}, {{45, 45, true}, downDown, linesDownDown},
        {{120, 225, false}, upDown, linesUpDown},    {{45, 315, true}, upDown, linesUpDown},
        {{45, 315, false}, upUp, linesUpUp},         {{120, 225, true}, upUp, linesUpUp},
    };
    for (const auto& c : cases) {
        const std::string view = "az " + std::to_string(c.view.azimuth) + " el " +
                                 std::to_string(c.view.elevation) +
                                 (c.view.mirrored ? " mirrored" : "");
        EXPECT_EQ(Pairs(qyr::editors::MeshSquareOrder(4, 3, c.view)), c.squares) << view;
        L lines;
        for (const CellLine& l : qyr::editors::StateLineOrder(2, 2, c.view))
            lines.push_back({{l.from.x(), l.from.y()}, {l.to.x(), l.to.y()}});
        EXPECT_EQ(lines, c.lines) << view;
        // On a larger map every line between neighbours is drawn once.
        std::set<std::pair<std::pair<int, int>, std::pair<int, int>>> seen;
        for (const CellLine& l : qyr::editors::StateLineOrder(4, 3, c.view)) {
            auto a = std::pair{l.from.x(), l.from.y()};
            auto b = std::pair{l.to.x(), l.to.y()};
            EXPECT_EQ(std::abs(a.first - b.first) + std::abs(a.second - b.second), 1);
            EXPECT_TRUE(seen.insert(std::minmax(a, b)).second) << view;
        }
        EXPECT_EQ(seen.size(), 4u * 2 + 3u * 3) << view;
    }
    EXPECT_TRUE(qyr::editors::MeshSquareOrder(1, 3, {}).empty());
}

TEST_F(Map3d, WallsBehindAndInFront)
{
    using W = std::vector<Map3dWall>;
    using enum Map3dWall;
    const struct
    {
        Map3dAngles view;
        W back, front;
    } cases[] = {
        {{100, 190, false}, {Floor, HighY, LowX}, {HighX, LowY}},
        {{80, 10, false}, {Floor, HighX, LowY}, {HighY, LowX}},
        {{80, 10, true}, {Floor, HighX, HighY}, {LowX, LowY}},
        {{120, 100, false}, {Floor, HighX, HighY}, {LowX, LowY}},
        {{30, 300, false}, {Floor, LowX, LowY}, {HighX, HighY}},
        // Seen from below the floor stands in front, drawn last.
        {{100, 10, false}, {HighX, LowY}, {HighY, LowX, Floor}},
        {{45, 200, false}, {HighY, LowX}, {HighX, LowY, Floor}},
    };
    for (const auto& c : cases) {
        const auto plan = qyr::editors::PlanWalls(c.view);
        EXPECT_EQ(plan.back, c.back) << c.view.azimuth << "/" << c.view.elevation;
        EXPECT_EQ(plan.front, c.front) << c.view.azimuth << "/" << c.view.elevation;
    }
}

// --- The pictures ----------------------------------------------------------------------------

TEST_F(Map3d, DefaultColoursAreTheSettingsDefaults)
{
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    const auto before = m.Colours();
    m.SetColours(qyr::editors::Map3dColours{});
    EXPECT_EQ(before.paper, m.Colours().paper);
    EXPECT_EQ(before.grid, m.Colours().grid);
    EXPECT_EQ(before.text, m.Colours().text);
    EXPECT_EQ(before.grid3D, m.Colours().grid3D);
    EXPECT_EQ(before.fill3D, m.Colours().fill3D);
}

// The rectangle the information text covers on a 400-pixel-wide picture.
QRect InfoTextArea()
{
    QImage device(1, 1, QImage::Format_RGB32);
    const QFontMetrics fm(QGuiApplication::font(), &device);
    const int x = 400 - 22 * fm.horizontalAdvance(QStringLiteral("8"));
    return QRect(x - 1, 0, 400 - x + 1, 3 * fm.height() + 12);
}

TEST_F(Map3d, WireGridIsBlueOnWhiteWithTheTriadTopLeft)
{
    SetSlope();
    auto m = Drawn(Boost, 2);
    const QImage& picture = image.Picture();
    WriteScreenshot(picture, "map3d_style2");
    ASSERT_EQ(picture.size(), QSize(400, 300));
    EXPECT_EQ(image.presented, 1);
    EXPECT_TRUE(SameColour(picture.pixel(399, 299), White));
    EXPECT_TRUE(SameColour(picture.pixel(200, 299), White));
    // Every line between neighbouring cells in the 3D Grid colour, where the opaque
    // information text does not cover it.
    int checked = 0;
    auto lineNear = [&](int a, int b) {
        const QPoint p = m->GridPoint(a, b);
        if (InfoTextArea().contains(p))
            return;
        ++checked;
        EXPECT_TRUE(ColourNear(picture, p, Blue)) << a << "," << b;
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (j < 2)
                lineNear(2 * i, 2 * j + 1);
            if (i < 2)
                lineNear(2 * i + 1, 2 * j);
        }
    EXPECT_GT(checked, 4);
    // The triad: red, green and blue lines from a corner at (10, 10) or so.
    const QRect corner(0, 0, 70, 70);
    EXPECT_GT(CountColour(picture, corner, Red), 5);
    EXPECT_GT(CountColour(picture, corner, Green), 5);
    EXPECT_GT(CountColour(picture, corner, Blue), 5);
    EXPECT_EQ(CountColour(picture, QRect(0, 0, 9, 9), Red), 0);
    // Present forgets the live values: the marker was on the picture just replaced.
    EXPECT_EQ(m->LiveX(), Renderer::NoLiveValue);
    EXPECT_EQ(m->LiveY(), Renderer::NoLiveValue);
}

// The surface pictures below look straight down (azimuth 0, elevation 0): the 256 model units
// of height would otherwise dwarf a map three sites wide, and from above every square shows.

TEST_F(Map3d, HiddenLineGridFillsTheMeshWithOutlinedWalls)
{
    SetSlope();
    auto m = Drawn(Boost, 1, 0, 0);
    const QImage& picture = image.Picture();
    WriteScreenshot(picture, "map3d_style1");
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r) {
            const QPoint inside =
                Centroid({m->GridPoint(2 * c, 2 * r), m->GridPoint(2 * c + 2, 2 * r),
                          m->GridPoint(2 * c + 2, 2 * r + 2), m->GridPoint(2 * c, 2 * r + 2)});
            EXPECT_TRUE(SameColour(picture.pixel(inside), Yellow)) << c << r;
        }
    // The mesh lines in the 3D Grid colour.
    EXPECT_TRUE(ColourNear(picture, m->GridPoint(1, 2), Blue));

    // Tilted so the high-y wall stands in front under the surface: outlined only, the paper
    // shows through.
    m->TiltDown(30);
    ASSERT_TRUE(m->ComputeProjection());
    ASSERT_TRUE(m->BuildGrid());
    ASSERT_TRUE(m->Draw());
    WriteScreenshot(picture, "map3d_style1_tilted");
    const QPoint wall = Centroid(
        {m->GridPoint(0, 4), m->GridPoint(4, 4), m->Project(20, 20, 0), m->Project(0, 20, 0)});
    EXPECT_TRUE(SameColour(picture.pixel(wall), White));
    EXPECT_EQ(CountColour(picture, picture.rect(), Silver), 0);
}

TEST_F(Map3d, StatePatchesShowEachCellsStateWithSilverFrontWalls)
{
    SetSlope();
    auto m = Drawn(Boost, 0, 0, 0);
    const QImage& picture = image.Picture();
    WriteScreenshot(picture, "map3d_style0");
    const QColor unchanged(255, 0, 0); // the Unchanged colour of the settings
    // The four corner triangles around cell (1, 1), pasted, and one around cell (0, 0).
    const QPoint p = m->GridPoint(2, 2);
    for (const auto& [da, db] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
        const QPoint inside = Centroid({p, m->GridPoint(2 + da, 2), m->GridPoint(2, 2 + db)});
        EXPECT_TRUE(SameColour(picture.pixel(inside), Magenta)) << da << "," << db;
    }
    const QPoint corner = Centroid({m->GridPoint(0, 0), m->GridPoint(1, 0), m->GridPoint(0, 1)});
    EXPECT_TRUE(SameColour(picture.pixel(corner), unchanged));
    // Between the cells a black diamond.
    const QPoint between =
        Centroid({m->GridPoint(1, 0), m->GridPoint(0, 1), m->GridPoint(1, 2), m->GridPoint(2, 1)});
    EXPECT_TRUE(SameColour(picture.pixel(between), QColor(0, 0, 0)));

    // Tilted, the wall in front (high y) is filled silver.
    m->TiltDown(30);
    ASSERT_TRUE(m->ComputeProjection());
    ASSERT_TRUE(m->BuildGrid());
    ASSERT_TRUE(m->Draw());
    WriteScreenshot(picture, "map3d_style0_tilted");
    const QPoint highY = Centroid(
        {m->GridPoint(0, 4), m->GridPoint(4, 4), m->Project(20, 20, 0), m->Project(0, 20, 0)});
    EXPECT_TRUE(SameColour(picture.pixel(highY), Silver));
}

TEST_F(Map3d, StateWireGridDrawsHalfLinesInTheCellsColours)
{
    SetSlope();
    auto m = Drawn(Boost, 3, 0, 0);
    const QImage& picture = image.Picture();
    WriteScreenshot(picture, "map3d_style3");
    const QColor unchanged(255, 0, 0);
    // The halves next to the pasted centre cell are magenta, the far halves red.
    for (const auto& [a, b] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}}) {
        const QPoint near = (m->GridPoint(2, 2) + m->GridPoint(a, b)) / 2;
        const QPoint far = (m->GridPoint(a, b) + m->GridPoint(2 * a - 2, 2 * b - 2)) / 2;
        EXPECT_TRUE(ColourNear(picture, near, Magenta)) << a << "," << b;
        EXPECT_TRUE(ColourNear(picture, far, unchanged)) << a << "," << b;
        EXPECT_FALSE(ColourNear(picture, far, Magenta)) << a << "," << b;
    }
}

TEST_F(Map3d, DrawsAFullSizeMapInEveryStyle)
{
    SetHill();
    const QColor changed(0x00, 0xBF, 0xBF);
    int blue[4] = {};
    for (int style = 0; style < 4; ++style) {
        for (const auto& [azimuth, elevation, name] :
             {std::tuple{30, 50, "above"}, {190, 100, "first_view"}}) {
            auto m = Drawn(Spark, style, azimuth, elevation, 640, 480);
            const QImage& picture = image.Picture();
            WriteScreenshot(picture, QString("map3d_spark_style%1_%2").arg(style).arg(name));
            if (azimuth != 30)
                continue;
            blue[style] = CountColour(picture, picture.rect(), Blue);
            // The changed cells on the hill's top show in their colour in the state styles:
            // around the top cell (7, 4), a patch or the halves of its lines.
            if (style == 0 || style == 3) {
                const QPoint top = m->GridPoint(14, 8);
                int shown = 0;
                for (const auto& [da, db] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
                    const QPoint alongX = m->GridPoint(14 + da, 8);
                    const QPoint alongY = m->GridPoint(14, 8 + db);
                    shown += style == 0
                                 ? ColourNear(picture, Centroid({top, alongX, alongY}), changed)
                                 : ColourNear(picture, (top + alongX) / 2, changed) +
                                       ColourNear(picture, (top + alongY) / 2, changed);
                }
                EXPECT_GT(shown, 0) << style;
            }
        }
    }
    // The hidden-line grid hides what the wire grid shows behind the hill.
    EXPECT_GT(blue[1], 0);
    EXPECT_LT(blue[1], blue[2] * 9 / 10);
}

TEST_F(Map3d, ChangeOfStyleRedrawsWithoutProjectingAgain)
{
    SetSlope();
    auto m = Drawn(Boost, 2);
    // One projection: the nine cells, the floor's four corners and the triad's four points.
    EXPECT_EQ(m->ProjectedPoints(), 9 + 8);
    const QImage wire = image.Picture().copy();
    for (const int style : {0, 1, 3, 2}) {
        ASSERT_TRUE(m->SetStyle(style));
        ASSERT_TRUE(m->Draw());
    }
    qyr::editors::Map3dColours other;
    other.grid3D = 0x00FF00;
    m->SetColours(other);
    ASSERT_TRUE(m->SetStyle(0));
    ASSERT_TRUE(m->Draw());
    EXPECT_EQ(m->ProjectedPoints(), 9 + 8);
    EXPECT_EQ(image.presented, 1 + 5);
    EXPECT_NE(image.Picture(), wire);
    // A change of view projects again.
    m->RotateLeft(30);
    ASSERT_TRUE(m->ComputeProjection());
    ASSERT_TRUE(m->BuildGrid());
    EXPECT_EQ(m->ProjectedPoints(), 2 * (9 + 8));
}

TEST_F(Map3d, InformationTextStandsAtTheRightInThreeLines)
{
    SetSlope();
    Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_EQ(m.InfoLines(), (std::vector<std::string>{"RPM : 1000          ", "MAP : 20          ",
                                                       "Boost : 100          "}));
    // A text colour of its own, so every text pixel can be told from the rest.
    qyr::editors::Map3dColours colours;
    const QColor text(0x56, 0x34, 0x12);
    colours.text = 0x123456;
    m.SetColours(colours);
    m.SetSize(400, 300);
    ASSERT_TRUE(m.ComputeProjection());
    ASSERT_TRUE(m.BuildGrid());
    ASSERT_TRUE(m.Draw());
    const QImage& picture = image.Picture();
    WriteScreenshot(picture, "map3d_info_text");

    QImage sameDevice(400, 300, QImage::Format_RGB32);
    const QFontMetrics fm(QGuiApplication::font(), &sameDevice);
    const int w = fm.horizontalAdvance(QStringLiteral("8"));
    const int h = fm.height();
    const int x = 400 - 22 * w;
    int left = 400;
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y)
        for (int px = 0; px < picture.width(); ++px)
            if (SameColour(picture.pixel(px, y), text)) {
                left = std::min(left, px);
                if (rows.empty() || rows.back() != y)
                    rows.push_back(y);
            }
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(left, x);
    EXPECT_LT(left, x + w);
    // Three bands of rows: from 5, from h + 7 and from 2h + 9, each within one text height.
    const int tops[] = {5, h + 7, 2 * h + 9};
    for (const int y : rows) {
        const bool inBand = std::any_of(std::begin(tops), std::end(tops),
                                        [&](int top) { return y >= top && y < top + h; });
        EXPECT_TRUE(inBand) << "text row " << y;
    }
    for (const int top : tops)
        EXPECT_TRUE(
            std::any_of(rows.begin(), rows.end(), [&](int y) { return y >= top && y < top + h; }))
            << "no line at " << top;
}

// The page as a picture: 8.5 x 11 inches at 100 dots per inch.
QImage Page()
{
    QImage page(850, 1100, QImage::Format_RGB32);
    page.setDotsPerMeterX(3937);
    page.setDotsPerMeterY(3937);
    page.fill(Qt::white);
    return page;
}

TEST_F(Map3d, PrintsHeadingAndPictureWithoutInformationText)
{
    SetSlope();
    auto m = Drawn(Boost, 2);
    // Small on the page, so its top stays clear of the surface.
    m->ZoomOut(8);
    QImage page = Page();
    {
        QPainter printer(&page);
        ASSERT_TRUE(m->Print(printer));
    }
    WriteScreenshot(page, "map3d_printed");

    // The heading: "Boost Map" centred, bold and underlined.
    QFont heading(QStringLiteral("Times New Roman"));
    heading.setPointSize(12);
    heading.setBold(true);
    heading.setUnderline(true);
    const QFontMetrics bold(heading, &page);
    QFont plainFont = heading;
    plainFont.setBold(false);
    const QFontMetrics plain(plainFont, &page);
    const QString title = QStringLiteral("Boost Map");
    const int top = bold.height() + 10;
    int longest = 0;
    int left = 0;
    for (int y = top; y < top + bold.height(); ++y) {
        int run = 0;
        for (int x = 0; x < page.width(); ++x) {
            run = qGray(page.pixel(x, y)) < 128 ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                left = x - run + 1;
            }
        }
    }
    // The underline spans the bold title.
    EXPECT_NEAR(longest, bold.horizontalAdvance(title), 2);
    EXPECT_GT(bold.horizontalAdvance(title), plain.horizontalAdvance(title) + 2);
    EXPECT_NEAR(left, (850 - bold.horizontalAdvance(title)) / 2, 2);

    // No information text at the right, nothing in colour beyond the surface's blue and the
    // walls' yellow: the triad is black.
    const QFontMetrics fm(QGuiApplication::font(), &page);
    const QRect info(850 - 22 * fm.horizontalAdvance(QStringLiteral("8")) - 4, 0,
                     22 * fm.horizontalAdvance(QStringLiteral("8")) + 4, 3 * fm.height() + 20);
    EXPECT_EQ(CountColour(page, info, White), info.width() * info.height());
    EXPECT_EQ(CountColour(page, page.rect(), Red), 0);
    EXPECT_EQ(CountColour(page, page.rect(), Green), 0);
    // The triad's box, its labels with it, starts at a tenth of the page width on both axes.
    int triadLeft = 850;
    int triadTop = 1100;
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 300; ++x)
            if (page.pixel(x, y) == qRgb(0, 0, 0)) {
                triadLeft = std::min(triadLeft, x);
                triadTop = std::min(triadTop, y);
            }
    // (The labels are part of the box; a glyph's ink starts a little inside its own.)
    EXPECT_GE(triadLeft, 85);
    EXPECT_LE(triadLeft, 89);
    EXPECT_GE(triadTop, 85);
    EXPECT_LE(triadTop, 89);
}

// On paper the triad's labels stood right of their tips: the x axis's line crossed the y
// axis's label, and a label reached into the surface. Each label keeps clear of the triad's
// lines and of the mesh, from every side the map is turned to.
TEST_F(Map3d, PrintedTriadLabelsKeepClearOfLinesAndMesh)
{
    SetHill();
    for (int azimuth : {190, 100, 30, 280, 0}) {
        auto m = Drawn(Spark, 2, azimuth);
        QImage page = Page();
        {
            QPainter printer(&page);
            ASSERT_TRUE(m->Print(printer));
        }
        if (azimuth == 100)
            WriteScreenshot(page, "map3d_printed_triad");
        const auto& triad = m->LastPrintedTriad();
        ASSERT_EQ(triad.lines.size(), 3u);
        ASSERT_EQ(triad.labels.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            const QRect box = triad.labels[k];
            EXPECT_TRUE(page.rect().contains(box)) << azimuth << " label " << k;
            for (const QLine& line : triad.lines) {
                // Sampled along the line: no point of it inside the label.
                for (int step = 0; step <= 64; ++step) {
                    const QPoint at = line.p1() + (line.p2() - line.p1()) * step / 64;
                    EXPECT_FALSE(box.contains(at))
                        << azimuth << " label " << k << " crossed at " << at.x() << "," << at.y();
                }
            }
            // Nothing of the surface's blue, nor of the walls' yellow, in or at the label.
            const QRect around = box.adjusted(-2, -2, 2, 2).intersected(page.rect());
            EXPECT_EQ(CountColour(page, around, Blue), 0) << azimuth << " label " << k;
            EXPECT_EQ(CountColour(page, around, Yellow), 0) << azimuth << " label " << k;
        }
    }
}

TEST_F(Map3d, PrintingToPdfLeavesTheScreenPictureAsItWas)
{
    SetSlope();
    auto m = Drawn(Boost, 1);
    const QImage before = image.Picture().copy();
    const std::vector<QPoint> grid = m->Grid();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("map3d_printed.pdf");
    {
        QPdfWriter writer(path);
        writer.setResolution(300);
        QPainter printer(&writer);
        ASSERT_TRUE(m->Print(printer));
    }
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_GT(pdf.size(), 1000);

    EXPECT_EQ(m->Width(), 400);
    EXPECT_EQ(m->Height(), 300);
    EXPECT_EQ(image.presented, 1);
    EXPECT_EQ(image.Picture(), before);
    EXPECT_EQ(m->Bitmap(), before);
    // The grid is the screen's again, so a redraw without a new projection is the same.
    EXPECT_EQ(m->Grid(), grid);
    ASSERT_TRUE(m->Draw());
    EXPECT_EQ(image.Picture(), before);
}

TEST_F(Map3d, RefreshRunsTheWholeChainAfterAChangeOfData)
{
    SetSlope();
    auto m = Drawn(Boost, 2);
    const std::vector<QPoint> grid = m->Grid();
    SetCell(BoostAt, 2, 2, 126, CellState::Changed);
    ASSERT_TRUE(m->Refresh());
    EXPECT_EQ(m->MaxValue(), 126.0f);
    EXPECT_EQ(m->States()[8], CellState::Changed);
    EXPECT_NE(m->Grid(), grid);
    EXPECT_EQ(image.presented, 2);
}

TEST_F(Map3d, RendererHoldsItsEngineWhileItLives)
{
    {
        Renderer m(Boost, &image, CurrentCalibration(), editfixture::ServicesContext());
        ASSERT_NE(m.MapInfo(), nullptr);
        EXPECT_EQ(m.MapInfo()->UseCount(), 1);
        Renderer second(Boost, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        EXPECT_EQ(m.MapInfo()->UseCount(), 2);
        EXPECT_EQ(m.MapName(), "Boost");
    }
    EXPECT_EQ(MapInfos()[Boost], nullptr);
    // A map the definition does not have gives a renderer that never draws.
    Renderer none(7, &image, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_FALSE(none.IsValid());
    none.SetSize(400, 300);
    EXPECT_FALSE(none.Refresh());
    EXPECT_EQ(image.presented, 0);
}

} // namespace

// One QGuiApplication for the pictures' fonts, made only when tests run: listing the tests
// needs no display.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "calprog_map3d_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<QGuiApplication> app;
};

int main(int argc, char** argv)
{
    qyr::model::SetUiThread();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
    return RUN_ALL_TESTS();
}

// --- Selection, value drag and live marker -----------------------------------------------------

namespace {

using qyr::editors::EditorHost;
using qyr::editors::PointerWarp;

// The main window as the operations see it: it counts CalibrationChanged and ends the undo
// step, as the real one does.
class CountingHost : public EditorHost
{
public:
    CountingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override
    {
        ++changed;
        if (IniMap<Stdcom>* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    int changed = 0;

private:
    qyr::model::ViewRegistration<EditorHost> entry_;
};

class RecordingWarp : public PointerWarp
{
public:
    void MoveTo(const QPoint& screen) override { moves.push_back(screen); }
    std::vector<QPoint> moves;
};

// The image of a window placed at (100, 50) on the screen; it records the paints asked for.
class PlacedImage : public TImage
{
public:
    QPoint ToScreen(const QPoint& p) const override { return p + QPoint(100, 50); }
    void MarksChanged(const QRect& area) override { painted.push_back(area); }
    std::vector<QRect> painted;
};

class Map3dOperations : public Map3d
{
protected:
    Map3dOperations() { services.SetCaption("Qyr Pro"); }

    // Spark's cell (x, y).
    void SetSpark(int x, int y, int raw, int state = CellState::Unchanged)
    {
        cal.SetByte(SparkAt + x * 10 + y, uint8_t(raw));
        cal.Image().RegionStates(0)[std::size_t(SparkAt + x * 10 + y)] = uint8_t(state);
    }
    int Spark(int x, int y, int* state = nullptr)
    {
        int raw = -1;
        cal.Image().ReadMapCell(*cal.d->GetMap(::Spark), unsigned(x), unsigned(y), raw, state);
        return raw;
    }
    // A renderer of the map on the placed image at 600 x 500, turned to the view.
    std::unique_ptr<Renderer> Ready(int map, int azimuth = 30, int elevation = 50)
    {
        auto m = std::make_unique<Renderer>(map, &placed, CurrentCalibration(),
                                            editfixture::ServicesContext());
        m->SetColours(qyr::editors::Map3dColours{});
        m->SetSize(600, 500);
        m->RotateLeft(m->Azimuth() - azimuth);
        m->TiltDown(elevation - m->Elevation());
        EXPECT_TRUE(m->ComputeProjection());
        EXPECT_TRUE(m->BuildGrid());
        EXPECT_TRUE(m->Draw());
        m->SetPointerWarp(&warp);
        return m;
    }
    // Drags the anchor from its own point straight along the screen's y until the dragged
    // value is raw: true when some mouse position gives it.
    static bool DragTo(Renderer& m, int raw)
    {
        const QPoint a = m.GridPoint(2 * m.Anchor().x(), 2 * m.Anchor().y());
        m.BeginDrag(a.x(), a.y());
        for (int y = a.y() + 400; y > a.y() - 800; --y) {
            m.DragValue(a.x(), y);
            if (m.NewRaw() == raw)
                return true;
        }
        return false;
    }

    PlacedImage placed;
    RecordingWarp warp;
    CountingHost host;
    qyr::os::MessageRecorder boxes;
};

} // namespace

TEST_F(Map3dOperations, ClickPicksTheNearestCellWithinReach)
{
    SetHill();
    auto m = Ready(::Spark);
    const QPoint cell = m->GridPoint(2 * 4, 2 * 3);
    m->SelectAt(cell.x() + 3, cell.y() - 2);
    EXPECT_TRUE(m->SelectionActive());
    EXPECT_TRUE(m->MarkingShown());
    EXPECT_EQ(m->Corner1(), QPoint(4, 3));
    EXPECT_EQ(m->Corner2(), QPoint(4, 3));
    EXPECT_EQ(m->Anchor(), QPoint(4, 3));
    EXPECT_EQ(m->CursorX(), 4);
    EXPECT_EQ(m->CursorY(), 3);
    // The pointer goes onto the cell's point on the screen.
    ASSERT_EQ(warp.moves.size(), 1u);
    EXPECT_EQ(warp.moves[0], cell + QPoint(100, 50));
    EXPECT_FALSE(placed.painted.empty());

    // Far from every cell point (squared distance 1000 or more): nothing selected.
    m->SelectAt(-40, -40);
    EXPECT_FALSE(m->SelectionActive());
    EXPECT_FALSE(m->MarkingShown());
    EXPECT_EQ(warp.moves.size(), 1u);
    // Dragging out from a cell extends the selection; from nothing it does not.
    m->ExtendSelectionTo(cell.x(), cell.y());
    EXPECT_FALSE(m->SelectionActive());
}

TEST_F(Map3dOperations, PickingReachesAlmostThirtyTwoPixels)
{
    auto m = Ready(Boost, 0, 0);
    // Looking straight down the Boost map's cells stand far apart; the reach is what counts.
    const QPoint c = m->GridPoint(0, 0);
    const struct
    {
        QPoint offset;
        bool hit;
    } cases[] = {{{31, 0}, true}, {{18, 25}, true}, {{18, 26}, false}, {{0, -32}, false}};
    for (const auto& k : cases) {
        QPoint p = c + k.offset;
        QPoint cell(-1, -1);
        // Only the cells near the corner are within reach of these points.
        const bool hit = m->PickCell(p, cell);
        if (k.hit)
            EXPECT_TRUE(hit && cell == QPoint(0, 0)) << k.offset.x() << "," << k.offset.y();
        else
            EXPECT_TRUE(!hit || cell != QPoint(0, 0)) << k.offset.x() << "," << k.offset.y();
    }
}

TEST_F(Map3dOperations, KeysMoveTheCursorAndDragOneEdgeOfTheSelection)
{
    auto m = Ready(::Spark);
    const int top = m->YCount() - 1;
    const struct
    {
        const char* what;
        int c1, c2;  // the corner columns set, cursor on the first
        int widenBy; // steps of ExtendSelectionX(1) first
        int n;       // then ExtendSelectionX(n)
        int want1, want2;
    } cases[] = {
        {"cursor on corner 1", 2, 5, 0, 1, 3, 5},
        {"cursor on corner 2", 2, 2, 3, 1, 2, 6},
        {"one column", 4, 4, 0, -1, 4, 3},
        {"clamped at the last column", 11, 11, 0, 3, 11, 11},
    };
    for (const auto& c : cases) {
        m->SetSelection(c.c1, top - 3, c.c2, top - 3);
        for (int k = 0; k < c.widenBy; ++k)
            m->ExtendSelectionX(1);
        m->ExtendSelectionX(c.n);
        EXPECT_EQ(m->Corner1().x(), c.want1) << c.what;
        EXPECT_EQ(m->Corner2().x(), c.want2) << c.what;
        EXPECT_EQ(m->Anchor(), QPoint(m->CursorX(), m->CursorY())) << c.what;
    }

    // Unmirrored, up on the screen is a lower map row for the cursor but not for extending.
    ASSERT_FALSE(m->Mirrored());
    m->SetSelection(3, top - 4, 3, top - 4);
    m->MoveCursorY(1);
    EXPECT_EQ(m->CursorY(), 3);
    EXPECT_EQ(m->Corner1(), QPoint(3, 3));
    EXPECT_EQ(m->Corner2(), QPoint(3, 3));
    m->ExtendSelectionY(1);
    EXPECT_EQ(m->CursorY(), 4);
    EXPECT_EQ(m->Corner2(), QPoint(3, 4));
    m->SetMirror(true);
    m->MoveCursorY(1);
    EXPECT_EQ(m->CursorY(), 5);
    m->MoveCursorX(-20);
    EXPECT_EQ(m->CursorX(), 0);
    EXPECT_TRUE(m->MarkingShown());
}

TEST_F(Map3dOperations, SelectionTravelsInTableCoordinates)
{
    auto m = Ready(::Spark);
    const struct
    {
        int col1, row1, col2, row2;
    } cases[] = {{1, 2, 4, 6}, {7, 9, 0, 0}, {3, 3, 3, 3}};
    for (const auto& c : cases) {
        m->SetSelection(c.col1, c.row1, c.col2, c.row2);
        EXPECT_EQ(m->Corner1(), QPoint(c.col1, m->YCount() - 1 - c.row1));
        EXPECT_EQ(m->Corner2(), QPoint(c.col2, m->YCount() - 1 - c.row2));
        EXPECT_EQ(m->Anchor(), m->Corner1());
        QPoint c1, c2;
        m->GetSelection(c1, c2);
        EXPECT_EQ(c1, QPoint(c.col1, c.row1));
        EXPECT_EQ(c2, QPoint(c.col2, c.row2));
    }
}

TEST_F(Map3dOperations, StepSelectionWritesTheBlockAsOneOperation)
{
    writes::Windows windows;
    windows.Map(::Spark);
    SetHill();
    auto m = Ready(::Spark);
    m->SetSelection(2, 4, 3, 5); // map rows 5 and 4
    int before[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            before[i][j] = Spark(2 + i, 4 + j);
    const int steps = cal.Image().GetUndo().StepCount();
    m->StepSelection(1);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            int state = -1;
            EXPECT_EQ(Spark(2 + i, 4 + j, &state), before[i][j] + 1);
            EXPECT_EQ(state, CellState::Changed);
        }
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "Map2.Grid"), 1);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), steps + 1);
    EXPECT_TRUE(m->MarkingShown());
    EXPECT_TRUE(boxes.Texts().empty());

    // A read-only map: the message, nothing written.
    auto locked = Ready(Locked);
    locked->SetSelection(0, 0, 2, 2);
    const auto bytes = cal.Image().RegionData(0);
    const std::vector<uint8_t> old(bytes.begin(), bytes.end());
    locked->StepSelection(1);
    const auto after = cal.Image().RegionData(0);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), old);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "This map is read-only and cannot be modified.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(host.changed, 1);
}

TEST_F(Map3dOperations, DragLabelGivesTheAnchorsChangeInPercent)
{
    const struct
    {
        int from, to;
        const char* label;
    } cases[] = {
        {0, 5, "+500.00%"}, {100, 110, "+10.00%"}, {100, 75, "-25.00%"}, {80, 80, "0.00%"}};
    for (const auto& c : cases) {
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 10; ++y)
                SetSpark(x, y, 40);
        SetSpark(5, 5, c.from);
        SetSpark(0, 0, 200); // the range reaches 200, so every value has its height
        auto m = Ready(::Spark);
        m->SetSelection(5, 4, 5, 4);
        ASSERT_TRUE(DragTo(*m, c.to)) << c.from << " to " << c.to;
        EXPECT_TRUE(m->PreviewShown());
        EXPECT_EQ(m->DragLabel().toStdString(), c.label);
    }
}

TEST_F(Map3dOperations, CommitDragChangesTheBlockInPerMilleOfTheAnchor)
{
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 10; ++y)
            SetSpark(x, y, 30);
    SetSpark(4, 4, 100); // the anchor
    SetSpark(5, 4, 50);
    SetSpark(4, 5, 200);
    SetSpark(5, 5, 0);
    auto m = Ready(::Spark);
    m->SetSelection(4, 5, 5, 4); // map rows 4 and 5, anchor (4, 4)
    ASSERT_EQ(m->Anchor(), QPoint(4, 4));
    ASSERT_TRUE(DragTo(*m, 110));

    // The zero cell is previewed as 1 changed by 10 %: its column's line passes 1.1 high.
    const float lifted = m->Projection().valueScale * 1.1f;
    const QPoint zeroPreview =
        m->Project(float(m->XPositions()[5]), float(m->YPositions()[5]), lifted);
    bool found = false;
    for (const auto& line : m->PreviewLines())
        found = found || std::find(line.begin(), line.end(), zeroPreview) != line.end();
    EXPECT_TRUE(found);

    const int steps = cal.Image().GetUndo().StepCount();
    m->CommitDrag();
    EXPECT_EQ(Spark(4, 4), 110);
    EXPECT_EQ(Spark(5, 4), 55);
    EXPECT_EQ(Spark(4, 5), 220);
    EXPECT_EQ(Spark(5, 5), 0); // committed, a zero stays zero
    EXPECT_EQ(Spark(3, 4), 30);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), steps + 1);
    EXPECT_EQ(host.changed, 1);
    EXPECT_FALSE(m->PreviewShown());
    EXPECT_TRUE(m->StarShown());
    EXPECT_TRUE(m->MarkingShown());
}

// A drag scales every cell of the block alike: a result half way between two steps goes up in
// every cell, and one box says how many cells were rounded.
TEST_F(Map3dOperations, CommitDragRoundsEveryCellAlikeAndSaysSoOnce)
{
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 10; ++y)
            SetSpark(x, y, 30);
    SetSpark(4, 4, 100); // the anchor
    SetSpark(5, 4, 50);
    SetSpark(4, 5, 20);
    SetSpark(5, 5, 31);
    auto m = Ready(::Spark);
    m->SetSelection(4, 5, 5, 4);
    ASSERT_TRUE(DragTo(*m, 115));
    m->CommitDrag();
    EXPECT_EQ(Spark(4, 4), 115);
    EXPECT_EQ(Spark(5, 4), 58); // 57.5
    EXPECT_EQ(Spark(4, 5), 23);
    EXPECT_EQ(Spark(5, 5), 36); // 35.65
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "2 of the 4 cells came out between two of Spark's steps: "
                                     "each was set to the nearest step, a half step away from "
                                     "zero.");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Information);
}

TEST_F(Map3dOperations, DragSeenFromTheSideWritesNothing)
{
    SetHill();
    for (const int elevation : {0, 180}) {
        auto m = Ready(::Spark, 30, elevation);
        m->SetSelection(3, 3, 4, 4);
        const auto bytes = cal.Image().RegionData(0);
        const std::vector<uint8_t> old(bytes.begin(), bytes.end());
        const QPoint a = m->GridPoint(2 * m->Anchor().x(), 2 * m->Anchor().y());
        m->BeginDrag(a.x(), a.y());
        m->DragValue(a.x(), a.y() - 50);
        EXPECT_FALSE(m->PreviewShown()) << elevation;
        m->CommitDrag();
        const auto after = cal.Image().RegionData(0);
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), old) << elevation;
        EXPECT_EQ(host.changed, 0) << elevation;
    }
}

TEST_F(Map3dOperations, LiveMarkerStandsOnTheLivePoint)
{
    SetAll(TimingAt, 50);
    // The y axis: 20 + 10 * site, the Pressure parameter's raw value its own value.
    const struct
    {
        int liveX, liveY; // raw values of the two channels
    } cases[] = {{40, 30}, {20, 40}, {80, 20}};
    for (const auto& c : cases) {
        auto m = Ready(Timing);
        int32_t s = 0, u = 0;
        float fx = 1, fy = 1;
        qyr::model::MapXAxisPosition(Timing, c.liveX, s, fx);
        qyr::model::MapYAxisPosition(Timing, c.liveY, u, fy);
        ASSERT_EQ(fx, 0.0f);
        ASSERT_EQ(fy, 0.0f);
        m->SetLiveX(c.liveX);
        m->SetLiveY(c.liveY);
        m->ToggleLiveMarker();
        ASSERT_TRUE(m->LiveMarkerShown());
        EXPECT_EQ(m->LiveMarkerCentre(), m->GridPoint(2 * s, 2 * u)) << c.liveX << "," << c.liveY;
        m->ToggleLiveMarker();
        EXPECT_FALSE(m->LiveMarkerShown());
    }
    // Halfway between two sites of the y axis: the marker halfway between their points.
    auto m = Ready(Timing);
    m->SetLiveX(40);
    m->SetLiveY(35);
    m->ToggleLiveMarker();
    ASSERT_TRUE(m->LiveMarkerShown());
    const QPoint low = m->GridPoint(2, 2);
    const QPoint high = m->GridPoint(2, 4);
    EXPECT_LE(std::abs(m->LiveMarkerCentre().x() - (low.x() + high.x()) / 2), 1);
    EXPECT_LE(std::abs(m->LiveMarkerCentre().y() - (low.y() + high.y()) / 2), 1);

    // An axis of step 0 has no position: no marker rather than points off the grid.
    auto still = Ready(Still);
    still->SetLiveX(10);
    still->SetLiveY(30);
    {
        int32_t u = 0;
        float f = 0;
        qyr::model::MapYAxisPosition(Still, 30, u, f);
        ASSERT_EQ(u, qyr::model::NoAxisPosition);
    }
    still->ToggleLiveMarker();
    EXPECT_FALSE(still->LiveMarkerShown());
    // Without both channels there is nothing to mark either.
    auto half = Ready(Timing);
    half->SetLiveX(40);
    half->ToggleLiveMarker();
    EXPECT_FALSE(half->LiveMarkerShown());
}

// The texts over the marks are kept between paints: after moves that change them, the shown
// picture is the one a renderer brought straight to the last state shows.
TEST_F(Map3dOperations, ShownPictureAfterMovesMatchesAFreshRenderer)
{
    SetHill();
    const auto shownAfter = [&](const std::vector<int>& lifts, int col, QString* label) {
        auto m = Ready(::Spark, 30, 50);
        m->SetSelection(col, 7, 8, 2);
        const QPoint a = m->GridPoint(2 * m->Anchor().x(), 2 * m->Anchor().y());
        m->BeginDrag(a.x(), a.y());
        for (const int lift : lifts) {
            m->DragValue(a.x(), a.y() - lift);
            m->Shown();
        }
        EXPECT_TRUE(m->PreviewShown());
        if (label)
            *label = m->DragLabel();
        return m->Shown();
    };
    QString first, last;
    const QImage moved = shownAfter({20, 60}, 2, &last);
    shownAfter({20}, 2, &first);
    ASSERT_NE(first, last);
    EXPECT_EQ(moved, shownAfter({60}, 2, nullptr));

    // Another selection (another cursor cell, another information text) on the same renderer.
    auto m = Ready(::Spark, 30, 50);
    m->SetSelection(2, 7, 8, 2);
    m->Shown();
    m->SetSelection(4, 6, 8, 2);
    const QImage reselected = m->Shown();
    auto fresh = Ready(::Spark, 30, 50);
    fresh->SetSelection(4, 6, 8, 2);
    EXPECT_EQ(reselected, fresh->Shown());

    // The label shows: its black box with the rise written in green.
    int black = 0, green = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 200; x < 400; ++x) {
            black += SameColour(moved.pixel(x, y), QColor(0, 0, 0));
            green += SameColour(moved.pixel(x, y), QColor(0, 255, 0));
        }
    EXPECT_GT(black, 100);
    EXPECT_GT(green, 20);
}

TEST_F(Map3dOperations, MarksAreInvertedOverThePictureAndLeaveItAsItWas)
{
    SetHill();
    auto m = Ready(::Spark, 30, 50);
    const QImage plain = m->Shown();
    ASSERT_EQ(plain, placed.Picture());
    m->SetSelection(3, 2, 7, 6);
    const QImage marked = m->Shown();
    EXPECT_NE(marked, plain);
    m->ToggleSelectionOverlay();
    EXPECT_FALSE(m->MarkingShown());
    EXPECT_EQ(m->Shown(), plain);
    m->ToggleSelectionOverlay();
    EXPECT_EQ(m->Shown(), marked);
    // The picture itself never carries a mark.
    EXPECT_EQ(placed.Picture(), plain);

    // White inverted over the white paper between the mesh lines shows black.
    const QImage withMarks = m->Shown();
    int blackOverWhite = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (SameColour(plain.pixel(x, y), White) &&
                SameColour(withMarks.pixel(x, y), QColor(0, 0, 0)))
                ++blackOverWhite;
    EXPECT_GT(blackOverWhite, 20);
    // Every mark is gone with the next picture, and the marking comes back with the redraw.
    m->Draw();
    EXPECT_FALSE(m->MarkingShown());
    m->ToggleSelectionOverlay();
    EXPECT_TRUE(m->MarkingShown());
}

TEST_F(Map3dOperations, ScreenshotWithSelectionAndLiveMarker)
{
    SetHill();
    auto m = Ready(::Spark, 30, 50);
    m->SetSelection(5, 3, 8, 6);
    m->SetLiveX(255);
    m->SetLiveY(60);
    m->ToggleLiveMarker();
    const QImage shown = m->Shown();
    WriteScreenshot(shown, "map3d_selection_live");
    ASSERT_TRUE(m->LiveMarkerShown());
    // The marker's outline is inverted: around its centre the picture differs.
    const QPoint c = m->LiveMarkerCentre();
    const QImage picture = placed.Picture();
    int changed = 0;
    for (int d = -4; d <= 4; ++d)
        changed += shown.pixel(c.x() + d, c.y() - 4) != picture.pixel(c.x() + d, c.y() - 4);
    EXPECT_GT(changed, 5);
}
