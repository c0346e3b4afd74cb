#include "calprog/editors/TableOperations.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/Formula.h"
#include "calprog/editors/KeyStep.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/AxisKind.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qyr::editors {

using model::CellState;
using model::ComType;
using model::Stdcom;
using model::Table;

const char* const TableReadOnlyText = "This table is read-only and cannot be modified.";

namespace {

// The operations may run a modal prompt or, online, wait for the link: the window that owns
// them can close meanwhile. So what they need after such a call is copied first (each
// operation starts with its own copy of the calibration and the host) and the definition's items
// are looked up again afterwards.

const Table<Stdcom>* TableAt(const model::CalibrationRef& calibration, int index)
{
    const model::Ini<Stdcom>* definition = calibration.Definition();
    return definition ? definition->GetTable(index) : nullptr;
}

// The table a row of the window acts on: the shown table, or on the axis row its axis table;
// -1 when the row has none (an axis computed from a start and a step).
int TargetOf(const model::CalibrationRef& calibration, int shown, bool axisRow)
{
    const Table<Stdcom>* table = TableAt(calibration, shown);
    if (!table)
        return -1;
    if (!axisRow)
        return shown;
    if (!model::AxisKindFromTable(table->AxisKind()))
        return -1;
    const int axis = table->AxisIndex();
    return TableAt(calibration, axis) ? axis : -1;
}

// The selected cells of the target that exist, first to last.
std::vector<int> CellsOf(const model::CalibrationRef& calibration, int target,
                         const TableSelection& s)
{
    const Table<Stdcom>* table = TableAt(calibration, target);
    std::vector<int> cells;
    if (!table)
        return cells;
    const int first = std::max(std::min(s.first, s.last), 0);
    const int last = std::min(std::max(s.first, s.last), int(table->Count()) - 1);
    for (int n = first; n <= last; ++n)
        cells.push_back(n);
    return cells;
}

void Tell(const std::string& text, os::MsgIcon icon)
{
    os::ShowMessage(text, model::MessageCaption(), icon);
}

bool ReadOnly(const model::CalibrationRef& calibration, int index)
{
    const Table<Stdcom>* table = TableAt(calibration, index);
    return table && table->IsReadOnly();
}

// Rewrites the selected cells of the row's target as one operation; op(table, cell, raw)
// gives each cell's write. Looks everything up afresh, so it may follow a prompt.
template <class Op>
void RewriteRow(EditorHost* host, const model::CalibrationRef& calibration, int shown,
                const TableSelection& s, Op op)
{
    const int target = TargetOf(calibration, shown, s.axisRow);
    const Table<Stdcom>* table = TableAt(calibration, target);
    const std::vector<int> cells = CellsOf(calibration, target, s);
    if (!table || cells.empty())
        return;
    RewriteTableCells(
        host, calibration.Image(), target, *table, cells,
        [&](int cell, int raw) { return op(*table, cell, raw); }, BatchWindow::Table);
}

// A cell's new value from its engineering value, state Changed.
template <class F> auto ChangedBy(F f)
{
    return [f](const Table<Stdcom>& table, int, int raw) -> std::optional<CellWrite> {
        return WriteOf(ToRaw(table, f(double(table.RawToDisplayValue(raw)))), CellState::Changed);
    };
}

} // namespace

TableOperations::TableOperations(model::CalibrationRef calibration, const EditorContext& context,
                                 int tableIndex, std::function<void()> beforeEdit)
    : calibration(calibration), host(context.host), clipboard(context.clipboard),
      tableIndex(tableIndex), beforeEdit(std::move(beforeEdit))
{}

bool TableOperations::CanModify(bool axisRow) const
{
    const model::CalibrationRef calibration = this->calibration;
    if (!TableAt(calibration, tableIndex))
        return false;
    // The shown table decides; an axis table the definition marks read-only is not written
    // through its neighbour either.
    const int target = TargetOf(calibration, tableIndex, axisRow);
    if (ReadOnly(calibration, tableIndex) || (target >= 0 && ReadOnly(calibration, target))) {
        Tell(TableReadOnlyText, os::MsgIcon::Information);
        return false;
    }
    return true;
}

