/*
 * Describes the main window as fixed tables of actions, menu rows, toolbars, names hidden at the
 * start and dialog filters, and turns stored settings and version numbers into what the window
 * shows. The menu rows are built by small helper functions, and a row that stands for an action
 * holds only that action's name, which FindAction resolves. Toolbars link in the same way, by
 * name, to their actions and to the menu row that shows or hides them. The tables are
 * function-local statics built on first use and handed out as const, so pointers from the Find
 * functions stay valid while the program runs. Toolbar places are the one thing kept in the
 * registry: read singly, written as one batch, with ResetPlace giving the defaults.
 */
#include "logprog/shell/Vorn99Layout.h"

#include "logprog/model/RegFunc.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qyr::logshell {

using logmodel::ProgramName;

namespace {

// Shorthands that keep the tables one line a row.
constexpr bool On = true;
// On and Off are plain bools, so a row with two flags swapped still compiles. Only the column
// order named above the table gives each one its meaning.
constexpr bool Off = false;

} // namespace

// The first states: "graph" actions start disabled (the graph windows enable them), the hidden
// ones are hidden by the start itself (HiddenAtStart), not here. Save, Save As and the data
// file's setup Edit act on a graph's file only, so they too wait for a graph.
const std::vector<ActionDef>& Vorn99Actions()
{
    // name, category, caption, shortcut, hint, glyph, enabled, visible, checkable, checked,
    // tag, group, handler
    static const std::vector<ActionDef> actions = {
        {"Open", "File", "&Open...", "F3", "Open a data file", 0, On, On, Off, Off, 0, "",
         "OpenExecute"},
        {"Read", "File", "&Read...", "Shift+F3", "Read the logger", 1, On, On, Off, Off, 0, "",
         "ReadExecute"},
        {"Notes", "File", "&Notes...", "Ctrl+F3", "Notes of the data file", 3, Off, On, Off, Off, 0,
         "", "NotesExecute"},
        {"FileSave", "File", "&Save", "Ctrl+F2", "Save the data file", 2, Off, On, Off, Off, 0, "",
         "FileSaveExecute"},
        {"FileSaveAs", "File", "Save &As...", "", "Save the data file under a new name", -1, Off,
         On, Off, Off, 0, "", "FileSaveAsExecute"},
        {"FileExport", "File", "Ex&port as Text...", "", "Export the data as text", -1, Off, On,
         Off, Off, 0, "", "FileExportExecute"},
        {"FileMultExp", "File", "Export As &Data...", "", "Export data files as data", -1, On, On,
         Off, Off, 0, "", "FileMultExpExecute"},
        {"FileAbstract", "File", "A&bstract...", "", "Write an abstract of the data", -1, Off, On,
         Off, Off, 0, "", "FileAbstractExecute"},
        {"FileImport", "File", "Import...", "", "Import a text file as data", -1, On, On, Off, Off,
         0, "", "FileImportExecute"},
        {"AutoExpConfig", "File", "&Create...", "", "Create an auto export template", -1, On, On,
         Off, Off, 0, "", "AutoExpConfigExecute"},
        {"AutoExpEdit", "File", "&Edit...", "", "Edit an auto export template", -1, On, On, Off,
         Off, 0, "", "AutoExpEditExecute"},
        {"AutoExpConfButtons", "File", "C&onfigure Buttons...", "",
         "Configure the export template buttons", -1, On, On, Off, Off, 0, "",
         "AutoExpConfButtonsExecute"},
        {"AutoExpRun", "File", "&Run...", "", "Run an auto export template", -1, On, On, Off, Off,
         0, "", "AutoExpRunExecute"},
        {"Create", "Setup", "&Create...", "", "Create a logger setup", 4, On, On, Off, Off, 0, "",
         "CreateExecute"},
        {"SOpen", "Setup", "&Open...", "F4", "Open a logger setup", 5, On, On, Off, Off, 0, "",
         "SOpenExecute"},
        {"SExtract", "Setup", "Extract...", "Ctrl+E", "Extract the setup of the data file", -1, On,
         On, Off, Off, 0, "", "SExtractExecute"},
        {"SEdit", "Setup", "&Edit...", "Shift+F5", "Edit the logger setup", 6, Off, On, Off, Off, 0,
         "", "SEditExecute"},
        {"SPrint", "Setup", "Print...", "", "Print the logger setup", -1, Off, On, Off, Off, 0, "",
         "SPrintExecute"},
        {"SProgram", "Setup", "&Program...", "Shift+F4", "Program the logger with the setup", 7, On,
         On, Off, Off, 0, "", "SProgramExecute"},
        {"Graph", "Graph", "&Graph Setup...", "Ctrl+G", "Set up the graph", 8, Off, On, Off, Off, 0,
         "", "GraphExecute"},
        {"Overlay", "Graph", "&Overlays", "Ctrl+O", "Overlay other runs", 9, Off, On, Off, Off, 0,
         "", "OverlayExecute"},
        {"SetupEdit", "Graph", "Edit...", "", "Edit the data file's logger setup", -1, Off, On, Off,
         Off, 0, "", "SetupEditExecute"},
        {"Update", "Graph", "Update Log File", "", "Save the data file with its setup", -1, Off, On,
         Off, Off, 0, "", "UpdateExecute"},
        {"ZoomIn", "Graph", "Zoom &In", "", "Zoom in", 10, Off, On, Off, Off, 0, "",
         "ZoomInExecute"},
        {"ZoomOut", "Graph", "Zoom &Out", "", "Zoom out", 11, Off, On, Off, Off, 0, "",
         "ZoomOutExecute"},
        {"Expand", "Graph", "&Expand", "", "Expand the lines", 12, Off, On, Off, Off, 0, "",
         "ExpandExecute"},
        {"ZReset", "Graph", "&Reset", "", "Reset the zoom", 13, Off, On, Off, Off, 0, "",
         "ZResetExecute"},
        {"Contract1", "Graph", "Contract Line &1", "", "Contract line 1", -1, Off, On, Off, Off, 1,
         "", "ContractExecute"},
        {"Contract2", "Graph", "Contract Line &2", "", "Contract line 2", -1, Off, On, Off, Off, 2,
         "", "ContractExecute"},
        {"Contract3", "Graph", "Contract Line &3", "", "Contract line 3", -1, Off, On, Off, Off, 3,
         "", "ContractExecute"},
        {"PvT", "Graph", "&Time", "Ctrl+T", "Plot against time", -1, Off, On, On, On, 0, "",
         "PvTExecute"},
        {"PvD", "Graph", "&Distance", "Ctrl+D", "Plot against distance", -1, Off, On, On, Off, 0,
         "", "PvDExecute"},
        {"PAR", "Graph", "&Real", "Ctrl+R", "Plot real values", -1, Off, On, On, On, 0, "Values",
         "PARExecute"},
        {"PaA", "Graph", "&A-D", "Ctrl+A", "Plot raw values", -1, Off, On, On, Off, 0, "Values",
         "PaAExecute"},
        {"VaA", "Graph", "&Plot Real, Show Raw", "", "Plot real values, show raw values", -1, Off,
         On, On, Off, 0, "Values", "VaAExecute"},
        {"PtS", "Graph", "&Standard Plot", "Ctrl+S", "Standard plot", -1, Off, On, On, On, 0, "",
         "PtSExecute"},
        {"LapPlot", "Graph", "&Lap Plot...", "Ctrl+L", "Plot laps over each other", -1, On, On, On,
         Off, 0, "", "LapPlotExecute"},
        {"TapeMeasure", "Graph", "Tape &Measure", "Ctrl+M", "Measure between two points", 18, Off,
         On, Off, Off, 0, "", "TapeMeasureExecute"},
        {"InsMarker", "Graph", "&Insert Marker", "Ctrl+C", "Insert a marker", -1, Off, On, Off, Off,
         0, "", "InsMarkerExecute"},
        {"LapTimes", "Analysis", "&Lap Times", "F5", "Lap times", 14, Off, On, Off, Off, 0, "",
         "LapTimesExecute"},
        {"Statistics", "Analysis", "&Statistics", "F6", "Statistics", 15, Off, On, Off, Off, 0, "",
         "StatisticsExecute"},
        {"SegmentAnalysis", "Analysis", "&Segment Analysis...", "F8", "Segment analysis", -1, Off,
         On, Off, Off, 0, "", "SegmentAnalysisExecute"},
        {"SegmentTimes", "Analysis", "&Segment Times", "Shift+F7", "Segment times", -1, Off, On,
         Off, Off, 0, "", "SegmentTimesExecute"},
        {"Histogram", "Analysis", "&Histogram...", "Ctrl+F7", "Histogram", 16, Off, On, Off, Off, 0,
         "", "HistogramExecute"},
        {"XYPlot", "Analysis", "&XY Plot...", "Ctrl+F8", "XY plot", 17, Off, On, Off, Off, 0, "",
         "XYPlotExecute"},
        {"PBOn", "PlayBack", "&On", "", "Playback on or off", 19, On, On, Off, Off, 0, "",
         "PBOnExecute"},
        {"PBAutoStart", "PlayBack", "&Auto Playback", "", "Auto playback", 21, On, On, Off, Off, 0,
         "", "PBAutoStartExecute"},
        {"PBAutoPause", "PlayBack", "&Pause Auto Playback", "", "Pause auto playback", 22, On, On,
         Off, Off, 0, "", "PBAutoPauseExecute"},
        {"AlarmCreate", "Alarms", "&Create...", "", "Create an alarm file", -1, On, On, Off, Off, 0,
         "", "AlarmCreateExecute"},
        {"AlarmOpen", "Alarms", "&Open...", "", "Open an alarm file", -1, On, On, Off, Off, 0, "",
         "AlarmOpenExecute"},
        {"AlarmEdit", "Alarms", "&Edit...", "F10", "Edit the alarm file", -1, Off, On, Off, Off, 0,
         "", "AlarmEditExecute"},
        {"AlarmSFC", "Alarms", "&Show for Current", "Shift+F10", "Show the alarms of the data file",
         -1, Off, On, Off, Off, 0, "", "AlarmSFCExecute"},
        {"TrackCreator", "Track", "&Create...", "", "Create a track from the data", -1, On, On, Off,
         Off, 0, "", "TrackCreatorExecute"},
        {"TrackOpen", "Track", "&Open...", "", "Open a track definition", -1, On, On, Off, Off, 0,
         "", "TrackOpenExecute"},
        {"TrackEdit", "Track", "&Edit...", "", "Edit the track", -1, On, Off, Off, Off, 0, "",
         "TrackEditExecute"},
        {"TrackShow", "Track", "&Show", "", "Show the track map", -1, Off, On, On, Off, 0, "",
         "TrackShowExecute"},
        {"RTConnect", "RealTime", "&Connect...", "", "Connect the real-time plot", -1, On, On, Off,
         Off, 0, "", "RTConnectExecute"},
        {"RTDisconnect", "RealTime", "&Disconnect", "", "Disconnect the real-time plot", -1, Off,
         On, Off, Off, 0, "", "RTDisconnectExecute"},
        {"RTStartLog", "RealTime", "&Start Logging...", "", "Start logging", -1, Off, On, Off, Off,
         0, "", "RTStartLogExecute"},
        {"RTStopLog", "RealTime", "Stop and Sa&ve Log...", "", "Stop logging and save the log", -1,
         Off, On, Off, Off, 0, "", "RTStopLogExecute"},
        {"RTOptions", "RealTime", "&Options", "", "Real-time options", -1, Off, On, Off, Off, 0, "",
         "RTOptionsExecute"},
        {"RTLayout", "RealTime", "&Layout...", "", "Real-time window layout", -1, On, On, Off, Off,
         0, "", "RTLayoutExecute"},
        {"RTPause", "RealTime", "&Pause", "", "Pause the real-time plot", -1, Off, On, Off, Off, 0,
         "", "RTPauseExecute"},
        {"TemplateSave", "Templates", "&Save", "", "Save the graph as a template", -1, Off, On, Off,
         Off, 0, "", "TemplateSaveExecute"},
        {"TemplateRun", "Templates", "&Run", "", "Apply a template to the graph", -1, Off, On, Off,
         Off, 0, "", "TemplateRunExecute"},
        {"TemplateConfigure", "Templates", "&Configure", "", "Configure the template buttons", -1,
         On, On, Off, Off, 0, "", "TemplateConfigureExecute"},
        {"MathsOpen", "Maths", "&Open Library...", "Shift+F9", "Open a maths library", -1, Off, On,
         Off, Off, 0, "", "MathsOpenExecute"},
        {"MathsEdit", "Maths", "&Edit Library...", "F9", "Edit the maths library", -1, Off, On, Off,
         Off, 0, "", "MathsEditExecute"},
        {"Recalculate", "Maths", "&Recalculate", "Ctrl+F9", "Recalculate the maths channels", 23,
         Off, On, Off, Off, 0, "", "RecalculateExecute"},
        {"ConfigOptions", "Config", "&Options", "", "Options", -1, On, On, Off, Off, 0, "",
         "ConfigOptionsExecute"},
        {"WindowTileVertical1", "Window", "&Tile Vertically", "", "Tile the windows side by side",
         -1, On, On, Off, Off, 0, "", "WindowTileVertical1Execute"},
        {"WindowTileHorizontal1", "Window", "Tile &Horizontally", "",
         "Tile the windows one above the other", -1, On, On, Off, Off, 0, "",
         "WindowTileHorizontal1Execute"},
        {"WindowCascade1", "Window", "&Cascade", "", "Cascade the windows", -1, On, On, Off, Off, 0,
         "", "WindowCascade1Execute"},
        {"WindowMinimizeAll1", "Window", "&Minimize All", "", "Minimise every window", -1, On, On,
         Off, Off, 0, "", "WindowMinimizeAll1Execute"},
        {"WindowArrange1", "Window", "&Arrange", "", "Arrange the minimised windows", -1, On, On,
         Off, Off, 0, "", "WindowArrange1Execute"},
        {"WindowClose1", "Window", "C&lose", "Ctrl+F4", "Close the active window", -1, On, On, Off,
         Off, 0, "", "WindowClose1Execute"},
    };
    // The three Contract rows share one handler and differ only by tag 1 to 3, which tells the
    // handler the line. PAR, PaA and VaA share the group "Values"; PvT with PvD and PtS with
    // LapPlot have no group, so nothing in this table makes them exclude each other. A glyph of -1
    // marks an action without a picture; the actions placed on the toolbars below have a glyph of
    // 0 or more.
    return actions;
}

