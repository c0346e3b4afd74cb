/*
 * Shows the differences between the open calibration and one of another ECU version, and copies
 * chosen values into the open one. The constructor builds the widgets, pairs the items once into
 * pairing_ and fills the lists; from then on a row change in ComboBox rebuilds shown_ and the
 * grid. A copy works on the rows held in shown_, then rebuilds them and drops the entry once it is
 * empty. Row i of ComboBox always stands for entryCodes_[i], so both must change together.
 * Pairing, grids and copies run while a BaseValues object is held.
 */
#include "calprog/compare/TCompareXVerForm.h"

#include "calprog/compare/CompareWindows.h"
#include "calprog/compare/TDifferenceForm.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qyr::compare {

namespace {

// The entry list is never narrower; it grows to its longest entry.
constexpr int ListWidth = 127;

void Inform(const std::string& text)
{
    os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Information);
}

void Fill(QListWidget* box, const std::vector<std::string>& names)
{
    // Appends without clearing, so a second call on the same box would double its names.
    for (const std::string& name : names)
        box->addItem(ui::ToQString(name));
}

// A page half: a caption over a list box.
QListWidget* Half(QWidget* page, QHBoxLayout* row, const char* caption, const char* name)
{
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(caption, page));
    auto* box = new QListWidget(page);
    box->setObjectName(name);
    column->addWidget(box);
    // Equal stretch gives both halves of a page the same share of its width.
    row->addLayout(column, 1);
    return box;
}

} // namespace

TCompareXVerForm::TCompareXVerForm(const std::string& fileName, const std::string& currentFileName,
                                   std::unique_ptr<Definition> definition,
                                   std::unique_ptr<Image> image, model::CalibrationRef current,
                                   editors::EditorHost* host, QWidget* owner)
    : QWidget(owner), comparePath_(fileName), compareName_(BaseName(fileName)), current_(current),
      host_(host), currentDef_(current.Definition()), compareDef_(std::move(definition)),
      compareImage_(std::move(image)), listed_(CompareXVerForms(), this)
{
    // Has to come first: the steps below fill widgets that Build creates. It also makes the signal
    // connections, which is why the list is filled with signals blocked.
    Build(BaseName(currentFileName));
    model::UpdateUserScalarsOf(compareDef_.get(), compareImage_.get());
    {
        // Pairing and comparing see base values only.
        const BaseValues base(Sides());
        pairing_ = PairAndCompare(Sides());
    }
    Fill(AddedOptionsBox, pairing_.addedOptions);
    Fill(AddedOtherBox, pairing_.addedOther);
    Fill(RemovedOptionsBox, pairing_.removedOptions);
    Fill(RemovedOtherBox, pairing_.removedOther);
    // The numbers 1 and 2 are the tab positions from the order of addTab calls in Build. A tab is
    // hidden when both of its boxes are empty.
    PageControl->setTabVisible(1, AddedOptionsBox->count() + AddedOtherBox->count() > 0);
    PageControl->setTabVisible(2, RemovedOptionsBox->count() + RemovedOtherBox->count() > 0);
    {
        // Keeps a row change from reaching ComboBoxClick while the list and entryCodes_ are half
        // filled.
        const QSignalBlocker quiet(ComboBox);
        for (const DiffEntry& entry : pairing_.entries) {
            ComboBox->addItem(ui::ToQString(entry.text));
            entryCodes_.push_back(entry.code);
        }
    }
    if (entryCodes_.empty()) {
        // Items on one side only make no difference of values.
        Inform("No Differences");
        // Deletion after close() is deferred by Qt, so the constructor can still return. On this
        // path showing_ is not set and the grid is never filled.
        listed_.Release();
        close();
        return;
    }
    FitEntryList(*ComboBox, *CopyButton, ListWidth);
    {
        // The row is set silently and ComboBoxClick called once by hand; with the signal left on,
        // the first entry would be built twice.
        const QSignalBlocker quiet(ComboBox);
        ComboBox->setCurrentRow(0);
    }
    ComboBoxClick();
    // Builds the grid of each entry just to measure it, so the window opens wide enough for the
    // widest one and not merely for the first.
    int gridWidth = 0;
    {
        const BaseValues base(Sides());
        for (const int32_t code : entryCodes_)
            gridWidth = std::max(gridWidth, StringGrid->NeededWidth(BuildCrossGrid(
                                                Sides(), pairing_, code, compareName_)));
    }
    OpenAtContentSize(*this, *StringGrid, gridWidth, QSize(500, 385));
    showing_ = true;
}