bool TableOperations::Begin(const TableSelection& s) const
{
    const model::CalibrationRef calibration = this->calibration;
    if (CellsOf(calibration, TargetOf(calibration, tableIndex, s.axisRow), s).empty())
        return false;
    if (!CanModify(s.axisRow))
        return false;
    if (beforeEdit)
        beforeEdit();
    return true;
}

void TableOperations::Copy(const TableSelection& s) const
{
    const model::CalibrationRef calibration = this->calibration;
    const int target = TargetOf(calibration, tableIndex, s.axisRow);
    const Table<Stdcom>* table = TableAt(calibration, target);
    const std::vector<int> cells = CellsOf(calibration, target, s);
    if (!table || cells.empty())
        return;
    if (beforeEdit)
        beforeEdit();
    if (!clipboard)
        return;
    std::vector<double> values;
    values.reserve(cells.size());
    for (const int cell : cells) {
        const std::optional<int> raw = ReadTableRaw(calibration.Image(), *table, cell);
        // A made-up 0 on the clipboard would be pasted as if it were a value.
        if (!raw)
            return;
        values.push_back(table->RawToDisplayValue(*raw));
    }
    clipboard->SetData(values.data(), uint32_t(values.size()), 1);
    clipboard->CopyToClipboard();
}

void TableOperations::Paste(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    if (!Begin(s))
        return;
    if (!clipboard || !clipboard->ReadClipboard()) {
        Tell("Nothing in clipboard to paste or bad format", os::MsgIcon::None);
        return;
    }
    const std::vector<int> cells =
        CellsOf(calibration, TargetOf(calibration, tableIndex, s.axisRow), s);
    // One row: of a grid of several rows the lowest (the text's last line) is used.
    clipboard->Resample(uint32_t(cells.size()), 1);
    const int first = cells.front();
    RewriteRow(host, calibration, tableIndex, s, [&](const Table<Stdcom>& table, int cell, int) {
        const std::optional<int> raw =
            ToRaw(table, clipboard->GetResampled(uint32_t(cell - first), 0));
        return raw ? std::optional<CellWrite>({*raw, CellState::Pasted}) : std::nullopt;
    });
}

void TableOperations::Calculate(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    if (!Begin(s))
        return;
    const int target = TargetOf(calibration, tableIndex, s.axisRow);
    const Table<Stdcom>& table = *TableAt(calibration, target);
    const std::vector<int> cells = CellsOf(calibration, target, s);
    const std::optional<int> a = ReadTableRaw(calibration.Image(), table, cells.front());
    const std::optional<int> b = ReadTableRaw(calibration.Image(), table, cells.back());
    if (!a || !b)
        return;
    const int n = int(cells.size());
    const std::vector<double> line =
        InterpolatedLine(table.RawToDisplayValue(*a), table.RawToDisplayValue(*b), n);
    RewriteRow(host, calibration, tableIndex, s, [&](const Table<Stdcom>&, int cell, int raw) {
        const int k = cell - cells.front();
        if (k == 0 || k == n - 1)
            return std::optional<CellWrite>(Anchor(raw));
        const std::optional<int> next = ToRaw(table, line[std::size_t(k)]);
        return next ? std::optional<CellWrite>({*next, CellState::Calculated}) : std::nullopt;
    });
}

void TableOperations::Change(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    if (!Begin(s))
        return;
    const int shown = tableIndex;
    // The amount must be whole steps, as a typed cell must be a step: half a step would round
    // each cell its own way.
    const auto refusal = [&](double amount) -> std::optional<std::string> {
        const int target = TargetOf(calibration, shown, s.axisRow);
        const Table<Stdcom>* table = TableAt(calibration, target);
        if (!table)
            return std::nullopt;
        std::vector<int> raws;
        for (const int cell : CellsOf(calibration, target, s))
            if (const std::optional<int> raw = ReadTableRaw(calibration.Image(), *table, cell))
                raws.push_back(*raw);
        return ChangeAmountRefusal(*table, amount, raws);
    };
    const std::optional<double> d = AskCheckedNumber("Change selection by", refusal);
    if (!d)
        return;
    RewriteRow(host, calibration, shown, s,
               [d = *d](const Table<Stdcom>& table, int, int raw) -> std::optional<CellWrite> {
                   const std::optional<NearestWrite> write =
                       NearestRaw(table, double(table.RawToValue(raw)) + d);
                   if (!write)
                       return std::nullopt;
                   return CellWrite{write->raw, CellState::Changed};
               });
}

