/*
 * Lets the user convert folders of old .zdf calibrations to .cal files, with a choice of where the
 * new files go and where the old ones are kept. The wizard's radios and folder labels hold these
 * choices; pressing Convert copies them into a ConvertBatchSettings and passes the form itself to
 * ConvertBatch::Run, for which it asks about existing files and counts progress. Errors gathered
 * by the batch are then listed in a second dialog. While a batch runs, busy_ keeps the wizard
 * open, because the progress steps can process events. The folder labels are more than display:
 * their text is read back as the batch's folders.
 */
#include "calprog/shell/CalConvert.h"

#include "calprog/shell/General.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"
#include "platform/ui/UserInputHold.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace qyr::shell {

// The program's own files this code reads and writes.
using namespace files;

namespace {

namespace RegLayout = qyr::model::RegLayout;
using qyr::ui::FromQString;
using qyr::ui::ToQString;

// Name of the stored value that DefaultBackupFolder reads under the program's Dir key.
constexpr char DirZdfFiles[] = "ZDF_Files";
constexpr int WizardWidth = 400;
constexpr int WizardHeight = 366;
constexpr int QuestionMinWidth = 470;

// A folder path in a sunken box: the whole path is its text and tool tip, and what does not fit
// is left out in the middle, so both the start and the folder's own name stay readable.
class PathLabel : public QLabel
{
public:
    explicit PathLabel(QWidget* parent) : QLabel(parent)
    {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // Ignoring the text's width keeps a long path from widening the dialog; the row's layout
        // decides the width instead.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(60);
    }
    // The label's text stays the whole path and is shortened just for painting. LabelText depends
    // on this, since the folders handed to the batch are read back from the labels.
    void SetPath(const std::string& path)
    {
        setText(ToQString(path));
        setToolTip(text());
        update();
    }

protected:
    // Replaces QLabel's painting, so the frame has to be drawn here too. The path is shortened
    // anew at each paint and thus follows a resize; contents 200 pixels wide leave 192 for the
    // text.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect area = contentsRect().adjusted(4, 0, -4, 0);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        // The pen is chosen by hand because text drawn directly does not turn grey by itself when
        // SetBusy disables the panel.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

QPushButton* MakeButton(const char* caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Buttons in a QDialog are otherwise auto-default, and the focused one would take over Enter.
    // With this off, the default stays with the button that a form marks itself.
    button->setAutoDefault(false);
    return button;
}

// A null hint leaves the radio without a tool tip.
QRadioButton* MakeRadio(const char* caption, const char* name, const char* hint, QWidget* parent)
{
    auto* radio = new QRadioButton(QString::fromLatin1(caption), parent);
    radio->setObjectName(QString::fromLatin1(name));
    if (hint)
        radio->setToolTip(QString::fromLatin1(hint));
    return radio;
}

// "/a/b" becomes "/a/b/", "/a/b/" is returned unchanged, and an empty path becomes "/".
std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// A folder given as such (an existing one, or a path ending in "/") is taken whole; of any
// other path (the placeholder, a file) the part up to its last separator.
std::string FolderOfChoice(const std::string& path)
{
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as no folder
    // and goes on to the cut below.
    if (path.empty() || path.back() == '/' || std::filesystem::is_directory(path, error))
        return WithSeparator(path);
    // "/cals/old/x.zdf" gives "/cals/old/", and a placeholder name after "/cals/" gives "/cals/".
    // A bare name without any separator is taken as a folder and gets one added.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? WithSeparator(path) : path.substr(0, slash + 1);
}

// Makes missing parent folders as well. A failure is dropped without a message, so callers cannot
// take the folder's existence for granted afterwards.
void MakeFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
}

// Prefers the main window's state and otherwise asks a General made just for this call. The
// default folders are appended directly to the result, so it has to end in "/".
std::string ProgramFolder()
{
    if (TMainForm* main = MainForm())
        return main->State().ProgramFolder();
    return General().ProgramFolder();
}

std::string ProgramName()
{
    TMainForm* main = MainForm();
    return main && !main->State().ProgramName.empty() ? main->State().ProgramName
                                                      : std::string("QyrPro");
}

// A Dir value below the program's key, read without making the key.
std::string StoredFolder(const char* name, const std::string& fallback)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    if (qyr::os::Registry* store = registry.Registry()) {
        // Reads the value through the store by its full path. A missing value or one that is not
        // text falls through to the fallback.
        const auto value =
            store->ReadValue(std::string(qyr::model::BaseKey) + "\\" + RegLayout::Dir, name);
        if (value && value->IsText())
            return WithSeparator(value->AsText());
    }
    // The fallback is returned as given, without WithSeparator, so callers must pass it with its
    // closing "/".
    return fallback;
}