// Looks an action up by its exact, case-sensitive name. The result points into the static table,
// so the caller does not own it and may keep it.
const ActionDef* FindAction(std::string_view name)
{
    // A linear search is enough for a table this small; with a duplicated name the first row would
    // win and the later one could not be reached.
    for (const auto& action : Vorn99Actions())
        if (name == action.name)
            return &action;
    // An empty name ends here too, as no row has one. The toolbar lists contain empty names, so a
    // walk over them has to expect nullptr or test for the empty name first.
    return nullptr;
}

namespace {

// Rows of the menu tree.
MenuDef Menu(int depth, const char* name, const char* caption, bool visible = true)
{
    // The fifth value is true in this helper alone: it marks a row that opens a submenu. The rows
    // after it with a greater depth belong to it, until a row of the same or a smaller depth
    // follows.
    return {depth, name, caption, "", true, true, visible, false, false, 0, "", ""};
}
// A row that stands for an action. The action text must be the name of a row in Vorn99Actions,
// because the row itself carries no handler, shortcut or tag.
MenuDef Act(int depth, const char* action, const char* caption = "", const char* name = nullptr)
{
    // Without a name of its own the row takes the action's, so FindMenu("Open") finds the row of
    // the action Open. The zoom rows do pass one: the action ZoomIn sits in the row ZoomIn1, and
    // FindMenu("ZoomIn") gives nullptr.
    return {depth, name ? name : action, caption, action, false, true, true, false, false, 0, "",
            ""};
}
// A plain command without an action behind it. An empty handler text means the row names no
// handler, as with SSave1. The last two flags are enabled, then visible.
MenuDef Item(int depth, const char* name, const char* caption, const char* handler,
             bool enabled = true, bool visible = true)
{
    // The empty fourth value is what tells this row from one made by Act: there is no action to
    // take a caption or state from.
    return {depth, name, caption, "", false, enabled, visible, false, false, 0, "", handler};
}
// A check item that stands alone. Mind the flag order: visible comes before enabled here, the
// reverse of Item, so the "true, false" of AbsTD1 means shown but disabled, while the same pair in
// an Item means enabled but hidden.
MenuDef Tick(int depth, const char* name, const char* caption, const char* handler,
             bool visible = true, bool enabled = true)
{
    // The row starts unticked whatever the settings say, and its group stays empty. TickedItem
    // relies on the empty group to tell these rows from the radio rows.
    return {depth, name, caption, "", false, enabled, visible, true, false, 0, "", handler};
}
// One choice of an exclusive group. The tag is the value the choice stands for, for example 9600
// for Baud9600, and must be unique within its group, because TickedItem finds the row by group and
// tag together.
MenuDef Radio(int depth, const char* name, const char* caption, int tag, const char* group,
              const char* handler, bool visible = true)
{
    // No radio row starts checked, so the current choice has to be ticked from the settings.
    return {depth, name, caption, "", false, true, visible, true, false, tag, group, handler};
}
// A separator gets a name only when it must be hidden or found by itself, like ExportSep. The
// others share "-", so FindMenu("-") gives just the first of them.
MenuDef Sep(int depth, const char* name = "-", bool visible = true)
{
    return {depth, name, "", "", false, true, visible, false, false, 0, "", ""};
}
// Adds a shortcut to a row that has no action to bring one. The row is taken by value, so the
// helper can wrap another helper's result inside the table.
MenuDef Keyed(MenuDef entry, const char* shortcut)
{
    // The other helpers leave the shortcut at its default, so it is set afterwards instead of
    // being one more argument to each of them.
    entry.shortcut = shortcut;
    return entry;
}
// One slot of a list of recent files. The tag is the slot's number, 0 to 4, by which the shared
// click handler can tell the five rows apart.
MenuDef Reopen(int depth, const char* name, int tag, const char* handler)
{
    // The slot starts hidden, with its own name as a stand-by caption, since a file name for it is
    // not known when the table is built.
    return {depth, name, name, "", false, true, false, false, false, tag, "", handler};
}

// Lists the whole menu bar in display order, parents before their children. The nesting comes only
// from depth: RTCOM1 at depth 3 belongs to RTPort1 at 2, which belongs to RTComms1 at 1, which
// belongs to RealTimeMenu at 0. Moving a row therefore means moving the deeper rows after it as
// well, or they end up under another parent.
std::vector<MenuDef> BuildMenus()
{
    std::vector<MenuDef> m = {
        Menu(0, "FileMenu", "&File"),
        Act(1, "Open"),
        Act(1, "Read"),
        Menu(1, "FileReopen", "R&eopen"),
        Reopen(2, "DRO0", 0, "ReopenDataClick"),
        Reopen(2, "DRO1", 1, "ReopenDataClick"),
        Reopen(2, "DRO2", 2, "ReopenDataClick"),
        Reopen(2, "DRO3", 3, "ReopenDataClick"),
        Reopen(2, "DRO4", 4, "ReopenDataClick"),
        Act(1, "Notes"),
        Act(1, "FileSave"),
        Act(1, "FileSaveAs"),
        Sep(1, "ExportSep"),
        Act(1, "FileExport"),
        Act(1, "FileMultExp"),
        Act(1, "FileAbstract"),
        Act(1, "FileImport"),
        Menu(1, "AutoExport1", "Auto Export"),
        Act(2, "AutoExpConfig"),
        Act(2, "AutoExpEdit"),
        Act(2, "AutoExpConfButtons"),
        Act(2, "AutoExpRun"),
        Sep(2, "AutoExpSep", false),
        Sep(1),
        Item(1, "OnlineDisplay1", "On&line Display", "", true, false),
        Item(1, "EraseCard1", "Era&se Card", "EraseCard1Click"),
        Item(1, "FormatCard1", "&Format Card", "FormatCard1Click"),
        Sep(1),
        Item(1, "Print1", "&Print...", "Print1Click", false),
        Sep(1),
        Item(1, "Exit1", "E&xit", "Exit1Click"),

        Menu(0, "SetupMenu", "&Setup"),
        Act(1, "Create"),
        Act(1, "SOpen"),
        Menu(1, "SetupReopen", "R&eopen"),
        Reopen(2, "SRO0", 0, "ReopenSetupClick"),
        Reopen(2, "SRO1", 1, "ReopenSetupClick"),
        Reopen(2, "SRO2", 2, "ReopenSetupClick"),
        Reopen(2, "SRO3", 3, "ReopenSetupClick"),
        Reopen(2, "SRO4", 4, "ReopenSetupClick"),
        Act(1, "SExtract"),
        Act(1, "SEdit"),
        Act(1, "SPrint"),
        Item(1, "SSave1", "&Save...", ""),
        Act(1, "SProgram"),
        Sep(1, "TufoSep", false),
        Item(1, "TufoDateTime1", "Set Tufo Date &Time...", "TufoDateTime1Click", true, false),
        Item(1, "TufoFirmware1", "Update Tufo Firmware...", "TufoFirmware1Click", true, false),
        Sep(1, "SagemSep", false),
        Item(1, "SagemParameters1", "Open Sagem Parameter Definition...", "SagemParameters1Click",
             true, false),
        Item(1, "SagemCAN1", "Open Sagem CAN Definition...", "SagemCAN1Click", true, false),

        Menu(0, "GraphMenu", "&Graph"),
        Act(1, "Graph"),
        Act(1, "Overlay"),
        Menu(1, "GraphSetup1", "Setup"),
        Act(2, "SetupEdit"),
        Act(2, "Update"),
        Menu(1, "Zoom1", "&Zoom"),
        Act(2, "ZoomIn", "&In", "ZoomIn1"),
        Act(2, "ZoomOut", "&Out", "ZoomOut1"),
        Act(2, "Expand"),
        Act(2, "ZReset"),
        Sep(2),
        Act(2, "Contract1"),
        Act(2, "Contract2"),
        Act(2, "Contract3"),
        Menu(1, "PlotTypes1", "&Plot Types"),
        Act(2, "PvT"),
        Act(2, "PvD"),
        Sep(2),
        Act(2, "PAR"),
        Act(2, "PaA"),
        Act(2, "VaA"),
        Sep(2),
        Act(2, "PtS"),
        Act(2, "LapPlot"),
        Sep(1),
        Menu(1, "ShiftOverlays1", "&Shift Overlays"),
        Item(2, "ShiftAll1", "&All", "ShiftAll1Click", false),
        Menu(1, "ResetOverlays1", "&Reset Overlays"),
        Item(2, "ResetAll1", "&All", "ResetAll1Click", false),
        Sep(1),
        Tick(1, "AbsTD1", "Show Absolute t/D", "AbsTD1Click", true, false),
        Tick(1, "StretchDist1", "Stretch Distance", "StretchDist1Click", true, false),
        Sep(1),
        Act(1, "TapeMeasure"),
        Act(1, "InsMarker"),
        Sep(1),
        Item(1, "Filters1", "&Filters...", "Filters1Click", true, false),
        Item(1, "GraphPrint1", "Print", "GraphPrint1Click", true, false),

        Menu(0, "AnalysisMenu", "&Analysis"),
        Act(1, "LapTimes"),
        Act(1, "Statistics"),
        Act(1, "SegmentAnalysis"),
        Act(1, "SegmentTimes"),
        Act(1, "Histogram"),
        Act(1, "XYPlot"),

        Menu(0, "TemplatesMenu", "&Templates"),
        Act(1, "TemplateSave"),
        Act(1, "TemplateRun"),
        Act(1, "TemplateConfigure"),
        Sep(1, "TemplateSep", false),

        Menu(0, "MathsMenu", "&Maths"),
        Act(1, "MathsOpen"),
        Act(1, "MathsEdit"),
        Item(1, "MathsCreate1", "&Create...", "MathsCreate1Click", false),
        Item(1, "MathsMerge1", "&Merge...", "", true, false),
        Sep(1),
        Act(1, "Recalculate"),
        Sep(1),
        Tick(1, "CalcOnOpen1", "Calculate On Open", "CalcOnOpen1Click"),
        Tick(1, "CalcOnRead1", "Calculate On Read", "CalcOnRead1Click"),

        Menu(0, "AlarmsMenu", "A&larms"),
        Act(1, "AlarmCreate"),
        Act(1, "AlarmOpen"),
        Act(1, "AlarmEdit"),
        Sep(1),
        Act(1, "AlarmSFC"),
        Sep(1),
        Tick(1, "AlarmOnRead1", "Active On &Read", "AlarmOnRead1Click"),
        Tick(1, "AlarmOnOpen1", "Active On O&pen", "AlarmOnOpen1Click"),

        Menu(0, "TrackMenu", "T&rack"),
        Act(1, "TrackCreator"),
        Act(1, "TrackOpen"),
        Act(1, "TrackEdit"),
        Act(1, "TrackShow"),
        Item(1, "TrackPrint1", "&Print...", "TrackPrint1Click", false),

        Menu(0, "RealTimeMenu", "Real-&time"),
        Act(1, "RTConnect"),
        Act(1, "RTDisconnect"),
        Sep(1),
        Act(1, "RTStartLog"),
        Act(1, "RTStopLog"),
        Act(1, "RTPause"),
        Sep(1),
        Act(1, "RTOptions"),
        Act(1, "RTLayout"),
        Menu(1, "RTComms1", "&Comms"),
        Menu(2, "RTPort1", "&Port"),
        Radio(3, "RTCOM1", "COM &1", 1, "RTPort", "RTCOMClick"),
        Radio(3, "RTCOM2", "COM &2", 2, "RTPort", "RTCOMClick"),
        Radio(3, "RTCOM3", "COM &3", 3, "RTPort", "RTCOMClick"),
        Radio(3, "RTCOM4", "COM &4", 4, "RTPort", "RTCOMClick"),
        Menu(2, "RTBaud1", "&Baud Rate"),
        Radio(3, "Baud9600", "9600", 9600, "RTBaud", "RTBaudClick"),
        Radio(3, "Baud14400", "14400", 14400, "RTBaud", "RTBaudClick"),
        Radio(3, "Baud19200", "19200", 19200, "RTBaud", "RTBaudClick"),
        Radio(3, "Baud28800", "28800", 28800, "RTBaud", "RTBaudClick"),
        Radio(3, "Baud38400", "38400", 38400, "RTBaud", "RTBaudClick"),
        Radio(3, "Baud57600", "57600", 57600, "RTBaud", "RTBaudClick"),
        Radio(3, "Baud115200", "115200", 115200, "RTBaud", "RTBaudClick"),

        // Invisible in the window design: no entry reaches playback.
        Menu(0, "PlaybackMenu", "&Playback", false),
        Act(1, "PBOn"),
        Act(1, "PBAutoStart"),
        Act(1, "PBAutoPause"),
        Sep(1),
        Item(1, "PBLayout1", "&Layout...", "PBLayout1Click"),

        Menu(0, "ConfigMenu", "&Config"),
        Act(1, "ConfigOptions"),
        Sep(1),
        Menu(1, "ToolBars1", "&Tool Bars"),
        Tick(2, "FileTools1", "&File Tools", "ToolbarItemClick"),
        Tick(2, "SetupTools1", "&Setup Tools", "ToolbarItemClick"),
        Tick(2, "AnalysisTools1", "&Analysis Tools", "ToolbarItemClick"),
        Tick(2, "PlayBackTools1", "&PlayBack Tools", "ToolbarItemClick", false),
        Tick(2, "TemplateTools1", "&Templates", "ToolbarItemClick"),
        Tick(2, "ExpTempTools1", "&Export Templates", "ToolbarItemClick"),
        Sep(2),
        Item(2, "ResetToolbars1", "&Reset Defaults", "ResetToolbars1Click"),
        Sep(1),
        Item(1, "ExportSettings1", "&Export Settings...", "ExportSettings1Click"),
        Item(1, "ImportSettings1", "&Import Settings...", "ImportSettings1Click"),
        Sep(1),
        Menu(1, "Logger1", "&Logger"),
        Radio(2, "LoggerJux", "Jux", 18, "Logger", "LoggerClick"),
        Radio(2, "LoggerHulm", "Hulm", 20, "Logger", "LoggerClick"),
        Radio(2, "LoggerRuvo", "Ruvo", 10, "Logger", "LoggerClick"),
        Radio(2, "LoggerSefa", "Sefa", 1, "Logger", "LoggerClick"),
        Radio(2, "LoggerWiko", "Wiko", 7, "Logger", "LoggerClick"),
        Radio(2, "LoggerYabe", "Yabe", 2, "Logger", "LoggerClick"),
        Radio(2, "LoggerXune", "Xune", 14, "Logger", "LoggerClick"),
        Radio(2, "LoggerZoki", "Zoki", 3, "Logger", "LoggerClick"),
        Radio(2, "LoggerBenchlog", "Benchlog", 8, "Logger", "LoggerClick"),
        Radio(2, "LoggerZokiL1", "Zoki L1", 15, "Logger", "LoggerClick"),
        Radio(2, "LoggerZokiL2", "Zoki L2", 12, "Logger", "LoggerClick"),
        Radio(2, "LoggerZokiS", "Zoki S", 16, "Logger", "LoggerClick"),
        Radio(2, "LoggerTufo", "Tufo", 21, "Logger", "LoggerClick"),
        Sep(1, "LoggerSep"),
        // Invisible in the window design.
        Menu(1, "COMPort1", "COM Port", false),
        Radio(2, "COM1", "COM &1", 1, "COMPort", "COMClick"),
        Radio(2, "COM2", "COM &2", 2, "COMPort", "COMClick"),
        Radio(2, "COM3", "COM &3", 3, "COMPort", "COMClick"),
        Radio(2, "COM4", "COM &4", 4, "COMPort", "COMClick"),
        Radio(2, "COM5", "COM &5", 5, "COMPort", "COMClick"),
        Radio(2, "COM6", "COM &6", 6, "COMPort", "COMClick"),
        Radio(2, "COM7", "COM &7", 7, "COMPort", "COMClick"),
        Radio(2, "COM8", "COM &8", 8, "COMPort", "COMClick"),
        Tick(1, "UseFlash1", "Use ATA Flash", "UseFlash1Click"),
        Sep(1, "ReadSep"),
        Tick(1, "CloseOnRead1", "&Close On Read", "CloseOnRead1Click"),
        Tick(1, "NotesOnRead1", "&Notes On Read", "NotesOnRead1Click"),
        Item(1, "SetClock1", "&Set Clock...", "", true, false),

        Menu(0, "WindowMenu", "&Window"),
        Act(1, "WindowTileVertical1"),
        Act(1, "WindowTileHorizontal1"),
        Act(1, "WindowCascade1"),
        Act(1, "WindowMinimizeAll1"),
        Act(1, "WindowArrange1"),
        Act(1, "WindowClose1"),

        Menu(0, "HelpMenu", "&Help"),
        Keyed(Item(1, "HelpTopics1", "&Help Topics", "HelpTopics1Click"), "F1"),
        Item(1, "About1", "&About", "About1Click"),
    };
    return m;
}

} // namespace

