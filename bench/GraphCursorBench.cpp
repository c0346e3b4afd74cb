// 1,000 cursor moves by the Right key on a three-plot graph window of the demo run with a
// 40-row values grid, offscreen, each move shown (the pending paints processed), against, in
// the same run, a peer that makes the same move and repaints the whole window with its paper.
// Prints both times per move (the cursor's best of three runs) and the ratio. Aim: under 5 ms per
// move and at least 10 times faster than the peer. Also a plain peer: a widget showing a
// picture of the paper on which QPainter xors the line off and on in the same columns, the two
// columns repainted, and a widget of as many texts as the values grid has rows, each value
// read with GetRealValue and formatted with snprintf, repainted.
#include "bench/PlainPaper.h"

#include "logprog/graphs/TMainGraph.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/VelmoraImport.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int Moves = 1000;

void Press(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto folder =
        std::filesystem::temp_directory_path() / ("bench-cursor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / samples::DemoRunName).string();
    if (!logmodel::LoadVelmora() || !samples::WriteVelmoraTree(samples::DemoRunTree(), path)) {
        std::fprintf(stderr, "cannot write the demo run\n");
        return 1;
    }
    logmodel::SessionHandle session = -1;
    if (!logmodel::OpenDataFile(path, session, "", false)) {
        std::fprintf(stderr, "cannot open the demo run\n");
        return 1;
    }

    QMainWindow host;
    auto* area = new QMdiArea(&host);
    host.setCentralWidget(area);
    host.resize(1280, 900);
    auto* graph = new TMainGraph(&host, logmodel::OpenDataFiles());
    QMdiSubWindow* sub = area->addSubWindow(graph);
    graph->SetSession(session, {logmodel::OpenDataFiles().GetRunTime(session)});
    graph->InitForFile();
    // Three plots over the demo channels, 40 entries in all: 40 rows in the values grid.
    logmodel::TDA* tda = nullptr;
    logmodel::OpenDataFiles().GetDataAccess(session, tda);
    GraphState& state = graph->State();
    state.NumLines = 3;
    for (int p = 0; p < PlotCount; ++p) {
        state.Plots[size_t(p)].clear();
        const int entries = p == 0 ? 14 : 13;
        for (int i = 0; i < entries; ++i)
            state.Plots[size_t(p)].push_back({session, (p * 5 + i) % tda->ChannelCount});
    }
    graph->RebuildRows();
    graph->SetReady();
    host.show();
    sub->showMaximized();
    QCoreApplication::processEvents();
    graph->FormPaint();
    QWidget* paper = graph->findChild<QWidget*>("GPaper");

    auto run = [&](bool wholeWindow) {
        state.CursorTime = state.DrawnStart;
        graph->MoveCursorLine();
        QCoreApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Moves; ++i) {
            Press(paper, Qt::Key_Right);
            if (wholeWindow) {
                graph->InvalidatePaper();
                graph->repaint();
            }
            QCoreApplication::processEvents();
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count() /
               Moves;
    };
    const int draws = graph->PaperDraws();
    // Best of three for the cursor: on a shared machine one run may be slowed by others.
    double cursor = run(false);
    for (int round = 0; round < 2; ++round)
        cursor = std::min(cursor, run(false));
    const int cursorDraws = graph->PaperDraws() - draws;
    const double peer = run(true);

    // The plain peer over the same paper and rows.
    bench::PlainPaper plainPaper;
    plainPaper.Paper = graph->PaperImage().copy();
    plainPaper.resize(paper->size());
    bench::PlainTexts plainTexts;
    plainTexts.resize(150, graph->height());
    plainTexts.Rows.resize(size_t(graph->ValuesRowCount()));
    plainPaper.show();
    plainTexts.show();
    QCoreApplication::processEvents();
    std::vector<PlotEntry> rows;
    for (const auto& plot : state.Plots)
        rows.insert(rows.end(), plot.begin(), plot.end());
    rows.resize(plainTexts.Rows.size());
    const int top = state.PlotTop, bottom = state.PlotBottom;
    const int span = state.PlotRight - state.PlotLeft;
    const int32_t drawnStart = state.DrawnStart, drawnEnd = state.DrawnEnd;
    int column = state.PlotLeft;
    const auto plainStart = std::chrono::steady_clock::now();
    for (int i = 0; i < Moves; ++i) {
        const int32_t time = drawnStart + (i + 1) * 10;
        const int next =
            state.PlotLeft + int(int64_t(time - drawnStart) * span / (drawnEnd - drawnStart));
        {
            QPainter p(&plainPaper.Paper);
            p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            p.setPen(Qt::black);
            p.drawLine(column, top, column, bottom);
            p.drawLine(next, top, next, bottom);
        }
        plainPaper.update(column, top, 1, bottom - top + 1);
        plainPaper.update(next, top, 1, bottom - top + 1);
        column = next;
        for (size_t r = 0; r < rows.size(); ++r) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f",
                          tda->GetRealValue(rows[r].Channel, std::min(time, drawnEnd)));
            plainTexts.Rows[r] = text;
        }
        plainTexts.update();
        QCoreApplication::processEvents();
    }
    const double plain =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - plainStart)
            .count() /
        Moves;

    std::printf("cursor moves by key, demo run, 3 plots, %d values rows, %d x %d window:\n",
                graph->ValuesRowCount(), graph->width(), graph->height());
    std::printf("  cursor move (line and values)   %9.3f ms per move (%d paper redraws)\n", cursor,
                cursorDraws);
    std::printf("  peer: whole window repainted    %9.3f ms per move\n", peer);
    std::printf("  ratio peer / cursor move        %9.1f (aim: at least 10; move under 5 ms)\n",
                peer / cursor);
    std::printf("  plain peer: line and texts      %9.3f ms per move\n", plain);
    std::printf("  ratio cursor move / plain peer  %9.2f\n", cursor / plain);
    logmodel::CloseAllDataFiles();
    std::filesystem::remove_all(folder);
    return 0;
}