std::string DefaultCalFolder()
{
    return StoredFolder(RegLayout::DirCal, ProgramFolder() + "Calibrations/");
}

// With nothing stored and the program in "/opt/qyr/", this gives "/opt/qyr/Calibrations/ZDF
// Files/", a folder inside the default calibration folder.
std::string DefaultBackupFolder()
{
    return StoredFolder(DirZdfFiles, ProgramFolder() + "Calibrations/ZDF Files/");
}

std::string LabelText(const QLabel* label)
{
    return FromQString(label->text());
}

// A row of three radios, the first at the left, the middle one centred and the last at the
// right however wide the group is.
QGridLayout* RadioRow(QRadioButton* left, QRadioButton* middle, QRadioButton* right)
{
    auto* row = new QGridLayout;
    row->addWidget(left, 0, 0, Qt::AlignLeft);
    row->addWidget(middle, 0, 1, Qt::AlignHCenter);
    row->addWidget(right, 0, 2, Qt::AlignRight);
    // Equal stretch shares the spare width evenly among the three columns, which keeps the middle
    // radio near the centre.
    for (int column = 0; column < 3; ++column)
        row->setColumnStretch(column, 1);
    return row;
}

QHBoxLayout* FolderRow(QLabel* label, QPushButton* browse)
{
    auto* row = new QHBoxLayout;
    // The stretch gives the label the width that the button leaves, which it needs because
    // PathLabel asks for none of its own.
    row->addWidget(label, 1);
    row->addWidget(browse);
    return row;
}

} // namespace

