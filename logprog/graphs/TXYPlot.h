#pragma once

// The XY plot of one graph window: one channel against another over the graph's zoom range as
// points on a pixel grid, black, by density or by a third channel ("Single"), or up to four
// channels of the open files in percent ("Overlays"); a cross-hair following the graph's cursor,
// a rubber-band zoom and a print. Its options dialog TXYOpt. The points come from XYPlotModel.
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/XYPlotModel.h"

#include "platform/ui/Printing.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QButtonGroup;
class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTableWidget;

namespace qyr::components {
class TRotateLabel;
}

namespace qyr::graphs {

class XYPlotPanel;

class TXYPlot : public QWidget, public OwnedByGraph, public LinkedWindow, public ui::PrintableWindow
{
    Q_OBJECT

public:
    // FormCreate: caption from the graph's file, the registry's point size and colour mode.
    explicit TXYPlot(GraphView& graph, QWidget* parent = nullptr);

    void SetSession(logmodel::SessionHandle session) { session_ = session; }
    logmodel::SessionHandle Session() const { return session_; }
    // TXYOpt run modally; true when confirmed with OK.
    bool RunOptions();
    // Full ranges again; made current when full.
    void ResetRanges(bool full);
    // The point at time t: the read-out and the cross-hair.
    void ShowCursorTime(int32_t t);
    void ZoomIn1Click();
    void Contract1Click();
    // Popup "Print...": the printer set-up, then the plot on the chosen printer.
    void Print2Click();

    // The overlay file list: the own session first, then every other open file.
    std::vector<logmodel::SessionHandle> OverlayFiles() const;
    // The plot (without cross-hair) drawn onto an image of the panel's size.
    QImage Render(QSize size);
    // Inverts the cross-hair's pixels (twice restores them); clamped to the frame.
    static void XorCrossHair(QImage& image, const XYFrame& frame, QPoint at);
    static void XorRubberBand(QImage& image, QPoint from, QPoint to);

    XYSettings& Settings() { return settings_; }
    const XYSettings& Settings() const { return settings_; }
    const XYRanges& Ranges() const { return ranges_; }
    const XYRanges& FullRanges() const { return full_; }
    const XYFrame& DrawnFrame() const { return frame_; }
    // The frame and the texts' boxes of the last screen drawing.
    const XYScreenLayout& DrawnLayout() const { return layout_; }
    const XYPicture& Picture() const { return picture_; }
    bool Confirmed() const { return confirmed_; }
    void SetConfirmed(bool confirmed) { confirmed_ = confirmed; }
    void SetReady(bool ready);
    bool NotDrawn() const { return notDrawn_; }
    QPoint CrossHair() const { return cross_; }
    bool CrossShown() const { return crossShown_; }
    bool ZoomArmed() const { return zoomArmed_; }
    QString StatusText(int panel) const;
    GraphView* Graph() const { return graph_.get(); }
    // Writes "PointSize" and "PlotColour".
    void StoreRegistry() const;

    // Mouse on the plot panel (pixels of the panel).
    void PlotMouseDown(QPoint at);
    void PlotMouseMove(QPoint at);
    void PlotMouseUp(QPoint at);
    void PaintPanel(QPainter& painter);
    // The panel's image is drawn again at its next paint.
    void Invalidate();

    void PrintWindow(QPrinter& printer, QPainter& painter) override;
    QPageLayout::Orientation PrintOrientation() const override { return QPageLayout::Landscape; }
    void RefreshFromGraph(GraphView& graph) override;
    GraphWindowLink* OwningGraph() const override;

    components::TRotateLabel* YAxis = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMenu* XYPopup = nullptr;
    QAction* ZoomIn1 = nullptr;
    QAction* Contract1 = nullptr;
    QAction* XYPlotOptions1 = nullptr;
    QAction* Print2 = nullptr;
    XYPlotPanel* Panel = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Draws the plot into painter's device of size, the frame inside it; printing writes
    // the y title letter by letter.
    void DrawPlot(QPainter& painter, QSize size, const XYFrame& frame, bool printing,
                  int32_t radius);
    // The screen layout for a client area of size, the texts measured in painter's font.
    XYScreenLayout MeasureLayout(QPainter& painter, QSize size);
    void ShowValuesAt(QPoint at);
    logmodel::TDA* Data() const;
    void Retitle();
    // The file found changed since the plot was drawn, by whichever window read it: nothing of
    // it is shown from then on and the caption says so. Looked at before the plot is shown or
    // handed out (a paint, the dump), not only when its graph follows the change.
    void FollowLostFile();

