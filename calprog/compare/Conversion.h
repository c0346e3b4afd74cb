#pragma once

// The calibration converter's work, without widgets: the target calibration is the current
// slot (a new image, every byte zero), the source the compare slot. Items pair by name, then
// optionally by comm code, then by hand; every copy passes through engineering values, and
// tables and maps are resampled over cell positions to the target's size. The lists of what is
// still unset (target) and unused (source) feed the window's two lists and the closing report.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::compare {

// The raw byte that every "ZELKE" security option of a target with the password lock takes
// when the source had no lock. The ECU's real value is not known; the password padding byte
// stands in for it until it is.
inline constexpr uint8_t kConvertedSecurityByte = 0x14;

// The key two item names are matched by: leading and trailing spaces and control characters
// cut, every space inside removed. Keys compare without regard to case (SameKey).
std::string NormaliseName(std::string_view text);
bool SameKey(std::string_view a, std::string_view b);

// The name the save dialog proposes for a converted source file: the file name without its
// folder, cut before its first "." unless the name begins with it.
std::string ProposedSaveName(const std::string& sourceFile);

enum class ItemKind
{
    Option,
    Table,
    Map
};

struct ConvertItem
{
    std::string name;
    std::string key;
    bool done = false; // source: used; target: set
};

// The items of one kind on one side, in index order, and how many are not done.
struct ConvertList
{
    std::vector<ConvertItem> items;
    int left = 0;

    void Flag(std::size_t i);
};

// One line of the window's lists: "OPTION - ", "TABLE - " or "MAP - " and the item's name.
struct ListLine
{
    ItemKind kind;
    int index;
    std::string text;
};

class Conversion
{
public:
    // Over the two calibrations as they are: the target (the new one, written through the
    // write services) and the source. The security case holds when the target has the
    // password lock and the source has not.
    Conversion(const model::CalibrationRef& target, const model::CalibrationRef& source);

    bool SecurityCase() const { return security_; }

    // Pairs every target item with the first unused source item of the same kind and key and
    // copies its value; in the security case the "ZELKE" options take kConvertedSecurityByte
    // instead and leave the lists.
    void MatchByName();
    // Whether any source option, table or map is still unused.
    bool AnySourceLeft() const;
    // Pairs what is left by comm code (options also by bit mask) and copies; one notes line
    // per pair.
    std::vector<std::string> ConvertByComCode();

    // The lines of the target items not set and the source items not used: options, tables,
    // maps, each in index order.
    std::vector<ListLine> TargetLines() const;
    std::vector<ListLine> SourceLines() const;

    // Copies source item `from` into target item `to` of the same kind; false when either is
    // done already or out of range.
    bool AssignCalibration(ItemKind kind, int to, int from);
    // Gives target item `to` (every cell of a table or map) this engineering value; false, with
    // the reason in a box, when the item cannot hold it as typed (editors::TypedRaw).
    bool AssignValue(ItemKind kind, int to, float value);
    // The same for a value as the user typed it, read whole by the item's own rules (a list's
    // text, a number in the item's base): false, with the reason naming the text in a box, for a
    // text that is no value the item holds as typed.
    bool AssignText(ItemKind kind, int to, const std::string& text);

    // The notes on Finish: memo, "\r\n", then a line per unset target option, table and map.
    std::string Report(const std::string& memo) const;

    const ConvertList& Targets(ItemKind kind) const { return target_[Slot(kind)]; }
    const ConvertList& Sources(ItemKind kind) const { return source_[Slot(kind)]; }

private:
    // Writes raw into target item `to` (every cell of a table or map) and marks it done.
    bool AssignRaw(ItemKind kind, int to, int raw);
    static std::size_t Slot(ItemKind kind) { return std::size_t(kind); }
    void Copy(ItemKind kind, int to, int from);

    model::Ini<model::Stdcom>* targetDef_;
    model::Ini<model::Stdcom>* sourceDef_;
    model::IniMap<model::Stdcom>* sourceImage_;
    bool security_ = false;
    ConvertList target_[3];
    ConvertList source_[3];
};

} // namespace qyr::compare
