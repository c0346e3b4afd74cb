#pragma once

// The main window's actions a graph window drives (enables, ticks, triggers, shows in its
// popup or reads), by typed id. The main window registers each where it makes its actions and
// hands the registry to its graphs through its host, so a graph never looks an action up by
// its name: an action the graph no longer has is a compile error, not a silent null.
#include <QAction>
#include <QPointer>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace qyr::graphs {

enum class MainActionId
{
    // File
    Notes,
    FileSave,
    FileSaveAs,
    FileExport,
    FileAbstract,
    AutoExportRun,
    Print,
    UpdateLogFile,
    RecentData0, // the reopen menu's five recent data files, in order
    RecentData1,
    RecentData2,
    RecentData3,
    RecentData4,
    // Graph
    GraphSetup,
    Overlays,
    ShiftOverlaysMenu,
    ResetOverlaysMenu,
    TimePlot,
    DistancePlot,
    RealValues,
    ADValues,
    PlotRealShowRaw,
    StandardPlot,
    LapPlot,
    ShowAbsoluteTD,
    StretchDistance,
    InsertMarker,
    ZoomIn,
    ZoomOut,
    Expand,
    ZoomReset,
    Contract1,
    Contract2,
    Contract3,
    // Analysis
    Statistics,
    LapTimes,
    TapeMeasure,
    Histogram,
    XYPlot,
    // Templates, setup, maths, alarms, track
    TemplateSave,
    TemplateRun,
    SetupEdit,
    SetupExtract,
    MathsEdit,
    MathsRecalculate,
    AlarmEdit,
    AlarmShowForCurrent,
    TrackCreate,
    TrackShow,
    TrackPrint,
    // Real-time
    RealTimeConnect,
    RealTimeDisconnect,
    RealTimeStartLog,
    RealTimeStopLog,
    RealTimeOptions,
    RealTimePause,
};
inline constexpr size_t MainActionCount = size_t(MainActionId::RealTimePause) + 1;

// The object name the main window publishes an action (or menu) under.
std::string_view PublishedName(MainActionId id);
// Contract n (1 to 3) and recent data file k (0 to 4).
MainActionId ContractAction(int plot);
MainActionId RecentDataAction(int k);

class MainActions
{
public:
    void Set(MainActionId id, QAction* action) { actions_[size_t(id)] = action; }
    // Null for an id the window has no action for (or whose action is gone).
    QAction* Find(MainActionId id) const { return actions_[size_t(id)].data(); }

private:
    std::array<QPointer<QAction>, MainActionCount> actions_{};
};

// Each id's action as entry finds it by its published name: where a main window makes its
// actions and menus.
MainActions MainActionsByName(const std::function<QAction*(const std::string& name)>& entry);

// What a main window offers its graphs of its actions.
class MainActionSource
{
public:
    virtual ~MainActionSource() = default;
    virtual const MainActions& Actions() const = 0;
};

// The action of the window's registry; null for a window that offers none.
QAction* MainActionOf(const QWidget* mainWindow, MainActionId id);

} // namespace qyr::graphs
