#pragma once

// What every selection operation of the map and table editors shares: the typed number of a
// prompt, the value-to-raw conversion that lets no unrepresentable value through, the straight
// line of the Calculate family, and the rewrite of a run of table cells as one batch.
#include "calprog/editors/EditBatch.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/ViewRefresh.h"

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

// The leading decimal number of a typed answer; nothing when the answer does not begin with
// one (blanks aside), or when it is too large for a 32-bit float.
std::optional<float> LeadingNumber(std::string_view text);
// The number of a typed answer, read whole as a real box reads it (the user's decimal comma
// too), a units word after it allowed ("77kg"); nothing, with the reason in why, for any other
// text, whose leading digits are not the number the user meant ("12,5" giving 12).
std::optional<float> AnswerNumber(std::string_view answer, std::string* why);
// The number typed under the prompt, read whole as a real box reads it; nothing on Cancel, or
// (with the reason shown) when the answer is no number, which must never become a 0 in every
// selected cell, nor its leading digits ("12,5" giving 12).
std::optional<float> AskNumber(const std::string& prompt);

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
