#pragma once

// The graph window of one open data file: an MDI child with up to three stacked plots on a
// scrolling paper, the y-label strip beside it, the values panel right of a splitter and a
// status bar below. The window is a shell over GraphState: the operations of GraphModel decide,
// the paint road of GraphDrawing draws onto a cached paper image, and this class copies what
// they decide into its controls and into the main window's actions (by typed id).
#include "logprog/graphs/CursorZoom.h"
#include "logprog/graphs/GraphCursors.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/GraphState.h"
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/GraphWindowLayout.h"
#include "logprog/graphs/Playback.h"
#include "logprog/graphs/RealTimeLink.h"
#include "logprog/graphs/TGraphSetup.h"
#include "logprog/graphs/ValuesPanel.h"

#include "common/components/ColumnFit.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/DataFileLookup.h"
#include "platform/ui/Printing.h"

#include <QFont>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMainWindow;
class QMdiSubWindow;
class QMenu;
class QPainter;
class QRect;
class QScrollArea;
class QStatusBar;
class QTableWidget;
class QToolButton;

namespace qyr::graphs {

class GraphHost;
class GraphImageBox;
class GraphSplitter;

class TMainGraph;
struct TemplatePlacement;

class TMainGraph : public QWidget, public GraphView, public ui::PrintableWindow, public PlaybackLink
{
    Q_OBJECT

public:
    inline static constexpr int StatusPanels = 7;

    // mainWindow: the window whose actions the graph enables, checks and reads (the registry
    // its MainActionSource offers); files: the open-file table. FormCreate runs here.
    TMainGraph(QMainWindow* mainWindow, logmodel::DataFileLookup& files, QWidget* parent = nullptr);
    ~TMainGraph() override;

    // ---- the seam: what the main window's open road and commands call ----
    QWidget& Widget() override { return *this; }
    // The four graph colours and the colour cycle of the used line slots.
    void SetLineColours(const GraphColours& colours) override;
    void SetSession(logmodel::SessionHandle session, std::vector<int32_t> runTimes) override;
    logmodel::SessionHandle Session() const override { return state_.Session; }
    void InitForFile() override;
    // The graph setup dialog; true on OK. Either way the graph is ready afterwards.
    bool EditGraphSetup() override;
    void SetReady() override;
    // ---- graph templates (GraphTemplateWindow.cpp) ----
    // The graph's plots, choices and open analysis windows from a template file; false (with
    // its box) when the file is no graph template.
    bool ApplyTemplate(const std::string& templateFile) override;
    // Templates > Save: the graph and its open analysis windows as a template; a failure is
    // said and leaves no file.
    void SaveTemplate(const std::string& templateFile) override;
    // A window of the work area placed as a template says (its sub-window when it has one).
    void PlaceWindow(QWidget& window, const TemplatePlacement& place);
    // ---- window commands (GraphWindowCommands.cpp) ----
    // The data file's setup extracted into "Ex <name>.stu" in the setup folder, which becomes
    // the current setup when that succeeded.
    void ExtractCurrentSetup() override;
    // Setup > Extract: the same into a file the user chooses, then shown in the setup editor.
    void ExtractSetup() override;
    // Graph > Setup: the data file's setup in the editor; a changed setup rebuilds the
    // channels (and maths channels) and marks the file changed.
    void EditLoggerSetup() override;
    // "Update Log File": the data file saved under a chosen name; still modified on failure.
    void SaveDataFileAs() override;
    // The file's name, with the zoom window's range.
    std::string RangeText(bool withRange) const;
    // The graph on one page of a job begun by the caller: the zoom window exactly, the page
    // header, the caption and the values rows.
    void PrintWindow(QPrinter& printer, QPainter& painter) override;
    QPageLayout::Orientation PrintOrientation() const override { return QPageLayout::Landscape; }
    // The popup's "&Print": the printer set-up, then one job.
    void Print1Click();
    // The circuit map's mark at the cursor's distance into its lap.
    void UpdateTrackPosition();
    void ShowNotes() override;
    void RecalculateMaths(const std::string& library, bool select) override;
    // The graph's own flag: the file was changed through it, asked about at closing.
    bool Modified() const override { return state_.Modified; }
    void SetModified(bool modified) override;
    SaveAnswer AskToSaveChanges() override;
    std::pair<int32_t, int32_t> ZoomRange() const override
    {
        return {state_.ZoomStart, state_.ZoomEnd};
    }

