#pragma once

// "Graph Setup": how many plots the graph shows and which channel of its own file each plot
// starts with. It works on copies of the graph's plot lists; the graph takes them back on OK.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <QDialog>

#include <array>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace qyr::graphs {

using PlotLists = std::array<std::vector<PlotEntry>, PlotCount>;

class TGraphSetup : public QDialog
{
    Q_OBJECT

public:
    // numLines: the graph's number of plots (1 to 3); plots: copies of its plot lists.
    TGraphSetup(logmodel::DataFileLookup& files, int32_t session, PlotLists plots, int32_t numLines,
                QWidget* parent = nullptr);

    // The combo boxes from the file's sorted channel list, each on its plot's first channel.
    void FillChannels();
    void GChan1Change(int index);
    void GChan2Change(int index);
    void GChan3Change(int index);
    // The overlay editor on the copies; OK takes its plot lists.
    void Overlay1Click();
    // A setup that ends without OK gives back what its overlay edits took.
    void done(int result) override;
    // Closes with OK; refused (with a message) while the file offers no channel.
    void DrawClick();
    void CancelClick();

    int32_t NumLines() const; // the "Number of Plots" choice, 1 to 3
    void SetNumLines(int32_t lines);
    const PlotLists& Plots() const { return plots_; }
    // The channel list the combo boxes offer (name, channel index), sorted.
    const std::vector<std::pair<std::string, int32_t>>& Channels() const { return channels_; }
    QComboBox* Combo(int plot) const { return combos_[size_t(plot)]; }

private:
    void ChannelChosen(int plot, int index);

    logmodel::DataFileLookup& files_;
    int32_t session_;
    PlotLists original_;
    PlotLists plots_;
    std::vector<std::pair<std::string, int32_t>> channels_;
    std::array<QRadioButton*, PlotCount> lines_{};
    std::array<QComboBox*, PlotCount> combos_{};
    QPushButton* overlay_ = nullptr;
};

} // namespace qyr::graphs
