#pragma once

// "Real Time Plot": live ECU channels that the automation server reads, in up to three plots
// stacked vertically (each a main channel and up to 11 overlays), scrolling from right to left,
// with a grid of the latest values. The main window's Real-time commands create it and drive
// it through the seam; its timer handlers are public so tests tick it by hand.
#include "logprog/graphs/RTPlot.h"
#include "logprog/graphs/RTSetupFile.h"
#include "logprog/graphs/RealTimeLink.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QTableWidget;
class QTimer;

namespace qyr::graphs {

class TRTForm : public QWidget, public RealTimeWindowLink
{
    Q_OBJECT

public:
    TRTForm(RealTimeHost& host, QWidget* parent = nullptr);
    ~TRTForm() override;

    QWidget& Widget() override { return *this; }
    bool Connect() override;
    // Reads the channel setup in file; on failure says why, closes the window and is false.
    bool LoadSetup(const std::string& file);
    void EditSetup() override;
    void UpdateStatus() override;
    void TogglePause() override;
    void ResetGraph() override;
    void Options1Click() override;
    automation::AutomationServer* Server() override { return server_.get(); }

    // PlotTimer's tick: poll, store, draw, keep each slot's last point.
    void PlotTimerTick();
    // StatusTimer's tick.
    void StatusTimerTick() { UpdateStatus(); }

    // What tests read.
    bool Running() const { return running_; }
    bool Paused() const { return paused_; }
    const RTPlotData& Data() const { return data_; }
    const RTView& View() const { return view_; }
    const RTSetup& Setup() const { return setup_; }
    const std::string& ExportedSetup() const { return exportedFile_; }
    int Plots() const { return plots_; }
    const std::array<RTChannelList, RTPlotCount>& Lists() const { return lists_; }
    const QImage& Picture() const { return image_; }
    // The value axis texts of plot p (0-based), bottom to top.
    std::vector<std::string> AxisTexts(int plot) const;
    QString StatusText() const;

    QWidget* GWindow = nullptr;
    QWidget* RTImage = nullptr;
    QWidget* yLabel = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* VWindow = nullptr;
    QTableWidget* ValuesGrid = nullptr;
    QStatusBar* RTSB = nullptr;
    QTimer* PlotTimer = nullptr;
    QTimer* StatusTimer = nullptr;
    QMenu* RealTimePopup = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The drawing of one tick (a test makes it fail).
    virtual void DrawTick();

private:
    friend class QtRTSurface;

    bool Register(bool add);
    void Poll();
    void ClearPlot();
    void PlotGrid(int x0, int x1);
    void ScrollPicture();
    void DrawTimeLabel(int64_t ms, int centreX);
    void PaintAxes(QWidget& target);
    void RefreshValues();
    void Relayout();
    void SetStatus(const QString& text);
    void TriggerHostAction(MainActionId id);
    int TextHeight() const;

    RealTimeHost& host_;
    std::unique_ptr<automation::AutomationServer> server_;
    RTSetup setup_;
    RTPlotData data_;
    std::array<RTChannelList, RTPlotCount> lists_{};
    int plots_ = 1;
    RTView view_;
    int64_t lastSampleTime_ = 0;
    int32_t readPos_ = 0;
    bool running_ = false;
    bool paused_ = false;
    bool deleteExported_ = false;
    bool plotFaultShown_ = false;
    bool closed_ = false;
    std::string exportedFile_;
    QImage image_;
    QLabel* statusPanel_ = nullptr;
    std::vector<RTPoint> points_;
    std::unique_ptr<std::array<automation::AutomationSamples, 3>> batch_;
};

// The window behind the main window's seam.
RealTimeWindowLink* MakeRealTimeForm(RealTimeHost& host, QWidget* parent);

} // namespace qyr::graphs
