// The XY plot and the histogram windows with their options dialogs, on graphs of generated
// files and the demo run in a host window, offscreen.
#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/TAlarmEditor.h"
#include "logprog/graphs/THistogram.h"
#include "logprog/graphs/TXYPlot.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphHostWindow.h"

#include "common/components/RotateLabel.h"
#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qyr::graphs {
namespace {

class XYHost : public test::NamedActionsWindow
{
public:
    XYHost()
        : NamedActionsWindow({"Graph", "Histogram", "XYPlot", "Print1", "ZoomIn", "ZoomOut"}, false,
                             {1100, 750})
    {}
};

class XYHistogramWindows : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        previousModal = ui::SetModalHook([this](QDialog& dialog) {
            if (auto* setup = dynamic_cast<TGraphSetup*>(&dialog)) {
                QComboBox* combo = setup->Combo(0);
                const int index = combo->findText(QStringLiteral("Engine Speed"));
                combo->setCurrentIndex(index < 0 ? 0 : index);
                emit combo->activated(combo->currentIndex());
                setup->SetNumLines(1);
                setup->DrawClick();
                return setup->result();
            }
            if (auto* xy = dynamic_cast<TXYOpt*>(&dialog); xy && xyAnswer) {
                xyAnswer(*xy);
                return xy->result();
            }
            if (auto* histo = dynamic_cast<THistoOpt*>(&dialog); histo && histoAnswer) {
                histoAnswer(*histo);
                return histo->result();
            }
            return int(ui::mrCancel);
        });
        host.show();
    }
    void TearDown() override
    {
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::SetModalHook(previousModal);
        logmodel::CloseAllDataFiles();
        test::GeneratedLogs::TearDown();
    }

    TMainGraph* OpenDemoGraph()
    {
        const std::string path = (folder / samples::DemoRunName).string();
        EXPECT_TRUE(samples::WriteVelmoraTree(samples::DemoRunTree(), path));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false));
        logmodel::DataFileLookup& lookup = logmodel::OpenDataFiles();
        auto* graph = new TMainGraph(&host, lookup);
        QMdiSubWindow* sub = host.area->addSubWindow(graph);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        graph->SetLineColours(GraphColours{});
        graph->SetSession(session, {lookup.GetRunTime(session)});
        graph->InitForFile();
        sub->show();
        host.area->setActiveSubWindow(sub);
        EXPECT_TRUE(graph->EditGraphSetup());
        graph->SetReady();
        sub->resize(600, 400);
        return graph;
    }

    static void Pick(QComboBox* combo, const char* text)
    {
        const int index = combo->findText(QLatin1String(text));
        ASSERT_GE(index, 0) << text;
        combo->setCurrentIndex(index);
    }
    static bool PdfWritten(ui::PrintableWindow& window, const QString& file)
    {
        {
            QPrinter printer;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            QPainter painter(&printer);
            window.PrintWindow(printer, painter);
        }
        QFile pdf(file);
        return pdf.open(QIODevice::ReadOnly) && pdf.read(4) == "%PDF" && pdf.size() > 1000;
    }

    logmodel::test::LogTestStore store;
    XYHost host;
    ui::ModalHook previousModal;
    std::function<void(TXYOpt&)> xyAnswer;
    std::function<void(THistoOpt&)> histoAnswer;
};

