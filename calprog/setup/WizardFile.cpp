/*
 * Reads set-up wizards from a file and compares or applies them by name. The file is a tree of ECU
 * types, wizards and configurations, walked with the single cursor of a library session, so
 * helpers must leave the cursor where they found it or the caller must start from the root. Open
 * has to succeed before wizards can be read. The resulting configurations are plain data:
 * ConfigurationMatches checks one against an image, and PlanWizardWrites lists the raw values to
 * store, both skipping entries the definition doesn't know.
 */
#include "calprog/setup/WizardFile.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/MessageCaption.h"
#include "common/core/LittleEndian.h"
#include "platform/os/MessageBox.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qyr::setup {

namespace {

using model::Stdcom;

constexpr uint16_t EcuTypeItem = 176;
constexpr uint16_t WizardItem = 177;
constexpr uint16_t ConfigurationItem = 178;
constexpr uint16_t OptionItem = 179;
constexpr uint16_t TableItem = 128;
constexpr uint16_t MapItem = 129;
// Tables and maps use the same item number for their cells; what a cell holds depends on the
// parent that is open.
constexpr uint16_t CellItem = 110;
constexpr uint16_t NotesItem = 138;

constexpr uint16_t NameId = 1002;
constexpr uint16_t RawId = 1089;
constexpr uint16_t NotesId = 1135;
constexpr uint16_t RowId = 1167;
constexpr uint16_t ColumnId = 1168;

// The bits of a raw value that the item holds.
int Width(const model::ComType<Stdcom>& item)
{
    // A bit field compares on its mask, within the low byte. Other items compare on 8 or 16 bits,
    // depending on their size.
    if (item.IsBitField())
        return item.Mask() & 0xFF;
    return item.IsWord() ? 0xFFFF : 0xFF;
}

bool Same(const model::ComType<Stdcom>& item, int setting, int stored)
{
    // Both sides are cut to the bits the item holds, so a setting of 0xFFFF equals a stored 0xFF
    // on a byte item but not on a word.
    const int width = Width(item);
    return (setting & width) == (stored & width);
}

// The map cell's place, when the entry names one inside the map.
std::optional<std::pair<int, int>> MapPlace(const WizardMapCell& cell,
                                            const model::Map<Stdcom>& map)
{
    // A cell needs row, column and value; one without any of them has no place.
    if (!cell.row || !cell.column || !cell.raw)
        return std::nullopt;
    // The file counts from 1 and the map from 0, with the column as x: row 1, column 3 becomes {2,
    // 0}. A stored 0 turns into -1 and is refused below.
    const int x = int(*cell.column) - 1;
    const int y = int(*cell.row) - 1;
    if (x < 0 || x >= map.XCount() || y < 0 || y >= map.YCount())
        return std::nullopt;
    return std::pair{x, y};
}

} // namespace

const char* WizardOutcomeText(WizardOutcome outcome)
{
    switch (outcome) {
    case WizardOutcome::MissingFile:
        return "Cannot find wizard file";
    case WizardOutcome::Invalid:
        return "The wizard file is invalid";
    case WizardOutcome::NoEcuTypes:
        return "No ECU types are defined in wizard file";
    case WizardOutcome::NoWizards:
        return "No Wizards are defined in the wizard file";
    case WizardOutcome::WizardNotFound:
        return "The selected wizard cannot be found in the wizard file";
    // Ready, EcuTypeAbsent and NoConfigurations end up here: they have no message.
    default:
        return "";
    }
}

std::string WizardName(std::string caption)
{
    // Removes each '&', as used in menu captions to mark the shortcut letter: "&Fuel" becomes
    // "Fuel". A doubled one disappears as well.
    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
    return caption;
}

WizardFile::WizardFile(model::DLLInterface& dll) : dll_(dll)
{}

WizardFile::~WizardFile()
{
    // Tests the handle and not open_, so a session that was handed out by a failed open is closed
    // too. The library object has to outlive this one.
    if (session_ >= 0) {
        model::DLLInterface::QuietScope quiet;
        dll_.CloseSession(session_);
    }
}

WizardOutcome WizardFile::Open(const std::string& path)
{
    std::error_code error;
    // The error_code form doesn't throw for a path that can't be examined; such a path counts as
    // missing.
    if (!std::filesystem::is_regular_file(path, error))
        return WizardOutcome::MissingFile;
    model::DLLInterface::QuietScope quiet;
    int32_t session = -1;
    const bool opened = dll_.OpenSession(path, &session);
    // Stored before the result is looked at, so that the destructor can close whatever handle was
    // given. Open is for one call per object, as there is room for one handle.
    session_ = session;
    if (!opened)
        return WizardOutcome::Invalid;
    open_ = true;
    return WizardOutcome::Ready;
}

