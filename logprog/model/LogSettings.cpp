/*
 * Turns the program's stored registry values into one LogSettings, and the menu ticks and panel
 * texts that go with them into a SettingsDisplay. A table of section, value name, kind and default
 * stands behind the reads: the small readers take the default from it first and let a stored value
 * replace it. LoadSettings first lets ImportOldSettings copy values from older installations,
 * since what that writes must be there before the reads begin. ExportSettings and ImportSettings
 * move the "Settings" key to and from a file, and do not refresh an already loaded LogSettings
 * beyond its templates folder.
 */
#include "logprog/model/LogSettings.h"

#include "common/core/LittleEndian.h"
#include "common/core/UserFolders.h"
#include "logprog/model/RegFunc.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryTreeFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace qyr::logmodel {

namespace fs = std::filesystem;
using os::RegistryChange;
using os::RegistryError;
using os::RegistryKind;
using os::RegistryValue;

namespace {

// The kind tells which of a row's two defaults counts: the number for Integer and Boolean (not 0
// is true), the text for Text. The Binary row gives its size in bytes as the number; its default
// content is defaultLines.
constexpr auto I = SettingKind::Integer;
constexpr auto B = SettingKind::Boolean;
constexpr auto T = SettingKind::Text;
constexpr auto Bin = SettingKind::Binary;

// The template keys "Settings\Templates\T<n>" and "Settings\ExportTemplates\T<n>" (Icon,
// FileName) are read from T0 upward until a key without "Icon"; they are not rows here.
const std::vector<SettingDef> layout = {
    {"Settings", "Import", B, 0, ""},
    {"Settings", "Logger", I, 3, ""},
    {"Settings", "COMPort", I, 1, ""},
    {"Dir", "Setup", T, 0, "Setup"},
    {"Dir", "Data", T, 0, "Data"},
    {"Dir", "Templates", T, 0, "Templates"},
    {"Dir", "Maths", T, 0, "Maths"},
    {"Dir", "Alarms", T, 0, "Alarms"},
    {"Dir", "Track", T, 0, "Tracks"},
    {"Dir", "Export", T, 0, "Export"},
    {"Dir", "Import", T, 0, ""},
    {"MRUList", "TrackDef", T, 0, ""},
    {"Alarm", "ActiveOnRead", B, 1, ""},
    {"Alarm", "ActiveOnOpen", B, 1, ""},
    {"Card", "Mapping", T, 0, "DE"},
    {"Card", "Active", I, 0, ""},
    {"Settings", "FNS", B, 0, ""},
    {"Settings", "FRB", B, 0, ""},
    {"Settings", "UseFlash", B, 0, ""},
    {"Settings\\Colours", "Paper", I, 0xFFFFFF, ""},
    {"Settings\\Colours", "Grid", I, 0xC0C0C0, ""},
    {"Settings\\Colours", "Axis", I, 0xC0C0C0, ""},
    {"Settings\\Colours", "AxisLabel", I, 0, ""},
    {"Settings\\Colours", "Lines", Bin, int32_t(LineSlotBytes), ""},
    {"Settings\\Graph", "AbsTD", B, 1, ""},
    {"Settings\\Graph", "StretchDist", B, 0, ""},
    {"vo95", "Tiling", I, 2, ""},
    {"vo95", "HorV", I, 0, ""},
    {"vo95", "Percent", I, 50, ""},
    {"vo95", "RT_Tiling", I, 2, ""},
    {"vo95", "RT_HorV", I, 0, ""},
    {"vo95", "RT_Percent", I, 50, ""},
    {"vo95", "RTCOMPort", I, 1, ""},
    {"vo95", "RTBaudRate", I, 9600, ""},
    {"Maths", "Library", T, 0, ""},
    {"Alarm", "FileName", T, 0, ""},
    {"MRUList\\Setup", "SRO1", T, 0, ""},
    {"MRUList\\Setup", "SRO2", T, 0, ""},
    {"MRUList\\Setup", "SRO3", T, 0, ""},
    {"MRUList\\Setup", "SRO4", T, 0, ""},
    {"MRUList\\Setup", "SRO5", T, 0, ""},
    {"MRUList\\Data", "DRO1", T, 0, ""},
    {"MRUList\\Data", "DRO2", T, 0, ""},
    {"MRUList\\Data", "DRO3", T, 0, ""},
    {"MRUList\\Data", "DRO4", T, 0, ""},
    {"MRUList\\Data", "DRO5", T, 0, ""},
    {"Settings\\Templates\\AutoRun", "FileName", T, 0, ""},
    {"Settings\\Templates\\AutoRun", "Active", I, 0, ""},
    {"Settings\\Config", "NOR", B, 1, ""},
    {"Settings\\Config", "COR", B, 1, ""},
    {"Settings\\Printing", "HeaderPos", I, 2, ""},
    {"Settings\\Printing", "HeaderLogo", T, 0, ""},
    {"Settings\\Printing", "HeaderDate", B, 0, ""},
    {"Settings\\Printing", "HeaderText", T, 0, ""},
    {"Maths", "OnRead", B, 1, ""},
    {"Maths", "OnOpen", B, 0, ""},
    // Written or read by other parts of the program; listed so the layout is whole.
    {"Settings", "LastRFN", T, 0, ""},
    {"Settings\\Templates\\Export1", "FileName", T, 0, ""},
    {"Settings\\Templates\\Export2", "FileName", T, 0, ""},
    {"Settings\\Templates\\Export3", "FileName", T, 0, ""},
    {"Settings\\Templates\\Export4", "FileName", T, 0, ""},
    {"Comms", "ComPort", I, 0, ""},
};

// The slots as they are when no "Lines" block is stored. ReadLines lays them out as bytes first,
// so their order here is the order of the stored block: moving a row would pair a short stored
// block with the wrong remaining slots.
const std::array<LineSlot, LineSlotCount> defaultLines = {{
    {0x0000FF, true},
    {0x008000, true},
    {0xFF0000, true},
    {0xFF00FF, true},
    {0xFFFF00, true},
    {0x00FFFF, true},
    {0x00FF00, true},
    {0x808000, true},
    {0x800080, true},
    {0x008080, true},
    {0x800000, true},
    {0x000080, true},
    {0x000000, true},
    {0x808080, false},
    {0xFFFFFF, false},
}};

// The result of RegInteger is ignored on purpose: number already holds the default, which stands
// where nothing is stored. SettingOf throws for a pair that has no row, so a setting read this way
// needs one in the table first. Bool and Text work alike.
int32_t Int(const char* section, const char* value)
{
    int32_t number = SettingOf(section, value).number;
    RegInteger(ProgramName, section, value, number, false);
    return number;
}

// The default is kept as a number in the table, so 1 becomes true and 0 false before the stored
// value is asked for.
bool Bool(const char* section, const char* value)
{
    bool flag = SettingOf(section, value).number != 0;
    RegBool(ProgramName, section, value, flag, false);
    return flag;
}

std::string Text(const char* section, const char* value)
{
    std::string text = SettingOf(section, value).text;
    RegString(ProgramName, section, value, text, false);
    return text;
}

// False for an empty path and for a folder. Passing an error code keeps a path that cannot be
// looked at from throwing; it counts as missing.
bool FileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

std::string NameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

// A stored folder is used as it is; a default one is made, one level, when missing.
std::string Folder(const char* value, const std::string& parent)
{
    std::string folder;
    // Returns before anything is created, so a stored folder that has gone missing is not made
    // again here.
    if (RegString(ProgramName, "Dir", value, folder, false))
        return folder;
    // The folder's name is the row's default text, not the value's name: "Track" under "/base"
    // gives "/base/Tracks".
    folder = parent + "/" + SettingOf("Dir", value).text;
    std::error_code error;
    // Makes the last level only, so parent has to exist. A failure is not reported: the path is
    // returned all the same, and whoever uses the folder meets the error.
    fs::create_directory(folder, error);
    return folder;
}

std::vector<TemplateButton> ReadTemplateButtons(const std::string& section)
{
    std::vector<TemplateButton> buttons;
    // A gap in the numbering ends the list: with T0, T1 and T3 stored, the loop stops at T2 and T3
    // is not read.
    for (int n = 0;; ++n) {
        const std::string key = section + "\\T" + std::to_string(n);
        // Made anew for each key, so a key without "FileName" has an empty name and is dropped
        // below, rather than taking over the name of the key before.
        TemplateButton button;
        if (!RegInteger(ProgramName, key, "Icon", button.icon, false))
            break;
        RegString(ProgramName, key, "FileName", button.fileName, false);
        // A button whose file is missing is left out but the count goes on, so a place in the list
        // is not the number in the key: with T0's file gone, T1 comes first.
        if (FileExists(button.fileName))
            buttons.push_back(button);
    }
    return buttons;
}

// Reads prefix1 to prefix5 in that order and closes the gaps: if the file of SRO1 is gone, SRO2
// becomes the front entry, which LoadSettings then takes as the current setup file.
std::vector<std::string> ReadMru(const char* section, const char* prefix)
{
    std::vector<std::string> files;
    for (int n = 1; n <= 5; ++n) {
        std::string file;
        const std::string value = prefix + std::to_string(n);
        if (RegString(ProgramName, section, value, file, false) && FileExists(file))
            files.push_back(file);
    }
    return files;
}

std::array<LineSlot, LineSlotCount> ReadLines()
{
    // A stored block fills the start of the default slots, so a short one keeps the rest.
    uint8_t bytes[LineSlotBytes];
    // Each slot takes eight bytes, the colour and then the used flag, both 32-bit little-endian:
    // slot 2 has its colour at bytes 16 to 19 and its flag at 20 to 23. The loop that reads them
    // back has to keep to the same layout.
    for (size_t i = 0; i < LineSlotCount; ++i) {
        core::StoreU32LE(&bytes[i * 8], defaultLines[i].colour);
        core::StoreU32LE(&bytes[i * 8 + 4], defaultLines[i].used ? 1 : 0);
    }
    RegBinary(ProgramName, "Settings\\Colours", "Lines", sizeof bytes, bytes, false);
    auto u32 = [&](size_t at) { return core::LoadU32LE(&bytes[at]); };
    std::array<LineSlot, LineSlotCount> lines;
    // Any flag other than 0 counts as used, not just the 1 that the defaults are written with.
    for (size_t i = 0; i < LineSlotCount; ++i)
        lines[i] = {u32(i * 8), u32(i * 8 + 4) != 0};
    return lines;
}

// The old installations the import looks for, in the order it lists and copies them.
struct OldInstallation
{
    // The name its settings are stored under, which the import question also shows.
    const char* name;
    // The section its SRO values are read from. The spelling is not the same for all: "Close
    // Setup" for Wiko, "Closed Setup" for the other two.
    const char* setupSection;
    // Whether its "Card" section's "Mapping" and "Source" are turned into the current mapping
    // letter.
    bool mapping;
    // Whether its "Coms" port is copied, to "Comms" in the current settings.
    bool port;
};

// ImportOldSettings picks these rows by index, so moving one changes which installation's values
// win.
const OldInstallation oldInstallations[] = {
    {"Vorn97", "Closed Setup", true, false},
    {"Vorn97 for Wiko", "Close Setup", true, true},
    {"Vorn97 for Sefa", "Closed Setup", false, true},
};

// A value of an old installation, checked for its kind; nothing when absent.
std::optional<RegistryValue> OldValue(const char* name, const char* section, std::string_view value,
                                      bool text)
{
    auto stored = LogRegistry().ReadValue(SectionPath(name, section), value);
    if (!stored)
        return std::nullopt;
    // A value of the wrong kind throws while the changes are still being collected. Nothing has
    // been written by then, not even the "Import" mark, so the next load tries the import again.
    if (text ? !stored->IsText() : stored->kind != RegistryKind::Integer)
        throw RegistryError("Invalid data type for '" + std::string(value) + "'");
    return stored;
}

// Only appends to changes; the registry is written later, by ImportOldSettings. A value the old
// installation lacks adds no change, so what is stored now, or was copied from an earlier
// installation, stays.
void CopyOld(const OldInstallation& old, std::vector<RegistryChange>& changes)
{
    auto write = [&](const char* section, const std::string& value, const RegistryValue& data) {
        changes.push_back(
            {RegistryChange::Action::WriteValue, SectionPath(ProgramName, section), value, data});
    };
    if (auto size = OldValue(old.name, "Card", "Card Size", false))
        write("Card", "Card Size", *size);
    // The old mapping is a row of letters and "Source" a place in it counted from 1; only the
    // letter at that place is taken over. "DEF" with source 2 gives "E", which LoadSettings later
    // doubles to "EE".
    if (old.mapping) {
        auto mapping = OldValue(old.name, "Card", "Mapping", true);
        auto source = OldValue(old.name, "Card", "Source", false);
        if (mapping && source) {
            const std::string letters = mapping->AsText();
            const int32_t at = source->AsInteger();
            // Only a slot the old mapping has; anything else keeps the current mapping.
            if (at >= 1 && size_t(at) <= letters.size())
                write("Card", "Mapping", RegistryValue::Text(letters.substr(size_t(at - 1), 1)));
        }
    }
    // File names are copied without a look at whether the files are still there; ReadMru leaves
    // out the missing ones at each load.
    for (int n = 1; n <= 5; ++n) {
        const std::string data = "DRO" + std::to_string(n);
        if (auto file = OldValue(old.name, "Closed Data", data, true))
            write("MRUList\\Data", data, *file);
        const std::string setup = "SRO" + std::to_string(n);
        if (auto file = OldValue(old.name, old.setupSection, setup, true))
            write("MRUList\\Setup", setup, *file);
    }
    if (old.port) {
        if (auto port = OldValue(old.name, "Coms", "ComPort", false))
            write("Comms", "ComPort", *port);
    }
}

} // namespace

