/*
 * Runs a modal dialog that lists the configurations of one wizard, marks those the calibration
 * already holds and writes the chosen one into it. The constructor does the loading: it builds the
 * widgets, opens the wizard file through the library, reads the configurations, compares them with
 * the calibration and fills the grid, returning early when a step fails. From then on the position
 * of a row ties the grid, configurations_ and matches_ together, so the three must keep the same
 * order. Moving through the grid changes only the notes. The calibration is written only on OK,
 * which plans the writes, sends the options, then the table and map cells, and closes the dialog.
 */
#include "calprog/setup/TWizardForm.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <set>

namespace qyr::setup {

namespace {

constexpr char NoNotesText[] = "No notes on this configuration are availiable";
// Used by the delegate's size hint and by the items' own hint in FillGrid, so both columns agree
// on the height of a row.
constexpr int RowHeight = 17;

// Draws the match mark centred at the top of the "Match" cell of a matching row.
class MarkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The base class paints the background and selection first; drawn the other way round,
        // they would cover the mark.
        QStyledItemDelegate::paint(painter, option, index);
        // FillGrid stores the match flag under this role. An item without it yields an invalid
        // variant, which reads as false and leaves the cell unmarked.
        if (!index.data(Qt::UserRole).toBool())
            return;
        const QPixmap& mark = TWizardForm::MatchMark();
        const QRect cell = option.rect;
        // For a cell from x = 200 to 259 and the 16-pixel mark, this gives (200 + 259 - 16) / 2 =
        // 221.
        painter->drawPixmap((cell.left() + cell.right() - mark.width()) / 2, cell.top(), mark);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(RowHeight);
        return size;
    }
};

// Hands the widget back with its own type, so that creating, naming and storing it fit in one
// expression.
template <class W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

std::string SetupProgramFolder(link::MainWindowServices* linkHost)
{
    // An empty answer from the main window counts as none and falls through to the program
    // directory below. That test also makes folder.back() valid.
    if (auto* main = linkHost) {
        std::string folder = main->ProgramFolder();
        if (!folder.empty())
            return folder.back() == '/' ? folder : folder + "/";
    }
    return os::ProgramDirectoryFrom(std::getenv("QYR_PROGRAM_DIR"), os::ProgramFolder()) + "/";
}

const QPixmap& TWizardForm::MatchMark()
{
    // Drawn on the first call and kept, because a QPixmap needs the running GUI application and so
    // cannot be made during static initialisation.
    static const QPixmap mark = [] {
        QPixmap pixmap(16, 16);
        // A new QPixmap has undefined contents; the transparent fill lets the row's background
        // show around the tick.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 128, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(3, 8.5);
        tick.lineTo(6.5, 12);
        tick.lineTo(13, 4);
        painter.drawPath(tick);
        return pixmap;
    }();
    return mark;
}

TWizardForm::TWizardForm(QWidget* owner, const std::string& name, model::CalibrationRef calibration,
                         const SetupContext& context)
    : QDialog(owner), name_(setup::WizardName(name)), calibration_(calibration), context_(context)
{
    setObjectName(QStringLiteral("WizardForm"));
    setWindowTitle(ui::ToQString("Wizard : " + name_));
    // Must come before the first possible Fail, which disables OKButton.
    BuildControls();

    const std::string path = SetupProgramFolder(context_.linkHost) + WizardFileName;
    try {
        library_ = std::make_unique<model::DLLInterface>();
    } catch (const model::DLLErr&) {
        Fail(WizardOutcome::Invalid);
        return;
    }
    // The file works through *library_, so the library is made first. It is also declared first in
    // the class, which means file_ is destroyed before it.
    file_ = std::make_unique<WizardFile>(*library_);
    const WizardOutcome opened = file_->Open(path);
    if (opened != WizardOutcome::Ready) {
        Fail(opened);
        return;
    }
    const auto* definition = calibration_.Definition();
    const WizardOutcome read =
        file_->ReadWizard(definition ? definition->EcuType() : "", name_, configurations_);
    // outcome_ stays Ready here and OK stays enabled; with no current row, OK then closes the
    // dialog without writing.
    if (read == WizardOutcome::EcuTypeAbsent)
        return; // an empty list, no word
    if (read != WizardOutcome::Ready) {
        Fail(read);
        return;
    }
    const auto* image = calibration_.Image();
    for (std::size_t i = 0; i < configurations_.size(); ++i) {
        const bool match =
            definition && image && ConfigurationMatches(configurations_[i], *definition, *image);
        // One entry is added per configuration, match or not, to keep the indexes equal. Matches
        // at 1 and 4 leave matchCount_ at 2 and lastMatch_ at 4.
        matches_.push_back(match);
        if (match) {
            ++matchCount_;
            lastMatch_ = int(i);
        }
    }
    FillGrid();
}

