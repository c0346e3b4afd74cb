// The File menu's calibration commands: new, open, save, save as, close and exit, and the close
// routine that every other path goes through.
#include "calprog/shell/FileMenuCommands.h"

#include "calprog/compare/CompareWindows.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/shell/AddDlg.h"
#include "calprog/shell/CalNameWnd.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/FileCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/NewFileWnd.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainFormLink.h"
#include "calprog/shell/WindowMenuCommands.h"

#include "calprog/link/CommsForm.h"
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
#include <QScopeGuard>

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
                         link::BkgndForm() ? MsgIcon::Information : MsgIcon::Warning,
                         MsgButtons::Ok);
}

void StoreDefault(const char* name, std::string value)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    registry.ReadWriteString(RegLayout::Defaults, name, true, &value);
}

General& Folders(const ProgramState& state, std::optional<General>& own)
{
    if (state.Hosts->general)
        return *state.Hosts->general;
    if (!own)
        own.emplace(state.ProgramDirectory);
    return *own;
}

// The notes window's text into the image; notes the user left alone keep their bytes.
void TakeNotesFrom(const std::string& text, Image& image)
{
    if (text != NotesFromQString(NotesToQString(image.Notes())))
        image.SetNotes(text);
}

void TakeNotesFromWindow(Image* image)
{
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

FileMenuCommands::FileMenuCommands(CommandFrame& frame, ProgramState& state,
                                   WindowMenuCommands& windows)
    : frame_(frame), state_(state), windows_(windows)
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
    std::array<char, 256>& identity = state_.EcuIdentity;
    identity.fill(0);
    std::copy_n(type.begin(), std::min<size_t>(type.size(), 8), identity.begin());
    std::copy_n(version.begin(), std::min<size_t>(version.size(), 5), identity.begin() + 8);
    std::array<uint8_t, 256> header{};
    std::copy_n(identity.begin(), 13, header.begin());
    state_.Current.SetHeader(header);
}

// ---------------------------------------------------------------------------------------------
// File menu.

void FileMenuCommands::NewClick()
{
    state_.OfflineFileActive = true;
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
        bool read = qyr::model::ReadIniFile(*state_.Current.Definition(), in);
        if (!read) {
            in.close();
            WaitCursor cursor;
            cursor.Show();
            read = qyr::model::ReadVelmoraDefinition(*state_.Current.Definition(), file);
        }
        if (!read) {
            Warn("Bad ECU definition file");
            state_.Current.Release();
            return;
        }
    } catch (...) {
        // A definition half read is not kept as the current one.
        Warn("Cannot open ZIN file");
        state_.Current.Release();
        return;
    }

    TakeIdentity(picked->type, picked->version);
    qyr::model::CreateCurrentImage();
    frame_.RefreshOutputNames();
    qyr::model::LoadUserScalarSettings();
    qyr::model::UpdateUserScalars();
    frame_.BuildViewMenu();
    frame_.EnableFileMenus();
    frame_.LoadDefaultTemplate();
    frame_.RememberLastEcu(state_.EcuIdentityText());
}

void FileMenuCommands::OpenClick()
{
    state_.OfflineFileActive = true;
    // The save question comes first; the open calibration itself stays until the new file
    // has proved readable, so a refused file leaves the user where they were.
    QPointer<QWidget> self(frame_.Window());
    if (state_.Current.Definition() && state_.Changed && !OfferToSaveChanges())
        return;
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::OpenCalibration))
        return;
    const std::string file = dialogs->FileName;
    std::optional<General> own;
    if (const std::string folder = FolderOf(file); !folder.empty())
        Folders(state_, own).SetFolder(FolderKind::Calibrations, folder);
    if (!qyr::model::CheckCalibrationFile(file) || !self)
        return;
    if (!CloseCalibration(true, false))
        return;
    if (!OpenCalibration(file))
        return;
    qyr::model::UpdateUserScalars();
    frame_.BuildViewMenu();
    frame_.EnableFileMenus();
    frame_.LoadDefaultTemplate();
    frame_.AddToReopenList(file);
    frame_.RememberLastEcu(state_.EcuIdentityText());
}