TEST_F(XYHistogramWindows, DensityPlotOfTheDemoRunDrawsPrintsAndStoresItsSettings)
{
    TMainGraph* graph = OpenDemoGraph();
    xyAnswer = [](TXYOpt& opt) {
        Pick(opt.XChanCombo, "Engine Speed");
        Pick(opt.YChanCombo, "Lateral G");
        opt.PCPointDensity->setChecked(true);
        opt.PointSize->setValue(3);
        // The two spin edits follow each other.
        EXPECT_EQ(opt.PointSizeOverlay->value(), 3);
        EXPECT_FALSE(opt.Mod1Limit->isEnabled());
        opt.OKBtn->click();
    };
    TXYPlot* plot = ShowXYPlot(*graph);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::XYPlot), plot);
    EXPECT_EQ(plot->windowTitle(), QStringLiteral("XY Plot - DemoRun.stf"));
    EXPECT_EQ(plot->Settings().PointRadius, 2);
    EXPECT_EQ(plot->Settings().ColourMode, XYPointDensity);
    int32_t size = 0, colour = 0;
    EXPECT_TRUE(
        logmodel::RegInteger(logmodel::ProgramName, "Settings\\XY", "PointSize", size, false));
    EXPECT_TRUE(
        logmodel::RegInteger(logmodel::ProgramName, "Settings\\XY", "PlotColour", colour, false));
    EXPECT_EQ(size, 2); // the radius
    EXPECT_EQ(colour, 1);
    // A radius from the store beyond 5 is clamped when the next plot is made.
    size = 1000;
    logmodel::RegInteger(logmodel::ProgramName, "Settings\\XY", "PointSize", size, true);
    TXYPlot fresh(*graph);
    EXPECT_EQ(fresh.Settings().PointRadius, 5);
    EXPECT_EQ(fresh.Settings().ColourMode, XYPointDensity);

    const QImage image = plot->Render(QSize(520, 400));
    const XYPicture& picture = plot->Picture();
    ASSERT_GT(picture.Points.size(), 100u);
    EXPECT_GT(picture.LargestCount, 1);
    // The last point drawn shows in its colour at its centre.
    const XYPoint& last = picture.Points.back();
    EXPECT_EQ(image.pixel(last.X, last.Y) & 0xFFFFFF, last.Rgb);
    // The legend's scale: its first rectangle black, its last the top colour.
    EXPECT_EQ(plot->DrawnFrame().Top, 40);

    // The cross-hair inverts pixels: drawing it twice restores the picture.
    QImage crossed = image;
    TXYPlot::XorCrossHair(crossed, plot->DrawnFrame(), QPoint(200, 150));
    EXPECT_NE(crossed, image);
    EXPECT_EQ(crossed.pixel(200, 100) & 0xFFFFFF, ~image.pixel(200, 100) & 0xFFFFFF);
    TXYPlot::XorCrossHair(crossed, plot->DrawnFrame(), QPoint(200, 150));
    EXPECT_EQ(crossed, image);

    // The graph's cursor moves the read-out.
    graph->GotoTime(60000);
    EXPECT_TRUE(plot->StatusText(0).startsWith(QStringLiteral("Engine Speed: ")));
    EXPECT_TRUE(plot->StatusText(1).startsWith(QStringLiteral("Lateral G: ")));
    EXPECT_TRUE(plot->CrossShown());

    ShowInWorkArea(*plot);
    plot->parentWidget()->resize(540, 460);
    WriteScreenshot(*plot, "TXYPlotDensityDemoRun");
    EXPECT_TRUE(PdfWritten(*plot, QString::fromStdString((folder / "xy.pdf").string())));
}

TEST_F(XYHistogramWindows, OptionsRefuseANonNumericLimitAndCancelKeepsNoPlot)
{
    TMainGraph* graph = OpenDemoGraph();
    bool accepted = true;
    xyAnswer = [&accepted](TXYOpt& opt) {
        opt.Mod1Check->setChecked(true);
        EXPECT_TRUE(opt.Mod1Limit->isEnabled());
        EXPECT_FALSE(opt.Mod2Limit->isEnabled());
        opt.Mod2Use->setCurrentIndex(JoinOr);
        EXPECT_TRUE(opt.Mod2Limit->isEnabled());
        opt.Mod1Limit->setText(QStringLiteral("abc"));
        opt.OKBtn->click();
        accepted = opt.result() == QDialog::Accepted;
        // The direction label flips.
        opt.GLMod1->click();
        EXPECT_EQ(opt.GLMod1->text(), QStringLiteral("<"));
        opt.Cancel->click();
    };
    EXPECT_EQ(ShowXYPlot(*graph), nullptr);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::XYPlot), nullptr);
}