// Defined here because the header only forward-declares DLLInterface, and unique_ptr needs the
// complete type to delete it.
TWizardForm::~TWizardForm() = default;

// Every widget gets a Qt parent that owns it, so the raw pointers last as long as the dialog and
// nothing here is deleted by hand.
void TWizardForm::BuildControls()
{
    setMinimumSize(300, 350);
    auto* layout = new QVBoxLayout(this);
    ConfigPanel = Named(new QWidget(this), "ConfigPanel");
    auto* configLayout = new QVBoxLayout(ConfigPanel);
    configLayout->setContentsMargins(0, 0, 0, 0);
    Grid = Named(new QTreeWidget(ConfigPanel), "Grid");
    Grid->setColumnCount(2);
    Grid->setHeaderLabels({QStringLiteral("Configuration"), QStringLiteral("Match")});
    Grid->setRootIsDecorated(false);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A view does not take ownership of its delegate; the Grid passed as parent is what frees it.
    Grid->setItemDelegateForColumn(1, new MarkDelegate(Grid));
    Grid->setUniformRowHeights(true);
    // "Match" as wide as its text and a little; the configurations take the rest.
    Grid->header()->setStretchLastSection(false);
    Grid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Grid->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    Grid->header()->resizeSection(1,
                                  Grid->fontMetrics().horizontalAdvance(QStringLiteral("Match")) +
                                      8 + 2 * Grid->style()->pixelMetric(QStyle::PM_HeaderMargin));
    configLayout->addWidget(Grid);
    // The stretch factors 3 and 2 share the spare height between grid and notes; the button row
    // has none.
    layout->addWidget(ConfigPanel, 3);

    MemoPanel = Named(new QWidget(this), "MemoPanel");
    auto* memoLayout = new QVBoxLayout(MemoPanel);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    Memo = Named(new QPlainTextEdit(MemoPanel), "Memo");
    Memo->setReadOnly(true);
    memoLayout->addWidget(Memo);
    layout->addWidget(MemoPanel, 2);

    ButtonPanel = Named(new QWidget(this), "ButtonPanel");
    auto* buttons = new QHBoxLayout(ButtonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    OKButton = Named(new QPushButton(QStringLiteral("OK"), ButtonPanel), "OKButton");
    OKButton->setDefault(true);
    CancelButton = Named(new QPushButton(QStringLiteral("Cancel"), ButtonPanel), "CancelButton");
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addWidget(ButtonPanel);
    resize(360, 400);

    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

// Called from the constructor, so the message appears before the dialog itself is shown. The
// caller must return afterwards, which leaves the grid empty.
void TWizardForm::Fail(WizardOutcome outcome)
{
    outcome_ = outcome;
    os::ShowMessage(WizardOutcomeText(outcome), model::MessageCaption(), os::MsgIcon::Error);
    setWindowTitle(windowTitle() + QStringLiteral(" (No configuartions found)"));
    OKButton->setEnabled(false);
}

void TWizardForm::FillGrid()
{
    for (std::size_t i = 0; i < configurations_.size(); ++i) {
        // Constructing the item with the grid as parent appends it, so top-level item i stands for
        // configurations_[i].
        auto* item = new QTreeWidgetItem(Grid);
        item->setText(0, ui::ToQString(configurations_[i].name));
        // vector<bool> hands out a proxy object; the cast makes it a plain bool that the variant
        // can hold.
        item->setData(1, Qt::UserRole, bool(matches_[i]));
        item->setSizeHint(0, QSize(0, RowHeight));
    }
    if (configurations_.empty())
        return;
    // Row 1 is current from the start: its notes show only once the user moves to it.
    {
        const QSignalBlocker quiet(Grid);
        Grid->setCurrentItem(Grid->topLevelItem(0));
    }
    // Connected after row 1 became current but before the move to the last match, so that move
    // does show its notes.
    connect(Grid, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current)
            GridSelectCell(Grid->indexOfTopLevelItem(current) + 1);
    });
    // A match at index 0 needs no move, as that row is already current; its notes stay hidden like
    // those of any first row.
    if (lastMatch_ > 0)
        Grid->setCurrentItem(Grid->topLevelItem(lastMatch_));
    if (lastMatch_ >= 0)
        Grid->scrollToItem(Grid->topLevelItem(lastMatch_), QAbstractItemView::EnsureVisible);
    // Must follow the selection above, whose handler has just put the row's notes in the memo;
    // with several matches the count replaces them.
    if (matchCount_ > 1)
        Memo->setPlainText(QString::number(matchCount_) +
                           QStringLiteral(" configurations match your current calibration"));
}