    // The notes window of the program (it lives above the graphs); without one ShowNotes
    // does nothing.
    using NotesWindow = std::function<void(QWidget& parent, logmodel::SessionHandle session)>;
    static void SetNotesWindow(NotesWindow window);

    // ---- lifecycle ----
    void FormCreate();
    void FormActivate();
    // The close road; false when the window stays open (a save under Yes failed or was
    // cancelled).
    bool FormClose();
    void CloseLinkedWindows();
    // The sub-window holding the graph in the work area (null before it is added).
    QMdiSubWindow* SubWindow() const override;
    // The window in front of its work area: the main window's actions show its state.
    bool InFront() const;

    // ---- main window's actions ----
    void EnableActions(bool enabled) override;
    void CheckModeActions();

    // ---- layout and drawing ----
    void LayoutPanels();
    // The splitter put the graph panel at that width.
    void MoveSplitterTo(int gWindowWidth);
    void GSplitterMoved();
    // Places the window in the main window's work area.
    void FormShow();
    // The work area's new size: the graph keeps its first place for it until the user moves
    // or sizes it.
    void WorkAreaResized();
    void VWindowResize();
    void GraphPopupPopup();
    // Rows whose value is a reason span both columns (ReasonRowShown).
    void UpdateValueSpans();
    void RebuildRows();
    void SetHeaderRows(bool hasLaps) override;
    // The paper must be drawn again at the next paint.
    void InvalidatePaper() override;
    // Draws the paper when it is invalid and the graph ready, then applies PendingScroll.
    void FormPaint();
    // Says once per file, after the paint, that a plotted file's samples could not be read
    // (the file was cut or rewritten on disk since it was opened): its traces are empty. The
    // program's notifier says it when there is one; else the graph, offering to reopen the file
    // when its main window is a GraphHost.
    void ReportUnreadableSamples();
    // A file the graph shows changed on disk since its samples were read: its traces (and the
    // summaries and kept lines of what was drawn) are drawn no more, its values not shown,
    // the windows the graph owns follow, and the caption says the file changed.
    void FollowChangedFiles() override;
    // The main window as a host of graph windows; null for a stand-in that is none.
    GraphHost* Host() const;
    const QImage& PaperImage() const { return paper_; }

    // ---- cursor and zoom ----
    // The Graph menu's zoom and mode commands (the navigation seam).
    void ZoomIn() override;
    void ZoomOut() override;
    void ExpandY() override;
    void ContractLine(int plot) override;
    void ResetZoom() override;
    void SetPlotVsDistance(bool distance) override;
    // The Graph menu's "&Real", "&A-D" and "&Plot Real, Show Raw".
    void SetValueDisplay(bool realValues, bool showRaw) override;
    // ---- lap markers ----
    // A custom marker at the cursor (the main window's "&Insert Marker"); a library failure
    // is shown and changes nothing.
    void InsertMarker() override;
    // After any change of the file's markers: laps built again, the windows listing laps
    // told, the header's rows set, the file marked changed.
    void LapMarkersChanged() override;
    // In lap plot mode, the lap plot set up again from the current laps.
    void RefreshLapPlot() override;
    // ---- lap plot ----
    // "&Lap Plot...": the lap plot setup; false when the file has no laps or it was open.
    bool SetLapPlot() override;
    void SetStandardPlot() override;
    void ToggleStretchDistance() override;
    void ToggleAbsoluteTD() override;
    // The lap plot setup wrote the lap plot state: rows, header, paper and actions follow.
    void LapPlotApplied() override;
    // ---- overlay shifts ----
    // The main window's Overlay action: the overlay editor; one shift per file is kept.
    void EditOverlays() override;

