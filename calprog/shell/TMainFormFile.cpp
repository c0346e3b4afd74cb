// The calibration file commands of the main window: new, open, save, save as and close; the
// close routine that every other path goes through; connect, verify and install; working
// offline at start; the Window menu; and the menus and caption of an open calibration.
#include "TMainForm.h"

#include "AddDlg.h"
#include "CalNameWnd.h"
#include "FileCommands.h"
#include "General.h"
#include "InstallWnd.h"
#include "KzDialogs.h"
#include "NewFileWnd.h"
#include "NotesWnd.h"
#include "PendingWindows.h"
#include "QyrProApplication.h"
#include "StartUp.h"
#include "Warnwnd.h"

#include "link/ConnectForm.h"
#include "link/KeyEventWnd.h"
#include "link/StatusWnd.h"
#include "link/VirtualPot.h"
#include "model/CalibrationFile.h"
#include "model/ExtraCalibration.h"
#include "model/Views.h"
#include "model/IniFile.h"
#include "model/MainFormServices.h"
#include "model/RegFunc.h"
#include "model/SameText.h"
#include "model/UserScalarSettings.h"
#include "model/VelmoraDefinition.h"
#include "model/WriteServices.h"
#include "os/MessageBox.h"
#include "ui/Dialogs.h"
#include "ui/MessagePump.h"
#include "ui/Text.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace qyr::shell {

// ---------------------------------------------------------------------------------------------
// Names and captions.

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // One extension after another, as long as one is left.
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string NameWithoutLastExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CalNameField(const std::string& baseName, int length)
{
    if (length <= 0)
        return {};
    std::string field = baseName.substr(0, static_cast<size_t>(length));
    field.resize(static_cast<size_t>(length), ' ');
    return field;
}

std::string CalibrationCaption(const std::string& identity, const std::string& fileName,
                               const std::string& calName)
{
    // The version is the 5 characters after the 8-character type, up to a NUL.
    std::string version = identity.size() > 8 ? identity.substr(8, 5) : std::string();
    version = version.substr(0, strnlen(version.c_str(), version.size()));
    return "QyrPro - Firmware: " + version + " - " + (fileName.empty() ? "New file" : fileName) +
           " - Cal name: " + calName;
}

namespace {

using qyr::model::CurrentIni;
using qyr::model::CurrentIniMap;
using Definition = qyr::model::Ini<qyr::model::Stdcom>;
using Image = qyr::model::IniMap<qyr::model::Stdcom>;
namespace RegLayout = qyr::model::RegLayout;
using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

void Warn(const std::string& text)
{
    qyr::os::ShowMessage(text, qyr::model::MessageCaption(), MsgIcon::Warning, MsgButtons::Ok);
}

std::string TextOf(const std::array<char, 256>& field)
{
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

// A path that does not fit the field is not kept: a cut path would name another file.
void SetText(std::array<char, 256>& field, const std::string& text)
{
    field.fill(0);
    if (text.size() < field.size())
        std::copy(text.begin(), text.end(), field.begin());
}

// Why the image may not be written: information while it is still being read, a warning when
// it was not read completely.
void RefuseSave(const std::string& why)
{
    qyr::os::ShowMessage(why, qyr::model::MessageCaption(),
                         BkgndForm() ? MsgIcon::Information : MsgIcon::Warning, MsgButtons::Ok);
}

void StoreDefault(const char* name, std::string value)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    registry.ReadWriteString(RegLayout::Defaults, name, true, &value);
}

General& Folders(const std::string& programDirectory, std::optional<General>& own)
{
    if (GlobalGeneral())
        return *GlobalGeneral();
    if (!own)
        own.emplace(programDirectory);
    return *own;
}

// The notes window's text into the image; notes the user left alone keep their bytes.
void TakeNotesFrom(const std::string& text, Image& image)
{
    if (text != NotesFromQString(NotesToQString(image.Notes())))
        image.SetNotes(text);
}

void TakeNotesFromWindow()
{
    Image* image = CurrentIniMap();
    if (TNotesForm* notes = NotesForm(); notes && image)
        TakeNotesFrom(NotesFromQString(notes->Memo1->toPlainText()), *image);
}

// The caption as shown: a single "&" marks the hot key and is dropped, "&&" is one "&".
std::string StripHotkey(const std::string& caption)
{
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        else if (caption[i] == '&')
            continue;
        out += caption[i];
    }
    return out;
}