// The menu rows as one shared table. Code that wants a different state has to change the widgets
// made from the rows, not the rows.
const std::vector<MenuDef>& Vorn99Menus()
{
    // Built on the first call; the language makes sure that this happens once, even if two threads
    // arrive together.
    static const std::vector<MenuDef> menus = BuildMenus();
    return menus;
}

// Finds a menu row by its row name, which can differ from the name of the action the row stands
// for.
const MenuDef* FindMenu(std::string_view name)
{
    for (const auto& entry : Vorn99Menus())
        if (name == entry.name)
            return &entry;
    // As in FindAction, a missing name is an ordinary result, so callers have to test the pointer
    // before they use it.
    return nullptr;
}

// Names of the entries that the start hides although the tables mark them visible. Each one is the
// name of a menu row; Read, SOpen, SEdit and SProgram are action names as well and also appear on
// toolbars.
const std::vector<std::string>& HiddenAtStart()
{
    // Hiding a whole menu or submenu takes one name, but separators have to be listed beside the
    // entries they set apart, or two lines would be left next to each other.
    static const std::vector<std::string> hidden = {
        "Read",         "SOpen",      "SEdit",        "SProgram",     "SetupMenu", "TrackMenu",
        "RealTimeMenu", "EraseCard1", "FormatCard1",  "ExportSep",    "Logger1",   "LoggerSep",
        "UseFlash1",    "ReadSep",    "CloseOnRead1", "NotesOnRead1",
    };
    return hidden;
}

