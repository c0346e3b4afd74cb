/*
 * Runs the program's file dialogs, one for each file kind, from a single table. SetupFor turns a
 * kind and the caller's text into a complete setup, taking in the current definition, the standard
 * folder, the stored last ECU and the main window's state; Run then shows the dialog with the
 * panel its style asks for and leaves the result in FileName. The installed ECUs are held as a
 * list beside the filter text built from it, and the two must stay in step because a filter
 * entry's number is used as a position in the list.
 */
#include "calprog/shell/KzDialogs.h"

#include "calprog/files/InstalledEcus.h"
#include "calprog/shell/AddDlg.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <functional>
#include <string>

namespace qyr::shell {

// The program's own files this code reads and writes.
using namespace files;

namespace {

namespace Layout = qyr::model::RegLayout;

// An ECU identity is 13 bytes: the type in bytes 0 to 7 and the version in bytes 8 to 12, each
// padded with NULs when shorter.
constexpr size_t TypeLength = 8;
constexpr size_t VersionLength = 5;

// Paths are the file system's bytes; texts are the program's 8-bit texts.
QString PathToQ(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathFromQ(const QString& path)
{
    // The reverse of PathToQ, so a chosen path goes back to the bytes the file system uses.
    return QFile::encodeName(path).toStdString();
}

std::string WithoutNuls(std::string text)
{
    // Closes the gaps between padded fields: "ECU1" with four NULs and "V2" with three becomes
    // "ECU1V2", the form LastEcuIndex compares.
    std::erase(text, '\0');
    return text;
}

// The text of a fixed field: up to its first NUL.
std::string FieldText(const std::string& text, size_t offset, size_t length)
{
    // substr throws when the offset lies beyond the end. An identity that stops within its type
    // therefore gives an empty version instead.
    if (offset >= text.size())
        return {};
    std::string field = text.substr(offset, length);
    return field.substr(0, field.find('\0'));
}

std::string NamePart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A registry name that can stand in a filter: a key name a definition could give, and
// neither of the filter's separators.
bool FitsFilter(const std::string& name)
{
    // A "|" inside a name would split its entry and shift the number of every entry after it.
    return qyr::model::IsSafeEcuTypeKey(name) && name.find_first_of("|;") == std::string::npos;
}

std::vector<InstalledEcu> ReadInstalledEcus()
{
    // Types and versions come sorted without regard to case, so entry k of the filter is
    // always ECU k of the list.
    std::vector<InstalledEcu> ecus;
    for (const InstalledType& installed : ReadInstalledTypes(false)) {
        // Names left out here are missing from the list as well as from the filter, which keeps
        // their numbering equal.
        if (!FitsFilter(installed.type))
            continue;
        for (const std::string& version : installed.versions) {
            if (FitsFilter(version))
                ecus.push_back({installed.type, version});
        }
    }
    return ecus;
}

// Where a kind's filter comes from: a fixed text, or built from the ECUs.
enum class FilterFrom
{
    Fixed,
    Templates,     // of the current definition's type and version
    Dashes,        // of the current definition's type and version
    InstalledEcus, // one entry per installed ECU
    CurrentEcu,    // the current definition's calibrations
    OneEcu,        // the ECU the caller names
};

// What each kind's dialog shows, by kind; the initial names and the few filters and titles that
// depend on the caller or the main window are set in SetupFor.
struct KindSetup
{
    DialogStyle style;
    int folderKind;
    FilterFrom filterFrom;
    const char* fixedFilter;
    const char* defaultExtension;
    const char* title;
};

// Indexed directly by kind, so the rows must stand in the order of the FileKind numbers. A row
// left out at the end would be filled with zeros and null pointers without a compile error.
constexpr KindSetup KindTable[FileKind::Count] = {
    // OpenTemplate
    {DialogStyle::Open, FolderKind::Templates, FilterFrom::Templates, "", "*.ztp", "Open Template"},
    // OpenCalibration
    {DialogStyle::OpenNotes, FolderKind::Calibrations, FilterFrom::InstalledEcus, "", "*.cal",
     "Open Calibration"},
    // ImportMenu
    {DialogStyle::Open, FolderKind::ImportExport, FilterFrom::Fixed, MenuFilter, "*.mxp",
     "Import Menu"},
    // OpenDash
    {DialogStyle::Open, FolderKind::Dashboards, FilterFrom::Dashes, "", "*.dsh", "Open Dash"},
    // OpenFirmware
    {DialogStyle::Open, FolderKind::Firmware, FilterFrom::Fixed, FirmwareFilter, "*.fin",
     "Open FIN file to program"},
    // InstallDefinition
    {DialogStyle::Open, FolderKind::Definitions, FilterFrom::Fixed, DefinitionFilter, "*.zin",
     "Open ZIN file to install"},
    // ImportCalibration
    {DialogStyle::Open, FolderKind::ImportExport, FilterFrom::Fixed, ImportFilter, "*.zdf",
     "Import Calibration"},
    // SaveCalibration
    {DialogStyle::SaveNotes, FolderKind::Calibrations, FilterFrom::CurrentEcu, "", "*.cal",
     "Save Calibration"},
    // SaveLog
    {DialogStyle::Save, FolderKind::Logs, FilterFrom::Fixed, LogFilter, "*.stf", "Save Log File"},
    // SaveInternalLog
    {DialogStyle::Save, FolderKind::Logs, FilterFrom::Fixed, LogFilter, "*.stf", "Save Log File"},
    // SaveTemplate
    {DialogStyle::Check, FolderKind::Templates, FilterFrom::Templates, "", "*.ztp",
     "Save Template"},
    // ExportMenu: its title names the type
    {DialogStyle::Save, FolderKind::ImportExport, FilterFrom::Fixed, MenuFilter, "*.mxp", ""},
    // SaveDash
    {DialogStyle::Save, FolderKind::Dashboards, FilterFrom::Dashes, "", "*.dsh", "Save Dash"},
    // ExportCalibration
    {DialogStyle::SaveNotes, FolderKind::ImportExport, FilterFrom::Fixed, ExportFilter, "*.zdf",
     "Export Calibration"},
    // CompareCalibration
    {DialogStyle::OpenNotes, FolderKind::Calibrations, FilterFrom::InstalledEcus, "", "*.cal",
     "Compare calibration"},
    // UploadCalibration
    {DialogStyle::OpenNotes, FolderKind::Calibrations, FilterFrom::OneEcu, "", "*.cal",
     "Upload Calibration"},
    // OpenCalibrationOfEcu
    {DialogStyle::OpenNotes, FolderKind::Calibrations, FilterFrom::OneEcu, "", "*.cal",
     "Open Calibration"},
};

qyr::ui::FileDialog::Mode ModeOf(DialogStyle style)
{
    // With every style listed and no default, a compiler can warn when a new style is not handled
    // here.
    switch (style) {
    case DialogStyle::Save:
    case DialogStyle::Check:
    case DialogStyle::SaveNotes:
        return qyr::ui::FileDialog::Mode::Save;
    case DialogStyle::Open:
    case DialogStyle::OpenNotes:
    case DialogStyle::None:
        break;
    }
    return qyr::ui::FileDialog::Mode::Open;
}

} // namespace

DialogStyle StyleOfKind(int kind)
{
    // Checked before the table is indexed. The None returned for an unknown kind makes SetupFor
    // give no setup, and Run then shows no dialog.
    if (kind < 0 || kind >= FileKind::Count)
        return DialogStyle::None;
    return KindTable[kind].style;
}

std::string TemplateFilter(const std::string& type, const std::string& version)
{
    // Captions and patterns alternate, parted by "|". Type "ECU1" and version "V2" give "ECU1 V2
    // Templates|*.ECU1.V2.ztp|All ECU1 Versions|*.ECU1.*.ztp|All templates|*.ztp", from the
    // narrowest choice to the widest.
    return type + " " + version + " Templates" + "|*." + type + "." + version + ".ztp|" + "All " +
           type + " Versions" + "|*." + type + ".*.ztp|" + "All templates" + "|*.ztp";
}

std::string DashFilter(const std::string& type, const std::string& version)
{
    // The last pattern asks for two more dots before the extension: "race.ECU1.V2.dsh" matches,
    // "race.dsh" does not.
    return type + " " + version + " Dashboards" + "|*." + type + "." + version + ".dsh|" + "All " +
           type + " Versions" + "|*." + type + ".*.dsh|" + "All dashboards" + "|*.*.*.dsh";
}

std::string CurrentEcuCalibrationFilter(const std::string& type, const std::string& version)
{
    // Without a definition there is no ECU to filter by, so the filter stays empty.
    if (type.empty() && version.empty())
        return {};
    return type + version + " Calibrations|*." + version + ".cal";
}

std::string OneEcuFilter(const std::string& identity)
{
    // "ECU1" with four NULs followed by "V2" with three gives "ECU1V2 Calibrations|*.V2.cal". The
    // type shows only in the caption; the pattern tests the version alone.
    const std::string type = FieldText(identity, 0, TypeLength);
    const std::string version = FieldText(identity, TypeLength, VersionLength);
    return type + version + " Calibrations|*." + version + ".cal";
}

std::string CalibrationFilterOf(const std::vector<InstalledEcu>& ecus)
{
    std::string filter;
    // Each entry ends with its own "|", so the closing entry can follow directly, even when there
    // are no ECUs. With two ECUs it is entry 3.
    for (const InstalledEcu& ecu : ecus)
        filter += ecu.type + " " + ecu.version + " Calibrations" + "|*." + ecu.version + ".cal|";
    return filter + AllCalibrationsEntry;
}

int LastEcuIndex(const std::optional<std::string>& lastEcu, const std::vector<InstalledEcu>& ecus)
{
    // Entries count from 1. Nothing stored selects the first; a stored ECU at list position 1
    // gives 2; a stored ECU that is no longer installed gives 0.
    if (!lastEcu)
        return 1;
    // Stored as the 13-byte identity, whose fields may end early in NULs.
    const std::string wanted = WithoutNuls(*lastEcu);
    for (size_t i = 0; i < ecus.size(); ++i) {
        if (SameNoCase(ecus[i].type + ecus[i].version, wanted))
            return int(i) + 1;
    }
    return 0;
}

KzDialogs::KzDialogs(model::CalibrationRef calibration, General* folders)
    : calibration_(calibration), folders_(folders)
{
    RefreshEcuFilter();
}

KzDialogs::KzDialogs() : KzDialogs({}, nullptr)
{}

// Defined here, where General is a complete type, as the owned folders' unique_ptr needs that to
// delete it.
KzDialogs::~KzDialogs() = default;

void KzDialogs::RefreshEcuFilter()
{
    // The list, the joined names and the filter text are rebuilt together. Replacing one alone
    // would make filter entries point to the wrong ECU.
    ecus_ = ReadInstalledEcus();
    ecuList_.clear();
    for (const InstalledEcu& ecu : ecus_)
        ecuList_.push_back(ecu.type + ecu.version);
    calibrationFilter_ = CalibrationFilterOf(ecus_);
}

General& KzDialogs::Folders()
{
    // Folders passed in come first. Otherwise a General is made at the first need and kept for
    // later calls.
    if (folders_)
        return *folders_;
    if (!ownFolders_)
        ownFolders_ = std::make_unique<General>();
    return *ownFolders_;
}

std::string KzDialogs::GetNotes() const
{
    // Notes belong to the dialog run last, and only when its style lets the user write them; after
    // any other style the text is empty.
    return inUse_ == DialogStyle::SaveNotes ? saveNotes_ : std::string();
}

void KzDialogs::ChooseFilterEntry(int entry)
{
    // Cleared first, so that an entry which is no ECU leaves no earlier choice behind.
    filterEcuType_.clear();
    filterVersion_.clear();
    // The entry after the ECUs' is "All calibrations".
    if (entry < 1 || size_t(entry) > ecus_.size())
        return;
    // Entry 2 is ecus_[1], since filter entries count from 1.
    filterEcuType_ = ecus_[size_t(entry) - 1].type.substr(0, TypeLength);
    filterVersion_ = ecus_[size_t(entry) - 1].version.substr(0, VersionLength);
}

std::optional<KzDialogSetup> KzDialogs::SetupFor(int kind, const std::string& text)
{
    KzDialogSetup setup;
    setup.style = StyleOfKind(kind);
    if (setup.style == DialogStyle::None)
        return std::nullopt;
    // This kind has no other source for its ECU, whereas an upload without text can take the
    // connected one.
    if (kind == FileKind::OpenCalibrationOfEcu && text.empty())
        return std::nullopt;

    const qyr::model::Ini<qyr::model::Stdcom>* definition = calibration_.Definition();
    const std::string type = definition ? definition->EcuType() : "";
    const std::string version = definition ? definition->EcuVersion() : "";
    // May be null, so each use below tests it first.
    TMainForm* mainForm = MainForm();

    const KindSetup& row = KindTable[kind];
    setup.folderKind = row.folderKind;
    setup.folder = Folders().GetFolder(setup.folderKind);
    setup.defaultExtension = row.defaultExtension;
    setup.title = row.title;
    switch (row.filterFrom) {
    case FilterFrom::Fixed:
        setup.filter = row.fixedFilter;
        break;
    case FilterFrom::Templates:
        setup.filter = TemplateFilter(type, version);
        break;
    case FilterFrom::Dashes:
        setup.filter = DashFilter(type, version);
        break;
    case FilterFrom::InstalledEcus: {
        // The choice of an earlier dialog must not pass for one made in this dialog; it is set
        // again when the user picks a filter entry.
        filterEcuType_.clear();
        filterVersion_.clear();
        setup.filter = calibrationFilter_;
        std::string lastEcu;
        qyr::model::RegFunc reg(qyr::model::BaseKey);
        const bool stored = reg.ReadWriteString(Layout::Defaults, Layout::LastECU, false, &lastEcu);
        // Passing nothing keeps "never stored" apart from "stored but not installed", which give
        // different entries.
        setup.filterIndex = LastEcuIndex(stored ? std::optional(lastEcu) : std::nullopt, ecus_);
        break;
    }
    case FilterFrom::CurrentEcu:
        setup.filter = CurrentEcuCalibrationFilter(type, version);
        break;
    case FilterFrom::OneEcu:
        // Upload falls back to the connected ECU when the caller names none.
        setup.filter =
            OneEcuFilter(!text.empty() || kind != FileKind::UploadCalibration
                             ? text
                             : (mainForm ? mainForm->State().ConnectedEcuIdentity : std::string()));
        break;
    }

    switch (kind) {
    case FileKind::OpenTemplate:
        setup.initialName = NamePart(text);
        break;
    case FileKind::SaveCalibration:
        // The work map is the program's own file, never a name to save a calibration under.
        if (mainForm) {
            const std::string current = mainForm->State().CurrentFileName.data();
            if (current != mainForm->State().WorkMapName())
                setup.initialName = NamePart(current);
        }
        break;
    case FileKind::SaveLog:
    case FileKind::SaveInternalLog:
        // Asking for the name also stores it as the last one given out, so a dialog the user
        // cancels still uses up a number of the series.
        setup.initialName = Folders().ProposeLogFileName();
        break;
    case FileKind::ExportMenu:
        setup.title = "Export " + type + " Menu";
        break;
    default:
        break;
    }
    // The notes already in the calibration are the starting text for the user to edit.
    if (setup.style == DialogStyle::SaveNotes && calibration_.Image())
        setup.notes = calibration_.Image()->Notes();
    return setup;
}

bool KzDialogs::Execute(int kind, const std::string& text)
{
    return Run(kind, SetupFor(kind, text));
}

bool KzDialogs::ExecuteSaveCalibration(int kind, const std::string& text)
{
    // Any other kind is refused without a dialog, and FileName is emptied so that no earlier
    // choice is taken for this one.
    if (kind != FileKind::SaveCalibration) {
        FileName.clear();
        return false;
    }
    std::optional<KzDialogSetup> setup = SetupFor(kind, text);
    // The caller's name replaces the one SetupFor took from the current file; an empty text leaves
    // that in place.
    if (setup && !text.empty())
        setup->initialName = NamePart(text);
    return Run(kind, setup);
}

bool KzDialogs::Run(int kind, const std::optional<KzDialogSetup>& setup)
{
    // Results are cleared before anything can fail, so FileName is empty after a refused setup or
    // a cancelled dialog.
    FileName.clear();
    saveNotes_.clear();
    inUse_ = setup ? setup->style : DialogStyle::None;
    if (!setup)
        return false;

    qyr::ui::FileDialog dialog(ModeOf(setup->style));
    dialog.SetFolder(PathToQ(setup->folder));
    dialog.SetTitle(qyr::ui::ToQString(setup->title));
    dialog.SetFilter(qyr::ui::ToQString(setup->filter));
    dialog.SetFilterIndex(setup->filterIndex);
    dialog.SetDefaultExtension(qyr::ui::ToQString(setup->defaultExtension));
    dialog.SetFileName(PathToQ(setup->initialName));
    // Must be set before the dialog runs, because the save panel is given this member when it is
    // built.
    saveNotes_ = setup->notes;

    const bool choosesEcu =
        kind == FileKind::OpenCalibration || kind == FileKind::CompareCalibration;
    // Kept in a local because the filter handler refers to it while the dialog is open; it must
    // outlive the Execute call below.
    const std::string calibrations =
        choosesEcu ? Folders().GetFolder(FolderKind::Calibrations) : std::string();
    // Only registered here. The lambda holds references to locals of this function, which is sound
    // because the dialog runs and ends within it.
    dialog.SetExtraWidgets([&](QFileDialog& shown) {
        // Patterns match without regard to case: "*.cal" shows "TRACK.CAL" too.
        shown.setFilter(shown.filter() & ~QDir::CaseSensitive);
        switch (setup->style) {
        case DialogStyle::OpenNotes: {
            std::function<void(int)> chosen;
            // For the other kinds with a notes panel the handler stays empty, as their filter
            // names a single ECU.
            if (choosesEcu) {
                chosen = [this, &shown, &calibrations](int entry) {
                    // Picking an ECU records it and also leads back to the calibration folder,
                    // wherever the user had browsed.
                    ChooseFilterEntry(entry);
                    shown.setDirectory(PathToQ(calibrations));
                };
            }
            AddOpenNotesPanel(shown, &TMainForm::CalibrationFileNotes, std::move(chosen));
            break;
        }
        case DialogStyle::SaveNotes:
            AddSaveNotesPanel(shown, saveNotes_);
            break;
        case DialogStyle::Check:
            AddCheckPanel(shown, addTemplateButton_);
            break;
        case DialogStyle::Open:
        case DialogStyle::Save:
        case DialogStyle::None:
            break;
        }
    });

    // Over the window that asked: a modal form when one is open, else the main window.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = MainForm();
    if (!dialog.Execute(owner))
        return false;
    FileName = PathFromQ(dialog.FileName());
    return true;
}

} // namespace qyr::shell
