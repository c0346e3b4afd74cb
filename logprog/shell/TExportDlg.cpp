/*
 * Lets the user pick channels by moving items between two sorted lists, then writes them as a text
 * export or as an abstract. An item carries its channel number as user data and its name as text;
 * the text export reads the numbers and the abstract reads the names. FillSourceList needs Session
 * to be set, and SetAbstractMode switches the labels and the writer that OKBtnClick calls. Both
 * writers ask for a file name first, build a request from the lists and radio buttons, and show an
 * error box if writing fails.
 */
#include "logprog/shell/TExportDlg.h"

#include "logprog/model/Abstract.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/TextExport.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::logshell {

using namespace logmodel;

namespace {

// The order must match RatePeriods, since ExportStep uses the position in the combo box to look up
// the period. A name added or moved here without the same change there would export at the wrong
// rate.
constexpr const char* RateNames[] = {
    "1kHz",       "500Hz",      "200Hz",    "100Hz",     "50Hz",      "20Hz",
    "10Hz",       "5Hz",        "2Hz",      "1 second",  "2 seconds", "5 seconds",
    "10 seconds", "30 seconds", "1 minute", "2 minutes", "5 minutes"};

// Sorting places an added item by its text, so moved channels need no insert position. It also
// means the exported channels are read in name order, not in the order they were chosen.
QListWidget* MakeList(QWidget* parent, const char* name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSortingEnabled(true);
    return list;
}

// Decodes with Qt's file name encoding, the counterpart of the encodeName calls that turn the
// chosen name back into bytes for the writers.
QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// The hourglass for the length of a write.
struct WaitCursor
{
    // Qt keeps override cursors on a stack, so this one needs exactly one restore. The destructor
    // gives it, even when the write throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

std::string ExportTitle(const std::string& dataFile)
{
    return std::filesystem::path(dataFile).filename().string();
}

TExportDlg::TExportDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("TExportDlg");
    setWindowTitle("Export data from");

    auto* srcLabel = new QLabel("Available Channels", this);
    // Kept as a member, unlike the source label, because abstract mode changes its text.
    DstLabel = new QLabel("Exported Channels", this);
    DstLabel->setObjectName("DstLabel");
    SrcList = MakeList(this, "SrcList");
    DstList = MakeList(this, "DstList");
    IncludeBtn = new QPushButton(">", this);
    IncludeBtn->setObjectName("IncludeBtn");
    IncAllBtn = new QPushButton(">>", this);
    IncAllBtn->setObjectName("IncAllBtn");
    ExcludeBtn = new QPushButton("<", this);
    ExcludeBtn->setObjectName("ExcludeBtn");
    ExAllBtn = new QPushButton("<<", this);
    ExAllBtn->setObjectName("ExAllBtn");
    // The exported list starts empty, so there is nothing to move back yet; SetButtons takes over
    // after the first move.
    ExcludeBtn->setEnabled(false);
    ExAllBtn->setEnabled(false);
    connect(IncludeBtn, &QPushButton::clicked, this, [this] { IncludeBtnClick(); });
    connect(IncAllBtn, &QPushButton::clicked, this, [this] { IncAllBtnClick(); });
    connect(ExcludeBtn, &QPushButton::clicked, this, [this] { ExcludeBtnClick(); });
    connect(ExAllBtn, &QPushButton::clicked, this, [this] { ExAllBtnClick(); });
    // A double click makes the item current, and the current item is the one the button's handler
    // moves.
    connect(SrcList, &QListWidget::itemDoubleClicked, this, [this] { IncludeBtnClick(); });
    connect(DstList, &QListWidget::itemDoubleClicked, this, [this] { ExcludeBtnClick(); });

    DumpRange = new QGroupBox("Export data range", this);
    DumpRange->setObjectName("DumpRange");
    // Radio buttons exclude each other within one parent, so the range and the value format need
    // separate group boxes to be chosen independently.
    EntireRun = new QRadioButton("Entire run time", DumpRange);
    EntireRun->setObjectName("EntireRun");
    EntireRun->setChecked(true);
    ZoomArea = new QRadioButton("Current zoom area", DumpRange);
    ZoomArea->setObjectName("ZoomArea");
    auto* range = new QVBoxLayout(DumpRange);
    range->addWidget(EntireRun);
    range->addWidget(ZoomArea);

    DumpAs = new QGroupBox("Export data as", this);
    DumpAs->setObjectName("DumpAs");
    RawValues = new QRadioButton("Raw", DumpAs);
    RawValues->setObjectName("RawValues");
    RealValues = new QRadioButton("Real", DumpAs);
    RealValues->setObjectName("RealValues");
    RealValues->setChecked(true);
    auto* as = new QVBoxLayout(DumpAs);
    as->addWidget(RawValues);
    as->addWidget(RealValues);

