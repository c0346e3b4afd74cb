#pragma once

// The histogram of one graph window: the share of the zoom range's time, or distance, that one
// channel spends in each value band, drawn as red bars with their percentages; its options
// dialog THistoOpt and its print. The bars come from HistogramModel.
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/HistogramModel.h"

#include "platform/ui/Printing.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <array>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace qyr::components {
class TRotateLabel;
class TVEdit;
} // namespace qyr::components

namespace qyr::graphs {

class THistogram : public QWidget,
                   public OwnedByGraph,
                   public LinkedWindow,
                   public ui::PrintableWindow
{
    Q_OBJECT

public:
    explicit THistogram(GraphView& graph, QWidget* parent = nullptr);

    void SetSession(logmodel::SessionHandle session) { session_ = session; }
    logmodel::SessionHandle Session() const { return session_; }
    // THistoOpt run modally; true when confirmed with OK (then calculated).
    bool RunOptions();
    // The bars over the graph's zoom range (from the cache when nothing changed).
    void Calculate();
    // Draws onto painter's device of size; top: the plot's top when printing, 0 on screen.
    void Draw(QPainter& painter, QSize size, int32_t top, bool printing);
    void Print1Click();
    QImage Render(QSize size);

    HistoSettings& Settings() { return settings_; }
    const HistoSettings& Settings() const { return settings_; }
    const HistoResult& Result() const { return cache_.Result(); }
    const HistoCache& Cache() const { return cache_; }
    bool Confirmed() const { return confirmed_; }
    void SetConfirmed(bool confirmed) { confirmed_ = confirmed; }
    void SetReady(bool ready);
    GraphView* Graph() const { return graph_.get(); }
    bool DistanceMode() const;

    void PrintWindow(QPrinter& printer, QPainter& painter) override;
    QPageLayout::Orientation PrintOrientation() const override { return QPageLayout::Landscape; }
    void RefreshFromGraph(GraphView& graph) override;
    GraphWindowLink* OwningGraph() const override;

    components::TRotateLabel* yAxis = nullptr;
    QMenu* HistoPopup = nullptr;
    QAction* HistogramOptions1 = nullptr;
    QAction* Print1 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The file no longer holds the samples read from it: no bars, the caption says so.
    bool Lost() const;
    void Retitle();

    GraphViewPointer graph_;
    logmodel::SessionHandle session_ = -1;
    HistoSettings settings_;
    HistoCache cache_;
    bool confirmed_ = false, ready_ = false, printing_ = false;
};

class THistoOpt : public QDialog
{
    Q_OBJECT

public:
    explicit THistoOpt(QWidget* parent = nullptr);

    void LoadFromHistogram(THistogram& histogram);
    // OK: false (with the reason shown) when a limit is not a number or the bounds span nothing.
    bool StoreToHistogram(THistogram& histogram);
    void EnableModifiers();
    void FillRanges();

    QComboBox* BaseChanCombo = nullptr;
    QCheckBox* Mod1Check = nullptr;
    QComboBox* Mod2Use = nullptr;
    QComboBox* Mod3Use = nullptr;
    std::array<QComboBox*, 3> ModCombo{};
    std::array<QPushButton*, 3> GLMod{};
    std::array<QLineEdit*, 3> ModLimit{};
    QSpinBox* SNumBars = nullptr;
    QRadioButton* SAutoRange = nullptr;
    QRadioButton* ManualRange = nullptr;
    QGroupBox* RangeGroup = nullptr;
    QTableWidget* RangesGrid = nullptr;
    QGroupBox* AutoSE = nullptr;
    components::TVEdit* ARStart = nullptr;
    components::TVEdit* AREnd = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    void SetAutoLimits();
    void ShowRangeKind();
    // A modifier's limit; tell: say why it is no number (else a beep).
    bool CheckLimit(QLineEdit* edit, bool tell = false);
    // Says why in a box, then gives box the focus with its text selected, as left.
    void Refuse(QWidget* box, const std::string& why);

    THistogram* histogram_ = nullptr;
    std::vector<std::pair<std::string, int32_t>> channels_;
    double autoStart_ = 0, autoEnd_ = 0;
};

// TMainGraph.ShowHistogram: an open histogram to the front with its options again; else a new
// one, kept only when its options are confirmed.
THistogram* ShowHistogram(GraphView& graph);

} // namespace qyr::graphs
