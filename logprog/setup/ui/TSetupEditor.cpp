/*
 * Edits a logger setup on ten tabbed pages, most of them grids whose cells borrow one of four
 * shared editors. GridNewSelection picks and loads the editor for the current cell and notes that
 * cell in edit_; losing the focus, or a choice in the combo, writes it back through cells_.
 * Whatever renumbers rows, such as adding, deleting, sorting or filtering, must first call
 * EndEdit, or the open edit would reach the wrong item. loading_ marks changes made by the code so
 * the handlers do not take them for the user's, and PendingRow carries the row that a renamed item
 * moved to. Closing goes through MayClose, which commits the open edit and asks about saving.
 */
#include "logprog/setup/ui/TSetupEditor.h"

#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "logprog/model/RegFunc.h"
#include "logprog/setup/SetupLights.h"
#include "logprog/setup/ui/BoxCaption.h"
#include "logprog/setup/ui/TFTEditor.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qyr::logsetup {

using components::TControlGrid;

namespace {

// This table, TabCaptions and EmptyTexts are indexed by page, and CurrentPage turns a tab index
// straight into a SetupPage, so all three must keep the order of that enum.
constexpr const char* SheetNames[SetupPageCount] = {
    "Inputs",  "Sensors",   "FunctionTables", "Bitmask", "Integrators",
    "Outputs", "LightsTab", "Notes",          "Groups",  "LoggingPage"};
constexpr const char* TabCaptions[SetupPageCount] = {
    "Inputs",  "Scalars", "Functions", "Bitmask", "Integrators",
    "Outputs", "Lights",  "Notes",     "Groups",  "Log"};
// Blank for the pages that have no grid and for Lights and Log, whose rows are shown whatever the
// setup holds.
constexpr const char* EmptyTexts[SetupPageCount] = {"No inputs have been added",
                                                    "No scalars have been added",
                                                    "No function tables have been added",
                                                    "No Bitmasks have been added",
                                                    "No integrators have been added",
                                                    "No outputs have been added",
                                                    "",
                                                    "",
                                                    "",
                                                    ""};
// The position in this list is what CardSizeChange stores and what the run time is computed from,
// so reordering it would change the meaning of a stored choice.
constexpr const char* CardSizes[] = {"256k", "512k", "1Mb",  "2Mb",   "4Mb",  "8Mb",
                                     "16Mb", "32Mb", "64Mb", "128Mb", "256Mb"};
// Counted in QString units, as NotesMemoChange measures the text, not in bytes of the stored form.
constexpr int NotesLimit = 65535;

// The pages whose rows a viewed data file lets the user add and delete.
bool SensorPage(SetupPage page)
{
    // Inputs and Outputs are left out, so with ReadOnly set Insert1Click and Delete1Click do
    // nothing on those two pages.
    return page == SetupPage::Scalars || page == SetupPage::Functions ||
           page == SetupPage::Bitmask || page == SetupPage::Integrators;
}

} // namespace

// The helpers are built on model_, and cells_ also supplies the rates that pages_ works with.
// BuildPages has to run before the rest of the body, which shows or hides the widgets it creates.
TSetupEditor::TSetupEditor(SetupModel::LoggerTypeSource loggerType, SetupHost& host,
                           QWidget* parent)
    : QDialog(parent), model_(std::move(loggerType)), host_(host), ops_(model_, host),
      cells_(model_), pages_(model_, cells_.Rates()), settings_(model_), groups_(model_)
{
    setObjectName(QStringLiteral("TSetupEditor"));
    setWindowTitle(QStringLiteral("Logger Setup Editor"));
    resize(640, 520);
    BuildPages();

    // Creation: Inputs is the active page. The Inputs and Outputs tabs show beside Scalars,
    // Functions and Bitmask: the outputs' rates and the inputs' rows are edited nowhere else.
    model_.Saved = false;
    model_.ReadOnly = false;
    model_.PendingRow = -1;
    model_.OutputSortColumn = 0;
    const uint16_t type = model_.LoggerType();
    // A Tufo gets Add, Delete and a record rate on its Inputs page; the other loggers get the
    // filter that hides outputs without recording.
    const bool tufo = type == logger::Tufo;
    InpInsert->setVisible(tufo);
    InpDel->setVisible(tufo);
    TufoRateCombo->setVisible(tufo);
    TufoRateLab->setVisible(tufo);
    HideNoRecord->setVisible(!tufo);
    // Loop logging and the CAN speeds belong to the Zoki family (Tufo has neither).
    CSGB->setVisible(settings_.HasFlagByte());
    LoopLog->setVisible(settings_.HasFlagByte());
    // Every page shows: the integrators, lights, log conditions, groups and the setup's notes
    // are edited nowhere else.
    SetupPC->setCurrentIndex(int(SetupPage::Inputs));
}

// Child widgets are destroyed by the base class, after this class's own members are gone. A signal
// sent at that stage would run a handler on a half-destroyed form, so the connections are cut
// first.
TSetupEditor::~TSetupEditor()
{
    ui::DisconnectChildrenFrom(*this);
}