QAction* TopLevelMenu(QMenuBar* bar, const std::string& caption)
{
    for (QAction* item : bar->actions())
        if (ui::FromQString(item->text()) == caption)
            return item;
    return nullptr;
}

void EnableTree(QAction* item, int depth)
{
    // Menus nest a few deep; the bound only guards against a menu that holds itself.
    if (!item || depth > 32)
        return;
    if (QMenu* menu = item->menu())
        for (QAction* child : menu->actions())
            EnableTree(child, depth + 1);
    item->setEnabled(true);
}

// Closes a window of a list that the window leaves as it closes; one that stays is taken off.
void CloseAllOf(std::vector<QWidget*>& windows)
{
    while (!windows.empty()) {
        QWidget* window = windows.front();
        window->close();
        if (!windows.empty() && windows.front() == window)
            windows.erase(windows.begin());
    }
}

// Closes and frees the link status window, which unloads the link library.
void FreeStatusWindow()
{
    if (qyr::link::TStatusWnd* status = qyr::link::StatusWnd()) {
        status->close();
        delete status;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The main window's state of the open calibration.

std::string TMainForm::EcuIdentityText() const
{
    return std::string(EcuIdentity.data(), 13);
}

std::string TMainForm::WorkMapName() const
{
    return CalibrationFileName("WORKMAP");
}

void TMainForm::EnableMenuTree(QAction* item)
{
    EnableTree(item, 0);
}

void TMainForm::EnableFileMenus()
{
    const std::string ecuType = EcuType();
    if (!Item("DisableMenu")->isChecked() && !ecuType.empty() &&
        qyr::model::IsSafeEcuTypeKey(ecuType)) {
        const std::string key =
            std::string(qyr::model::BaseKey) + "\\" + RegLayout::Menus3 + "\\" + ecuType;
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        if (qyr::os::Registry* store = registry.Registry()) {
            for (const std::string& name : store->SubKeyNames(key)) {
                for (QAction* item : menuBar()->actions()) {
                    if (qyr::model::SameText(StripHotkey(ui::FromQString(item->text())),
                                             StripHotkey(name))) {
                        EnableMenuTree(item);
                        break;
                    }
                }
            }
        }
    }
    EnableMenuTree(Item("ViewMenu"));

    const Definition* definition = CurrentIni();
    if (Online) {
        for (const char* name : {"RunWiz", "Pause", "LoggingMenu", "SetThrottle", "SetIgn"})
            Item(name)->setEnabled(true);
        if (definition && definition->HasPassword()) {
            Item("SetPassword")->setEnabled(true);
            Item("ClearPassword")->setEnabled(true);
        }
        if (definition && definition->RegionCount() > 0)
            Item("Checksum")->setEnabled(true);
        if (!BkgndForm())
            Item("Verify")->setEnabled(true);
    }
    Item("Compare")->setEnabled(true);
    if (QAction* options = TopLevelMenu(menuBar(), "Options"))
        EnableMenuTree(options);
    if (QAction* wizards = TopLevelMenu(menuBar(), "Wizards"); wizards && wizards->menu())
        for (QAction* item : wizards->menu()->actions())
            item->setEnabled(true);
    for (const char* name : {"COButton", "Save", "SaveAs", "Export", "Print", "SaveToolButton"})
        Item(name)->setEnabled(true);
    if (definition && definition->CalNameLength() != 0)
        Item("CalName")->setEnabled(true);
}

void TMainForm::ViewMenuBuilt()
{
    for (const char* name : {"EditMenu", "DashSeparator", "UserMenuMenu"})
        Item(name)->setEnabled(true);
    // Configure > Menu > Edit... waits for a calibration, which names the type it edits.
    Item("EditUserMenu")->setEnabled(true);
    if (Online)
        Item("RunWiz")->setEnabled(false);
    LoadTemplateButtons();
    Item("Templates")->setEnabled(true);
    Item("CloseFile")->setEnabled(true);
    ShowCalibrationCaption();
}

void TMainForm::ShowCalibrationCaption()
{
    if (!CurrentIni())
        return;
    const std::string file = TextOf(CurrentFileName);
    setWindowTitle(ui::ToQString(CalibrationCaption(
        EcuIdentityText(), file.empty() ? std::string() : NameWithoutLastExtension(file),
        CurrentCalName())));
}

// ---------------------------------------------------------------------------------------------
// File menu.

void TMainForm::NewClick()
{
    OfflineFileActive = true;
    std::string file;
    std::string type;
    std::string version;
    {
        std::optional<TNewFileForm> picker;
        try {
            picker.emplace(this);
        } catch (const std::runtime_error&) {
            // Nothing installed: the picker has said so.
            return;
        }
        const int result = ui::ExecModal(*picker);
        if (result != ui::mrOk)
            return;
        if (picker->FileName.empty()) {
            qyr::os::ShowMessage(
                "Configuration file not found in registry for selected ECU type and version",
                "Error", MsgIcon::Warning, MsgButtons::Ok);
            return;
        }
        file = picker->FileName;
        type = picker->EcuType;
        version = picker->EcuVersion;
    }
    if (!CloseCalibration(true))
        return;

    struct WaitCursor
    {
        bool shown = false;
        void Show()
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            shown = true;
        }
        ~WaitCursor()
        {
            if (shown)
                QApplication::restoreOverrideCursor();
        }
    };
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot open " + file);
        qyr::model::CreateCurrentDefinition();
        bool read = qyr::model::ReadIniFile(*CurrentIni(), in);
        if (!read) {
            in.close();
            WaitCursor cursor;
            cursor.Show();
            read = qyr::model::ReadVelmoraDefinition(*CurrentIni(), file);
        }
        if (!read) {
            Warn("Bad ECU definition file");
            qyr::model::ReleaseCurrentCalibration();
            return;
        }
    } catch (...) {
        // A definition half read is not kept as the current one.
        Warn("Cannot open ZIN file");
        qyr::model::ReleaseCurrentCalibration();
        return;
    }

    EcuIdentity.fill(0);
    std::copy_n(type.begin(), std::min<size_t>(type.size(), 8), EcuIdentity.begin());
    std::copy_n(version.begin(), std::min<size_t>(version.size(), 5), EcuIdentity.begin() + 8);
    auto& header = qyr::model::CalibrationHeader();
    header.fill(0);
    std::copy_n(EcuIdentity.begin(), 13, header.begin());

    qyr::model::CreateCurrentImage();
    RefreshOutputNames();
    qyr::model::LoadUserScalarSettings();
    qyr::model::UpdateUserScalars();
    BuildViewMenu();
    EnableFileMenus();
    LoadDefaultTemplate();
    RememberLastEcu(EcuIdentityText());
}