// Maps the name of a stored setting to the menu row it ticks, or to an empty text when there is
// none. Numbered keys lead to radio rows: "Logger 18" gives LoggerJux and "Baud Rate 9600" gives
// Baud9600. Other keys are compared with the captions of the stand-alone check items.
std::string TickedItem(std::string_view key)
{
    // Gives the number that follows prefix, provided the key holds nothing else. "COM 3" gives 3
    // for the prefix "COM ", while "COM 3x" and "COM " give no value.
    auto numberAfter = [&](std::string_view prefix) -> std::optional<int> {
        if (!key.starts_with(prefix))
            return std::nullopt;
        int number = 0;
        const auto rest = key.substr(prefix.size());
        // from_chars skips no blanks and takes no plus sign, and it reports a number too big for
        // int as an error instead of wrapping it.
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        // Reaching the end of the text is part of the test, because from_chars is content with
        // leading digits and would read "18x" as 18.
        if (error != std::errc() || end != rest.data() + rest.size())
            return std::nullopt;
        return number;
    };
    // The group has to match along with the tag, since tags repeat between groups: 3 is Zoki under
    // Logger, COM3 under COMPort and RTCOM3 under RTPort.
    auto radio = [&](const char* group, int tag) -> std::string {
        for (const auto& entry : Vorn99Menus())
            if (std::string_view(entry.group) == group && entry.tag == tag)
                return entry.name;
        // A number without a row, such as "Logger 99", gives an empty name.
        return {};
    };
    // Once a prefix and its number fit, the answer is final, even an empty one. A key whose number
    // cannot be read goes on to the later tests.
    if (auto n = numberAfter("Logger "))
        return radio("Logger", *n);
    if (auto n = numberAfter("COM "))
        return radio("COMPort", *n);
    if (auto n = numberAfter("Real-time Port "))
        return radio("RTPort", *n);
    if (auto n = numberAfter("Baud Rate "))
        return radio("RTBaud", *n);
    // Captions are compared as written, ampersand included, so "Active On &Read" finds
    // AlarmOnRead1 and the same text without the ampersand finds nothing. Changing a caption's
    // access key thus changes the key that matches it. The checkable test matters as well:
    // "&Templates" is also the caption of TemplatesMenu, which comes first but is no check item,
    // so the answer is TemplateTools1.
    for (const auto& entry : Vorn99Menus())
        if (entry.checkable && !*entry.group && key == entry.caption)
            return entry.name;
    // Rows made by Act are not marked checkable, so the caption of a checkable action such as PvT
    // also ends here.
    return {};
}