bool FileMenuCommands::OpenCalibration(const std::string& path)
{
    if (!qyr::model::LoadCalibrationFile(path, qyr::model::CalLoadFlags::Current))
        return false;
    const auto& header = state_.Current.Header();
    state_.EcuIdentity.fill(0);
    std::copy_n(header.begin(), 13, state_.EcuIdentity.begin());
    qyr::model::UpdateUserScalars();
    qyr::model::UpdateUserScalarsAndRefresh();
    SetText(state_.CurrentFileName, path);
    StoreDefault(RegLayout::LastZDF, path);
    return true;
}

namespace {

// The image's bytes and cell states, so that what the ECU never confirmed can be taken out of it
// again once the user's file is written: the work map holds what the ECU holds.
struct ImageBytes
{
    std::vector<std::vector<uint8_t>> data, states;

    explicit ImageBytes(qyr::model::IniMap<qyr::model::Stdcom>& image)
    {
        for (int i = 0; i < image.RegionBlockCount(); ++i) {
            const auto d = image.RegionData(i);
            const auto s = image.RegionStates(i);
            data.emplace_back(d.begin(), d.end());
            states.emplace_back(s.begin(), s.end());
        }
    }
    void Restore(qyr::model::IniMap<qyr::model::Stdcom>& image) const
    {
        for (int i = 0; i < image.RegionBlockCount() && std::size_t(i) < data.size(); ++i) {
            const auto d = image.RegionData(i);
            const auto s = image.RegionStates(i);
            std::copy_n(data[std::size_t(i)].begin(),
                        std::min(d.size(), data[std::size_t(i)].size()), d.begin());
            std::copy_n(states[std::size_t(i)].begin(),
                        std::min(s.size(), states[std::size_t(i)].size()), s.begin());
        }
    }
};

} // namespace

bool FileMenuCommands::WriteCalibrationFile(const std::string& file, std::string* why)
{
    Image* image = state_.Current.Image();
    if (!unsentInSave_ || !image)
        return qyr::model::SaveCalibrationFile(file, why);
    // In and out again with no event between: an answer of the ECU that comes meanwhile
    // cannot land in the image only to be overwritten by the bytes held before.
    const ImageBytes ecu(*image);
    unsentInSave_->WriteUnconfirmedToImage();
    const auto giveBack = qScopeGuard([&] { ecu.Restore(*image); });
    return qyr::model::SaveCalibrationFile(file, why);
}

void FileMenuCommands::SaveClick()
{
    SaveInPlace();
}

bool FileMenuCommands::SaveInPlace()
{
    if (!state_.Current.Definition() || !state_.Current.Image())
        return false;
    TakeNotesFromWindow(state_.Current.Image());
    if (state_.CurrentFileName[0] == 0)
        return SaveWithDialog(nullptr);
    std::string why;
    if (!link::CurrentImageSavable(state_.Current, why)) {
        RefuseSave(why);
        return false;
    }
    if (!state_.Online)
        frame_.UpdateChecksums();
    const std::string file = NameInField(state_.CurrentFileName);
    if (std::string why; WriteCalibrationFile(file, &why)) {
        frame_.ClearCalibrationChanged();
        // The file that holds the work is the one reopened later (the converter's close, the
        // next start), as after Save As; the work map is the connection's copy, not the user's.
        if (file != state_.WorkMapName()) {
            StoreDefault(RegLayout::LastZDF, file);
            frame_.AddToReopenList(file);
        }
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
    Definition* definition = state_.Current.Definition();
    Image* image = state_.Current.Image();
    if (!definition || !image)
        return false;
    std::string why;
    if (!link::CurrentImageSavable(state_.Current, why)) {
        RefuseSave(why);
        return false;
    }
    TakeNotesFromWindow(state_.Current.Image());
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs)
        return false;
    QPointer<QWidget> self(frame_.Window());
    // The calibration may be closed while the dialog or a wait runs the message loop (the link
    // window's close request): the command then stops.
    auto stillOpen = [&] {
        return self && state_.Current.Definition() == definition && state_.Current.Image() == image;
    };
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
        Folders(state_, own).SetFolder(FolderKind::Calibrations, folder);
    // Into the chosen folder even when it cannot be used: the save then fails and says why,
    // where the calibrations folder would fall back to the program folder without a word.
    const std::string full = folder.empty() ? state_.CalibrationFileName(base)
                                            : state_.CalibrationFileNameIn(folder, base);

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

    frame_.UpdateChecksums();
    {
        const std::shared_ptr<void> held = frame_.HoldCommands();
        frame_.WaitForCommandQueue();
        if (!stillOpen())
            return false;
        CommandFrame::PumpWhileWaiting();
        if (!stillOpen())
            return false;
    }

    StoreDefault(RegLayout::LastZDF, full);
    bool saved = false;
    std::string problem;
    try {
        saved = WriteCalibrationFile(full, &problem);
    } catch (const std::exception& e) {
        saved = false;
        problem = e.what();
    }
    if (saved) {
        SetText(state_.CurrentFileName, full);
        frame_.ClearCalibrationChanged();
        frame_.AddToReopenList(full);
    } else {
        Warn(qyr::model::Naming("Cannot open file", full, problem));
    }
    frame_.SetCaption(
        CalibrationCaption(state_.EcuIdentityText(), base, CalNameOf(state_.Current)));
    frame_.RememberLastEcu(state_.EcuIdentityText());
    return saved;
}

