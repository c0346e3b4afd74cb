/*
 * Reads a conversion template through a DLL session and applies it to a target image. Reading
 * yields the ECU pair the template converts between and, on request, one entry per option, table
 * and map; the pair alone is enough to caption a template and to test whether it fits a
 * definition. Applying pairs entry i with target item i by position, while the entry itself names
 * the source item by index, a fixed value or a list of cell values. The reading helpers share the
 * cursor of the DLL's default session, so that session must be set first and the order of open,
 * next and close calls matters.
 */
#include "calprog/compare/ConversionTemplate.h"

#include "calprog/editors/Formula.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/detail/VelmoraValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace qyr::compare {

namespace {

namespace vv = model::velmoravalues;
using model::Stdcom;
using vv::DefaultSession;

// EcuType and CellType are the same number. What tells them apart is where the cursor stands:
// opened from the root it is an ECU, opened inside a table or map entry it is a cell.
constexpr uint16_t DescriptionType = 170;
constexpr uint16_t EcuType = 110;
constexpr uint16_t OptionEntryType = 179;
constexpr uint16_t TableEntryType = 128;
constexpr uint16_t MapEntryType = 129;
constexpr uint16_t CellType = 110;

constexpr uint16_t TypeId = 1002;
constexpr uint16_t VersionId = 1003;
constexpr uint16_t DescriptionId = 1007;
constexpr uint16_t FixedId = 1089;
constexpr uint16_t ExpressionId = 2002;
// Each of these three holds the index of a source item. Their presence, not their value, chooses
// how the item is converted; SourceOf ranks them.
constexpr uint16_t RawCopyId = 10000;
constexpr uint16_t ValueCopyId = 10009;
constexpr uint16_t ExpressionCopyId = 10010;

// The text up to its first NUL, and at most length characters of it: "AB\0xy" with length 8 gives
// "AB".
std::string Cut(std::string text, std::size_t length)
{
    const auto end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    if (text.size() > length)
        text.resize(length);
    return text;
}

// Cuts spaces only; tabs and NULs stay, so a field padded with NULs has to go through Cut first.
std::string TrimRight(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Builds a fixed 13-byte key: type in bytes 0 to 7, version in bytes 8 to 12, unused bytes NUL.
// Type "AB" and version "12" give A, B, six NULs, 1, 2, three NULs. The version thus starts at
// byte 8 however short the type is, and the result holds embedded NULs, so it must not be handled
// as a C string.
std::string Identity(const std::string& type, const std::string& version)
{
    std::string identity(13, '\0');
    std::copy_n(type.begin(), std::min<std::size_t>(type.size(), 8), identity.begin());
    std::copy_n(version.begin(), std::min<std::size_t>(version.size(), 5), identity.begin() + 8);
    return identity;
}

// Reads the 16 bits unsigned and takes them as signed, so 0xFFFF becomes -1. An absent value stays
// nullopt and is not confused with a stored 0.
std::optional<int16_t> I16(model::DLLInterface& dll, uint16_t id)
{
    if (auto value = vv::U16(dll, id))
        return static_cast<int16_t>(*value);
    return std::nullopt;
}

// Type and version of the ECU item the cursor stands on.
bool ReadEcu(model::DLLInterface& dll, std::string& type, std::string& version)
{
    const auto text = vv::Text(dll, TypeId);
    std::array<uint8_t, 5> bytes{};
    if (!text || !vv::ReadFixed(dll, VersionId, bytes))
        return false;
    type = Cut(*text, 8);
    // The five bytes may be filled to the end without a terminator, so the string is built by
    // length and then cut.
    version = Cut(std::string(bytes.begin(), bytes.end()), 5);
    return true;
}

// The entries of one kind below the TO item, from its first child of that type on.
std::vector<TemplateEntry> ReadEntries(model::DLLInterface& dll, uint16_t type, bool cells)
{
    std::vector<TemplateEntry> entries;
    // Index 1 is the second ECU item, the target side; ReadOpen has made sure that it exists. If
    // there is no child of this type the list stays empty and no item of that kind is converted.
    if (!dll.GotoRoot(DefaultSession) || !dll.OpenItem(EcuType, 1, DefaultSession) ||
        !dll.OpenItem(type, 0, DefaultSession))
        return entries;
    do {
        TemplateEntry entry;
        entry.rawCopy = vv::I32(dll, RawCopyId);
        entry.valueCopy = vv::I32(dll, ValueCopyId);
        entry.expressionCopy = vv::I32(dll, ExpressionCopyId);
        entry.expression = vv::Text(dll, ExpressionId);
        entry.fixed = I16(dll, FixedId);
        // The cells are children of the entry, so the cursor goes one level down. An absent cell
        // value is still pushed, which keeps position n in the list equal to cell n.
        if (cells && dll.OpenItem(CellType, 0, DefaultSession)) {
            do
                entry.cells.push_back(I16(dll, FixedId));
            while (dll.NextItem(DefaultSession));
            // Without this the outer NextItem would go on from the cell level instead of stepping
            // to the next entry. It belongs inside the if, as only a successful OpenItem went down
            // a level.
            dll.CloseItem(DefaultSession);
        }
        entries.push_back(std::move(entry));
    } while (dll.NextItem(DefaultSession));
    return entries;
}

// Fills result from the default session. A missing description is no failure, but fewer than two
// ECU items is: item 0 is the source side, item 1 the target side. Each lookup starts again from
// the root because OpenItem moves the cursor down. On false, result may be partly filled.
bool ReadOpen(model::DLLInterface& dll, ConversionTemplate& result, bool withEntries)
{
    if (!dll.GotoRoot(DefaultSession))
        return false;
    if (dll.OpenItem(DescriptionType, 0, DefaultSession))
        result.description = vv::Text(dll, DescriptionId).value_or("");
    // The library clamps an index past the last item: count them first.
    uint16_t ecus = 0;
    if (!dll.GotoRoot(DefaultSession) || !dll.GetItemCount(EcuType, &ecus, DefaultSession) ||
        ecus < 2)
        return false;
    if (!dll.GotoRoot(DefaultSession) || !dll.OpenItem(EcuType, 0, DefaultSession) ||
        !ReadEcu(dll, result.fromType, result.fromVersion))
        return false;
    if (!dll.GotoRoot(DefaultSession) || !dll.OpenItem(EcuType, 1, DefaultSession) ||
        !ReadEcu(dll, result.toType, result.toVersion))
        return false;
    if (withEntries) {
        result.options = ReadEntries(dll, OptionEntryType, false);
        result.tables = ReadEntries(dll, TableEntryType, true);
        result.maps = ReadEntries(dll, MapEntryType, true);
    }
    return true;
}

// A count of 0xFFFF is taken as a single cell; other counts are used as they are.
int Cells(const model::Table<Stdcom>& t)
{
    return t.Count() == 0xFFFF ? 1 : int(t.Count());
}

// Where a target item's values come from, for one entry.
enum class Source
{
    None,
    Raw,
    Value,
    Fixed,
    Cells
};

// The first match wins: an entry with both a raw copy and a fixed value is a raw copy. There is no
// falling back, so if its source index turns out to be out of range the fixed value is not tried
// and the target keeps its value. Options pass cells as false, since they have no cell list.
Source SourceOf(const TemplateEntry& entry, bool cells)
{
    if (entry.rawCopy)
        return Source::Raw;
    if (entry.valueCopy || entry.expressionCopy)
        return Source::Value;
    if (entry.fixed)
        return Source::Fixed;
    if (cells && !entry.cells.empty())
        return Source::Cells;
    return Source::None;
}

// Only valid when SourceOf gave Raw or Value, as otherwise the last optional is empty when
// dereferenced. The order matches SourceOf, and the value copy goes before the expression copy
// just as in EntryValue.
int32_t SourceIndex(const TemplateEntry& entry)
{
    if (entry.rawCopy)
        return *entry.rawCopy;
    return entry.valueCopy ? *entry.valueCopy : *entry.expressionCopy;
}

// One item's conversion: reads source raw values and makes target raw values.
class EntryValue
{
public:
    // Keeps references only, so the entry, both items and the failure list must outlive it. One
    // object serves a whole table or map, which lets it report a failing expression once per item.
    EntryValue(const TemplateEntry& entry, const model::ComType<Stdcom>& sourceItem,
               const model::ComType<Stdcom>& targetItem, std::vector<std::string>& failures)
        : entry_(entry), source_(sourceItem), target_(targetItem), failures_(failures)
    {}

    int operator()(int sourceRaw)
    {
        // The number goes over unchanged, even where the two items scale it differently; an
        // expression is ignored here.
        if (entry_.rawCopy)
            return sourceRaw;
        float value = source_.RawToDisplayValue(sourceRaw);
        // 10009 ignores an expression; 10010 without one copies the value.
        if (!entry_.valueCopy && entry_.expression) {
            const float result = editors::EvaluateFormula(value, *entry_.expression);
            if (result == model::ComType<Stdcom>::ErrorValue || !std::isfinite(result)) {
                Fail();
                // The target is still written: engineering value 0 goes through ValueToRaw, so the
                // raw value follows the target's own scaling.
                value = 0;
            } else {
                value = result;
            }
        }
        return target_.ValueToRaw(value);
    }

private:
    void Fail()
    {
        // A map of 16 by 16 cells whose expression fails in each cell would otherwise add 256
        // equal lines.
        if (failed_)
            return;
        failed_ = true;
        failures_.push_back("Expression failed for " + target_.Name() + ": " + *entry_.expression);
    }

    const TemplateEntry& entry_;
    const model::ComType<Stdcom>& source_;
    const model::ComType<Stdcom>& target_;
    std::vector<std::string>& failures_;
    bool failed_ = false;
};

// The raw value of cell n of a cell list: a short list repeats its last value, a child
// without a value the cell before it (0 before the first value).
class CellList
{
public:
    // Remembers the last value, so it must be called with n rising from 0. The list 7, none, 9
    // over five cells gives 7, 7, 9, 9, 9; the list none, 4 over three cells gives 0, 4, 4.
    explicit CellList(const std::vector<std::optional<int16_t>>& cells) : cells_(cells) {}
    int operator()(std::size_t n)
    {
        if (n < cells_.size() && cells_[n])
            last_ = *cells_[n];
        return last_;
    }

private:
    const std::vector<std::optional<int16_t>>& cells_;
    int last_ = 0;
};

// Writes one target option. With a source index out of range, or an entry that names no source,
// nothing is written and the option keeps its value.
void ApplyOption(const TemplateEntry& entry, int to, const model::Ini<Stdcom>& targetDef,
                 model::IniMap<Stdcom>& target, const model::Ini<Stdcom>& sourceDef,
                 const model::IniMap<Stdcom>& source, std::vector<std::string>& failures)
{
    const auto& item = *targetDef.GetOption(to);
    switch (SourceOf(entry, false)) {
    case Source::Raw:
    case Source::Value: {
        const int from = SourceIndex(entry);
        if (from < 0 || from >= sourceDef.OptionCount())
            return;
        const auto& sourceItem = *sourceDef.GetOption(from);
        int raw = 0;
        source.ReadOption(sourceItem, raw);
        target.WriteOption(item, EntryValue(entry, sourceItem, item, failures)(raw), -1);
        return;
    }
    case Source::Fixed:
        target.WriteOption(item, *entry.fixed, -1);
        return;
    default:
        return;
    }
}

void ApplyTable(const TemplateEntry& entry, int to, const model::Ini<Stdcom>& targetDef,
                model::IniMap<Stdcom>& target, const model::Ini<Stdcom>& sourceDef,
                const model::IniMap<Stdcom>& source, std::vector<std::string>& failures)
{
    const auto& item = *targetDef.GetTable(to);
    const int count = Cells(item);
    auto write = [&](int n, int raw) {
        target.WriteTableCell(item, unsigned(n), raw, model::KeepState, -1);
    };
    switch (SourceOf(entry, true)) {
    case Source::Raw:
    case Source::Value: {
        const int from = SourceIndex(entry);
        if (from < 0 || from >= sourceDef.TableCount())
            return;
        const auto& sourceItem = *sourceDef.GetTable(from);
        EntryValue value(entry, sourceItem, item, failures);
        // Cells are copied position by position, with no resampling. With 16 target and 12 source
        // cells, 0 to 11 are written and 12 to 15 keep their values.
        for (int n = 0; n < std::min(count, Cells(sourceItem)); ++n) {
            int raw = 0;
            source.ReadTableCell(sourceItem, unsigned(n), raw);
            write(n, value(raw));
        }
        return;
    }
    case Source::Fixed:
        for (int n = 0; n < count; ++n)
            write(n, *entry.fixed);
        return;
    case Source::Cells: {
        CellList cells(entry.cells);
        for (int n = 0; n < count; ++n)
            write(n, cells(std::size_t(n)));
        return;
    }
    default:
        return;
    }
}

void ApplyMap(const TemplateEntry& entry, int to, const model::Ini<Stdcom>& targetDef,
              model::IniMap<Stdcom>& target, const model::Ini<Stdcom>& sourceDef,
              const model::IniMap<Stdcom>& source, std::vector<std::string>& failures)
{
    const auto& item = *targetDef.GetMap(to);
    // A negative count becomes 0, which leaves the loops below without a pass.
    const int xCount = std::max(0, item.XCount());
    const int yCount = std::max(0, item.YCount());
    auto write = [&](int x, int y, int raw) {
        target.WriteMapCell(item, unsigned(x), unsigned(y), raw, model::KeepState, -1);
    };
    switch (SourceOf(entry, true)) {
    case Source::Raw:
    case Source::Value: {
        const int from = SourceIndex(entry);
        if (from < 0 || from >= sourceDef.MapCount())
            return;
        const auto& sourceItem = *sourceDef.GetMap(from);
        EntryValue value(entry, sourceItem, item, failures);
        // Only the area both maps share is copied: a 12 by 8 source fills x 0 to 11 and y 0 to 7
        // of a 16 by 16 target, and the rest keeps its values.
        for (int x = 0; x < std::min(xCount, sourceItem.XCount()); ++x)
            for (int y = 0; y < std::min(yCount, sourceItem.YCount()); ++y) {
                int raw = 0;
                source.ReadMapCell(sourceItem, unsigned(x), unsigned(y), raw);
                write(x, y, value(raw));
            }
        return;
    }
    case Source::Fixed:
        for (int x = 0; x < xCount; ++x)
            for (int y = 0; y < yCount; ++y)
                write(x, y, *entry.fixed);
        return;
    case Source::Cells: {
        // The image's order: column by column.
        CellList cells(entry.cells);
        // n runs on across columns: with three rows, list position 3 is x 1, y 0. The loop order
        // must stay as it is, both for this and because CellList needs rising positions.
        std::size_t n = 0;
        for (int x = 0; x < xCount; ++x)
            for (int y = 0; y < yCount; ++y)
                write(x, y, cells(n++));
        return;
    }
    default:
        return;
    }
}

// Only the path's extension is lowered, so the one passed in must be lower case and include the
// dot. The lambda takes unsigned char because tolower is undefined for negative values.
bool HasExtension(const std::filesystem::path& path, std::string_view extension)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == extension;
}

} // namespace