// The toolbars with their number, default left position, the check item under Config > Tool Bars
// and their buttons in order. Button names must be names of actions.
const std::vector<ToolbarDef>& Vorn99Toolbars()
{
    // The two template bars have no buttons here, because theirs depend on the user's settings.
    // Both have a default left of 410, which ResetPlace corrects for the second one. Their numbers
    // 4 and 6 are what ResetPlace knows them by, so renumbering a bar means changing that function
    // too.
    static const std::vector<ToolbarDef> bars = {
        {"FileTools", "File Tools", 0, 0, "FileTools1", {"Open", "Read", "FileSave", "Notes"}},
        {"SetupTools",
         "Setup Tools",
         1,
         100,
         "SetupTools1",
         {"Create", "SOpen", "SEdit", "SProgram"}},
        {"AnalysisTools",
         "Analysis Tools",
         2,
         200,
         "AnalysisTools1",
         {"Graph", "Overlay", "", "ZoomIn", "ZoomOut", "Expand", "ZReset", "", "LapTimes",
          "Statistics", "Histogram", "XYPlot", "TapeMeasure", "", "Recalculate"}},
        {"PlayBackTools",
         "PlayBack Tools",
         3,
         370,
         "PlayBackTools1",
         {"PBOn", "PBAutoStart", "PBAutoPause"}},
        {"TemplateTools", "Templates", 4, 410, "TemplateTools1", {}},
        {"ExpTempTools", "Export Templates", 6, 410, "ExpTempTools1", {}},
    };
    return bars;
}