    RRLabel = new QLabel("Restrict rate to:", this);
    RestrictRate = new QComboBox(this);
    RestrictRate->setObjectName("RestrictRate");
    // This entry takes index 0 and has no period of its own, which shifts the named rates to start
    // at index 1.
    RestrictRate->addItem("Fastest (default)");
    for (const char* name : RateNames)
        RestrictRate->addItem(name);
    RestrictRate->setCurrentIndex(0);

    OKBtn = new QPushButton("Export", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn})
        moves->addWidget(b);
    moves->addStretch();
    auto* lists = new QGridLayout;
    lists->addWidget(srcLabel, 0, 0);
    lists->addWidget(DstLabel, 0, 2);
    lists->addWidget(SrcList, 1, 0);
    lists->addLayout(moves, 1, 1);
    lists->addWidget(DstList, 1, 2);
    auto* options = new QHBoxLayout;
    options->addWidget(DumpRange);
    options->addWidget(DumpAs);
    auto* rate = new QHBoxLayout;
    rate->addWidget(RRLabel);
    rate->addWidget(RestrictRate);
    rate->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(options);
    layout->addLayout(rate);
    layout->addLayout(buttons);
    resize(520, 420);
}

// Lists the outputs of the session's data under their channel names. Without data access the list
// stays empty.
void TExportDlg::FillSourceList()
{
    SrcList->clear();
    TDA* tda = nullptr;
    if (!GetDataAccess(Session, tda) || !tda)
        return;
    for (int32_t c = 0; c < static_cast<int32_t>(tda->Outputs.size()); ++c) {
        auto* item = new QListWidgetItem(QString::fromStdString(tda->GetChannelName(c)));
        // Sorting separates the row from the channel number, so the number has to travel with the
        // item, also when it moves to the other list.
        item->setData(Qt::UserRole, c);
        SrcList->addItem(item);
    }
    SetButtons();
}

// Hides the raw or real choice and the rate, which the abstract request does not take. The range
// stays visible because Abstract reads it. Nothing here switches back to text export.
void TExportDlg::SetAbstractMode()
{
    AbstractMode = true;
    DumpRange->setTitle("Abstract data range");
    DstLabel->setText("Abstracted Channels");
    OKBtn->setText("Abstract");
    DumpAs->hide();
    RRLabel->hide();
    RestrictRate->hide();
}

// The states follow from the item counts, so this has to run after items are added or moved.
void TExportDlg::SetButtons()
{
    IncludeBtn->setEnabled(SrcList->count() > 0);
    IncAllBtn->setEnabled(SrcList->count() > 0);
    ExcludeBtn->setEnabled(DstList->count() > 0);
    ExAllBtn->setEnabled(DstList->count() > 0);
}

// Moves either the whole list or just its current item, even if several are selected. takeItem
// gives up the list's ownership and addItem hands it to the other list, so the same item lives on
// with its channel number.
void TExportDlg::Move(QListWidget& from, QListWidget& to, bool all)
{
    if (all) {
        // Taking row 0 repeatedly works because the remaining rows move up; a rising index would
        // skip items.
        while (from.count() > 0)
            to.addItem(from.takeItem(0));
        from.setFocus();
        SetButtons();
        return;
    }
    QListWidgetItem* focused = from.currentItem();
    if (!focused)
        return;
    // The first selected position is selected again once the entry is gone.
    int first = from.row(focused);
    // Has to run before the item is taken, since removal changes the rows and the selection. With
    // B and C selected in A, B, C and C current, first becomes 1, so B is selected after C has
    // gone.
    for (int i = 0; i < from.count(); ++i) {
        if (from.item(i)->isSelected()) {
            first = i;
            break;
        }
    }
    to.addItem(from.takeItem(from.row(focused)));
    from.setFocus();
    if (from.count() > 0) {
        from.clearSelection();
        // When the last of three items was moved, first is 2 but the highest remaining row is 1,
        // so the clamp selects that one.
        from.setCurrentRow(std::clamp(first, 0, from.count() - 1));
    }
    SetButtons();
}

void TExportDlg::IncludeBtnClick()
{
    Move(*SrcList, *DstList, false);
}
void TExportDlg::ExcludeBtnClick()
{
    Move(*DstList, *SrcList, false);
}
void TExportDlg::IncAllBtnClick()
{
    Move(*SrcList, *DstList, true);
}
void TExportDlg::ExAllBtnClick()
{
    Move(*DstList, *SrcList, true);
}

