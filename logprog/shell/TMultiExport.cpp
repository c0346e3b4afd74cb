/*
 * Exports chosen channels of one or more data files, and keeps named channel choices as template
 * files that can be loaded again. Prepare reads the channel names of the first file into the left
 * list; moving entries to the right list selects them, and the right list's contents are what both
 * an export and a saved template use. The file list is held as full paths in files_, while the
 * window shows only the names. Quick template slots are numbered from 1 and stored at index n - 1;
 * their file names persist through RegString and are edited in a second dialog that works on its
 * own copy. Folders chosen in the file dialogs are written back to the shared settings and stored
 * for later.
 */
#include "logprog/shell/TMultiExport.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::logshell {

namespace fs = std::filesystem;
using logmodel::ProgramName;

namespace {

// File names go through Qt's file name encoding in both directions, here and in ToFileName, so a
// path taken from a dialog still names the same file when it is opened. Channel names use the ui
// text helpers instead.
QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string ToFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// "/data/run1.stf" gives "/data"; a bare file name gives an empty string.
std::string FolderOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

std::string NameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

// The error_code overload reports a failure as false rather than throwing, so a bad path simply
// counts as missing. A folder does not count as a file either.
bool FileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

void StoreDir(const char* value, const std::string& folder)
{
    // RegString takes its text by reference because a read fills it in, so the const folder is
    // copied first. The last argument selects writing (true) or reading (false).
    std::string text = folder;
    logmodel::RegString(ProgramName, "Dir", value, text, true);
}

// The list keeps its entries sorted by name without regard to case.
void InsertSorted(QListWidget& list, const QString& name)
{
    // Inserting "rpm" into "Alpha", "Speed" passes "Alpha", stops at "Speed" and lands at row 1.
    // An entry equal but for case is passed as well, so the new one goes after it.
    int at = 0;
    while (at < list.count() && list.item(at)->text().compare(name, Qt::CaseInsensitive) <= 0)
        ++at;
    list.insertItem(at, name);
}

// Returns the names in list order, which is the sorted order and not the order in which the user
// picked them.
std::vector<std::string> NamesOf(const QListWidget& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i)
        names.push_back(ui::FromQString(list.item(i)->text()));
    return names;
}

QListWidget* MakeList(const char* name, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

QPushButton* MakeButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would then press
    // one. Turning it off leaves Return to the channel lists, and in the template dialog to the
    // edit boxes.
    button->setAutoDefault(false);
    return button;
}

constexpr char TemplateFilter[] = "Templates (*.dgt)|*.dgt";

} // namespace

// Slot 3 gives "Settings\Templates\Export3".
std::string ExportTemplateSection(int n)
{
    return "Settings\\Templates\\Export" + std::to_string(n);
}

// A slot whose stored file no longer exists is returned empty, which the callers treat as
// unassigned. The stored name itself is not touched.
ExportTemplateFiles StoredExportTemplates()
{
    ExportTemplateFiles files;
    for (int n = 1; n <= ExportTemplateSlots; ++n) {
        std::string name;
        logmodel::RegString(ProgramName, ExportTemplateSection(n), "FileName", name, false);
        if (FileExists(name))
            files[size_t(n - 1)] = name;
    }
    return files;
}