namespace {

// The registry section of one bar, for example Settings\ToolBars\FileTools. Reading and writing
// both go through it, so they cannot drift apart.
std::string ToolbarSection(const ToolbarDef& bar)
{
    // The bar's name becomes part of the stored path, so renaming a bar loses the place users have
    // saved for it.
    return std::string("Settings\\ToolBars\\") + bar.name;
}

} // namespace

// Reads where a bar was left. It starts from the defaults, lays the stored values over them and
// then checks the location. That check needs Floating to be the lowest and BottomBar the highest
// of the location codes.
ToolbarPlace ReadToolbarPlace(const ToolbarDef& bar)
{
    ToolbarPlace place;
    // Set before the reads, because setting it after them would overwrite the stored position with
    // the default.
    place.left = bar.defaultLeft;
    const std::string section = ToolbarSection(bar);
    logmodel::RegInteger(ProgramName, section, "Location", place.location, false);
    logmodel::RegInteger(ProgramName, section, "Left", place.left, false);
    logmodel::RegInteger(ProgramName, section, "Top", place.top, false);
    logmodel::RegBool(ProgramName, section, "Visible", place.visible, false);
    // A code no dock bar has puts the bar where a missing one would be.
    if (place.location < Floating || place.location > BottomBar)
        place.location = TopBar;
    return place;
}

