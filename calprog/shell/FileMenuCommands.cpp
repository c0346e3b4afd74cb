// The File menu's calibration commands: new, open, save, save as, close and exit, and the close
// routine that every other path goes through.
#include "calprog/shell/FileMenuCommands.h"

#include "calprog/shell/AddDlg.h"
#include "calprog/shell/CalNameWnd.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/FileCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/NewFileWnd.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/PendingWindows.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TMainFormLink.h"
#include "calprog/shell/WindowMenuCommands.h"

#include "calprog/link/ConnectForm.h"
#include "calprog/link/KeyEventWnd.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/VirtualPot.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"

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

std::string NameInField(const std::array<char, 256>& field)
{
    return std::string(field.data(), strnlen(field.data(), field.size()));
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
    if (services::Hosts().general)
        return *services::Hosts().general;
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

} // namespace

FileMenuCommands::FileMenuCommands(CommandFrame& frame, TMainForm& program)
    : frame_(frame), program_(program)
{}

std::optional<FileMenuCommands::PickedDefinition> FileMenuCommands::PickDefinition()
{
    std::optional<TNewFileForm> picker;
    try {
        picker.emplace(frame_.Window());
    } catch (const std::runtime_error&) {
        // Nothing installed: the picker has said so.
        return std::nullopt;
    }
    QPointer<QWidget> self(frame_.Window());
    const int result = ui::ExecModal(*picker);
    if (!self || result != ui::mrOk)
        return std::nullopt;
    if (picker->FileName.empty()) {
        qyr::os::ShowMessage(
            "Configuration file not found in registry for selected ECU type and version", "Error",
            MsgIcon::Warning, MsgButtons::Ok);
        return std::nullopt;
    }
    return PickedDefinition{picker->FileName, picker->EcuType, picker->EcuVersion};
}

void FileMenuCommands::TakeIdentity(const std::string& type, const std::string& version)
{
    std::array<char, 256>& identity = program_.EcuIdentity;
    identity.fill(0);
    std::copy_n(type.begin(), std::min<size_t>(type.size(), 8), identity.begin());
    std::copy_n(version.begin(), std::min<size_t>(version.size(), 5), identity.begin() + 8);
    std::array<uint8_t, 256> header{};
    std::copy_n(identity.begin(), 13, header.begin());
    qyr::model::CurrentCalibration().SetHeader(header);
}

// ---------------------------------------------------------------------------------------------
// File menu.

void FileMenuCommands::NewClick()
{
    OfflineFileActive = true;
    const std::optional<PickedDefinition> picked = PickDefinition();
    if (!picked)
        return;
    const std::string& file = picked->file;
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

    TakeIdentity(picked->type, picked->version);
    qyr::model::CreateCurrentImage();
    program_.RefreshOutputNames();
    qyr::model::LoadUserScalarSettings();
    qyr::model::UpdateUserScalars();
    program_.BuildViewMenu();
    program_.EnableFileMenus();
    program_.LoadDefaultTemplate();
    program_.RememberLastEcu(program_.EcuIdentityText());
}

void FileMenuCommands::OpenClick()
{
    OfflineFileActive = true;
    // The save question comes first; the open calibration itself stays until the new file
    // has proved readable, so a refused file leaves the user where they were.
    QPointer<QWidget> self(frame_.Window());
    if (CurrentIni() && program_.Changed && !OfferToSaveChanges())
        return;
    KzDialogs* dialogs = services::Hosts().dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::OpenCalibration))
        return;
    const std::string file = dialogs->FileName;
    std::optional<General> own;
    if (const std::string folder = FolderOf(file); !folder.empty())
        Folders(program_.ProgramDirectory, own).SetFolder(FolderKind::Calibrations, folder);
    if (!qyr::model::CheckCalibrationFile(file) || !self)
        return;
    if (!CloseCalibration(true, false))
        return;
    if (!OpenCalibration(file))
        return;
    qyr::model::UpdateUserScalars();
    program_.BuildViewMenu();
    program_.EnableFileMenus();
    program_.LoadDefaultTemplate();
    program_.AddToReopenList(file);
    program_.RememberLastEcu(program_.EcuIdentityText());
}

