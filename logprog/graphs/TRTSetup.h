#pragma once

// "Real Time Setup": the number of real-time plots, each plot's main channel, its overlays and
// the plot width. The caller fills the channel names, the lists and the width, calls Init, runs
// it modally and reads the values back; "Draw" and "Save" both close it keeping the settings.
#include "logprog/graphs/RTSetupModel.h"

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qyr::graphs {

class TRTSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TRTSetup(QWidget* parent = nullptr);

    // Every setup channel's name, in order, into GChan1..GChan3 and OrgChan.
    void SetChannelNames(const std::vector<std::string>& names);
    void SetLists(const std::array<RTChannelList, RTPlotCount>& lists) { lists_ = lists; }
    const std::array<RTChannelList, RTPlotCount>& Lists() const { return lists_; }
    // GraphLines' index: the number of plots - 1.
    void SetGraphLines(int index);
    int GraphLinesIndex() const;
    void SetPlotWidth(int seconds);
    int PlotWidth() const;
    // Draw and Save: the width as typed, or a box saying why and the dialog kept.
    void AcceptTyped();

    // Applies GraphLines, selects each plot's main channel, and shows plot 1's overlays.
    void Init();

    void GraphLinesClick();
    void GChanChange(int tag, int index);
    void PlotNumClick();
    void OrgChanClick(int row);
    void OvrChanClick(int row);

    std::array<QRadioButton*, RTPlotCount> GraphLines{};
    std::array<QComboBox*, RTPlotCount> GChan{};
    std::array<QRadioButton*, RTPlotCount> PlotNum{};
    QListWidget* OrgChan = nullptr;
    QListWidget* OvrChan = nullptr;
    QSpinBox* PW = nullptr;
    QPushButton* Draw = nullptr;
    QPushButton* Save = nullptr;

private:
    int SelectedPlot() const;

    std::array<RTChannelList, RTPlotCount> lists_{};
};

} // namespace qyr::graphs