const std::vector<SettingDef>& SettingsLayout()
{
    return layout;
}

// Compares exactly, upper and lower case included. A pair not in the table is a mistake in the
// calling code, hence an exception rather than a made-up default. The reference stays valid, as
// the table does not change.
const SettingDef& SettingOf(std::string_view section, std::string_view value)
{
    for (const auto& def : layout) {
        if (section == def.section && value == def.value)
            return def;
    }
    throw std::out_of_range("no setting " + std::string(section) + "\\" + std::string(value));
}

const std::array<LineSlot, LineSlotCount>& DefaultLineColours()
{
    return defaultLines;
}

// False both for an item listed as unticked and for one not listed at all; Lists tells the two
// apart. Items such as "COM 1" carry the number in their name, so just the chosen port is listed
// and "COM 2" is then not ticked.
bool SettingsDisplay::Ticked(std::string_view item) const
{
    for (const auto& tick : ticks) {
        if (tick.item == item)
            return tick.checked;
    }
    return false;
}

bool SettingsDisplay::Lists(std::string_view item) const
{
    for (const auto& tick : ticks) {
        if (tick.item == item)
            return true;
    }
    return false;
}

std::string SettingsBaseFolder(const std::string& programDir)
{
    return core::WritableBase(programDir, "QyrLog");
}