// Creates the pages, the shared editors, the button row, the status bar and the menu, and connects
// the page signals last. Adding the first tab changes the current page, and SetupPCChange must not
// run before the widgets it uses exist.
void TSetupEditor::BuildPages()
{
    auto* layout = new QVBoxLayout(this);
    SetupPC = new QTabWidget(this);
    SetupPC->setObjectName(QStringLiteral("SetupPC"));
    // Every page's tab in sight: the window is at least as wide as the row of tabs, none is
    // hidden behind scroll arrows.
    SetupPC->setUsesScrollButtons(false);
    layout->addWidget(SetupPC, 1);

    // Addresses of the grid members by page, so one loop can create and assign them. Notes and
    // Groups have none, and they get no empty label either.
    TControlGrid** grids[SetupPageCount] = {
        &InputsGrid,  &SensorsGrid, &FuncTabGrid, &BitmaskGrid, &IntegratorGrid,
        &OutputsGrid, &LightsGrid,  nullptr,      nullptr,      &LogGrid};
    static const char* const gridNames[SetupPageCount] = {"InputsGrid",
                                                          "SensorsGrid",
                                                          "FuncTabGrid",
                                                          "BitmaskGrid",
                                                          "IntegratorGrid",
                                                          "OutputsGrid",
                                                          "LightsGrid",
                                                          "",
                                                          "",
                                                          "LogGrid"};
    for (int p = 0; p < SetupPageCount; ++p) {
        auto* sheet = new QWidget(SetupPC);
        sheet->setObjectName(QLatin1String(SheetNames[p]));
        auto* sheetLayout = new QVBoxLayout(sheet);
        Sheets[size_t(p)] = sheet;
        if (grids[p]) {
            auto* grid = new TControlGrid(sheet);
            grid->setObjectName(QLatin1String(gridNames[p]));
            *grids[p] = grid;
            SetupGrid(grid, SetupPage(p));
            auto* empty = new QLabel(QLatin1String(EmptyTexts[p]), sheet);
            empty->setAlignment(Qt::AlignCenter);
            empty->hide();
            EmptyLabels[size_t(p)] = empty;
            // Label and grid share the sheet, and ShowPageGrids shows one or the other depending
            // on whether the page has items.
            sheetLayout->addWidget(empty);
            sheetLayout->addWidget(grid, 1);
        }
        SetupPC->addTab(sheet, QLatin1String(TabCaptions[p]));
    }
    // Inputs: Add and Delete (shown for Tufo only).
    auto* inputButtons = new QHBoxLayout;
    InpInsert = new QPushButton(QStringLiteral("Add"), Sheets[0]);
    InpInsert->setObjectName(QStringLiteral("InpInsert"));
    InpDel = new QPushButton(QStringLiteral("Delete"), Sheets[0]);
    InpDel->setObjectName(QStringLiteral("InpDel"));
    inputButtons->addWidget(InpInsert);
    inputButtons->addWidget(InpDel);
    inputButtons->addStretch();
    TufoRateCombo = new QComboBox(Sheets[0]);
    TufoRateCombo->setObjectName(QStringLiteral("TufoRateCombo"));
    // The position in this list is passed on: Insert1Click adds 3 to it, so 100Hz goes out as 3
    // and 1Hz as 9, while TufoRateChange gets the bare position.
    for (const char* rate : {"100Hz", "50Hz", "20Hz", "10Hz", "5Hz", "2Hz", "1Hz"})
        TufoRateCombo->addItem(QLatin1String(rate));
    TufoRateLab = new QLabel(QStringLiteral("Record Rate"), Sheets[0]);
    TufoRateLab->setObjectName(QStringLiteral("TufoRateLab"));
    inputButtons->addWidget(TufoRateLab);
    inputButtons->addWidget(TufoRateCombo);
    // The cast relies on the loop above having given each sheet a QVBoxLayout.
    static_cast<QVBoxLayout*>(Sheets[0]->layout())->addLayout(inputButtons);
    BuildSettings();
    // Bitmask and integrator pages: Add and Delete.
    const auto pageButtons = [this](SetupPage page, QPushButton*& add, const char* addName,
                                    QPushButton*& del, const char* delName) {
        auto* row = new QHBoxLayout;
        add = new QPushButton(QStringLiteral("Add"), Sheets[size_t(page)]);
        add->setObjectName(QLatin1String(addName));
        del = new QPushButton(QStringLiteral("Delete"), Sheets[size_t(page)]);
        del->setObjectName(QLatin1String(delName));
        row->addWidget(add);
        row->addWidget(del);
        row->addStretch();
        static_cast<QVBoxLayout*>(Sheets[size_t(page)]->layout())->addLayout(row);
    };
    pageButtons(SetupPage::Bitmask, BitmaskIns, "BitmaskIns", BitmaskDel, "BitmaskDel");
    pageButtons(SetupPage::Integrators, IntAdd, "IntAdd", IntDel, "IntDel");
    OutDel = new QPushButton(QStringLiteral("Delete"), Sheets[size_t(SetupPage::Outputs)]);
    OutDel->setObjectName(QStringLiteral("OutDel"));
    Sheets[size_t(SetupPage::Outputs)]->layout()->addWidget(OutDel);
    // Notes and groups.
    NotesMemo = new QPlainTextEdit(Sheets[size_t(SetupPage::Notes)]);
    NotesMemo->setObjectName(QStringLiteral("NotesMemo"));
    Sheets[size_t(SetupPage::Notes)]->layout()->addWidget(NotesMemo);
    BuildGroupsPage();

    // The four shared cell editors, children of the form so a grid can host them.
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    VEdit = new components::TVEdit(this);
    VEdit->setObjectName(QStringLiteral("VEdit"));
    // Read as typed when the cell is left (VEditExit): "67,5" is refused, not written as 67.
    VEdit->SetKeepsTypedText(true);
    Combo = new QComboBox(this);
    Combo->setObjectName(QStringLiteral("Combo"));
    // Shown while the combo has no current entry, as when the cell's text matches none of the
    // choices.
    Combo->setPlaceholderText(QStringLiteral("?"));
    EllipsisBtn = new QPushButton(QStringLiteral("(...)"), this);
    EllipsisBtn->setObjectName(QStringLiteral("EllipsisBtn"));
    connect(EllipsisBtn, &QPushButton::clicked, this, &TSetupEditor::EllipsisBtnClick);
    for (QWidget* editor : {static_cast<QWidget*>(NameEdit), static_cast<QWidget*>(VEdit),
                            static_cast<QWidget*>(Combo), static_cast<QWidget*>(EllipsisBtn)}) {
        editor->hide();
        // The filter is what writes edits back: it sees the editors lose the focus and calls the
        // exit handlers. It also handles Enter and Escape.
        editor->installEventFilter(this);
    }
    // Loading the combo for a cell changes its index as well. Without the test, merely moving the
    // cursor would write to the cells it passes.
    connect(Combo, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading_)
            ComboChange();
    });
    connect(NotesMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading_)
            NotesMemoChange();
    });
    NotesMemo->installEventFilter(this);

    // Buttons, card size and the status bar.
    auto* buttons = new QHBoxLayout;
    CardSize = new QComboBox(this);
    CardSize->setObjectName(QStringLiteral("CardSize"));
    for (const char* size : CardSizes)
        CardSize->addItem(QLatin1String(size));
    buttons->addWidget(new QLabel(QStringLiteral("Card Size"), this));
    buttons->addWidget(CardSize);
    buttons->addStretch();
    const auto button = [&](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        // Enter ends a cell edit in this window, so no button may become the one that Enter
        // clicks.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(BtnPrint, "BtnPrint", "Print");
    button(BtnSave, "BtnSave", "Save Setup");
    button(BtnProg, "BtnProg", "Program");
    button(BtnClose, "BtnClose", "Close");
    layout->addLayout(buttons);
    MRTStatus = new QStatusBar(this);
    MRTStatus->setObjectName(QStringLiteral("MRTStatus"));
    MRTStatus->setSizeGripEnabled(false);
    MRTPanel0 = new QLabel(MRTStatus);
    MRTPanel0->setObjectName(QStringLiteral("MRTPanel0"));
    MRTStatus->addWidget(MRTPanel0, 1);
    layout->addWidget(MRTStatus);
    ui::AddDumpLines(MRTStatus, [this] {
        // Notes and Groups have no grid, and the line then reports -1 for row and column and 0
        // rows.
        const TControlGrid* grid = PageGrid(CurrentPage());
        return QStringList{
            QStringLiteral("MRTStatus|") + ui::EscapeLogField(MRTPanel0->text()),
            QStringLiteral("SetupPage|%1|row=%2|col=%3|rows=%4|%5")
                .arg(ui::EscapeLogField(QLatin1String(TabCaptions[SetupPC->currentIndex()])))
                .arg(grid ? grid->Row() : -1)
                .arg(grid ? grid->Col() : -1)
                .arg(grid ? grid->RowCount() : 0)
                .arg(grid ? ui::EscapeLogField(ui::ToQString(
                                cells_.CellText(CurrentPage(), grid->Row(), grid->Col())))
                          : QString())};
    });
    // The Groups page's lists and the CAN speed controls, for the scripted runs.
    ui::AddDumpLines(SetupPC, [this] {
        const auto names = [](const QListWidget* box) {
            QStringList texts;
            for (int k = 0; k < box->count(); ++k)
                texts << box->item(k)->text();
            return ui::EscapeLogField(texts.join(QStringLiteral(", ")));
        };
        QStringList lines{
            QStringLiteral("Groups|%1|%2|%3")
                .arg(ui::EscapeLogField(GroupBox->currentText()), names(SrcList), names(DstList))};
        if (settings_.HasFlagByte())
            lines << QStringLiteral("CanSpeed|CS1160=%1|CS2160=%2|LoopLog=%3")
                         .arg(int(CS1160->isChecked()))
                         .arg(int(CS2160->isChecked()))
                         .arg(int(LoopLog->isChecked()));
        return lines;
    });

    // Add and Delete of the page shown: pop-up menu, Insert and Delete keys, the buttons.
    InsDelPopup = new QMenu(this);
    InsDelPopup->setObjectName(QStringLiteral("InsDelPopup"));
    Insert1 = InsDelPopup->addAction(QStringLiteral("&Insert"));
    Insert1->setObjectName(QStringLiteral("Insert1"));
    Delete1 = InsDelPopup->addAction(QStringLiteral("&Delete"));
    Delete1->setObjectName(QStringLiteral("Delete1"));
    connect(Insert1, &QAction::triggered, this, &TSetupEditor::Insert1Click);
    connect(Delete1, &QAction::triggered, this, &TSetupEditor::Delete1Click);
    // The page holds it too: a page without rows hides its grid behind the empty label, and
    // the user adds its first row there.
    for (TControlGrid* grid :
         {InputsGrid, SensorsGrid, FuncTabGrid, BitmaskGrid, IntegratorGrid, OutputsGrid}) {
        for (QWidget* target : {static_cast<QWidget*>(grid), grid->parentWidget()}) {
            target->setContextMenuPolicy(Qt::CustomContextMenu);
            // The position arrives relative to the widget that was clicked, so each connection
            // keeps its own target to turn it into a screen position.
            connect(
                target, &QWidget::customContextMenuRequested, this,
                [this, target](const QPoint& at) { InsDelPopup->popup(target->mapToGlobal(at)); });
        }
    }
    connect(InpInsert, &QPushButton::clicked, this, &TSetupEditor::Insert1Click);
    connect(InpDel, &QPushButton::clicked, this, &TSetupEditor::Delete1Click);
    connect(OutDel, &QPushButton::clicked, this, &TSetupEditor::Delete1Click);
    // The activated signal comes from a choice by the user alone. Setting the index from a file
    // that was just opened therefore does not write the rate back into the setup; CardSize uses
    // the same signal for its stored value.
    connect(TufoRateCombo, &QComboBox::activated, this, &TSetupEditor::TufoRateComboChange);
    connect(BitmaskIns, &QPushButton::clicked, this, &TSetupEditor::BitmaskInsClick);
    connect(BitmaskDel, &QPushButton::clicked, this, &TSetupEditor::BitmaskDelClick);
    connect(IntAdd, &QPushButton::clicked, this, &TSetupEditor::IntAddClick);
    connect(IntDel, &QPushButton::clicked, this, &TSetupEditor::IntDelClick);
    // The clicked signal is not sent by setChecked, so InputsShow can set these buttons from the
    // setup without FlagClick running.
    connect(CS1160, &QRadioButton::clicked, this, &TSetupEditor::CS1160Click);
    connect(CS11M, &QRadioButton::clicked, this, &TSetupEditor::CS11MClick);
    connect(CS2160, &QRadioButton::clicked, this, &TSetupEditor::CS2160Click);
    connect(CS21M, &QRadioButton::clicked, this, &TSetupEditor::CS21MClick);
    connect(LoopLog, &QCheckBox::clicked, this, &TSetupEditor::LoopLogClick);

    connect(BtnSave, &QPushButton::clicked, this, &TSetupEditor::BtnSaveClick);
    connect(BtnProg, &QPushButton::clicked, this, &TSetupEditor::BtnProgClick);
    connect(BtnPrint, &QPushButton::clicked, this, &TSetupEditor::BtnPrintClick);
    connect(BtnClose, &QPushButton::clicked, this, &TSetupEditor::BtnCloseClick);
    connect(CardSize, &QComboBox::activated, this, &TSetupEditor::CardSizeChange);
    // A tab click is reported before the page changes. That gives SetupPCChanging the chance to
    // commit the open edit while its own page is still the current one.
    connect(SetupPC, &QTabWidget::tabBarClicked, this, [this] { SetupPCChanging(); });
    connect(SetupPC, &QTabWidget::currentChanged, this, [this] { SetupPCChange(); });
}