void TableOperations::ApplyFunction(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    if (!Begin(s))
        return;
    const int shown = tableIndex;
    // The text is held whole, however long.
    const std::optional<std::string> formula = AskSelectionValue("Function on selection");
    if (!formula)
        return;
    if (EvaluateFormula(10.0f, *formula) == ComType<Stdcom>::ErrorValue) {
        Tell("Illegal function", os::MsgIcon::None);
        return;
    }
    RewriteRow(host, calibration, shown, s, ChangedBy([&](double x) {
                   return double(EvaluateFormula(static_cast<float>(x), *formula));
               }));
}

void TableOperations::SetValue(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    if (!Begin(s))
        return;
    const int shown = tableIndex;
    // Checked while the prompt is up, so a refused value is retyped there.
    const std::optional<double> v = AskCheckedNumber("Set selection to", [&](double value) {
        const Table<Stdcom>* table = TableAt(calibration, TargetOf(calibration, shown, s.axisRow));
        std::string why;
        if (table && !TypedRaw(*table, value, &why))
            return std::optional<std::string>(why);
        return std::optional<std::string>();
    });
    if (!v)
        return;
    const Table<Stdcom>* table = TableAt(calibration, TargetOf(calibration, shown, s.axisRow));
    if (!table)
        return;
    // One raw value for every cell, which shows as typed.
    const std::optional<int> typed = TypedRawOrSay(*table, *v);
    if (!typed)
        return;
    const int raw = *typed;
    RewriteRow(host, calibration, shown, s, [raw](const Table<Stdcom>&, int, int) {
        return std::optional<CellWrite>({raw, CellState::Changed});
    });
}

void TableOperations::PercentChange(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    if (!Begin(s))
        return;
    const int shown = tableIndex;
    // The new value as a percentage of the old: 110 raises by a tenth, 50 halves; the box opens
    // on the value that keeps every cell.
    const std::optional<double> p = AskCheckedNumber(PercentPrompt, {}, std::string(PercentKeeps));
    if (!p)
        return;
    const double factor = *p / 100;
    const Table<Stdcom>* table = TableAt(calibration, TargetOf(calibration, shown, s.axisRow));
    if (!table)
        return;
    // Named now: the writes may wait for the link, and the window with them.
    const std::string name = table->Name();
    int rounded = 0;
    int cells = 0;
    // Every cell between two steps rounds the same way, and the user is told once.
    RewriteRow(host, calibration, shown, s,
               [&](const Table<Stdcom>& table, int, int raw) -> std::optional<CellWrite> {
                   const std::optional<NearestWrite> write =
                       NearestRaw(table, double(table.RawToValue(raw)) * factor);
                   if (!write)
                       return std::nullopt;
                   ++cells;
                   rounded += write->rounded ? 1 : 0;
                   return CellWrite{write->raw, CellState::Changed};
               });
    if (rounded > 0)
        Tell(RoundedCellsText(name, rounded, cells), os::MsgIcon::Information);
}

void TableOperations::ResetSelectedStates(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    const int target = TargetOf(calibration, tableIndex, s.axisRow);
    const Table<Stdcom>* table = TableAt(calibration, target);
    model::IniMap<Stdcom>* image = calibration.Image();
    if (!table || !image)
        return;
    for (const int cell : CellsOf(calibration, target, s))
        image->ClearTableCellState(*table, unsigned(cell));
    CalibrationChanged(host);
    model::RefreshTableViews(target);
}

void TableOperations::ResetAllStates(const TableSelection& s)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    const int target = TargetOf(calibration, tableIndex, s.axisRow);
    const Table<Stdcom>* table = TableAt(calibration, target);
    model::IniMap<Stdcom>* image = calibration.Image();
    if (!table || !image)
        return;
    image->ResetTableStates(*table);
    CalibrationChanged(host);
    model::RefreshTableViews(target);
}