void TMainForm::OpenClick()
{
    OfflineFileActive = true;
    // The save question comes first; the open calibration itself stays until the new file
    // has proved readable, so a refused file leaves the user where they were.
    QPointer<TMainForm> self(this);
    if (CurrentIni() && Changed && !OfferToSaveChanges())
        return;
    KzDialogs* dialogs = GlobalDialogs().get();
    if (!dialogs || !dialogs->Execute(FileKind::OpenCalibration))
        return;
    const std::string file = dialogs->FileName;
    std::optional<General> own;
    if (const std::string folder = FolderOf(file); !folder.empty())
        Folders(ProgramDirectory, own).SetFolder(FolderKind::Calibrations, folder);
    if (!qyr::model::CheckCalibrationFile(file) || !self)
        return;
    if (!CloseCalibration(true, false))
        return;
    if (!OpenCalibration(file))
        return;
    qyr::model::UpdateUserScalars();
    BuildViewMenu();
    EnableFileMenus();
    LoadDefaultTemplate();
    AddToReopenList(file);
    RememberLastEcu(EcuIdentityText());
}

bool TMainForm::OpenCalibration(const std::string& path)
{
    if (!qyr::model::LoadCalibrationFile(path, qyr::model::CalLoadFlags::Current))
        return false;
    const auto& header = qyr::model::CalibrationHeader();
    EcuIdentity.fill(0);
    std::copy_n(header.begin(), 13, EcuIdentity.begin());
    qyr::model::UpdateUserScalars();
    qyr::model::UpdateUserScalarsAndRefresh();
    SetText(CurrentFileName, path);
    StoreDefault(RegLayout::LastZDF, path);
    return true;
}

void TMainForm::SaveClick()
{
    if (!CurrentIni() || !CurrentIniMap())
        return;
    TakeNotesFromWindow();
    if (CurrentFileName[0] == 0) {
        SaveAsClick();
        return;
    }
    std::string why;
    if (!CurrentImageSavable(why)) {
        RefuseSave(why);
        return;
    }
    if (!Online)
        UpdateChecksums();
    if (qyr::model::SaveCalibrationFile(TextOf(CurrentFileName)))
        ClearCalibrationChanged();
    else
        Warn("Cannot save calibration");
}

void TMainForm::SaveAsClick()
{
    SaveWithDialog(nullptr);
}

