/*
 * Compares the current calibration with a second one, a file's or an image handed in, and copies
 * chosen values into the current side. Both constructors make the controls through Build, settle
 * the compare side and its labels, and run Compare, which fills the list, shows the first entry
 * and sizes the window. After that a list selection leads through SelectedCode and BuildEntryGrid
 * to shown_, the state that the grid, the copy and the scripted dump work from. entryCodes_ runs
 * parallel to the rows of ComboBox, so the two must change together. The window stays in
 * DifferenceForms() until it closes, which is how RefreshDifferenceForms reaches it.
 */
#include "calprog/compare/TDifferenceForm.h"

#include "calprog/compare/CompareWindows.h"
#include "calprog/compare/CopyValues.h"
#include "calprog/compare/TCompareXVerForm.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <stdexcept>

namespace qyr::compare {

namespace {

constexpr int HelpContext = 1100;
// The entry list is never narrower; it grows to its longest entry.
constexpr int ListWidth = 143;
constexpr int InfoHeight = 27;

void Inform(const std::string& text)
{
    os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Information);
}

// The ECU type (8 bytes) and version (5 bytes) at the head of both headers, compared as text:
// a zero byte that both hold ends the comparison.
bool SameEcu(const std::array<uint8_t, 256>& a, const std::array<uint8_t, 256>& b)
{
    for (int k = 0; k < 13; ++k) {
        if (a[std::size_t(k)] != b[std::size_t(k)])
            return false;
        // The bytes are equal here, so testing one side covers both. For example, 41 42 00 07 and
        // 41 42 00 09 match at k = 2, and the fourth byte is never looked at.
        if (a[std::size_t(k)] == 0)
            return true;
    }
    return true;
}

} // namespace

DiffGrid::DiffGrid(QWidget* parent) : components::TDrawGrid(parent)
{
    // Range and row selection together let the user mark a block of whole rows, which
    // Copycomparevalues1Click reads back as Top and Bottom.
    SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
               goRowSelect | goThumbTracking);
    SetFixedCols(0);
}

// Fills cells so that its index is the grid row: the header goes in at 0 and difference n at n +
// 1. An entry whose sides differ in size has a single message instead, read with at(), so such an
// entry must bring at least one row with one cell.
void DiffGrid::Show(const EntryGrid& grid)
{
    cells.clear();
    if (grid.differentSizes) {
        // One plain row and no header.
        cells.push_back({ui::ToQString(grid.rows.at(0).cells.at(0))});
        // The fixed row goes before the row count drops to 1, since a fixed row needs another
        // below it.
        SetFixedRows(0);
        SetColCount(1);
        SetRowCount(1);
        SetSelection({0, 0, 0, 0});
        viewport()->update();
        return;
    }
    cells.emplace_back();
    for (const std::string& text : grid.header)
        cells.back().push_back(ui::ToQString(text));
    for (const DiffRow& row : grid.rows) {
        cells.emplace_back();
        for (const std::string& text : row.cells)
            cells.back().push_back(ui::ToQString(text));
    }
    SetColCount(int(grid.header.size()));
    SetFixedCols(0);
    // A fixed row needs a row below it; an emptied grid keeps one blank row until its entry goes.
    SetRowCount(std::max<int>(int(cells.size()), 2));
    SetFixedRows(1);
    // Starts each entry at its first difference. Without the reset, a selection or scroll position
    // left from a longer entry could lie beyond the rows of this one.
    SetSelection({0, 1, ColCount() - 1, 1});
    SetRow(1);
    SetTopRow(1);
    viewport()->update();
}

// Gives an empty text outside the stored cells instead of failing. That is needed for the blank
// row of an emptied grid, which has no entry in cells, and for a row with fewer texts than the
// header.
QString DiffGrid::CellText(int col, int row) const
{
    if (row < 0 || row >= int(cells.size()) || col < 0 ||
        col >= int(cells[std::size_t(row)].size()))
        return {};
    return cells[std::size_t(row)][std::size_t(col)];
}

namespace {

// DrawCell keeps 2 pixels clear on either side.
constexpr int CellPadding = 5;

} // namespace