// Builds the widgets first, then checks the settings store and only then fills in the folders. It
// can throw when the store is not set up, so callers must be ready for a form that does not come
// into being; the child widgets are then deleted with the QDialog base. folders may be null, in
// which case CalibrationsFolder makes its own General.
TCalConvertForm::TCalConvertForm(QWidget* owner, bool atStart, model::CalibrationRef calibration,
                                 General* folders)
    : QDialog(owner), calibration_(calibration), folders_(folders)
{
    setObjectName("CalConvertForm");
    setWindowTitle("Calibration Import Wizard");

    ConvertPanel = new QGroupBox("Converting all *.zdf files in folder", this);
    ConvertPanel->setObjectName("ConvertPanel");
    auto* convertLabel = new PathLabel(ConvertPanel);
    ConvertLabel = convertLabel;
    ConvertLabel->setObjectName("ConvertLabel");
    ConvertBrowseButton = MakeButton("Browse", "ConvertBrowseButton", ConvertPanel);
    RecurseBox = new QCheckBox("Recurse sub-directories", ConvertPanel);
    RecurseBox->setObjectName("RecurseBox");
    auto* convertLayout = new QVBoxLayout(ConvertPanel);
    convertLayout->addLayout(FolderRow(ConvertLabel, ConvertBrowseButton));
    convertLayout->addWidget(RecurseBox);

    CalPanel = new QGroupBox("Install *.cal files to folder", this);
    CalPanel->setObjectName("CalPanel");
    CalCurrentRadio = MakeRadio("Current Folder", "CalCurrentRadio",
                                "Each cal file is stored in the same directory as the zdf file "
                                "from which it was converted ",
                                CalPanel);
    CalCalRadio = MakeRadio("Calibrations Folder", "CalCalRadio",
                            "Each cal file is stored in the default calibration folder", CalPanel);
    CalUserRadio = MakeRadio("User Defined Folder", "CalUserRadio",
                             "Each cal file is stored in the selected folder", CalPanel);
    CalLabel = new PathLabel(CalPanel);
    CalLabel->setObjectName("CalLabel");
    CalBrowseButton = MakeButton("Browse", "CalBrowseButton", CalPanel);
    auto* calLayout = new QVBoxLayout(CalPanel);
    calLayout->addLayout(RadioRow(CalCurrentRadio, CalCalRadio, CalUserRadio));
    calLayout->addLayout(FolderRow(CalLabel, CalBrowseButton));

    BackupPanel = new QGroupBox("Old Calibration Backup Folder", this);
    BackupPanel->setObjectName("BackupPanel");
    BackupCurrentRadio =
        MakeRadio("Current Folder", "BackupCurrentRadio", "zdf files are not moved", BackupPanel);
    // These two hints are kept for assistive tools only; they are not shown on hover.
    BackupOldRadio = MakeRadio("Old ZDF Folder", "BackupOldRadio", nullptr, BackupPanel);
    BackupOldRadio->setAccessibleDescription(
        "Each zdf file is move to the program default zdf folder");
    BackupUserRadio = MakeRadio("User Defined Folder", "BackupUserRadio", nullptr, BackupPanel);
    BackupUserRadio->setAccessibleDescription("Each zdf file is moved to the specified directory");
    BackupLabel = new PathLabel(BackupPanel);
    BackupLabel->setObjectName("BackupLabel");
    BackupBrowseButton = MakeButton("Browse", "BackupBrowseButton", BackupPanel);
    auto* backupLayout = new QVBoxLayout(BackupPanel);
    backupLayout->addLayout(RadioRow(BackupCurrentRadio, BackupOldRadio, BackupUserRadio));
    backupLayout->addLayout(FolderRow(BackupLabel, BackupBrowseButton));

    auto* progressPanel = new QGroupBox("Conversion progress", this);
    progressPanel->setObjectName("ProgressPanel");
    ProgressBar = new QProgressBar(progressPanel);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    auto* progressLayout = new QVBoxLayout(progressPanel);
    progressLayout->addWidget(ProgressBar);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName("ButtonPanel");
    CloseButton = MakeButton("Close", "CloseButton", ButtonPanel);
    HelpButton = MakeButton("Help", "HelpButton", ButtonPanel);
    ConvertButton = MakeButton("Convert", "ConvertButton", ButtonPanel);
    // Enter starts the conversion; MakeButton has turned auto-default off for the other buttons.
    ConvertButton->setDefault(true);
    auto* buttonLayout = new QHBoxLayout(ButtonPanel);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(HelpButton);
    buttonLayout->addStretch();
    buttonLayout->addWidget(ConvertButton);
    buttonLayout->addWidget(CloseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ConvertPanel);
    layout->addWidget(CalPanel);
    layout->addWidget(BackupPanel);
    layout->addWidget(progressPanel);
    layout->addStretch();
    layout->addWidget(ButtonPanel);

    // One group per question, so that the three radios of each exclude one another and report
    // their clicks through a single signal.
    auto* calGroup = new QButtonGroup(this);
    for (QRadioButton* radio : {CalCurrentRadio, CalCalRadio, CalUserRadio})
        calGroup->addButton(radio);
    auto* backupGroup = new QButtonGroup(this);
    for (QRadioButton* radio : {BackupCurrentRadio, BackupOldRadio, BackupUserRadio})
        backupGroup->addButton(radio);
    // buttonClicked comes from clicks, not from setChecked. Code that checks a radio must
    // therefore call the click handler itself, as the end of this constructor does.
    connect(calGroup, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* radio) { CalRadioClick(radio); });
    connect(backupGroup, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* radio) { BackupRadioClick(radio); });
    connect(ConvertBrowseButton, &QPushButton::clicked, this,
            [this] { ConvertBrowseButtonClick(); });
    connect(CalBrowseButton, &QPushButton::clicked, this, [this] { CalBrowseButtonClick(); });
    connect(BackupBrowseButton, &QPushButton::clicked, this, [this] { BackupBrowseButtonClick(); });
    connect(ConvertButton, &QPushButton::clicked, this, [this] { ConvertButtonClick(); });
    connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });

    // The form's size, fixed in height; where the font needs more room, the room it needs.
    const int width = std::max(WizardWidth, minimumSizeHint().width());
    const int height = std::max(WizardHeight, sizeHint().height());
    setMinimumWidth(width);
    setMinimumHeight(height);
    setMaximumHeight(height);
    resize(width, height);

    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    // The key is not made here: on a first start it is absent and nothing is written.
    if (store && store->KeyExists(qyr::model::BaseKey)) {
        // The value read is not used here. FormClose makes the same call, but without first
        // testing for the key.
        bool converted = true;
        registry.ReadWriteBool("", RegLayout::ConvertedCals, true, &converted);
    }
    // Without a store or its Defaults key the wizard refuses to open. This comes before the radio
    // handlers below, which would already create folders on disk.
    if (!store || !store->KeyExists(std::string(qyr::model::BaseKey) + "\\" + RegLayout::Defaults))
        throw std::runtime_error("");
    // At program start the explanation is shown before the wizard itself appears.
    if (atStart)
        HelpButtonClick();
    // Set before the radios are handled, because a "Current Folder" choice takes its path from
    // this label.
    static_cast<PathLabel*>(ConvertLabel)->SetPath(ProgramFolder());
    CalCalRadio->setChecked(true);
    // Called by hand because setChecked does not emit buttonClicked; it fills the label and
    // disables Browse, as the user's own folder is not the one chosen.
    CalRadioClick(CalCalRadio);
    BackupOldRadio->setChecked(true);
    BackupRadioClick(BackupOldRadio);
}

