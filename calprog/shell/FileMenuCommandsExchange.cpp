// File > Calibration name, Compare, Convert, Import, Batch import, Export and Print.
#include "calprog/shell/FileMenuCommands.h"

#include "calprog/shell/CalConvert.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/ProgramState.h"

#include "calprog/compare/TCompareXVerForm.h"
#include "calprog/compare/TConvFrontForm.h"
#include "calprog/compare/TDifferenceForm.h"
#include "calprog/files/LegacyFiles.h"
#include "calprog/shell/AddDlg.h"
#include "calprog/shell/CalNameWnd.h"
#include "calprog/shell/CommandWindows.h"
#include "calprog/shell/FileCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/MainFormConvertHost.h"
#include "calprog/shell/NewFileWnd.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/PrintWnd.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/WriteServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/MessageBox.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace qyr::shell {

// The program's own files this code reads and writes.
using namespace files;

// Offline the middle part is the file's name without its extension, or "New File" while there is
// none; online it is "Workmap" whatever the file name. The version comes from index 8 of the
// identity: "ABCDEFGH12345" gives "12345".
std::string CalNameCaption(const std::string& identity, bool online, const std::string& fileName,
                           const std::string& calName)
{
    std::string version = identity.size() > 8 ? identity.substr(8, 5) : std::string();
    // A version may end in zero bytes: "AB" and three zeros become just "AB", which keeps the
    // zeros out of the caption.
    version = version.substr(0, strnlen(version.c_str(), version.size()));
    const std::string middle = online             ? "Workmap"
                               : fileName.empty() ? "New File"
                                                  : NameWithoutLastExtension(fileName);
    return "QyrPro - Firmware: " + version + " - " + middle + " - Cal name: " + calName;
}

namespace {

using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

} // namespace

// Writes the dialog's name into the calibration one character at a time and renews the checksums.
// If the settings ask for it, the file is then saved under that name; the caption comes last. Does
// nothing without both a definition and an image.
void FileMenuCommands::CalNameClick()
{
    const auto* definition = state_.Current.Definition();
    if (!definition || !state_.Current.Image())
        return;
    // Turns null when the window is destroyed, which can happen during the dialog, the queue wait
    // or the save; it is tested after them before frame_ or state_ is used again.
    QPointer<QWidget> self(frame_.Window());
    std::string name;
    {
        TCalForm dialog(state_.Current, frame_.Window());
        const int result = ui::ExecModal(dialog);
        if (!self || result != ui::mrOk)
            return;
        name = dialog.CalName();
    }
    // The dialog runs the message loop: the calibration may have closed meanwhile.
    if (state_.Current.Definition() != definition)
        return;
    const int length = definition->CalNameLength();
    // The dialog's OK refuses a name longer than the field; one set there by other means is
    // refused here too, never cut.
    if (const std::string why = CalNameRefusal(name, length); !why.empty()) {
        qyr::os::ShowMessage(why, qyr::model::MessageCaption(), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    frame_.CalibrationChanged();
    // Fills the whole field, with blanks after the name, so no end of a longer old name remains:
    // with length 8, "ABC" is written as three letters and five blanks.
    for (int i = 0; i < length; ++i) {
        const char character = size_t(i) < name.size() ? name[size_t(i)] : ' ';
        if (!qyr::model::WriteCalNameChar(i, character)) {
            qyr::os::ShowMessage("Cannot set calibration name", qyr::model::MessageCaption(),
                                 MsgIcon::Warning, MsgButtons::Ok);
            return;
        }
    }
    // Comes after the last character, so the checksums are renewed with the complete name in
    // place. The calibration may be gone when the wait returns, hence the test that follows.
    frame_.UpdateChecksums();
    frame_.WaitForCommandQueue();
    if (!self || state_.Current.Definition() != definition)
        return;

    bool setCalName = false;
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(qyr::model::RegLayout::Defaults, qyr::model::RegLayout::SetCalName, false,
                       &setCalName);
    if (setCalName) {
        // A folder separator in the name would place the file in another folder.
        std::string base = name;
        std::replace(base.begin(), base.end(), '/', '_');
        const std::string file = state_.CalibrationFileName(base);
        std::error_code error;
        bool saveHere = true;
        if (std::filesystem::exists(file, error))
            saveHere = qyr::os::ShowMessage("File already exists -- overwrite?",
                                            qyr::model::MessageCaption(), MsgIcon::Warning,
                                            MsgButtons::YesNo) == MsgAnswer::Yes;
        // The path must be shorter than the field, not equal to it, so that at least one zero byte
        // ends it. A longer path, or No to overwriting, leaves the choice to the Save As dialog.
        if (saveHere && file.size() < state_.CurrentFileName.size()) {
            // Cleared first, or the tail of a longer old path would stay behind the new one.
            state_.CurrentFileName.fill(0);
            std::copy(file.begin(), file.end(), state_.CurrentFileName.begin());
            SaveClick();
        } else {
            SaveAsClick();
        }
        if (!self || state_.Current.Definition() != definition)
            return;
    }
    // The name is read back from the calibration, not taken from the dialog, so the caption shows
    // what is stored.
    frame_.SetCaption(CalNameCaption(state_.EcuIdentityText(), state_.Online,
                                     NameInField(state_.CurrentFileName),
                                     CalNameOf(state_.Current)));
}

// Compares a picked file with the open calibration. The difference form is made with the file and
// may hand over to a second form; whichever is still showing afterwards goes into the work area,
// and if neither is, nothing more happens.
void FileMenuCommands::CompareClick()
{
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::CompareCalibration))
        return;
    const std::string file = dialogs->FileName;
    StoreFolderOfFile(state_.Hosts->general, FolderKind::Calibrations, file);
    try {
        auto* form =
            new compare::TDifferenceForm(file, NameInField(state_.CurrentFileName), state_.Current,
                                         state_.Hosts->editorHost, frame_.Window());
        // A file of another ECU type or version went to the cross-version window; either
        // window closes itself at once when nothing differs.
        if (form->IsShowing())
            ShowInWorkArea(form);
        else if (form->HandedTo() && form->HandedTo()->IsShowing())
            ShowInWorkArea(form->HandedTo());
    } catch (const std::exception&) {
        // The load has said what was wrong with the file.
    }
}

