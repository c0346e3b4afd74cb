/*
 * Imports a comma or tab separated file into a new data session and saves it as a data file.
 * Preview must run first: it remembers the source file, shows its first lines and limits the start
 * row. The Import button then checks the row, and takes the file through Load, Parse, Resample and
 * Build of CsvImport. SaveImport asks for a name, writes the session and closes it. Refusals
 * before that point leave the dialog open for another try.
 */
#include "logprog/shell/TImportForm.h"

#include "common/components/NumberSpin.h"
#include "common/components/TypedNumber.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace qyr::logshell {

using namespace logmodel;

namespace {

// Also the test for a short file: fewer preview lines than this means the grid shows the whole
// file.
constexpr int PreviewRows = 10;

// The hourglass while the import works; never over a dialog.
class WaitCursor
{
public:
    // Qt stacks override cursors, so each set needs exactly one restore. on_ starts true to match
    // this one.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    // Covers the early returns and exceptions; after an explicit Restore it does nothing.
    ~WaitCursor() { Restore(); }
    void Set()
    {
        if (!on_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        on_ = true;
    }
    void Restore()
    {
        if (on_)
            QApplication::restoreOverrideCursor();
        on_ = false;
    }

private:
    bool on_ = true;
};

} // namespace

TImportForm::TImportForm(LogSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings)
{
    setObjectName("TImportForm");
    setWindowTitle("Import CSV Files");
    // Balanced by FreeVelmora in the destructor.
    LoadVelmora();

    auto* intro = new QLabel(
        "This Importer assumes that data is separated by commas or tabs in each row.", this);
    intro->setWordWrap(true);

    PreviewGrid = new QTableWidget(PreviewRows, 2, this);
    PreviewGrid->setObjectName("PreviewGrid");
    PreviewGrid->horizontalHeader()->hide();
    PreviewGrid->verticalHeader()->hide();
    PreviewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    PreviewGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    PreviewGrid->setColumnWidth(0, 40);
    // A line is shown on one line as the file has it: wrapped, a "0.00" would break over two
    // rows of text of which the cell shows one; a long line scrolls sideways instead.
    PreviewGrid->setWordWrap(false);
    PreviewGrid->setTextElideMode(Qt::ElideNone);
    PreviewGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(PreviewGrid, &QTableWidget::cellClicked, this,
            [this](int row, int) { PreviewGridClick(row); });

    StartRow = new components::TNumberSpin(this);
    StartRow->setObjectName("StartRow");
    StartRow->setRange(0, PreviewRows);
    StartRow->setValue(1);
    auto* startLabel = new QLabel("Start import at row", this);
    startLabel->setBuddy(StartRow);

    ChannelLabelCB = new QCheckBox("Use this row for channel labels", this);
    ChannelLabelCB->setObjectName("ChannelLabelCB");
    ChannelLabelCB->setChecked(true);

    ImportType = new QGroupBox(this);
    ImportType->setObjectName("ImportType");
    IntegerImport = new QRadioButton("Integer Import", ImportType);
    IntegerImport->setObjectName("IntegerImport");
    IntegerImport->setChecked(true);
    FloatImport = new QRadioButton("Float Import", ImportType);
    FloatImport->setObjectName("FloatImport");
    auto* types = new QVBoxLayout(ImportType);
    types->addWidget(IntegerImport);
    types->addWidget(FloatImport);

    ImportBtn = new QPushButton("Import...", this);
    ImportBtn->setObjectName("ImportBtn");
    ImportBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    connect(ImportBtn, &QPushButton::clicked, this, [this] { ImportBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    auto* start = new QHBoxLayout;
    start->addWidget(startLabel);
    start->addWidget(StartRow);
    start->addStretch();
    auto* options = new QVBoxLayout;
    options->addLayout(start);
    options->addWidget(ChannelLabelCB);
    options->addStretch();
    auto* row = new QHBoxLayout;
    row->addLayout(options);
    row->addWidget(ImportType);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ImportBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(PreviewGrid);
    layout->addLayout(row);
    layout->addLayout(buttons);
    resize(560, 420);
}

TImportForm::~TImportForm()
{
    FreeVelmora();
}

// Shows the first lines with their row numbers. When the file cannot be read, the grid keeps its
// contents and previewError_ holds the reason.
bool TImportForm::Preview(const std::string& fileName)
{
    source_ = fileName;
    previewError_.clear();
    std::vector<std::string> lines;
    if (!ReadPreviewLines(fileName, lines, PreviewRows, &previewError_))
        return false;
    PreviewGrid->setRowCount(static_cast<int>(lines.size()));
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
        PreviewGrid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        PreviewGrid->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(lines[size_t(r)])));
    }
    // A file of 4 lines limits the start row to 4. At the full 10 lines the file may go on, and
    // the limit stays as it is.
    if (lines.size() < PreviewRows)
        StartRow->setMaximum(static_cast<int>(lines.size()));
    FitPreviewColumn();
    return true;
}

// Makes the text column as wide as its longest line, but at least as wide as the space left. With
// 460 pixels free, a 300-pixel line gives 460 and a 900-pixel line gives 900, which then scrolls.
void TImportForm::FitPreviewColumn()
{
    const int rest = PreviewGrid->viewport()->width() - PreviewGrid->columnWidth(0);
    // QTableView declares sizeHintForColumn protected; through the base class it is public, and
    // the virtual call still reaches the table's version.
    const QAbstractItemView& view = *PreviewGrid;
    PreviewGrid->setColumnWidth(1, std::max(view.sizeHintForColumn(1), rest));
}

// The base class goes first so that the viewport width measured next belongs to the new size.
void TImportForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FitPreviewColumn();
}

int TImportForm::ImportTypeIndex() const
{
    return FloatImport->isChecked() ? 1 : 0;
}

