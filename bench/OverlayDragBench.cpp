// 500 moves of a dragged overlay on a three-plot graph window of the demo run with the second
// demo run overlaid in each plot, a paper about 1600 px wide, offscreen, each move shown (the
// pending paints processed), against, in the same run, a peer that shifts the overlay by the
// same step and redraws the whole graph per move. Also a plain peer: a widget that shows a
// picture of the paper with the overlay's trace pixels as a layer over it, moved by the same
// steps and repainted. Prints the times per move (the drag's best of three runs) and the
// ratios. Aim: under 2 ms per move and at least 10 times faster than the redraw peer.
#include "bench/PlainPaper.h"

#include "logprog/graphs/OverlayShift.h"
#include "logprog/graphs/TMainGraph.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/VelmoraImport.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int Moves = 500;

void Mouse(QWidget* paper, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, paper->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(paper, &event);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto folder =
        std::filesystem::temp_directory_path() / ("bench-overlay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / samples::DemoRunName).string();
    const std::string path2 = (folder / samples::DemoRun2Name).string();
    if (!logmodel::LoadVelmora() || !samples::WriteVelmoraTree(samples::DemoRunTree(), path) ||
        !samples::WriteVelmoraTree(samples::DemoRun2Tree(), path2)) {
        std::fprintf(stderr, "cannot write the demo runs\n");
        return 1;
    }
    logmodel::SessionHandle session = -1, other = -1;
    if (!logmodel::OpenDataFile(path, session, "", false) ||
        !logmodel::OpenDataFile(path2, other, "", false)) {
        std::fprintf(stderr, "cannot open the demo runs\n");
        return 1;
    }

    QMainWindow host;
    auto* area = new QMdiArea(&host);
    host.setCentralWidget(area);
    host.resize(1800, 900);
    auto* graph = new TMainGraph(&host, logmodel::OpenDataFiles());
    QMdiSubWindow* sub = area->addSubWindow(graph);
    graph->SetLineColours(graphs::GraphColours{});
    graph->SetSession(session, {logmodel::OpenDataFiles().GetRunTime(session)});
    graph->InitForFile();
    GraphState& state = graph->State();
    state.NumLines = 3;
    for (int p = 0; p < PlotCount; ++p)
        state.Plots[size_t(p)] = {{session, p}, {other, p}};
    graph->RebuildRows();
    graph->SetReady();
    host.show();
    sub->showMaximized();
    QCoreApplication::processEvents();
    graph->FormPaint();
    QWidget* paper = graph->findChild<QWidget*>("GPaper");
    const int y = (state.PlotTop + state.PlotBottom) / 2;
    const int x0 = state.PlotLeft + 200;

    int tracePixels = 0;
    auto drag = [&] {
        graph->ShiftOverlaysClick(other);
        tracePixels = 0;
        const QImage& shot = graph->Snapshot();
        for (int yy = 0; yy < shot.height(); ++yy)
            for (int xx = 0; xx < shot.width(); ++xx)
                tracePixels += (shot.pixel(xx, yy) & 0xFFFFFF) != 0;
        Mouse(paper, QEvent::MouseButtonPress, {x0, y});
        QCoreApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= Moves; ++i) {
            Mouse(paper, QEvent::MouseMove, {x0 + (i % 200) - 100, y});
            // Shown now, as a user would see it.
            paper->repaint(paper->visibleRegion());
            QCoreApplication::processEvents();
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() /
            Moves;
        Mouse(paper, QEvent::MouseButtonRelease, {x0, y});
        QCoreApplication::processEvents();
        return ms;
    };
    auto peer = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= Moves; ++i) {
            ApplyOverlayShift(state, graph->Files(), other, (i % 2) ? 1 : -1);
            graph->InvalidatePaper();
            graph->FormPaint();
            graph->repaint();
            QCoreApplication::processEvents();
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count() /
               Moves;
    };
    // Best of three for the drag: on a shared machine one run may be slowed by others.
    double moved = drag();
    for (int round = 0; round < 2; ++round)
        moved = std::min(moved, drag());
    const double redraw = peer();

    // The plain peer: the paper and the overlay's trace pixels as a layer, moved and shown.
    bench::PlainPaper plainPaper;
    plainPaper.Paper = graph->PaperImage().copy();
    plainPaper.Layer = graph->Snapshot().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int yy = 0; yy < plainPaper.Layer.height(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(plainPaper.Layer.scanLine(yy));
        for (int xx = 0; xx < plainPaper.Layer.width(); ++xx)
            if ((line[xx] & 0xFFFFFF) == 0)
                line[xx] = 0;
    }
    plainPaper.resize(paper->size());
    plainPaper.show();
    QCoreApplication::processEvents();
    const auto plainStart = std::chrono::steady_clock::now();
    for (int i = 1; i <= Moves; ++i) {
        plainPaper.LayerShift = (i % 200) - 100;
        plainPaper.repaint(plainPaper.visibleRegion());
        QCoreApplication::processEvents();
    }
    const double plain =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - plainStart)
            .count() /
        Moves;

    std::printf("overlay drag, demo runs, 3 plots, paper %d x %d, %d trace pixels moved:\n",
                graph->PaperImage().width(), graph->PaperImage().height(), tracePixels);
    std::printf("  drag move (snapshot moved)      %9.3f ms per move\n", moved);
    std::printf("  peer: graph redrawn per move    %9.3f ms per move\n", redraw);
    std::printf("  ratio peer / drag move          %9.1f (aim: at least 10; move under 2 ms)\n",
                redraw / moved);
    std::printf("  plain peer: a layer moved       %9.3f ms per move\n", plain);
    std::printf("  ratio drag move / plain peer    %9.2f\n", moved / plain);
    logmodel::CloseAllDataFiles();
    std::filesystem::remove_all(folder);
    return 0;
}