    // Playback: the graph's files registered with the server (again after each change of its
    // plots or laps while on), and the server's requests claimed by file id. A failing call
    // says so once and takes this graph out of playback.
    void ConnectPlayback(automation::AutomationServer& server) override;
    void DisconnectPlayback() override;
    bool ClaimPlaybackRequest(int32_t fileId) const;
    void ServePlaybackRequests();
    const PlaybackRegistration& Playback() const { return playback_; }
    bool PlaybackOn() const { return playbackServer_ != nullptr; }
    // ---- analysis windows ----
    void ShowStatistics() override;
    void ShowLapTimes() override;
    void ShowHistogram() override;
    void ShowXYPlot() override;
    // ---- tape measure ----
    // "Tape &Measure": a tape measure at the cursor, unless one is open.
    void ShowTapeMeasure() override;
    // The open tape measure's reference line in not-xor on the paper: a second call erases it.
    void DrawTapeLine() override;
    // A new reference at the cursor (Space, a left click): the line moves with it.
    void TapeStartAtCursor();
    // After the rows were rebuilt: the reference taken again at the cursor, the grid resized.
    void TapeRowsRebuilt();
    // The popup's "&Shift Overlays" and "&Reset Overlays" items, one per other file shown.
    void BuildShiftMenus();
    // The same items in the main window's menus, acting on this graph.
    void CopyShiftMenus();
    // Starts dragging the overlays of session: its traces become the drag's snapshot.
    void ShiftOverlaysClick(int32_t session);
    void ApplyOverlayShift(int32_t pixels);
    void ResetOverlaysClick(int32_t session);
    void ResetAllClick() override;
    void RepaintKeepScroll() override;
    const QImage& Snapshot() const { return snapshot_; }
    // ---- values panel ----
    void ValuesGridDrawCell(QPainter& painter, const QRect& rect, int row, int column);
    // How a values-grid text is drawn in a cell of that size: its font (into drawn) and text.
    // A row whose entry is not on the paper: its reason whole at the row's right end, in the
    // font a cell of the row width would take, and the name in what is left, cut if it must be.
    struct ReasonRow
    {
        QString Name, Reason;
        QFont Font;
    };
    void DrawValueText(QPainter& painter, const QRect& rect, const ValueCell& cell,
                       int column) const;
    ReasonRow ReasonRowShown(const std::string& name, const std::string& reason, int rowHeight,
                             int rowWidth) const;
    components::FittedText ValuesCellShown(const std::string& text, int rowHeight, int cellWidth,
                                           QFont* drawn = nullptr) const;
    void HeaderValsDrawCell(QPainter& painter, const QRect& rect, int row);
    void ValuesGridMouseMove(const QPoint& at);
    // Whether the header grid has a lap row.
    bool HeaderHasLapRow() const;
    QLabel* FNameLabel() const { return fNameLabel_; }
    void JumpLeftClick();
    void JumpRightClick();
    // Moves the cursor to t; e the end of a range to show, or below -1 to centre on t.
    void GotoTime(int32_t t, int32_t e = -2) override;
    void SetCursorAtX(int32_t x);
    void UpdateZoomActions() override;
    void UpdateStatusPanels();
    void ShowStretchState() override;
    void SetStatusMessage(const std::string& text);
    void RefreshValues() override;
    void UpdateLinkedWindows() override;
    void CycleYAxisEntry(int32_t plot);
    // The status bar's double click at x (from the left of panel 0).
    void SBarDblClick(int32_t x);
    GraphInteraction& Interaction() { return in_; }
    // How often the paper was drawn in full (a cursor move never draws it).
    int PaperDraws() const { return paperDraws_; }
    // Moves the line on the paper where the cursor time now stands.
    void MoveCursorLine();

    // ---- owned windows ----
    // Records an owned window (its creator shows it); the slot empties itself when the
    // window is destroyed.
    void SetOwnedWindow(OwnedWindow kind, QWidget* window) override;
    QWidget* OwnedWindowOf(OwnedWindow kind) const override;

    GraphState& State() override { return state_; }
    const GraphState& State() const { return state_; }
    logmodel::DataFileLookup& Files() override { return files_; }
    const QCursor& Cursor(GraphCursor which) const;
    int32_t ValuesRowCount() const { return valuesRows_; }
    // The main window's action of that id, null when it offers none.
    QAction* MainAction(MainActionId id) const override;

