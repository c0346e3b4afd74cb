/*
 * Ties the typed action ids to the names the main window publishes its actions under.
 * MainActionsByName walks the ids once, asks the given lookup for each published name and fills
 * the registry; MainActionOf later reads that registry through the window's MainActionSource
 * interface. The numbered helpers and the walk do arithmetic on the enumerators, so they depend on
 * the order in which MainActionId declares them.
 */
#include "logprog/graphs/MainActions.h"

#include <QWidget>

#include <algorithm>

namespace qyr::graphs {

// The names often differ from the enumerators, as with AutoExpRun or PvT, so they cannot be
// derived from them. A name changed here must change where the action is published too, or the
// lookup no longer matches. The views point at literals and stay valid for the whole run.
std::string_view PublishedName(MainActionId id)
{
    // No default: the compiler warns of an id left without its name.
    switch (id) {
    case MainActionId::Notes:
        return "Notes";
    case MainActionId::FileSave:
        return "FileSave";
    case MainActionId::FileSaveAs:
        return "FileSaveAs";
    case MainActionId::FileExport:
        return "FileExport";
    case MainActionId::FileAbstract:
        return "FileAbstract";
    case MainActionId::AutoExportRun:
        return "AutoExpRun";
    case MainActionId::Print:
        return "Print1";
    case MainActionId::UpdateLogFile:
        return "Update";
    case MainActionId::RecentData0:
        return "DRO0";
    case MainActionId::RecentData1:
        return "DRO1";
    case MainActionId::RecentData2:
        return "DRO2";
    case MainActionId::RecentData3:
        return "DRO3";
    case MainActionId::RecentData4:
        return "DRO4";
    case MainActionId::GraphSetup:
        return "Graph";
    case MainActionId::Overlays:
        return "Overlay";
    case MainActionId::ShiftOverlaysMenu:
        return "ShiftOverlays1";
    case MainActionId::ResetOverlaysMenu:
        return "ResetOverlays1";
    case MainActionId::TimePlot:
        return "PvT";
    case MainActionId::DistancePlot:
        return "PvD";
    case MainActionId::RealValues:
        return "PAR";
    case MainActionId::ADValues:
        return "PaA";
    case MainActionId::PlotRealShowRaw:
        return "VaA";
    case MainActionId::StandardPlot:
        return "PtS";
    case MainActionId::LapPlot:
        return "LapPlot";
    case MainActionId::ShowAbsoluteTD:
        return "AbsTD1";
    case MainActionId::StretchDistance:
        return "StretchDist1";
    case MainActionId::InsertMarker:
        return "InsMarker";
    case MainActionId::ZoomIn:
        return "ZoomIn";
    case MainActionId::ZoomOut:
        return "ZoomOut";
    case MainActionId::Expand:
        return "Expand";
    case MainActionId::ZoomReset:
        return "ZReset";
    case MainActionId::Contract1:
        return "Contract1";
    case MainActionId::Contract2:
        return "Contract2";
    case MainActionId::Contract3:
        return "Contract3";
    case MainActionId::Statistics:
        return "Statistics";
    case MainActionId::LapTimes:
        return "LapTimes";
    case MainActionId::TapeMeasure:
        return "TapeMeasure";
    case MainActionId::Histogram:
        return "Histogram";
    case MainActionId::XYPlot:
        return "XYPlot";
    case MainActionId::TemplateSave:
        return "TemplateSave";
    case MainActionId::TemplateRun:
        return "TemplateRun";
    case MainActionId::SetupEdit:
        return "SetupEdit";
    case MainActionId::SetupExtract:
        return "SExtract";
    case MainActionId::MathsEdit:
        return "MathsEdit";
    case MainActionId::MathsRecalculate:
        return "Recalculate";
    case MainActionId::AlarmEdit:
        return "AlarmEdit";
    case MainActionId::AlarmShowForCurrent:
        return "AlarmSFC";
    case MainActionId::TrackCreate:
        return "TrackCreator";
    case MainActionId::TrackShow:
        return "TrackShow";
    case MainActionId::TrackPrint:
        return "TrackPrint1";
    case MainActionId::RealTimeConnect:
        return "RTConnect";
    case MainActionId::RealTimeDisconnect:
        return "RTDisconnect";
    case MainActionId::RealTimeStartLog:
        return "RTStartLog";
    case MainActionId::RealTimeStopLog:
        return "RTStopLog";
    case MainActionId::RealTimeOptions:
        return "RTOptions";
    case MainActionId::RealTimePause:
        return "RTPause";
    }
    // Reached only by a value that is no enumerator, such as a number cast to the type.
    return "";
}

// Counts on from Contract1, so the three Contract ids must stay adjacent and in order. Plot 2
// gives Contract1 + 1, which is Contract2; 0 or less gives Contract1 and 4 or more gives
// Contract3.
MainActionId ContractAction(int plot)
{
    return MainActionId(size_t(MainActionId::Contract1) + size_t(std::clamp(plot, 1, 3) - 1));
}

// Works the same way from RecentData0, but k counts from 0: 3 gives RecentData3 and 7 is held at
// RecentData4.
MainActionId RecentDataAction(int k)
{
    return MainActionId(size_t(MainActionId::RecentData0) + size_t(std::clamp(k, 0, 4)));
}

// The lookup must be callable and runs once per id, so the actions and menus have to exist by
// then. A null it returns is stored as it is and comes back from Find as null.
MainActions MainActionsByName(const std::function<QAction*(const std::string& name)>& entry)
{
    MainActions actions;
    for (size_t i = 0; i < MainActionCount; ++i) {
        // Valid for each i because the enumerators run from 0 without gaps and RealTimePause,
        // which sets the count, is the last.
        const auto id = MainActionId(i);
        actions.Set(id, entry(std::string(PublishedName(id))));
    }
    return actions;
}

QAction* MainActionOf(const QWidget* mainWindow, MainActionId id)
{
    // A cast across to an interface QWidget does not know; it yields null for a null window as
    // well as for one that does not implement it.
    const auto* source = dynamic_cast<const MainActionSource*>(mainWindow);
    return source ? source->Actions().Find(id) : nullptr;
}

} // namespace qyr::graphs