void TableOperations::StepCells(const TableSelection& s, int n, bool fineAdjust)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    const TableSelection values{s.first, s.last, false};
    if (CellsOf(calibration, tableIndex, values).empty() || !CanModify(false))
        return;
    const int shown = tableIndex;
    // Closes the previous step, so this key-down's writes form a step of their own; false
    // when no calibration is open.
    if (!CalibrationChanged(host))
        return;
    RewriteRow(host, calibration, shown, values,
               [n, fineAdjust](const Table<Stdcom>& table, int, int raw) {
                   return std::optional<CellWrite>(
                       {KeyStepRaw(table, raw, n, fineAdjust), CellState::Changed});
               });
}

std::optional<std::string> TableOperations::StepAxisCells(const TableSelection& s, int n,
                                                          int column)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    const Table<Stdcom>* shown = TableAt(calibration, tableIndex);
    if (!shown || !CanModify(true))
        return std::nullopt;
    const TableSelection axis{s.first, s.last, true};
    if (TargetOf(calibration, tableIndex, true) >= 0) {
        // Exactly n raw units: the 1/50 rule and Fine Adjust play no part on an axis.
        RewriteRow(host, calibration, tableIndex, axis,
                   [n](const Table<Stdcom>& table, int, int raw) {
                       return std::optional<CellWrite>({table.StepRaw(raw, n), CellState::Changed});
                   });
        return std::nullopt;
    }
    // A computed axis: the current column alone decides between start and step.
    const bool start = column == 0;
    if (!(start ? shown->StartFromOption() : shown->StepFromOption()))
        return std::nullopt;
    const int optionIndex = int(start ? shown->AxisStart() : shown->AxisStep());
    const model::Option<Stdcom>* option =
        optionIndex >= 0 ? calibration.Definition()->GetOption(optionIndex) : nullptr;
    const model::IniMap<Stdcom>* image = calibration.Image();
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    EditBatch batch(host, 1, BatchWindow::Table);
    if (!batch.WriteOptionValue(optionIndex, option->StepRaw(raw, n)))
        return std::nullopt;
    batch.Close([optionIndex] { model::OptionChanged(optionIndex); });
    // What the image holds now: online the ECU may not have answered yet, and the editor
    // must not show a value as applied before it has.
    const model::Ini<Stdcom>* definition = calibration.Definition();
    option = definition ? definition->GetOption(optionIndex) : nullptr;
    image = calibration.Image();
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    return option->ValueText(raw);
}

TableOperations::EntryResult TableOperations::EnterValue(bool axisRow, int column, double value)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    const Table<Stdcom>* shown = TableAt(calibration, tableIndex);
    if (!shown || column < 0)
        return EntryResult::NothingToDo;
    if (!CanModify(axisRow))
        return EntryResult::Refused;
    const int target = TargetOf(calibration, tableIndex, axisRow);
    if (!axisRow || target >= 0) {
        const Table<Stdcom>* table = TableAt(calibration, target);
        if (!table || !AsFloat(value) || column >= int(table->Count()))
            return EntryResult::NothingToDo;
        const std::optional<int> raw = TypedRawOrSay(*table, value);
        if (!raw)
            return EntryResult::OutOfRange;
        EditBatch batch(host, 1, BatchWindow::Table);
        batch.WriteTableCell(target, column, *raw, CellState::Changed);
        batch.Close([target] { model::RefreshTableViews(target); });
        return calibration.Image() ? EntryResult::Written : EntryResult::NoCalibration;
    }
    // A computed axis: column 0 is the start, every other column fixes the step.
    const model::Ini<Stdcom>* definition = calibration.Definition();
    const model::IniMap<Stdcom>* image = calibration.Image();
    const bool start = column == 0;
    if (!definition || !image || !(start ? shown->StartFromOption() : shown->StepFromOption()))
        return EntryResult::NothingToDo;
    const int optionIndex = int(start ? shown->AxisStart() : shown->AxisStep());
    const model::Option<Stdcom>* option =
        optionIndex >= 0 ? definition->GetOption(optionIndex) : nullptr;
    if (!option)
        return EntryResult::NothingToDo;
    double axisStart = 0;
    if (!start) {
        axisStart = shown->Start();
        if (shown->StartFromOption()) {
            const int startIndex = int(shown->AxisStart());
            const model::Option<Stdcom>* startOption =
                startIndex >= 0 ? definition->GetOption(startIndex) : nullptr;
            int raw = 0;
            if (!startOption || !image->ReadOption(*startOption, raw))
                return EntryResult::NothingToDo;
            axisStart = startOption->RawToDisplayValue(raw);
        }
    }
    if (!AsFloat(value))
        return EntryResult::NothingToDo;
    // The start is the cell itself; a step is checked on the cell it makes, not on itself.
    std::optional<int> raw;
    if (start) {
        raw = TypedRawOrSay(*option, value);
    } else {
        std::string why;
        raw = ComputedAxisStepRaw(*option, axisStart, column, value, &why);
        if (!raw)
            Tell(why, os::MsgIcon::Warning);
    }
    if (!raw)
        return EntryResult::OutOfRange;
    EditBatch batch(host, 1, BatchWindow::Table);
    batch.WriteOptionValue(optionIndex, *raw);
    batch.Close([optionIndex] { model::OptionChanged(optionIndex); });
    return calibration.Image() ? EntryResult::Written : EntryResult::NoCalibration;
}