// Saves a single bar through the batch function, so both ways of saving use the same value names
// and report errors alike.
void WriteToolbarPlace(const ToolbarDef& bar, const ToolbarPlace& place)
{
    WriteToolbarPlaces({{&bar, place}});
}

// Saves the places of several bars in one batch. The bar pointers are only used during the call
// and must not be null.
void WriteToolbarPlaces(const std::vector<std::pair<const ToolbarDef*, ToolbarPlace>>& places)
{
    // One change of the store for all of them: a change of its own for each of the values cost
    // the window's end more than the rest of it.
    std::vector<os::RegistryChange> changes;
    // Four values a bar: the six bars of the table make 24 changes, and reserving them up front
    // avoids moving the list while it grows.
    changes.reserve(places.size() * 4);
    for (const auto& [bar, place] : places) {
        const std::string path = logmodel::SectionPath(ProgramName, ToolbarSection(*bar));
        // Adds one integer value under the current bar's path. It captures the path by reference,
        // which is fine because it is used only within the same turn of the loop.
        const auto value = [&](const char* name, int32_t number) {
            changes.push_back({os::RegistryChange::Action::WriteValue, path, name,
                               os::RegistryValue::Integer(number)});
        };
        // These four names have to stay the same as those in ReadToolbarPlace, or a saved place
        // would not be found again.
        value("Location", place.location);
        value("Left", place.left);
        value("Top", place.top);
        // The flag is stored as the integer 1 or 0, and ReadToolbarPlace fetches it with RegBool.
        value("Visible", place.visible ? 1 : 0);
    }
    // Any standard exception from the batch leaves as a RegistryError with the original text at
    // its end, so callers have one type to handle.
    try {
        logmodel::LogRegistry().WriteBatch(changes);
    } catch (const std::exception& e) {
        // The text a refused write of the first value gives.
        throw os::RegistryError(std::string("Failed to set data for 'Location': ") + e.what());
    }
}

// The place a bar gets from a reset of the toolbars: docked at the top in the first row. Nothing
// is written here; the caller applies the result and saves it if it should last. templateBarWidth
// counts only for the bar ExpTempTools, and hasButtons only for the two template bars.
ToolbarPlace ResetPlace(const ToolbarDef& bar, int templateBarWidth, bool hasButtons)
{
    ToolbarPlace place;
    place.location = TopBar;
    place.top = 0;
    // The export bar has to start to the right of the template bar, whose width depends on its
    // buttons. With a width of 120 the template bar covers 410 to 530 and the export bar starts at
    // 535, a gap of 5. Its default of 410 would put it on top of the other bar.
    place.left =
        std::string_view(bar.name) == "ExpTempTools" ? templateBarWidth + 415 : bar.defaultLeft;
    // The bars numbered 4 and 6 are TemplateTools and ExpTempTools, the two whose button lists are
    // empty in the table.
    const bool templateBar = bar.number == 4 || bar.number == 6;
    // A template bar without buttons would be an empty strip, so it stays hidden; the other bars
    // are shown again even if the user had hidden them.
    place.visible = templateBar ? hasButtons : true;
    return place;
}

// The fixed size of a docked bar. Only the dimension across the dock edge gets a number; the one
// along it has no value and is left to the caller.
FittedSize FittedToolbarSize(int32_t location)
{
    if (location == TopBar || location == BottomBar)
        return {std::nullopt, 22};
    if (location == LeftBar || location == RightBar)
        return {30, std::nullopt};
    // A floating bar, or an unknown location, gets no fixed dimension.
    return {};
}