// Measures header and rows with the grid's own font and charges every column for the widest text.
// Texts beyond the header's column count are ignored. With 3 columns, a widest text of 60 pixels
// and a grid line of 1, the columns take 3 * (60 + 5 + 1 + 1) = 201 pixels, to which frame and
// scroll bar are added.
int DiffGrid::NeededWidth(const EntryGrid& grid) const
{
    const QFontMetrics metrics(font());
    std::vector<int> widths(grid.header.size(), 0);
    auto measure = [&](const std::vector<std::string>& texts) {
        for (std::size_t col = 0; col < texts.size() && col < widths.size(); ++col)
            widths[col] =
                std::max(widths[col], metrics.horizontalAdvance(ui::ToQString(texts[col])));
    };
    measure(grid.header);
    for (const DiffRow& row : grid.rows)
        measure(row.cells);
    // The columns share the width equally: each needs the widest column's room.
    const int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    // CellPadding covers the 2 + 2 pixels DrawCell leaves free and one more. Widening the margins
    // there means raising the constant too, or the longest text no longer fits.
    return 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
           int(widths.size()) * (widest + CellPadding + GridLineWidth() + 1);
}

// Watches the viewport and not the grid, because a scroll bar that appears narrows the viewport
// while the grid keeps its size. A second call replaces the callback.
void DiffGrid::OnViewportResize(std::function<void()> resize)
{
    resized = std::move(resize);
    viewport()->installEventFilter(this);
}

// Only observes: the event still goes on to the base class, whose result is returned. The test of
// resized matters because calling an empty std::function throws.
bool DiffGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Resize && resized)
        resized();
    return components::TDrawGrid::eventFilter(watched, event);
}

// The widgets belong to parent, but the layout has no owner until the caller adds it to another
// layout, so each caller has to place it.
EntryView MakeEntryView(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName("InfoPanel");
    panel->setFixedHeight(InfoHeight);
    auto* label = new QLabel("InfoLabel", panel);
    label->setObjectName("InfoLabel");
    auto* info = new QHBoxLayout(panel);
    info->setContentsMargins(4, 0, 4, 0);
    info->addWidget(label);
    auto* grid = new DiffGrid(parent);
    grid->setObjectName("StringGrid");
    auto* layout = new QVBoxLayout;
    layout->addWidget(panel);
    // The stretch gives the grid all spare height; the panel above keeps its fixed one.
    layout->addWidget(grid, 1);
    return {panel, label, grid, layout};
}

void ShowEntry(const EntryGrid& entry, QWidget& infoPanel, QLabel& infoLabel, DiffGrid& grid)
{
    infoPanel.setVisible(entry.infoVisible);
    infoLabel.setText(ui::ToQString(entry.info));
    grid.Show(entry);
}

// Widens the window by what the grid lacks and keeps its height. With a window of 427, a grid of
// 270 and a gridWidth of 400, 157 pixels lie beside the grid and the wanted width is 557.
void OpenAtContentSize(QWidget& window, const DiffGrid& grid, int gridWidth, QSize least)
{
    // A window not yet shown has not been laid out, so grid.width() would be stale without this.
    // The list must have its final width by now as well, since it counts as room beside the grid.
    window.layout()->activate();
    const int besideGrid = window.width() - grid.width();
    QSize wanted(besideGrid + gridWidth, window.height());
    // The minimum is applied before the limit, so in a room smaller than least the room wins.
    wanted = wanted.expandedTo(least);
    QRect room;
    if (const QWidget* area = window.parentWidget())
        room = area->rect();
    else if (const QScreen* screen = window.screen())
        room = screen->availableGeometry();
    // With neither a parent nor a screen, room stays empty and would shrink the window to nothing
    // if it were used as a limit.
    if (!room.isEmpty())
        wanted = wanted.boundedTo(room.size());
    window.resize(wanted);
}

void DiffGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, int)
{
    painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     CellText(col, row));
}