std::optional<uint16_t> WizardFile::U16(uint16_t id)
{
    int32_t size = 0;
    uint8_t bytes[2] = {};
    // The size is checked before the value is fetched into the two bytes; a value of another size
    // counts as absent. The bytes 34 12 give 0x1234.
    if (!dll_.GetValSize(id, &size, session_) || size != 2 || !dll_.GetValue(id, bytes, session_))
        return std::nullopt;
    return core::LoadU16LE(bytes);
}

// A 32-bit value of which the low 16 bits count.
std::optional<uint16_t> WizardFile::Low16(uint16_t id)
{
    int32_t size = 0;
    uint8_t bytes[4] = {};
    // Four bytes must be there although two are used: 03 00 01 00 gives 3, and the upper half is
    // ignored.
    if (!dll_.GetValSize(id, &size, session_) || size != 4 || !dll_.GetValue(id, bytes, session_))
        return std::nullopt;
    return core::LoadU16LE(bytes);
}

std::string WizardFile::Name()
{
    std::string name;
    // An item without a readable name is called "Error" and stays in the lists, so callers need no
    // failure path for names.
    if (!dll_.GetText(NameId, name, session_))
        return "Error";
    return name;
}

// Gives the index of the first match, -1 when the type isn't listed, and -2 when there are no
// types to search. The cursor may be left inside a type, so callers return to the root before
// opening anything.
int WizardFile::FindEcuType(const std::string& ecuType)
{
    uint16_t count = 0;
    if (!dll_.GotoRoot(session_) || !dll_.GetItemCount(EcuTypeItem, &count, session_) || count == 0)
        return -2;
    for (int i = 0; i < count; ++i) {
        // Returning to the root closes the type opened in the round before, which is why there is
        // no CloseItem here.
        if (!dll_.GotoRoot(session_) || !dll_.OpenItem(EcuTypeItem, i, session_))
            continue;
        // The definition's type is 8 characters at most; the file's text must be the same.
        if (Name() == ecuType)
            return i;
    }
    return -1;
}

// Expects the cursor on an open configuration and leaves it there: an item opened here is closed
// again before the next one is tried.
WizardConfiguration WizardFile::ReadConfiguration()
{
    WizardConfiguration configuration;
    configuration.name = Name();
    uint16_t count = 0;
    if (dll_.GetItemCount(OptionItem, &count, session_))
        for (int i = 0; i < count; ++i) {
            if (!dll_.OpenItem(OptionItem, i, session_))
                continue;
            // An option without a readable value is kept with an empty one, and is skipped when
            // the configuration is compared or applied.
            configuration.options.push_back({Name(), U16(RawId)});
            dll_.CloseItem(session_);
        }
    if (dll_.GetItemCount(TableItem, &count, session_))
        for (int i = 0; i < count; ++i) {
            if (!dll_.OpenItem(TableItem, i, session_))
                continue;
            WizardTableSetting table{Name(), {}};
            uint16_t cells = 0;
            if (dll_.GetItemCount(CellItem, &cells, session_))
                for (int j = 0; j < cells; ++j) {
                    if (!dll_.OpenItem(CellItem, j, session_)) {
                        // Table cells are known by their order alone, so one that can't be opened
                        // keeps an empty place. Without it, a fault in cell 2 would move cell 3
                        // and the rest down by one.
                        table.cells.push_back(std::nullopt);
                        continue;
                    }
                    table.cells.push_back(U16(RawId));
                    dll_.CloseItem(session_);
                }
            configuration.tables.push_back(std::move(table));
            dll_.CloseItem(session_);
        }
    if (dll_.GetItemCount(MapItem, &count, session_))
        for (int i = 0; i < count; ++i) {
            if (!dll_.OpenItem(MapItem, i, session_))
                continue;
            WizardMapSetting map{Name(), {}};
            uint16_t cells = 0;
            if (dll_.GetItemCount(CellItem, &cells, session_))
                for (int j = 0; j < cells; ++j) {
                    // Map cells carry their own row and column, so one that can't be opened can be
                    // left out without moving the others.
                    if (!dll_.OpenItem(CellItem, j, session_))
                        continue;
                    map.cells.push_back({Low16(RowId), Low16(ColumnId), U16(RawId)});
                    dll_.CloseItem(session_);
                }
            configuration.maps.push_back(std::move(map));
            dll_.CloseItem(session_);
        }
    // The first notes item is the one that counts; without it the notes stay empty.
    if (dll_.GetItemCount(NotesItem, &count, session_) && count > 0 &&
        dll_.OpenItem(NotesItem, 0, session_)) {
        std::string notes;
        if (dll_.GetText(NotesId, notes, session_))
            configuration.notes = std::move(notes);
        dll_.CloseItem(session_);
    }
    return configuration;
}

