#pragma once

// The circuit map: a small stay-on-top window showing the main window's current track, keeping
// its proportions, with the graph's zoom range drawn as a point range and the cursor and a
// second position marked by xor circles. It prints the map.
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/TrackDef.h"

#include "platform/ui/Printing.h"

#include <QImage>
#include <QWidget>

class QAction;
class QMenu;

namespace qyr::graphs {

struct TrackCommandSet;

class TTrackForm : public QWidget, public ui::PrintableWindow, public LinkedWindow
{
    Q_OBJECT

public:
    explicit TTrackForm(QWidget* parent = nullptr);
    ~TTrackForm() override;

    // Its own copy; nothing is drawn until SetHasTrack(true).
    void SetTrack(const TTrackDef& track);
    const TTrackDef& Track() const { return track_; }
    void SetHasTrack(bool hasTrack);
    bool HasTrack() const { return hasTrack_; }

    // The window's width from its client height and the map's proportions.
    void FitToTrack();
    // The points from the first reaching start to the first reaching end, in metres.
    void SetRange(double startDistance, double endDistance);
    std::pair<int32_t, int32_t> Range() const { return {rangeStart_, rangeEnd_}; }
    // kind 0 the cursor (yellow), 1 the second marker (aqua); the earlier mark of that kind is
    // erased by drawing it again.
    void MarkPosition(int32_t distance, int32_t kind);
    QPoint MarkerAt(int32_t kind) const { return markers_[kind == 0 ? 0 : 1]; }

    // The print dialog, then the map on a page; nothing on Cancel.
    void PrintCircuit();
    void PrintWindow(QPrinter& printer, QPainter& painter) override;

    // The graph's zoom range and cursor position, while Track > Show is ticked.
    void RefreshFromGraph(GraphView& graph) override;

    // What the client shows (the map with its marks), for tests and screenshots.
    const QImage& Picture();

    QMenu* PopupMenu1 = nullptr;
    QAction* Print1 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Render();
    void Invalidate();

    TTrackDef track_;
    bool hasTrack_ = false;
    int32_t rangeStart_ = -1, rangeEnd_ = -1;
    QPoint markers_[2] = {QPoint(-1, -1), QPoint(-1, -1)};
    QImage picture_;
    bool stale_ = true;
    bool locking_ = false;
};

// The cursor's distance from the start line, as the map counts it: the distance at the cursor,
// less the distance at the start of its lap; false when the graph's file has no distance.
bool CursorTrackDistance(GraphView& graph, int32_t& distance);
// The graph's zoom range and cursor on the main window's map, when it is shown.
void RefreshCircuitMap(GraphView& graph);
// The cursor mark alone, after the cursor moved.
void MarkCircuitCursor(GraphView& graph);

// Reading a track file, Track > Show and Print on the main window's current track, which lives with
// the main window until its track commands hold it.
TrackCommandSet MakeTrackCommands();

} // namespace qyr::graphs
