#pragma once

// The File menu's commands: new, open, save, save as, close, calibration name, compare,
// convert, import, batch import, export, print and exit, and their tool buttons; with the
// routines that open, save and close the current calibration for every other command.
#include <QPointer>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qyr::link {
class TCommsForm;
}

namespace qyr::shell {

// The question a close asks about the changes the ECU never confirmed, one line each.
std::string UnsentChangesQuestion(const std::vector<std::string>& lines);

class CommandFrame;
struct ProgramState;
class WindowMenuCommands;

class FileMenuCommands
{
public:
    // frame gives the caption, the items, the dialogs' parent and the steps of the other menu
    // areas a file command runs (the View menu, the templates, the checksums, the reopen list);
    // state is the open calibration's file, identity and flags; windows closes the open
    // windows with the calibration.
    FileMenuCommands(CommandFrame& frame, ProgramState& state, WindowMenuCommands& windows);
    FileMenuCommands(const FileMenuCommands&) = delete;
    FileMenuCommands& operator=(const FileMenuCommands&) = delete;

    // Published handlers.
    void NewClick();
    void OpenClick();
    void SaveClick();
    void SaveAsClick();
    void CloseFileClick();
    void CalNameClick();
    void CompareClick();
    void ConvertClick();
    void Import1Click();
    void ExportClick();
    void Batchimport1Click();
    void PrintClick();
    void ExitClick();
    void NewToolButtonClick() { NewClick(); }
    void OpenToolButtonClick() { OpenClick(); }
    void SaveToolButtonClick() { SaveClick(); }

    // Closes the current calibration; false only when the user cancels (or, after Yes, the save
    // did not happen): the calibration then stays open and the caller stops its command.
    // Without askToSave the caller has asked already (OfferToSaveChanges).
    bool CloseCalibration(bool saveTemplate, bool askToSave = true);
    // A close is under way (it may wait in a box or a save meanwhile).
    bool Closing() const { return closing_; }
    // Asks whether to save the changed calibration and saves on Yes; false when the user
    // cancels or the save did not happen.
    bool OfferToSaveChanges();
    // Loads a calibration file into the current slot and remembers it as the last one opened.
    bool OpenCalibration(const std::string& path);
    // Save As with the dialog proposing a name; true when the file was written.
    bool SaveCalibrationAs(const std::string& proposedName);

private:
    // File > Save: into the open file, or through the dialog when it has none; true when the
    // file was written.
    bool SaveInPlace();
    // Save As, the dialog proposing the name when one is given; true when the file was written.
    bool SaveWithDialog(const std::string* proposedName);
    // The definition file the user picks for a new calibration, with its ECU type and version;
    // nothing after a cancel, or when no file is installed for the choice (said).
    struct PickedDefinition
    {
        std::string file;
        std::string type;
        std::string version;
    };
    std::optional<PickedDefinition> PickDefinition();
    // The type and version as the open calibration's identity, in the window and the header.
    void TakeIdentity(const std::string& type, const std::string& version);

    // Writes the current calibration into file; while a close keeps the edits the lost ECU
    // never confirmed, the file holds them and the image does not.
    bool WriteCalibrationFile(const std::string& file, std::string* why);

    CommandFrame& frame_;
    ProgramState& state_;
    WindowMenuCommands& windows_;
    bool closing_ = false;
    // The link whose unconfirmed edits the save a close asks for keeps; null otherwise.
    QPointer<link::TCommsForm> unsentInSave_;
};

} // namespace qyr::shell