bool FileMenuCommands::OpenCalibration(const std::string& path)
{
    if (!qyr::model::LoadCalibrationFile(path, qyr::model::CalLoadFlags::Current))
        return false;
    const auto& header = qyr::model::CurrentCalibration().Header();
    program_.EcuIdentity.fill(0);
    std::copy_n(header.begin(), 13, program_.EcuIdentity.begin());
    qyr::model::UpdateUserScalars();
    qyr::model::UpdateUserScalarsAndRefresh();
    SetText(CurrentFileName, path);
    StoreDefault(RegLayout::LastZDF, path);
    return true;
}

void FileMenuCommands::SaveClick()
{
    SaveInPlace();
}

bool FileMenuCommands::SaveInPlace()
{
    if (!CurrentIni() || !CurrentIniMap())
        return false;
    TakeNotesFromWindow();
    if (CurrentFileName[0] == 0)
        return SaveWithDialog(nullptr);
    std::string why;
    if (!CurrentImageSavable(model::CurrentCalibration(), why)) {
        RefuseSave(why);
        return false;
    }
    if (!program_.Online)
        program_.UpdateChecksums();
    const std::string file = NameInField(CurrentFileName);
    if (std::string why; qyr::model::SaveCalibrationFile(file, &why)) {
        program_.ClearCalibrationChanged();
        return true;
    } else {
        Warn(qyr::model::Naming("Cannot save calibration", file, why));
        return false;
    }
}

void FileMenuCommands::SaveAsClick()
{
    SaveWithDialog(nullptr);
}

bool FileMenuCommands::SaveCalibrationAs(const std::string& proposedName)
{
    return SaveWithDialog(&proposedName);
}

bool FileMenuCommands::SaveWithDialog(const std::string* proposedName)
{
    Definition* definition = CurrentIni();
    Image* image = CurrentIniMap();
    if (!definition || !image)
        return false;
    std::string why;
    if (!CurrentImageSavable(model::CurrentCalibration(), why)) {
        RefuseSave(why);
        return false;
    }
    TakeNotesFromWindow();
    KzDialogs* dialogs = services::Hosts().dialogs;
    if (!dialogs)
        return false;
    QPointer<QWidget> self(frame_.Window());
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
    const std::string folder = FolderOf(chosenPath);
    if (!folder.empty())
        Folders(program_.ProgramDirectory, own).SetFolder(FolderKind::Calibrations, folder);
    // Into the chosen folder even when it cannot be used: the save then fails and says why,
    // where the calibrations folder would fall back to the program folder without a word.
    const std::string full = folder.empty() ? program_.CalibrationFileName(base)
                                            : TMainForm::CalibrationFileNameIn(folder, base);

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

    program_.UpdateChecksums();
    {
        TMainForm::CommandWait held(program_);
        program_.WaitForCommandQueue();
        if (!stillOpen())
            return false;
        TMainForm::PumpWhileWaiting();
        if (!stillOpen())
            return false;
    }

    StoreDefault(RegLayout::LastZDF, full);
    bool saved = false;
    std::string problem;
    try {
        saved = qyr::model::SaveCalibrationFile(full, &problem);
    } catch (const std::exception& e) {
        saved = false;
        problem = e.what();
    }
    if (saved) {
        SetText(CurrentFileName, full);
        program_.ClearCalibrationChanged();
        program_.AddToReopenList(full);
    } else {
        Warn(qyr::model::Naming("Cannot open file", full, problem));
    }
    frame_.SetCaption(CalibrationCaption(program_.EcuIdentityText(), base, CurrentCalName()));
    program_.RememberLastEcu(program_.EcuIdentityText());
    return saved;
}

void FileMenuCommands::CloseFileClick()
{
    CloseCalibration(true);
    OfflineFileActive = false;
}

void FileMenuCommands::ExitClick()
{
    if (CloseCalibration(true))
        frame_.CloseFrame();
}