WizardOutcome WizardFile::ReadWizard(const std::string& ecuType, const std::string& wizard,
                                     std::vector<WizardConfiguration>& configurations)
{
    configurations.clear();
    if (!open_)
        return WizardOutcome::Invalid;
    model::DLLInterface::QuietScope quiet;
    const int type = FindEcuType(ecuType);
    if (type == -2)
        return WizardOutcome::NoEcuTypes;
    if (type < 0)
        return WizardOutcome::EcuTypeAbsent;
    uint16_t wizards = 0;
    // The search has moved the cursor, so the type is opened again from the root.
    if (!dll_.GotoRoot(session_) || !dll_.OpenItem(EcuTypeItem, type, session_) ||
        !dll_.GetItemCount(WizardItem, &wizards, session_) || wizards == 0)
        return WizardOutcome::NoWizards;
    int found = -1;
    for (int i = 0; i < wizards; ++i) {
        if (!dll_.OpenItem(WizardItem, i, session_))
            continue;
        // The loop runs on after a match, so of several wizards with the same name the last one is
        // taken.
        if (Name() == wizard)
            found = i;
        // Takes the cursor back to the ECU type; the next wizard is opened from there.
        dll_.CloseItem(session_);
    }
    if (found < 0)
        return WizardOutcome::WizardNotFound;
    uint16_t count = 0;
    if (!dll_.OpenItem(WizardItem, found, session_) ||
        !dll_.GetItemCount(ConfigurationItem, &count, session_) || count == 0)
        return WizardOutcome::NoConfigurations;
    for (int i = 0; i < count; ++i) {
        if (!dll_.OpenItem(ConfigurationItem, i, session_)) {
            // The placeholder keeps the later configurations at the index they have in the file.
            configurations.push_back({"Error", {}, {}, {}, {}});
            continue;
        }
        configurations.push_back(ReadConfiguration());
        dll_.CloseItem(session_);
    }
    return WizardOutcome::Ready;
}

// An ECU type that isn't in the file is a normal result: true with an empty list. False means that
// the file is not open, lists no types, or gives no wizards for this one.
bool WizardFile::WizardNames(const std::string& ecuType, std::vector<std::string>& names)
{
    names.clear();
    if (!open_)
        return false;
    model::DLLInterface::QuietScope quiet;
    const int type = FindEcuType(ecuType);
    if (type == -2)
        return false;
    if (type < 0)
        return true;
    uint16_t wizards = 0;
    if (!dll_.GotoRoot(session_) || !dll_.OpenItem(EcuTypeItem, type, session_) ||
        !dll_.GetItemCount(WizardItem, &wizards, session_) || wizards == 0)
        return false;
    for (int i = 0; i < wizards; ++i) {
        if (!dll_.OpenItem(WizardItem, i, session_)) {
            names.push_back("Error");
            continue;
        }
        names.push_back(Name());
        dll_.CloseItem(session_);
    }
    return true;
}

bool GetWizardNames(const std::string& path, const std::string& ecuType,
                    std::vector<std::string>& names, std::string* unreadable)
{
    names.clear();
    std::error_code error;
    // No file is no wizards; a file that is there and cannot be read is said.
    if (!std::filesystem::exists(path, error) && !error)
        return false;
    if (const std::string problem = os::UnreadableFile(path); !problem.empty()) {
        if (unreadable)
            *unreadable = problem;
        return false;
    }
    try {
        // Declared before the file object and therefore destroyed after it, as the file's
        // destructor still closes its session through the library.
        model::DLLInterface dll;
        WizardFile file(dll);
        if (file.Open(path) != WizardOutcome::Ready) {
            if (unreadable)
                *unreadable = os::TextFileAndReason(WizardOutcomeText(WizardOutcome::Invalid), path,
                                                    dll.LastErrorText());
            return false;
        }
        return file.WizardNames(ecuType, names);
    } catch (const model::DLLErr&) {
        // An error thrown by the library ends here without a text in unreadable, so the caller
        // sees a plain failure.
        return false;
    }
}