// Leaves ownDef_ null, which makes Sides() use the current definition for both images. Labels and
// registration come before Compare, because Compare puts the labels into the grids and releases
// the registration when nothing differs.
TDifferenceForm::TDifferenceForm(std::unique_ptr<Image> image, model::CalibrationRef current,
                                 editors::EditorHost* host, QWidget* owner)
    : QWidget(owner), current_(current), host_(host), currentDef_(current.Definition()),
      compareImage_(std::move(image))
{
    Build();
    // Verify compares with the work map; a right-click opens nothing, the Copy button stays.
    delete PopupMenu;
    // The context menu handler connected in Build and StringGridContextPopup both test this
    // pointer, so it must not keep the deleted menu's address.
    PopupMenu = nullptr;
    currentLabel_ = "ECU";
    compareLabel_ = "Workmap";
    listed_ = model::ViewRegistration<QWidget>(DifferenceForms(), this);
    showing_ = Compare();
}

// Takes one of three ways after loading: it closes when a definition or image is missing, hands
// the file to a cross-version window when the ECU differs, or keeps the file's data and compares.
// On the first two ways showing_ stays false. close() deletes the window later, from the event
// loop, so the caller can still ask IsShowing and HandedTo.
TDifferenceForm::TDifferenceForm(const std::string& fileName, const std::string& currentFileName,
                                 model::CalibrationRef current, editors::EditorHost* host,
                                 QWidget* owner)
    : QWidget(owner), current_(current), host_(host), currentDef_(current.Definition())
{
    Build();
    namespace Flags = model::CalLoadFlags;
    // Throwing here ends construction after Build; the QWidget base is still destroyed and takes
    // the child controls with it.
    if (!model::LoadCalibrationFile(fileName, Flags::Temporary))
        throw std::runtime_error("cannot read " + fileName);
    const bool sameEcu = SameEcu(model::LoadedHeader(), current_.Header());
    std::unique_ptr<Definition> definition = model::TakeTemporaryDefinition();
    std::unique_ptr<Image> image = model::TakeTemporaryImage();
    if (!currentDef_ || !current_.Image() || !definition || !image) {
        close();
        return;
    }
    if (!sameEcu) {
        handedTo_ = new TCompareXVerForm(fileName, currentFileName, std::move(definition),
                                         std::move(image), current_, host_, owner);
        close();
        return;
    }
    // From here on Sides() pairs the compare image with the file's own definition instead of the
    // current one.
    ownDef_ = std::move(definition);
    compareImage_ = std::move(image);
    // The compare side's variable scalars take their values from its own options; the rest
    // show it with the user's settings, as the current side is shown.
    model::UpdateUserScalarsOf(ownDef_.get(), compareImage_.get());
    TakeUserSettings(*currentDef_, *ownDef_);
    // Compare picks its "no differences" message by this flag, so it has to be set first.
    fromFile_ = true;
    listed_ = model::ViewRegistration<QWidget>(DifferenceForms(), this);
    currentLabel_ = BaseName(currentFileName);
    compareLabel_ = BaseName(fileName);
    showing_ = Compare();
}

TDifferenceForm::~TDifferenceForm() = default;