// The folder of the current setup file while it exists, else the setup folder from the settings.
// The check is made at each call because the folder may have gone since the settings were loaded.
std::string SetupDialogFolder(const LogSettings& settings)
{
    std::error_code error;
    if (!settings.setupFile.empty()) {
        const std::filesystem::path folder =
            std::filesystem::path(settings.setupFile).parent_path();
        // A file name without a folder has an empty parent path, which falls through to setupDir.
        if (!folder.empty() && std::filesystem::is_directory(folder, error))
            return folder.string();
    }
    return settings.setupDir;
}

// A null display is allowed; the display state is worked out all the same and dropped. An
// exception from the import or a table lookup leaves the function, with *display untouched.
LogSettings LoadSettings(const std::string& programDir, SettingsDisplay* display)
{
    // Has to come before the snapshot below: it may write values that the reads then must find,
    // and it may wait for the user's answer.
    ImportOldSettings();
    // From here on only reads, about a hundred of them.
    SettingsSnapshot snapshot;

    LogSettings s;
    SettingsDisplay shown;
    auto tick = [&](std::string item, bool checked) {
        shown.ticks.push_back({std::move(item), checked});
    };
    s.programDir = programDir;

    s.loggerType = Int("Settings", "Logger");
    tick("Logger " + std::to_string(s.loggerType), true);
    shown.tufoEntriesVisible = s.loggerType == 21;
    s.comPort = Int("Settings", "COMPort");
    tick("COM " + std::to_string(s.comPort), true);

    const std::string base = SettingsBaseFolder(programDir);
    s.setupDir = Folder("Setup", base);
    s.dataDir = Folder("Data", base);
    s.templatesDir = Folder("Templates", base);
    s.mathsDir = Folder("Maths", base);
    s.alarmsDir = Folder("Alarms", base);
    s.tracksDir = Folder("Track", base);
    // Needs dataDir set and made already, since a default export folder goes inside it:
    // "/base/Data" gives "/base/Data/Export", even where the data folder is a stored one
    // elsewhere.
    s.exportDir = Folder("Export", s.dataDir);
    // Until a file is imported the import starts among the data files, not in the program's
    // own folder.
    s.importDir = s.dataDir;
    // Read directly and not through Text, which would put the table's empty default in place of
    // the data folder.
    RegString(ProgramName, "Dir", "Import", s.importDir, false);

    s.trackDef = Text("MRUList", "TrackDef");

    s.alarmActiveOnRead = Bool("Alarm", "ActiveOnRead");
    s.alarmActiveOnOpen = Bool("Alarm", "ActiveOnOpen");
    tick("Active On &Read", s.alarmActiveOnRead);
    tick("Active On O&pen", s.alarmActiveOnOpen);

    // After the lines below the mapping has at least two letters: an empty one becomes "DE", a
    // single "E" becomes "EE", and a longer one stays as stored.
    s.cardMapping = Text("Card", "Mapping");
    // An empty mapping would leave no letter to take; it means the default.
    if (s.cardMapping.empty())
        s.cardMapping = SettingOf("Card", "Mapping").text;
    else if (s.cardMapping.size() == 1)
        s.cardMapping += s.cardMapping;
    s.cardActive = Int("Card", "Active");

    s.fileNamingByDate = Bool("Settings", "FNS");
    s.forceRadioBeacons = Bool("Settings", "FRB");
    s.useFlash = Bool("Settings", "UseFlash");
    tick("Use ATA Flash", s.useFlash);

    // Colours are stored as signed 32-bit integers; the cast keeps the bits, so a stored -1 reads
    // as 0xFFFFFFFF.
    s.paperColour = uint32_t(Int("Settings\\Colours", "Paper"));
    s.gridColour = uint32_t(Int("Settings\\Colours", "Grid"));
    s.axisColour = uint32_t(Int("Settings\\Colours", "Axis"));
    s.axisLabelColour = uint32_t(Int("Settings\\Colours", "AxisLabel"));
    s.lines = ReadLines();

    s.absoluteTD = Bool("Settings\\Graph", "AbsTD");
    s.stretchDistance = Bool("Settings\\Graph", "StretchDist");
    tick("Show Absolute t/D", s.absoluteTD);
    tick("Stretch Distance", s.stretchDistance);

    s.tiling = Int("vo95", "Tiling");
    s.horV = Int("vo95", "HorV");
    s.percent = Int("vo95", "Percent");
    s.rtTiling = Int("vo95", "RT_Tiling");
    s.rtHorV = Int("vo95", "RT_HorV");
    s.rtPercent = Int("vo95", "RT_Percent");
    s.rtComPort = Int("vo95", "RTCOMPort");
    tick("Real-time Port " + std::to_string(s.rtComPort), true);
    s.rtBaudRate = Int("vo95", "RTBaudRate");
    tick("Baud Rate " + std::to_string(s.rtBaudRate), true);

    // The files of the last session count only while they exist.
    s.mathsLibrary = Text("Maths", "Library");
    if (!FileExists(s.mathsLibrary))
        s.mathsLibrary.clear();
    // Follows the check above, so the panel does not name a library whose file is gone. The alarm
    // panel and its edit state below depend on the same order.
    shown.mathsPanel = s.mathsLibrary.empty() ? "No Maths" : "Maths - " + NameOf(s.mathsLibrary);
    s.alarmFile = Text("Alarm", "FileName");
    if (!FileExists(s.alarmFile))
        s.alarmFile.clear();
    shown.alarmEditEnabled = !s.alarmFile.empty();
    shown.alarmPanel = s.alarmFile.empty() ? "No Alarms" : "Alarm - " + NameOf(s.alarmFile);
    s.setupMru = ReadMru("MRUList\\Setup", "SRO");
    s.dataMru = ReadMru("MRUList\\Data", "DRO");
    s.setupFile = s.setupMru.empty() ? std::string() : s.setupMru.front();
    shown.setupActionsEnabled = !s.setupFile.empty();

    s.templates = ReadTemplateButtons("Settings\\Templates");

    s.autoRunTemplate = Text("Settings\\Templates\\AutoRun", "FileName");
    // The "Active" value is read only when the template file exists. Without the file the setting
    // counts as 0, though the stored value is left as it is.
    if (FileExists(s.autoRunTemplate)) {
        s.autoRunActive = Int("Settings\\Templates\\AutoRun", "Active");
    } else {
        s.autoRunTemplate.clear();
        s.autoRunActive = 0;
    }

    s.exportTemplates = ReadTemplateButtons("Settings\\ExportTemplates");

    s.notesOnRead = Bool("Settings\\Config", "NOR");
    s.closeOnRead = Bool("Settings\\Config", "COR");
    tick("&Notes On Read", s.notesOnRead);
    tick("&Close On Read", s.closeOnRead);

    s.headerPos = Int("Settings\\Printing", "HeaderPos");
    s.headerLogo = Text("Settings\\Printing", "HeaderLogo");
    s.headerDate = Bool("Settings\\Printing", "HeaderDate");
    s.headerText = Text("Settings\\Printing", "HeaderText");

    s.mathsOnRead = Bool("Maths", "OnRead");
    s.mathsOnOpen = Bool("Maths", "OnOpen");
    tick("Calculate On Read", s.mathsOnRead);
    tick("Calculate On Open", s.mathsOnOpen);

    // Handed over as the last step, so the caller gets either the complete display state or, after
    // an exception, none of it.
    if (display)
        *display = std::move(shown);
    return s;
}

