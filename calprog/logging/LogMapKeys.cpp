/*
 * Turns a key press in a map-shaped grid window into a plan, and holds the writes such a plan can
 * call for. PlanGridKey touches no data: it returns an action with flags and leaves the writing to
 * its caller. Grid cells change through a CellStore between Begin and End, while an axis computed
 * from options changes by writing the option itself, so one edit can move several sites. The only
 * thing carried from one call to the next is the CopyRun, which the caller holds and passes in.
 */
#include "calprog/logging/LogMapKeys.h"

#include "calprog/logging/LogCellStores.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ViewRefresh.h"

namespace qyr::logging {

using model::CellState;

GridKeyPlan PlanGridKey(int code, bool alt, bool shift, bool ctrl, int part)
{
    using namespace editors;
    GridKeyPlan plan;
    // Stays set unless a branch below clears it, which happens for a part that is no grid and for
    // Up and Down on the x-axis grid.
    plan.endEditing = true;
    // F and Z are tested before the part, so both also work while the check box or the zoom button
    // is active.
    if (code == 'F') {
        plan.act = GridKeyAct::ToggleFollow;
        plan.endCopyRun = true;
        return plan;
    }
    if (code == 'Z') {
        plan.act = GridKeyAct::Zoom;
        plan.endCopyRun = true;
        return plan;
    }
    if (part < XPart || part > MapPart) {
        plan.endEditing = false;
        return plan;
    }
    const bool copy = alt && !shift;
    switch (code) {
    case VkPageUp:
    case VkPageDown:
        plan.endCopyRun = true;
        // The axis grids page by their own count; the map grid pages as a grid does.
        if (part != MapPart) {
            plan.act = code == VkPageUp ? GridKeyAct::PageBack : GridKeyAct::PageForward;
            plan.consume = true;
        }
        return plan;
    case VkLeft:
    case VkRight:
        // On the y-axis grid a sideways arrow ends the copy run even with Alt held.
        if (part == YPart || !copy) {
            plan.endCopyRun = true;
            return plan;
        }
        plan.act = GridKeyAct::Copy;
        plan.dx = code == VkLeft ? -1 : 1;
        return plan;
    case VkUp:
    case VkDown:
        // Comes before the copy test: Up and Down do nothing on the x-axis grid, with or without
        // Alt, so an open entry and a copy run both survive them.
        if (part == XPart) {
            plan.endEditing = false;
            return plan;
        }
        if (!copy) {
            plan.endCopyRun = true;
            return plan;
        }
        plan.act = GridKeyAct::Copy;
        // Counted in grid rows from the top. Grid row r is y site rows - 1 - r, so -1 means the
        // next higher site and has to be turned round for CopyIntoNeighbour, which takes store
        // terms.
        plan.dy = code == VkUp ? -1 : 1;
        return plan;
    case VkDelete:
        plan.act = GridKeyAct::StartEntry;
        plan.consume = true;
        return plan;
    default:
        break;
    }
    if (IsDigitKey(code)) {
        plan.act = GridKeyAct::StartEntry;
        plan.consume = true;
    } else if (IsPlusMinusKey(code)) {
        const bool up = code == VkPlus || code == VkAddPad;
        plan.act = GridKeyAct::Step;
        // Ctrl with minus gives -10. Unlike a digit, the key is not consumed, so the grid still
        // sees it.
        plan.step = (up ? 1 : -1) * (ctrl ? 10 : 1);
    }
    return plan;
}

bool CopyIntoNeighbour(CellStore& store, int x, int y, int nx, int ny, CopyRun& run)
{
    // Reading the target only tests that it can be read; the value itself is not used.
    if (!store.Item() || !store.ReadRaw(nx, ny))
        return false;
    float value = float(run.raw);
    if (!run.on) {
        const std::optional<float> exact = store.ReadExact(x, y);
        if (!exact)
            return false;
        value = *exact;
    }
    store.Begin(1);
    // The false lets a site's weight become 1.0; StepCells passes true here to keep the weight.
    const bool written = store.WriteExact(nx, ny, value, CellState::Changed, false);
    // The run starts only after a successful write, so after a failed first copy the next try
    // reads the exact value again. Once it is on, (x, y) is no longer read and run.raw is what
    // gets written.
    if (written && !run.on) {
        run.on = true;
        run.raw = LoggedRaw(value);
    }
    store.End();
    return written;
}

void StepCells(CellStore& store, const CellBlock& block, int n,
               const std::function<void(int, int)>& drawn)
{
    const model::ComType<model::Stdcom>* item = store.Item();
    if (!item || block.Empty())
        return;
    // The count covers the whole block, although cells that cannot be read are skipped below.
    store.Begin(block.Columns() * block.Rows());
    for (int y = block.low; y <= block.high; ++y)
        for (int x = block.left; x <= block.right; ++x) {
            const std::optional<int> raw = store.ReadRaw(x, y);
            if (!raw)
                continue;
            // The first failed write ends the stepping. End must still run to match Begin, and the
            // cells already stepped are not put back here.
            if (!store.WriteExact(x, y, float(item->StepRaw(*raw, n)), CellState::Changed, true)) {
                store.End();
                return;
            }
            if (drawn)
                drawn(x, y);
        }
    store.End();
}

bool EnterCellValue(CellStore& store, int x, int y, float value)
{
    const model::ComType<model::Stdcom>* item = store.Item();
    if (!item || !store.ReadRaw(x, y))
        return false;
    // The value typed, or nothing and the reason: never the nearest limit or step.
    const std::optional<int> raw = editors::TypedRawOrSay(*item, value);
    if (!raw)
        return false;
    // Opened only after the value has been accepted, so the early returns above need no End.
    store.Begin(1);
    const bool written = store.Write(x, y, *raw, CellState::Changed);
    store.End();
    return written;
}

namespace {

const model::Option<model::Stdcom>* OptionAt(model::CalibrationRef calibration, int index)
{
    const Definition* d = calibration.Definition();
    return d && index >= 0 ? d->GetOption(index) : nullptr;
}

std::optional<int> OptionRaw(model::CalibrationRef calibration, int index)
{
    const model::Option<model::Stdcom>* option = OptionAt(calibration, index);
    const Image* image = calibration.Image();
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    return raw;
}

// One option written as one operation: CalibrationChanged, then the option's views.
bool WriteOption(editors::EditorHost* host, int index, int raw)
{
    editors::EditBatch batch(host, 1);
    const bool written = batch.WriteOptionValue(index, raw);
    batch.Close([index] { model::OptionChanged(index); });
    return written;
}

} // namespace

OptionAxis OptionAxisOf(model::CalibrationRef calibration, const LogMapSetup& setup, bool xAxis)
{
    OptionAxis axis;
    const Definition* d = calibration.Definition();
    const auto* map = d ? d->GetMap(setup.mapIndex) : nullptr;
    // A missing map or a table axis gives the empty result: both options -1 and no start, so the
    // two functions below write nothing.
    if (!map || (xAxis ? map->XAxisFromTable() : map->YAxisFromTable()))
        return axis;
    if (xAxis ? map->XStartFromOption() : map->YStartFromOption())
        axis.startOption = int(xAxis ? map->StoredXStart() : map->StoredYStart());
    if (xAxis ? map->XStepFromOption() : map->YStepFromOption())
        axis.stepOption = int(xAxis ? map->StoredXStep() : map->StoredYStep());
    // An option that cannot be read leaves start empty instead of 0, which lets EnterOptionAxis
    // refuse the entry.
    if (axis.startOption < 0) {
        axis.start = xAxis ? map->XAxisStart() : map->YAxisStart();
    } else if (const std::optional<int> raw = OptionRaw(calibration, axis.startOption)) {
        axis.start = OptionAt(calibration, axis.startOption)->RawToDisplayValue(*raw);
    }
    return axis;
}

std::optional<double> StepOptionAxis(model::CalibrationRef calibration, editors::EditorHost* host,
                                     const LogMapSetup& setup, bool xAxis, int site, int n)
{
    const OptionAxis axis = OptionAxisOf(calibration, setup, xAxis);
    // An index of -1, where the map holds the value itself, makes OptionRaw return nothing, so the
    // function ends before the option is dereferenced.
    const int index = site == 0 ? axis.startOption : axis.stepOption;
    const std::optional<int> raw = OptionRaw(calibration, index);
    if (!raw)
        return std::nullopt;
    const model::Option<model::Stdcom>& option = *OptionAt(calibration, index);
    if (!WriteOption(host, index, option.StepRaw(*raw, n)))
        return std::nullopt;
    // What the image holds now: online, the value the ECU has confirmed.
    const OptionAxis now = OptionAxisOf(calibration, setup, xAxis);
    const double value = option.RawToDisplayValue(OptionRaw(calibration, index).value_or(*raw));
    if (site == 0)
        return value;
    // With a step of 250 and a start of 500, site 3 shows 250 x 3 + 500 = 1250.
    return value * site + now.start.value_or(0);
}

bool EnterOptionAxis(model::CalibrationRef calibration, editors::EditorHost* host,
                     const LogMapSetup& setup, bool xAxis, int site, float value)
{
    const OptionAxis axis = OptionAxisOf(calibration, setup, xAxis);
    const int index = site == 0 ? axis.startOption : axis.stepOption;
    const model::Option<model::Stdcom>* option = OptionAt(calibration, index);
    if (!option || site < 0)
        return false;
    double wanted = value;
    if (site > 0) {
        // A step worked out from an unknown start would be a guess.
        if (!axis.start)
            return false;
        // The reverse of the sum in StepOptionAxis: 1250 typed at site 3 with a start of 500 gives
        // a step of (1250 - 500) / 3 = 250. Sites other than 0 move along with it, since they
        // share the step.
        wanted = (double(value) - *axis.start) / site;
    }
    const std::optional<int> raw = editors::TypedRawOrSay(*option, wanted);
    return raw && WriteOption(host, index, *raw);
}

std::optional<std::string> SignKeyText(const std::string& text, char key)
{
    // Only the first character counts. "-5" with "+" gives "5", and an empty text with "-" gives
    // "-". A text returned unchanged still means the key was a sign key.
    const bool negative = !text.empty() && text[0] == '-';
    if (key == '+' || key == '=')
        return negative ? text.substr(1) : text;
    if (key == '-')
        return negative ? text : "-" + text;
    return std::nullopt;
}

} // namespace qyr::logging