void TDifferenceForm::Build()
{
    setObjectName("DifferenceForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Differences");
    ui::SetHelpContext(*this, HelpContext);
    resize(427, 311);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    ComboBox = new QListWidget(panel);
    ComboBox->setObjectName("ComboBox");
    ComboBox->setFixedWidth(ListWidth);
    CopyButton = new QPushButton("Copy ->", panel);
    CopyButton->setObjectName("CopyButton");
    CopyButton->setFixedWidth(ListWidth);
    auto* left = new QVBoxLayout;
    left->addWidget(ComboBox);
    left->addWidget(CopyButton);

    const EntryView view = MakeEntryView(panel);
    InfoPanel = view.infoPanel;
    InfoLabel = view.infoLabel;
    // Set before the callback below is installed, because PanelResize works through this pointer.
    StringGrid = view.grid;
    // The columns share the grid's width whenever the layout gives the grid a new size.
    StringGrid->OnViewportResize([this] { PanelResize(); });
    QVBoxLayout* right = view.layout;

    auto* columns = new QHBoxLayout(panel);
    columns->setContentsMargins(2, 2, 2, 2);
    columns->addLayout(left);
    columns->addLayout(right, 1);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    QAction* copy = PopupMenu->addAction("Copy compare values");
    copy->setObjectName("Copycomparevalues1");
    connect(copy, &QAction::triggered, this, [this] { Copycomparevalues1Click(); });
    StringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Whether the popup may open is asked at each request and not once here: Verify removes the
    // menu after this connection is made, and the Checksums entry rules it out only while
    // selected.
    connect(StringGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (PopupMenu && StringGridContextPopup())
            PopupMenu->popup(StringGrid->mapToGlobal(at));
    });
    // Follows the current row and not the mouse click, so moving through the list by keyboard
    // updates the grid too.
    connect(ComboBox, &QListWidget::currentRowChanged, this, [this] { ComboBoxClick(); });
    connect(CopyButton, &QPushButton::clicked, this, [this] { Copycomparevalues1Click(); });

    // A scripted run's dump lists the entries and the rows of the one shown.
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (int i = 0; i < ComboBox->count(); ++i)
            lines << QStringLiteral("difference|entry|%1").arg(ComboBox->item(i)->text());
        // Reads shown_ and not the grid, so the header and the blank row of an emptied grid stay
        // out of the dump.
        for (const DiffRow& row : shown_.rows) {
            QStringList cells;
            for (const std::string& cell : row.cells)
                cells << ui::ToQString(cell);
            lines << QStringLiteral("difference|row|%1").arg(cells.join('|'));
        }
        return lines;
    });
}

CompareSides TDifferenceForm::Sides() const
{
    // A window outliving its calibration compares nothing; closing the calibration closes it.
    if (!currentDef_ || current_.Definition() != currentDef_)
        return {};
    return {currentDef_, current_.Image(), ownDef_ ? ownDef_.get() : currentDef_,
            compareImage_.get()};
}

// Turns the list row into an entry code, or -1 when no row is current or the row has no code.
// ComboBoxClick and Copycomparevalues1Click do nothing on a negative code.
int32_t TDifferenceForm::SelectedCode() const
{
    const int row = ComboBox->currentRow();
    return row >= 0 && row < int(entryCodes_.size()) ? entryCodes_[std::size_t(row)] : -1;
}

// Runs once, at the end of construction. When nothing differs it reports that and closes the
// window, unlike CurrentChanged, which keeps an empty window open.
bool TDifferenceForm::Compare()
{
    std::vector<DiffEntry> entries;
    {
        // Base values: the user's scalar settings take no part in what differs.
        const BaseValues base(Sides());
        // Runs while base is alive. The block ends before any grid is built, so the base values
        // serve the comparison only.
        entries = CompareCalibrations(Sides());
    }
    ListEntries(entries, -1);
    if (entries.empty()) {
        Inform(fromFile_ ? "No Differences" : "Verification Complete - No differences");
        // Leaves the list of open windows before closing; closeEvent calls Release a second time
        // on this path.
        listed_.Release();
        close();
        return false;
    }
    FitEntryList(*ComboBox, *CopyButton, ListWidth);
    // Called by hand because ListEntries fills the list with its signals blocked.
    ComboBoxClick();
    // Builds the grid of each entry once just to measure it, so the window opens wide enough for
    // the widest one, as far as the room allows, and not only for the first.
    int gridWidth = 0;
    for (const int32_t code : entryCodes_)
        gridWidth = std::max(gridWidth, StringGrid->NeededWidth(BuildEntryGrid(
                                            Sides(), code, compareLabel_, currentLabel_)));
    OpenAtContentSize(*this, *StringGrid, gridWidth, QSize(427, 311));
    return true;
}

void TDifferenceForm::ListEntries(const std::vector<DiffEntry>& entries, int32_t selected)
{
    // Clearing the list and setting its row would otherwise run ComboBoxClick while the list and
    // entryCodes_ are out of step. Callers show the selected entry themselves.
    const QSignalBlocker quiet(ComboBox);
    ComboBox->clear();
    entryCodes_.clear();
    int row = 0;
    for (const DiffEntry& entry : entries) {
        // The count before adding is the row this entry is about to get. With codes 10, 20, 30 and
        // 20 selected, the count is 1 at the second entry and row becomes 1; a code no longer
        // listed leaves row at 0.
        if (entry.code == selected)
            row = ComboBox->count();
        ComboBox->addItem(ui::ToQString(entry.text));
        entryCodes_.push_back(entry.code);
    }
    if (!entries.empty())
        ComboBox->setCurrentRow(row);
}