// A limit typed with a comma, where the comma is no decimal separator, is refused with a box
// that says so (read as a point it would be another limit than the one meant, and refused
// without a word OK seems dead); any other text that is no number is refused with a box too; a
// point is taken.
TEST_F(XYHistogramWindows, OptionsSayWhyALimitIsRefused)
{
    TMainGraph* graph = OpenDemoGraph();
    const struct
    {
        const char* typed;
        const char* box; // empty: taken
        double limit;
    } cases[] = {
        {"12,5",
         "The limit: \"12,5\" cannot be taken: A comma is not a decimal point here: type a "
         "point (.) before the decimals. "
         "Nothing was taken.",
         0},
        {"abc", "The limit: \"abc\" is not a number. Nothing was taken.", 0},
        {"", "The limit: The box is empty: type a number. Nothing was taken.", 0},
        {"1.2.3", "The limit: \"1.2.3\" is not a number. Nothing was taken.", 0},
        {"12.5", "", 12.5},
        {" -3 ", "", -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        os::MessageRecorder boxes;
        bool accepted = false;
        xyAnswer = [&](TXYOpt& opt) {
            opt.Mod1Check->setChecked(true);
            opt.Mod1Limit->setText(QString::fromLatin1(c.typed));
            opt.OKBtn->click();
            accepted = opt.result() == QDialog::Accepted;
            if (!accepted)
                opt.Cancel->click();
        };
        TXYPlot* plot = ShowXYPlot(*graph);
        EXPECT_EQ(accepted, *c.box == 0);
        if (*c.box) {
            EXPECT_EQ(plot, nullptr);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
            EXPECT_EQ(boxes.Boxes()[0].caption, "XY Options");
            continue;
        }
        EXPECT_TRUE(boxes.Boxes().empty());
        ASSERT_NE(plot, nullptr);
        EXPECT_EQ(plot->Settings().Mod1.Limit, c.limit);
        delete plot->parentWidget();
    }
}

TEST_F(XYHistogramWindows, RubberBandZoomAndNormal)
{
    TMainGraph* graph = OpenDemoGraph();
    xyAnswer = [](TXYOpt& opt) {
        Pick(opt.XChanCombo, "Engine Speed");
        Pick(opt.YChanCombo, "Throttle");
        opt.PCBlack->setChecked(true);
        opt.OKBtn->click();
    };
    TXYPlot* plot = ShowXYPlot(*graph);
    ASSERT_NE(plot, nullptr);
    plot->Render(QSize(440, 365));
    const XYRanges full = plot->Ranges();
    EXPECT_EQ(full, (XYRanges{0, 8000, 0, 100}));
    EXPECT_FALSE(plot->Contract1->isEnabled());
    // The frame's left edge leaves room for the labels the fonts need: the corners are taken
    // from the frame drawn, within a pixel.
    const XYMapping drawn(plot->DrawnFrame(), full);
    const double pixelX = 8000.0 / plot->DrawnFrame().Width();
    const double pixelY = 100.0 / plot->DrawnFrame().Height();
    plot->ZoomIn1Click();
    EXPECT_TRUE(plot->Contract1->isEnabled());
    plot->PlotMouseDown(QPoint(drawn.Px(4000), drawn.Py(100)));
    plot->PlotMouseMove(QPoint(drawn.Px(5000), drawn.Py(20)));
    plot->PlotMouseUp(QPoint(drawn.Px(8000), drawn.Py(50)));
    const XYRanges zoomed = plot->Ranges();
    EXPECT_NEAR(zoomed.XMin, 4000, pixelX);
    EXPECT_NEAR(zoomed.XMax, 8000, pixelX);
    EXPECT_NEAR(zoomed.YMin, 50, pixelY);
    EXPECT_NEAR(zoomed.YMax, 100, pixelY);
    // A single click keeps a range that is not empty.
    plot->Render(QSize(440, 365));
    const XYMapping again(plot->DrawnFrame(), plot->Ranges());
    plot->ZoomIn1Click();
    plot->PlotMouseDown(QPoint(again.Px(6000), again.Py(75)));
    plot->PlotMouseUp(QPoint(again.Px(6000), again.Py(75)));
    EXPECT_LT(plot->Ranges().XMin, plot->Ranges().XMax);
    EXPECT_LT(plot->Ranges().YMin, plot->Ranges().YMax);
    plot->Contract1Click();
    EXPECT_EQ(plot->Ranges(), full);
    EXPECT_FALSE(plot->Contract1->isEnabled());
}

// Rows [top, bottom] of image holding dark ink in columns [left, right].
QRect InkIn(const QImage& image, int left, int top, int right, int bottom)
{
    QRect ink;
    for (int y = std::max(top, 0); y <= std::min(bottom, image.height() - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, image.width() - 1); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The turned Y title sat over the middle tick label ("50.00" read "0.00"), and the X title can
// meet the x labels: at every size, no title covers a label's ink.
TEST_F(XYHistogramWindows, TitlesNeverCoverTickLabels)
{
    TMainGraph* graph = OpenDemoGraph();
    xyAnswer = [](TXYOpt& opt) {
        Pick(opt.XChanCombo, "Engine Speed");
        Pick(opt.YChanCombo, "Throttle");
        opt.PCBlack->setChecked(true);
        opt.OKBtn->click();
    };
    TXYPlot* plot = ShowXYPlot(*graph);
    ASSERT_NE(plot, nullptr);
    const QSize sizes[] = {{260, 200}, {440, 365}, {520, 400}, {900, 700}, {1400, 1000}};
    for (const QSize& size : sizes) {
        const QImage image = plot->Render(size);
        const XYFrame f = plot->DrawnFrame();
        ASSERT_TRUE(plot->YAxis->isVisibleTo(plot)) << size.width();
        const QRect title = plot->YAxis->geometry();
        const int h = QFontMetrics(plot->font()).height();
        int labels = 0;
        for (int i = 0; i <= 4; ++i) {
            const int y = f.Bottom - f.Height() * i / 4;
            const QRect ink = InkIn(image, 0, y - h, f.Left - 1, y + h);
            if (ink.isEmpty())
                continue;
            ++labels;
            EXPECT_FALSE(title.intersects(ink))
                << size.width() << "x" << size.height() << " tick " << i << ": title " << title.x()
                << "," << title.y() << " " << title.width() << "x" << title.height()
                << " over label at " << ink.x() << "," << ink.y();
        }
        EXPECT_EQ(labels, 5) << size.width();
        // Below the frame, right of the y labels: the x labels, a clear row, then the X title.
        int bands = 0;
        bool inBand = false;
        for (int y = f.Bottom + 2; y < size.height(); ++y) {
            const bool ink = !InkIn(image, f.Left + 1, y, size.width() - 1, y).isEmpty();
            bands += ink && !inBand;
            inBand = ink;
        }
        EXPECT_EQ(bands, 2) << size.width() << "x" << size.height();
    }
    ShowInWorkArea(*plot);
    plot->parentWidget()->resize(300, 240);
    WriteScreenshot(*plot, "TXYPlotSmallThrottle");
}

// The options ran before the plot was shown, and Qt put them over the hidden plot at the
// screen's corner: they open over the program's window.
TEST_F(XYHistogramWindows, OptionsOpenOverTheProgramWindowNotAtTheScreenCorner)
{
    host.move(300, 250);
    TMainGraph* graph = OpenDemoGraph();
    QRect at;
    xyAnswer = [&at](TXYOpt& opt) {
        at = opt.frameGeometry();
        opt.Cancel->click();
    };
    EXPECT_EQ(ShowXYPlot(*graph), nullptr);
    ASSERT_TRUE(at.isValid());
    EXPECT_TRUE(host.frameGeometry().contains(at.center())) << at.x() << "," << at.y();
}

// Dialogs laid out by their layouts put their top left corner at the program window's centre
// (Qt's first size of a window not shown yet): each opens centred over the window, whole.
TEST_F(XYHistogramWindows, DialogsOpenCentredOverTheProgramWindow)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    host.setGeometry(area);
    std::vector<std::pair<std::string, QRect>> placed;
    const ui::ModalHook inner = ui::SetModalHook(nullptr);
    ui::SetModalHook([&](QDialog& dialog) {
        // Where it stands as shown, at the size its layout gives it.
        dialog.show();
        placed.emplace_back(dialog.metaObject()->className(), dialog.frameGeometry());
        dialog.hide();
        return inner(dialog);
    });
    TMainGraph* graph = OpenDemoGraph(); // Graph Setup
    histoAnswer = [](THistoOpt& opt) { opt.CancelBtn->click(); };
    EXPECT_EQ(ShowHistogram(*graph), nullptr); // Histogram Options
    logmodel::LogSettings settings;
    {
        TAlarmEditor editor(settings, &host);
        ui::ExecModal(editor);
    }
    ui::SetModalHook(inner);
    std::set<std::string> seen;
    for (const auto& [name, at] : placed) {
        seen.insert(name);
        EXPECT_TRUE(area.contains(at)) << name;
        if (at.width() < area.width() && at.height() < area.height()) {
            EXPECT_LE((at.center() - host.frameGeometry().center()).manhattanLength(), 4)
                << name << " at " << at.x() << "," << at.y() << " " << at.width() << "x"
                << at.height();
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"qyr::graphs::TGraphSetup", "qyr::graphs::THistoOpt",
                                           "qyr::graphs::TAlarmEditor"}));
}

// Beside a maximised graph the XY plot opens maximised: it fills the work area, not 520 x 420
// in its corner.
TEST_F(XYHistogramWindows, XYPlotBesideAMaximisedGraphFillsTheWorkArea)
{
    TMainGraph* graph = OpenDemoGraph();
    graph->SubWindow()->showMaximized();
    xyAnswer = [](TXYOpt& opt) { opt.OKBtn->click(); };
    TXYPlot* plot = ShowXYPlot(*graph);
    ASSERT_NE(plot, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(plot->parentWidget());
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->size(), host.area->viewport()->size());
    EXPECT_EQ(plot->geometry(), sub->contentsRect());
    WriteScreenshot(*host.area, "TXYPlotMaximised");
}

TEST_F(XYHistogramWindows, HistogramOfEngineSpeedDrawsAndPrints)
{
    TMainGraph* graph = OpenDemoGraph();
    histoAnswer = [](THistoOpt& opt) {
        Pick(opt.BaseChanCombo, "Engine Speed");
        EXPECT_TRUE(opt.AutoSE->isVisibleTo(&opt));
        EXPECT_FALSE(opt.RangeGroup->isVisibleTo(&opt));
        EXPECT_EQ(opt.RangesGrid->item(0, 0)->text(), QStringLiteral("0.0000"));
        EXPECT_EQ(opt.RangesGrid->item(10, 0)->text(), QStringLiteral("8000"));
        EXPECT_EQ(opt.RangesGrid->item(20, 0)->text(), QStringLiteral("8000"));
        EXPECT_FALSE(opt.Mod3Use->isEnabled());
        opt.OKBtn->click();
    };
    THistogram* histogram = ShowHistogram(*graph);
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::Histogram), histogram);
    EXPECT_EQ(histogram->windowTitle(), QStringLiteral("Histogram - DemoRun.stf"));
    double sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += histogram->Result().Percent[size_t(i)];
    EXPECT_NEAR(sum, 100, 0.5);
    // The graph's refreshes after a cursor move leave the zoom: the cache answers.
    const int before = histogram->Cache().Calculations();
    graph->UpdateLinkedWindows();
    graph->UpdateLinkedWindows();
    EXPECT_EQ(histogram->Cache().Calculations(), before);

    const QImage image = histogram->Render(QSize(520, 360));
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += (image.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_GT(red, 1000);
    ShowInWorkArea(*histogram);
    histogram->parentWidget()->resize(540, 400);
    WriteScreenshot(*histogram, "THistogramEngineSpeed");
    EXPECT_TRUE(PdfWritten(*histogram, QString::fromStdString((folder / "h.pdf").string())));
}