// Gives a grid one heading row, so item k, counted from 0, stands in row k + 1; the other methods
// count on this. The headings are cached as QString because both drawing and measuring use them.
void TSetupEditor::SetupGrid(TControlGrid* grid, SetupPage page)
{
    grid->SetFixedCols(0);
    grid->SetFixedRows(1);
    grid->SetDefaultRowHeight(20);
    grid->SetRowCount(2);
    const auto columns = cells_.Columns(page);
    for (const std::string& column : columns)
        headers_[size_t(page)].push_back(ui::ToQString(column));
    grid->SetColCount(std::max<int>(1, int(columns.size())));
    const bool lights = page == SetupPage::Lights || page == SetupPage::Log;
    // Ordinary pages get 110 for the first column and 72 for the others. Lights takes its widths
    // from LightColumnWidths, and so does Log, except for 70 in its first column.
    for (int c = 0; c < grid->ColCount(); ++c)
        grid->SetColWidth(c, !lights                            ? (c == 0 ? 110 : 72)
                             : page == SetupPage::Log && c == 0 ? 70 // "Condition" and "Log On"
                                                                : LightColumnWidths[size_t(c)]);
    WidenToHeaders(grid, page);
    // Each grid's connection keeps its page, so DrawCell serves all the grids and works for a page
    // that is not the current one.
    connect(grid, &TControlGrid::OnDrawCell, this,
            [this, page](QPainter* painter, int col, int row, QRect rect, int state) {
                DrawCell(page, painter, col, row, rect, state);
            });
    connect(grid, &TControlGrid::OnNewSelection, this, &TSetupEditor::GridNewSelection);
    connect(grid, &TControlGrid::OnFocusControl, this, &TSetupEditor::GridFocusControl);
    // Mouse events in a scroll area go to its viewport, so the filter sits there to catch heading
    // clicks and double clicks.
    grid->viewport()->installEventFilter(this);
}

// Paints in layers: the background, then the heading and out, then whatever LookOf asks for. A
// button look repaints the background, a mark replaces the text altogether, and red changes just
// the pen. Later steps override earlier ones, so their order decides what a selected cell looks
// like.
void TSetupEditor::DrawCell(SetupPage page, QPainter* painter, int col, int row, QRect rect,
                            int state)
{
    if (!painter)
        return;
    const bool header = row == 0;
    const bool selected = !header && (state & TControlGrid::gdSelected);
    painter->fillRect(rect, header     ? palette().button()
                            : selected ? palette().highlight()
                                       : palette().base());
    painter->setPen(selected ? palette().highlightedText().color() : palette().text().color());
    QString text;
    if (header) {
        const auto& columns = headers_[size_t(page)];
        // A grid keeps at least one column even when its page has no headings, so the column has
        // to be checked against the cached list.
        if (col < int(columns.size()))
            text = columns[size_t(col)];
        QFont font = painter->font();
        // The bold heading shows which column the outputs are sorted by.
        font.setBold(page == SetupPage::Outputs && col == model_.OutputSortColumn);
        painter->setFont(font);
        painter->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignCenter, text);
        return;
    }
    text = ui::ToQString(cells_.CellText(page, row, col));
    const CellLook look = cells_.LookOf(page, row, col);
    // Comes after the selection colours, so a button cell looks like a button whether it is
    // selected or not.
    if (look.button) {
        painter->fillRect(rect, palette().button());
        painter->setPen(palette().buttonText().color());
    }
    if (look.mark != CellMark::None) {
        // The tick or cross of a flag, on a white cell.
        painter->fillRect(rect, Qt::white);
        // The mark takes half of the cell's shorter side: a cell 72 by 20 gives a box of 10 around
        // the centre.
        const int size = std::min(rect.height(), rect.width()) / 2;
        const QRect box(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
        // Later cells may be drawn with the same painter, so the antialiasing and the thick pen
        // are undone once the mark is drawn.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(look.mark == CellMark::Tick ? QColor(0, 128, 0) : QColor(192, 0, 0), 2);
        painter->setPen(pen);
        if (look.mark == CellMark::Tick) {
            painter->drawLine(box.left(), box.center().y(), box.center().x() - 1, box.bottom());
            painter->drawLine(box.center().x() - 1, box.bottom(), box.right(), box.top());
        } else {
            painter->drawLine(box.topLeft(), box.bottomRight());
            painter->drawLine(box.bottomLeft(), box.topRight());
        }
        painter->restore();
        return;
    }
    if (look.red)
        painter->setPen(Qt::red);
    // Outputs' long equations start at the left so their beginning shows.
    const QRect inner = rect.adjusted(2, 0, -2, 0);
    const bool fits = painter->fontMetrics().horizontalAdvance(text) <= inner.width();
    // On Outputs, Lights and Log a text that is too wide starts at the left; on the other pages it
    // stays centred and is cut at both ends.
    painter->drawText(
        inner,
        ((page == SetupPage::Outputs || page == SetupPage::Lights || page == SetupPage::Log) &&
                 !fits
             ? Qt::AlignLeft | Qt::AlignVCenter
             : Qt::AlignCenter),
        text);
}

// Works because BuildPages adds the tabs in the order of the enum; inserting or moving a tab needs
// the same change there.
SetupPage TSetupEditor::CurrentPage() const
{
    return SetupPage(SetupPC->currentIndex());
}

// Null for Notes and Groups, so callers have to test the result before using it.
TControlGrid* TSetupEditor::PageGrid(SetupPage page) const
{
    switch (page) {
    case SetupPage::Inputs:
        return InputsGrid;
    case SetupPage::Scalars:
        return SensorsGrid;
    case SetupPage::Functions:
        return FuncTabGrid;
    case SetupPage::Bitmask:
        return BitmaskGrid;
    case SetupPage::Integrators:
        return IntegratorGrid;
    case SetupPage::Outputs:
        return OutputsGrid;
    case SetupPage::Lights:
        return LightsGrid;
    case SetupPage::Log:
        return LogGrid;
    default:
        return nullptr;
    }
}

// The numeric kinds share VEdit, and GridNewSelection switches its type for the cell. A null
// result means the cell gets no editor.
QWidget* TSetupEditor::EditorWidget(CellEditor editor) const
{
    switch (editor) {
    case CellEditor::Name:
        return NameEdit;
    case CellEditor::Hex:
    case CellEditor::Integer:
    case CellEditor::Float:
        return VEdit;
    case CellEditor::Combo:
        return Combo;
    case CellEditor::Button:
        return EllipsisBtn;
    default:
        return nullptr;
    }
}

void TSetupEditor::RefreshCaption()
{
    setWindowTitle(ui::ToQString(ops_.Caption));
}

void TSetupEditor::NewSetup()
{
    ops_.NewSetup();
    ShowPageGrids();
    RefreshCaption();
}

// The grids are rebuilt only after a successful load, but the caption is refreshed either way. A
// negative TufoRateIndex means there is no rate to show, and the combo keeps its position.
bool TSetupEditor::OpenSetup(const std::string& fileName)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ops_.OpenSetup(fileName);
    QApplication::restoreOverrideCursor();
    if (ops_.TufoRateIndex >= 0)
        TufoRateCombo->setCurrentIndex(ops_.TufoRateIndex);
    if (ok)
        ShowPageGrids();
    RefreshCaption();
    return ok;
}

// The session has to be in place before the grids are built, since they take their counts and
// headings from it. OutDel is hidden here and the other editing controls in ApplyViewMode.
void TSetupEditor::ViewSetup(SessionHandle session, const std::string& caption)
{
    ops_.ViewSetup(session, caption);
    ApplyViewMode();
    ShowPageGrids();
    OutDel->hide();
    RefreshCaption();
}

// This hides controls and nothing more. The Insert and Delete keys and the pop-up menu still
// arrive, so Insert1Click and Delete1Click test ReadOnly themselves.
void TSetupEditor::ApplyViewMode()
{
    for (QWidget* w : {static_cast<QWidget*>(BtnProg), static_cast<QWidget*>(BtnSave),
                       static_cast<QWidget*>(CardSize), static_cast<QWidget*>(InpInsert),
                       static_cast<QWidget*>(InpDel)})
        w->hide();
}