void TDifferenceForm::CurrentChanged()
{
    // Sides() is empty once the calibration has gone, and then there is nothing to compare.
    if (!Sides().currentImage)
        return;
    std::vector<DiffEntry> entries;
    {
        const BaseValues base(Sides());
        entries = CompareCalibrations(Sides());
    }
    // SelectedCode() is evaluated before ListEntries clears the list, so the old selection is
    // still known.
    ListEntries(entries, SelectedCode());
    if (entries.empty()) {
        // All alike now: nothing to show, the window stays for an undo of the undo.
        shown_ = {};
        ShowEntry(shown_, *InfoPanel, *InfoLabel, *StringGrid);
        return;
    }
    FitEntryList(*ComboBox, *CopyButton, ListWidth);
    ComboBoxClick();
}

void TDifferenceForm::ComboBoxClick()
{
    const int32_t code = SelectedCode();
    if (code < 0)
        return;
    // Built afresh from the images at each call, which lets the copy handler use this method to
    // find out what still differs.
    shown_ = BuildEntryGrid(Sides(), code, compareLabel_, currentLabel_);
    ShowEntry(shown_, *InfoPanel, *InfoLabel, *StringGrid);
    // Needed although the viewport may keep its size: a new entry can have another number of
    // columns, and the resize callback does not fire for that.
    PanelResize();
}

void TDifferenceForm::Copycomparevalues1Click()
{
    const int32_t code = SelectedCode();
    if (code < 0)
        return;
    // Read before the copy, as the rows shown now are those in shown_. Grid rows 2 to 3 become
    // differences 1 to 2.
    const auto selection = StringGrid->Selection();
    QPointer<TDifferenceForm> self(this);
    // Row 0 is the header: grid row k shows difference k - 1.
    CopyRows(host_, Sides(), code, shown_, selection.Top - 1, selection.Bottom - 1);
    // Online the copy waited for the ECU; the window may have gone meanwhile.
    if (!self)
        return;
    // Built again from the images: a row leaves only once its value has arrived.
    ComboBoxClick();
    // The entry leaves the list only with its last difference. If 5 rows were shown and 2 values
    // arrived, 3 rows remain and the entry stays.
    if (shown_.rows.empty())
        RemoveCurrentEntry();
}

void TDifferenceForm::RemoveCurrentEntry()
{
    // The list and entryCodes_ are handed over together because a row taken from one must leave
    // the other as well.
    RemoveSelectedEntry(*this, *ComboBox, entryCodes_, [this] { ComboBoxClick(); });
}

void TDifferenceForm::PanelResize()
{
    // The viewport's width already excludes the frame and a visible scroll bar, so the columns
    // share only what can be seen.
    StringGrid->SetDefaultColWidth(
        DefaultColumnWidth(StringGrid->viewport()->width(), StringGrid->ColCount()));
}

bool TDifferenceForm::StringGridContextPopup() const
{
    return PopupMenu && SelectedCode() != EntryCode::Checksums;
}

// The release cannot wait for the destructor: deletion on close happens later, and until then the
// closed window would still stand first in the list.
void TDifferenceForm::closeEvent(QCloseEvent* event)
{
    // Closing the calibration closes the first window of the list until none is left.
    listed_.Release();
    QWidget::closeEvent(event);
}

void RefreshDifferenceForms()
{
    // By index: a window may close while another compares.
    std::vector<QPointer<QWidget>> open(DifferenceForms().begin(), DifferenceForms().end());
    // A window destroyed meanwhile reads as null through its QPointer, and qobject_cast gives null
    // for that and for a window of another class, so both are passed over.
    for (const QPointer<QWidget>& window : open)
        if (auto* form = qobject_cast<TDifferenceForm*>(window.data()))
            form->CurrentChanged();
}

} // namespace qyr::compare
