#pragma once

// The map slice view: one row (along X) or one column (along Y) of a map drawn as a curve over
// the map's other axis, its points stepped by the plus and minus keys or dragged with the
// mouse, and while online the engine's operating point marked on the curve and on a position
// gauge, which the slice can follow. The plot is painted into a cached image once per layout;
// the selection, the drag band, the live marker and the gauge lines are state drawn over it
// with inverting raster operations, so a mark drawn twice leaves the plot as it was. The
// decisions are plain code (MapSlice.h, PlotScale.h).
#include "calprog/editors/MapSlice.h"
#include "calprog/editors/PlotScale.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "common/components/FrameRepaint.h"
#include "platform/ui/MessagePump.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;

namespace qyr::components {
class TRotateLabel;
}

namespace qyr::editors {

// The message when an axis table holds one value only; %s is the table's name.
extern const char* const CalibrateTableText;
// The message when the map may not be changed.
extern const char* const SliceReadOnlyText;
// The multi-timer number of a slice window's deferred activation: this plus the map index.
constexpr int MapSliceActivateTimerId = 512;

class TMapSliceForm : public QWidget, public model::MapSliceView
{
    Q_OBJECT

public:
    using Definition = model::Ini<model::Stdcom>;

    // A slice window needs its map: throws "Bad constructor".
    explicit TMapSliceForm(QWidget* owner);
    // From the View menu.
    TMapSliceForm(int mapIndex, QWidget* owner, bool alongY, model::CalibrationRef calibration,
                  const EditorContext& context);
    // From a window template, in the window state given.
    TMapSliceForm(int mapIndex, QWidget* owner, bool alongY, model::CalibrationRef calibration,
                  const EditorContext& context, Qt::WindowStates state);
    ~TMapSliceForm() override;

    // MapSliceView.
    void Redraw() override;
    void Rebuild() override;
    void ShowValueView() override;
    os::WindowHandle LiveHandle() const override;

    void SetSliceAxis(bool alongY);
    // Moves the slice by n positions; false, with nothing changed, beyond either end.
    bool MoveSlice(int n);
    void UpdateTitles();
    void UpdateSiteValue();
    void UpdateAxisValue();
    // Paints the plot into the cached image.
    void DrawSlice();
    // A posted message for the window.
    void Dispatch(const os::WindowMessage& message);
    void OnLiveValue(const os::WindowMessage& message);

    // Handlers. Keys by virtual-key code.
    void FormActivate();
    void FormResize();
    void FormKeyDown(int virtualKey, bool shift, bool ctrl);
    void FormKeyUp(int virtualKey);
    void FormMouseDown(QPoint at);
    void FormMouseMove(QPoint at);
    void FormMouseUp(QPoint at);
    void FollowBoxClick();
    void ActivateTimerTimer();

    // What the window shows, for its tests: the plot as painted, the plot with the marks drawn
    // over it, and the marks alone drawn onto an image.
    const QImage& Plot() const { return plot; }
    QImage Picture() const;
    void DrawMarks(QImage& image, QPoint origin = QPoint()) const;
    // How often the plot was painted.
    int PlotDrawings() const { return plotDrawings; }
    // How often the live marker was placed.
    int MarkerUpdates() const { return markerUpdates; }
    // The live values' frame: its end moves the marker, the gauge and a followed slice to the
    // newest values.
    components::FrameRepaint& LiveFrame() const { return *liveFrame; }

    int Tag() const { return mapIndex; }
    TMapInfo* Engine() const { return engine.get(); }
    bool AlongY() const { return alongY; }
    int Position() const { return position; }
    SliceSelection Selection() const { return selection; }
    bool Adjusting() const { return held.Active(); }
    const HeldAdjustment& Held() const { return held; }
    bool Dragging() const { return drag.Active(); }
    const PlotRect& PlotArea() const { return area; }
    const std::vector<int>& SitePositions() const { return sitePositions; }
    const std::vector<int>& PointHeights() const { return pointHeights; }
    std::optional<QPoint> MarkerPoint() const { return marker; }
    // Whether the live marker is drawn: not while the link has lost its ECU.
    bool ShowsLiveMarker() const { return marker && !model::LiveLinkLost(); }
    int OwnSite() const { return ownSite; }
    int CrossSite() const { return crossSite; }
    ValueRange Values() const { return valueRange; }

    QLabel* SliceLabel;
    QLabel* SliceValue;
    QLabel* SliceUnits;
    QLabel* SiteLabel;
    QLabel* SiteValue;
    QLabel* SiteUnits;
    QLabel* AxisLabel;
    QLabel* AxisValue;
    QLabel* AxisUnits;
    QLabel* XTitle;
    components::TRotateLabel* YAxisLabel;
    QCheckBox* FollowBox;
    QMenu* PopupMenu1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Init(model::CalibrationRef calibration);
    void BuildControls();
    void LayoutLabels();
    void ColourLabels();
    bool Online() const;
    bool Closing() const { return closing; }
    // The held adjustment and the drag end without writing.
    void DropEdits();
    void Step(int n);
    void WriteHeld();
    // Writes the dragged point at pointer height y; false when the window closed meanwhile.
    bool CommitPoint(int site, int y);
    bool ReadOnlyRefused();
    void PlaceMarker();
    void UpdateOwnLive(int32_t raw);
    void UpdateCrossLive(int32_t raw);
    void FollowCross();
    // At the live frame's end: the newest values taken since the last.
    void MoveLive();
    void CloseLater(const std::string& tableName);

    int mapIndex = 0;
    EditorContext context;
    MapInfoHandle engine;
    model::ViewRegistration<model::MapSliceView> entry;
    std::unique_ptr<ui::WindowOwner> owner;
    // While the link has lost its ECU the slice follows nothing: "Follow slice" is not offered.
    std::unique_ptr<model::LiveLinkWatch> linkWatch;
    void LinkLostChanged(bool lost);
    bool subscribed = false;
    bool closing = false;
    bool closed = false;

    SliceSelection selection;
    HeldAdjustment held;
    SliceDrag drag;
    bool alongY = false;
    int position = 0;
    int n = 0;
    int p = 0;

    // The live state; none until a value arrives.
    std::optional<int32_t> ownLive;
    std::optional<int32_t> crossLive;
    int ownSite = model::NoAxisPosition;
    int crossSite = model::NoAxisPosition;
    float ownFraction = 0;
    float crossFraction = 0;
    bool refreshMarkers = false;
    std::optional<QPoint> marker;
    // The newest values of the X and Y channels not yet shown.
    std::optional<int32_t> pendingX;
    std::optional<int32_t> pendingY;
    components::FrameRepaint* liveFrame = nullptr;

    // The last drawing.
    PlotRect area;
    QRect gauge;
    ValueRange valueRange;
    SliceAxis ownAxis;
    SlicePoints points;
    std::vector<int> sitePositions;
    std::vector<int> pointHeights;
    QImage plot;
    int plotDrawings = 0;
    int markerUpdates = 0;
};

} // namespace qyr::editors