std::string ConversionTemplate::Caption() const
{
    if (!description.empty())
        return description;
    return "'" + FromText() + "' to '" + TrimRight(toType) + " " + toVersion + "'";
}

std::string ConversionTemplate::FromText() const
{
    return TrimRight(fromType) + " " + fromVersion;
}

// Exact and case-sensitive. FromText trims only the type, so the trim here drops spaces after the
// version, as EcuText does on its side: "ABC     " and "12   " match a definition with "ABC" and
// "12".
bool ConversionTemplate::ConvertsFrom(const model::Ini<Stdcom>& definition) const
{
    return EcuText(definition) == TrimRight(FromText());
}

// Cuts to 8 and 5 characters, the lengths a template's own type and version are cut to, so a
// longer definition text can still match.
std::string EcuText(const model::Ini<Stdcom>& definition)
{
    const std::string type = Cut(definition.EcuType(), 8);
    const std::string version = Cut(definition.EcuVersion(), 5);
    return TrimRight(TrimRight(type) + " " + version);
}

std::string ConversionTemplate::FromIdentity() const
{
    return Identity(fromType, fromVersion);
}

std::string ConversionTemplate::ToIdentity() const
{
    return Identity(toType, toVersion);
}

// Clears result first, so nothing from an earlier read survives; fileName is set even when the
// read fails. Without entries the three lists stay empty, and applying such a template changes
// nothing.
bool ReadConversionTemplate(const std::string& fileName, ConversionTemplate& result,
                            bool withEntries)
{
    result = {};
    result.fileName = fileName;
    model::DLLInterface dll;
    int32_t session = 0;
    if (!dll.OpenSession(fileName, &session))
        return false;
    bool ok = false;
    // ReadOpen and its helpers address DefaultSession, so they may run only once this session has
    // been made the default. Whatever the outcome, control goes on to CloseSession.
    if (dll.SetDefaultSession(session))
        ok = ReadOpen(dll, result, withEntries);
    dll.CloseSession(session);
    return ok;
}

