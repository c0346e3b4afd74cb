/*
 * Edits a library of named equations as a list of rows, rows_, which the grid mirrors. OpenLibrary
 * or NewLibrary fills the rows and opens two sessions, library_ and setup_, where -1 stands for
 * none; the setup supplies channel names to the equation editor. Changes touch only rows_ and
 * clear saved_, until SaveTo builds a new session from the rows and puts it in the place of
 * library_. Closing goes through done and FormCloseQuery, which saves what is still unsaved and
 * closes the sessions.
 */
#include "logprog/shell/TMathsLib.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/MathsLibrary.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/shell/TMathsEdit.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qyr::logshell {

using namespace logmodel;

namespace {

// The order matches the header labels set in the constructor.
enum Column
{
    NameColumn,
    EquationColumn,
    EditColumn,
};

// Orders names without regard to case, so "Speed" and "speed" count as equal. The casts are needed
// because tolower is undefined for negative char values other than EOF.
bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

TMathsLib::TMathsLib(LogSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings)
{
    // Paired with FreeVelmora in the destructor, which closes the sessions first.
    LoadVelmora();
    setObjectName("MathsLib");
    setWindowTitle("Maths Library");

    auto* group = new QGroupBox("Equations", this);
    EquationGrid = new QTableWidget(0, 3, group);
    EquationGrid->setObjectName("EquationGrid");
    EquationGrid->setHorizontalHeaderLabels({"Name", "Equation", "Edit"});
    EquationGrid->verticalHeader()->hide();
    EquationGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    EquationGrid->setEditTriggers(QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
    EquationGrid->setColumnWidth(NameColumn, 140);
    EquationGrid->horizontalHeader()->setSectionResizeMode(EquationColumn, QHeaderView::Stretch);
    EquationGrid->setColumnWidth(EditColumn, 50);
    NoEquations = new QLabel("No Equations have been created", group);
    NoEquations->setObjectName("NoEquations");
    NoEquations->setStyleSheet("color: red");
    NoEquations->setAlignment(Qt::AlignCenter);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(EquationGrid);
    groupLayout->addWidget(NoEquations);

    AddEq = new QPushButton("Add", this);
    AddEq->setObjectName("AddEq");
    DelEq = new QPushButton("Delete", this);
    DelEq->setObjectName("DelEq");
    SaveBtn = new QPushButton("Save", this);
    SaveBtn->setObjectName("SaveBtn");
    CloseBtn = new QPushButton("Close", this);
    CloseBtn->setObjectName("CloseBtn");
    for (auto* b : {AddEq, DelEq, SaveBtn, CloseBtn})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddEq);
    buttons->addWidget(DelEq);
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(560, 340);

    connect(AddEq, &QPushButton::clicked, this, [this] { AddEqClick(); });
    connect(DelEq, &QPushButton::clicked, this, [this] { DelEqClick(); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    // itemChanged also fires when the code itself sets items; filling_ keeps those from being
    // taken as a rename by the user.
    connect(EquationGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_ && item->column() == NameColumn)
            EditBoxExit(item->row(), ui::FromQString(item->text()));
    });
    FillGrid();
}

TMathsLib::~TMathsLib()
{
    // QDialog's destructor deletes the children after this one: what they signal then (a field
    // losing the focus, the grid's current cell) must not reach this part of the form.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    CloseSessions();
    FreeVelmora();
}

// Can be called repeatedly: the ids go back to -1, so the destructor closes nothing twice after
// FormCloseQuery has been here.
void TMathsLib::CloseSessions()
{
    if (library_ >= 0)
        vlm::CloseSession(library_);
    if (setup_ >= 0)
        vlm::CloseSession(setup_);
    library_ = setup_ = -1;
}

bool TMathsLib::OpenSetup(const std::string& setup)
{
    return vlm::OpenSession(setup, setup_);
}

// Every failure ends with both sessions closed and a message. The rows are read last, once library
// and setup have both passed their checks, so a failed call does not replace the rows already
// shown.
bool TMathsLib::OpenLibrary(const std::string& library, const std::string& setup)
{
    CloseSessions();
    if (!vlm::OpenSession(library, library_)) {
        // Set back so that CloseSessions does not try to close a session that never opened.
        library_ = -1;
        ErrorBox(vlm::OpenFailure(library));
        return false;
    }
    if (!IsMathsLibrary(library_)) {
        ErrorBox("This is not a maths library\n" + library);
        CloseSessions();
        return false;
    }
    fileName_ = library;
    if (!OpenSetup(setup)) {
        setup_ = -1;
        ErrorBox("Unable to find logger setup file");
        CloseSessions();
        return false;
    }
    setWindowTitle(ui::ToQString("Maths Library - " + library));
    vlm::SetDefaultSession(library_);
    vlm::GotoRoot(setup_);
    if (!IsLoggerSetup(setup_)) {
        ErrorBox("Logger setup is invalid");
        CloseSessions();
        return false;
    }
    rows_ = ReadMathsLibrary(library_);
    saved_ = true;
    changed_ = false;
    FillGrid();
    return true;
}

// Shows no message of its own. If only the setup fails, the result is false but the new library
// session stays open with an empty list.
bool TMathsLib::NewLibrary(const std::string& setup)
{
    CloseSessions();
    if (!vlm::NewSession(library_)) {
        library_ = -1;
        return false;
    }
    vlm::SetDefaultSession(library_);
    fileName_.clear();
    setWindowTitle("Maths Library - New Maths Library");
    rows_.clear();
    saved_ = true;
    changed_ = false;
    FillGrid();
    if (!OpenSetup(setup)) {
        setup_ = -1;
        return false;
    }
    vlm::GotoRoot(setup_);
    return IsLoggerSetup(setup_);
}

// Rebuilds all rows from rows_. With none left the label takes the grid's place, and Delete and
// Save are disabled.
void TMathsLib::FillGrid()
{
    filling_ = true;
    EquationGrid->setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < EquationGrid->rowCount(); ++row)
        ShowRow(row);
    filling_ = false;
    const bool any = !rows_.empty();
    EquationGrid->setVisible(any);
    NoEquations->setVisible(!any);
    DelEq->setEnabled(any);
    SaveBtn->setEnabled(any);
}