TCompareXVerForm::~TCompareXVerForm() = default;

// Needs compareName_, which the constructor's initializer list has already set. The page widgets
// start without a parent; addTab hands them to PageControl.
void TCompareXVerForm::Build(const std::string& currentName)
{
    setObjectName("CompareXVerForm");
    // The window deletes itself after closing, so a pointer to it kept elsewhere can go stale.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::SetHelpContext(*this, 1100);
    setWindowTitle(ui::ToQString("Differences between " + currentName + " and " + compareName_));
    resize(500, 385);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(PageControl);

    DifferenceSheet = new QWidget;
    DifferenceSheet->setObjectName("DifferenceSheet");
    ComboBox = new QListWidget(DifferenceSheet);
    ComboBox->setObjectName("ComboBox");
    ComboBox->setFixedWidth(ListWidth);
    CopyButton = new QPushButton("Copy ->", DifferenceSheet);
    CopyButton->setObjectName("CopyButton");
    CopyButton->setFixedWidth(ListWidth);
    auto* left = new QVBoxLayout;
    left->addWidget(ComboBox);
    left->addWidget(CopyButton);
    auto* panel4 = new QWidget(DifferenceSheet);
    panel4->setObjectName("Panel4");
    const EntryView view = MakeEntryView(panel4);
    InfoPanel = view.infoPanel;
    InfoLabel = view.infoLabel;
    StringGrid = view.grid;
    StringGrid->OnViewportResize([this] { Panel4Resize(); });
    view.layout->setContentsMargins(0, 0, 0, 0);
    panel4->setLayout(view.layout);
    auto* columns = new QHBoxLayout(DifferenceSheet);
    columns->addLayout(left);
    columns->addWidget(panel4, 1);
    PageControl->addTab(DifferenceSheet, "Differences");

    AddedSheet = new QWidget;
    AddedSheet->setObjectName("AddedSheet");
    auto* added = new QHBoxLayout(AddedSheet);
    AddedOptionsBox = Half(AddedSheet, added, "Added options", "AddedOptionsBox");
    AddedOtherBox = Half(AddedSheet, added, "Added tables/maps", "AddedOtherBox");
    PageControl->addTab(AddedSheet, ui::ToQString("Only in " + currentName));

    RemovedSheet = new QWidget;
    RemovedSheet->setObjectName("RemovedSheet");
    auto* removed = new QHBoxLayout(RemovedSheet);
    RemovedOptionsBox = Half(RemovedSheet, removed, "Removed options", "RemovedOptionsBox");
    RemovedOtherBox = Half(RemovedSheet, removed, "Removed tables/maps", "RemovedOtherBox");
    PageControl->addTab(RemovedSheet, ui::ToQString("Not in " + currentName));
    PageControl->setCurrentIndex(0);

    // The popup opens for every entry.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    QAction* copy = PopupMenu->addAction("Copy compare values");
    copy->setObjectName("Copycomparevalues1");
    connect(copy, &QAction::triggered, this, [this] { Copycomparevalues1Click(); });
    StringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(StringGrid->mapToGlobal(at)); });
    connect(ComboBox, &QListWidget::currentRowChanged, this, [this] { ComboBoxClick(); });
    connect(CopyButton, &QPushButton::clicked, this, [this] { Copycomparevalues1Click(); });

    // Writes one line per list item, such as "crossversion|added|" and the name. Options and other
    // items share a kind, so for tables and maps just the " table" or " map" ending tells what
    // they are.
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (int i = 0; i < ComboBox->count(); ++i)
            lines << QStringLiteral("crossversion|entry|%1").arg(ComboBox->item(i)->text());
        const std::pair<const char*, QListWidget*> lists[] = {{"added", AddedOptionsBox},
                                                              {"added", AddedOtherBox},
                                                              {"removed", RemovedOptionsBox},
                                                              {"removed", RemovedOtherBox}};
        for (const auto& [kind, box] : lists)
            for (int i = 0; i < box->count(); ++i)
                lines << QStringLiteral("crossversion|%1|%2").arg(kind, box->item(i)->text());
        return lines;
    });
}

