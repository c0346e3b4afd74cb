#pragma once

// The main window as a graph window sees it in tests: a work area and the actions the graph
// enables and checks, under the main window's object names, all disabled at first, and
// registered by id as the main window registers them.
#include "logprog/graphs/MainActions.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMdiArea>

#include <initializer_list>

namespace qyr::graphs::test {

// A stand-in main window's registry: each id's action found among its named actions.
inline MainActions ActionsOf(QWidget& window)
{
    return MainActionsByName([&window](const std::string& name) {
        return window.findChild<QAction*>(QString::fromStdString(name));
    });
}

class GraphHostWindow : public QMainWindow, public virtual MainActionSource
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
        actions = ActionsOf(*this);
        resize(1000, 700);
    }
    const MainActions& Actions() const override { return actions; }
    QAction* Add(const char* name, bool checkable)
    {
        auto* action = new QAction(QLatin1String(name), this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(checkable);
        action->setEnabled(false);
        return action;
    }
    QAction* Action(const char* name) { return findChild<QAction*>(QLatin1String(name)); }

    MainActions actions;
    QMdiArea* area = nullptr;
};

// A smaller stand-in of that size: a work area and the named actions given, all enabled.
class NamedActionsWindow : public QMainWindow, public MainActionSource
{
public:
    NamedActionsWindow(std::initializer_list<const char*> names, bool checkable, QSize size)
    {
        area = new QMdiArea(this);
        setCentralWidget(area);
        for (const char* name : names) {
            auto* action = new QAction(QLatin1String(name), this);
            action->setObjectName(QLatin1String(name));
            action->setCheckable(checkable);
        }
        actions = ActionsOf(*this);
        resize(size);
    }
    const MainActions& Actions() const override { return actions; }
    QAction* Action(const char* name) { return findChild<QAction*>(QLatin1String(name)); }

    MainActions actions;
    QMdiArea* area = nullptr;
};

} // namespace qyr::graphs::test