TMultiExport::TMultiExport(logmodel::LogSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings)
{
    setObjectName(QStringLiteral("MultiExport"));
    setWindowTitle(QStringLiteral("MultiExport"));

    SrcList = MakeList("SrcList", this);
    DstList = MakeList("DstList", this);
    IncludeBtn = MakeButton("IncludeBtn", QStringLiteral(">"), this);
    IncAllBtn = MakeButton("IncAllBtn", QStringLiteral(">>"), this);
    ExcludeBtn = MakeButton("ExcludeBtn", QStringLiteral("<"), this);
    ExAllBtn = MakeButton("ExAllBtn", QStringLiteral("<<"), this);

    auto* channels = new QGridLayout;
    channels->addWidget(new QLabel(QStringLiteral("Available Channels"), this), 0, 0);
    channels->addWidget(new QLabel(QStringLiteral("Exported Channels"), this), 0, 2);
    channels->addWidget(SrcList, 1, 0);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) {
        b->setFixedWidth(44);
        moves->addWidget(b);
    }
    for (QListWidget* list : {SrcList, DstList})
        list->setMinimumWidth(170);
    moves->addStretch();
    channels->addLayout(moves, 1, 1);
    channels->addWidget(DstList, 1, 2);

    auto* filesGroup = new QGroupBox(QStringLiteral("Files to export"), this);
    ListFiles = new QListWidget(filesGroup);
    ListFiles->setObjectName(QStringLiteral("ListFiles"));
    AddFiles = MakeButton("AddFiles", QStringLiteral("Add Files..."), filesGroup);
    auto* filesLayout = new QVBoxLayout(filesGroup);
    filesLayout->addWidget(ListFiles);
    filesLayout->addWidget(AddFiles);

    auto* templates = new QGroupBox(QStringLiteral("Templates"), this);
    auto* templatesLayout = new QGridLayout(templates);
    for (int n = 1; n <= ExportTemplateSlots; ++n) {
        const std::string name = "ExpTemp" + std::to_string(n);
        QPushButton* button = MakeButton(name.c_str(), QString::number(n), templates);
        button->setProperty("Tag", n);
        ExpTemp[size_t(n - 1)] = button;
        templatesLayout->addWidget(button, 0, n - 1);
        // The slot number is captured by value, since the loop variable is gone by the time the
        // button is clicked.
        connect(button, &QPushButton::clicked, this, [this, n] { ExpTempClick(n); });
    }
    ConfigTemp = MakeButton("ConfigTemp", QStringLiteral("Config"), templates);
    SaveTemp = MakeButton("SaveTemp", QStringLiteral("Save"), templates);
    RunTemp = MakeButton("RunTemp", QStringLiteral("Run"), templates);
    templatesLayout->addWidget(ConfigTemp, 1, 0, 1, 2);
    templatesLayout->addWidget(SaveTemp, 1, 2);
    templatesLayout->addWidget(RunTemp, 1, 3);

    DumpRange = new QGroupBox(QStringLiteral("Export data range"), this);
    DumpRange->setObjectName(QStringLiteral("DumpRange"));
    EntireRun = new QRadioButton(QStringLiteral("Entire run time"), DumpRange);
    EntireRun->setObjectName(QStringLiteral("EntireRun"));
    ZoomArea = new QRadioButton(QStringLiteral("Current zoom area"), DumpRange);
    ZoomArea->setObjectName(QStringLiteral("ZoomArea"));
    EntireRun->setChecked(true);
    auto* rangeLayout = new QVBoxLayout(DumpRange);
    rangeLayout->addWidget(EntireRun);
    rangeLayout->addWidget(ZoomArea);
    // Hidden until Prepare is told to show it. ExportBtnClick uses the zoom range only while this
    // box is visible.
    DumpRange->setVisible(false);

    ExportBtn = MakeButton("ExportBtn", QStringLiteral("Export..."), this);
    CancelBtn = MakeButton("CancelBtn", QStringLiteral("Cancel"), this);
    auto* side = new QVBoxLayout;
    side->addWidget(filesGroup);
    side->addWidget(templates);
    side->addWidget(DumpRange);
    side->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ExportBtn);
    buttons->addWidget(CancelBtn);
    side->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(channels, 3);
    layout->addLayout(side, 2);

    connect(IncludeBtn, &QPushButton::clicked, this, &TMultiExport::IncludeBtnClick);
    connect(IncAllBtn, &QPushButton::clicked, this, &TMultiExport::IncAllBtnClick);
    connect(ExcludeBtn, &QPushButton::clicked, this, &TMultiExport::ExcludeBtnClick);
    connect(ExAllBtn, &QPushButton::clicked, this, &TMultiExport::ExAllBtnClick);
    connect(SrcList, &QListWidget::itemDoubleClicked, this, [this] { IncludeBtnClick(); });
    connect(DstList, &QListWidget::itemDoubleClicked, this, [this] { ExcludeBtnClick(); });
    // The filter sees a key press before the list does, which lets Return move an entry.
    SrcList->installEventFilter(this);
    DstList->installEventFilter(this);
    connect(AddFiles, &QPushButton::clicked, this, &TMultiExport::AddFilesClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TMultiExport::ExportBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TMultiExport::CancelBtnClick);
    connect(SaveTemp, &QPushButton::clicked, this, &TMultiExport::SaveTempClick);
    connect(RunTemp, &QPushButton::clicked, this, &TMultiExport::RunTempClick);
    connect(ConfigTemp, &QPushButton::clicked, this, &TMultiExport::ConfigTempClick);

    // FormCreate: the stored quick templates whose files exist.
    TemplateFiles = StoredExportTemplates();
    SetTemplateButtons();
    // Both lists are still empty here, so the four move buttons start disabled until Prepare fills
    // the left one.
    SetButtons();
}