// Tries two registry values in turn. An empty result is usable: ConversionTemplateFiles takes it
// as the current directory.
std::string ConversionFolder()
{
    model::RegFunc registry(model::BaseKey);
    std::string folder;
    if (registry.ReadWriteString(model::RegLayout::Dir, model::RegLayout::DirCvt, false, &folder))
        return folder;
    if (registry.ReadWriteString(model::RegLayout::Dir, model::RegLayout::DirZin, false, &folder))
        return folder;
    return {};
}

std::vector<std::string> ConversionTemplateFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    const fs::path where = folder.empty() ? fs::current_path(error) : fs::path(folder);
    // The error_code overloads report a missing or unreadable folder through error instead of
    // throwing. The list is then empty, or holds what was found before the error.
    for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
        // A folder or another kind of entry with the name is listed too, and refused by name
        // when it is read.
        if (HasExtension(it->path(), ".cvt"))
            files.push_back(it->path().string());
    }
    // Directory iteration has no specified order. The sort compares plain characters, so upper
    // case comes before lower case.
    std::sort(files.begin(), files.end());
    return files;
}

// Writes straight into target and returns one line per item whose expression failed, options
// first, then tables, then maps. An empty result does not mean that every item was written, as
// entries with an unusable source index are skipped without a line.
std::vector<std::string> ApplyConversionTemplate(const ConversionTemplate& conversion,
                                                 const model::Ini<Stdcom>& targetDef,
                                                 model::IniMap<Stdcom>& target,
                                                 const model::Ini<Stdcom>& sourceDef,
                                                 const model::IniMap<Stdcom>& source)
{
    std::vector<std::string> failures;
    // Entries beyond the target's items are ignored; items without an entry keep their value.
    const auto options = std::min<std::size_t>(conversion.options.size(), targetDef.OptionCount());
    for (std::size_t i = 0; i < options; ++i)
        ApplyOption(conversion.options[i], int(i), targetDef, target, sourceDef, source, failures);
    const auto tables = std::min<std::size_t>(conversion.tables.size(), targetDef.TableCount());
    for (std::size_t i = 0; i < tables; ++i)
        ApplyTable(conversion.tables[i], int(i), targetDef, target, sourceDef, source, failures);
    const auto maps = std::min<std::size_t>(conversion.maps.size(), targetDef.MapCount());
    for (std::size_t i = 0; i < maps; ++i)
        ApplyMap(conversion.maps[i], int(i), targetDef, target, sourceDef, source, failures);
    return failures;
}

} // namespace qyr::compare