// Index 1 reads RatePeriods[0]. Index 0, no selection or an index past the table gives the fastest
// period, raised to at least 1 so that the step cannot be zero or negative.
int32_t TExportDlg::ExportStep() const
{
    const int index = RestrictRate->currentIndex();
    if (index <= 0 || index > static_cast<int>(RatePeriods.size()))
        return std::max(1, FastestPeriod);
    return RatePeriods[size_t(index - 1)];
}

std::string TExportDlg::DataFileName() const
{
    return GetDataFileName(Session);
}

// The dialog is accepted after either writer returns, so it also closes when the file dialog was
// cancelled or the write failed.
void TExportDlg::OKBtnClick()
{
    if (AbstractMode)
        Abstract();
    else
        TextExport();
    accept();
}

// Asks for the file before touching the data, so a cancel costs nothing. The suggested name and
// folder come from the session's data file.
void TExportDlg::TextExport()
{
    const std::string source = DataFileName();
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle("Export data");
    dialog.SetFolder(FromFileName(std::filesystem::path(source).parent_path().string()));
    dialog.SetFileName(QString::fromStdString("Exported from " + FileTitle(source)));
    dialog.SetDefaultExtension("txt");
    dialog.SetFilter("Export Files (*.txt,*.exi,*.exd)|*.txt;*.exi;*.exd");
    if (!dialog.Execute(this))
        return;
    TDA* tda = nullptr;
    if (!GetDataAccess(Session, tda) || !tda)
        return;
    TextExportRequest request;
    // Channels are passed by the number stored in the item, so two channels with the same name
    // remain distinct.
    for (int i = 0; i < DstList->count(); ++i)
        request.channels.push_back(DstList->item(i)->data(Qt::UserRole).toInt());
    request.step = ExportStep();
    request.raw = RawValues->isChecked();
    if (ZoomArea->isChecked()) {
        request.start = ZoomStart;
        request.end = ZoomEnd;
    } else {
        // The entire run sets just the end; the start keeps the request's initial value.
        request.end = GetRunTime(Session);
    }
    std::string error;
    bool written = false;
    {
        // The inner scope restores the cursor before the error box opens, so the user does not
        // answer it under an hourglass.
        WaitCursor wait;
        written = WriteTextExport(QFile::encodeName(dialog.FileName()).toStdString(), *tda, request,
                                  error);
    }
    if (!written)
        ErrorBox(error);
}

// Works like TextExport but identifies channels by name and hands over the session itself.
void TExportDlg::Abstract()
{
    const std::string source = DataFileName();
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle("Abstract data");
    dialog.SetFolder(FromFileName(std::filesystem::path(source).parent_path().string()));
    dialog.SetFileName(QString::fromStdString("Abstract from " + FileTitle(source)));
    dialog.SetDefaultExtension("stf");
    dialog.SetFilter("Data Files (*.stf)|*.stf");
    if (!dialog.Execute(this))
        return;
    AbstractRequest request;
    for (int i = 0; i < DstList->count(); ++i)
        request.channels.push_back(DstList->item(i)->text().toStdString());
    // The zoom limits are filled in either way; this flag records whether the user chose the zoom
    // area.
    request.zoom = ZoomArea->isChecked();
    request.zoomStart = ZoomStart;
    request.zoomEnd = ZoomEnd;
    std::string error;
    bool written = false;
    {
        WaitCursor wait;
        written = WriteAbstract(Session, QFile::encodeName(dialog.FileName()).toStdString(),
                                request, error);
    }
    if (!written)
        ErrorBox(error);
    // Reads the channels back from the request after the write, and does so even when the write
    // failed.
    ShowReferencedChannels(request.channels);
}

// A name already in the exported list is skipped, which also prevents duplicates. One still on
// offer is moved with its channel number, and one found in neither list gets a new item.
void TExportDlg::ShowReferencedChannels(const std::vector<std::string>& channels)
{
    // The channels the abstract followed join the chosen ones, so the list shows what it took.
    for (const std::string& name : channels) {
        const QString text = QString::fromStdString(name);
        if (!DstList->findItems(text, Qt::MatchExactly).isEmpty())
            continue;
        const auto offered = SrcList->findItems(text, Qt::MatchExactly);
        if (!offered.isEmpty()) {
            DstList->addItem(SrcList->takeItem(SrcList->row(offered.front())));
            continue;
        }
        TDA* tda = nullptr;
        // Without data access the new item stores -1 as its channel number; its name is still
        // shown.
        const int32_t channel = GetDataAccess(Session, tda) && tda ? tda->FindChannel(name) : -1;
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, channel);
        DstList->addItem(item);
    }
    SetButtons();
}

} // namespace qyr::logshell
