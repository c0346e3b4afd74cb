/*
 * Shows the filter table as a two-column grid and writes each edit straight into an open Velmora
 * session. Row n is the n-th Equation plus the n-th Channel of that session, so adding and
 * deleting must treat both alike. The vlm calls work from a cursor kept in the session, so methods
 * start from the root and return to it. A combo box and a number field float over the current
 * cell, and editRow_ says which row they write to. Edits set modified_; done() runs FormClose,
 * which saves and closes the session before the dialog may go.
 */
#include "logprog/shell/TFilterForm.h"

#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/MathsEquation.h"
#include "logprog/model/MathsLibrary.h"
#include "logprog/model/ValidateSetup.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qyr::logshell {

using namespace logmodel;
using namespace logmodel::dataitems;

namespace {

// The width a new filter starts with, and the one reported for a row whose width token cannot be
// opened.
constexpr double DefaultWidth = 5.0;

// Opens the index-th child of type below the root's item (type, item); the cursor stays there.
bool OpenChild(SessionHandle s, uint16_t type, int item, uint16_t childType, int child)
{
    // Each step moves the cursor from which the next one starts. A failure can leave it part way
    // down, so callers return to the root whatever the result.
    return vlm::GotoRoot(s) && vlm::OpenItem(type, item, s) && vlm::OpenItem(childType, child, s);
}

// Inserts one block of the type at the cursor and opens it, so the caller's next Put calls write
// into the new item. The caller leaves it by CloseItem or GotoRoot before adding a sibling.
bool AddChild(uint16_t type, SessionHandle s)
{
    return vlm::InsertItemBlocks(type, 1, s) && vlm::OpenItem(type, 65535, s);
}

} // namespace

std::string FilterTableFile(const std::string& programDir)
{
    return (std::filesystem::path(programDir) / "QyrFilter.mth").string();
}