// Note the argument order: the end of the zoom range comes before its start. Repeated file names
// are dropped, keeping the first of each, and both channel lists are emptied before anything is
// opened. False means there was no file or the first could not be opened. The channels offered
// come from the first file alone.
bool TMultiExport::Prepare(const std::vector<std::string>& files, bool showRange, int32_t endMs,
                           int32_t startMs)
{
    files_.clear();
    for (const std::string& file : files)
        if (std::find(files_.begin(), files_.end(), file) == files_.end())
            files_.push_back(file);
    DumpRange->setVisible(showRange);
    zoomStart_ = startMs;
    zoomEnd_ = endMs;
    ListFileNames();
    SrcList->clear();
    DstList->clear();
    if (files_.empty())
        return false;
    logmodel::SessionHandle session = -1;
    if (!logmodel::OpenDataFile(files_.front(), session, {}, false))
        return false;
    logmodel::TDA* tda = nullptr;
    // When no data access is available the list stays empty, yet the result is still true because
    // the file did open.
    if (logmodel::GetDataAccess(session, tda) && tda)
        for (const logmodel::TOutput& output : tda->Outputs)
            InsertSorted(*SrcList, ui::ToQString(output.Name));
    // The output names have been copied into list entries by now, so nothing taken from the
    // session is used after it is closed.
    logmodel::CloseDataFile(session);
    SetButtons();
    return true;
}

// Gives the lowest selected row, or -1 when nothing is selected.
int TMultiExport::GetFirstSelection(const QListWidget& list)
{
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->isSelected())
            return i;
    return -1;
}

// Moves one entry, the topmost selected one, and selects its neighbour so that repeated presses
// walk through the list. Does nothing without a selection.
void TMultiExport::Move(QListWidget& from, QListWidget& to)
{
    const int index = GetFirstSelection(from);
    if (index < 0)
        return;
    // takeItem hands ownership to the caller. The pointer deletes the old entry at the end of the
    // method, as InsertSorted builds a new one from its text.
    std::unique_ptr<QListWidgetItem> item(from.takeItem(index));
    InsertSorted(to, item->text());
    from.clearSelection();
    // As the current selection, so the next plain click (or chosen entry) replaces it.
    if (from.count() > 0)
        from.setCurrentRow(std::min(index, from.count() - 1), QItemSelectionModel::SelectCurrent);
    SetButtons();
}

void TMultiExport::MoveAll(QListWidget& from, QListWidget& to)
{
    // Row 0 is taken each time because the remaining entries move up. The target stays sorted
    // since each name is inserted at its own place.
    while (from.count() > 0) {
        std::unique_ptr<QListWidgetItem> item(from.takeItem(0));
        InsertSorted(to, item->text());
    }
    SetButtons();
}

void TMultiExport::IncludeBtnClick()
{
    Move(*SrcList, *DstList);
}

void TMultiExport::IncAllBtnClick()
{
    MoveAll(*SrcList, *DstList);
}

void TMultiExport::ExcludeBtnClick()
{
    Move(*DstList, *SrcList);
}

void TMultiExport::ExAllBtnClick()
{
    MoveAll(*DstList, *SrcList);
}

// Goes by the number of entries, not by the selection, so it must be called after each change to
// either list's contents.
void TMultiExport::SetButtons()
{
    IncludeBtn->setEnabled(SrcList->count() > 0);
    IncAllBtn->setEnabled(SrcList->count() > 0);
    ExcludeBtn->setEnabled(DstList->count() > 0);
    ExAllBtn->setEnabled(DstList->count() > 0);
}