std::vector<std::string> MenuWizardNames(const std::string& path, const std::string& ecuType,
                                         std::string& reported)
{
    std::vector<std::string> names;
    std::string unreadable;
    // The result isn't needed: an empty list serves as "no wizards", and unreadable tells whether
    // there is something to report.
    GetWizardNames(path, ecuType, names, &unreadable);
    // The caller keeps the last text in reported, so a lasting problem is shown once and not at
    // every call.
    if (!unreadable.empty() && unreadable != reported)
        os::ShowMessage(unreadable, model::MessageCaption(), os::MsgIcon::Warning);
    // Also set when the text is empty: once the file reads well again, the same problem is shown
    // anew if it returns.
    reported = unreadable;
    return names;
}

// Tells whether the image already holds the configuration's settings. Entries without a value or
// unknown to the definition are passed over, so a configuration with nothing that applies counts
// as a match.
bool ConfigurationMatches(const WizardConfiguration& configuration,
                          const model::Ini<Stdcom>& definition, const model::IniMap<Stdcom>& image)
{
    for (const WizardOptionSetting& setting : configuration.options) {
        const auto* option =
            definition.GetOption(model::OptionIndexByName(definition, setting.name));
        int stored = 0;
        if (!option || !setting.raw)
            continue;
        // A value that can't be read from the image counts as a difference.
        if (!image.ReadOption(*option, stored) || !Same(*option, *setting.raw, stored))
            return false;
    }
    for (const WizardTableSetting& setting : configuration.tables) {
        const auto* table = definition.GetTable(model::TableIndexByName(definition, setting.name));
        if (!table)
            continue;
        // The shorter of the two lengths: with 20 cells in the file and 17 in the table, the last
        // 3 are ignored.
        const std::size_t cells = std::min<std::size_t>(setting.cells.size(), table->Count());
        for (std::size_t j = 0; j < cells; ++j) {
            int stored = 0;
            if (!setting.cells[j])
                continue;
            if (!image.ReadTableCell(*table, unsigned(j), stored) ||
                !Same(*table, *setting.cells[j], stored))
                return false;
        }
    }
    for (const WizardMapSetting& setting : configuration.maps) {
        const auto* map = definition.GetMap(model::MapIndexByName(definition, setting.name));
        if (!map)
            continue;
        for (const WizardMapCell& cell : setting.cells) {
            const auto place = MapPlace(cell, *map);
            int stored = 0;
            if (!place)
                continue;
            // MapPlace returned a place, so the cell's value is known to be there and can be
            // dereferenced.
            if (!image.ReadMapCell(*map, unsigned(place->first), unsigned(place->second), stored) ||
                !Same(*map, *cell.raw, stored))
                return false;
        }
    }
    return true;
}

// Skips the same entries as ConfigurationMatches, so both deal with the same items. It collects
// indices and raw values and stores nothing itself.
WizardWrites PlanWizardWrites(const WizardConfiguration& configuration,
                              const model::Ini<Stdcom>& definition)
{
    WizardWrites writes;
    for (const WizardOptionSetting& setting : configuration.options) {
        const int index = model::OptionIndexByName(definition, setting.name);
        // The raw value is passed on uncut, unlike in the comparison, which masks it to the item's
        // width.
        if (definition.GetOption(index) && setting.raw)
            writes.options.push_back({index, *setting.raw});
    }
    for (const WizardTableSetting& setting : configuration.tables) {
        const int index = model::TableIndexByName(definition, setting.name);
        const auto* table = definition.GetTable(index);
        if (!table)
            continue;
        const std::size_t cells = std::min<std::size_t>(setting.cells.size(), table->Count());
        // Empty places are left out, but j keeps counting, so the other cells keep their own
        // position. The third field is for the map row and stays 0 here.
        for (std::size_t j = 0; j < cells; ++j)
            if (setting.cells[j])
                writes.tableCells.push_back({index, int(j), 0, *setting.cells[j]});
    }
    for (const WizardMapSetting& setting : configuration.maps) {
        const int index = model::MapIndexByName(definition, setting.name);
        const auto* map = definition.GetMap(index);
        if (!map)
            continue;
        // Column and row arrive counted from 0, already checked against the size of the map.
        for (const WizardMapCell& cell : setting.cells)
            if (const auto place = MapPlace(cell, *map))
                writes.mapCells.push_back({index, place->first, place->second, *cell.raw});
    }
    return writes;
}

} // namespace qyr::setup
