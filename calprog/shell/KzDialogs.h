#pragma once

// Every open and save dialog of the calibration program. A caller names the kind of file; the
// kind fixes the dialog's folder, filter, default extension, title and initial name. The
// calibration dialogs offer one filter entry per installed ECU, start on the ECU used last,
// and show the notes of the calibration selected (open) or let the user edit them (save).
#include "calprog/model/CalibrationRef.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qyr::shell {

class General;

// The kinds of file dialog.
namespace FileKind {
inline constexpr int OpenTemplate = 0;
inline constexpr int OpenCalibration = 1;
inline constexpr int ImportMenu = 2;
inline constexpr int OpenDash = 3;
inline constexpr int OpenFirmware = 4;
inline constexpr int InstallDefinition = 5;
inline constexpr int ImportCalibration = 6;
inline constexpr int SaveCalibration = 7;
inline constexpr int SaveLog = 8;
inline constexpr int SaveInternalLog = 9;
inline constexpr int SaveTemplate = 10;
inline constexpr int ExportMenu = 11;
inline constexpr int SaveDash = 12;
inline constexpr int ExportCalibration = 13;
inline constexpr int CompareCalibration = 14;
inline constexpr int UploadCalibration = 15;
inline constexpr int OpenCalibrationOfEcu = 16;
inline constexpr int Count = 17;
} // namespace FileKind

// The dialog a kind runs: a plain open or save dialog, the save dialog with the template-button
// box, or the open and save dialogs with a notes box.
enum class DialogStyle
{
    Open,
    Save,
    Check,
    OpenNotes,
    SaveNotes,
    None,
};
DialogStyle StyleOfKind(int kind);

// Everything a kind's dialog is set up with. Texts are the program's 8-bit texts; folder and
// initialName are file-system paths.
struct KzDialogSetup
{
    DialogStyle style = DialogStyle::None;
    int folderKind = 0;
    std::string folder;
    std::string filter;
    int filterIndex = 1;
    std::string defaultExtension;
    std::string title;
    std::string initialName;
    // The notes a save dialog with notes starts with: the current calibration's.
    std::string notes;
};

// The fixed filters.
inline constexpr char MenuFilter[] = "Menu Exports|*.mxp|All Files|*.*";
inline constexpr char FirmwareFilter[] = "FIN files (*.fin)|*.fin";
inline constexpr char DefinitionFilter[] =
    "Qyrcom Initialisation Files (*.zin)|*.zin|All files (*.*)|*.*";
inline constexpr char ImportFilter[] = "All (*.zdf, *.hex, *.do)|*.zdf;*.hex;*.do|ZDF files (old "
                                       "cal files)|*.zdf|HEX files (DOS files)|*.hex|DO files "
                                       "(DOS files)|*.do";
inline constexpr char LogFilter[] = "Data Files (*.stf)|*.stf";
inline constexpr char ExportFilter[] = "Old ZDF files|*.zdf|HEX files (DOS files)|*.hex";
inline constexpr char AllCalibrationsEntry[] = "All calibrations|*.*.*.cal;*.cal;*.zdf";

// The filters built from an ECU type and version (the current definition's).
std::string TemplateFilter(const std::string& type, const std::string& version);
std::string DashFilter(const std::string& type, const std::string& version);
// Empty without a definition (empty type and version).
std::string CurrentEcuCalibrationFilter(const std::string& type, const std::string& version);
// The one entry of a 13-character identity: the 8-character type and the 5-character version.
std::string OneEcuFilter(const std::string& identity);

// One installed ECU: its type and version as the registry names them.
struct InstalledEcu
{
    std::string type;
    std::string version;
};
// The calibration filter of the installed ECUs, in their order, ending in "All calibrations".
std::string CalibrationFilterOf(const std::vector<InstalledEcu>& ecus);
// The filter index that starts a calibration dialog on lastEcu (type followed by version):
// 1 when there is none, its position + 1 among the ECUs (without regard to case), 0 when it
// is not installed.
int LastEcuIndex(const std::optional<std::string>& lastEcu, const std::vector<InstalledEcu>& ecus);

class KzDialogs
{
public:
    // Reads the installed ECUs. The dialogs of the calibration given (its type and version
    // name the titles and filters, its notes go with a save), keeping their folders in the
    // program's folder settings.
    KzDialogs(model::CalibrationRef calibration, General* folders);
    // Without a calibration, with folders of their own (no main window).
    KzDialogs();
    ~KzDialogs();
    KzDialogs(const KzDialogs&) = delete;
    KzDialogs& operator=(const KzDialogs&) = delete;

    // Sets up the dialog of the kind, runs it and keeps the chosen path in FileName. text is
    // the initial file name for kind 0 and the ECU identity (type + version) for kinds 15 and
    // 16. False after a cancel, for an unknown kind and for kind 16 without an identity
    // (nothing shown); FileName is then empty.
    bool Execute(int kind, const std::string& text = {});
    // Execute for the calibration save dialog only, text (when given) proposing the name;
    // false at once for any other kind.
    bool ExecuteSaveCalibration(int kind, const std::string& text);
    bool ExecuteWithName(const std::string& name)
    {
        return ExecuteSaveCalibration(FileKind::SaveCalibration, name);
    }

    // The set-up Execute shows for the kind; nothing for an unknown kind or kind 16 without
    // an identity. Clears the filter ECU for kinds 1 and 14, proposes the log name for 8 and 9.
    std::optional<KzDialogSetup> SetupFor(int kind, const std::string& text);

    // Rebuilds the calibration filter and the ECU list from the installed ECUs.
    void RefreshEcuFilter();
    const std::string& CalibrationFilter() const { return calibrationFilter_; }
    // Type followed by version of each entry of the calibration filter, in its order.
    const std::vector<std::string>& EcuList() const { return ecuList_; }

    // The ECU of the filter entry chosen in the last calibration dialog; empty when none was
    // chosen since kind 1 or 14 opened, or when "All calibrations" was.
    const std::string& FilterEcuType() const { return filterEcuType_; }
    const std::string& FilterVersion() const { return filterVersion_; }
    // The "Add template button" box of the last template save dialog.
    bool AddTemplateButton() const { return addTemplateButton_; }
    // After a save dialog with notes, the notes as its box held them; otherwise empty.
    std::string GetNotes() const;
    std::string NotesText() const { return GetNotes(); }

    // The path chosen by the last Execute; empty after a cancel.
    std::string FileName;

private:
    bool Run(int kind, const std::optional<KzDialogSetup>& setup);
    // The entry of the calibration filter that the user picked (1-based).
    void ChooseFilterEntry(int entry);
    General& Folders();

    std::vector<InstalledEcu> ecus_;
    std::vector<std::string> ecuList_;
    std::string calibrationFilter_;
    std::string filterEcuType_;
    std::string filterVersion_;
    bool addTemplateButton_ = true;
    std::string saveNotes_;
    DialogStyle inUse_ = DialogStyle::None;
    // Used only while the main window has not made the program's own.
    model::CalibrationRef calibration_;
    General* folders_ = nullptr;
    std::unique_ptr<General> ownFolders_;
};

} // namespace qyr::shell