void TMultiExport::SetTemplateButtons()
{
    for (int n = 1; n <= ExportTemplateSlots; ++n) {
        const std::string& file = TemplateFiles[size_t(n - 1)];
        // An empty slot cannot be clicked and has no hint; an assigned one shows its file name
        // without the folder.
        ExpTemp[size_t(n - 1)]->setEnabled(!file.empty());
        ExpTemp[size_t(n - 1)]->setToolTip(file.empty() ? QString() : FromFileName(NameOf(file)));
    }
}

bool TMultiExport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Qt reports the main Return key and the keypad Enter key separately, so both are tested.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == SrcList) {
                IncludeBtnClick();
                // Returning true ends the handling of the key here, so neither the list nor the
                // dialog acts on it as well.
                return true;
            }
            if (watched == DstList) {
                ExcludeBtnClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Rebuilds the whole list from files_, in the same order. Files with the same name in different
// folders look alike here but remain separate entries in files_.
void TMultiExport::ListFileNames()
{
    ListFiles->clear();
    for (const std::string& file : files_)
        ListFiles->addItem(FromFileName(NameOf(file)));
}

void TMultiExport::AddFilesClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Open data files for export"));
    dialog.SetFolder(FromFileName(settings_.dataDir));
    dialog.SetFilter(QStringLiteral("Data Files (*.stf)|*.stf"));
    dialog.SetMultiSelect(true);
    if (!dialog.Execute(this))
        return;
    // A path already in the list is skipped. The channel lists are left alone, so the choices made
    // so far survive adding files.
    for (const QString& chosen : dialog.FileNames()) {
        const std::string file = ToFileName(chosen);
        if (std::find(files_.begin(), files_.end(), file) == files_.end())
            files_.push_back(file);
    }
    ListFileNames();
}

// Runs the export: settles the range, asks for a destination, builds the job from the window's
// state, then reports the outcome. Cancelling the file dialog leaves settings, stored folder and
// window open as they were.
void TMultiExport::ExportBtnClick()
{
    if (files_.size() > 1 && DumpRange->isVisible() && ZoomArea->isChecked()) {
        logmodel::WarningBox("Cannot export zoomed range from more than one file. Entire run "
                             "time will be exported");
        // Checking this button unchecks the zoom button in the same group, so the later range test
        // fails and the job is left without a zoom range.
        EntireRun->setChecked(true);
    }
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Select folder to export to"));
    dialog.SetFolder(FromFileName(settings_.exportDir));
    dialog.SetFilter(QStringLiteral("Export Files (*.txt,*.exi,*.exd)|*.txt;*.exi;*.exd"));
    // The save dialog serves to pick a folder. A single file has its own name suggested, and
    // otherwise a prompt text fills the name box; the folder is then cut from the path that comes
    // back.
    dialog.SetFileName(files_.size() == 1 ? FromFileName(NameOf(files_.front()))
                                          : QStringLiteral("Select Export Dir"));
    if (!dialog.Execute(this))
        return;
    const std::string chosen = ToFileName(dialog.FileName());
    settings_.exportDir = FolderOf(chosen);

    logmodel::ExportJob job;
    job.files = files_;
    job.channels = ExportNames();
    job.folder = settings_.exportDir;
    job.chosenName = chosen;
    // The zoom range is set only when the box is shown and its zoom button is checked. The start
    // goes first here, unlike in Prepare's arguments.
    if (DumpRange->isVisible() && ZoomArea->isChecked())
        job.zoom = logmodel::ExportRange{zoomStart_, zoomEnd_};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    report_ = logmodel::ExportDataFiles(job);
    // Override cursors are stacked, so each one set needs exactly one restore; a return added
    // between the two would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
    StoreDir("Export", settings_.exportDir);

    for (const std::string& error : report_.errors)
        logmodel::ErrorBox(error);
    for (const std::string& warning : report_.warnings)
        logmodel::WarningBox(warning);
    if (!report_.unopened.empty()) {
        std::string names;
        // The separator is skipped before the first name: "a.stf" and "b.stf" become "a.stf,
        // b.stf" in a single message rather than one box per file.
        for (const std::string& name : report_.unopened)
            names += (names.empty() ? "" : ", ") + name;
        logmodel::WarningBox("Could not export: " + names);
    }
    // Nothing written: the window stays, so another folder or file list can be tried.
    if (report_.written > 0)
        done(ui::mrOk);
}

