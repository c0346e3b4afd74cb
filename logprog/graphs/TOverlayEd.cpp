/*
 * Runs a modal editor in which the user picks a file, a channel group and channels, and so builds
 * a base channel with overlays for the chosen plot. Handlers that add, remove or set a channel
 * pass the change to edit_ and then call ShowPlotted, which rebuilds the plotted list from edit_.
 * Choosing a file refills the groups first and the channels second, because the channel filter is
 * read from the group combo. List rebuilds run under signal blockers, as the same signals lead to
 * handlers that add or remove channels. The way the dialog ends decides, in done, which file uses
 * are taken or given back.
 */
#include "logprog/graphs/TOverlayEd.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qyr::graphs {

namespace vlm = logmodel::vlm;

TOverlayEd::TOverlayEd(logmodel::DataFileLookup& files, const std::vector<int32_t>& openSessions,
                       int32_t graphSession, const OverlayEdit::Plots& plots, QWidget* parent)
    : QDialog(parent), files_(files), edit_(graphSession, plots), graph_(graphSession)
{
    setObjectName(QStringLiteral("TOverlayEd"));
    setWindowTitle(QStringLiteral("Overlay Editor"));
    edit_.SetFiles(openSessions);

    auto* select = new QGroupBox(QStringLiteral("Select Plot Channels"), this);
    auto* openFiles = new QGroupBox(QStringLiteral("Open Files"), select);
    fileList_ = new QListWidget(openFiles);
    fileList_->setObjectName(QStringLiteral("FileList"));
    aFile_ = new QPushButton(QStringLiteral("Add File..."), openFiles);
    aFile_->setObjectName(QStringLiteral("AFile"));
    auto* filesLayout = new QVBoxLayout(openFiles);
    filesLayout->addWidget(fileList_);
    filesLayout->addWidget(aFile_);

    auto* available = new QGroupBox(QStringLiteral("Available Channels"), select);
    groups_ = new QComboBox(available);
    groups_->setObjectName(QStringLiteral("OPGroupBox"));
    availChan_ = new QListWidget(available);
    availChan_->setObjectName(QStringLiteral("AvailChan"));
    addAll_ = new QPushButton(QStringLiteral("Add All  >"), available);
    addAll_->setObjectName(QStringLiteral("AddAllBtn"));
    auto* availableLayout = new QVBoxLayout(available);
    auto* show = new QHBoxLayout;
    show->addWidget(new QLabel(QStringLiteral("Show"), available));
    show->addWidget(groups_, 1);
    availableLayout->addLayout(show);
    availableLayout->addWidget(availChan_);
    availableLayout->addWidget(addAll_);

    auto* selected = new QGroupBox(QStringLiteral("Selected Channels"), select);
    baseChan_ = new QComboBox(selected);
    baseChan_->setObjectName(QStringLiteral("BaseChanCombo"));
    plottedChan_ = new QListWidget(selected);
    plottedChan_->setObjectName(QStringLiteral("PlottedChan"));
    removeAll_ = new QPushButton(QStringLiteral("<  Remove All"), selected);
    removeAll_->setObjectName(QStringLiteral("RemoveAllBtn"));
    auto* selectedLayout = new QVBoxLayout(selected);
    selectedLayout->addWidget(new QLabel(QStringLiteral("Base Channel"), selected));
    selectedLayout->addWidget(baseChan_);
    selectedLayout->addWidget(new QLabel(QStringLiteral("Overlays"), selected));
    selectedLayout->addWidget(plottedChan_);
    selectedLayout->addWidget(removeAll_);

    auto* selectLayout = new QHBoxLayout(select);
    selectLayout->addWidget(openFiles);
    selectLayout->addWidget(available);
    selectLayout->addWidget(selected);

    auto* plotNum = new QGroupBox(QStringLiteral("Plot Number"), this);
    plotNum->setObjectName(QStringLiteral("PlotNum"));
    auto* plotLayout = new QHBoxLayout(plotNum);
    for (int p = 0; p < PlotCount; ++p) {
        plotNum_[p] = new QRadioButton(QString::number(p + 1), plotNum);
        plotNum_[p]->setObjectName(QStringLiteral("PlotNum%1").arg(p + 1));
        plotLayout->addWidget(plotNum_[p]);
        // A switch between plots toggles two buttons, one off and one on. Acting on the "on"
        // signal alone refreshes the lists once per switch.
        connect(plotNum_[p], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                PlotNumClick();
        });
    }
    {
        // The toggled connection is already live here. It is muted because FormShow, at the end of
        // the constructor, shows the first plot anyway.
        const QSignalBlocker quiet(plotNum_[0]);
        plotNum_[0]->setChecked(true);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Overlay"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(plotNum, 1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(select, 1);
    layout->addLayout(buttons);
    resize(640, 380);

    connect(fileList_, &QListWidget::currentRowChanged, this, [this](int) { FileListClick(); });
    connect(groups_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { OPGroupBoxChange(); });
    connect(availChan_, &QListWidget::currentRowChanged, this,
            [this](int row) { AvailChanClick(row); });
    // currentRowChanged stays silent when the clicked row is already the current one, so this
    // second connection is what catches another click on the same row.
    connect(availChan_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { AvailChanClick(availChan_->row(item)); });
    connect(plottedChan_, &QListWidget::currentRowChanged, this,
            [this](int row) { PlottedChanClick(row); });
    connect(addAll_, &QPushButton::clicked, this, [this] { AddAllBtnClick(); });
    connect(removeAll_, &QPushButton::clicked, this, [this] { RemoveAllBtnClick(); });
    // activated reports a choice made by the user, not an index set by code, so ShowPlotted can
    // move the combo without changing the base channel.
    connect(baseChan_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { BaseChanComboChange(index); });
    connect(aFile_, &QPushButton::clicked, this, [this] { AFileClick(); });
    connect(ok, &QPushButton::clicked, this, [this] { OverlayClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    // Filling comes last, since it needs the widgets built above and the sessions that SetFiles
    // handed to edit_.
    FormShow();
}

// The result is zero-based although the buttons read from 1: the button "3" gives 2. With no
// button checked, the first plot is used.
int32_t TOverlayEd::ChosenPlot() const
{
    for (int p = 0; p < PlotCount; ++p) {
        if (plotNum_[p]->isChecked())
            return p;
    }
    return 0;
}

// The row in fileList_ is used as an index into edit_.Files(), so the two must keep the same
// order. No current row (-1) counts as row 0, and a row past the end falls back to the graph's own
// session.
int32_t TOverlayEd::SelectedSession() const
{
    const int row = std::max(0, fileList_->currentRow());
    const auto& sessions = edit_.Files();
    return size_t(row) < sessions.size() ? sessions[size_t(row)] : graph_;
}

// The order matters: the groups depend on the selected file, the channels on file and group, and
// ShowPlotted looks the base channel's name up in the combo that FillChannelLists has filled.
void TOverlayEd::FormShow()
{
    FillFileList();
    {
        // Unblocked, this row change would run FileListClick and fill the groups and channels a
        // second time.
        const QSignalBlocker quiet(fileList_);
        fileList_->setCurrentRow(0);
    }
    FillGroups();
    FillChannelLists();
    ShowPlotted();
}

void TOverlayEd::FillFileList()
{
    const QSignalBlocker quiet(fileList_);
    fileList_->clear();
    for (const std::string& item : edit_.FileListItems(files_))
        fileList_->addItem(ui::ToQString(item));
}

// Entry 0 is "All" and group k sits at index k + 1, so group 2 is entry 3. FillChannelLists passes
// this index on as its filter, so the positions must not shift.
void TOverlayEd::FillGroups()
{
    const QSignalBlocker quiet(groups_);
    groups_->clear();
    groups_->addItem(QStringLiteral("All"));
    const int32_t session = SelectedSession();
    logmodel::TDA* tda = nullptr;
    if (logmodel::VelmoraLoaded() && files_.GetDataAccess(session, tda) && tda) {
        int32_t home = 0;
        // The bookmark remembers the session's current position, which is restored after the loop.
        // If it can't be set, the combo offers "All" alone.
        if (vlm::AddBookMark(home, session)) {
            const uint16_t count = vlm::GetItemCount(logmodel::dataitems::Group, session);
            for (uint16_t k = 0; k < count; ++k) {
                // Returning to the bookmark makes each group open from the same starting position,
                // not from inside the group opened before it.
                vlm::GotoBookMark(home);
                std::string name;
                if (vlm::OpenItem(logmodel::dataitems::Group, k, session))
                    vlm::GetText(logmodel::dataitems::Name, name, session);
                // A group that can't be opened still gets an entry, with an empty name, so that
                // later groups keep their index of k + 1.
                groups_->addItem(ui::ToQString(name));
            }
            vlm::GotoBookMark(home);
            vlm::RemoveBookMark(home);
        }
    }
    groups_->setCurrentIndex(0);
}

// available_ and the rows of availChan_ are filled in step, because AvailChanClick uses a row
// number as an index into available_. If the session gives no data access, both end up empty.
void TOverlayEd::FillChannelLists()
{
    const int32_t session = SelectedSession();
    available_.clear();
    logmodel::TDA* tda = nullptr;
    if (files_.GetDataAccess(session, tda) && tda)
        logmodel::FillChannelList(*tda, available_, groups_->currentIndex(), session);
    {
        const QSignalBlocker quiet(availChan_);
        availChan_->clear();
        for (const auto& [name, channel] : available_)
            availChan_->addItem(ui::ToQString(name));
        availChan_->setCurrentRow(-1);
    }
    // The base channel comes from the graph's own file, so base_ and its combo keep their contents
    // while another file is selected.
    if (session == graph_) {
        base_ = available_;
        const QSignalBlocker quiet(baseChan_);
        baseChan_->clear();
        for (const auto& [name, channel] : base_)
            baseChan_->addItem(ui::ToQString(name));
    }
}

// Rebuilds the right-hand side from edit_ for the chosen plot. Handlers call it after a change, so
// the widgets never need to be patched by hand.
void TOverlayEd::ShowPlotted()
{
    const int32_t plot = ChosenPlot();
    const auto& list = edit_.PlotLists()[size_t(plot)];
    {
        const QSignalBlocker quiet(baseChan_);
        // Entry 0 of a plot's list is its base channel. The index stays -1, which leaves the combo
        // blank, when the list is empty, the file can't be reached or the channel number is
        // negative; a name that isn't in the combo gives -1 too.
        int index = -1;
        logmodel::TDA* tda = nullptr;
        if (!list.empty() && files_.GetDataAccess(list[0].Session, tda) && tda &&
            list[0].Channel >= 0)
            index = baseChan_->findText(ui::ToQString(tda->GetChannelName(list[0].Channel)),
                                        Qt::MatchExactly);
        baseChan_->setCurrentIndex(index);
    }
    const QSignalBlocker quiet(plottedChan_);
    plottedChan_->clear();
    for (const std::string& item : edit_.PlottedItems(plot, files_))
        plottedChan_->addItem(ui::ToQString(item));
    // With no current row, the next click on any row counts as a change and reaches
    // PlottedChanClick, even at the position just removed.
    plottedChan_->setCurrentRow(-1);
}

void TOverlayEd::FileListClick()
{
    FillGroups();
    FillChannelLists();
}

void TOverlayEd::OPGroupBoxChange()
{
    FillChannelLists();
}

void TOverlayEd::PlotNumClick()
{
    ShowPlotted();
}

// Rows below 0 arrive when the list loses its current row. The bounds check must come before the
// row is used as an index into available_.
void TOverlayEd::AvailChanClick(int row)
{
    if (row < 0 || size_t(row) >= available_.size())
        return;
    edit_.Add(ChosenPlot(), PlotEntry{SelectedSession(), available_[size_t(row)].second});
    ShowPlotted();
}

void TOverlayEd::AddAllBtnClick()
{
    // Adds what the list shows now, so the group filter also limits what this button adds.
    edit_.AddAll(ChosenPlot(), SelectedSession(), available_);
    ShowPlotted();
}

// A click on a plotted channel removes it. The row goes to edit_ unchanged, so the list must show
// the items in the order PlottedItems returns them.
void TOverlayEd::PlottedChanClick(int row)
{
    if (row < 0)
        return;
    edit_.Remove(ChosenPlot(), row);
    ShowPlotted();
}

void TOverlayEd::RemoveAllBtnClick()
{
    edit_.RemoveAll(ChosenPlot());
    ShowPlotted();
}

void TOverlayEd::BaseChanComboChange(int index)
{
    // base_ is indexed by combo row; FillChannelLists fills both together.
    if (index < 0 || size_t(index) >= base_.size())
        return;
    edit_.SetBase(ChosenPlot(), base_[size_t(index)].second);
    ShowPlotted();
}

void TOverlayEd::AFileClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Open data File"));
    dialog.SetFilter(QStringLiteral("Logger Setups (*.stu)|*.stu|Data Files (*.stf)|*.stf"));
    dialog.SetFilterIndex(2);
    std::string folder;
    logmodel::RegString(logmodel::ProgramName, "Dir", "Data", folder, false);
    dialog.SetFolder(ui::ToQString(folder));
    // The file dialog runs its own event loop, in which this editor may be destroyed. The guarded
    // pointer shows that before a member is touched.
    QPointer<TOverlayEd> self(this);
    if (!dialog.Execute(this) || !self)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    logmodel::SessionHandle session = -1;
    const bool opened =
        logmodel::OpenDataFile(ui::FromQString(dialog.FileName()), session, "", false);
    // This is a static call placed before the check on self, so the wait cursor goes away even if
    // the editor is gone or the file failed to open.
    QApplication::restoreOverrideCursor();
    if (!self || !opened)
        return;
    // Recording the session as held lets done give its use back if the edit is cancelled.
    edit_.AddHeldFile(session);
    FillFileList();
    {
        const QSignalBlocker quiet(fileList_);
        // Selects the last row, where the new file is expected, and then refills groups and
        // channels for it. The plotted list needs no refresh, as no plot has changed.
        fileList_->setCurrentRow(fileList_->count() - 1);
    }
    FillGroups();
    FillChannelLists();
}

void TOverlayEd::OverlayClick()
{
    accept();
}

void TOverlayEd::CancelClick()
{
    reject();
}

// Takes come before releases, so a file named in both lists would not lose its last use in
// between. Opening by name is what adds a use; the handle and the result of that call are ignored.
void ApplyOverlayUses(logmodel::DataFileLookup& files, const OverlayEdit::Uses& uses)
{
    for (int32_t session : uses.Take) {
        logmodel::SessionHandle again = -1;
        logmodel::OpenDataFile(files.GetDataFileName(session), again, "", false);
    }
    for (int32_t session : uses.Release)
        files.CloseDataFile(session);
}

// accept and reject both end here, as do Escape and the window's close button, which QDialog turns
// into a reject. The uses are settled before the base call, so whoever reacts to the finished
// signal finds the file table up to date.
void TOverlayEd::done(int result)
{
    if (result == QDialog::Accepted) {
        ApplyOverlayUses(files_, edit_.UsesOnOk());
    } else {
        // So a cancelled edit leaves no file open for good.
        for (int32_t session : edit_.ReleasesOnCancel())
            files_.CloseDataFile(session);
    }
    QDialog::done(result);
}

} // namespace qyr::graphs