// Brings the grids in line with the setup after a load, an addition or a deletion. Three items
// give four rows, the heading and rows 1 to 3. A page without items keeps two rows, hides its grid
// and shows the label. The cached headings are cleared first because they are appended to.
void TSetupEditor::ShowPageGrids()
{
    for (SetupPage page : {SetupPage::Inputs, SetupPage::Scalars, SetupPage::Functions,
                           SetupPage::Bitmask, SetupPage::Outputs, SetupPage::Integrators}) {
        TControlGrid* grid = PageGrid(page);
        const int count = cells_.ItemCount(page);
        const auto columns = cells_.Columns(page);
        headers_[size_t(page)].clear();
        for (const std::string& column : columns)
            headers_[size_t(page)].push_back(ui::ToQString(column));
        grid->SetColCount(std::max<int>(1, int(columns.size())));
        WidenToHeaders(grid, page);
        EmptyLabels[size_t(page)]->setVisible(count == 0);
        grid->setVisible(count > 0);
        grid->SetRowCount(count > 0 ? count + 1 : 2);
        if (count > 0)
            FitGrid(grid);
        // FocusCell runs only when the cursor is outside the first column and still at the top, so
        // a row the user has moved down to is kept.
        if (count > 0 && grid->Col() != 0 && grid->Row() <= 1)
            grid->FocusCell(0, 1); // start on the first name
        grid->viewport()->update();
    }
    // The lights and log grids show their fixed rows, lights or not (they are made on showing).
    LightsGrid->SetRowCount(LightCount(model_.LoggerType()) + 1);
    // The heading and three rows below it, fixed, whatever the setup contains.
    LogGrid->SetRowCount(4);
    // The two widths are set outright, so WidenToHeaders has to follow in case a heading needs
    // more than 60.
    if (model_.LoggerType() == logger::ZokiL1) {
        LightsGrid->SetColWidth(3, 60);
        LightsGrid->SetColWidth(7, 60);
        WidenToHeaders(LightsGrid, SetupPage::Lights);
    }
    for (TControlGrid* grid : {LightsGrid, LogGrid}) {
        FitGrid(grid);
        if (grid->Col() != 0 && grid->Row() <= 1)
            grid->FocusCell(0, 1);
        grid->viewport()->update();
    }
    InpDel->setEnabled(cells_.ItemCount(SetupPage::Inputs) > 0);
    OutDel->setEnabled(cells_.ItemCount(SetupPage::Outputs) > 0);
    BitmaskDel->setEnabled(cells_.ItemCount(SetupPage::Bitmask) > 0);
    IntDel->setEnabled(cells_.ItemCount(SetupPage::Integrators) > 0);
}

// Qt sends a show event again when a hidden window returns. The flag keeps FormShow to the first
// one, so the group lists and the chosen filter are not reset later.
void TSetupEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Fills what depends on the loaded setup. The card size comes first because RefreshRunTime reads
// it from the combo. In both group lists "All" is entry 0, so the groups count from 1.
void TSetupEditor::FormShow()
{
    HideCellEditors();
    int32_t size = 0;
    logmodel::RegInteger(logmodel::ProgramName, "Card", "Card Size", size, false);
    // A stored value outside the list falls back to the first size: the list has 11 entries, so 0
    // to 10 are accepted and 15 becomes 0.
    CardSize->setCurrentIndex(size >= 0 && size < CardSize->count() ? size : 0);
    RefreshRunTime();
    GroupBox->clear();
    OPGroupBox->clear();
    GroupBox->addItem(QStringLiteral("All"));
    OPGroupBox->addItem(QStringLiteral("All"));
    for (const std::string& group : groups_.GroupNames()) {
        GroupBox->addItem(ui::ToQString(group));
        OPGroupBox->addItem(ui::ToQString(group));
    }
    model_.OutputGroup = 0;
    // Called directly because showing the window sends no page change of its own.
    SetupPCChange();
    // What the user types at once lands on the page's current cell, not on the tab bar.
    if (TControlGrid* grid = PageGrid(CurrentPage()); grid && grid->isVisible()) {
        grid->setFocus();
        GridNewSelection();
    }
}

void TSetupEditor::WidenToHeaders(TControlGrid* grid, SetupPage page)
{
    // A heading cut at both ends reads as another word ("Light" as "_ight"): each column is
    // at least as wide as its heading, in bold as the sort column shows it, within its margins.
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const auto& columns = headers_[size_t(page)];
    // Columns are only ever widened here. The 6 extra pixels cover the 2 that DrawCell leaves free
    // on each side and 2 to spare: a heading 80 wide in a column of 72 makes it 86.
    for (int c = 0; c < grid->ColCount() && c < int(columns.size()); ++c)
        grid->SetColWidth(
            c, std::max(grid->ColWidth(c), metrics.horizontalAdvance(columns[size_t(c)]) + 6));
}

void TSetupEditor::FitGrid(TControlGrid* grid)
{
    // As wide as its columns; as tall as the page lets it be: a page of 150 inputs scrolls
    // inside its grid instead of growing past the window.
    int width = 2 * grid->frameWidth() + (grid->ColCount() + 1) * grid->GridLineWidth();
    for (int c = 0; c < grid->ColCount(); ++c)
        width += grid->ColWidth(c);
    // Columns of 110, 72 and 72 with lines and frame 1 pixel thick give 254 + 4 + 2 = 260. The
    // scroll bar's width is added even while it is hidden, so that it takes no room from the
    // columns when it appears.
    grid->setMaximumWidth(width + grid->verticalScrollBar()->sizeHint().width());
    if (QLayout* layout = grid->parentWidget() ? grid->parentWidget()->layout() : nullptr)
        layout->invalidate();
}

// The editors are shared, so they are taken from every grid and not just the current one. Clearing
// edit_ forgets the cell, and a late focus change then finds nothing to write.
void TSetupEditor::HideCellEditors()
{
    for (TControlGrid* grid : {InputsGrid, SensorsGrid, FuncTabGrid, BitmaskGrid, IntegratorGrid,
                               OutputsGrid, LightsGrid, LogGrid})
        grid->SetActiveControl(nullptr);
    for (QWidget* editor : {static_cast<QWidget*>(NameEdit), static_cast<QWidget*>(VEdit),
                            static_cast<QWidget*>(Combo), static_cast<QWidget*>(EllipsisBtn)})
        editor->hide();
    edit_ = {};
}

// Moving the focus sends the editor its FocusOut at once, and the exit handler writes the cell. A
// row left pending by a rename belongs to the page being left and must not move the cursor on the
// next.
void TSetupEditor::SetupPCChanging()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == NameEdit || focus == VEdit || focus == Combo)
        SetupPC->setFocus(); // the editor writes back on the page it belongs to
    model_.PendingRow = -1;
}

// Puts away the old page's editor, then loads the new page. Notes, Groups and Outputs have their
// own way of showing and return early; the others end in GridNewSelection, which gives the current
// cell its editor.
void TSetupEditor::SetupPCChange()
{
    model_.PendingRow = -1; // also when the page changed by Ctrl+Tab, without a tab click
    HideCellEditors();
    const SetupPage page = CurrentPage();
    if (page == SetupPage::Notes) {
        std::string text;
        if (cells_.LoadNotes(text)) {
            // Setting the text sends textChanged, which would otherwise be noted as a change to
            // the notes made by the user.
            loading_ = true;
            NotesMemo->setPlainText(ui::ToQString(text));
            loading_ = false;
        }
        return;
    }
    // Sets the CAN speed buttons and then falls through, as the Inputs page has a grid to load as
    // well.
    if (page == SetupPage::Inputs)
        InputsShow();
    if (page == SetupPage::Lights || page == SetupPage::Log)
        EnsureLights(model_);
    if (page == SetupPage::Groups) {
        GroupsShow();
        return;
    }
    if (page == SetupPage::Outputs) {
        OutputsShow();
        return;
    }
    TControlGrid* grid = PageGrid(page);
    if (!grid)
        return;
    if (grid->isVisible() || cells_.ItemCount(page) > 0)
        FitGrid(grid);
    GridNewSelection();
}