// Asks current_ afresh on each call. Once the open calibration has another definition than at
// construction, or none, all four pointers are null, because pairing_ holds indexes into the old
// definition. Callers should not keep the result across a change of calibration.
CompareSides TCompareXVerForm::Sides() const
{
    if (!currentDef_ || current_.Definition() != currentDef_)
        return {};
    return {currentDef_, current_.Image(), compareDef_.get(), compareImage_.get()};
}

// Gives -1 when no row is selected or the row has no code. Valid codes are 0 or more, so callers
// test for a negative value.
int32_t TCompareXVerForm::SelectedCode() const
{
    const int row = ComboBox->currentRow();
    return row >= 0 && row < int(entryCodes_.size()) ? entryCodes_[std::size_t(row)] : -1;
}

void TCompareXVerForm::ComboBoxClick()
{
    const int32_t code = SelectedCode();
    // This test must precede any use of the code: -1 has all bits set, so IsTableCode would accept
    // it.
    if (code < 0)
        return;
    {
        // The whole view in base values: the user's scalars play no part in this window.
        const BaseValues base(Sides());
        shown_ = BuildCrossGrid(Sides(), pairing_, code, compareName_);
    }
    ShowEntry(shown_, *InfoPanel, *InfoLabel, *StringGrid);
    Panel4Resize();
}

void TCompareXVerForm::Copycomparevalues1Click()
{
    const int32_t code = SelectedCode();
    if (code < 0 || shown_.differentSizes)
        return;
    const auto selection = StringGrid->Selection();
    // Becomes null if the window is destroyed during the copy; after that no member may be
    // touched.
    QPointer<TCompareXVerForm> self(this);
    {
        const BaseValues base(Sides());
        // Grid row 0 is the header, so grid rows 1 to 3 are rows 0 to 2 of shown_.
        CopyCrossRows(host_, Sides(), pairing_, code, shown_, selection.Top - 1,
                      selection.Bottom - 1);
    }
    if (!self)
        return;
    // Reads the images again, so rows that were not written, as with a read-only item, stay
    // visible and keep the entry in the list.
    ComboBoxClick();
    if (!shown_.rows.empty())
        return;
    // Emptied: the pair no longer differs.
    if (IsTableCode(code))
        pairing_.tableMatch[std::size_t(code - EntryCode::Table)] = -1;
    // The index is the code less its base: 0x4003 clears mapMatch[3]. The options entry has no
    // match to clear here, since CopyCrossRows does that for each copied option.
    if (IsMapCode(code))
        pairing_.mapMatch[std::size_t(code - EntryCode::Map)] = -1;
    RemoveCurrentEntry();
}

void TCompareXVerForm::RemoveCurrentEntry()
{
    // Takes the list and the codes together, so that rows and codes stay in step.
    RemoveSelectedEntry(*this, *ComboBox, entryCodes_, [this] { ComboBoxClick(); });
}

void TCompareXVerForm::Panel4Resize()
{
    // Without columns the division below would be by zero.
    if (StringGrid->ColCount() < 1)
        return;
    int w = StringGrid->width();
    // Room for a vertical scroll bar when the rows do not all fit.
    if (StringGrid->VisibleRowCount() + 1 < StringGrid->RowCount())
        w -= style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 1;
    // A width of 400 with 4 columns and a grid line of 1 gives 100 - 1 - 1 = 98. The division
    // drops any remainder, so the columns never add up to more than the width.
    StringGrid->SetDefaultColWidth(w / StringGrid->ColCount() - StringGrid->GridLineWidth() - 1);
}

void TCompareXVerForm::closeEvent(QCloseEvent* event)
{
    // Leaves the list of open windows at closing time, as the deferred deletion comes later.
    listed_.Release();
    QWidget::closeEvent(event);
}

} // namespace qyr::compare
