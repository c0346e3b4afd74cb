/*
 * Renders a graph of two overlaid generated runs into images, label strips and a PDF, then checks
 * pixels, label geometry and sizes. The fixture builds one GraphState from both opened trees, and
 * the tests pass it with the open files to RenderGraph, GraphPainter or PrintGraph. Drawing also
 * writes results such as MarkerX, PlotRight, DrawnStart and CursorX back into that state, so
 * checks on them have to follow the drawing call. Some tests also leave pictures behind for a
 * person to look at.
 */
#include "logprog/graphs/GraphRender.h"

#include "logprog/graphs/tests/GeneratedLogs.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/LapMarkerBitmaps.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "platform/ui/Printing.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace qyr::graphs {
namespace {

// Compares exactly, so a colour that occurs only blended by antialiasing does not count. A null
// rectangle, the default, means the whole image; any other has to lie inside it.
bool HasColour(const QImage& image, QColor colour, QRect within = {})
{
    const QRect area = within.isNull() ? image.rect() : within;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. A
    // rectangle with top 0 and height 600 ends at row 599.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

// The demo run with the second run overlaid: three plots, a boundary line, the demo's lap
// markers.
class GraphRender : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        own = OpenTree(samples::DemoRunTree(), "DemoRun.stf");
        other = OpenTree(samples::DemoRun2Tree(), "DemoRun2.stf");
        logmodel::TDA& tda = files->Tda(own);
        logmodel::TDA& tda2 = files->Tda(other);
        state.Session = own;
        state.RunTimes = {files->GetRunTime(own)};
        InitForFile(state, *files);
        state.NumLines = 3;
        state.Plots[0] = {{own, tda.FindChannel("Engine Speed")},
                          {other, tda2.FindChannel("Engine Speed")}};
        state.Plots[1] = {{own, tda.FindChannel("Throttle")}, {own, tda.FindChannel("Gear")}};
        state.Plots[2] = {{own, tda.FindChannel("Lateral G")},
                          {other, tda2.FindChannel("Lateral G")}};
        RebuildRows(state, *files);
        state.TimeShifts[0][1] = -2000;
        // Two pairs of switch and value: here both lines are on, at 6000 and at 2500.
        state.BoundaryLines = {{"Engine Speed", own, true, 6000, true, 2500}};
        // Six colours for the six entries of the three plots (2 + 2 + 2), so the render test can
        // look for each entry by its own colour.
        state.ColourCycle = {0x0000FF, 0xFF0000, 0x008000, 0x800080, 0x008080, 0x808000};
        state.PlotColour = 0xFFFFFF;
        state.GridColour = 0xC0C0C0;
        state.WindowColour = 0xC0C0C0;
        state.Ready = true;
    }

    GraphState state;
    int32_t own = -1, other = -1;
};

TEST_F(GraphRender, ThreePlotsOfTheDemoRun)
{
    const QImage view = RenderGraph(state, *files, QSize(1000, 600));
    ASSERT_EQ(view.size(), QSize(1000, 600));
    // Every entry's colour is on the paper, right of the label strip.
    const QRect paper(PaperLeft, 0, 1000 - PaperLeft, 600);
    for (Colour c : state.ColourCycle)
        EXPECT_TRUE(HasColour(view, ToQColor(c), paper)) << std::hex << c;
    // The y labels are in the strip, the demo's markers drawn.
    EXPECT_EQ(state.MarkerX.size(), 6u);
    for (int32_t x : state.MarkerX)
        EXPECT_GE(x, 0);
    // PlotRight counts from the paper's left edge, not the view's: the label strip's PaperLeft
    // comes off the 1000 px first, then a 5 px margin.
    EXPECT_EQ(state.PlotRight, 1000 - PaperLeft - 5);
    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(view));
    // The label gets the image's size so that the screenshot holds the whole view, neither cropped
    // nor padded.
    shown.resize(view.size());
    WriteScreenshot(shown, "GraphRender_DemoRun");

    // Zoomed: the view shows the zoom window of a wider paper.
    state.ZoomStart = 60000;
    state.ZoomEnd = 90000;
    const QImage zoomed = RenderGraph(state, *files, QSize(800, 400));
    EXPECT_EQ(zoomed.size(), QSize(800, 400));
    // Both comparisons are strict: a paper only as wide as the view would be drawn from exactly
    // 60000 to 90000 and fail.
    EXPECT_LT(state.DrawnStart, 60000);
    EXPECT_GT(state.DrawnEnd, 90000);
    QLabel shownZoom;
    shownZoom.setPixmap(QPixmap::fromImage(zoomed));
    shownZoom.resize(zoomed.size());
    WriteScreenshot(shownZoom, "GraphRender_DemoRunZoomed");
}