// The one place where a cell gets its editor. It settles the row, asks cells_ which editor fits,
// records the cell in edit_, loads text and limits, and hosts the editor last, so that it appears
// already filled. Other methods call it directly after moving the cursor or rebuilding rows.
void TSetupEditor::GridNewSelection()
{
    const SetupPage page = CurrentPage();
    TControlGrid* grid = PageGrid(page);
    if (!grid)
        return;
    // A click that ended a rename goes back to the renamed row.
    if (model_.PendingRow >= 0 && grid->Row() != model_.PendingRow &&
        model_.PendingRow < grid->RowCount()) {
        // A rename can leave the item in another row. PendingRow is cleared before FocusCell, so
        // that if the move brings control back here the branch is not taken a second time.
        const int row = model_.PendingRow;
        model_.PendingRow = -1;
        grid->FocusCell(grid->Col(), row);
    }
    const int row = grid->Row();
    const int col = grid->Col();
    const CellChoice choice = cells_.EditorFor(page, row, col);
    // A page without items still has a spare row 1 in its hidden grid, and that row must not get
    // an editor.
    const bool rows = cells_.ItemCount(page) > 0 || page == SetupPage::Lights ||
                      page == SetupPage::Log; // the light rows are always there
    QWidget* editor = rows ? EditorWidget(choice.editor) : nullptr;
    loading_ = true;
    // From here on an edit is written to this cell, even if the grid's cursor has moved by the
    // time the editor loses the focus.
    edit_ = {page, row, col, choice.comboKind};
    const QString text = ui::ToQString(cells_.CellText(page, row, col));
    switch (choice.editor) {
    case CellEditor::Name:
        NameEdit->setText(text);
        break;
    case CellEditor::Hex:
        VEdit->SetHexDigits(4);
        VEdit->SetEditType(components::etHex);
        VEdit->setText(text);
        break;
    case CellEditor::Integer:
        VEdit->SetEditType(components::etInteger);
        VEdit->setText(text);
        break;
    case CellEditor::Float:
        VEdit->SetEditType(components::etFloat);
        VEdit->setText(text);
        break;
    case CellEditor::Combo:
        // Entries first, then the choice among them. Both calls put loading_ back as they found
        // it, so it stays set for the rest of this method.
        FillCombo(choice.comboKind);
        SelectComboText(text);
        break;
    default:
        break;
    }
    // Read against the cell's limits when left (VEditExit): beyond them it is refused, not
    // clamped by the write.
    const auto limits = cells_.LimitsFor(page, row, col);
    if (limits) {
        VEdit->SetMin(limits->first);
        VEdit->SetMax(limits->second);
    }
    // Switched off for a cell without limits, because VEdit still holds the minimum and maximum of
    // the cell before.
    VEdit->SetImposeLimits(limits.has_value());
    loading_ = false;
    grid->SetActiveControl(editor);
    grid->viewport()->update();
}

// Handles keys typed while the grid has the focus. Escape, Insert and Delete are commands for the
// window or the page and are tested first; any other key goes to the cell's editor if the cell
// takes typed keys.
void TSetupEditor::GridFocusControl(QKeyEvent* key)
{
    if (!key)
        return;
    if (key->key() == Qt::Key_Escape) {
        RequestClose();
        return;
    }
    if (key->key() == Qt::Key_Insert) {
        Insert1Click();
        return;
    }
    if (key->key() == Qt::Key_Delete) {
        Delete1Click();
        return;
    }
    TControlGrid* grid = PageGrid(CurrentPage());
    QWidget* editor = grid ? grid->ActiveControl() : nullptr;
    // The button has no text to type into, so just Enter and Space press it and other keys are
    // dropped.
    if (editor == EllipsisBtn && editor->isVisible()) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Space)
            EllipsisBtnClick();
        return;
    }
    if (!editor || !editor->isVisible() ||
        !cells_.TakesTypedKey(CurrentPage(), grid->Row(), grid->Col()))
        return;
    // Typing on the grid starts an edit with that key: a fresh edit begins empty.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && !key->text().isEmpty())
        line->clear();
    // Typing 7 on a cell that shows 125 gives 7, not 1257. A key without text, such as an arrow,
    // leaves the contents in place.
    components::PassKeyToEditor(*editor, *key);
}

// Enter and Escape in an editor return to the grid. A press on an Outputs heading sorts, a double
// click toggles a flag, and a lost focus commits the edit. The press and the focus change are
// passed on, so the grid and the editors still act on them.
bool TSetupEditor::eventFilter(QObject* watched, QEvent* event)
{
    const bool editor =
        watched == NameEdit || watched == VEdit || watched == Combo || watched == EllipsisBtn;
    if (editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            QWidget* back = CurrentPage() == SetupPage::Notes
                                ? static_cast<QWidget*>(NotesMemo)
                                : static_cast<QWidget*>(PageGrid(CurrentPage()));
            // Escape gives up this cell's edit only: the cell keeps its value, the window and
            // the setup's other changes stay.
            if (key == Qt::Key_Escape)
                CancelCellEdit();
            if (back) {
                // setFocus delivers the FocusOut before it returns, so the flag is needed just for
                // this call. The exit handlers see it and leave without writing.
                cancelling_ = key == Qt::Key_Escape;
                back->setFocus(); // leaving the editor writes it, unless cancelled
                cancelling_ = false;
            }
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && watched == OutputsGrid->viewport() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        OutputsGridMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (event->type() == QEvent::MouseButtonDblClick) {
        TControlGrid* grid = PageGrid(CurrentPage());
        if (grid && watched == grid->viewport()) {
            // The first click of the pair made the cell current.
            GridDblClick();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        if (watched == NameEdit)
            NameEditExit();
        else if (watched == VEdit)
            VEditExit();
        else if (watched == NotesMemo)
            NotesMemoExit();
    }
    return QDialog::eventFilter(watched, event);
}

// Puts the cell's own text back into whichever line editor is visible. On a QLineEdit setText also
// clears the modified mark, so a later exit finds no change to write.
void TSetupEditor::CancelCellEdit()
{
    if (edit_.row < 1)
        return;
    const QString shown = ui::ToQString(cells_.CellText(edit_.page, edit_.row, edit_.col));
    if (NameEdit->isVisible())
        NameEdit->setText(shown);
    else if (VEdit->isVisible())
        VEdit->setText(shown);
}

// Leaves early when the edit is cancelled, when there is no cell, or when the editor is hidden,
// since the filter reports any loss of focus. Otherwise it writes the name and follows the item if
// it moved.
void TSetupEditor::NameEditExit()
{
    if (cancelling_ || edit_.row < 1 || !NameEdit->isVisible())
        return;
    // A copy, because edit_ can change while the name is being written and the cursor moved.
    const EditCell cell = edit_;
    // The focus leaving an editor nothing was typed into that holds what the cell shows (a tab
    // clicked) is no change.
    if (!NameEdit->isModified() &&
        NameEdit->text() == ui::ToQString(cells_.CellText(cell.page, cell.row, cell.col)))
        return;
    const bool renamed = cells_.WriteName(cell.page, cell.row, ui::FromQString(NameEdit->text()));
    TControlGrid* grid = PageGrid(cell.page);
    // The item now stands in the row given by PendingRow. The cursor goes along, and edit_ is set
    // to that row, so a second exit does not rename the item that took the old one.
    if (renamed && model_.PendingRow >= 0 && grid) {
        grid->FocusCell(cell.col, model_.PendingRow);
        edit_.row = model_.PendingRow;
    }
    if (grid)
        grid->viewport()->update();
}

// Reads the text as typed and either writes the number or refuses it with the reason. A refused
// value never reaches cells_, so the cell still holds what it had.
void TSetupEditor::VEditExit()
{
    if (cancelling_ || edit_.row < 1 || !VEdit->isVisible())
        return;
    const EditCell cell = edit_;
    if (!VEdit->isModified() &&
        VEdit->text() == ui::ToQString(cells_.CellText(cell.page, cell.row, cell.col)))
        return;
    const components::TypedNumber typed = components::ReadTypedNumber(*VEdit);
    if (!typed.value) {
        model_.Note(SetupEvent::CellEdited);
        // The cell keeps its value, and the editor shows it again for the next key.
        VEdit->setText(ui::ToQString(cells_.CellText(cell.page, cell.row, cell.col)));
        // The old text is already back when the box opens and takes the focus. An exit caused by
        // that finds unchanged text and returns, instead of opening a second box. The pointer is
        // tested afterwards because the form can be gone by then.
        const QPointer<TSetupEditor> self(this);
        os::ShowMessage(typed.why, BoxCaption, os::MsgIcon::Warning, os::MsgButtons::Ok);
        if (self && VEdit->isVisible())
            VEdit->selectAll();
        return;
    }
    cells_.WriteValue(cell.page, cell.row, cell.col, *typed.value);
    if (TControlGrid* grid = PageGrid(cell.page))
        grid->viewport()->update();
}

void TSetupEditor::ComboChange()
{
    if (edit_.row < 1)
        return;
    const EditCell cell = edit_;
    // The write gets its own copy of the entries: while a refusal's box is open, another cell may
    // be loaded and comboEntries_ refilled.
    const std::vector<ComboEntry> entries = comboEntries_;
    const QPointer<TSetupEditor> self(this);
    cells_.WriteCombo(cell.page, cell.row, cell.col, Combo->currentIndex(), entries);
    if (!self)
        return; // a refusal's box ran a nested loop
    // The run time in the status bar is recomputed just for the columns named here: column 1 on
    // three of the sensor pages, Bitmask excepted, and columns 2 and 3 on Outputs.
    const bool resolution =
        cell.col == 1 && (cell.page == SetupPage::Scalars || cell.page == SetupPage::Functions ||
                          cell.page == SetupPage::Integrators);
    // The combo is reset to the cell's text only if edit_ still names the same cell, since the
    // cursor may have moved while a box was open.
    const bool outputs = cell.page == SetupPage::Outputs && (cell.col == 2 || cell.col == 3);
    if (resolution || outputs)
        RefreshRunTime();
    // The cell's own text again: a refused rate shows the old one.
    if (outputs && edit_.row == cell.row && edit_.col == cell.col)
        SelectComboText(ui::ToQString(cells_.CellText(cell.page, cell.row, cell.col)));
    if (TControlGrid* grid = PageGrid(cell.page))
        grid->viewport()->update();
}

// Commits the open edit by handing the focus to the grid, whose side effect is the editor's exit
// handler. It has to run before rows are added, removed, sorted or filtered, because edit_ holds a
// row number from the old order.
void TSetupEditor::EndEdit()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == NameEdit || focus == VEdit || focus == Combo) {
        if (TControlGrid* grid = PageGrid(CurrentPage()))
            grid->setFocus(); // leaving the editor writes it
    }
}