void TMainForm::SaveCalibrationAs(const std::string& proposedName)
{
    SaveWithDialog(&proposedName);
}

bool TMainForm::SaveWithDialog(const std::string* proposedName)
{
    Definition* definition = CurrentIni();
    Image* image = CurrentIniMap();
    if (!definition || !image)
        return false;
    std::string why;
    if (!CurrentImageSavable(why)) {
        RefuseSave(why);
        return false;
    }
    TakeNotesFromWindow();
    KzDialogs* dialogs = GlobalDialogs().get();
    if (!dialogs)
        return false;
    QPointer<TMainForm> self(this);
    // The calibration may be closed while the dialog or a wait runs the message loop (the link
    // window's close request): the command then stops.
    auto stillOpen = [&] { return self && CurrentIni() == definition && CurrentIniMap() == image; };
    const bool chosen = proposedName ? dialogs->ExecuteWithName(*proposedName)
                                     : dialogs->Execute(FileKind::SaveCalibration);
    if (!chosen || !stillOpen())
        return false;
    TakeNotesFrom(dialogs->NotesText(), *image);

    const std::string chosenPath = dialogs->FileName;
    const std::string base = BaseNameOf(chosenPath);
    std::optional<General> own;
    if (const std::string folder = FolderOf(chosenPath); !folder.empty())
        Folders(ProgramDirectory, own).SetFolder(FolderKind::Calibrations, folder);
    const std::string full = CalibrationFileName(base);

    bool setCalName = false;
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        registry.ReadWriteBool(RegLayout::Defaults, RegLayout::SetCalName, false, &setCalName);
    }
    if (setCalName) {
        const int length = definition->CalNameLength();
        bool write = true;
        if (const qyr::link::TStatusWnd* status = qyr::link::StatusWnd()) {
            if (length == 0) {
                write = false;
            } else if (!status->Online()) {
                qyr::os::ShowMessage(
                    "Since the ECU is off-line the calibration name cannot be written to it.",
                    "Vo95", MsgIcon::Information, MsgButtons::Ok);
                write = false;
            }
        }
        if (write) {
            const std::string field = CalNameField(base, length);
            for (int i = 0; i < length; ++i) {
                if (!qyr::model::WriteCalNameChar(i, field[static_cast<size_t>(i)])) {
                    Warn("Cannot set calibration name");
                    return false;
                }
            }
        }
    }

    UpdateChecksums();
    {
        CommandWait held(*this);
        WaitForCommandQueue();
        if (!stillOpen())
            return false;
        PumpWhileWaiting();
        if (!stillOpen())
            return false;
    }

    StoreDefault(RegLayout::LastZDF, full);
    bool saved = false;
    try {
        saved = qyr::model::SaveCalibrationFile(full);
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved) {
        SetText(CurrentFileName, full);
        ClearCalibrationChanged();
        AddToReopenList(full);
    } else {
        Warn("Cannot open file");
    }
    setWindowTitle(ui::ToQString(CalibrationCaption(EcuIdentityText(), base, CurrentCalName())));
    RememberLastEcu(EcuIdentityText());
    return saved;
}

void TMainForm::CloseFileClick()
{
    CloseCalibration(true);
    OfflineFileActive = false;
}

void TMainForm::ExitClick()
{
    if (CloseCalibration(true))
        close();
}

bool TMainForm::OfferToSaveChanges()
{
    const MsgAnswer answer = qyr::os::ShowMessage(
        "Changes have been made to your calibration. Do you wish to save the file?",
        qyr::model::MessageCaption(), MsgIcon::Question, MsgButtons::YesNoCancel);
    if (answer == MsgAnswer::Cancel)
        return false;
    if (answer != MsgAnswer::Yes)
        return true;
    QPointer<TMainForm> self(this);
    if (!Online)
        UpdateChecksums();
    // The dialog does not offer the work map as the name to save under.
    const std::string current = TextOf(CurrentFileName);
    const bool workMap = current == WorkMapName();
    if (workMap)
        CurrentFileName.fill(0);
    const bool saved = SaveWithDialog(nullptr);
    if (!self)
        return false;
    if (workMap)
        SetText(CurrentFileName, current);
    // Not saved (dialog cancelled, save failed): the calibration stays open, as after Cancel.
    return saved && CurrentIni();
}

