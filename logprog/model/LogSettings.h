#pragma once

// The log program's settings: the whole layout of its part of the settings store in one
// table, the values read at start (LoadSettings), the one-time import of older installations'
// settings, and the export and import of the "Settings" subtree as a file.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logmodel {

enum class SettingKind
{
    Integer,
    Boolean,
    Text,
    Binary,
};

// One value of the layout. A default of "" for a text means empty or absent; folder defaults
// are relative to the base folder ("Setup") or to the data folder ("Export"), marked by their
// section "Dir".
struct SettingDef
{
    const char* section;
    const char* value;
    SettingKind kind;
    int32_t number;   // default of an integer or Boolean
    const char* text; // default of a text
};

// Every value LoadSettings reads, in the order it reads them.
const std::vector<SettingDef>& SettingsLayout();
// The entry of the layout; throws std::out_of_range for a name that is not in it.
const SettingDef& SettingOf(std::string_view section, std::string_view value);

// One graph line slot: colour as 0x00BBGGRR and whether it is used.
struct LineSlot
{
    uint32_t colour = 0;
    bool used = false;
    bool operator==(const LineSlot&) const = default;
};
inline constexpr size_t LineSlotCount = 15;
inline constexpr size_t LineSlotBytes = LineSlotCount * 8;
const std::array<LineSlot, LineSlotCount>& DefaultLineColours();

struct TemplateButton
{
    int32_t icon = 0;
    std::string fileName;
    bool operator==(const TemplateButton&) const = default;
};

struct LogSettings
{
    int32_t loggerType = 3;
    int32_t comPort = 1;

    std::string programDir;
    std::string setupDir, dataDir, templatesDir, mathsDir, alarmsDir, tracksDir, exportDir;
    std::string importDir;
    // The last opened track file; the program reads it at start.
    std::string trackDef;

    bool alarmActiveOnRead = true;
    bool alarmActiveOnOpen = true;
    std::string cardMapping = "DE";
    int32_t cardActive = 0;
    bool fileNamingByDate = false;
    bool forceRadioBeacons = false;
    bool useFlash = false;

    uint32_t paperColour = 0xFFFFFF;
    uint32_t gridColour = 0xC0C0C0;
    uint32_t axisColour = 0xC0C0C0;
    uint32_t axisLabelColour = 0;
    std::array<LineSlot, LineSlotCount> lines = DefaultLineColours();

    bool absoluteTD = true;
    bool stretchDistance = false;

    int32_t tiling = 2, horV = 0, percent = 50;
    int32_t rtTiling = 2, rtHorV = 0, rtPercent = 50;
    int32_t rtComPort = 1;
    int32_t rtBaudRate = 9600;

    // Only files that exist are kept.
    std::string mathsLibrary;
    std::string alarmFile;
    std::vector<std::string> setupMru, dataMru;
    std::string setupFile;

    std::vector<TemplateButton> templates;
    std::string autoRunTemplate;
    int32_t autoRunActive = 0;
    std::vector<TemplateButton> exportTemplates;

    bool notesOnRead = true;
    bool closeOnRead = true;

    int32_t headerPos = 2;
    std::string headerLogo;
    bool headerDate = false;
    std::string headerText;

    bool mathsOnRead = true;
    bool mathsOnOpen = false;
};

// What the main window shows of the settings: menu ticks by item, the two status panels and
// the entries that depend on a setting. The main window only applies it.
struct MenuTick
{
    std::string item;
    bool checked = false;
    bool operator==(const MenuTick&) const = default;
};

struct SettingsDisplay
{
    std::vector<MenuTick> ticks;
    bool tufoEntriesVisible = false;
    bool alarmEditEnabled = false;
    bool setupActionsEnabled = false;
    std::string mathsPanel; // status panel 2
    std::string alarmPanel; // status panel 3

    // The tick of item; false when the item is not in the list.
    bool Ticked(std::string_view item) const;
    bool Lists(std::string_view item) const;
};

// The folder the standard folders are made below when none is stored: the program's folder,
// or, when nothing can be written there (an installed read-only program),
// $XDG_DATA_HOME/qyr/QyrLog (~/.local/share/qyr/QyrLog without it).
std::string SettingsBaseFolder(const std::string& programDir);

// The folder a setup file dialog opens in: the current setup's, where the user's setups are
// (the program may start on one from anywhere), else the setup folder.
std::string SetupDialogFolder(const LogSettings& settings);

// Runs ImportOldSettings, then reads every setting into the result; missing standard folders
// are made, one level each. display, when given, receives what the main window shows.
LogSettings LoadSettings(const std::string& programDir, SettingsDisplay* display = nullptr);

// Asks once (Yes, No) whether to copy the settings of older installations found in the store,
// copies them on Yes and marks the import done in every case. True when it asked.
bool ImportOldSettings();

// Config > Export Settings / Import Settings with the chosen file: the "Settings" subtree is
// saved to or restored from a settings tree file, the templates folder becomes the file's
// folder, and the outcome is shown. An import never reaches outside "Settings", and a file
// that is cut short or of another kind changes nothing. The caller reads the settings again
// after an import.
bool ExportSettings(const std::string& fileName, LogSettings& settings);
bool ImportSettings(const std::string& fileName, LogSettings& settings);

} // namespace qyr::logmodel