// The row is clamped to those that exist: deleting row 5 of five items leaves a row count of 5
// with the heading, so 5 becomes 4. GridNewSelection is called outright because the cursor may not
// have moved, although the item under it has changed.
void TSetupEditor::SelectRow(SetupPage page, int row)
{
    TControlGrid* grid = PageGrid(page);
    if (!grid || !grid->isVisible() || grid->RowCount() < 2)
        return;
    grid->FocusCell(std::min(grid->Col(), grid->ColCount() - 1),
                    std::clamp(row, 1, grid->RowCount() - 1));
    GridNewSelection();
}

// Serves the menu, the Insert key and the Add buttons, acting on the current page. The open edit
// is written first, then the item is added and the grids are rebuilt, and only then can the cursor
// go to the new row.
void TSetupEditor::Insert1Click()
{
    const SetupPage page = CurrentPage();
    if (model_.ReadOnly && !SensorPage(page))
        return; // a viewed data file keeps its channels
    EndEdit();
    // Add returns the grid row of the new item, or a negative number when nothing was added, and
    // then the page stays as it is.
    const int row = pages_.Add(page, TufoRateCombo->currentIndex() + 3);
    if (row < 0)
        return;
    model_.PendingRow = -1; // the new row is the one to show
    ShowPageGrids();
    if (TControlGrid* grid = PageGrid(page)) {
        grid->FocusCell(0, row);
        grid->setFocus();
    }
    GridNewSelection();
    if (page == SetupPage::Outputs)
        RefreshRunTime();
}

// Serves the menu, the Delete key and the Delete buttons. It needs a page with a grid and at least
// one item. After pages_.Delete the form itself is tested before any member is used.
void TSetupEditor::Delete1Click()
{
    const SetupPage page = CurrentPage();
    TControlGrid* grid = PageGrid(page);
    if (!grid || cells_.ItemCount(page) == 0)
        return;
    if (model_.ReadOnly && !SensorPage(page))
        return;
    EndEdit();
    // Read after EndEdit, because committing a rename can move the cursor to another row.
    const int row = grid->Row();
    const QPointer<TSetupEditor> self(this);
    const bool deleted = pages_.Delete(page, row);
    if (!self || !deleted)
        return;
    // The editor still belongs to the deleted row, which now holds the next item. It is put away
    // before the rows are rebuilt, so its text cannot be written there.
    HideCellEditors();
    ShowPageGrids();
    if (page == SetupPage::Outputs) {
        EmptyLabels[size_t(page)]->setText(
            QStringLiteral("No outputs have been added to this group"));
        RefreshRunTime();
    }
    if (cells_.ItemCount(page) > 0)
        SelectRow(page, row);
}

// ToggleFlag decides whether the cell is a flag; on any other cell it returns false and nothing is
// repainted.
void TSetupEditor::GridDblClick()
{
    const SetupPage page = CurrentPage();
    TControlGrid* grid = PageGrid(page);
    if (grid && cells_.ToggleFlag(page, grid->Row(), grid->Col()))
        grid->viewport()->update();
}

QString TSetupEditor::RunTimePanelText() const
{
    return MRTPanel0->text();
}

// The text depends on the rates in the setup and on the chosen card size, so this has to follow a
// change to either.
void TSetupEditor::RefreshRunTime()
{
    MRTPanel0->setText(ui::ToQString(cells_.Rates().StatusText(CardSize->currentIndex())));
}

// comboEntries_ and the combo's items are kept in the same order, so the combo's index can be used
// on the list. The earlier value of loading_ is restored rather than cleared, because
// GridNewSelection calls this while it is loading.
void TSetupEditor::FillCombo(int kind)
{
    const bool wasLoading = loading_;
    loading_ = true;
    comboEntries_ = cells_.FillCombo(kind);
    Combo->clear();
    for (const ComboEntry& entry : comboEntries_)
        Combo->addItem(ui::ToQString(entry.text), entry.object);
    loading_ = wasLoading;
}

// Finds the entry by its text, as the cell shows it, in the list that FillCombo left behind.
void TSetupEditor::SelectComboText(const QString& text)
{
    const bool wasLoading = loading_;
    loading_ = true;
    Combo->setCurrentIndex(SetupCells::SelectComboText(comboEntries_, ui::FromQString(text)));
    loading_ = wasLoading;
}

// A text of 65536 units loses its last one. Setting the shortened text sends textChanged again,
// and loading_ keeps that from running this method inside itself. The change is only noted here;
// NotesMemoExit stores the text.
void TSetupEditor::NotesMemoChange()
{
    if (NotesMemo->toPlainText().size() > NotesLimit) {
        loading_ = true;
        NotesMemo->setPlainText(NotesMemo->toPlainText().left(NotesLimit));
        loading_ = false;
    }
    model_.Note(SetupEvent::NotesChanged);
}

// The notes reach the setup when the memo loses the focus, in one piece and not key by key.
void TSetupEditor::NotesMemoExit()
{
    if (CurrentPage() == SetupPage::Notes)
        cells_.StoreNotes(ui::FromQString(NotesMemo->toPlainText()));
}

// The caption is taken again from ops_, as it may differ once the setup has been saved;
// BtnProgClick does the same.
void TSetupEditor::BtnSaveClick()
{
    ops_.SaveSetup();
    RefreshCaption();
}

void TSetupEditor::BtnProgClick()
{
    ops_.Program();
    RefreshCaption();
}

void TSetupEditor::BtnPrintClick()
{
    host_.PrintSetup(model_, cells_, ops_.Caption);
}

void TSetupEditor::RequestClose()
{
    // Posted, so the key's handling ends first; repeated Escapes before it runs close once.
    if (closePosted_)
        return;
    closePosted_ = true;
    // With the form as the context object, Qt drops the queued call if the form is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before close, so that when the user answers Cancel a later Escape can ask
            // again.
            closePosted_ = false;
            close();
        },
        Qt::QueuedConnection);
}

void TSetupEditor::BtnCloseClick()
{
    close();
}

// Stores the position in the list, not the size, and recomputes the run time for the new card.
void TSetupEditor::CardSizeChange()
{
    int32_t size = CardSize->currentIndex();
    logmodel::RegInteger(logmodel::ProgramName, "Card", "Card Size", size, true);
    RefreshRunTime();
}

// Returns whether the window may go. The open edit is committed first, because it can itself be
// the change that makes AsksBeforeClose true.
bool TSetupEditor::MayClose()
{
    // Closing ends the edit and writes it, as leaving the editor would.
    if (QWidget* focus = QApplication::focusWidget(); focus == NameEdit || focus == VEdit)
        SetupPC->setFocus();
    // Covers an editor that is still visible without having the focus. Its text is written only if
    // it differs from what the cell shows.
    if (edit_.row >= 1) {
        const QString shown = ui::ToQString(cells_.CellText(edit_.page, edit_.row, edit_.col));
        if (NameEdit->isVisible() && NameEdit->text() != shown)
            NameEditExit();
        else if (VEdit->isVisible() && VEdit->text() != shown)
            VEditExit();
    }
    if (!cells_.AsksBeforeClose())
        return true;
    const QPointer<TSetupEditor> self(this);
    switch (os::ShowMessage("Save changes to this setup?", BoxCaption, os::MsgIcon::Question,
                            os::MsgButtons::YesNoCancel)) {
    case os::MsgAnswer::Yes:
        // The form may have been destroyed while the question was open, and then there is nothing
        // left to save.
        if (!self)
            return false;
        ops_.SaveSetup();
        RefreshCaption();
        // After Yes the window closes only if the save went through; otherwise it stays open with
        // the changes.
        return model_.Saved;
    case os::MsgAnswer::No:
        return true;
    default:
        return false;
    }
}