std::string TCalConvertForm::ConvertFolderText() const
{
    return LabelText(ConvertLabel);
}

// Gives the folder for the chosen radio, and has side effects: the folder is created, and the
// user's folder may get its first value. Merely switching radios can thus make folders on disk,
// before any conversion.
std::string TCalConvertForm::CalFolderText()
{
    std::string folder;
    if (CalCurrentRadio->isChecked()) {
        folder = ConvertFolderText();
    } else if (CalCalRadio->isChecked()) {
        folder = DefaultCalFolder();
    } else {
        // Until the user has picked a folder, his own choice starts as the default one. It is then
        // remembered, so switching to another radio and back does not lose it.
        if (UserCalFolder.empty())
            UserCalFolder = DefaultCalFolder();
        folder = UserCalFolder;
    }
    MakeFolder(folder);
    return folder;
}

// The counterpart of CalFolderText for the old files, with the same side effects: it creates the
// folder and gives UserBackupFolder its first value.
std::string TCalConvertForm::BackupFolderText()
{
    std::string folder;
    if (BackupCurrentRadio->isChecked()) {
        folder = ConvertFolderText();
    } else if (BackupOldRadio->isChecked()) {
        folder = DefaultBackupFolder();
    } else {
        if (UserBackupFolder.empty())
            UserBackupFolder = DefaultBackupFolder();
        folder = UserBackupFolder;
    }
    MakeFolder(folder);
    return folder;
}