// Turns version text into a number, or gives no value when the text is not exactly one finite
// number. " 4.20 " gives 4.2, while "4.2.1" gives nothing, because reading stops at the second
// dot. Only the blank character is trimmed, so a tab makes the text invalid.
std::optional<double> VersionNumber(std::string_view text)
{
    // Blanks around the number are no part of it; anything else is.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    // Trailing blanks have to go before parsing, as the test below demands that the number reaches
    // the end of the text.
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // Text that was empty or all blanks has no version.
    if (text.empty())
        return std::nullopt;
    double value = 0;
    // from_chars expects a point as the decimal sign whatever the system's locale is, so the same
    // text gives the same version on every machine.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan" as numbers, and the isfinite test keeps these out.
    // Without it they would reach the rounding in VersionWarning, where lround has no meaningful
    // result for them.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Writes a number with two decimals and a point in any locale: 4.2 becomes "4.20".
std::string FixedTwo(double value)
{
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    // A value with too many digits for the 64 characters, such as 1e300, gives an empty text
    // instead of a cut one.
    if (error != std::errc())
        return {};
    // to_chars writes no terminating zero, so the text is built from the two pointers.
    return std::string(buffer, end);
}

// Gives the text of the warning about an old library, or an empty text when its version is high
// enough. Callers show a message only if the result is not empty. Text that is not a number counts
// as too old.
std::string VersionWarning(std::string_view versionText)
{
    const auto version = VersionNumber(versionText);
    // Versions are compared in whole hundredths, because decimal fractions are not exact in a
    // double: 4.35 * 100 comes out just below 435, and lround makes it 435 where cutting off would
    // give 434. A version equal to the required one passes.
    if (version && std::lround(*version * 100) >= std::lround(RequiredVelmora * 100))
        return {};
    // A readable version is shown in the same two-decimal form as the required one, so the user
    // can compare them. Unreadable text is quoted as it came.
    const std::string installed = version ? FixedTwo(*version) : std::string(versionText);
    return "This version of Vorn99 requires version " + FixedTwo(RequiredVelmora) +
           " of VELMORA.DLL. The currently installed DLL is version " + installed +
           " . Contact ZELK for the latest dll. Vorn99 will run with this DLL, but certain "
           "features may not work correctly.";
}

// Gives the comments back if they are the word beta in any mix of cases, otherwise an empty text.
// "Beta" stays "Beta", while "Beta 2" gives nothing because the whole text has to match.
std::string BetaMarker(std::string_view comments)
{
    std::string upper(comments);
    // Only the letters a to z are changed, by hand, so neither the locale nor bytes above the
    // ASCII range affect the comparison.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper == "BETA" ? std::string(comments) : std::string();
}

// The version line of the splash screen. The blank before the marker stays even when the marker is
// empty, so a version that is no beta ends in a blank.
std::string SplashVersionText(std::string_view productVersion, std::string_view comments)
{
    return "Qyr Log Version " + std::string(productVersion) + " " + BetaMarker(comments);
}

// The same rule for the about box, with a shorter beginning; the trailing blank applies here too.
std::string AboutVersionText(std::string_view productVersion, std::string_view comments)
{
    return "Version " + std::string(productVersion) + " " + BetaMarker(comments);
}

std::string ReleaseInfoText(std::string_view fileVersion, std::string_view comments)
{
    std::vector<std::string_view> parts;
    // The parts are views into fileVersion, not copies, so they hold only as long as the caller's
    // text does. An empty part, as between two dots in a row, is kept, so the later parts do not
    // change position.
    size_t start = 0;
    while (true) {
        const size_t dot = fileVersion.find('.', start);
        // For the last part, npos is passed as the length, which substr takes as everything up to
        // the end.
        parts.push_back(
            fileVersion.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    std::string text = "Release: ";
    // Fewer than four parts leave the label alone, and this test also guards the reads of parts[2]
    // and parts[3]. A fifth part or more would be ignored.
    if (parts.size() < 4)
        return text;
    return text + std::string(parts[2]) + ", Build: " + std::string(parts[3]) + "   " +
           std::string(comments);
}

std::string VelmoraVersionText(double version)
{
    return "VELMORA version " + FixedTwo(version);
}

std::string MinimumVelmoraText()
{
    return "Minimum VELMORA version required: " + FixedTwo(RequiredVelmora);
}

// The status panel's text for the current setup file, without its folders: "runs/wet.stu" gives
// "Setup - wet.stu". With no file current the panel is empty.
std::string SetupPanelText(std::string_view setupFile)
{
    if (setupFile.empty())
        return {};
    // Only a forward slash counts as a separator, so paths are expected in that form. Without one,
    // the whole text is the file name.
    const size_t slash = setupFile.find_last_of('/');
    return "Setup - " +
           std::string(slash == std::string_view::npos ? setupFile : setupFile.substr(slash + 1));
}

// Turns the stored window state into a way to show the window. Any number other than 0 and 1,
// negative ones included, means maximised, so an odd stored value still gives a usable window.
WindowShow ShowFromState(int32_t state)
{
    if (state == 0)
        return WindowShow::Minimised;
    if (state == 1)
        return WindowShow::Normal;
    return WindowShow::Maximised;
}

// The reverse of ShowFromState, for saving. The codes 0, 1 and 2 survive the way there and back;
// another number, such as 7, is read as maximised and saved as 2.
int32_t StateFromShow(WindowShow show)
{
    switch (show) {
    case WindowShow::Minimised:
        return 0;
    case WindowShow::Normal:
        return 1;
    // Maximised leaves the switch for the return below, which gives the function a result on every
    // path and matches the fallback of ShowFromState.
    case WindowShow::Maximised:
        break;
    }
    return 2;
}

// The file kinds offered by the file dialogs, each a caption with its pattern. The executables'
// pattern holds two masks joined by a semicolon without a blank, although the caption shows one,
// so code using the patterns has to split them there.
const std::vector<std::pair<std::string, std::string>>& OpenDialogFilters()
{
    static const std::vector<std::pair<std::string, std::string>> filters = {
        {"Data Files (*.stf)", "*.stf"},
        {"Logger Setups (*.stu)", "*.stu"},
        {"Maths Libraries (*.mth)", "*.mth"},
        {"Alarms (*.alm)", "*.alm"},
        {"Templates (*.dgt)", "*.dgt"},
        {"Track Definitions (*.trk)", "*.trk"},
        {"Export Definitions (*.exd)", "*.exd"},
        {"Text Files (*.txt)", "*.txt"},
        {"Executables (*.exe; *.bat)", "*.exe;*.bat"},
        {"Auto Export Templates (*.aet)", "*.aet"},
        {"CAN Setup (*.cst)", "*.cst"},
        {"Registry Hives (*.reg)", "*.reg"},
        {"All Files (*.*)", "*.*"},
    };
    return filters;
}

} // namespace qyr::logshell