// QDialog's own handling calls reject for a visible dialog. closing_ is set before that, so the
// question is asked once and not a second time from there.
void TSetupEditor::closeEvent(QCloseEvent* event)
{
    if (closing_ || MayClose()) {
        closing_ = true;
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

// The way out for callers that dismiss the dialog without a close event. When MayClose refuses,
// the base class is not called and the window stays.
void TSetupEditor::reject()
{
    if (closing_ || MayClose()) {
        closing_ = true;
        QDialog::reject();
    }
}

} // namespace qyr::logsetup

namespace qyr::logsetup {

// Needs the Inputs sheet with its layout already in place, and adds its row below the Add and
// Delete buttons. Radio buttons exclude each other among the children of one parent, which is why
// each port's pair has a widget of its own.
void TSetupEditor::BuildSettings()
{
    // CAN 1 in the box, CAN 2 in its own panel: each pair of radio buttons is exclusive alone.
    CSGB = new QGroupBox(QStringLiteral("CAN Speed"), Sheets[0]);
    CSGB->setObjectName(QStringLiteral("CSGB"));
    auto* box = new QHBoxLayout(CSGB);
    auto* can1 = new QWidget(CSGB);
    auto* can1Layout = new QHBoxLayout(can1);
    can1Layout->setContentsMargins(0, 0, 0, 0);
    can1Layout->addWidget(new QLabel(QStringLiteral("CAN 1"), can1));
    const auto radio = [](QWidget* parent, QBoxLayout* into, QRadioButton*& b, const char* name,
                          const char* text) {
        b = new QRadioButton(QLatin1String(text), parent);
        b->setObjectName(QLatin1String(name));
        into->addWidget(b);
    };
    radio(can1, can1Layout, CS1160, "CS1160", "160kHz");
    radio(can1, can1Layout, CS11M, "CS11M", "1MHz");
    CSB2 = new QWidget(CSGB);
    CSB2->setObjectName(QStringLiteral("CSB2"));
    auto* can2Layout = new QHBoxLayout(CSB2);
    can2Layout->setContentsMargins(0, 0, 0, 0);
    can2Layout->addWidget(new QLabel(QStringLiteral("CAN 2"), CSB2));
    radio(CSB2, can2Layout, CS2160, "CS2160", "160kHz");
    radio(CSB2, can2Layout, CS21M, "CS21M", "1MHz");
    box->addWidget(can1);
    box->addWidget(CSB2);
    LoopLog = new QCheckBox(QStringLiteral("Loop Log"), Sheets[0]);
    LoopLog->setObjectName(QStringLiteral("LoopLog"));
    auto* row = new QHBoxLayout;
    row->addWidget(CSGB);
    row->addWidget(LoopLog);
    row->addStretch();
    static_cast<QVBoxLayout*>(Sheets[0]->layout())->addLayout(row);
}

// Sets both buttons of a pair from one flag: with can1At160k false, CS1160 is cleared and CS11M is
// checked. Loggers without the flag byte return before the settings are read.
void TSetupEditor::InputsShow()
{
    if (!settings_.HasFlagByte())
        return;
    const CanSpeedState state = settings_.InputsShow();
    CS1160->setChecked(state.can1At160k);
    CS11M->setChecked(!state.can1At160k);
    CS2160->setChecked(state.can2At160k);
    CS21M->setChecked(!state.can2At160k);
    LoopLog->setChecked(state.loopLog);
}

// The five click handlers below come through here. settings_ changes the byte, and the controls
// are then read back from it, so they show what the setup holds and not merely what was clicked.
void TSetupEditor::FlagClick(FlagControl control)
{
    settings_.Click(control, LoopLog->isChecked(), isVisible());
    InputsShow(); // the radio buttons of both ports follow the byte
}

void TSetupEditor::CS1160Click()
{
    FlagClick(FlagControl::CS1160);
}

void TSetupEditor::CS11MClick()
{
    FlagClick(FlagControl::CS11M);
}

void TSetupEditor::CS2160Click()
{
    FlagClick(FlagControl::CS2160);
}

void TSetupEditor::CS21MClick()
{
    FlagClick(FlagControl::CS21M);
}

void TSetupEditor::LoopLogClick()
{
    FlagClick(FlagControl::LoopLog);
}

// The Outputs grid is repainted as well, so the rates it shows are drawn from the changed setup.
void TSetupEditor::TufoRateComboChange()
{
    settings_.TufoRateChange(TufoRateCombo->currentIndex());
    RefreshRunTime();
    OutputsGrid->viewport()->update();
}

// Insert1Click works on whichever page is current, so this and the three handlers below first make
// sure that it is the page their button belongs to.
void TSetupEditor::BitmaskInsClick()
{
    if (CurrentPage() == SetupPage::Bitmask)
        Insert1Click();
}

void TSetupEditor::BitmaskDelClick()
{
    if (CurrentPage() == SetupPage::Bitmask)
        Delete1Click();
}

void TSetupEditor::IntAddClick()
{
    if (CurrentPage() == SetupPage::Integrators)
        Insert1Click();
}

void TSetupEditor::IntDelClick()
{
    if (CurrentPage() == SetupPage::Integrators)
        Delete1Click();
}

} // namespace qyr::logsetup

namespace qyr::logsetup {

// Also builds the filter row of the Outputs page, so both sheets must exist by now. The row is
// inserted at position 0, which puts it above the empty label and the grid.
void TSetupEditor::BuildGroupsPage()
{
    QWidget* sheet = Sheets[size_t(SetupPage::Groups)];
    auto* page = static_cast<QVBoxLayout*>(sheet->layout());
    auto* top = new QHBoxLayout;
    GroupBox = new QComboBox(sheet);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    top->addWidget(GroupBox);
    top->addWidget(new QLabel(QStringLiteral("Group Name"), sheet));
    GroupName = new QLineEdit(sheet);
    GroupName->setObjectName(QStringLiteral("GroupName"));
    top->addWidget(GroupName);
    AddGroup = new QPushButton(QStringLiteral("Add"), sheet);
    AddGroup->setObjectName(QStringLiteral("AddGroup"));
    DeleteGroup = new QPushButton(QStringLiteral("Delete"), sheet);
    DeleteGroup->setObjectName(QStringLiteral("DeleteGroup"));
    for (QPushButton* b : {AddGroup, DeleteGroup}) {
        b->setAutoDefault(false);
        top->addWidget(b);
    }
    page->addLayout(top);

    auto* lists = new QHBoxLayout;
    const auto list = [&](QListWidget*& box, const char* name, const char* caption) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(QLatin1String(caption), sheet));
        box = new QListWidget(sheet);
        box->setObjectName(QLatin1String(name));
        box->setSelectionMode(QAbstractItemView::ExtendedSelection);
        column->addWidget(box);
        lists->addLayout(column);
    };
    list(SrcList, "SrcList", "Available Outputs");
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    const auto move = [&](QPushButton*& b, const char* name, const char* text, const char* hint) {
        b = new QPushButton(QLatin1String(text), sheet);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QLatin1String(hint));
        b->setAutoDefault(false);
        moves->addWidget(b);
    };
    move(IncludeBtn, "IncludeBtn", ">", "Move selected channels into export list");
    move(IncAllBtn, "IncAllBtn", ">>", "Move all channels into export list");
    move(ExcludeBtn, "ExcludeBtn", "<", "Move selected channels out of export list");
    move(ExAllBtn, "ExAllBtn", "<<", "Move all channels out of export list");
    moves->addStretch();
    lists->addLayout(moves);
    list(DstList, "DstList", "Outputs in this Group");
    page->addLayout(lists, 1);

    // The Outputs page's filter.
    QWidget* outputs = Sheets[size_t(SetupPage::Outputs)];
    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("Show"), outputs));
    OPGroupBox = new QComboBox(outputs);
    OPGroupBox->setObjectName(QStringLiteral("OPGroupBox"));
    filter->addWidget(OPGroupBox);
    HideNoRecord = new QCheckBox(QStringLiteral("Hide NO RECORD"), outputs);
    HideNoRecord->setObjectName(QStringLiteral("HideNoRecord"));
    filter->addWidget(HideNoRecord);
    filter->addStretch();
    static_cast<QVBoxLayout*>(outputs->layout())->insertLayout(0, filter);

    // The methods that change both group boxes together set loading_ and refresh the page once at
    // the end. Without this test each step would reload the lists.
    connect(GroupBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading_)
            GroupBoxChange();
    });
    connect(OPGroupBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading_)
            OPGroupBoxChange();
    });
    // Sent on Enter and when the field loses the focus, so a rename needs no button; GroupNameExit
    // drops the calls that bring no change.
    connect(GroupName, &QLineEdit::editingFinished, this, &TSetupEditor::GroupNameExit);
    connect(AddGroup, &QPushButton::clicked, this, &TSetupEditor::AddGroupClick);
    connect(DeleteGroup, &QPushButton::clicked, this, &TSetupEditor::DeleteGroupClick);
    connect(IncludeBtn, &QPushButton::clicked, this, &TSetupEditor::IncludeBtnClick);
    connect(IncAllBtn, &QPushButton::clicked, this, &TSetupEditor::IncAllBtnClick);
    connect(ExcludeBtn, &QPushButton::clicked, this, &TSetupEditor::ExcludeBtnClick);
    connect(ExAllBtn, &QPushButton::clicked, this, &TSetupEditor::ExAllBtnClick);
    connect(SrcList, &QListWidget::itemDoubleClicked, this, &TSetupEditor::IncludeBtnClick);
    connect(DstList, &QListWidget::itemDoubleClicked, this, &TSetupEditor::ExcludeBtnClick);
    connect(HideNoRecord, &QCheckBox::clicked, this, &TSetupEditor::HideNoRecordClick);
}