// Closes the calibration first, so a cancelled close stops the command, then runs the conversion
// form and ends by working offline. An exception skips that last step.
void FileMenuCommands::ConvertClick()
{
    QPointer<QWidget> self(frame_.Window());
    if (!CloseCalibration(true) || !self)
        return;
    try {
        // Declared before the form that is given it, so it is destroyed after the form and
        // outlives it.
        MainFormConvertHost host(frame_, state_, *this);
        compare::TConvFrontForm front(host, state_.Current, state_.Compare, frame_.Window());
        if (!front.ManualDone)
            ui::ExecModal(front);
        if (!self)
            return;
        frame_.WorkOffline();
    } catch (const std::exception&) {
        // A conversion that failed to start leaves the program as it was.
    }
}

void FileMenuCommands::PrintClick()
{
    if (!state_.Current.Definition()) {
        qyr::os::ShowMessage("No file open to print", qyr::model::MessageCaption(), MsgIcon::None,
                             MsgButtons::Ok);
        return;
    }
    TPrintForm print(frame_.Window(), state_.Current, state_.ProgramTitle);
    ui::ExecModal(print);
}

// Writes the current image as HEX or ZDF, chosen by the file's name. That choice is checked before
// the notes and checksums are touched, so a refused file type changes nothing in the calibration.
void FileMenuCommands::ExportClick()
{
    auto* image = state_.Current.Image();
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!state_.Current.Definition() || !image || !dialogs ||
        !dialogs->Execute(FileKind::ExportCalibration))
        return;
    const std::string file = dialogs->FileName;
    const char kind = ExportKindOf(file);
    if (kind == 0) {
        qyr::os::ShowMessage("Can only save to HEX or ZDF file types", qyr::model::MessageCaption(),
                             MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    // Takes over edits still in the notes window; without one the image's own notes are exported.
    // The stored notes go through the same conversion to QString and back before the comparison,
    // so a difference made by the conversion alone does not count as an edit.
    if (TNotesForm* notes = NotesForm()) {
        const std::string text = NotesFromQString(notes->Memo1->toPlainText());
        // Notes the user left alone keep their bytes.
        if (text != NotesFromQString(NotesToQString(image->Notes())))
            image->SetNotes(text);
    }
    if (!state_.Online)
        frame_.UpdateChecksums();
    std::vector<uint8_t> bytes;
    if (kind == 'H') {
        WriteHexImage(*image, bytes);
    } else {
        bytes.assign(state_.EcuIdentity.begin(), state_.EcuIdentity.end());
        WriteZdfImage(*image, bytes);
    }
    // Written whole or not at all: a failed export leaves the old file as it was.
    qyr::os::AtomicFile out;
    if (!out.Open(file) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
        qyr::os::ShowMessage("Cannot open file", qyr::model::MessageCaption(), MsgIcon::Warning,
                             MsgButtons::Ok);
        return;
    }
    // Reached only after the commit, so a failed export leaves the remembered folder alone.
    StoreFolderOfFile(state_.Hosts->general, FolderKind::ImportExport, file);
}

namespace {

void Tell(const std::string& text, MsgIcon icon, const std::string& caption = {})
{
    qyr::os::ShowMessage(text, caption.empty() ? qyr::model::MessageCaption() : caption, icon,
                         MsgButtons::Ok);
}

std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path)
{
    qyr::os::FileBytes read = qyr::os::ReadWholeFile(path);
    if (!read.Ok())
        return std::nullopt;
    return std::move(read.bytes);
}

// The picker's definition as the current one; false (said) when it cannot be read.
bool ReadPickedDefinition(const qyr::model::CalibrationRef& current, const std::string& file)
{
    // Opened before the new definition is made, so a file that cannot be opened leaves the current
    // slot as it was. Two formats are then tried in turn: the ini reader on this stream and, if it
    // refuses, the Velmora reader on the path.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Tell("Cannot open ZIN file", MsgIcon::Warning);
        return false;
    }
    qyr::model::CreateCurrentDefinition();
    if (qyr::model::ReadIniFile(*current.Definition(), in))
        return true;
    in.close();
    if (qyr::model::ReadVelmoraDefinition(*current.Definition(), file))
        return true;
    Tell("Bad ECU definition file", MsgIcon::Warning);
    current.Release();
    return false;
}

