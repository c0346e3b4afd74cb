/*
 * Shows a grid with a row number and a file name in each row, and moves one combo box from row to
 * row to pick the file. files_ holds session and name pairs copied from the open-file table, while
 * choices_ holds an index into files_ for each row, or -1 for none. SetRowCount sizes the rows and
 * FillFileList loads the names, in either order; GetSessions then turns the indices into sessions.
 * A pick goes from the combo box through FileListChange into choices_, and ShowRow writes the name
 * into the cell.
 */
#include "logprog/graphs/TTempOverSel.h"

#include "logprog/graphs/GraphHost.h"

#include "logprog/model/DFMgr.h"

#include "platform/ui/Text.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::graphs {

TTempOverSel::TTempOverSel(GraphHost* frame, QWidget* parent) : QDialog(parent), frame_(frame)
{
    setObjectName(QStringLiteral("TTempOverSel"));
    setWindowTitle(QStringLiteral("Templated Overlay Files"));
    SelFiles = new QTableWidget(0, 2, this);
    SelFiles->setObjectName(QStringLiteral("SelFiles"));
    SelFiles->horizontalHeader()->hide();
    SelFiles->verticalHeader()->hide();
    SelFiles->setColumnWidth(0, 20);
    SelFiles->setColumnWidth(1, 160);
    SelFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    SelFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileList = new QComboBox(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->hide();
    AFile = new QPushButton(QStringLiteral("Add File"), this);
    AFile->setObjectName(QStringLiteral("AFile"));
    AFile->setEnabled(frame_ != nullptr);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AFile);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SelFiles);
    layout->addLayout(buttons);
    resize(220, 200);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(AFile, &QPushButton::clicked, this, [this] { AFileClick(); });
    connect(SelFiles, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { SelFilesNewSelection(row); });
    // activated comes only from a pick by the user, so setting the index in code is not taken for
    // a choice.
    connect(FileList, &QComboBox::activated, this, [this](int index) { FileListChange(index); });
}

TTempOverSel::~TTempOverSel()
{
    // FormDestroy: both lists emptied.
    files_.clear();
    choices_.clear();
}

void TTempOverSel::FillFileList()
{
    // choices_ is left alone here: its indices are read against the new list, and one past its end
    // shows as blank.
    files_.clear();
    for (const logmodel::TDMS& entry : logmodel::DataFileTable())
        files_.emplace_back(entry.Session,
                            std::filesystem::path(entry.FileName).filename().string());
    const QSignalBlocker quiet(FileList);
    FileList->clear();
    for (const auto& [session, name] : files_)
        FileList->addItem(ui::ToQString(name));
    for (int r = 0; r < int(choices_.size()); ++r)
        ShowRow(r);
    // Places the editor again with the new names; with no current row the argument is -1, which
    // hides it.
    SelFilesNewSelection(SelFiles->currentRow());
}

void TTempOverSel::SetRowCount(int n)
{
    // choices_ is sized before the grid, because selection signals from the grid look rows up in
    // it. A negative n gives no rows.
    choices_.assign(size_t(std::max(0, n)), -1);
    SelFiles->setRowCount(int(choices_.size()));
    for (int r = 0; r < int(choices_.size()); ++r) {
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setTextAlignment(Qt::AlignCenter);
        SelFiles->setItem(r, 0, number);
        ShowRow(r);
    }
    if (!choices_.empty())
        SelFiles->setCurrentCell(0, 1);
}

void TTempOverSel::GetSessions(std::vector<int32_t>& fileMap) const
{
    // Rows start at -1 and are overwritten only for a valid index: with sessions 4 and 7 and
    // choices 1 and -1, the map becomes 7, -1.
    fileMap.assign(choices_.size(), -1);
    for (size_t r = 0; r < choices_.size(); ++r) {
        const int choice = choices_[r];
        if (choice >= 0 && size_t(choice) < files_.size())
            fileMap[r] = files_[size_t(choice)].first;
    }
}

void TTempOverSel::ShowRow(int row)
{
    const int choice = choices_.at(size_t(row));
    const QString name = choice >= 0 && size_t(choice) < files_.size()
                             ? ui::ToQString(files_[size_t(choice)].second)
                             : QString();
    // SetRowCount creates items for column 0 only, so the first call for a row has to create the
    // name cell.
    if (QTableWidgetItem* cell = SelFiles->item(row, 1))
        cell->setText(name);
    else
        SelFiles->setItem(row, 1, new QTableWidgetItem(name));
}

void TTempOverSel::SelFilesNewSelection(int row)
{
    if (row < 0 || row >= int(choices_.size())) {
        FileList->hide();
        return;
    }
    // The combo box is the selected cell's editor; the grid keeps owning it across rows.
    FileList->setParent(SelFiles->viewport());
    // visualRect answers in viewport coordinates, which is why the box is a child of the viewport.
    // Changing a widget's parent hides it, hence the show() below.
    FileList->setGeometry(SelFiles->visualRect(SelFiles->model()->index(row, 1)));
    const QSignalBlocker quiet(FileList);
    FileList->setCurrentIndex(choices_[size_t(row)]);
    FileList->show();
}

void TTempOverSel::FileListChange(int index)
{
    const int row = SelFiles->currentRow();
    if (row < 0 || row >= int(choices_.size()))
        return;
    choices_[size_t(row)] = index >= 0 && size_t(index) < files_.size() ? index : -1;
    ShowRow(row);
}

void TTempOverSel::AFileClick()
{
    if (!frame_)
        return;
    const QString fileName = frame_->ChooseDataFile(*this, QStringLiteral("Open data File"));
    if (fileName.isEmpty())
        return;
    // Override cursors stack, so each path from here must reach the restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    logmodel::SessionHandle session = -1;
    const logmodel::LogSettings& settings = frame_->Settings();
    const bool opened = logmodel::OpenDataFile(QFile::encodeName(fileName).toStdString(), session,
                                               settings.mathsLibrary, settings.mathsOnOpen);
    // When opening fails, the list and the rows' choices stay as they were.
    if (opened)
        FillFileList();
    QApplication::restoreOverrideCursor();
}

} // namespace qyr::graphs