// Takes the start row from the spin box's value, not its text, so ImportBtnClick must store the
// typed row there beforehand.
CsvImportOptions TImportForm::Options() const
{
    CsvImportOptions options;
    options.startRow = StartRow->value();
    options.labelRow = ChannelLabelCB->isChecked();
    options.kind = ImportTypeIndex() == 1 ? ImportKind::Float : ImportKind::Integer;
    return options;
}

// Grid rows count from 0 and start rows from 1: a click on the first line sets 1.
void TImportForm::PreviewGridClick(int row)
{
    if (row >= 0)
        StartRow->setValue(row + 1);
}

// Validates the start row, builds the session and hands it to SaveImport. The result of an earlier
// attempt is cleared first, so a refusal cannot leave it standing.
void TImportForm::ImportBtnClick()
{
    result_ = false;
    savedFile_.clear();
    // The row typed, or why not: never the row shown before a key the box could not take.
    const components::TypedNumber row = components::ReadTypedNumber(*StartRow);
    if (!row.value) {
        // The message box runs its own event loop, in which the dialog can be destroyed; the
        // pointer then turns null and the focus calls are skipped.
        const QPointer<TImportForm> self(this);
        WarningBox("Start Row: " + row.why);
        if (self) {
            StartRow->setFocus();
            StartRow->selectAll();
        }
        return;
    }
    // With channel labels the start row holds them and the data starts on the row after it: a
    // start on the file's last row leaves nothing to import, which is said with the row typed
    // (a file with no data row at all is the import's own refusal, naming the file).
    const int rows = PreviewGrid->rowCount();
    const int labels = ChannelLabelCB->isChecked() ? 1 : 0;
    const int start = int(*row.value);
    const bool wholeFileShown = rows < PreviewRows;
    // With 5 rows and labels on, start 5 gives 5 + 1 > 5 and is refused, while start 4 leaves row
    // 5 as data. A file that fills the preview is not judged here, since its true length is
    // unknown.
    if (wholeFileShown && rows > labels && start + labels > rows) {
        const QPointer<TImportForm> self(this);
        WarningBox("Start Row: \"" + std::to_string(start) +
                   "\" leaves no data rows to import: the file has " + std::to_string(rows) +
                   " rows" + (labels != 0 ? ", and the start row holds the channel labels" : "") +
                   ". Nothing was imported.");
        if (self) {
            StartRow->setFocus();
            StartRow->selectAll();
        }
        return;
    }
    // Options() reads the box's value, so the checked row has to be stored before Parse.
    StartRow->setValue(int(*row.value));
    SessionHandle session = DefaultSession;
    {
        // The block ends before SaveImport, so the hourglass is gone when the file dialog opens.
        WaitCursor wait;
        CsvImport csv;
        if (!csv.Load(source_)) {
            wait.Restore();
            ErrorBox("Error accessing import file\n" + csv.Error());
            return;
        }
        if (!csv.Parse(Options())) {
            wait.Restore();
            ErrorBox(os::FileAndReason(source_, csv.Error()));
            return;
        }
        // The user hears what the reading left out (a last line cut short, values past the
        // columns) or filled in (a column that starts late).
        if (!csv.Notice().empty()) {
            wait.Restore();
            WarningBox(os::FileAndReason(source_, csv.Notice()));
            wait.Set();
        }
        if (csv.OutsideCount() > 0) {
            // Anything but OK abandons this import and returns to the form with its settings kept.
            wait.Restore();
            if (os::ShowMessage(csv.OutsideQuestion(), "Confirm", os::MsgIcon::Question,
                                os::MsgButtons::OkCancel) != os::MsgAnswer::Ok)
                return;
            wait.Set();
        }
        // Build fills in the session, and runs only if Resample succeeded. The error text is read
        // from csv, so the failure is reported inside its scope.
        const bool built = csv.Resample() && csv.Build(session);
        wait.Restore();
        if (!built) {
            ErrorBox(csv.Error());
            return;
        }
    }
    result_ = SaveImport(session);
    // The dialog closes with mrOk even when the user cancels the file dialog or the save fails;
    // result_ tells whether a file was written.
    done(ui::mrOk);
}

void TImportForm::CancelBtnClick()
{
    result_ = false;
    done(ui::mrCancel);
}

// Takes over the session and closes it on each path: saved, failed or cancelled. The imported data
// is gone after that unless it was written.
bool TImportForm::SaveImport(SessionHandle session)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle("Save Imported Data");
    dialog.SetFilter("Data Files (*.stf)|*.stf");
    dialog.SetDefaultExtension("stf");
    // dataDir holds the path in the file system's encoding, hence decodeName here and encodeName
    // for the name that comes back.
    dialog.SetFolder(QFile::decodeName(QByteArray::fromStdString(settings_.dataDir)));
    dialog.SetFileName(QString::fromStdString("Imported from " + FileTitle(source_)));
    bool saved = false;
    if (dialog.Execute(this)) {
        const std::string file = QFile::encodeName(dialog.FileName()).toStdString();
        // The folder is kept before the save is tried, so the next dialog opens there even when
        // writing failed.
        settings_.dataDir = std::filesystem::path(file).parent_path().string();
        RegString(ProgramName, "Dir", "Data", settings_.dataDir, true);
        saved = vlm::SaveSession(file, session);
        // savedFile_ is set on success alone; otherwise it stays empty from the start of
        // ImportBtnClick.
        if (saved)
            savedFile_ = file;
        else
            ErrorBox(vlm::GetLastVEStr() + "\n" + file);
    }
    // Comes after GetLastVEStr, so the error text shown is the one left by the save and not by the
    // close.
    vlm::CloseSession(session);
    return saved;
}

} // namespace qyr::logshell