bool TMainForm::CloseCalibration(bool saveTemplate, bool askToSave)
{
    if (CurrentIni()) {
        if (MultiTimer* timer = GlobalMultiTimer())
            timer->Remove(MultiTimerId::LogReset);
        if (Changed && askToSave) {
            QPointer<TMainForm> self(this);
            if (!OfferToSaveChanges() || !self)
                return false;
        }
        if (saveTemplate)
            SaveDefaultTemplate();
        CloseAll1Click();
        CloseAllOf(DifferenceForms());
        CloseAllOf(CompareXVerForms());
        if (Online) {
            if (QWidget* keyEvents = qyr::link::KeyEventForm())
                keyEvents->close();
            // An image still being read, or read only in part, is not the ECU's: the work map
            // keeps what it held.
            std::string why;
            const bool savable = CurrentImageSavable(why);
            delete BkgndForm();
            if (savable) {
                // The work map keeps the connected ECU's calibration between sessions.
                const std::array<char, 256> kept = CurrentFileName;
                SetText(CurrentFileName, WorkMapName());
                SaveClick();
                CurrentFileName = kept;
            } else {
                Warn("The calibration was not read completely from the ECU; the work map has not "
                     "been saved.");
            }
            if (QWidget* trimBox = qyr::link::VirtualPotForm())
                trimBox->close();
            qyr::model::CloseCalibrationDashes(CurrentIni());
            Online = false;
            FreeStatusWindow();
            if (VerifyImage) {
                delete VerifyImage;
                VerifyImage = nullptr;
                ShowTransferProgress(0);
            }
        }
        qyr::model::ReleaseExtraCalibration(CurrentIni());
        ParamBox.clear();
        qyr::model::ReleaseCurrentCalibration();
        HideUserMenus();
        CurrentFileName.fill(0);
        EcuIdentity.fill(0);
        LoadTemplateButtons();
    }

    ClearCalibrationChanged();
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(MultiTimerId::OffLineBlink);
    Online = false;
    for (const char* name : {"ViewMenu", "EditMenu", "DashSeparator", "UserMenuMenu",
                             "ConfigUnitsMenu", "KeymodeShortcuts"})
        Item(name)->setEnabled(false);
    Item("DownloadLogData")->setEnabled(true);
    for (const char* name :
         {"Templates", "LoggingMenu", "Checksum", "Verify", "Compare", "Save", "SaveAs", "Export",
          "SaveToolButton", "CloseFile", "CalName", "Print", "SetupPotbox", "Pause", "COButton",
          "SetPassword", "ClearPassword", "SetThrottle", "SetIgn"})
        Item(name)->setEnabled(false);
    setWindowTitle(ui::ToQString(ProgramTitle()));
    ResetStatusIndicators();
    for (int panel = 0; panel <= 6; ++panel)
        StatusBarDrawPanel(panel);
    Item("UndoButton")->setEnabled(false);
    Item("RedoButton")->setEnabled(false);
    return true;
}

void TMainForm::ResetStatusIndicators()
{
    ChangedBlink = 0;
    ShowTransferProgress(0);
    SetEcuOffline(false);
    KeyModeShown = 0;
    AutoMappingCount = 0;
    PcLogging = 0;
    PasswordState = 0;
}

// ---------------------------------------------------------------------------------------------
// Start question and ECU menu.

void TMainForm::WorkOffline()
{
    if (RunSetupChain())
        return;
    std::string last;
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        if (!registry.ReadWriteString(RegLayout::Defaults, RegLayout::LastZDF, false, &last))
            return;
    }
    last.resize(strnlen(last.c_str(), last.size()));
    std::error_code error;
    if (last.empty() || !std::filesystem::is_regular_file(last, error))
        return;
    if (!OpenCalibration(last))
        return;
    qyr::model::UpdateUserScalars();
    BuildViewMenu();
    EnableFileMenus();
    LoadDefaultTemplate();
}

void TMainForm::AutoConnectClick()
{
    if (!CloseCalibration(true))
        return;
    QPointer<TMainForm> self(this);
    (new qyr::link::TStatusWnd(this, LinkLibrary))->show();
    if (!qyr::model::CommsForm()) {
        Warn("Failure connecting to ECU");
        FreeStatusWindow();
        return;
    }
    if (TWarnForm::WarningWanted()) {
        int result = ui::mrCancel;
        {
            TWarnForm warning(this);
            result = ui::ExecModal(warning);
        }
        if (!self)
            return;
        if (result == ui::mrCancel) {
            FreeStatusWindow();
            return;
        }
    }
    int result = ui::mrCancel;
    {
        qyr::link::TConnectForm connect(this, qyr::link::ConnectOperation::Connect);
        result = ui::ExecModal(connect);
    }
    if (!self)
        return;
    if (result == ui::mrOk) {
        Online = true;
        BuildViewMenu();
        RefreshOutputNames();
        if (BkgndForm()) {
            // The rest follows when the background load ends.
            LoadDefaultTemplate();
        } else {
            qyr::model::UpdateUserScalars();
            LoadDefaultTemplate();
            EnableFileMenus();
            CheckInternalLogCodes();
        }
        if (!UseUsb)
            SetBaudRate(GetBaudRate());
        RememberLastEcu(EcuIdentityText());
        if (PasswordState == 0 && FindOption("ZELKEC1", true) >= 0)
            SetPasswordState(1);
    } else if (result == ui::mrCancel) {
        FreeStatusWindow();
        qyr::model::ReleaseCurrentCalibration();
        ResetStatusIndicators();
    }
}