void TSetupEditor::GroupsShow()
{
    GroupBoxChange();
}

// Fills the page from the state that groups_ reports for the chosen entry, including which
// controls are enabled. Without a current entry it shows entry 0, "All". The methods that change a
// group end here to refresh the lists.
void TSetupEditor::GroupBoxChange()
{
    const int entry = std::max(0, GroupBox->currentIndex());
    const GroupsPageState state = groups_.Show(entry);
    GroupName->setText(ui::ToQString(state.groupName));
    const auto fill = [](QListWidget* box, const std::vector<std::string>& names) {
        box->clear();
        for (const std::string& name : names)
            box->addItem(ui::ToQString(name));
        // The first item becomes current without being selected. The move buttons work on the
        // current item, so ">" pressed repeatedly takes the outputs one after another.
        if (box->count() > 0)
            box->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    };
    fill(SrcList, state.available);
    fill(DstList, state.included);
    GroupName->setEnabled(state.groupChosen);
    DeleteGroup->setEnabled(state.deleteEnabled);
    for (QWidget* w : {static_cast<QWidget*>(SrcList), static_cast<QWidget*>(IncludeBtn),
                       static_cast<QWidget*>(IncAllBtn)})
        w->setEnabled(state.availableEnabled);
    for (QWidget* w : {static_cast<QWidget*>(DstList), static_cast<QWidget*>(ExcludeBtn),
                       static_cast<QWidget*>(ExAllBtn)})
        w->setEnabled(state.includedEnabled);
}

// The new group goes to the end of both boxes, so an entry number means the same group in each.
// loading_ holds back the handlers until both are done, and the page is then shown once.
void TSetupEditor::AddGroupClick()
{
    const int entry = groups_.AddGroup();
    loading_ = true;
    GroupBox->addItem(QStringLiteral("New Group"));
    OPGroupBox->addItem(QStringLiteral("New Group"));
    GroupBox->setCurrentIndex(entry);
    loading_ = false;
    GroupBoxChange();
}

// Entry 0 is "All" and cannot be renamed, and an unchanged name ends here too. Both boxes get the
// new text before the group itself is renamed.
void TSetupEditor::GroupNameExit()
{
    const int entry = GroupBox->currentIndex();
    if (entry < 1 || !GroupName->isEnabled() || GroupName->text() == GroupBox->itemText(entry))
        return;
    GroupBox->setItemText(entry, GroupName->text());
    OPGroupBox->setItemText(entry, GroupName->text());
    groups_.RenameGroup(entry, ui::FromQString(GroupName->text()));
}

// DeleteGroup gets the number of entries along with the one to delete and returns false if it
// refuses. The entry then goes from both boxes, and the page moves one up: deleting entry 1 leaves
// "All" chosen.
void TSetupEditor::DeleteGroupClick()
{
    const int entry = GroupBox->currentIndex();
    if (!groups_.DeleteGroup(entry, GroupBox->count()))
        return;
    loading_ = true;
    GroupBox->removeItem(entry);
    OPGroupBox->removeItem(entry);
    GroupBox->setCurrentIndex(entry - 1);
    loading_ = false;
    // The Outputs page keeps the group it showed, now one entry up, or "All" for this one.
    model_.OutputGroup = std::max(0, OPGroupBox->currentIndex());
    GroupBoxChange();
}

// The output is passed by its name, as the list shows it. It needs a real group, entry 1 or
// higher, and a current item; ExcludeBtnClick mirrors it for the other list.
void TSetupEditor::IncludeBtnClick()
{
    const int entry = GroupBox->currentIndex();
    QListWidgetItem* current = SrcList->currentItem();
    if (entry < 1 || !current)
        return;
    groups_.Include(entry, ui::FromQString(current->text()));
    GroupBoxChange();
}

void TSetupEditor::ExcludeBtnClick()
{
    const int entry = GroupBox->currentIndex();
    QListWidgetItem* current = DstList->currentItem();
    if (entry < 1 || !current)
        return;
    groups_.Exclude(entry, ui::FromQString(current->text()));
    GroupBoxChange();
}

// Adds the outputs still available to this group one at a time and refreshes the lists once after
// the last, not after each.
void TSetupEditor::IncAllBtnClick()
{
    const int entry = GroupBox->currentIndex();
    if (entry < 1)
        return;
    for (const std::string& name : groups_.Show(entry).available)
        groups_.Include(entry, name);
    GroupBoxChange();
}

void TSetupEditor::ExAllBtnClick()
{
    const int entry = GroupBox->currentIndex();
    if (entry < 1)
        return;
    for (const std::string& name : groups_.Show(entry).included)
        groups_.Exclude(entry, name);
    GroupBoxChange();
}

// Rebuilds the list for the current group, filter and sort column. Since these change the row
// numbers, the current output is remembered by its object: if it was in row 2 and is now at index
// 4 of the list, the cursor goes to row 5.
void TSetupEditor::RefreshOutputs()
{
    // The output under the cursor stays selected where the new list still has it.
    const int row = OutputsGrid->Row();
    const int shown = row >= 1 && row <= int(model_.OutputList.size())
                          ? model_.OutputList[size_t(row - 1)].object
                          : -1;
    model_.OutputList = BuildOutputList(model_);
    const int count = int(model_.OutputList.size());
    QLabel* empty = EmptyLabels[size_t(SetupPage::Outputs)];
    empty->setText(QStringLiteral("No outputs have been added to this group"));
    empty->setVisible(count == 0);
    OutputsGrid->setVisible(count > 0);
    OutputsGrid->SetRowCount(count > 0 ? count + 1 : 2);
    OutDel->setEnabled(count > 0 && !model_.ReadOnly);
    if (count == 0) {
        HideCellEditors();
        return;
    }
    FitGrid(OutputsGrid);
    // The fallback when the output is no longer listed: the same row, or the last one if the list
    // became shorter, so row 9 of a list that now has 4 becomes 4.
    int target = std::clamp(row, 1, count);
    for (int k = 0; k < count; ++k)
        if (model_.OutputList[size_t(k)].object == shown)
            target = k + 1;
    OutputsGrid->FocusCell(std::max(0, OutputsGrid->Col()), target);
    OutputsGrid->viewport()->update();
    if (CurrentPage() == SetupPage::Outputs)
        GridNewSelection();
}

// The filter box decides the group. The Groups page's box then follows it under loading_, so that
// page opens on the same group without reloading its lists now.
void TSetupEditor::OutputsShow()
{
    model_.OutputGroup = std::max(0, OPGroupBox->currentIndex());
    RefreshOutputs();
    loading_ = true;
    GroupBox->setCurrentIndex(OPGroupBox->currentIndex());
    loading_ = false;
}

// The open edit is written first, while its row number still fits the list being shown;
// HideNoRecordClick keeps the same order.
void TSetupEditor::OPGroupBoxChange()
{
    EndEdit();
    OutputsShow();
}

void TSetupEditor::HideNoRecordClick()
{
    EndEdit();
    model_.HideNoRecord = HideNoRecord->isChecked();
    RefreshOutputs();
}

// The cell comes back with the column in x and the row in y. A click below the heading or outside
// the columns is ignored here and left to the grid.
void TSetupEditor::OutputsGridMouseDown(QPoint at)
{
    const QPoint cell = OutputsGrid->MouseToCell(at);
    if (cell.y() != 0 || cell.x() < 0)
        return;
    EndEdit();
    model_.OutputSortColumn = cell.x();
    RefreshOutputs();
}

// Opens the editor for the function table in the current row. Row 1 is the first entry of
// FunctionList, whose object gives the table to edit.
void TSetupEditor::EllipsisBtnClick()
{
    if (CurrentPage() != SetupPage::Functions)
        return;
    const int row = FuncTabGrid->Row();
    if (row < 1 || row > int(model_.FunctionList.size()))
        return;
    const QPointer<TSetupEditor> self(this);
    // The editor is a child of this form and goes with it. If that happens during the modal run
    // the pointer turns null, and deleting null does nothing; otherwise the editor is deleted
    // here.
    QPointer<TFTEditor> editor =
        new TFTEditor(model_, model_.FunctionList[size_t(row - 1)].object, this);
    ui::ExecModal(*editor);
    delete editor.data();
    if (!self)
        return;
    FuncTabGrid->setFocus();
    FuncTabGrid->viewport()->update();
}

} // namespace qyr::logsetup