// A bar lower than its percentage had the text run out of the frame across the bounds' row,
// and on paper the title sat in the bounds' row: each text keeps to its own place.
TEST_F(XYHistogramWindows, HistogramTextsKeepOffTheBoundsRow)
{
    TMainGraph* graph = OpenDemoGraph();
    histoAnswer = [](THistoOpt& opt) {
        Pick(opt.BaseChanCombo, "Engine Speed");
        opt.OKBtn->click();
    };
    THistogram* histogram = ShowHistogram(*graph);
    ASSERT_NE(histogram, nullptr);
    int small = 0;
    for (int i = 0; i < 10; ++i)
        small += histogram->Result().Percent[size_t(i)] < 3;
    ASSERT_GT(small, 0) << "no bar low enough to show the fault";

    // On the screen nothing below the frame is white: the percentages are white only inside
    // their bars.
    const QSize size(520, 360);
    const QImage image = histogram->Render(size);
    const int frameBottom = size.height() - 35;
    int leaked = 0;
    for (int y = frameBottom + 1; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            leaked += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_EQ(leaked, 0);

    // On paper: below the frame's bottom line the bounds and the title are two bands of ink
    // with white between them, both on the page.
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(150);
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.setDotsPerMeterX(5906);
    page.setDotsPerMeterY(5906);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        histogram->PrintWindow(printer, painter);
    }
    // Within the frame's columns: the y axis's labels at its left reach below it.
    auto inkIn = [&page](int y) {
        int ink = 0;
        for (int x = page.width() / 10; x < page.width() * 9 / 10; ++x)
            ink += qGray(page.pixel(x, y)) < 128;
        return ink;
    };
    int frameLine = page.height() - 1;
    while (frameLine > 0 && inkIn(frameLine) < page.width() * 3 / 4)
        --frameLine;
    ASSERT_GT(frameLine, page.height() / 2);
    int bands = 0;
    bool inBand = false;
    int lastInk = frameLine;
    for (int y = frameLine + 1; y < page.height(); ++y) {
        const bool ink = inkIn(y) > 0;
        bands += ink && !inBand;
        inBand = ink;
        if (ink)
            lastInk = y;
    }
    EXPECT_EQ(bands, 2);
    EXPECT_LT(lastInk, page.height() - 2);
    EXPECT_TRUE(page.save(QStringLiteral("THistogramPrinted.png")));
    ShowInWorkArea(*histogram);
    histogram->parentWidget()->resize(540, 400);
    WriteScreenshot(*histogram, "THistogramSmallBars");
}

TEST_F(XYHistogramWindows, HistogramOptionsRefuseEqualBounds)
{
    TMainGraph* graph = OpenDemoGraph();
    os::MessageRecorder boxes;
    int refusals = 0;
    histoAnswer = [&refusals](THistoOpt& opt) {
        opt.ARStart->setText(QStringLiteral("100"));
        opt.AREnd->setText(QStringLiteral("100"));
        opt.OKBtn->click();
        refusals += opt.result() != QDialog::Accepted;
        // Manual bounds left at 0 are refused the same way.
        opt.ManualRange->setChecked(true);
        EXPECT_TRUE(opt.RangeGroup->isVisibleTo(&opt));
        for (int r = 0; r < HistoSlots; ++r)
            opt.RangesGrid->item(r, 0)->setText(QStringLiteral("0"));
        opt.OKBtn->click();
        refusals += opt.result() != QDialog::Accepted;
        opt.CancelBtn->click();
    };
    EXPECT_EQ(ShowHistogram(*graph), nullptr);
    EXPECT_EQ(refusals, 2);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_NE(boxes.Texts()[0].find("bounds are equal"), std::string::npos);
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::Histogram), nullptr);
}

} // namespace
} // namespace qyr::graphs