bool FileMenuCommands::OfferToSaveChanges()
{
    const MsgAnswer answer = qyr::os::ShowMessage(
        "Changes have been made to your calibration. Do you wish to save the file?",
        qyr::model::MessageCaption(), MsgIcon::Question, MsgButtons::YesNoCancel);
    if (answer == MsgAnswer::Cancel)
        return false;
    if (answer != MsgAnswer::Yes)
        return true;
    QPointer<QWidget> self(frame_.Window());
    if (!program_.Online)
        program_.UpdateChecksums();
    const std::string current = NameInField(CurrentFileName);
    const bool workMap = current == program_.WorkMapName();
    // Yes keeps the user's file, as File > Save does: a dialog (opening in whichever folder was
    // used last) would let Enter write a copy elsewhere and leave the file stale. Only a
    // calibration without a file of its own, or held in the work map, is given a name.
    if (!current.empty() && !workMap) {
        const bool saved = SaveInPlace();
        return self && saved && CurrentIni();
    }
    // The dialog does not offer the work map as the name to save under.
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

bool FileMenuCommands::CloseCalibration(bool saveTemplate, bool askToSave)
{
    if (CurrentIni()) {
        if (MultiTimer* timer = GlobalMultiTimer())
            timer->Remove(MultiTimerId::LogReset);
        if (program_.Changed && askToSave) {
            QPointer<QWidget> self(frame_.Window());
            if (!OfferToSaveChanges() || !self)
                return false;
        }
        if (saveTemplate)
            program_.SaveDefaultTemplate();
        program_.Windows().CloseAll1Click();
        CloseAllOf(DifferenceForms());
        CloseAllOf(CompareXVerForms());
        if (program_.Online) {
            if (QWidget* keyEvents = qyr::link::KeyEventForm())
                keyEvents->close();
            // An image still being read, or read only in part, is not the ECU's: the work map
            // keeps what it held.
            std::string why;
            const bool savable = CurrentImageSavable(model::CurrentCalibration(), why);
            delete BkgndForm();
            if (savable) {
                // The work map keeps the connected ECU's calibration between sessions.
                const std::array<char, 256> kept = CurrentFileName;
                SetText(CurrentFileName, program_.WorkMapName());
                SaveClick();
                CurrentFileName = kept;
            } else {
                Warn("The calibration was not read completely from the ECU; the work map has not "
                     "been saved.");
            }
            if (QWidget* trimBox = qyr::link::VirtualPotForm())
                trimBox->close();
            qyr::model::CloseCalibrationDashes(CurrentIni());
            program_.Online = false;
            FreeStatusWindow();
            if (program_.VerifyImage) {
                program_.VerifyImage.reset();
                program_.ShowTransferProgress(0);
            }
        }
        qyr::model::ReleaseExtraCalibration(CurrentIni());
        program_.ParamBox.clear();
        qyr::model::ReleaseCurrentCalibration();
        program_.HideUserMenus();
        CurrentFileName.fill(0);
        program_.EcuIdentity.fill(0);
        program_.LoadTemplateButtons();
    }

    program_.ClearCalibrationChanged();
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(MultiTimerId::OffLineBlink);
    program_.Online = false;
    frame_.EnableItems({"ViewMenu", "EditMenu", "DashSeparator", "UserMenuMenu", "ConfigUnitsMenu",
                        "KeymodeShortcuts"},
                       false);
    frame_.EnableItems({"DownloadLogData"}, true);
    frame_.EnableItems({"Templates", "LoggingMenu", "Checksum", "Verify", "Compare", "Save",
                        "SaveAs", "Export", "SaveToolButton", "CloseFile", "CalName", "Print",
                        "SetupPotbox", "Pause", "COButton", "SetPassword", "ClearPassword",
                        "SetThrottle", "SetIgn"},
                       false);
    frame_.SetCaption(model::Services().programTitle);
    program_.ResetStatusIndicators();
    frame_.RedrawStatusPanels();
    frame_.EnableItems({"UndoButton", "RedoButton"}, false);
    return true;
}

} // namespace qyr::shell
