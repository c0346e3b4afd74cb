/*
 * Lets the user name the ECU's outputs and set when each one activates. The model supplies the
 * output labels, and the selected label is the prefix from which option names are built, such as
 * label + "Alt". ShowOutput loads the controls from the calibration; the click handlers write one
 * option at once and then report the change to the host. updateCount_ is above zero while controls
 * are being loaded, and the handlers ignore signals meanwhile. One value edit is shared by both
 * grids: PlaceValueEdit ties it to an option, VEditExit commits it, and HideEditors must run
 * before the rows or the output under it change.
 */
#include "calprog/setup/TOPCfgWnd.h"

#include "calprog/setup/SetupDrawing.h"
#include "calprog/setup/SetupOptions.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/OptionList.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace qyr::setup {

namespace {

// One entry per column: the column count given to MakeGrid must not exceed the length of the
// array.
constexpr int BAWidths[] = {60, 78, 72, 32};
constexpr int FunctionWidths[] = {114, 82, 43};
// QComboBox::addItem stores its user data under Qt::UserRole, so this role reads back the position
// given to addItem in FillCombo.
constexpr int PositionRole = Qt::UserRole;

// Gives null without a definition; callers test for null before they convert or write a value.
const qyr::model::Option<qyr::model::Stdcom>* OptionItem(const model::CalibrationRef& calibration,
                                                         int index)
{
    const auto* definition = calibration.Definition();
    return definition ? definition->GetOption(index) : nullptr;
}

// Writes one option through the write service and lets the open windows show it.
void WriteOption(int option, int raw)
{
    qyr::model::WriteOptionValue(option, raw);
    qyr::model::OptionChanged(option);
}

QLabel* Label(const char* text, QWidget* parent)
{
    return new QLabel(QString::fromLatin1(text), parent);
}

template <class W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The one fixed argument sets both the header columns and the header rows: 1 for BAGrid, 0 for
// FunctionGrid. Both scroll bars start switched off, and BuildControls turns the vertical one back
// on for FunctionGrid.
components::TControlGrid* MakeGrid(QWidget* parent, const char* name, const int* widths,
                                   int columns, int fixed)
{
    auto* grid = Named(new components::TControlGrid(parent), name);
    grid->SetColCount(columns);
    grid->SetFixedCols(fixed);
    grid->SetFixedRows(fixed);
    for (int c = 0; c < columns; ++c)
        grid->SetColWidth(c, widths[c]);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return grid;
}

// A cell's text centred at its top.
void DrawCentred(QPainter& painter, const QRect& rect, const QString& text, const QColor& colour,
                 bool fixed)
{
    painter.fillRect(rect, fixed ? QApplication::palette().button().color() : QColor(Qt::white));
    painter.setPen(colour);
    const int width = painter.fontMetrics().horizontalAdvance(text);
    // In a cell 78 wide starting at 60, a text 30 wide starts at 60 + 39 - 15 = 84. A text wider
    // than its cell starts left of the cell.
    const int left = rect.left() + rect.width() / 2 - width / 2;
    painter.drawText(QRect(left, rect.top(), width + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace

TOPCfgWnd::TOPCfgWnd(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context)
    : QDialog(owner), calibration_(calibration), context_(context), model_(calibration)
{
    setObjectName(QStringLiteral("OPCfgWnd"));
    setWindowTitle(QStringLiteral("Configure Outputs"));
    BuildControls();

    // Creation order: the list, Show All, switch inputs, the "Road Spd" row, the first
    // function and its rows.
    model_.BuildOutputList();
    // There is no earlier selection to keep, so -1 makes the first output the selected one.
    FillAll(-1);
    switches_ = SwitchInputs(calibration_);
    for (const SwitchEntry& entry : switches_)
        SwtOutCB->addItem(drawing::Oem(entry.text), entry.value);
    // addItem selects the first entry of an empty combo. That is undone here, so no switch input
    // seems chosen before ShowOutput has read the option.
    SwtOutCB->setCurrentIndex(-1);
    activation_ = ActivationRows(model_.HasRoadSpeedRow());
    // Grid row 0 is the header, so the grid has one row more than activation_, and grid row r
    // belongs to activation_[r - 1].
    BAGrid->SetRowCount(int(activation_.size()) + 1);
    BAGrid->DoAutoSize();
    BAGrid->setFixedSize(BAGrid->size());
    FunctionList->setCurrentRow(0);
    FunctionCombo->setCurrentIndex(0);
    // The combo is connected through activated, which only a user's choice emits. Setting the
    // index above builds no rows, so they are built here.
    BuildFunctionRows();
}

TOPCfgWnd::~TOPCfgWnd()
{
    ui::DisconnectChildrenFrom(*this);
    // The children go after this: no focus change on the way may commit into a freed grid.
    VEdit->removeEventFilter(this);
    BAGrid->viewport()->removeEventFilter(this);
    // With no grid set, VEditExit returns at once.
    editGrid_ = nullptr;
}

void TOPCfgWnd::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* outputs = Named(new QGroupBox(QStringLiteral("Outputs"), this), "OutputsGroup");
    auto* outputGrid = new QGridLayout(outputs);
    OPCombo = Named(new QComboBox(outputs), "OPCombo");
    OPCombo->setMinimumWidth(160);
    CNEdit = Named(new QLineEdit(outputs), "CNEdit");
    ShowAll = Named(new QRadioButton(QStringLiteral("Show All"), outputs), "ShowAll");
    ShowNamed = Named(new QRadioButton(QStringLiteral("Show Named"), outputs), "ShowNamed");
    ShowAll->setChecked(true);
    ClearPanel = Named(new QWidget(outputs), "ClearPanel");
    auto* clearLayout = new QHBoxLayout(ClearPanel);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    ResetName = Named(new QPushButton(QStringLiteral("Clear"), ClearPanel), "ResetName");
    clearLayout->addWidget(ResetName);
    ClearPanel->hide();
    SaveDefButton =
        Named(new QPushButton(QStringLiteral("Save as defaults"), outputs), "SaveDefButton");
    LoadDefButton =
        Named(new QPushButton(QStringLiteral("Load defaults"), outputs), "LoadDefButton");
    outputGrid->addWidget(Label("Output", outputs), 0, 0);
    outputGrid->addWidget(OPCombo, 0, 1);
    outputGrid->addWidget(ShowAll, 0, 2);
    outputGrid->addWidget(ShowNamed, 0, 3);
    outputGrid->addWidget(Label("Name", outputs), 1, 0);
    outputGrid->addWidget(CNEdit, 1, 1);
    outputGrid->addWidget(ClearPanel, 1, 2);
    outputGrid->addWidget(SaveDefButton, 2, 1);
    outputGrid->addWidget(LoadDefButton, 2, 2, 1, 2);
    layout->addWidget(outputs);

    PageControl = Named(new QTabWidget(this), "PageControl");
    auto* outputsPage = Named(new QWidget(PageControl), "OutputsPage");
    auto* outputsLayout = new QVBoxLayout(outputsPage);
    auto* basic =
        Named(new QGroupBox(QStringLiteral("Basic Activation"), outputsPage), "BasicGroup");
    auto* basicLayout = new QVBoxLayout(basic);
    AltActive = Named(new QCheckBox(QStringLiteral("Active"), basic), "AltActive");
    BAGrid = MakeGrid(basic, "BAGrid", BAWidths, 4, 1);
    basicLayout->addWidget(AltActive);
    basicLayout->addWidget(BAGrid);
    outputsLayout->addWidget(basic);
    auto* switched = Named(new QGroupBox(QStringLiteral("Switched Output Configure"), outputsPage),
                           "SwitchedGroup");
    auto* switchedLayout = new QGridLayout(switched);
    AltSwtActive = Named(new QCheckBox(QStringLiteral("Active"), switched), "AltSwtActive");
    SwtOutCB = Named(new QComboBox(switched), "SwtOutCB");
    auto* switchNote = Label("Note: All basic conditions defined above MUST also be met before "
                             "the switched output will activate",
                             switched);
    switchNote->setWordWrap(true);
    switchedLayout->addWidget(AltSwtActive, 0, 0);
    switchedLayout->addWidget(Label("Switch Input", switched), 0, 1);
    switchedLayout->addWidget(SwtOutCB, 0, 2);
    switchedLayout->addWidget(switchNote, 1, 0, 1, 3);
    outputsLayout->addWidget(switched);
    PageControl->addTab(outputsPage, QStringLiteral("Outputs"));

    auto* functionsPage = Named(new QWidget(PageControl), "FunctionsPage");
    auto* functionsLayout = new QHBoxLayout(functionsPage);
    auto* functions =
        Named(new QGroupBox(QStringLiteral("Functions"), functionsPage), "FunctionsGroup");
    auto* functionsBox = new QVBoxLayout(functions);
    FuncActive = Named(new QCheckBox(QStringLiteral("Active"), functions), "FuncActive");
    FunctionList = Named(new QListWidget(functions), "FunctionList");
    // Created without a parent because its group box does not exist yet; it is given one below. It
    // is filled in the same loop as the list, so an index means the same function in both.
    FunctionCombo = Named(new QComboBox, "FunctionCombo");
    for (const OutputModel::Function& f : OutputModel::Functions()) {
        auto* item = new QListWidgetItem(QString::fromLatin1(f.shown), FunctionList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        FunctionCombo->addItem(QString::fromLatin1(f.shown));
    }
    functionsBox->addWidget(FuncActive);
    functionsBox->addWidget(FunctionList);
    for (const char* line : {"Note: All basic conditions ", "defined above MUST also",
                             "be met before the function", "will activate"})
        functionsBox->addWidget(Label(line, functions));
    functionsLayout->addWidget(functions);
    auto* configuration =
        Named(new QGroupBox(QStringLiteral("Function Configuration"), functionsPage),
              "ConfigurationGroup");
    auto* configurationBox = new QVBoxLayout(configuration);
    auto* functionRow = new QHBoxLayout;
    functionRow->addWidget(Label("Function", configuration));
    FunctionCombo->setParent(configuration);
    functionRow->addWidget(FunctionCombo, 1);
    configurationBox->addLayout(functionRow);
    FunctionGrid = MakeGrid(configuration, "FunctionGrid", FunctionWidths, 3, 0);
    FunctionGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The three column widths plus 24, which makes 263.
    FunctionGrid->setMinimumSize(114 + 82 + 43 + 24, 120);
    configurationBox->addWidget(FunctionGrid, 1);
    functionsLayout->addWidget(configuration, 1);
    PageControl->addTab(functionsPage, QStringLiteral("Functions"));
    layout->addWidget(PageControl, 1);

    // The editors float over the current cell of either grid.
    VEdit = Named(new components::TVEdit(this), "VEdit");
    VEdit->SetEditType(components::etFloat);
    // The box does not hold the number to limits while it is typed; VEditExit judges the whole
    // text against the option being edited.
    VEdit->SetImposeLimits(false);
    VEdit->hide();
    VEdit->installEventFilter(this);
    FuncCombo = Named(new QComboBox(this), "FuncCombo");
    FuncCombo->hide();

    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    layout->addLayout(buttons);
    // Enter belongs to the name and value edits, never to a default button.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    // Mouse events of a scrolling widget arrive at its viewport, so the double click has to be
    // caught there. The controls are connected only after they are filled, so building them writes
    // no options.
    BAGrid->viewport()->installEventFilter(this);
    connect(OPCombo, &QComboBox::activated, this, [this] { OPComboChange(); });
    connect(CNEdit, &QLineEdit::editingFinished, this, &TOPCfgWnd::CNEditExit);
    connect(ShowAll, &QRadioButton::clicked, this, &TOPCfgWnd::ShowAllClick);
    connect(ShowNamed, &QRadioButton::clicked, this, &TOPCfgWnd::ShowNamedClick);
    connect(ResetName, &QPushButton::clicked, this, &TOPCfgWnd::ResetNameClick);
    connect(SaveDefButton, &QPushButton::clicked, this, &TOPCfgWnd::SaveDefButtonClick);
    connect(LoadDefButton, &QPushButton::clicked, this, &TOPCfgWnd::LoadDefButtonClick);
    connect(AltActive, &QCheckBox::clicked, this, &TOPCfgWnd::AltActiveClick);
    connect(FuncActive, &QCheckBox::clicked, this, &TOPCfgWnd::FuncActiveClick);
    connect(AltSwtActive, &QCheckBox::clicked, this, &TOPCfgWnd::AltSwtActiveClick);
    connect(SwtOutCB, &QComboBox::activated, this, &TOPCfgWnd::SwtOutCBChange);
    // Unlike clicked and activated, itemChanged also fires when code sets a check mark.
    // FunctionListClickCheck therefore relies on updateCount_ to tell loading from a click.
    connect(FunctionList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { FunctionListClickCheck(FunctionList->row(item)); });
    connect(FunctionCombo, &QComboBox::activated, this, &TOPCfgWnd::FunctionComboChange);
    connect(FuncCombo, &QComboBox::activated, this, &TOPCfgWnd::FuncComboChange);
    // textEdited comes only from typing, not from setText. The dirty flag thus marks text entered
    // by the user, and loading a cell's value never leads to a write.
    connect(VEdit, &QLineEdit::textEdited, this, [this] { editDirty_ = true; });
    connect(PageControl, &QTabWidget::currentChanged, this, &TOPCfgWnd::PageControlChange);
    connect(OKBtn, &QPushButton::clicked, this, &TOPCfgWnd::OKBtnClick);
    connect(BAGrid, &components::TControlGrid::OnDrawCell, this, &TOPCfgWnd::BAGridDrawCell);
    connect(BAGrid, &components::TControlGrid::OnNewSelection, this,
            &TOPCfgWnd::BAGridNewSelection);
    connect(BAGrid, &components::TControlGrid::OnFocusControl, this,
            [this](QKeyEvent* key) { GridFocusControl(BAGrid, key); });
    connect(FunctionGrid, &components::TControlGrid::OnDrawCell, this,
            &TOPCfgWnd::FunctionGridDrawCell);
    connect(FunctionGrid, &components::TControlGrid::OnNewSelection, this,
            &TOPCfgWnd::FunctionGridNewSelection);
    connect(FunctionGrid, &components::TControlGrid::OnFocusControl, this,
            [this](QKeyEvent* key) { GridFocusControl(FunctionGrid, key); });
}

void TOPCfgWnd::SetEcuType(const std::string& type)
{
    model_.SetEcuType(type);
}

// The dialog is centred on its screen at every show, but its contents are loaded only at the
// first.
void TOPCfgWnd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Starts from the list mode that OKBtnClick stored. When no output is named, ShowNamedClick itself
// falls back to the full list.
void TOPCfgWnd::FormShow()
{
    if (OutputModel::ReadShowNamed())
        ShowNamedClick();
    ShowOutput();
    UpdateEnabling();
}

// ---- the output list and names ----

int TOPCfgWnd::SelectedPosition() const
{
    const QVariant data = OPCombo->currentData(PositionRole);
    return OPCombo->isEnabled() && data.isValid() ? data.toInt() : -1;
}

// An empty string means that no output is selected. Callers must test for it, or they would look
// up bare names such as "Alt".
std::string TOPCfgWnd::SelectedLabel() const
{
    const int position = SelectedPosition();
    const auto& labels = model_.OutputLabels();
    return position >= 0 && position < int(labels.size()) ? labels[std::size_t(position)]
                                                          : std::string();
}

void TOPCfgWnd::FillCombo(const std::vector<OutputModel::NamedEntry>& entries, int keepPosition)
{
    // The sort ignores case and leaves equal texts in model order. The kept position is searched
    // in the sorted copy, because that order matches the combo rows. With "Pump" at position 0 and
    // "Fan" at 1, the combo shows Fan, Pump, and keeping position 0 selects row 1. A position no
    // longer listed falls back to the first row, and an empty list to no selection.
    std::vector<OutputModel::NamedEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return QString::compare(ui::ToQString(a.text), ui::ToQString(b.text), Qt::CaseInsensitive) <
               0;
    });
    OPCombo->clear();
    for (const auto& entry : sorted)
        OPCombo->addItem(drawing::Oem(entry.text), entry.position);
    const int kept = EntryIndexOfPosition(sorted, keepPosition);
    OPCombo->setCurrentIndex(kept >= 0 ? kept : (sorted.empty() ? -1 : 0));
}

// Enables both controls again, since FillNamed may have disabled them.
void TOPCfgWnd::FillAll(int keepPosition)
{
    OPCombo->setEnabled(true);
    CNEdit->setEnabled(true);
    FillCombo(model_.AllOutputs(), keepPosition);
}

// With no names the combo and the name edit are disabled. Callers test whether the combo is
// enabled to decide if they must go back to the full list.
void TOPCfgWnd::FillNamed(int keepPosition)
{
    const auto entries = model_.NamedOutputs();
    OPCombo->setEnabled(!entries.empty());
    CNEdit->setEnabled(!entries.empty());
    FillCombo(entries, keepPosition);
    if (entries.empty()) {
        OPCombo->setPlaceholderText(QStringLiteral("None Named"));
        OPCombo->setCurrentIndex(-1);
    }
}

void TOPCfgWnd::OPComboChange()
{
    // A value typed for the previous output goes to that output.
    HideEditors();
    // The combo has already moved when the editors are hidden, yet the pending value reaches the
    // right output: editOption_ was fixed when the edit was placed.
    ShowOutput();
}

void TOPCfgWnd::ShowAllClick()
{
    if (showAllMode_)
        return;
    // The position must be read before the combo is refilled, because clearing the combo loses it.
    const int position = SelectedPosition();
    showAllMode_ = true;
    ShowAll->setChecked(true);
    ShowNamed->setChecked(false);
    ClearPanel->hide();
    FillAll(position);
    ShowOutput();
}

void TOPCfgWnd::ShowNamedClick()
{
    if (!showAllMode_)
        return;
    // Read before the refill, so an output that has a name stays selected in the shorter list.
    const int position = SelectedPosition();
    showAllMode_ = false;
    ShowNamed->setChecked(true);
    ShowAll->setChecked(false);
    FillNamed(position);
    if (OPCombo->isEnabled()) {
        ClearPanel->show();
        ShowOutput();
        return;
    }
    ClearPanel->hide();
    // The message runs an event loop in which the dialog may go away. Afterwards showAllMode_ is
    // still false, so ShowAllClick does not return early and restores the full list.
    const QPointer<TOPCfgWnd> self(this);
    os::ShowMessage(NoNamesDefined, model::MessageCaption(), os::MsgIcon::Error);
    if (!self)
        return;
    ShowAll->setFocus();
    ShowAllClick();
}

// One entry per label in label order, empty strings when there is no image. Two such lists can be
// compared to see whether an operation changed a name.
std::vector<std::string> TOPCfgWnd::OutputNames() const
{
    std::vector<std::string> names;
    const auto* image = calibration_.Image();
    for (const std::string& label : model_.OutputLabels())
        names.push_back(image ? image->LookupString(label) : std::string());
    return names;
}

// The caller must take its list before touching the model; comparing afterwards spares the host a
// report when the names came out the same.
void TOPCfgWnd::NamesChanged(const std::vector<std::string>& names)
{
    // Names are kept with the calibration: a changed name must be offered for saving.
    if (OutputNames() != names)
        editors::CalibrationChanged(context_.host);
}

void TOPCfgWnd::StoreOutputName()
{
    const std::string label = SelectedLabel();
    if (label.empty() || !CNEdit->isEnabled())
        return;
    const std::string typed = ui::FromQString(CNEdit->text());
    // Leaving the edit without a new name changes nothing.
    if ((typed.empty() ? label : typed) == model_.OutputUserName(label))
        return;
    const int position = SelectedPosition();
    const auto before = OutputNames();
    model_.StoreOutputName(label, typed);
    // In named mode the renamed output may sort elsewhere or drop out of the list, so the combo is
    // rebuilt round its position. If no named output is left, the full list comes back.
    if (!showAllMode_) {
        FillNamed(position);
        if (!OPCombo->isEnabled())
            ShowAllClick();
    }
    // The host may react to the change by ending the dialog, so the controls are reloaded only if
    // it still exists. The other handlers guard their host calls in the same way.
    const QPointer<TOPCfgWnd> self(this);
    NamesChanged(before);
    if (self)
        ShowOutput();
}

void TOPCfgWnd::CNEditExit()
{
    StoreOutputName();
}

void TOPCfgWnd::ResetNameClick()
{
    const std::string label = SelectedLabel();
    if (label.empty())
        return;
    const auto before = OutputNames();
    CNEdit->setText(ui::ToQString(label));
    model_.ClearOutputName(label);
    ClearPanel->hide();
    // Cleared on purpose, even if the full list is showing: ShowAllClick returns early when the
    // flag is already set, and the list would not be refilled.
    showAllMode_ = false;
    // Back to every output, the cleared one still selected.
    ShowAllClick();
    const QPointer<TOPCfgWnd> self(this);
    NamesChanged(before);
    if (self)
        ShowOutput();
}

void TOPCfgWnd::SaveDefButtonClick()
{
    model_.SaveDefaults();
}

// Names and position are taken before loading, since the defaults may replace any name. In named
// mode the list is rebuilt, and when it comes out empty the full list is shown.
void TOPCfgWnd::LoadDefButtonClick()
{
    const auto before = OutputNames();
    const int position = SelectedPosition();
    model_.LoadDefaults();
    if (!showAllMode_) {
        FillNamed(position);
        if (!OPCombo->isEnabled()) {
            ClearPanel->hide();
            ShowAllClick();
        }
    }
    const QPointer<TOPCfgWnd> self(this);
    NamesChanged(before);
    if (self)
        ShowOutput();
}

// ---- the selected output ----

void TOPCfgWnd::ShowOutput()
{
    // Setting a check mark below emits itemChanged. Without the raised count
    // FunctionListClickCheck would take it for a click and toggle the option that is only being
    // displayed.
    ++updateCount_;
    // The cells keep no text of their own; they read the selected output's options while painting,
    // so a repaint is enough to change them.
    BAGrid->viewport()->update();
    const std::string label = SelectedLabel();
    // With no output selected everything is shown off and empty, so nothing of the previous output
    // remains.
    if (label.empty()) {
        for (QCheckBox* box : {AltActive, FuncActive, AltSwtActive})
            box->setChecked(false);
        for (int i = 0; i < FunctionList->count(); ++i)
            FunctionList->item(i)->setCheckState(Qt::Unchecked);
        SwtOutCB->setCurrentIndex(-1);
    } else {
        AltActive->setChecked(
            CurrentOptionOn(calibration_, CurrentOption(calibration_, label + "Alt")));
        FuncActive->setChecked(
            CurrentOptionOn(calibration_, CurrentOption(calibration_, label + "Func Status")));
        AltSwtActive->setChecked(
            CurrentOptionOn(calibration_, CurrentOption(calibration_, label + "AltSwt")));
        SwtOutCB->setCurrentIndex(SwitchInputPosition(calibration_, switches_, label));
        const auto& functions = OutputModel::Functions();
        for (int i = 0; i < FunctionList->count() && i < int(functions.size()); ++i)
            FunctionList->item(i)->setCheckState(
                CurrentOptionOn(
                    calibration_,
                    CurrentOption(calibration_, label + functions[std::size_t(i)].suffix))
                    ? Qt::Checked
                    : Qt::Unchecked);
    }
    CNEdit->setText(CNEdit->isEnabled() && !label.empty()
                        ? drawing::Oem(model_.OutputUserName(label))
                        : QString());
    --updateCount_;
    // The controls follow the output shown, not the one shown before.
    UpdateEnabling();
}

// EnablingFor decides from the three Active boxes alone, so they must hold their new state before
// this is called. It is a counter and not a flag that is raised, so nested updates do not end each
// other early.
void TOPCfgWnd::UpdateEnabling()
{
    ++updateCount_;
    const OutputEnabling e =
        EnablingFor(AltActive->isChecked(), FuncActive->isChecked(), AltSwtActive->isChecked());
    BAGrid->setEnabled(e.grid);
    FuncActive->setEnabled(e.funcActive);
    FunctionList->setEnabled(e.functionList);
    AltSwtActive->setEnabled(e.altSwtActive);
    SwtOutCB->setEnabled(e.switchInput);
    // HideEditors commits typed text before hiding the edit, so a value entered just before the
    // grid is disabled is still written.
    if (!e.grid && editGrid_ == BAGrid)
        HideEditors();
    BAGrid->viewport()->update();
    --updateCount_;
}

// Raises the raw value by one step, which flips a single-bit option. It does not look at the check
// box: box and option agree only because ShowOutput loaded the one from the other. A missing
// option is not written, but the host is still told.
void TOPCfgWnd::ToggleOption(const std::string& name)
{
    const int option = CurrentOption(calibration_, name);
    const QPointer<TOPCfgWnd> self(this);
    if (const auto* item = OptionItem(calibration_, option))
        WriteOption(option, item->StepRaw(CurrentOptionRaw(calibration_, option), 1));
    if (self)
        editors::CalibrationChanged(context_.host);
}

// clicked arrives after the box has changed, so an unchecked box below means that the output has
// just been switched off. Program is called only then, after the option has been written, and only
// when there is a link form.
void TOPCfgWnd::AltActiveClick()
{
    const std::string label = SelectedLabel();
    if (updateCount_ == 0 && !label.empty()) {
        const QPointer<TOPCfgWnd> self(this);
        ToggleOption(label + "Alt");
        if (!self)
            return;
        // Switching an output off online has the ECU reprogram its outputs.
        if (auto* link = model::CommsForm(); link && !AltActive->isChecked())
            link->Program(64);
    }
    UpdateEnabling();
}

// The toggle is skipped while controls are loading or no output is selected, but the enabling is
// refreshed either way.
void TOPCfgWnd::FuncActiveClick()
{
    const std::string label = SelectedLabel();
    const QPointer<TOPCfgWnd> self(this);
    if (updateCount_ == 0 && !label.empty())
        ToggleOption(label + "Func Status");
    if (self)
        UpdateEnabling();
}

void TOPCfgWnd::AltSwtActiveClick()
{
    const std::string label = SelectedLabel();
    const QPointer<TOPCfgWnd> self(this);
    if (updateCount_ == 0 && !label.empty())
        ToggleOption(label + "AltSwt");
    if (self)
        UpdateEnabling();
}

// The combo was filled from switches_ in order and is not sorted, so the index leads straight to
// the entry. Its value is converted to the option's raw form before it is written.
void TOPCfgWnd::SwtOutCBChange(int index)
{
    const std::string label = SelectedLabel();
    if (updateCount_ != 0 || label.empty() || index < 0 || index >= int(switches_.size()))
        return;
    const int option = CurrentOption(calibration_, label + "Switch");
    const QPointer<TOPCfgWnd> self(this);
    if (const auto* item = OptionItem(calibration_, option))
        WriteOption(option, item->ValueToRaw(float(switches_[std::size_t(index)].value)));
    if (self)
        editors::CalibrationChanged(context_.host);
}

void TOPCfgWnd::FunctionListClickCheck(int position)
{
    const std::string label = SelectedLabel();
    const auto& functions = OutputModel::Functions();
    if (updateCount_ != 0 || label.empty() || position < 0 || position >= int(functions.size()))
        return;
    // The option is toggled, whatever the mark says; the mark then shows the option.
    const std::string name = label + functions[std::size_t(position)].suffix;
    const QPointer<TOPCfgWnd> self(this);
    ToggleOption(name);
    if (!self)
        return;
    // Setting the mark emits itemChanged and would enter this method again; the raised count makes
    // that inner call return before it toggles the option back.
    ++updateCount_;
    FunctionList->item(position)->setCheckState(
        CurrentOptionOn(calibration_, CurrentOption(calibration_, name)) ? Qt::Checked
                                                                         : Qt::Unchecked);
    --updateCount_;
}

// ---- the basic activation grid ----

QString TOPCfgWnd::BACellText(int col, int row) const
{
    return ui::ToQString(ActivationCellText(calibration_, SelectedLabel(), activation_, col, row));
}

void TOPCfgWnd::BAGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state)
{
    const QColor colour = AltActive->isChecked() ? QColor(Qt::black) : QColor(0xC0, 0xC0, 0xC0);
    DrawCentred(*painter, rect, BACellText(col, row), colour,
                (state & components::TDrawGrid::gdFixed) != 0);
    // Painting also sets the enabling of the switch input, so a changed rule in UpdateEnabling
    // needs the same change here, or the next repaint would override it.
    SwtOutCB->setEnabled(AltActive->isChecked() && AltSwtActive->isChecked());
}

// Only column 1 below the header reacts. A double click on row 2 uses activation_[1] and toggles
// the option named from the label, that entry's suffix and " Hi".
void TOPCfgWnd::BAGridDblClick(int col, int row)
{
    const std::string label = SelectedLabel();
    if (col != 1 || row < 1 || row > int(activation_.size()) || label.empty())
        return;
    const QPointer<TOPCfgWnd> self(this);
    ToggleOption(label + activation_[std::size_t(row - 1)].suffix + " Hi");
    // The link's command queue is waited for before the repaint; without a link host this step is
    // skipped. The dialog is checked again afterwards, as it may have gone during the wait.
    if (self)
        if (auto* main = context_.linkHost)
            main->WaitForCommandQueue();
    if (self)
        BAGrid->viewport()->update();
}

void TOPCfgWnd::SelectBACell(int col, int row)
{
    BAGrid->FocusCell(col, row);
    BAGridNewSelection();
}

// Column 2 holds the values that can be typed. Any other cell, or the header row, takes the editor
// off the grid.
void TOPCfgWnd::BAGridNewSelection()
{
    if (BAGrid->Col() == 2 && BAGrid->Row() >= 1)
        PlaceValueEdit(BAGrid,
                       ActivationOption(calibration_, SelectedLabel(), activation_, BAGrid->Row()),
                       BACellText(2, BAGrid->Row()));
    else
        BAGrid->SetActiveControl(nullptr);
}

// ---- the function settings ----

void TOPCfgWnd::FunctionComboChange(int)
{
    BuildFunctionRows();
}

// The editors are hidden first, while rows_ still describes the old function: committing a typed
// value may need the old row's text to restore a refused entry.
void TOPCfgWnd::BuildFunctionRows()
{
    HideEditors();
    rows_ = model_.FunctionRows(FunctionCombo->currentIndex());
    if (rows_.empty()) {
        FunctionGrid->hide();
        return;
    }
    FunctionGrid->SetRowCount(int(rows_.size()));
    FunctionGrid->show();
    // The column is kept and the row goes back to 0, because the new function may have fewer rows.
    // The editor for that cell is then placed explicitly.
    FunctionGrid->FocusCell(FunctionGrid->Col(), 0);
    FunctionGridNewSelection();
    FunctionGrid->viewport()->update();
}

QString TOPCfgWnd::FunctionCellText(int col, int row) const
{
    // The grid may ask for a row that rows_ does not have, for instance after the list became
    // empty; such a cell is blank.
    if (row < 0 || row >= int(rows_.size()))
        return {};
    return ui::ToQString(qyr::setup::FunctionCellText(calibration_, rows_[std::size_t(row)], col));
}

void TOPCfgWnd::FunctionGridDrawCell(QPainter* painter, int col, int row, QRect rect, int)
{
    DrawCentred(*painter, rect, FunctionCellText(col, row), Qt::black, false);
}

void TOPCfgWnd::SelectFunctionCell(int col, int row)
{
    FunctionGrid->FocusCell(col, row);
    FunctionGridNewSelection();
}

// Column 1 gets an editor that suits its option: a combo when the option has a list of texts,
// otherwise the shared value edit. Other columns get none.
void TOPCfgWnd::FunctionGridNewSelection()
{
    const int row = FunctionGrid->Row();
    if (FunctionGrid->Col() != 1 || row < 0 || row >= int(rows_.size())) {
        FunctionGrid->SetActiveControl(nullptr);
        return;
    }
    const int option = rows_[std::size_t(row)].option;
    const auto* item = OptionItem(calibration_, option);
    const model::OptionList* list = item ? item->GetOptionList() : nullptr;
    if (!list) {
        PlaceValueEdit(FunctionGrid, option, FunctionCellText(1, row));
        return;
    }
    // Combo rows follow the option list's order, so FuncComboChange can use the row as a list
    // index. The held raw value is normalised before it is looked up, and selecting the row from
    // code does not emit activated, so nothing is written.
    FuncCombo->clear();
    for (int i = 0; i < list->Count(); ++i)
        FuncCombo->addItem(drawing::Oem(list->TextAt(i)));
    FuncCombo->setCurrentIndex(
        list->IndexOfValue(item->NormaliseRaw(CurrentOptionRaw(calibration_, option))));
    FunctionGrid->SetActiveControl(FuncCombo);
}

void TOPCfgWnd::FuncComboChange(int index)
{
    const int row = FunctionGrid->Row();
    if (row < 0 || row >= int(rows_.size()) || index < 0)
        return;
    const int option = rows_[std::size_t(row)].option;
    const auto* item = OptionItem(calibration_, option);
    const model::OptionList* list = item ? item->GetOptionList() : nullptr;
    if (!list)
        return;
    const QPointer<TOPCfgWnd> self(this);
    // The list value is narrowed to a signed 16-bit number before it is written: 255 stays 255,
    // while 65535 becomes -1.
    WriteOption(option, int(int16_t(list->ValueAt(index))));
    if (self)
        editors::CalibrationChanged(context_.host);
    if (self)
        FunctionGrid->viewport()->update();
}

// ---- the value edit ----

void TOPCfgWnd::PlaceValueEdit(components::TControlGrid* grid, int option, const QString& text)
{
    // The other grid is released while editGrid_ and editOption_ still describe it; should the
    // edit lose focus on the way, its value goes to the old option.
    if (editGrid_ && editGrid_ != grid)
        editGrid_->SetActiveControl(nullptr);
    editGrid_ = grid;
    editOption_ = option;
    editDirty_ = false;
    VEdit->setText(text);
    grid->SetActiveControl(VEdit);
}

// Lets the user start typing on a value cell without opening the edit first. The editor is placed
// again for the current cell, its text is selected so that the first character replaces it, and
// the key is passed on.
void TOPCfgWnd::GridFocusControl(components::TControlGrid* grid, QKeyEvent* key)
{
    const bool valueCell = grid == BAGrid ? grid->Col() == 2 && grid->Row() >= 1
                                          : grid->Col() == 1 && grid->Row() < int(rows_.size());
    if (!valueCell || !key)
        return;
    if (grid == BAGrid)
        BAGridNewSelection();
    else
        FunctionGridNewSelection();
    if (VEdit->isHidden())
        return; // an option list: the box is placed, the key is not for it
    VEdit->setFocus();
    VEdit->selectAll();
    components::PassKeyToEditor(*VEdit, *key);
}

// Commits the typed value, and does nothing if the user typed nothing. Refused text leaves the
// option as it was, and the cell's held value returns to the edit.
void TOPCfgWnd::VEditExit()
{
    if (!editDirty_ || !editGrid_)
        return;
    // Cleared before anything else can happen: a message box takes the focus, and the resulting
    // focus loss calls this method again. For the same reason Enter followed by leaving the edit
    // writes only once.
    editDirty_ = false;
    components::TControlGrid* grid = editGrid_;
    const std::string text = ui::FromQString(VEdit->text());
    const auto* item = OptionItem(calibration_, editOption_);
    if (!item) {
        VEdit->hide();
        return;
    }
    // Typing 1.5 into a whole-number box would leave 15, so a refused entry is reported and the
    // remaining digits are never converted.
    std::string why;
    // A character the box refused (a point in a whole-number box) leaves digits around it
    // that are not the number typed.
    const std::optional<int> raw =
        VEdit->RefusedEntry().isEmpty()
            ? editors::TypedTextRaw(*item, text, &why)
            : (why = ui::FromQString(VEdit->RefusedEntry()) + " Nothing was written.",
               std::nullopt);
    if (!raw) {
        const QPointer<TOPCfgWnd> self(this);
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
        if (!self)
            return;
        VEdit->setText(grid == BAGrid ? BACellText(2, grid->Row())
                                      : FunctionCellText(1, grid->Row()));
        return;
    }
    // Shows the value the way the option formats it, which may differ from the typed text. This is
    // done before the write, after which the dialog may no longer exist.
    VEdit->setText(ui::ToQString(item->ValueText(*raw)));
    const QPointer<TOPCfgWnd> self(this);
    WriteOption(editOption_, *raw);
    if (self)
        editors::CalibrationChanged(context_.host);
    if (!self)
        return;
    VEdit->hide();
    grid->viewport()->update();
}

// Clearing the flag first means that the focus loss which follows Escape writes nothing; the edit
// then shows the held value again.
void TOPCfgWnd::VEditCancel()
{
    editDirty_ = false;
    if (editGrid_)
        VEdit->setText(editGrid_ == BAGrid ? BACellText(2, editGrid_->Row())
                                           : FunctionCellText(1, editGrid_->Row()));
}

// Watches the value edit and the basic grid's viewport for the dialog. Events not consumed here go
// on to the base class, including the focus loss, which the edit itself still has to receive.
bool TOPCfgWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == VEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            if (key == Qt::Key_Escape)
                VEditCancel();
            else
                VEditExit();
            // Moving the focus to the grid makes the edit lose it, which calls VEditExit again; by
            // then an accepted, refused or cancelled entry is no longer dirty.
            if (editGrid_)
                editGrid_->setFocus();
            // The key stops here. Passed on, Escape would close the whole dialog instead of only
            // cancelling the entry.
            return true;
        }
    } else if (watched == VEdit && event->type() == QEvent::FocusOut) {
        VEditExit();
    } else if (watched == BAGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The position is relative to the viewport, which is what the filter watches;
        // BAGridDblClick rejects cells outside the value rows.
        const QPoint cell =
            BAGrid->MouseToCell(static_cast<QMouseEvent*>(event)->position().toPoint());
        BAGridDblClick(cell.x(), cell.y());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Hiding is a commit, not a cancel: typed text is written first, while the grid and option it
// belongs to are still known. Clearing editGrid_ last makes later calls of VEditExit return at
// once.
void TOPCfgWnd::HideEditors()
{
    VEditExit();
    BAGrid->SetActiveControl(nullptr);
    FunctionGrid->SetActiveControl(nullptr);
    VEdit->hide();
    FuncCombo->hide();
    editGrid_ = nullptr;
}

// A value still being typed on the page just left is committed and its editor removed before the
// other page is used.
void TOPCfgWnd::PageControlChange()
{
    HideEditors();
}

// The options were written as they were changed, so OK has nothing to apply. It only stores the
// list mode for FormShow; closing the dialog another way leaves the stored mode as it was.
void TOPCfgWnd::OKBtnClick()
{
    OutputModel::WriteShowNamed(ShowNamed->isChecked());
    done(ui::mrOk);
}

} // namespace qyr::setup