void TMathsLib::ShowRow(int row)
{
    // The earlier value is restored rather than false, because FillGrid calls this in a loop and
    // its own guard must last until the final row.
    const bool wasFilling = filling_;
    filling_ = true;
    const TMaths& maths = rows_[size_t(row)];
    EquationGrid->setItem(row, NameColumn, new QTableWidgetItem(ui::ToQString(maths.Name)));
    auto* equation = new QTableWidgetItem(ui::ToQString(EquationCellText(maths.Elements)));
    equation->setFlags(equation->flags() & ~Qt::ItemIsEditable);
    EquationGrid->setItem(row, EquationColumn, equation);
    auto* edit = new QTableWidgetItem;
    edit->setFlags(edit->flags() & ~Qt::ItemIsEditable);
    EquationGrid->setItem(row, EditColumn, edit);
    auto* button = new QPushButton("(...)");
    button->setObjectName(QString("EllipsisBtn%1").arg(row));
    connect(button, &QPushButton::clicked, this, [this, button] {
        // The row the button stands in now (rows above may have gone).
        for (int r = 0; r < EquationGrid->rowCount(); ++r)
            if (EquationGrid->cellWidget(r, EditColumn) == button)
                EllipsisBtnClick(r);
    });
    // The grid owns the button from here on and disposes of the one it replaces.
    EquationGrid->setCellWidget(row, EditColumn, button);
    filling_ = wasFilling;
}

// saved_ is cleared by any change and is what FormCloseQuery looks at. changed_ is set only by a
// new name or an edited equation, not by adding or deleting a row.
void TMathsLib::Modified(bool equationEdited)
{
    saved_ = false;
    if (equationEdited)
        changed_ = true;
}

// An unchanged name returns early, so opening a name cell and leaving it does not mark the library
// as modified.
void TMathsLib::EditBoxExit(int row, const std::string& name)
{
    if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[size_t(row)].Name == name)
        return;
    rows_[size_t(row)].Name = name;
    Modified(true);
}

// Offers the setup's channels and the names of the other rows; the row itself is left out, so an
// equation is not offered its own name. Without a valid setup only the other rows remain.
void TMathsLib::EllipsisBtnClick(int row)
{
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    std::vector<std::string> outputs;
    if (setup_ >= 0) {
        vlm::GotoRoot(setup_);
        if (IsLoggerSetup(setup_))
            outputs = SetupChannelNames(setup_);
    }
    for (size_t r = 0; r < rows_.size(); ++r)
        if (int(r) != row)
            outputs.push_back(rows_[r].Name);
    // Names that differ only in case keep their order: channels before equations.
    std::stable_sort(outputs.begin(), outputs.end(), LessNoCase);

    QPointer<TMathsLib> self(this);
    TMathsEdit edit(rows_[size_t(row)], outputs, this);
    const int result = ui::ExecModal(edit);
    // The modal loop lets other events run, so both the form and the row are checked again before
    // rows_ is written.
    if (!self || result != ui::mrOk || row >= static_cast<int>(rows_.size()))
        return;
    TakeEditedEquation(rows_[size_t(row)], edit.Result());
    ShowRow(row);
    Modified(true);
}