void TMainForm::VerifyClick()
{
    if (BkgndForm() || !CurrentIniMap())
        return;
    delete VerifyImage;
    VerifyImage = new Image(CurrentIniMap());
    new TBkgndForm(1, this);
}

void TMainForm::InstallClick()
{
    TInstallForm form(this);
    ui::ExecModal(form);
}

// ---------------------------------------------------------------------------------------------
// Window menu.

void TMainForm::TileItemClick()
{
    // Top to bottom over the full width, in the order the windows were made.
    std::vector<QMdiSubWindow*> shown;
    for (QMdiSubWindow* window : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (window->isVisible() && !window->isMinimized())
            shown.push_back(window);
    if (shown.empty())
        return;
    const QRect area = mdiArea_->viewport()->rect();
    const int height = std::max(1, area.height() / int(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i]->showNormal();
        shown[i]->setGeometry(0, int(i) * height, area.width(), height);
    }
}

void TMainForm::CascadeItemClick()
{
    mdiArea_->cascadeSubWindows();
}

void TMainForm::ArrangeAllItemClick()
{
    // The minimised windows in a row along the bottom.
    const QRect area = mdiArea_->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* window : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        if (!window->isVisible() || !window->isMinimized())
            continue;
        window->move(x, area.height() - window->height());
        x += window->width();
    }
}

void TMainForm::MinimiseItemClick()
{
    if (QMdiSubWindow* active = mdiArea_->activeSubWindow())
        active->showMinimized();
}

void TMainForm::CloseItemClick()
{
    if (QMdiSubWindow* active = mdiArea_->activeSubWindow())
        active->close();
}

namespace {

// Closes the window of a table entry (through its frame in the work area); true when it went.
template <class View> bool CloseView(View* view)
{
    auto* widget = dynamic_cast<QWidget*>(view);
    if (!widget)
        return false;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(widget->parentWidget()))
        return frame->close();
    return widget->close();
}

// Each window that went leaves its slot at once, so a new one can be opened before the old
// one is freed.
template <class View, std::size_t N> void CloseSlots(std::array<View*, N>& table)
{
    for (View*& slot : table)
        if (slot && CloseView(slot))
            slot = nullptr;
}

// Closing takes a window out of its list, so the walk goes over a copy.
template <class View> void CloseListed(const std::vector<View*>& list)
{
    const std::vector<View*> copy = list;
    for (View* view : copy)
        CloseView(view);
}

} // namespace

void TMainForm::CloseAll1Click()
{
    using namespace qyr::model;
    if (const Definition* definition = CurrentIni()) {
        CloseListed(OptionForms());
        CloseListed(ScalarForms());
        CloseListed(ParamForms());
        if (TNotesForm* notes = NotesForm())
            CloseView(notes);
        if (QWidget* trimBox = qyr::link::VirtualPotForm())
            trimBox->close();
        CloseSlots(TableForm());
        CloseSlots(TableGraphForm());
        CloseSlots(MapForm());
        CloseSlots(MapGraphForm());
        CloseSlots(MapSliceForm());
        CloseSlots(LogForms());
        const std::vector<DashWindow*> dashes = DashForms();
        for (DashWindow* dash : dashes)
            if (dash->Definition() == definition)
                dash->Close();
    }
    // Option groups may show several calibrations' options: they all go. (The injector and
    // coil windows are not part of the program yet.)
    CloseSlots(CustGenOPWnd());

    // The editor windows of the calibration live in the frame. Each goes now, so none outlives
    // the definition it shows.
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) {
        QPointer<QMdiSubWindow> frame(window);
        window->close();
        if (frame && frame->isHidden())
            delete frame.data();
    }
}

} // namespace qyr::shell