void FileMenuCommands::CloseFileClick()
{
    CloseCalibration(true);
    state_.OfflineFileActive = false;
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
    if (!state_.Online)
        frame_.UpdateChecksums();
    const std::string current = NameInField(state_.CurrentFileName);
    const bool workMap = current == state_.WorkMapName();
    // Yes keeps the user's file, as File > Save does: a dialog (opening in whichever folder was
    // used last) would let Enter write a copy elsewhere and leave the file stale. Only a
    // calibration without a file of its own, or held in the work map, is given a name.
    if (!current.empty() && !workMap) {
        const bool saved = SaveInPlace();
        return self && saved && state_.Current.Definition();
    }
    // The dialog does not offer the work map as the name to save under.
    if (workMap)
        state_.CurrentFileName.fill(0);
    const bool saved = SaveWithDialog(nullptr);
    if (!self)
        return false;
    if (workMap)
        SetText(state_.CurrentFileName, current);
    // Not saved (dialog cancelled, save failed): the calibration stays open, as after Cancel.
    return saved && state_.Current.Definition();
}

std::string UnsentChangesQuestion(const std::vector<std::string>& lines)
{
    std::string text = "The ECU has not confirmed these changes, so they are neither in the ECU "
                       "nor in the calibration:\n";
    constexpr std::size_t shown = 20;
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i)
        text += "    " + lines[i] + "\n";
    if (lines.size() > shown)
        text += "    and " + std::to_string(lines.size() - shown) + " more\n";
    text += "\nKeep them in the calibration you save? Yes keeps them in the saved file (the ECU "
            "still lacks them); No leaves them out.";
    return text;
}