TFilterForm::TFilterForm(const std::string& programDir, QWidget* parent)
    : QDialog(parent), fileName_(FilterTableFile(programDir))
{
    // Must come before the session calls at the end of the constructor; the destructor's
    // FreeVelmora balances it.
    LoadVelmora();
    setObjectName("FilterForm");
    setWindowTitle("FilterForm");

    EquationGrid = new QTableWidget(0, 2, this);
    EquationGrid->setObjectName("EquationGrid");
    EquationGrid->setHorizontalHeaderLabels({"Channel", "Filter Width"});
    EquationGrid->verticalHeader()->hide();
    EquationGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EquationGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    EquationGrid->setColumnWidth(0, 200);
    EquationGrid->horizontalHeader()->setStretchLastSection(true);
    NoFilters = new QLabel("No Filters Added", this);
    NoFilters->setObjectName("NoFilters");
    NoFilters->setStyleSheet("color: red");
    NoFilters->setAlignment(Qt::AlignCenter);

    // The cell editors stand over the current cell, as the grid's own editors would.
    ComboBox = new QComboBox(EquationGrid->viewport());
    ComboBox->setObjectName("ComboBox");
    ComboBox->hide();
    VEditBox = new components::TVEdit(EquationGrid->viewport());
    VEditBox->setObjectName("VEditBox");
    VEditBox->SetEditType(components::etInteger);
    VEditBox->SetMin(0);
    VEditBox->SetMax(100);
    VEditBox->SetImposeLimits(true);
    // Read as typed when left: "6,5" or "250" is refused, not taken as 6 or as 100.
    VEditBox->SetKeepsTypedText(true);
    VEditBox->hide();

    InsBtn = new QPushButton("&Add", this);
    InsBtn->setObjectName("InsBtn");
    DelBtn = new QPushButton("&Delete", this);
    DelBtn->setObjectName("DelBtn");
    OKBtn = new QPushButton("&OK", this);
    OKBtn->setObjectName("OKBtn");
    // Without this, Enter typed in the width field could also press one of the buttons.
    for (auto* b : {InsBtn, DelBtn, OKBtn})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(InsBtn);
    buttons->addWidget(DelBtn);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(EquationGrid);
    layout->addWidget(NoFilters);
    layout->addLayout(buttons);
    resize(380, 300);

    connect(InsBtn, &QPushButton::clicked, this, [this] { InsBtnClick(); });
    connect(DelBtn, &QPushButton::clicked, this, [this] { DelBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(EquationGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { EquationGridNewSelection(row, column); });
    // Qt emits activated for a choice made by the user, not for setCurrentIndex, so placing the
    // box over a cell does not rewrite that row.
    connect(ComboBox, &QComboBox::activated, this,
            [this] { ComboBoxChange(ui::FromQString(ComboBox->currentText())); });
    connect(VEditBox, &QLineEdit::editingFinished, this, [this] { VEditBoxExit(); });

    // A missing or unreadable table is replaced by an empty session. The error_code overload keeps
    // exists from throwing.
    std::error_code error;
    if (!std::filesystem::exists(fileName_, error) || !vlm::OpenSession(fileName_, session_))
        vlm::NewSession(session_);
    FillGrid();
}

TFilterForm::~TFilterForm()
{
    // QDialog's destructor deletes the children after this one: what they signal then (a field
    // losing the focus, the grid's current cell) must not reach this part of the form.
    ui::DisconnectChildrenFrom(*this);
    // Still open when FormClose has not completed; edits not saved by then are dropped. The
    // session must be closed before FreeVelmora.
    if (session_ >= 0)
        vlm::CloseSession(session_);
    FreeVelmora();
}

// Reads the setup through a session of its own, so the table being edited is untouched. The
// drop-down is refilled after names are found; a false result leaves its entries as they were.
bool TFilterForm::LoadChannelNames(const std::string& setup)
{
    std::error_code error;
    if (!std::filesystem::exists(setup, error))
        return false;
    SessionHandle s = -1;
    if (!vlm::OpenSession(setup, s))
        return false;
    vlm::GotoRoot(s);
    std::vector<std::string> names;
    if (IsLoggerSetup(s))
        names = SetupChannelNames(s);
    vlm::CloseSession(s);
    if (names.empty())
        return false;
    std::sort(names.begin(), names.end());
    ComboBox->clear();
    for (const auto& name : names)
        ComboBox->addItem(ui::ToQString(name));
    return true;
}

// Counts the Equation items alone, relying on their one-to-one pairing with the Channel items. A
// closed session has no rows.
int TFilterForm::RowCount() const
{
    if (session_ < 0 || !vlm::GotoRoot(session_))
        return 0;
    return vlm::GetItemCount(Equation, session_);
}

// Takes the source name from reference 1, so the grid shows "Speed" and not the "Speed_F" under
// which the filtered channel is stored.
std::string TFilterForm::ChannelOf(int row) const
{
    std::string name;
    if (OpenChild(session_, Channel, row, Reference, 1))
        vlm::GetText(Name, name, session_);
    vlm::GotoRoot(session_);
    return name;
}

int TFilterForm::WidthOf(int row) const
{
    double width = DefaultWidth;
    if (OpenChild(session_, Equation, row, mathsitems::Token, 1))
        vlm::GetF64(mathsitems::Value, width, session_);
    vlm::GotoRoot(session_);
    return static_cast<int>(std::lround(width));
}

// Rebuilds the grid from the session. The editors go first because rows may have shifted under
// them; an empty table swaps the grid for the "No Filters Added" label.
void TFilterForm::FillGrid()
{
    HideEditors();
    const int rows = RowCount();
    EquationGrid->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        EquationGrid->setItem(row, 0, new QTableWidgetItem(ui::ToQString(ChannelOf(row))));
        EquationGrid->setItem(row, 1, new QTableWidgetItem(QString::number(WidthOf(row))));
    }
    EquationGrid->setVisible(rows > 0);
    NoFilters->setVisible(rows == 0);
    DelBtn->setEnabled(rows > 0);
}

// editRow_ is cleared last, so an editingFinished raised while the field is being hidden still
// finds the row it belongs to.
void TFilterForm::HideEditors()
{
    ComboBox->hide();
    VEditBox->hide();
    editRow_ = -1;
}

// Commits the width field while editRow_ still names the old row, then puts the editor for the new
// cell over it.
void TFilterForm::EquationGridNewSelection(int row, int column)
{
    if (VEditBox->isVisible())
        VEditBoxExit();
    HideEditors();
    if (row < 0 || row >= EquationGrid->rowCount())
        return;
    editRow_ = row;
    const QRect cell = EquationGrid->visualRect(EquationGrid->model()->index(row, column));
    if (column == 0) {
        ComboBox->setCurrentIndex(ComboBox->findText(ui::ToQString(ChannelOf(row))));
        ComboBox->setGeometry(cell);
        ComboBox->show();
        ComboBox->setFocus();
    } else {
        VEditBox->setText(QString::number(WidthOf(row)));
        VEditBox->Validate();
        VEditBox->setGeometry(cell);
        VEditBox->show();
        VEditBox->setFocus();
    }
}

// Adds one row: an equation with three tokens and a channel with two references. Both names stay
// unset until ComboBoxChange fills them in.
void TFilterForm::InsBtnClick()
{
    bool ok = vlm::GotoRoot(session_) && AddChild(Equation, session_) &&
              vlm::PutU8(mathsitems::AutoRange, 1, session_);
    const struct
    {
        bool constant;
        uint16_t code;
    } tokens[] = {{false, MathsToken::Filter}, {true, 0}, {false, MathsToken::Input}};
    // The order fixes the indexes used elsewhere: the width constant lands at token 1, where
    // WidthOf and VEditBoxExit look for it.
    for (const auto& t : tokens) {
        ok = ok && AddChild(mathsitems::Token, session_) &&
             (t.constant ? vlm::PutF64(mathsitems::Value, DefaultWidth, session_)
                         : vlm::PutU16(mathsitems::Code, t.code, session_)) &&
             vlm::CloseItem(session_);
    }
    ok = ok && vlm::GotoRoot(session_) && AddChild(Channel, session_);
    // Reference 0 points to the equation and reference 1 to the source channel; ChannelOf and
    // ComboBoxChange rely on these positions.
    for (const auto& [number, type] : {std::pair<uint16_t, uint16_t>{ScalingRef, Equation},
                                       std::pair<uint16_t, uint16_t>{SourceRef, Channel}}) {
        ok = ok && AddChild(Reference, session_) &&
             vlm::PutU16(ReferenceNumber, number, session_) &&
             vlm::PutU16(TargetType, type, session_) && vlm::CloseItem(session_);
    }
    vlm::GotoRoot(session_);
    if (!ok)
        ErrorBox(vlm::GetLastVEStr());
    modified_ = true;
    FillGrid();
    // Moving to the new row opens the channel drop-down through EquationGridNewSelection. FillGrid
    // has made the grid visible by then.
    EquationGrid->setCurrentCell(EquationGrid->rowCount() - 1, 0);
}

void TFilterForm::DelBtnClick()
{
    const int row = EquationGrid->currentRow();
    if (row < 0 || row >= RowCount())
        return;
    // Done before the deletion, so a width still in the field cannot land on the row that moves
    // up.
    HideEditors();
    vlm::GotoRoot(session_);
    // Equation and Channel go at the same index, or the later rows would pair a filter with
    // another row's channel.
    vlm::DeleteItem(Equation, row, session_);
    vlm::GotoRoot(session_);
    vlm::DeleteItem(Channel, row, session_);
    vlm::GotoRoot(session_);
    modified_ = true;
    FillGrid();
}

// Choosing "Speed" names the channel "Speed_F" and derives the equation's name from that. The
// equation's name is written twice, in the equation and in reference 0 of the channel, and the two
// must match for the link to hold.
void TFilterForm::ComboBoxChange(const std::string& name)
{
    const int row = editRow_ >= 0 ? editRow_ : EquationGrid->currentRow();
    if (row < 0 || row >= RowCount() || name.empty())
        return;
    const std::string channel = name + "_F";
    const std::string equation = EquationNameOf(channel);
    bool ok = vlm::GotoRoot(session_) && vlm::OpenItem(Channel, row, session_) &&
              vlm::PutText(Name, channel, session_);
    ok = ok && OpenChild(session_, Channel, row, Reference, 0) &&
         vlm::PutText(Name, equation, session_);
    ok =
        ok && OpenChild(session_, Channel, row, Reference, 1) && vlm::PutText(Name, name, session_);
    ok = ok && vlm::GotoRoot(session_) && vlm::OpenItem(Equation, row, session_) &&
         vlm::PutText(Name, equation, session_);
    vlm::GotoRoot(session_);
    if (!ok)
        ErrorBox(vlm::GetLastVEStr());
    modified_ = true;
    EquationGrid->item(row, 0)->setText(ui::ToQString(ChannelOf(row)));
}

// Takes the typed width into the session. It runs from editingFinished, a change of cell and
// FormClose, so a second call for the same entry must do nothing.
void TFilterForm::VEditBoxExit()
{
    const int row = editRow_;
    if (row < 0 || row >= RowCount())
        return;
    const components::TypedNumber typed = components::ReadTypedNumber(*VEditBox);
    if (!typed.value) {
        // Put back first: the box's leave, which the message box causes again, then finds the
        // width held and takes nothing.
        VEditBox->setText(QString::number(WidthOf(row)));
        // A new entry, even where the width held reads as the digits left ("50" of "50,5").
        VEditBox->Validate();
        os::ShowMessage("Filter Width: " + typed.why, ui::FromQString(windowTitle()),
                        os::MsgIcon::Warning);
        return;
    }
    const double width = *typed.value;
    // Compared as whole numbers, so leaving the field unchanged does not set modified_ and cause a
    // save.
    if (WidthOf(row) == static_cast<int>(std::lround(width)))
        return;
    if (OpenChild(session_, Equation, row, mathsitems::Token, 1))
        vlm::PutF64(mathsitems::Value, width, session_);
    vlm::GotoRoot(session_);
    modified_ = true;
    EquationGrid->item(row, 1)->setText(QString::number(WidthOf(row)));
}

void TFilterForm::OKBtnClick()
{
    done(ui::mrOk);
}

bool TFilterForm::FormClose()
{
    // A close by keyboard can come while the field has the focus, before editingFinished has
    // delivered its text.
    if (VEditBox->isVisible() && VEditBox->hasFocus())
        VEditBoxExit();
    if (modified_) {
        vlm::GotoRoot(session_);
        if (!vlm::SaveSession(fileName_, session_)) {
            // Said, and the dialog stays; closing again closes without saving.
            ErrorBox(vlm::GetLastVEStr(), HelpFileError);
            // Clearing the flag is what lets the next close skip the save; a further edit sets it
            // again and the save is retried.
            modified_ = false;
            return false;
        }
        modified_ = false;
        changed_ = true;
    }
    if (session_ >= 0)
        vlm::CloseSession(session_);
    session_ = -1;
    return true;
}

// Accept, reject and OK all end here. closing_ covers calls that arrive while FormClose shows a
// message box, and a session already closed needs no second FormClose.
void TFilterForm::done(int result)
{
    if (closing_ || session_ < 0) {
        QDialog::done(result);
        return;
    }
    closing_ = true;
    const bool canClose = FormClose();
    closing_ = false;
    if (canClose)
        QDialog::done(result);
}

} // namespace qyr::logshell