// True when the question was shown, whatever the answer was; false when the import was settled
// before or no old installation was found.
bool ImportOldSettings()
{
    // What matters is that the value exists, not what it holds, so a stored 0 keeps the question
    // away as well.
    if (RegValueExists(ProgramName, "Settings", "Import"))
        return false;
    // Listed in the order the question names them.
    static const char* const listed[] = {"Vorn97", "Vorn97 for Wiko", "Vorn97 for Sefa"};
    std::string list;
    for (const char* name : listed) {
        // An old installation counts as found when it has a "VerNum" text; each adds one line to
        // the question, its name followed by " v" and that text.
        if (auto version = OldValue(name, "Version", "VerNum", true))
            list += "\n" + std::string(name) + " v" + version->AsText();
    }
    std::vector<RegistryChange> changes;
    const bool asked = !list.empty();
    if (asked) {
        const std::string question =
            "The following previous installations have been found: " + list +
            "\n\nImport settings into " + ProgramName + "?";
        if (os::ShowMessage(question, "Confirm", os::MsgIcon::Question, os::MsgButtons::YesNo) ==
            os::MsgAnswer::Yes) {
            // Later copies overwrite earlier ones: Wiko, then Sefa, then Vorn97.
            CopyOld(oldInstallations[1], changes);
            CopyOld(oldInstallations[2], changes);
            // Being last, it wins wherever several installations have the same value. Values it
            // lacks stay from the others, so a recent-file list can end up mixed: DRO1 from Vorn97
            // and DRO2 from Sefa.
            CopyOld(oldInstallations[0], changes);
        }
    }
    // Written after a No and when nothing was found too, otherwise the search would run at each
    // load. It goes into the same batch as the copied values.
    changes.push_back({RegistryChange::Action::WriteValue, SectionPath(ProgramName, "Settings"),
                       "Import", RegistryValue::Integer(1)});
    LogRegistry().WriteBatch(changes);
    return asked;
}