bool FileMenuCommands::CloseCalibration(bool saveTemplate, bool askToSave)
{
    const bool wasClosing = closing_;
    closing_ = true;
    // The commands go with the main window, which a box shown meanwhile may close.
    const auto restore =
        qScopeGuard([this, wasClosing, window = QPointer<QWidget>(frame_.Window())] {
            if (window)
                closing_ = wasClosing;
        });
    if (state_.Current.Definition()) {
        if (MultiTimer* timer = GlobalMultiTimer())
            timer->Remove(MultiTimerId::LogReset);
        // Edits the ECU never confirmed (it stopped answering) are named before the save
        // question, and go into the saved file only when the user says so. Nothing is marked
        // or written until every question has let the close go on: a cancelled close leaves
        // the program as it was.
        qyr::link::TStatusWnd* status = qyr::link::StatusWnd();
        QPointer<qyr::link::TCommsForm> link = status ? status->LinkWindow() : nullptr;
        bool unsentAsked = false;
        bool keepUnsent = false;
        if (askToSave && state_.Online && link && state_.Current.Image()) {
            const std::vector<std::string> lines = link->UnconfirmedChangeLines();
            if (!lines.empty()) {
                QPointer<QWidget> self(frame_.Window());
                const MsgAnswer answer =
                    qyr::os::ShowMessage(UnsentChangesQuestion(lines), qyr::model::MessageCaption(),
                                         MsgIcon::Question, MsgButtons::YesNoCancel);
                if (!self || answer == MsgAnswer::Cancel)
                    return false;
                unsentAsked = true;
                keepUnsent = answer == MsgAnswer::Yes;
            }
        }
        if ((state_.Changed || keepUnsent) && askToSave) {
            QPointer<QWidget> self(frame_.Window());
            const QPointer<qyr::link::TCommsForm> wasKept =
                std::exchange(unsentInSave_, keepUnsent ? link : QPointer<qyr::link::TCommsForm>());
            const bool goOn = OfferToSaveChanges();
            if (!self)
                return false;
            unsentInSave_ = wasKept;
            if (!goOn)
                return false;
        }
        {
            QPointer<QWidget> self(frame_.Window());
            if (!frame_.OfferToSaveLog() || !self)
                return false;
        }
        // The user has decided on them: the link's close says nothing more of them.
        if (unsentAsked && link)
            link->UnconfirmedToldOf();
        // The recording reads the calibration that goes, and its subscriptions the link's.
        frame_.EndLogOfCalibration();
        if (saveTemplate)
            frame_.SaveDefaultTemplate();
        windows_.CloseAllWindows(true);
        CloseAllOf(compare::DifferenceForms());
        CloseAllOf(compare::CompareXVerForms());
        if (state_.Online) {
            if (QWidget* keyEvents = qyr::link::KeyEventForm())
                keyEvents->close();
            // An image still being read, or read only in part, is not the ECU's: the work map
            // keeps what it held.
            std::string why;
            const bool savable = link::CurrentImageSavable(state_.Current, why);
            delete link::BkgndForm();
            if (savable) {
                // The work map keeps the connected ECU's calibration between sessions.
                const std::array<char, 256> kept = state_.CurrentFileName;
                SetText(state_.CurrentFileName, state_.WorkMapName());
                SaveClick();
                state_.CurrentFileName = kept;
            } else {
                Warn("The calibration was not read completely from the ECU; the work map has not "
                     "been saved.");
            }
            if (QWidget* trimBox = qyr::link::VirtualPotForm())
                trimBox->close();
            qyr::model::CloseCalibrationDashes(state_.Current.Definition());
            state_.Online = false;
            FreeStatusWindow();
            if (state_.VerifyImage) {
                state_.VerifyImage.reset();
                frame_.ShowTransferProgress(0);
            }
        }
        qyr::model::ReleaseExtraCalibration(state_.Current.Definition());
        state_.ParamBox.clear();
        state_.Current.Release();
        frame_.HideUserMenus();
        state_.CurrentFileName.fill(0);
        state_.EcuIdentity.fill(0);
        frame_.LoadTemplateButtons();
    }

    frame_.ClearCalibrationChanged();
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(MultiTimerId::OffLineBlink);
    state_.Online = false;
    frame_.EnableItems({"ViewMenu", "EditMenu", "DashSeparator", "UserMenuMenu", "ConfigUnitsMenu",
                        "KeymodeShortcuts"},
                       false);
    frame_.EnableItems({"DownloadLogData"}, true);
    frame_.EnableItems({"Templates", "LoggingMenu", "Checksum", "Verify", "Compare", "Save",
                        "SaveAs", "Export", "SaveToolButton", "CloseFile", "CalName", "Print",
                        "SetupPotbox", "Pause", "COButton", "SetPassword", "ClearPassword",
                        "SetThrottle", "SetIgn"},
                       false);
    frame_.SetCaption(state_.ProgramTitle);
    frame_.ResetStatusIndicators();
    frame_.RedrawStatusPanels();
    frame_.EnableItems({"UndoButton", "RedoButton"}, false);
    return true;
}

} // namespace qyr::shell
