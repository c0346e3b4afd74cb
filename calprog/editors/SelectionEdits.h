#pragma once

// What every selection operation of the map and table editors shares: the typed number of a
// prompt, the value-to-raw conversion that lets no unrepresentable value through, the straight
// line of the Calculate family, and the rewrite of a run of table cells as one batch.
#include "calprog/editors/EditBatch.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/ViewRefresh.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::editors {

// Nothing for a value that is not a finite 32-bit float: no such value reaches ValueToRaw.
std::optional<float> AsFloat(double value);
// The item's raw value for an engineering value, clamped to its limits; nothing for a value
// no float holds.
std::optional<int> ToRaw(const model::ComType<model::Stdcom>& item, double value);
// Why a typed value cannot go into the item: it lies outside the item's limits as its cells show
// them, and ToRaw would write the nearest limit instead. Nothing when it fits, or when no float
// holds it (ToRaw refuses that itself).
std::optional<std::string> OutOfRangeText(const model::ComType<model::Stdcom>& item, double value);
// The raw value for a value the user typed, which the item's cells then show as the value typed
// (at their two decimals, or whole): the one check every entry that writes a typed number makes.
// Nothing, with the reason in why, for a value beyond the limits as shown, a fraction where the
// item shows whole numbers, or a value between two of the item's steps.
std::optional<int> TypedRaw(const model::ComType<model::Stdcom>& item, double value,
                            std::string* why);
// The raw value for a text typed for the item: a decimal number read whole (the user's decimal
// comma too) and checked by TypedRaw; a list's text, an on/off word or a number in the item's
// other base as the item reads it. Nothing, with the reason in why, for any other text.
std::optional<int> TypedTextRaw(const model::ComType<model::Stdcom>& item, std::string_view text,
                                std::string* why);
// TypedRaw, the reason shown in a box.
std::optional<int> TypedRawOrSay(const model::ComType<model::Stdcom>& item, double value);

// A cell's new raw value for a value an operation worked out (a sum, a product), and whether
// the value lies between two of the item's steps. The nearest step is taken, and a value half
// way between two goes to the one further from zero, the same way in every cell, which the
// float arithmetic of the value-to-raw conversion would not hold to. A value beyond the item's
// limits gives the limit, as ToRaw does; an item of named or bit values converts as ToRaw.
struct NearestWrite
{
    int raw;
    bool rounded;
};
std::optional<NearestWrite> NearestRaw(const model::ComType<model::Stdcom>& item, double value);
// Why an amount cannot be added to each of the cells (their raw values given): it is not a
// whole number of the item's steps, so some sum lies between two steps and each cell would be
// rounded its own way. Names the nearest amounts that are, where the item's steps are even.
// Nothing when every sum within the limits is a value the item holds.
std::optional<std::string> ChangeAmountRefusal(const model::ComType<model::Stdcom>& item,
                                               double amount, const std::vector<int>& raws);
// The one note after an operation whose results had to be rounded to the item's steps.
std::string RoundedCellsText(const std::string& name, int rounded, int cells);

// A value typed into cell n (n >= 1) of an axis computed as start + n * step, the step held by
// an option: the step's raw value that makes the cell show the value typed, or nothing, with
// the reason in why (the cells the nearest steps give named). Checked on the cell, not on the
// step: 1 at cell 3 would otherwise write a step of 0.33 and the cell would show 0.99.
std::optional<int> ComputedAxisStepRaw(const model::ComType<model::Stdcom>& stepOption,
                                       double start, int n, double typed, std::string* why);

// The leading decimal number of a typed answer; nothing when the answer does not begin with
// one (blanks aside), or when it is too large for a 32-bit float.
std::optional<float> LeadingNumber(std::string_view text);
// The number of a typed answer, read whole as a real box reads it (the user's decimal comma
// too), a units word after it allowed ("77kg"); nothing, with the reason in why, for any other
// text, whose leading digits are not the number the user meant ("12,5" giving 12). The number
// is given as read, not as the float nearest it; it is one a float can hold.
std::optional<double> AnswerNumber(std::string_view answer, std::string* why);
// The number typed under the prompt, read whole as a real box reads it; nothing on Cancel, or
// (with the reason shown) when the answer is no number, which must never become a 0 in every
// selected cell, nor its leading digits ("12,5" giving 12).
std::optional<double> AskNumber(const std::string& prompt);

// Why a typed number cannot be taken, or nothing to take it.
using NumberCheck = std::function<std::optional<std::string>(double value)>;
// The number typed under the prompt, read whole, that check takes; nothing on Cancel. A text
// that is no number, or a number check refuses, never ends the question: the reason is shown
// and the prompt stays for the user to retype (AskCheckedSelectionValue). preset stands in the
// value line as the prompt opens.
std::optional<double> AskCheckedNumber(const std::string& prompt, const NumberCheck& check,
                                       const std::optional<std::string>& preset = {});

// The prompt of Percent change, and the value that keeps every cell as it is.
inline constexpr char PercentPrompt[] = "New value as % of old (100 keeps it)";
inline constexpr char PercentKeeps[] = "100";

// n values from a to b, both ends exact (a alone when n is 1).
std::vector<double> InterpolatedLine(double a, double b, int n);

// One cell's new raw value and state.
struct CellWrite
{
    int raw;
    int state;
};

// The write of a cell whose new raw value could be worked out; nothing keeps the cell.
inline std::optional<CellWrite> WriteOf(std::optional<int> raw, int state)
{
    if (!raw)
        return std::nullopt;
    return CellWrite{*raw, state};
}

// An end or corner cell of the Calculate family: it is the anchor the others are interpolated
// from, so it keeps its raw value and state.
inline CellWrite Anchor(int raw)
{
    return {raw, model::KeepState};
}

// Cell n of a table in the image; nothing when it cannot be read (or without an image).
std::optional<int> ReadTableRaw(const model::IniMap<model::Stdcom>* image,
                                const model::Table<model::Stdcom>& table, int cell);

// Writes the cells in the order given; next(cell, raw) gives the cell's write or nothing to
// keep it, and a cell that cannot be read is kept. One batch, one CalibrationChanged, one
// refresh of the table's views.
template <class Next>
void RewriteTableCells(EditorHost* host, const model::IniMap<model::Stdcom>* image, int tableIndex,
                       const model::Table<model::Stdcom>& table, const std::vector<int>& cells,
                       Next next, BatchWindow shown = BatchWindow::Map)
{
    EditBatch batch(host, int(cells.size()), shown);
    for (const int cell : cells) {
        const std::optional<int> raw = ReadTableRaw(image, table, cell);
        if (!raw)
            continue;
        const std::optional<CellWrite> write = next(cell, *raw);
        if (write && !batch.WriteTableCell(tableIndex, cell, write->raw, write->state))
            break;
    }
    batch.Close([&] { model::RefreshTableViews(tableIndex); });
}

} // namespace qyr::editors
