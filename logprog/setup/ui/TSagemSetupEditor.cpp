/*
 * Lets the user load Sagem parameters or a CAN setup, give the logger's CAN slots a parameter and
 * a rate, and write the result out as a CAN setup or a logger setup. Slot data, the alias switch
 * and the group filter live in setup_; the widgets are refilled from it and hand each choice back
 * to it. After a load ShowLoaded fills the lists, and CANGridNewSelection then hangs the combo
 * that fits the current column on the grid. The combos are shared between rows, so filling_ has to
 * be set during a refill or it would count as a choice. Saving and merging run nested dialogs, so
 * those handlers hold a QPointer to the form and test it afterwards.
 */
#include "logprog/setup/ui/TSagemSetupEditor.h"

#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "logprog/model/RegFunc.h"
#include "logprog/setup/ui/BoxCaption.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qyr::logsetup {

using components::TControlGrid;

namespace {

constexpr const char* Caption = BoxCaption;

// Cuts at the last slash and drops it: "/data/cars/a.cst" gives "/data/cars". A bare name without
// a slash gives an empty string.
std::string FolderOf(const std::string& fileName)
{
    const auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

// File names are bytes in std::string and QString in the dialogs; this and ToFileName use QFile's
// encoding both ways, so names with accents are converted by one rule in each direction.
QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string ToFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// An empty text is replaced by a general message, so a failure that came without a reason still
// shows something.
void ErrorBox(const std::string& text)
{
    os::ShowMessage(text.empty() ? "Error writing the logger setup" : text, Caption,
                    os::MsgIcon::Error, os::MsgButtons::Ok);
}

// The busy cursor for the length of a load or a build.
struct BusyCursor
{
    // Qt stacks override cursors, so each set needs its restore. Tying the pair to a scope covers
    // the early returns of the load methods too.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The order must match the cells that ParameterCells returns: FillParameterList puts cell c under
// heading c.
const char* const ParameterHeaders[] = {"Address",  "Bit",        "Name",   "Type", "Units",
                                        "Function", "Multiplier", "Offset", "Group"};
// Indexed by grid column when row 0 is drawn, and its size sets the column count, so an entry here
// adds a column.
const char* const CANHeaders[] = {"Port", "Chan", "Parameter", "Address", "Rate"};
// One width in pixels per CAN heading; the constructor loops over this array, not over the
// headings, so the two must grow together.
const int CANWidths[] = {40, 40, 170, 80, 70};

} // namespace

// Builds the two pages, the display choices and the buttons, then connects the signals, then runs
// FormCreate. Connecting late matters: checking StandardBtn above the connections does not run
// DisplayClick on a form that is still being built.
TSagemSetupEditor::TSagemSetupEditor(SetupHost& host, QWidget* parent)
    : QDialog(parent), host_(host)
{
    setObjectName(QStringLiteral("TSagemSetupEditor"));
    setWindowTitle(QString::fromLatin1(SagemCaptionStem));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    layout->addWidget(Pages);

    ParameterGrid = new QTableWidget(0, int(std::size(ParameterHeaders)));
    ParameterGrid->setObjectName(QStringLiteral("ParameterGrid"));
    QStringList headers;
    for (const char* h : ParameterHeaders)
        headers << QString::fromLatin1(h);
    ParameterGrid->setHorizontalHeaderLabels(headers);
    ParameterGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ParameterGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ParameterGrid->verticalHeader()->hide();
    ParameterGrid->verticalHeader()->setDefaultSectionSize(20);
    Pages->addTab(ParameterGrid, QStringLiteral("Parameters"));

    auto* canPage = new QWidget;
    canPage->setObjectName(QStringLiteral("CANPage"));
    auto* canLayout = new QVBoxLayout(canPage);
    CANGrid = new TControlGrid(canPage);
    CANGrid->setObjectName(QStringLiteral("CANGrid"));
    CANGrid->SetFixedCols(0);
    CANGrid->SetFixedRows(1);
    CANGrid->SetDefaultRowHeight(20);
    CANGrid->SetColCount(int(std::size(CANHeaders)));
    // One row per slot plus the heading, so a grid row number is the slot number itself: row 1 is
    // slot 1.
    CANGrid->SetRowCount(CANSlotCount + 1);
    for (int c = 0; c < int(std::size(CANWidths)); ++c)
        CANGrid->SetColWidth(c, CANWidths[c]);
    canLayout->addWidget(CANGrid);
    ParamCombo = new QComboBox(canPage);
    ParamCombo->setObjectName(QStringLiteral("ParamCombo"));
    RateCombo = new QComboBox(canPage);
    RateCombo->setObjectName(QStringLiteral("RateCombo"));
    // The combos stay hidden until the grid hosts one through SetActiveControl. The event filter
    // sees their keys first, which lets Enter and Escape lead back to the grid.
    for (QComboBox* combo : {ParamCombo, RateCombo}) {
        combo->hide();
        combo->installEventFilter(this);
    }
    Pages->addTab(canPage, QStringLiteral("CAN Configuration"));

    auto* choices = new QHBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("Show"), this));
    StandardBtn = new QRadioButton(QStringLiteral("Standard"), this);
    StandardBtn->setObjectName(QStringLiteral("StandardBtn"));
    StandardBtn->setChecked(true);
    AliasBtn = new QRadioButton(QStringLiteral("Alias"), this);
    AliasBtn->setObjectName(QStringLiteral("AliasBtn"));
    choices->addWidget(StandardBtn);
    choices->addWidget(AliasBtn);
    GroupCombo = new QComboBox(this);
    GroupCombo->setObjectName(QStringLiteral("GroupCombo"));
    GroupCombo->setMinimumWidth(160);
    choices->addWidget(GroupCombo);
    choices->addStretch();
    layout->addLayout(choices);