bool TWizardForm::Matches(int i) const
{
    return i >= 0 && std::size_t(i) < matches_.size() && matches_[std::size_t(i)];
}

int TWizardForm::CurrentRow() const
{
    QTreeWidgetItem* current = Grid->currentItem();
    return current ? Grid->indexOfTopLevelItem(current) + 1 : 0;
}

// Goes by name, not position: if rows 1 and 3 share a name, both return configurations_[2]. The
// pointer refers into configurations_ and is valid only while that vector is unchanged.
const WizardConfiguration* TWizardForm::ConfigurationOfRow(int row) const
{
    if (row < 1 || std::size_t(row) > configurations_.size())
        return nullptr;
    const std::string& name = configurations_[std::size_t(row - 1)].name;
    for (auto it = configurations_.rbegin(); it != configurations_.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

void TWizardForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TWizardForm::FormShow()
{
    if (Grid->isEnabled())
        Grid->setFocus();
}

void TWizardForm::GridSelectCell(int row)
{
    const WizardConfiguration* configuration = ConfigurationOfRow(row);
    if (!configuration)
        return;
    // Only absent notes bring up the standard text; notes that are present but empty leave the
    // memo empty.
    Memo->setPlainText(configuration->notes ? ui::ToQString(*configuration->notes)
                                            : QString::fromLatin1(NoNotesText));
}

void TWizardForm::OKButtonClick()
{
    // The handler is public and can be called without the button, so it checks for itself that
    // loading did not fail.
    if (!OKButton->isEnabled())
        return;
    const WizardConfiguration* configuration = ConfigurationOfRow(CurrentRow());
    auto* definition = calibration_.Definition();
    auto* image = calibration_.Image();
    // With nothing to write or nowhere to write it, the dialog still closes as accepted and the
    // calibration is left alone.
    if (!configuration || !definition || !image) {
        done(ui::mrOk);
        return;
    }
    // Becomes null if the dialog is destroyed while a write, wait or refresh runs. The checks
    // below stop the handler from going on with a deleted object.
    QPointer<TWizardForm> self(this);
    const WizardWrites writes = PlanWizardWrites(*configuration, *definition);
    // The configuration joins the step the user last made, so one Undo takes both back.
    image->GetUndo().ContinueStep();
    for (const WizardWrites::Option& option : writes.options) {
        model::WriteOptionValue(option.index, option.raw);
        // Online the image holds the value only once the ECU has answered.
        if (model::CommsForm())
            if (auto* main = context_.linkHost)
                main->WaitForCommandQueue();
        if (!self)
            return;
        // Comes after the wait, so that a listener reading the image finds the new value.
        model::OptionChanged(option.index);
    }
    bool closed = false;
    if (!writes.tableCells.empty() || !writes.mapCells.empty()) {
        editors::EditBatch batch(context_.host,
                                 int(writes.tableCells.size() + writes.mapCells.size()));
        // Sets, so each item is refreshed once however many of its cells were written: 20 cells
        // spread over two tables cause two refreshes.
        std::set<int> tables, maps;
        for (const WizardWrites::Cell& cell : writes.tableCells) {
            tables.insert(cell.item);
            batch.WriteTableCell(cell.item, cell.cell, cell.raw, 1);
        }
        for (const WizardWrites::Cell& cell : writes.mapCells) {
            maps.insert(cell.item);
            batch.WriteMapCell(cell.item, cell.cell, cell.row, cell.raw, 1);
        }
        closed = batch.Written() > 0;
        batch.Close([&] {
            for (const int table : tables)
                model::RefreshTableViews(table);
            for (const int map : maps)
                model::RefreshMapViews(map);
        });
        if (!self)
            return;
    }
    // Reached when no cell was written, as with a configuration made up of options alone.
    if (!closed)
        editors::CalibrationChanged(context_.host);
    if (self)
        done(ui::mrOk);
}

void TWizardForm::CancelButtonClick()
{
    done(ui::mrCancel);
}

} // namespace qyr::setup