// A new row starts with no name, auto range on, and 0 to 65535 as its stored limits. The grid is
// refilled first, because the new cell must exist before it can become current: the third equation
// is row 2.
void TMathsLib::AddEqClick()
{
    TMaths row;
    row.AutoRange = 1;
    row.Maximum = 65535;
    rows_.push_back(row);
    FillGrid();
    EquationGrid->setCurrentCell(static_cast<int>(rows_.size()) - 1, NameColumn);
    Modified(false);
}

// With no current cell the row is -1 and nothing happens. Refilling renumbers the rows and their
// buttons.
void TMathsLib::DelEqClick()
{
    const int row = EquationGrid->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    rows_.erase(rows_.begin() + row);
    FillGrid();
    Modified(false);
}

// The old library session is closed only after the new one has been saved. A failure therefore
// leaves library_, fileName_ and saved_ as they were, and only the half-finished session is
// closed.
bool TMathsLib::SaveTo(const std::string& fileName)
{
    SessionHandle built = -1;
    // One atomic write: the library writes a temporary file and renames it over the old one.
    if (!BuildLibrary(rows_, built) || !vlm::SaveSession(fileName, built)) {
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        if (built >= 0)
            vlm::CloseSession(built);
        return false;
    }
    if (library_ >= 0)
        vlm::CloseSession(library_);
    library_ = built;
    vlm::SetDefaultSession(library_);
    fileName_ = fileName;
    saved_ = true;
    setWindowTitle(ui::ToQString("Maths Library - " + fileName));
    std::string folder = std::filesystem::path(fileName).parent_path().string();
    std::string library = fileName;
    // SaveAs starts from these two values the next time it is opened.
    settings_.mathsLibrary = library;
    settings_.mathsDir = folder;
    RegString(ProgramName, "Dir", "Maths", folder, true);
    RegString(ProgramName, "Maths", "Library", library, true);
    return true;
}

// Tells a cancel from a failed save, because FormCloseQuery closes after the first but not after
// the second. The dialog takes the folder separately, so only the last part of the stored path is
// offered as the file name.
TMathsLib::SaveResult TMathsLib::SaveAs()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle("Save maths library");
    dialog.SetFilter("Maths Libraries|*.mth");
    dialog.SetDefaultExtension("mth");
    dialog.SetFolder(ui::ToQString(settings_.mathsDir));
    dialog.SetFileName(
        ui::ToQString(std::filesystem::path(settings_.mathsLibrary).filename().string()));
    QPointer<TMathsLib> self(this);
    if (!dialog.Execute(this) || !self)
        return SaveResult::Cancelled;
    return SaveTo(ui::FromQString(dialog.FileName())) ? SaveResult::Saved : SaveResult::Failed;
}

// Asks for a file name each time; only FormCloseQuery writes back to fileName_ without asking.
bool TMathsLib::SaveBtnClick()
{
    if (rows_.empty())
        return false;
    return SaveAs() == SaveResult::Saved;
}

// True lets the form close. A library that has a file is written back to it without a question,
// even when its last row was deleted, while a new library without rows has nothing to save and
// just closes.
bool TMathsLib::FormCloseQuery()
{
    if (!saved_) {
        if (fileName_.empty()) {
            // A new library: the save dialog. A cancel drops the changes; a failed save keeps
            // them and the editor, so closing asks again.
            if (!rows_.empty()) {
                QPointer<TMathsLib> self(this);
                const SaveResult result = SaveAs();
                if (!self || result == SaveResult::Failed)
                    return false;
            }
        } else if (!SaveTo(fileName_)) {
            return false;
        }
    }
    CloseSessions();
    return true;
}

void TMathsLib::CloseBtnClick()
{
    done(ui::mrOk);
}

// QDialog's accept and reject, and so Escape, end up here too, which gives every way of closing
// the same save step. The argument is ignored: the form always closes with mrOk.
void TMathsLib::done(int)
{
    if (closing_)
        return;
    // The save dialog and error boxes run event loops in which another close request can arrive;
    // the flag drops it.
    closing_ = true;
    const bool canClose = FormCloseQuery();
    closing_ = false;
    if (canClose)
        QDialog::done(ui::mrOk);
}

// The event is refused because done hides the form itself, and only if FormCloseQuery agrees.
void TMathsLib::closeEvent(QCloseEvent* event)
{
    event->ignore();
    done(ui::mrOk);
}

} // namespace qyr::logshell