    auto* buttons = new QHBoxLayout;
    SaveCANBtn = new QPushButton(QStringLiteral("Save CAN Setup"), this);
    SaveCANBtn->setObjectName(QStringLiteral("SaveCANBtn"));
    SaveLoggerBtn = new QPushButton(QStringLiteral("Save Logger Setup"), this);
    SaveLoggerBtn->setObjectName(QStringLiteral("SaveLoggerBtn"));
    MergeLoggerBtn = new QPushButton(QStringLiteral("Merge Logger Setup"), this);
    MergeLoggerBtn->setObjectName(QStringLiteral("MergeLoggerBtn"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    for (QPushButton* b : {SaveCANBtn, SaveLoggerBtn, MergeLoggerBtn, CloseBtn}) {
        // A push button in a QDialog is auto-default unless told otherwise, and Enter could then
        // click one and start a save.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    resize(560, 560);

    connect(CANGrid, &TControlGrid::OnDrawCell, this,
            [this](QPainter* painter, int col, int row, QRect rect, int state) {
                if (!painter)
                    return;
                const bool header = row == 0;
                const bool selected = !header && (state & TControlGrid::gdSelected);
                painter->fillRect(rect, header     ? palette().button()
                                        : selected ? palette().highlight()
                                                   : palette().base());
                painter->setPen(selected ? palette().highlightedText().color()
                                         : palette().text().color());
                const QString text = header ? QString::fromLatin1(CANHeaders[col])
                                            : ui::ToQString(setup_.CANCell(row, col));
                // Centred when it fits, else from the cell's left edge.
                const QRect inner = rect.adjusted(2, 0, -2, 0);
                // The margin is 2 pixels on each side: a cell 40 wide leaves 36, so a text of 36
                // still counts as fitting and one of 37 starts at the left.
                const bool fits = painter->fontMetrics().horizontalAdvance(text) <= inner.width();
                painter->drawText(
                    inner, (fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, text);
            });
    ui::AddDumpLines(this, [this] {
        QStringList lines{QStringLiteral("TSagemSetupEditor|row=%1|col=%2|group=%3|alias=%4")
                              .arg(CANGrid->Row())
                              .arg(CANGrid->Col())
                              .arg(GroupCombo->currentText())
                              .arg(setup_.Alias() ? 1 : 0)};
        // A slot without a parameter has a negative ParamIndex and gets no line. The parameter's
        // name is escaped because the fields are separated by bars.
        for (int s = 1; s <= CANSlotCount; ++s)
            if (setup_.Slot(s).ParamIndex >= 0)
                lines << QStringLiteral("slot|%1|%2|%3|%4")
                             .arg(s)
                             .arg(ui::EscapeLogField(
                                 ui::ToQString(setup_.CANCell(s, cancol::Parameter))))
                             .arg(ui::ToQString(setup_.CANCell(s, cancol::Address)))
                             .arg(ui::ToQString(setup_.CANCell(s, cancol::Rate)));
        return lines;
    });
    connect(CANGrid, &TControlGrid::OnNewSelection, this, &TSagemSetupEditor::CANGridNewSelection);
    connect(CANGrid, &TControlGrid::OnFocusControl, this, &TSagemSetupEditor::CANGridFocusControl);
    connect(ParamCombo, &QComboBox::currentIndexChanged, this,
            &TSagemSetupEditor::ParamComboChange);
    connect(RateCombo, &QComboBox::currentIndexChanged, this, &TSagemSetupEditor::RateComboChange);
    // The two radio buttons share a parent and exclude each other, so a switch in either direction
    // toggles this one. A single connection therefore runs DisplayClick once per switch.
    connect(StandardBtn, &QRadioButton::toggled, this, [this](bool) { DisplayClick(); });
    connect(GroupCombo, &QComboBox::currentIndexChanged, this,
            &TSagemSetupEditor::GroupComboChange);
    connect(SaveCANBtn, &QPushButton::clicked, this, &TSagemSetupEditor::SaveCANClick);
    connect(SaveLoggerBtn, &QPushButton::clicked, this, &TSagemSetupEditor::SaveLoggerClick);
    connect(MergeLoggerBtn, &QPushButton::clicked, this, &TSagemSetupEditor::MergeLoggerClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TSagemSetupEditor::CloseBtnClick);
    FormCreate();
}

// ParamFolder goes into the registry call holding the program folder as its starting value. The
// last argument tells reading from writing: false here, true in LoadParameterFile.
void TSagemSetupEditor::FormCreate()
{
    ParamFolder = os::ProgramFolder();
    logmodel::RegString(logmodel::ProgramName, "Dir", "Sagem", ParamFolder, false);
    LoggerSaved = false;
    LoggerFileName.clear();
}

// On failure the reason is in loadError_ and the folder, the registry and the widgets are left
// alone. The busy cursor lasts until the method returns, so it also covers refilling the widgets.
bool TSagemSetupEditor::LoadParameterFile(const std::string& fileName)
{
    BusyCursor busy;
    if (!setup_.LoadParameterFile(fileName, &loadError_))
        return false;
    ParamFolder = FolderOf(fileName);
    logmodel::RegString(logmodel::ProgramName, "Dir", "Sagem", ParamFolder, true);
    ShowLoaded();
    return true;
}

// Runs like LoadParameterFile, but the folder goes to the host, where the save and merge dialogs
// pick it up, and ParamFolder is not touched.
bool TSagemSetupEditor::LoadCANSetup(const std::string& fileName)
{
    BusyCursor busy;
    if (!setup_.LoadCANSetup(fileName, &loadError_))
        return false;
    host_.SetSetupDir(FolderOf(fileName));
    ShowLoaded();
    return true;
}

// FocusCell takes the column first, so the cursor lands on the parameter of slot 1.
// CANGridNewSelection is then called outright, so the combo is loaded for that cell even if the
// cursor was already there.
void TSagemSetupEditor::ShowLoaded()
{
    FillGroupList();
    FillParameterList();
    FillRateCombo();
    CANGrid->FocusCell(cancol::Parameter, 1);
    CANGridNewSelection();
    CANGrid->viewport()->update();
    setWindowTitle(ui::ToQString(setup_.Caption()));
}

// Clearing a combo and adding its first entry both move the current index. filling_ keeps
// GroupComboChange from storing those steps as a new group; the index shown at the end is the one
// setup_ holds.
void TSagemSetupEditor::FillGroupList()
{
    filling_ = true;
    GroupCombo->clear();
    for (const std::string& group : setup_.GroupList())
        GroupCombo->addItem(ui::ToQString(group));
    GroupCombo->setCurrentIndex(setup_.GroupIndex());
    filling_ = false;
}

// Grid row r shows parameter Listed()[r], so rows and parameter numbers are different things: with
// a list of 4 and 9, row 1 shows parameter 9. The table owns the items and deletes those it
// replaces. The combo offers the same list, so it is refilled here as well.
void TSagemSetupEditor::FillParameterList()
{
    const std::vector<int>& listed = setup_.Listed();
    ParameterGrid->setRowCount(int(listed.size()));
    for (int r = 0; r < int(listed.size()); ++r) {
        const std::vector<std::string> cells = setup_.ParameterCells(listed[size_t(r)]);
        for (int c = 0; c < int(cells.size()); ++c)
            ParameterGrid->setItem(r, c, new QTableWidgetItem(ui::ToQString(cells[size_t(c)])));
    }
    ParameterGrid->resizeColumnsToContents();
    FillParamCombo();
}

// Each entry carries its parameter number as item data, because its position depends on the group
// shown. If the slot is empty, or its parameter is not in the current list, the index stays -1 and
// the combo shows no choice.
void TSagemSetupEditor::FillParamCombo()
{
    filling_ = true;
    ParamCombo->clear();
    const int slot = CurrentSlot();
    const int current = slot > 0 ? setup_.Slot(slot).ParamIndex : -1;
    int selected = -1;
    for (int param : setup_.Listed()) {
        // The count is read before the entry is added and so equals its position: in a list of 4,
        // 9 and 12, a slot holding 9 selects entry 1.
        if (param == current)
            selected = ParamCombo->count();
        ParamCombo->addItem(ui::ToQString(setup_.ShownName(param)), param);
    }
    ParamCombo->setCurrentIndex(selected);
    filling_ = false;
}

// A slot's RateCode is used directly as the position in SagemRateTexts, so no lookup is needed
// here or in RateComboChange. Without a current slot nothing is selected.
void TSagemSetupEditor::FillRateCombo()
{
    filling_ = true;
    RateCombo->clear();
    for (const std::string& rate : SagemRateTexts())
        RateCombo->addItem(ui::ToQString(rate));
    const int slot = CurrentSlot();
    RateCombo->setCurrentIndex(slot > 0 ? setup_.Slot(slot).RateCode : -1);
    filling_ = false;
}

// Slots count from 1, which leaves 0 free to mean that the cursor is on no slot; callers test for
// it before using the number.
int TSagemSetupEditor::CurrentSlot() const
{
    const int row = CANGrid->Row();
    return row >= 1 && row <= CANSlotCount ? row : 0;
}

// Groups and names are asked for again after the switch, the groups first. The closing call
// reloads the cell's combo and repaints the CAN grid.
void TSagemSetupEditor::DisplayClick()
{
    setup_.SetAlias(AliasBtn->isChecked());
    FillGroupList();
    FillParameterList();
    CANGridNewSelection();
}

void TSagemSetupEditor::GroupComboChange()
{
    if (filling_)
        return;
    setup_.SetGroupIndex(GroupCombo->currentIndex());
    FillParameterList();
    CANGridNewSelection();
}

// The combo is filled before it is hosted, so it appears with the row's own choice. In the columns
// without a combo the grid gets no editor and the cells are for reading.
void TSagemSetupEditor::CANGridNewSelection()
{
    const int col = CANGrid->Col();
    if (col == cancol::Parameter) {
        FillParamCombo();
        CANGrid->SetActiveControl(ParamCombo);
    } else if (col == cancol::Rate) {
        FillRateCombo();
        CANGrid->SetActiveControl(RateCombo);
    } else {
        CANGrid->SetActiveControl(nullptr);
    }
    CANGrid->viewport()->update();
}

// Receives a key typed on the grid itself and passes it to the combo of the current column, so a
// choice can be made by typing without opening the combo first.
void TSagemSetupEditor::CANGridFocusControl(QKeyEvent* key)
{
    if (!key)
        return;
    const int col = CANGrid->Col();
    QComboBox* choice = col == cancol::Parameter ? ParamCombo
                        : col == cancol::Rate    ? RateCombo
                                                 : nullptr;
    if (!choice) {
        CANGrid->SetActiveControl(nullptr);
        return;
    }
    // A key typed on the grid starts a search of its own, not one continuing the last choice's.
    choice->view()->keyboardSearch(QString());
    components::PassKeyToEditor(*choice, *key);
}

// Enter and Escape both just return to the grid and are consumed, so Escape in a combo does not
// close the dialog. The choice was stored when the index changed, so Escape does not take it back.
bool TSagemSetupEditor::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == ParamCombo || watched == RateCombo) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            CANGrid->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ChooseParameter returns 0 when the slot took the parameter, otherwise the number of the slot
// that already has it. If slot 5 asks for the parameter of slot 2, the box names channel 2 and
// slot 5 keeps its old one.
void TSagemSetupEditor::ParamComboChange()
{
    const int slot = CurrentSlot();
    if (filling_ || slot == 0 || ParamCombo->currentIndex() < 0)
        return;
    const int param = ParamCombo->currentData().toInt();
    if (const int other = setup_.ChooseParameter(slot, param)) {
        // The message box runs its own event loop, in which the form can be destroyed; no member
        // may be touched before this pointer is tested.
        const QPointer<TSagemSetupEditor> self(this);
        os::ShowMessage("This parameter is already assigned to channel " + std::to_string(other) +
                            ".",
                        Caption, os::MsgIcon::Error, os::MsgButtons::Ok);
        if (!self)
            return;
        FillParamCombo(); // back to the slot's own parameter
    }
    CANGrid->viewport()->update();
}

void TSagemSetupEditor::RateComboChange()
{
    const int slot = CurrentSlot();
    if (filling_ || slot == 0 || RateCombo->currentIndex() < 0)
        return;
    setup_.SetRate(slot, RateCombo->currentIndex());
    CANGrid->viewport()->update();
}

// Starts in the host's setup folder with no name filled in. After Execute it reads from the local
// dialog alone, and the callers test their own pointer to the form before going on.
std::string TSagemSetupEditor::AskSave(const char* title, const char* filter, const char* extension)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QString::fromLatin1(title));
    dialog.SetFilter(QString::fromLatin1(filter));
    dialog.SetDefaultExtension(QString::fromLatin1(extension));
    dialog.SetFolder(FromFileName(host_.SetupDir()));
    dialog.SetFileName(QString());
    if (!dialog.Execute(this))
        return {};
    return ToFileName(dialog.FileName());
}

// The window stays open after this save and LoggerSaved is not set, since a CAN setup is not the
// logger setup the opener waits for. The folder is remembered only once the file has been written.
void TSagemSetupEditor::SaveCANClick()
{
    const QPointer<TSagemSetupEditor> self(this);
    const std::string file =
        AskSave("Save CAN Setup", "CAN Setup Files (*.cst)|*.cst|All Files (*.*)|*.*", "cst");
    if (!self || file.empty())
        return;
    std::string error;
    if (!setup_.SaveCANSetup(file, &error)) {
        ErrorBox("Error saving CAN setup " + file + ": " + error);
        return;
    }
    host_.SetSetupDir(FolderOf(file));
}

// Success ends the dialog. LoggerSaved and LoggerFileName are set before accept, because the
// opener reads them as soon as the modal run returns. After a failed build the window stays open
// for another try.
void TSagemSetupEditor::SaveLoggerClick()
{
    const QPointer<TSagemSetupEditor> self(this);
    const std::string file =
        AskSave("Save Vorn99 Setup", "Logger Setups (*.stu)|*.stu|All Files (*.*)|*.*", "stu");
    if (!self || file.empty())
        return;
    host_.SetSetupDir(FolderOf(file));
    std::string error;
    bool built = false;
    {
        // The inner block ends the busy cursor before an error box can appear.
        BusyCursor busy;
        built = setup_.MakeLoggerSetup(file, &error);
    }
    if (!built) {
        ErrorBox(error);
        return;
    }
    LoggerSaved = true;
    LoggerFileName = file;
    accept();
}

// Asks for two files in turn, the existing setup and then the target, and remembers the folder of
// each, so the second dialog opens where the source was found.
void TSagemSetupEditor::MergeLoggerClick()
{
    const QPointer<TSagemSetupEditor> self(this);
    ui::FileDialog open(ui::FileDialog::Mode::Open);
    open.SetTitle(QStringLiteral("Open logger setup to merge"));
    open.SetFilter(QStringLiteral("Logger Setups (*.stu)|*.stu|All Files (*.*)|*.*"));
    open.SetFilterIndex(1);
    open.SetFolder(FromFileName(host_.SetupDir()));
    if (!open.Execute(this) || !self)
        return;
    const std::string sourceFile = ToFileName(open.FileName());
    SagemMerge merge;
    // The source is opened and checked before a target is asked for, so the user does not name a
    // file for a merge that cannot take place.
    switch (merge.Open(sourceFile)) {
    case SagemMerge::Opened::CannotOpen:
        ErrorBox("Error opening setup to merge");
        return;
    case SagemMerge::Opened::NotZokiS:
        ErrorBox("This file does not contain a  ZokiS setup");
        return;
    case SagemMerge::Opened::Ok:
        break;
    }
    host_.SetSetupDir(FolderOf(sourceFile));
    const std::string file =
        AskSave("Save Vorn99 Setup", "Logger Setups (*.stu)|*.stu|All Files (*.*)|*.*", "stu");
    if (!self || file.empty())
        return;
    host_.SetSetupDir(FolderOf(file));
    std::string error;
    bool merged = false;
    {
        BusyCursor busy;
        // CopyBlocks is the replaceable member, handed over on each merge, so a function set on
        // the form beforehand is the one used.
        merged = merge.Merge(setup_, file, &error, CopyBlocks);
    }
    if (!merged) {
        ErrorBox(error);
        return;
    }
    LoggerSaved = true;
    LoggerFileName = file;
    accept();
}

// LoggerSaved is set only on the way to accept, so leaving by this button tells the opener that no
// logger setup was written.
void TSagemSetupEditor::CloseBtnClick()
{
    reject();
}

} // namespace qyr::logsetup