void TCalConvertForm::FindOldCalibrations(std::vector<std::string>& list,
                                          const std::string& folder) const
{
    // The qualified name is needed: inside the class the plain name would find this member instead
    // of the free function.
    qyr::shell::FindOldCalibrations(list, folder, RecurseBox->isChecked());
}

uint16_t TCalConvertForm::ConversionFlags(const std::string& path,
                                          const std::vector<std::string>& recentList,
                                          bool lastFound) const
{
    return qyr::shell::ConversionFlags(path, recentList, lastFound, Choices());
}

// Joins one flag for the new files' place with one for the old files' place. The last branch of
// each stands for the user's folder and would also apply if no radio were checked.
uint16_t TCalConvertForm::Choices() const
{
    const uint16_t cal = CalCurrentRadio->isChecked() ? ConvertFlags::CalCurrent
                         : CalCalRadio->isChecked()   ? ConvertFlags::CalCalibrations
                                                      : ConvertFlags::CalUser;
    const uint16_t backup = BackupCurrentRadio->isChecked() ? ConvertFlags::BackupCurrent
                            : BackupOldRadio->isChecked()   ? ConvertFlags::BackupOld
                                                            : ConvertFlags::BackupUser;
    return cal | backup;
}

// Returns the chosen folder with a closing "/", or nothing when the dialog is cancelled; callers
// then leave their state as it was.
std::optional<std::string> TCalConvertForm::ChooseFolder(const std::string& start)
{
    // An open dialog, so the folder's old calibrations are listed: the user moves to the folder
    // and confirms "Select Folder Only" (or one of its files); the name is dropped.
    qyr::ui::FileDialog dialog(qyr::ui::FileDialog::Mode::Open);
    dialog.SetTitle("Select Folder");
    dialog.SetFolder(ToQString(start));
    // The placeholder goes into the name box so that the user can confirm a folder without
    // selecting a file in it.
    dialog.SetFileName(ToQString(WithSeparator(start) + SelectFolderOnly));
    dialog.SetFilter("Calibrations|*.zdf");
    dialog.SetExtraWidgets([](QFileDialog& files) {
        // The placeholder names no file and must still be accepted.
        files.setFileMode(QFileDialog::AnyFile);
        // Moving to another folder keeps it in the name box.
        QObject::connect(&files, &QFileDialog::directoryEntered, &files,
                         [&files] { files.selectFile(QString::fromLatin1(SelectFolderOnly)); });
    });
    if (!dialog.Execute(this))
        return std::nullopt;
    return FolderOfChoice(FromQString(dialog.FileName()));
}

void TCalConvertForm::ConvertBrowseButtonClick()
{
    const auto chosen = ChooseFolder(ConvertFolderText());
    if (!chosen)
        return;
    static_cast<PathLabel*>(ConvertLabel)->SetPath(*chosen);
    // Both target labels are worked out again because "Current Folder" follows the source folder.
    // With the other radios the same path comes back.
    static_cast<PathLabel*>(CalLabel)->SetPath(CalFolderText());
    static_cast<PathLabel*>(BackupLabel)->SetPath(BackupFolderText());
    // ConvertButtonClick disables the button after a run, and choosing a source folder here
    // enables it again.
    ConvertButton->setEnabled(true);
}

// Browse is usable just for the user's own folder; the other two choices have their path fixed by
// the source folder or the settings.
void TCalConvertForm::CalRadioClick(QAbstractButton* sender)
{
    CalBrowseButton->setEnabled(sender == CalUserRadio);
    static_cast<PathLabel*>(CalLabel)->SetPath(CalFolderText());
}

void TCalConvertForm::CalBrowseButtonClick()
{
    const auto chosen = ChooseFolder(CalFolderText());
    if (!chosen)
        return;
    // Stored before the label is refreshed: with the user radio checked, CalFolderText returns
    // this very value.
    UserCalFolder = *chosen;
    MakeFolder(UserCalFolder);
    static_cast<PathLabel*>(CalLabel)->SetPath(CalFolderText());
}