void TMultiExport::CancelBtnClick()
{
    done(ui::mrCancel);
}

// Writes the names in the right list to a template file. The folder is remembered before the save
// is tried, so it is kept even if the save reports an error.
void TMultiExport::SaveTempClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save export template"));
    dialog.SetFilter(QLatin1String(TemplateFilter));
    dialog.SetDefaultExtension(QStringLiteral("dgt"));
    dialog.SetFolder(FromFileName(settings_.templatesDir));
    if (!dialog.Execute(this))
        return;
    const std::string file = ToFileName(dialog.FileName());
    settings_.templatesDir = FolderOf(file);
    StoreDir("Templates", settings_.templatesDir);
    std::string error;
    if (!logmodel::SaveExportTemplate(file, ExportNames(), error))
        logmodel::ErrorBox(error);
}

void TMultiExport::RunTempClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Run export template"));
    dialog.SetFilter(QLatin1String(TemplateFilter));
    dialog.SetDefaultExtension(QStringLiteral("dgt"));
    dialog.SetFolder(FromFileName(settings_.templatesDir));
    if (!dialog.Execute(this))
        return;
    const std::string file = ToFileName(dialog.FileName());
    settings_.templatesDir = FolderOf(file);
    StoreDir("Templates", settings_.templatesDir);
    // Everything goes back to the left list first, so after a successful load the right list holds
    // only what the template names. The numbered quick buttons skip this step.
    ExAllBtnClick();
    LoadTemplate(file);
}

// Adds the template's channels to those already chosen, so several quick templates can be combined
// by clicking one after another. An unassigned or out-of-range slot is ignored.
void TMultiExport::ExpTempClick(int n)
{
    if (n < 1 || n > ExportTemplateSlots || TemplateFiles[size_t(n - 1)].empty())
        return;
    LoadTemplate(TemplateFiles[size_t(n - 1)]);
}

void TMultiExport::ConfigTempClick()
{
    // The dialog edits its own copy of the slots, and the copy is read back only after OK, so
    // cancelling changes nothing here.
    TETConf conf(TemplateFiles, settings_.templatesDir, this);
    if (ui::ExecModal(conf) != ui::mrOk)
        return;
    for (int n = 1; n <= ExportTemplateSlots; ++n) {
        std::string file = conf.TemplateFiles[size_t(n - 1)];
        // The edit boxes accept free text, so each name is checked before it is used. One that is
        // not an existing file leaves the slot empty and its button disabled.
        if (!FileExists(file)) {
            TemplateFiles[size_t(n - 1)].clear();
            continue;
        }
        TemplateFiles[size_t(n - 1)] = file;
        logmodel::RegString(ProgramName, ExportTemplateSection(n), "FileName", file, true);
    }
    SetTemplateButtons();
}

// Reads the whole template before touching the lists, so a file that cannot be loaded leaves them
// as they are and returns false after a message. Otherwise each name is added on the right unless
// already there, and removed from the left.
bool TMultiExport::LoadTemplate(const std::string& fileName)
{
    std::vector<std::string> names;
    std::string error;
    if (!logmodel::LoadExportTemplate(fileName, names, error)) {
        logmodel::ErrorBox(error);
        return false;
    }
    for (const std::string& name : names) {
        const QString text = ui::ToQString(name);
        // The match is case-sensitive, although sorting is not: "Speed" and "speed" count as two
        // channels. A name absent from the left list is still added.
        if (DstList->findItems(text, Qt::MatchExactly).isEmpty())
            InsertSorted(*DstList, text);
        // findItems returns a separate list of pointers, so entries can be taken out of the widget
        // while looping over it. takeItem gives up ownership, hence the delete.
        for (QListWidgetItem* item : SrcList->findItems(text, Qt::MatchExactly))
            delete SrcList->takeItem(SrcList->row(item));
    }
    SetButtons();
    return true;
}

