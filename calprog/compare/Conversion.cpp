/*
 * Carries option, table and map values from a source calibration into a target by pairing their
 * items. The constructor lists the items of both definitions; matching by name, matching by
 * address and the user's own assignments then work through whatever those lists still hold as not
 * done. A copied value travels as an engineering number: read raw from the source image, scaled by
 * the source item, resampled for tables and maps, and turned back to raw by the target item. The
 * writes name the target by its index alone, so list positions must stay equal to definition
 * indexes.
 */
#include "calprog/compare/Conversion.h"

#include "calprog/compare/CrossVersion.h"

#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace qyr::compare {

namespace {

using model::ComType;
using model::Stdcom;

// These arrays are indexed by Slot(kind), so their order has to follow it: option, table, map. The
// order of Kinds is also the order in which items are matched, listed and reported.
constexpr const char* Prefix[] = {"OPTION - ", "TABLE - ", "MAP - "};
constexpr const char* ReportWord[] = {"Option ", "Table ", "Map "};
constexpr const char* NotesWord[] = {"Option '", "Table '", "Map '"};
constexpr ItemKind Kinds[] = {ItemKind::Option, ItemKind::Table, ItemKind::Map};
constexpr char SecurityPrefix[] = "ZELKE";

// Windows-1252 letters fold as the platform's case-insensitive comparison folds them.
unsigned char Fold(char c)
{
    // A plain char may be signed, and bytes from 0xC0 up would then be negative and miss the
    // ranges below.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
        return static_cast<unsigned char>(u + 32);
    // Accented capitals lie 32 below their small letters, as 0xC9 does below 0xE9. 0xD7 is the
    // multiplication sign; adding 32 would turn it into the division sign, 0xF7.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return static_cast<unsigned char>(u + 32);
    return u;
}

// A count of 0xFFFF is taken as a single cell. Loops over table cells use this and not Count(), or
// they would run over 65,535 cells.
int Cells(const model::Table<Stdcom>& t)
{
    return t.Count() == 0xFFFF ? 1 : int(t.Count());
}

const ComType<Stdcom>* ItemOf(const model::Ini<Stdcom>* d, ItemKind kind, int i)
{
    if (!d)
        return nullptr;
    switch (kind) {
    case ItemKind::Option:
        return d->GetOption(i);
    case ItemKind::Table:
        return d->GetTable(i);
    case ItemKind::Map:
        return d->GetMap(i);
    }
    return nullptr;
}

int CountOf(const model::Ini<Stdcom>* d, ItemKind kind)
{
    if (!d)
        return 0;
    switch (kind) {
    case ItemKind::Option:
        return d->OptionCount();
    case ItemKind::Table:
        return d->TableCount();
    case ItemKind::Map:
        return d->MapCount();
    }
    return 0;
}

// Position i in the list is index i in the definition. An item that can't be had still takes its
// place, with an empty name, because leaving it out would shift all later indexes. The matching
// key is made once here and not again for each comparison. Without a definition the list is empty.
ConvertList ListOf(const model::Ini<Stdcom>* d, ItemKind kind)
{
    ConvertList list;
    const int n = CountOf(d, kind);
    for (int i = 0; i < n; ++i) {
        const ComType<Stdcom>* item = ItemOf(d, kind, i);
        const std::string name = item ? item->Name() : std::string();
        list.items.push_back({name, NormaliseName(name), false});
    }
    list.left = n;
    return list;
}

std::string CommCode(const ComType<Stdcom>& item)
{
    // Zeroed so that the text is terminated whatever ToHex writes, as long as that is at most
    // seven characters.
    char text[8] = {};
    item.Address().ToHex(text);
    return text;
}

// The engineering value as the target takes it: single precision, rounded unless shown with
// decimals (RawToDisplayValue).
double SourceValue(const ComType<Stdcom>& item, int raw)
{
    return item.RawToDisplayValue(raw);
}

void WriteGrid(int mapIndex, const model::Map<Stdcom>& target, const editors::NumberGrid& grid)
{
    // A grid smaller than the target writes nothing, so a map is not left half converted.
    if (grid.values.size() < std::size_t(target.XCount()) * std::size_t(target.YCount()))
        return;
    for (int y = 0; y < target.YCount(); ++y)
        for (int x = 0; x < target.XCount(); ++x) {
            // Values lie row by row: with 3 columns, x = 2 and y = 1 give index 5.
            const double v = grid.values[std::size_t(x) + std::size_t(y) * grid.columns];
            model::WriteMapCell(mapIndex, x, y, target.ValueToRaw(float(v)), 0);
        }
}

// A refusal of the text typed into the value box: the item's reason with the text quoted as
// typed (the reason may give it as the number it read), without the reason's own closing
// sentence, so that every refusal of the box ends in the one wording its caller adds.
std::string QuoteTyped(std::string why, const std::string& typed)
{
    // AssignText adds its own closing sentence, so the one the reason came with is cut off first.
    if (const std::size_t at = why.rfind(" Nothing was "); at != std::string::npos)
        why.erase(at);
    // 19 is the length of the text replaced, its leading space and full stop included.
    if (const std::size_t at = why.find(" cannot be written."); at != std::string::npos)
        why.replace(at, 19, " cannot be assigned.");
    // A reason that already quotes the text is left alone, or it would be quoted twice.
    const std::string quoted = "\"" + typed + "\"";
    if (why.find(quoted) != std::string::npos)
        return why;
    // Tells whether a found text is only a piece of a longer number or word. With 12 typed, the 12
    // in 120, in A12 and in -12 must not be quoted.
    auto partOfNumber = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ',';
    };
    // The typed text must not be empty, as an empty text is found at every position; AssignText
    // deals with an empty box before it gets here.
    for (std::size_t at = why.find(typed); at != std::string::npos; at = why.find(typed, at + 1)) {
        const std::size_t end = at + typed.size();
        if ((at > 0 && (partOfNumber(why[at - 1]) || why[at - 1] == '-')) ||
            (end < why.size() && partOfNumber(why[end]) && why[end] != '.' && why[end] != ','))
            continue;
        // A point or comma after the text belongs to the number only when a digit follows: 12 is
        // passed over in 12.5 but accepted in "12." at the end of a sentence.
        if (end < why.size() && (why[end] == '.' || why[end] == ',') && end + 1 < why.size() &&
            std::isdigit(static_cast<unsigned char>(why[end + 1])))
            continue;
        return why.replace(at, typed.size(), quoted);
    }
    // Reached when the reason doesn't show the text as typed, for instance when it gives 12.5 for
    // a typed 12.50.
    return quoted + " cannot be assigned: " + why;
}

} // namespace