void TCalConvertForm::BackupRadioClick(QAbstractButton* sender)
{
    BackupBrowseButton->setEnabled(sender == BackupUserRadio);
    static_cast<PathLabel*>(BackupLabel)->SetPath(BackupFolderText());
}

void TCalConvertForm::BackupBrowseButtonClick()
{
    const auto chosen = ChooseFolder(LabelText(BackupLabel));
    if (!chosen)
        return;
    // As in CalBrowseButtonClick, the choice has to be stored first, since BackupFolderText reads
    // it for the label.
    UserBackupFolder = *chosen;
    MakeFolder(UserBackupFolder);
    static_cast<PathLabel*>(BackupLabel)->SetPath(BackupFolderText());
}

// Calls must come in pairs, since Qt stacks override cursors and each restore takes off one. The
// progress panel is left out of the list, so the bar keeps its normal look during a run.
void TCalConvertForm::SetBusy(bool busy)
{
    busy_ = busy;
    for (QWidget* part : {static_cast<QWidget*>(ConvertPanel), static_cast<QWidget*>(CalPanel),
                          static_cast<QWidget*>(BackupPanel), ButtonPanel})
        part->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TCalConvertForm::ConvertButtonClick()
{
    // The choices are copied before the run starts, so the batch works on fixed settings. The
    // target folders come from the labels, which hold the full paths even where the display is
    // shortened.
    ConvertBatchSettings settings;
    settings.folder = ConvertFolderText();
    settings.recurse = RecurseBox->isChecked();
    settings.choices = Choices();
    settings.calFolderText = LabelText(CalLabel);
    settings.backupFolderText = LabelText(BackupLabel);

    // The message boxes, dialogs and progress steps below process events, during which the form
    // could be deleted. The pointer turns null in that case and is tested before members are used
    // again.
    QPointer<TCalConvertForm> self(this);
    SetBusy(true);
    try {
        ConvertBatch batch(settings);
        // An empty batch is reported and skips the run, but still passes through the closing steps
        // below.
        if (batch.Files().empty()) {
            qyr::os::ShowMessage(NoFilesText(settings.folder), qyr::model::MessageCaption(),
                                 qyr::os::MsgIcon::Error, qyr::os::MsgButtons::Ok);
        } else {
            // One step per file: with 12 files the bar runs from 0 to 12, and FileDone moves it on
            // by one at each call.
            ProgressBar->setRange(0, int(batch.Files().size()));
            ProgressBar->setValue(0);
            // The progress pumps events: no click may close or restart the form meanwhile.
            qyr::ui::UserInputHold hold(this);
            // The input hold ends with this block, so it is gone before the error list below needs
            // the user.
            batch.Run(*this, calibration_);
        }
        if (self && !batch.Errors().empty()) {
            // The error list is a child of this form, which is why self is tested first. It names
            // the backup folder as it stood when the run began.
            TCalConvertErrorForm errors(this, settings.backupFolderText);
            for (const auto& error : batch.Errors())
                errors.AddError(error.path, error.message);
            qyr::ui::ExecModal(errors);
        }
    } catch (const std::exception& error) {
        // The settings store refused the folders: nothing was converted.
        qyr::os::ShowMessage(error.what(), qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning,
                             qyr::os::MsgButtons::Ok);
    }
    if (!self)
        return;
    // Disabled on the button itself, so it stays off when SetBusy enables its panel again. The
    // same folder is not converted twice by a second click; choosing a source folder turns it back
    // on.
    ConvertButton->setEnabled(false);
    ProgressBar->setValue(0);
    SetBusy(false);
}

// Uses the General given to the constructor if there is one, otherwise a temporary one.
std::string TCalConvertForm::CalibrationsFolder()
{
    if (folders_)
        return folders_->GetFolder(FolderKind::Calibrations);
    return General().GetFolder(FolderKind::Calibrations);
}

// path goes in as the name that already exists. After a rename it comes back as the new name, and
// with the other answers it is unchanged.
OverwriteAnswer TCalConvertForm::AskOverwrite(bool oldFileMode, std::string& path)
{
    TCalConvertMsgForm question(this, oldFileMode, path);
    qyr::ui::ExecModal(question);
    return question.GetAnswer(path);
}

void TCalConvertForm::FileDone(size_t /*index*/, bool processMessages)
{
    // Relies on the range set in ConvertButtonClick, where the maximum is the number of files.
    ProgressBar->setValue(ProgressBar->value() + 1);
    // Pending events run inside the batch here, so handlers can be entered in the middle of a
    // conversion; busy_ and the input hold exist for this.
    if (processMessages)
        QCoreApplication::processEvents();
}

void TCalConvertForm::HelpButtonClick()
{
    qyr::os::ShowMessage(CalConvertHelpText(ProgramName()), qyr::model::MessageCaption(),
                         qyr::os::MsgIcon::Information, qyr::os::MsgButtons::Ok);
}

void TCalConvertForm::CloseButtonClick()
{
    // Released before closing. close() then leads through QDialog's reject to done, where
    // FormClose runs.
    calibration_.Release();
    close();
}

// Escape, the title bar's close button and CloseButtonClick all end up here. Returning early while
// busy keeps the dialog visible, so a running batch does not lose its form.
void TCalConvertForm::done(int result)
{
    if (busy_)
        return;
    FormClose();
    QDialog::done(result);
}

void TCalConvertForm::FormClose()
{
    // An exception must not leave this function: done would then stop before QDialog::done and the
    // wizard would stay open.
    try {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        bool converted = true;
        registry.ReadWriteBool("", RegLayout::ConvertedCals, true, &converted);
    } catch (const std::exception&) {
        // A store that refuses only means the wizard may be offered again at the next start.
    }
}

// Asks what to do about one file that already exists. The window flags leave out the close button,
// so the user is led to the five answers. oldFileMode tells whether a .zdf or a .cal file is in
// the way and sets the wording and the rename filter.
TCalConvertMsgForm::TCalConvertMsgForm(QWidget* owner, bool oldFileMode, const std::string& path)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      oldFileMode_(oldFileMode), path_(path)
{
    setObjectName("CalConvertMsgForm");
    setWindowTitle("Message");
    MsgLabel =
        new QLabel(ToQString(std::string(oldFileMode ? "The ZDF File " : "The Calibration File ") +
                             "\"" + path + "\" already exists"),
                   this);
    MsgLabel->setObjectName("MsgLabel");
    MsgLabel->setAlignment(Qt::AlignCenter);
    SaveOverButton = MakeButton("&Save Over", "SaveOverButton", this);
    SaveOverAllButton = MakeButton("Save Over &All", "SaveOverAllButton", this);
    RenameButton = MakeButton("&Rename", "RenameButton", this);
    // The shortcut is K because S already belongs to "Save Over".
    SkipButton = MakeButton("S&kip", "SkipButton", this);
    CancelButton = MakeButton("&Cancel", "CancelButton", this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SaveOverButton);
    // A stretch before each further button spreads the row evenly, from the left edge to the
    // right.
    for (QPushButton* button : {SaveOverAllButton, RenameButton, SkipButton, CancelButton}) {
        buttons->addStretch();
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MsgLabel);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(SaveOverButton, &QPushButton::clicked, this,
            [this] { ButtonClick(OverwriteAnswer::SaveOver); });
    connect(SaveOverAllButton, &QPushButton::clicked, this,
            [this] { ButtonClick(OverwriteAnswer::SaveOverAll); });
    connect(SkipButton, &QPushButton::clicked, this,
            [this] { ButtonClick(OverwriteAnswer::Skip); });
    connect(CancelButton, &QPushButton::clicked, this,
            [this] { ButtonClick(OverwriteAnswer::Cancel); });
    // Rename has its own handler because it needs a second dialog, and cancelling that must not
    // answer the question.
    connect(RenameButton, &QPushButton::clicked, this, [this] { RenameButtonClick(); });

    const int textWidth = MsgLabel->fontMetrics().horizontalAdvance(MsgLabel->text());
    setMinimumWidth(QuestionMinWidth);
    // Wide enough for the path on one line, with 50 pixels to spare: a text of 500 pixels asks for
    // 550, while one of 300 asks for 350 and the minimum of 470 applies.
    resize(std::max({QuestionMinWidth, textWidth + 50, sizeHint().width()}), sizeHint().height());
}

// path is written in every case; it differs from the name asked about only after a rename. Leaving
// with Escape sets no answer, so answer_ then still has its initial value.
OverwriteAnswer TCalConvertMsgForm::GetAnswer(std::string& path) const
{
    path = path_;
    return answer_;
}

// The answer is stored before accept ends the modal loop; AskOverwrite reads it through GetAnswer
// and ignores the dialog's result code.
void TCalConvertMsgForm::ButtonClick(OverwriteAnswer answer)
{
    answer_ = answer;
    accept();
}

void TCalConvertMsgForm::RenameButtonClick()
{
    qyr::ui::FileDialog dialog(qyr::ui::FileDialog::Mode::Save);
    dialog.SetFolder(ToQString(FolderOf(path_)));
    dialog.SetFileName(ToQString(path_));
    // The extension follows the kind of file, so a name typed without one still fits the filter.
    dialog.SetDefaultExtension(oldFileMode_ ? "zdf" : "cal");
    dialog.SetFilter(oldFileMode_ ? "Old Calibrations (*.zdf)|*.zdf"
                                  : "New Calibrations (*.cal)|*.cal");
    // A cancelled name leaves the question open.
    if (!dialog.Execute(this))
        return;
    // The path and the answer change together, and not before the new name is confirmed; a
    // cancelled dialog leaves both untouched.
    path_ = FromQString(dialog.FileName());
    answer_ = OverwriteAnswer::Rename;
    accept();
}

TCalConvertErrorForm::TCalConvertErrorForm(QWidget* owner, const std::string& folderText)
    : QDialog(owner)
{
    setObjectName("CalConvertErrorForm");
    setWindowTitle("Conversion Errors");
    FromLabel = new QLabel(this);
    FromLabel->setObjectName("FromLabel");
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    // Long paths stay on one line and are reached with the horizontal scroll bar, so that each
    // error keeps to its own line.
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MoveLabel = new QLabel(ToQString("All ZDF File are moved to \"" + folderText + "\""), this);
    MoveLabel->setObjectName("MoveLabel");
    MoveLabel->setAlignment(Qt::AlignCenter);
    OKButton = MakeButton("OK", "OKButton", this);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    auto* okRow = new QHBoxLayout;
    okRow->addStretch();
    okRow->addWidget(OKButton);
    okRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FromLabel);
    layout->addWidget(Memo, 1);
    layout->addWidget(MoveLabel);
    layout->addLayout(okRow);

    // The closing sentence must fit on one line: 400 pixels of text give a width of 450, while 260
    // give 310 and the least width of 360 is used.
    const int width = MoveLabel->fontMetrics().horizontalAdvance(MoveLabel->text()) + 50;
    resize(std::max(width, 360), 300);
}

void TCalConvertErrorForm::AddError(const std::string& path, const std::string& message)
{
    Memo->appendPlainText(ToQString(ErrorLine(path, message)));
    // The label is overwritten at each call, so it shows the folder of the error added last; the
    // lines in the memo add up.
    FromLabel->setText(ToQString("Files from :- " + FolderOf(path)));
}

void TCalConvertErrorForm::OKButtonClick()
{
    accept();
}

} // namespace qyr::shell