// The extension in lower case with its dot, or an empty string. Only the file name is searched:
// "/old.cal/Map.HEX" gives ".hex" and "/old.cal/Map" gives nothing.
std::string LowerExtension(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

// Takes one of three ways: .cal is refused with a hint, .zdf is loaded as a calibration, and
// anything else needs a definition picked by the user, with .hex read as hex and other extensions
// as text. The old calibration is closed before the file dialog, so a cancel there leaves none
// open.
void FileMenuCommands::Import1Click()
{
    QPointer<QWidget> self(frame_.Window());
    if (!CloseCalibration(true) || !self)
        return;
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::ImportCalibration))
        return;
    const std::string path = dialogs->FileName;
    StoreFolderOfFile(state_.Hosts->general, FolderKind::ImportExport, path);
    const std::string extension = LowerExtension(path);
    if (extension == ".cal") {
        Tell("Use File | Convert to convert CAL files between versions and ECUs",
             MsgIcon::Information);
        return;
    }
    if (extension == ".zdf") {
        if (!qyr::model::LoadCalibrationFile(path, qyr::model::CalLoadFlags::Current))
            return;
        state_.EcuIdentity.fill(0);
        // Thirteen bytes reach to the end of the version, which CalNameCaption takes as five
        // characters from index 8.
        std::copy_n(state_.Current.Header().begin(), 13, state_.EcuIdentity.begin());
        SaveAsClick();
        if (!self)
            return;
        frame_.BuildViewMenu();
        frame_.EnableFileMenus();
        return;
    }

    const std::optional<PickedDefinition> picked = PickDefinition();
    if (!picked || !ReadPickedDefinition(state_.Current, picked->file))
        return;
    TakeIdentity(picked->type, picked->version);
    qyr::model::CreateCurrentImage();
    auto* image = state_.Current.Image();

    // Nothing reaches the new calibration before the file was read and accepted.
    auto drop = [this] {
        state_.Current.Release();
        state_.CurrentFileName.fill(0);
        state_.EcuIdentity.fill(0);
    };
    const std::optional<std::vector<uint8_t>> bytes = ReadWhole(path);
    if (!bytes || !image) {
        // Done before the message, so nothing half imported is current while the box is open.
        drop();
        Tell("Cannot open import file for reading", MsgIcon::None);
        return;
    }
    const bool hex = extension == ".hex";
    const size_t n = image->RegionBlockCount() > 0 ? image->RegionData(0).size() : 0;
    // The marker is looked for by the size of the first region's data. When it is missing the user
    // may still go on; any answer but Yes undoes the import.
    const bool marked = hex ? HexMarkerAt(*bytes, n) : TextMarkerAt(*bytes, n);
    if (!marked && qyr::os::ShowMessage("Incorrect file length for conversion -- continue?",
                                        qyr::model::MessageCaption(), MsgIcon::None,
                                        MsgButtons::YesNo) != MsgAnswer::Yes) {
        drop();
        return;
    }
    // The calibration may have been closed or replaced while the question was open. drop is not
    // called then, as it would release whatever is current now.
    if (!self || state_.Current.Image() != image)
        return;
    const LegacyImage read = hex ? ReadHexImage(*bytes, n) : ReadTextImage(*bytes, n);
    // An image without region data takes only the notes. A file without states leaves those of the
    // new image alone.
    if (n > 0) {
        image->SetRegionData(0, read.data.data(), 0, uint16_t(n));
        if (!read.states.empty())
            image->SetRegionStates(0, read.states.data(), 0, uint16_t(n));
    }
    image->SetNotes(read.notes);
    SaveAsClick();
    if (!self)
        return;
    frame_.BuildViewMenu();
    frame_.EnableFileMenus();
}

// Runs the batch form with no calibration open. Its result is not looked at, so the reopen menu is
// rebuilt after a cancel too.
void FileMenuCommands::Batchimport1Click()
{
    if (!CloseCalibration(true))
        return;
    {
        TCalConvertForm wizard(frame_.Window(), false, state_.Current, state_.Hosts->general);
        ui::ExecModal(wizard);
    }
    frame_.BuildReopenMenu();
}

} // namespace qyr::shell