std::string NormaliseName(std::string_view text)
{
    return MatchName(text);
}

// Compares byte by byte without regard to case. Folding never changes the length, so keys of
// different lengths can be told apart at once.
bool SameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

std::string ProposedSaveName(const std::string& sourceFile)
{
    const std::string name = std::filesystem::path(sourceFile).filename().string();
    // Cuts at the first dot, so "run.v2.cal" gives "run", where BaseName would give "run.v2". A
    // name that starts with a dot is kept whole, as the cut would leave nothing.
    const std::size_t dot = name.find('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void ConvertList::Flag(std::size_t i)
{
    // An index out of range or an item already done changes nothing, so left goes down once per
    // item and stays the number of items not done.
    if (i >= items.size() || items[i].done)
        return;
    items[i].done = true;
    --left;
}

// The definitions are kept as pointers, so they must outlive this object.
Conversion::Conversion(const model::CalibrationRef& target, const model::CalibrationRef& source)
    : targetDef_(target.Definition()), sourceDef_(source.Definition()), sourceImage_(source.Image())
{
    // Set only when the target has a password and the source has none; MatchByName then fills the
    // target's options that start with SecurityPrefix itself.
    security_ = targetDef_ && sourceDef_ && targetDef_->HasPassword() && !sourceDef_->HasPassword();
    for (ItemKind kind : Kinds) {
        target_[Slot(kind)] = ListOf(targetDef_, kind);
        source_[Slot(kind)] = ListOf(sourceDef_, kind);
    }
}

// Gives each target that is not done the first unused source with the same key. Copy marks that
// source as used, so with a name that occurs twice on both sides the first pairs with the first
// and the second with the second.
void Conversion::MatchByName()
{
    for (ItemKind kind : Kinds) {
        ConvertList& targets = target_[Slot(kind)];
        ConvertList& sources = source_[Slot(kind)];
        for (std::size_t t = 0; t < targets.items.size(); ++t) {
            if (targets.items[t].done)
                continue;
            // Tested before the search by name, so such an option gets the fixed value even if the
            // source has one of the same name. The comparison is with the name as written,
            // capitals included, and no source item is used up.
            if (kind == ItemKind::Option && security_ &&
                targets.items[t].name.compare(0, std::strlen(SecurityPrefix), SecurityPrefix) ==
                    0) {
                model::WriteOptionValue(int(t), kConvertedSecurityByte);
                targets.Flag(t);
                continue;
            }
            for (std::size_t s = 0; s < sources.items.size(); ++s) {
                if (sources.items[s].done || !SameKey(sources.items[s].key, targets.items[t].key))
                    continue;
                Copy(kind, int(t), int(s));
                break;
            }
        }
    }
}

bool Conversion::AnySourceLeft() const
{
    for (const ConvertList& list : source_)
        if (list.left > 0)
            return true;
    return false;
}

// Pairs by address what is still left, and returns one line per pair for the user's notes. An
// earlier MatchByName therefore takes precedence; called first, this method would pair items by
// address even where their names match others.
std::vector<std::string> Conversion::ConvertByComCode()
{
    std::vector<std::string> lines;
    for (ItemKind kind : Kinds) {
        ConvertList& targets = target_[Slot(kind)];
        ConvertList& sources = source_[Slot(kind)];
        for (std::size_t t = 0; t < targets.items.size(); ++t) {
            const ComType<Stdcom>* to = ItemOf(targetDef_, kind, int(t));
            if (targets.items[t].done || !to)
                continue;
            const std::string code = CommCode(*to);
            // The first unused source at the target's address wins, and the kinds are never mixed:
            // a table is compared with tables only.
            for (std::size_t s = 0; s < sources.items.size(); ++s) {
                const ComType<Stdcom>* from = ItemOf(sourceDef_, kind, int(s));
                if (sources.items[s].done || !from || CommCode(*from) != code)
                    continue;
                // Bit-field options share an address; only their masks tell them apart.
                if (kind == ItemKind::Option && from->Mask() != to->Mask())
                    continue;
                Copy(kind, int(t), int(s));
                lines.push_back(NotesWord[Slot(kind)] + sources.items[s].name + "' converted to '" +
                                targets.items[t].name + "'");
                break;
            }
        }
    }
    return lines;
}

// Each line carries the item's definition index, which is not its row. With items 0 to 2 and item
// 1 done, the second line holds index 2, the number the Assign methods expect.
std::vector<ListLine> Conversion::TargetLines() const
{
    std::vector<ListLine> lines;
    for (ItemKind kind : Kinds) {
        const ConvertList& list = target_[Slot(kind)];
        for (std::size_t i = 0; i < list.items.size(); ++i)
            if (!list.items[i].done)
                lines.push_back({kind, int(i), Prefix[Slot(kind)] + list.items[i].name});
    }
    return lines;
}

std::vector<ListLine> Conversion::SourceLines() const
{
    std::vector<ListLine> lines;
    for (ItemKind kind : Kinds) {
        const ConvertList& list = source_[Slot(kind)];
        for (std::size_t i = 0; i < list.items.size(); ++i)
            if (!list.items[i].done)
                lines.push_back({kind, int(i), Prefix[Slot(kind)] + list.items[i].name});
    }
    return lines;
}

// Pairs two items of one kind by the user's choice. Returns false and changes nothing when an
// index is out of range or either item is already done.
bool Conversion::AssignCalibration(ItemKind kind, int to, int from)
{
    const ConvertList& targets = target_[Slot(kind)];
    const ConvertList& sources = source_[Slot(kind)];
    if (to < 0 || from < 0 || std::size_t(to) >= targets.items.size() ||
        std::size_t(from) >= sources.items.size() || targets.items[std::size_t(to)].done ||
        sources.items[std::size_t(from)].done)
        return false;
    Copy(kind, to, from);
    return true;
}

// Gives one typed number to the whole target item. A refused value shows its reason, and the item
// stays open for another try.
bool Conversion::AssignValue(ItemKind kind, int to, float value)
{
    ConvertList& targets = target_[Slot(kind)];
    const ComType<Stdcom>* item = ItemOf(targetDef_, kind, to);
    if (!item || std::size_t(to) >= targets.items.size() || targets.items[std::size_t(to)].done)
        return false;
    // The value typed, or nothing and the reason: never the nearest limit or step in its place.
    std::string why;
    const std::optional<int> typed = editors::TypedRaw(*item, value, &why);
    if (!typed) {
        // The reason may end in a sentence of its own about what was not done; it gives way to the
        // one added below.
        if (const std::size_t at = why.rfind(" Nothing was "); at != std::string::npos)
            why.erase(at);
        os::ShowMessage(why + " Nothing was assigned.", model::MessageCaption(),
                        os::MsgIcon::Warning);
        return false;
    }
    return AssignRaw(kind, to, *typed);
}

// Works as AssignValue does, but from the text of the value box, so it can also refuse an empty
// box and quote what was typed.
bool Conversion::AssignText(ItemKind kind, int to, const std::string& text)
{
    const ConvertList& targets = target_[Slot(kind)];
    const ComType<Stdcom>* item = ItemOf(targetDef_, kind, to);
    if (!item || std::size_t(to) >= targets.items.size() || targets.items[std::size_t(to)].done)
        return false;
    std::string why;
    // No character besides blanks and tabs means an empty box; the text is then not parsed at all,
    // and why stays empty until it is filled below.
    const std::size_t first = text.find_first_not_of(" \t");
    const std::optional<int> typed =
        first == std::string::npos ? std::nullopt : editors::TypedTextRaw(*item, text, &why);
    if (!typed) {
        const std::string listed = item->HasOptionList() && item->GetOptionList()
                                       ? "one of its listed values"
                                       : "a number";
        // Trims the text for the message only: two blanks, 12 and a blank give first = 2, last = 3
        // and a length of 2.
        const std::size_t last = text.find_last_not_of(" \t");
        const std::string typedText =
            first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        if (first == std::string::npos)
            why = "The value box is empty: type the value to give " + item->Name() + ", " + listed +
                  ".";
        else if (why == "Invalid value")
            why = "\"" + typedText + "\" is no value of " + item->Name() + ": type " + listed + ".";
        else
            why = QuoteTyped(why, typedText);
        why += " Nothing was assigned.";
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
        return false;
    }
    return AssignRaw(kind, to, *typed);
}

// Writes one raw value to the option, or to every cell of the table or map. The callers have
// checked the index and that the item is not done; the items are dereferenced here without another
// test.
bool Conversion::AssignRaw(ItemKind kind, int to, int raw)
{
    ConvertList& targets = target_[Slot(kind)];
    switch (kind) {
    case ItemKind::Option:
        model::WriteOptionValue(to, raw);
        break;
    case ItemKind::Table:
        for (int n = 0; n < Cells(*targetDef_->GetTable(to)); ++n)
            model::WriteTableCell(to, n, raw, 0);
        break;
    case ItemKind::Map: {
        const model::Map<Stdcom>& m = *targetDef_->GetMap(to);
        for (int y = 0; y < m.YCount(); ++y)
            for (int x = 0; x < m.XCount(); ++x)
                model::WriteMapCell(to, x, y, raw, 0);
        break;
    }
    }
    // Only the target is marked. No source item was used, so all of them stay on offer.
    targets.Flag(std::size_t(to));
    return true;
}

// Puts the memo first, then a line for each target item not done, such as "Table Idle has not been
// set". Source items left over are not mentioned.
std::string Conversion::Report(const std::string& memo) const
{
    std::string notes = memo + "\r\n";
    for (ItemKind kind : Kinds)
        for (const ConvertItem& item : target_[Slot(kind)].items)
            if (!item.done)
                notes += ReportWord[Slot(kind)] + item.name + " has not been set\r\n";
    return notes;
}

void Conversion::Copy(ItemKind kind, int to, int from)
{
    // Marked before anything is read, so the pair counts as done whichever way the method returns.
    target_[Slot(kind)].Flag(std::size_t(to));
    source_[Slot(kind)].Flag(std::size_t(from));
    if (!sourceImage_)
        return;
    switch (kind) {
    case ItemKind::Option: {
        const auto& source = *sourceDef_->GetOption(from);
        const auto& target = *targetDef_->GetOption(to);
        int raw = 0;
        sourceImage_->ReadOption(source, raw);
        // Raw numbers can't be copied across, as the two items may scale differently: with steps
        // of 0.5 in the source and 0.25 in the target, raw 100 means 50 and is written as raw 200.
        const float value = source.RawToDisplayValue(raw);
        model::WriteOptionValue(to, target.ValueToRaw(value));
        return;
    }
    case ItemKind::Table: {
        const auto& source = *sourceDef_->GetTable(from);
        const auto& target = *targetDef_->GetTable(to);
        // A table is a grid of one row with a column per cell, so tables and maps share the same
        // resampling.
        editors::NumberGrid grid{std::size_t(Cells(source)), 1, {}};
        for (int n = 0; n < Cells(source); ++n) {
            int raw = 0;
            sourceImage_->ReadTableCell(source, unsigned(n), raw);
            grid.values.push_back(SourceValue(source, raw));
        }
        if (grid.values.empty())
            return;
        const editors::NumberGrid fitted =
            editors::ResampleGrid(grid, std::size_t(Cells(target)), 1);
        // Checked before the first write, so a result that is too short leaves the target table as
        // it was.
        if (fitted.values.size() < std::size_t(Cells(target)))
            return;
        for (int n = 0; n < Cells(target); ++n)
            model::WriteTableCell(to, n, target.ValueToRaw(float(fitted.values[std::size_t(n)])),
                                  0);
        return;
    }
    case ItemKind::Map: {
        const auto& source = *sourceDef_->GetMap(from);
        const auto& target = *targetDef_->GetMap(to);
        // Laid out row by row, as WriteGrid reads it: in a source of 4 columns, x = 1 and y = 2
        // fill index 9.
        editors::NumberGrid grid{std::size_t(source.XCount()), std::size_t(source.YCount()), {}};
        grid.values.assign(grid.columns * grid.rows, 0.0);
        for (int y = 0; y < source.YCount(); ++y)
            for (int x = 0; x < source.XCount(); ++x) {
                int raw = 0;
                sourceImage_->ReadMapCell(source, unsigned(x), unsigned(y), raw);
                grid.values[std::size_t(y) * grid.columns + std::size_t(x)] =
                    SourceValue(source, raw);
            }
        // A source map without columns or rows has nothing to resample.
        if (grid.values.empty())
            return;
        WriteGrid(to, target,
                  editors::ResampleGrid(grid, std::size_t(target.XCount()),
                                        std::size_t(target.YCount())));
        return;
    }
    }
}

} // namespace qyr::compare