    // The window's parts, for the scripted UI and tests.
    QFrame* GWindow() const { return gWindow_; }
    QWidget* VWindow() const { return vWindow_; }
    QScrollArea* ScrollGraph() const { return scrollGraph_; }
    QTableWidget* HeaderVals() const { return headerVals_; }
    QTableWidget* ValuesGrid() const override { return valuesGrid_; }
    QStatusBar* SBar() const { return sBar_; }
    QMenu* GraphPopup() const override { return graphPopup_; }
    QMenu* VGPopup() const override { return vgPopup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void BuildComponents();
    void BuildPopups();
    GraphHooks Hooks();
    QStringList DumpLines() const;
    bool SaveOnClose();
    // After the data file's channel list changed: conversions, distance channel, header rows
    // and plot entries follow it (names: the own entries' names before the change).
    void ChannelListChanged(const std::vector<std::string>& names);
    // Handles a key of the window or its parts; false for a key it leaves alone.
    bool FormKeyDown(QKeyEvent& event);
    void GPaperMouseDown(QMouseEvent& event);
    void GPaperMouseMove(QMouseEvent& event);
    void GPaperMouseUp(QMouseEvent& event);
    void YLabelMouseDown(QMouseEvent& event);
    // Draws the y zoom line at y (not-xor, so drawing it again erases it).
    void XorZoomLine(int32_t y);
    // The band a y zoom line is held in.
    std::pair<int32_t, int32_t> YZoomBand() const;
    // Repaints the paper now, so the drawn range is current.
    void RepaintNow();
    void PaperColumnChanged(int32_t x);
    void ShowMarkerHint(int32_t x, int32_t y);
    // FollowChangedFiles; true when a file was found changed since the last look.
    bool FollowChanges();
    void TriggerMain(MainActionId id);
    // Draws the snapshot onto the paper at x offset in inverting mode (twice erases it).
    void XorSnapshot(int32_t offset);
    void RefreshPlayback();
    void PlaybackFailed(const automation::AutomationError& error);

    QPointer<QMainWindow> mainWindow_;
    logmodel::DataFileLookup& files_;
    GraphState state_;
    bool splitterMoved_ = false;
    bool shown_ = false;
    bool closed_ = false;
    // The frame's place as the window set it, while it follows a growing work area
    // (FollowWorkArea); empty once the user has moved or sized it.
    std::optional<Place> placed_;
    QPointer<QWidget> workArea_;
    PlaybackRegistration playback_;
    automation::AutomationServer* playbackServer_ = nullptr;
    int32_t paperHeight_ = 0;
    bool paperValid_ = false;
    int paperDraws_ = 0;
    // A key step's window operation: it lasts until the paint the step asks for has run, so
    // that the step and its paint check each file once.
    std::unique_ptr<logmodel::DataFileOperation> stepOperation_;
    // The sessions shown whose files were found changed on disk, at the last look.
    std::vector<int32_t> lostSessions_;
    GraphInteraction in_;
    QImage snapshot_; // the overlay being dragged
    // Its drawn pixels (x, y, colour): the traces are thin, so moving them is cheap.
    struct SnapshotPixel
    {
        int32_t X, Y;
        uint32_t Rgb;
    };
    std::vector<SnapshotPixel> snapshotPixels_;
    int32_t headerRows_ = 2;
    int32_t valuesRows_ = 0;
    // Kept between redraws (DrawWindowPaper), the paper's pixels in paperMemory_.
    QImage paper_;
    QImage strip_;
    QImage paperMemory_;
    std::map<GraphCursor, QCursor> cursors_;
    std::array<QPointer<QWidget>, OwnedWindowCount> owned_{};

    QFrame* gWindow_ = nullptr;
    GraphImageBox* yLabel_ = nullptr;
    QScrollArea* scrollGraph_ = nullptr;
    GraphImageBox* gPaper_ = nullptr;
    QLabel* lmTime_ = nullptr;
    QLabel* lmDate_ = nullptr;
    QLabel* fNameLabel_ = nullptr;
    QToolButton* jumpLeft_ = nullptr;
    QToolButton* jumpRight_ = nullptr;
    GraphSplitter* gSplitter_ = nullptr;
    QFrame* vWindow_ = nullptr;
    QTableWidget* headerVals_ = nullptr;
    QTableWidget* valuesGrid_ = nullptr;
    QStatusBar* sBar_ = nullptr;
    std::array<QLabel*, StatusPanels> panels_{};
    QMenu* graphPopup_ = nullptr;
    QMenu* vgPopup_ = nullptr;
    // The popup's own items the graph enables and fills.
    std::array<QAction*, PlotCount> autoExpand_{};
    QAction* autoExpandAll_ = nullptr;
    QMenu* shiftMenu_ = nullptr;
    QMenu* resetMenu_ = nullptr;
    QAction* resetSeparator_ = nullptr; // the file items go above it
};

// The program's graph window for the main window's open road (the seam's factory): parent
// is the main window, the files are the open-file table.
GraphWindowLink* MakeMainGraph(QWidget* parent);

} // namespace qyr::graphs