std::optional<int> TableOperations::AltCopy(bool axisRow, int from, int to,
                                            std::optional<int> runValue)
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    const int target = TargetOf(calibration, tableIndex, axisRow);
    const Table<Stdcom>* table = TableAt(calibration, target);
    if (!table || !CanModify(axisRow))
        return std::nullopt;
    if (!runValue) {
        if (from < 0 || from >= int(table->Count()))
            return std::nullopt;
        runValue = ReadTableRaw(calibration.Image(), *table, from);
        if (!runValue)
            return std::nullopt;
    }
    if (to < 0 || to >= int(table->Count()))
        return runValue;
    if (beforeEdit)
        beforeEdit();
    EditBatch batch(host, 1, BatchWindow::Table);
    batch.WriteTableCell(target, to, *runValue, CellState::Changed);
    batch.Close([target] { model::RefreshTableViews(target); });
    return runValue;
}

void PendingTableSteps::KeyDown(const TableSelection& s, int n, bool fineAdjust)
{
    const model::CalibrationRef calibration = this->calibration;
    const Table<Stdcom>* table = TableAt(calibration, tableIndex);
    if (!table) {
        Drop();
        return;
    }
    const std::vector<int> cells = CellsOf(calibration, tableIndex, {s.first, s.last, false});
    if (cells.empty())
        return;
    if (pending &&
        (cells.front() != first || cells.back() != last || values.size() != table->Count()))
        Drop();
    if (!pending) {
        // One slot per cell of the table, however many it has.
        values.assign(table->Count(), 0);
        for (const int cell : cells) {
            const std::optional<int> raw = ReadTableRaw(calibration.Image(), *table, cell);
            if (!raw) {
                Drop();
                return;
            }
            values[std::size_t(cell)] = *raw;
        }
        first = cells.front();
        last = cells.back();
        pending = true;
    }
    // Kept as stored patterns of the cell's width, however often the key repeats.
    const int width = table->IsWord() && !table->IsBitField() ? 0xFFFF : 0xFF;
    for (int cell = first; cell <= last; ++cell) {
        int& value = values[std::size_t(cell)];
        value = KeyStepRaw(*table, value, n, fineAdjust) & width;
    }
}

void PendingTableSteps::KeyUp()
{
    const model::CalibrationRef calibration = this->calibration;
    EditorHost* const host = this->host;
    if (!pending)
        return;
    const int index = tableIndex;
    std::vector<int> held = std::move(values);
    const int from = first;
    const int to = last;
    Drop();
    if (ReadOnly(calibration, index)) {
        Tell(TableReadOnlyText, os::MsgIcon::Information);
        model::RefreshTableViews(index);
        return;
    }
    EditBatch batch(host, to - from + 1, BatchWindow::Table);
    for (int cell = from; cell <= to; ++cell)
        if (!batch.WriteTableCell(index, cell, held[std::size_t(cell)], CellState::Changed))
            break;
    batch.Close([index] { model::RefreshTableViews(index); });
}

void PendingTableSteps::Drop()
{
    pending = false;
    first = 0;
    last = -1;
    values.clear();
}

std::optional<int> PendingTableSteps::Value(int cell) const
{
    if (!pending || cell < first || cell > last || std::size_t(cell) >= values.size())
        return std::nullopt;
    return values[std::size_t(cell)];
}

} // namespace qyr::editors
