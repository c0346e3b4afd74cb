#pragma once

// The main window as a graph window sees it in tests: a work area and the actions the graph
// enables and checks, under the main window's object names, all disabled at first.
#include <QActionGroup>
#include <QMainWindow>
#include <QMdiArea>

namespace qyr::graphs::test {

class GraphHostWindow : public QMainWindow
{
public:
    GraphHostWindow()
    {
        area = new QMdiArea(this);
        setCentralWidget(area);
        for (const char* name :
             {"Graph",     "Statistics",  "LapTimes",   "Overlay",      "TapeMeasure",
              "Histogram", "XYPlot",      "Notes",      "TemplateSave", "TemplateRun",
              "SetupEdit", "SExtract",    "FileExport", "FileAbstract", "TrackCreator",
              "FileSave",  "FileSaveAs",  "AutoExpRun", "Print1",       "InsMarker",
              "Update",    "Recalculate", "AlarmSFC",   "MathsEdit",    "AlarmEdit",
              "ZoomIn",    "ZoomOut",     "Expand",     "Contract1",    "Contract2",
              "Contract3", "ZReset"})
            Add(name, false);
        for (const char* name : {"PvT", "PvD", "PtS", "LapPlot", "AbsTD1", "StretchDist1"})
            Add(name, true);
        auto* values = new QActionGroup(this);
        for (const char* name : {"PAR", "PaA", "VaA"})
            values->addAction(Add(name, true));
        resize(1000, 700);
    }
    QAction* Add(const char* name, bool checkable)
    {
        auto* action = new QAction(QLatin1String(name), this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(checkable);
        action->setEnabled(false);
        return action;
    }
    QAction* Action(const char* name) { return findChild<QAction*>(QLatin1String(name)); }

    QMdiArea* area = nullptr;
};

} // namespace qyr::graphs::test