// A canvas that keeps the point size and place of each label it draws.
class LabelCanvas : public QtGraphCanvas
{
public:
    using QtGraphCanvas::QtGraphCanvas;
    struct Label
    {
        std::string text;
        int32_t x, y, width, height, points;
    };
    // Text() is not told the font, so the size is remembered here for the labels that follow.
    void SetFont(const std::string& family, int32_t points) override
    {
        QtGraphCanvas::SetFont(family, points);
        points_ = points;
    }
    // Measured at once, while the font the label was drawn in is still set; after another SetFont
    // the width and height could differ.
    void Text(int32_t x, int32_t y, const std::string& text) override
    {
        QtGraphCanvas::Text(x, y, text);
        labels.push_back({text, x, y, TextWidth(text), TextHeight(text), points_});
    }
    std::vector<Label> labels;

private:
    // Stays 0 until the first SetFont, so a label drawn without one fails the 8 point check.
    int32_t points_ = 0;
};

// The y labels are read at a glance: no smaller than 8 points (below, 95.0 reads as 35.0), inside
// the strip and clear of each other; a plot too short for five shows every second one.
TEST_F(GraphRender, YLabelsAreLargeEnoughToReadAndStayInTheirStrip)
{
    // Plots count from 1 here. A height of 180 px has room for all five labels; at 40 px every
    // second one is left out, which keeps the first, third and fifth: 3.
    const struct
    {
        int32_t plot, entry, top, bottom;
        size_t labels;
    } cases[] = {
        {1, 0, 10, 190, 5}, {2, 0, 10, 190, 5}, {3, 0, 10, 190, 5}, {1, -1, 10, 190, 5},
        {1, 0, 10, 50, 3},  {2, 0, 10, 50, 3},  {3, -1, 10, 50, 3},
    };
    state.RealValues = true;
    QImage strip(LabelStripWidth * int(std::size(cases)), 200, QImage::Format_RGB32);
    strip.fill(Qt::white);
    int column = 0;
    for (const auto& c : cases) {
        QImage image(LabelStripWidth, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        LabelCanvas canvas(painter, image.width(), image.height());
        GraphPainter(state, *files).DrawYLabels(canvas, c.top, c.bottom, false, c.entry, c.plot);
        // Painting has to end before the image is read below. The canvas's labels are copies and
        // stay usable.
        painter.end();
        const std::string name = std::to_string(c.plot) + " " + std::to_string(c.entry) + " " +
                                 std::to_string(c.bottom - c.top);
        ASSERT_EQ(canvas.labels.size(), c.labels) << name;
        for (size_t i = 0; i < canvas.labels.size(); ++i) {
            const auto& label = canvas.labels[i];
            EXPECT_GE(label.points, 8) << name << " " << label.text;
            EXPECT_GE(label.x, 0) << name << " " << label.text;
            EXPECT_LE(label.x + label.width, YLabelRight) << name << " " << label.text;
            // Drawn upwards: each a line above the one before it.
            if (i > 0) {
                // y grows downwards, so the earlier, lower label has the larger y. With a height
                // of 12 and the earlier label at 100, the next may be at 88 or above.
                EXPECT_GE(canvas.labels[i - 1].y - label.y, label.height)
                    << name << " " << label.text;
            }
        }
        // The temporary painter ends with this statement, leaving the strip free for the next
        // column and for saving.
        QPainter(&strip).drawImage(column, 0, image);
        column += LabelStripWidth;
    }
    EXPECT_TRUE(strip.scaled(strip.size() * 3).save("GraphYLabels.png"));
}

TEST_F(GraphRender, CursorLineDrawnTwiceLeavesThePaperAsItWas)
{
    QImage paper(700, 400, QImage::Format_RGB32);
    QImage strip(LabelStripWidth, 400, QImage::Format_RGB32);
    QPainter p(&paper);
    QPainter s(&strip);
    QtGraphCanvas canvas(p, paper.width(), paper.height());
    QtGraphCanvas labels(s, strip.width(), strip.height());
    GraphPainter painter(state, *files);
    const PaperExtent extent = painter.ExtendPaper(700, 418);
    // Set before DrawGraph, which turns the time into the CursorX read below.
    state.CursorTime = 100000;
    painter.DrawGraph(canvas, labels, extent);
    p.end();
    const QImage before = paper.copy();
    // A full paint leaves one cursor line only: the column left of it is not inverted.
    const int32_t x = state.CursorX;
    EXPECT_GT(x, state.PlotLeft);
    EXPECT_EQ(paper.pixelColor(x, 200), QColor(Qt::black));
    // The left edge keeps its grid line, not inverted.
    EXPECT_EQ(paper.pixelColor(state.PlotLeft, 200), QColor(0xC0, 0xC0, 0xC0));
    // 0x3F is the grid's 0xC0 inverted (0xFF - 0xC0), the colour a stray cursor line would leave
    // on this edge.
    EXPECT_FALSE(
        HasColour(paper, QColor(0x3F, 0x3F, 0x3F), QRect(state.PlotLeft, state.PlotTop, 1, 300)));
    // Reopens the same QPainter object the canvas was built on, so the canvas can go on being
    // used.
    p.begin(&paper);
    // One call moves the line: it restores the column where the line stood and inverts the new
    // one. Going to 300 and back to x therefore has to cancel out to the last pixel.
    painter.DrawCursorLine(canvas, 300);
    painter.DrawCursorLine(canvas, x);
    p.end();
    EXPECT_EQ(paper, before);
    p.begin(&paper);
    painter.DrawCursorLine(canvas, 300);
    p.end();
    EXPECT_NE(paper, before);
    // With the line now at 300, its old column shows the white plot colour again.
    EXPECT_EQ(paper.pixelColor(x, 200), QColor(Qt::white));
}

TEST_F(GraphRender, PrintsThePageThroughAPrintJob)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pdf = folder.filePath("graph.pdf");
    // Has to be in place before the print job begins. setenv copies the text, so the temporary
    // byte array may go.
    setenv("QYR_PRINT_PDF", pdf.toLocal8Bit().constData(), 1);
    ui::ForgetPrinterSetup();
    {
        // The inner scope destroys the job before the PDF is opened and read.
        ui::PrintJob job(QStringLiteral("Graph"));
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        // The printer's painter has its origin at the corner of the printable area, so only the
        // size of this rectangle is used, placed at (0, 0).
        const QRect page = job.Printer().pageLayout().paintRectPixels(job.Printer().resolution());
        PrintGraph(state, *files, job.Painter(), QRect(QPoint(0, 0), page.size()), true);
        ASSERT_TRUE(job.End()) << job.Error().toStdString();
    }
    unsetenv("QYR_PRINT_PDF");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_GT(file.size(), 2000);
    // The temporary folder is deleted with the test, so a copy goes to the current directory.
    QFile::copy(pdf, QDir::current().filePath("GraphRender_DemoRun.pdf"));
}

TEST(LapMarkerBitmaps, EveryKindHasItsBitmapAndAnOffLook)
{
    std::set<QRgb> looks;
    for (int kind : {0, 1, 2, 3, 4, 10}) {
        const QImage& on = LapMarkerBitmap(kind);
        const QImage& off = LapMarkerBitmap(kind, true);
        ASSERT_EQ(on.size(), QSize(10, 12)) << kind;
        ASSERT_EQ(off.size(), QSize(10, 12)) << kind;
        EXPECT_NE(on, off) << kind;
        // One pixel has to tell the kinds apart: two kinds alike at (2, 2) would leave fewer than
        // six entries in the set.
        looks.insert(on.pixel(2, 2));
    }
    EXPECT_EQ(looks.size(), 6u);
    EXPECT_TRUE(LapMarkerBitmap(5).isNull());
}

} // namespace
} // namespace qyr::graphs