namespace {

// A settings file holds the "Settings" key; a tree saved from any other key would put that
// key's values where the settings belong.
void RefuseAnotherKeysTree(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return; // the restore says why it cannot read the file
    // The extra parentheses round the first argument keep this from being parsed as the
    // declaration of a function.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    os::RegistryTree tree;
    std::string error;
    if (!os::DecodeRegistryTree(bytes.data(), bytes.size(), tree, error))
        return; // as above
    // ImportSettings calls this before it restores, so the exception leaves the stored settings as
    // they were; its text ends up in the error box.
    if (!os::RegistryNamesEqual(tree.name, "Settings"))
        throw std::runtime_error("the file holds the key \"" + tree.name + "\", not \"Settings\"");
}

} // namespace

// Saves what the registry holds, not the fields of settings, so a change made only in memory is
// not in the file. Sections beside "Settings", such as "Dir", "MRUList" and "vo95", are not part
// of it.
bool ExportSettings(const std::string& fileName, LogSettings& settings)
{
    // Set before the save is tried, so the chosen folder is kept even when the save fails. It
    // changes in memory only; "Dir" is not written here.
    settings.templatesDir = fs::path(fileName).parent_path().string();
    try {
        os::Registry& store = LogRegistry();
        const std::string key = SectionPath(ProgramName, "Settings");
        store.OpenKey(key, true);
        store.SaveTree(key, fileName);
    } catch (const std::exception&) {
        os::ShowMessage("Error saving settings.", "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
        return false;
    }
    os::ShowMessage("Settings saved.", "Information", os::MsgIcon::Information, os::MsgButtons::Ok);
    return true;
}

// The restored values go to the registry. Apart from templatesDir, settings still holds the old
// ones afterwards, so the caller has to run LoadSettings again to see them.
bool ImportSettings(const std::string& fileName, LogSettings& settings)
{
    settings.templatesDir = fs::path(fileName).parent_path().string();
    try {
        // Has to stand before the restore, which would put another key's values under "Settings".
        // A file it cannot read or decode passes, and RestoreTree then reports the reason.
        RefuseAnotherKeysTree(fileName);
        LogRegistry().RestoreTree(SectionPath(ProgramName, "Settings"), fileName);
    } catch (const std::exception& e) {
        os::ShowMessage(std::string("Error importing settings: ") + e.what(), "Error",
                        os::MsgIcon::Error, os::MsgButtons::Ok);
        return false;
    }
    os::ShowMessage("Settings imported.", "Information", os::MsgIcon::Information,
                    os::MsgButtons::Ok);
    return true;
}

} // namespace qyr::logmodel