std::vector<std::string> TMultiExport::SourceNames() const
{
    return NamesOf(*SrcList);
}

// This list is the one source for both the export job and a saved template.
std::vector<std::string> TMultiExport::ExportNames() const
{
    return NamesOf(*DstList);
}

// ---- TETConf ----

TETConf::TETConf(const ExportTemplateFiles& files, const std::string& templatesDir, QWidget* parent)
    : QDialog(parent), TemplateFiles(files), templatesDir_(templatesDir)
{
    // TemplateFiles starts as a copy of the caller's slots and holds the result. The caller reads
    // it after OK and checks the files itself.
    setObjectName(QStringLiteral("ETConf"));
    setWindowTitle(QStringLiteral("Set Export Templates"));
    auto* grid = new QGridLayout(this);
    for (int n = 1; n <= ExportTemplateSlots; ++n) {
        auto* icon = new QLabel(QString::number(n), this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("ET%1").arg(n));
        edit->setProperty("Tag", n);
        edit->setMinimumWidth(320);
        auto* browse =
            MakeButton(("Browse" + std::to_string(n)).c_str(), QStringLiteral("Browse"), this);
        browse->setProperty("Tag", n);
        ET[size_t(n - 1)] = edit;
        Browse[size_t(n - 1)] = browse;
        grid->addWidget(icon, n - 1, 0);
        grid->addWidget(edit, n - 1, 1);
        grid->addWidget(browse, n - 1, 2);
        // editingFinished comes when Return is pressed or the box loses focus, so typed text
        // reaches TemplateFiles without being copied at each keystroke.
        connect(edit, &QLineEdit::editingFinished, this, [this, n] { ET1Exit(n); });
        connect(browse, &QPushButton::clicked, this, [this, n] { Browse1Click(n); });
    }
    OKBtn = MakeButton("OKBtn", QStringLiteral("OK"), this);
    CancelBtn = MakeButton("CancelBtn", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    // The slots fill rows 0 to ExportTemplateSlots - 1, so this is the first free row; the buttons
    // span all three columns.
    grid->addLayout(buttons, ExportTemplateSlots, 0, 1, 3);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // An edit still focused has not been left yet.
        for (int n = 1; n <= ExportTemplateSlots; ++n)
            ET1Exit(n);
        done(ui::mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    FormShow();
}

// Setting the text from code does not raise editingFinished, so filling the boxes does not write
// back into TemplateFiles.
void TETConf::FormShow()
{
    for (int n = 1; n <= ExportTemplateSlots; ++n)
        ET[size_t(n - 1)]->setText(FromFileName(TemplateFiles[size_t(n - 1)]));
}

// Stores the text as typed, including an empty one, which clears the slot.
void TETConf::ET1Exit(int n)
{
    if (n >= 1 && n <= ExportTemplateSlots)
        TemplateFiles[size_t(n - 1)] = ToFileName(ET[size_t(n - 1)]->text());
}

void TETConf::Browse1Click(int n)
{
    if (n < 1 || n > ExportTemplateSlots)
        return;
    const std::string& current = TemplateFiles[size_t(n - 1)];
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Set Export Template"));
    dialog.SetFilter(QLatin1String(TemplateFilter));
    // Starts at the slot's present file when it exists, with its name filled in, and otherwise in
    // the templates folder passed to the constructor.
    if (FileExists(current)) {
        dialog.SetFolder(FromFileName(FolderOf(current)));
        dialog.SetFileName(FromFileName(NameOf(current)));
    } else {
        dialog.SetFolder(FromFileName(templatesDir_));
    }
    if (!dialog.Execute(this))
        return;
    // The slot and its box are both updated, since setText alone would not call ET1Exit. OK reads
    // the boxes again, so a box left with the old text would undo the choice.
    TemplateFiles[size_t(n - 1)] = ToFileName(dialog.FileName());
    ET[size_t(n - 1)]->setText(dialog.FileName());
}

} // namespace qyr::logshell
