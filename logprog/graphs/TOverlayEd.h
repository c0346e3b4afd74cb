#pragma once

// "Overlay Editor": the modal dialog over the graph's three plot lists. The list rules are
// OverlayEdit's; this window shows them, takes the clicks and, on OK, takes and gives back the
// uses of other files in the open-file table.
#include "logprog/graphs/OverlayEdit.h"

#include "logprog/model/DataFileLookup.h"

#include <vector>

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qyr::graphs {

class TOverlayEd : public QDialog
{
    Q_OBJECT

public:
    // files: the open-file table; openSessions: its sessions in order.
    TOverlayEd(logmodel::DataFileLookup& files, const std::vector<int32_t>& openSessions,
               int32_t graphSession, const OverlayEdit::Plots& plots, QWidget* parent = nullptr);

    const OverlayEdit::Plots& Plots() const { return edit_.PlotLists(); }
    OverlayEdit& Edit() { return edit_; }
    int32_t ChosenPlot() const;

    void FormShow();
    void FileListClick();
    void OPGroupBoxChange();
    void PlotNumClick();
    void AvailChanClick(int row);
    void AddAllBtnClick();
    void PlottedChanClick(int row);
    void RemoveAllBtnClick();
    void BaseChanComboChange(int index);
    void AFileClick();
    void OverlayClick();
    void CancelClick();
    // OK takes and gives back the uses of other files; any other end gives back the uses
    // that "Add File..." took.
    void done(int result) override;

private:
    void FillFileList();
    void FillGroups();
    void FillChannelLists();
    void ShowPlotted();
    int32_t SelectedSession() const;

    logmodel::DataFileLookup& files_;
    OverlayEdit edit_;
    int32_t graph_;
    OverlayEdit::ChannelList available_;
    OverlayEdit::ChannelList base_;
    QListWidget* fileList_ = nullptr;
    QPushButton* aFile_ = nullptr;
    QComboBox* groups_ = nullptr;
    QListWidget* availChan_ = nullptr;
    QPushButton* addAll_ = nullptr;
    QComboBox* baseChan_ = nullptr;
    QListWidget* plottedChan_ = nullptr;
    QPushButton* removeAll_ = nullptr;
    QRadioButton* plotNum_[PlotCount] = {};
};

// Opens again the files to take and releases the files to give back.
void ApplyOverlayUses(logmodel::DataFileLookup& files, const OverlayEdit::Uses& uses);

} // namespace qyr::graphs