    GraphViewPointer graph_;
    logmodel::SessionHandle session_ = -1;
    XYSettings settings_;
    XYRanges ranges_, full_;
    XYFrame frame_;
    XYScreenLayout layout_;
    XYPicture picture_;
    QImage base_;
    bool baseValid_ = false;
    int32_t drawnStart_ = 0, drawnEnd_ = -1;
    // The plot was drawn empty: its file no longer held the samples read from it.
    bool drawnLost_ = false;
    QPoint cross_;
    bool crossShown_ = false;
    bool confirmed_ = false, ready_ = false, notDrawn_ = true;
    bool zoomArmed_ = false, tracking_ = false, printing_ = false;
    QPoint firstCorner_;
    double firstX_ = 0, firstY_ = 0;
    std::array<QLabel*, 2> panels_{};
};

class TXYOpt : public QDialog
{
    Q_OBJECT

public:
    explicit TXYOpt(QWidget* parent = nullptr);

    // The plot's settings into the controls (its defaults before it was confirmed).
    void LoadFromPlot(TXYPlot& plot);
    // OK: the controls' settings into the plot; false (with a box that says why, focus in the
    // edit) when a limit is not a number. A limit is read as the program's number boxes read
    // one: a point before the decimals, or the user's decimal comma.
    bool StoreToPlot(TXYPlot& plot);
    void EnableModifiers();
    void FillOverlayRow(int row);

    QComboBox* XChanCombo = nullptr;
    QRadioButton* OptSingle = nullptr;
    QRadioButton* OptOverlays = nullptr;
    QCheckBox* Opt_SwapAxes = nullptr;
    QGroupBox* SingleSetup = nullptr;
    QComboBox* YChanCombo = nullptr;
    QCheckBox* Mod1Check = nullptr;
    QComboBox* Mod1Combo = nullptr;
    QPushButton* GLMod1 = nullptr;
    QLineEdit* Mod1Limit = nullptr;
    QComboBox* Mod2Use = nullptr;
    QComboBox* Mod2Combo = nullptr;
    QPushButton* GLMod2 = nullptr;
    QLineEdit* Mod2Limit = nullptr;
    QSpinBox* PointSize = nullptr;
    QRadioButton* PCBlack = nullptr;
    QRadioButton* PCPointDensity = nullptr;
    QRadioButton* PCUseChannel = nullptr;
    QComboBox* PCChannel = nullptr;
    QGroupBox* OverlaySetup = nullptr;
    QTableWidget* OverlayGrid = nullptr;
    std::array<QComboBox*, XYOverlayRows> FileList{};
    std::array<QComboBox*, XYOverlayRows> OverlayCombo{};
    std::array<QComboBox*, XYOverlayRows> ColourCombo{};
    QSpinBox* PointSizeOverlay = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* Cancel = nullptr;

private:
    void FillChannels(QComboBox* combo) const;
    void SelectChannel(QComboBox* combo, int32_t channel) const;
    static int32_t ChannelOf(const QComboBox* combo);
    // Whether the limit's text reads as a number; when not, with tell, a box says why.
    bool CheckLimit(QLineEdit* edit, bool tell = false);
    void ShowAxisType();

    TXYPlot* plot_ = nullptr;
    std::vector<std::pair<std::string, int32_t>> channels_;
    std::vector<logmodel::SessionHandle> files_;
};

// TMainGraph.ShowXYPlot: an open plot to the front with its options again; else a new one,
// kept only when its options are confirmed. Returns the plot shown, or null.
TXYPlot* ShowXYPlot(GraphView& graph);

} // namespace qyr::graphs
