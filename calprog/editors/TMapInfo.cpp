/*
 * Turns one map's definition and image into what its views draw: axis titles and counts, site
 * texts, and cell values in the chosen value view. GetMapInfo gives out counted handles to the
 * engine in the map's slot, and the last handle deletes it. Construction picks the data map first
 * and then forms the axes from it; OptionChanged repeats that order when the throttle option is
 * written. Cell values are read from the image at each call and pass through ToView, while axis
 * forms and the LD0MPC byte are kept in members and need a refresh after a change. Slots and views
 * go by mapIndex, cell and axis data by dataMapIndex.
 */
#include "calprog/editors/TMapInfo.h"

#include "calprog/editors/EditorPrompts.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/detail/RealToInt.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

namespace qyr::editors {

using model::ComType;
using model::Map;
using model::Stdcom;

namespace {

constexpr char DefaultsKey[] = "Defaults";
constexpr char ViewDefault[] = "FuelMapDefault";
constexpr char InjectionsDefault[] = "DutyCycleDefault";

// The stored default, or fallback when absent or not one of the three codes.
int ReadDefault(const char* name, int fallback)
{
    // The fourth argument of ReadWriteInteger is false to read and true to write. A stored number
    // outside 0 to 2 is dropped here, because callers cast the result straight to a view or
    // injections code.
    model::RegFunc reg(model::BaseKey);
    int value = fallback;
    if (!reg.ReadWriteInteger(DefaultsKey, name, false, &value) || value < 0 || value > 2)
        return fallback;
    return value;
}

void WriteDefault(const char* name, int value)
{
    model::RegFunc reg(model::BaseKey);
    reg.ReadWriteInteger(DefaultsKey, name, true, &value);
}

// The engineering value of an option in the current image; nothing without the option or
// an image.
std::optional<double> OptionValue(const model::IniMap<Stdcom>* image,
                                  const model::Option<Stdcom>* option)
{
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    return option->RawToDisplayValue(raw);
}

// An axis field that holds an option's index: its whole part.
const model::Option<Stdcom>* FieldOption(const model::Ini<Stdcom>& d, float field)
{
    // A fraction in the field is dropped, so 12.0 and 12.9 both name option 12.
    return d.GetOption(model::TruncToInt(field));
}

// The two members of one axis of a map, so both axes share one code.
struct AxisFields
{
    int count;
    // A table index when fromTable is set, otherwise the live channel itself.
    int item;
    bool fromTable;
    bool startFromOption;
    bool stepFromOption;
    float storedStart;
    float storedStep;
    float start; // through the axis user scalar
    float step;
    bool showsDecimals;
};

AxisFields Fields(const Map<Stdcom>& m, bool xAxis)
{
    if (xAxis)
        return {
            // The cast to int16_t makes an index stored as 0xFFFF come out as -1, the value
            // FormAxis tests for as no channel.
            m.XCount(),          int16_t(m.XAxisIndex()), m.XAxisFromTable(), m.XStartFromOption(),
            m.XStepFromOption(), m.StoredXStart(),        m.StoredXStep(),    m.XStart(),
            m.XStep(),           m.XAxisShowsDecimals()};
    return {m.YCount(),          int16_t(m.YAxisIndex()), m.YAxisFromTable(), m.YStartFromOption(),
            m.YStepFromOption(), m.StoredYStart(),        m.StoredYStep(),    m.YStart(),
            m.YStep(),           m.YAxisShowsDecimals()};
}

std::string FixedText(double value, int decimals)
{
    char text[64];
    const auto r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, r.ptr);
}

} // namespace

std::string CellNumberText(double value)
{
    const double magnitude = std::fabs(value);
    // The decimals are chosen before rounding, so a value just under a limit keeps the longer
    // form: 9.999 gives "10.00" and 99.96 gives "100.0".
    return FixedText(value, magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2);
}

// Each handle made from a pointer adds one user; a null pointer gives an empty handle and counts
// nothing.
MapInfoHandle::MapInfoHandle(TMapInfo* engine) : engine(engine)
{
    if (engine)
        ++engine->useCount;
}

MapInfoHandle::MapInfoHandle(const MapInfoHandle& other) : MapInfoHandle(other.engine)
{}

MapInfoHandle& MapInfoHandle::operator=(const MapInfoHandle& other)
{
    if (this != &other) {
        // The copy counts its user before the move releases the old engine. When both handles hold
        // the same engine, its count therefore cannot fall to 0 in between.
        MapInfoHandle copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MapInfoHandle::MapInfoHandle(MapInfoHandle&& other) noexcept
    : engine(std::exchange(other.engine, nullptr))
{}

MapInfoHandle& MapInfoHandle::operator=(MapInfoHandle&& other) noexcept
{
    if (this != &other) {
        // The engine held so far is released first. If other holds the same one, other's own count
        // keeps it alive until the pointer is taken over.
        Reset();
        engine = std::exchange(other.engine, nullptr);
    }
    return *this;
}

void MapInfoHandle::Reset()
{
    // The pointer is cleared before the delete, so this handle is already empty while the engine's
    // destructor runs, and a second Reset does nothing.
    TMapInfo* held = std::exchange(engine, nullptr);
    if (held && --held->useCount <= 0)
        delete held;
}

MapInfoHandle TMapInfo::GetMapInfo(int mapIndex, model::CalibrationRef calibration,
                                   const EditorContext& context)
{
    const Definition* definition = calibration.Definition();
    if (mapIndex < 0 || mapIndex >= model::MapViewSlots || !definition ||
        !definition->GetMap(mapIndex))
        return {};
    // An engine already in the slot is shared as it is, and the calibration and context passed
    // here are then not used. A new engine starts with a use count of 0, which the handle raises
    // to 1.
    auto* engine = dynamic_cast<TMapInfo*>(model::MapInfos()[std::size_t(mapIndex)]);
    // The handle's count owns a new engine from here on.
    return MapInfoHandle(engine ? engine : new TMapInfo(mapIndex, calibration, context));
}

// Needs a calibration with a definition that has this map, since both are dereferenced in the
// initialisers; GetMapInfo checks this first. The definition member must stay declared before
// mapName, which is read through it.
TMapInfo::TMapInfo(int mapIndex, model::CalibrationRef calibration, const EditorContext& context)
    : mapIndex(mapIndex), dataMapIndex(mapIndex), calibration(calibration), context(context),
      definition(*calibration.Definition()), mapName(definition.GetMap(mapIndex)->Name()),
      entry(model::MapInfos(), mapIndex, this)
{
    if (model::SameText(mapName, "Fuel")) {
        fuelMap = true;
        valueView = uint8_t(ReadDefault(ViewDefault, PulseWidthView));
        injections = uint8_t(ReadDefault(InjectionsDefault, HalfPerRev));
        // Older definitions name the option "Microsec/bit" or "Inj MicroSec/Bit".
        mspbOption = model::OptionIndexByName(definition, "MSPB");
        // Both converted views multiply by MSPB, so without that option the stored default is
        // overruled for this engine; the stored value itself stays.
        if (mspbOption < 0)
            valueView = RawValueView;
        ld0mpcOption = model::OptionIndexByName(definition, "LD0MPC");
        // Needs ld0mpcOption, so it comes after the lookup.
        ReadLd0mpc();
        throttleOption = model::OptionIndexByName(definition, "Fuel Map Throttle");
        if (throttleOption < 0)
            throttleOption = model::OptionIndexByName(definition, "TPS Based Fuel Map");
        const auto throttle =
            OptionValue(calibration.Image(), definition.GetOption(throttleOption));
        // Only the data source moves to the throttle map. mapIndex, and with it the engine's slot
        // and its views, stays with the map that was opened.
        const int throttleMap = model::MapIndexByName(definition, "Fuel Throttle");
        if (throttle && *throttle != 0 && throttleMap >= 0)
            dataMapIndex = throttleMap;
    }
    // Has to follow the choice of dataMapIndex, as the axes are formed from the data map.
    ComputeAxes();
}

TMapInfo::~TMapInfo() = default;

std::optional<int> OptionRaw(const model::IniMap<Stdcom>* image,
                             const model::Option<Stdcom>* option)
{
    // The bits of a bit field are masked but not shifted down: a byte of 0xA7 with the mask 0x0C
    // gives 0x04.
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    // A bit field's byte holds other options' bits too.
    return option->IsBitField() ? raw & option->Mask() & 0xFF : raw;
}

void TMapInfo::ReadLd0mpc()
{
    // An option or image that is absent gives 0, which RowFactor takes as no ramp.
    ld0mpcRaw = OptionRaw(calibration.Image(), definition.GetOption(ld0mpcOption)).value_or(0);
}

// The defaults of AxisForm stand wherever something is not found: a missing map or table leaves
// the axis read-only and without a channel.
TMapInfo::AxisForm TMapInfo::FormAxis(bool xAxis) const
{
    AxisForm axis;
    const Map<Stdcom>* map = DataMap();
    if (!map)
        return axis;
    const AxisFields f = Fields(*map, xAxis);
    axis.item = f.item;
    axis.count = f.count;
    const ComType<Stdcom>* named = nullptr;
    if (f.fromTable) {
        const model::Table<Stdcom>* table = definition.GetTable(f.item);
        if (table) {
            axis.channel = int16_t(table->AxisIndex());
            axis.readOnly = table->IsReadOnly();
            if (axis.channel != -1) {
                // The shorter of the two counts wins, so no site is asked for beyond the table's
                // end: a map of 16 sites over a table of 12 gets 12. A table without a channel
                // keeps the map's count.
                axis.count = std::min(f.count, int(table->Count()));
                named = table;
            }
        }
    } else {
        axis.channel = f.item;
        const model::Option<Stdcom>* stepOption =
            f.stepFromOption ? FieldOption(definition, f.storedStep) : nullptr;
        // A computed axis can be changed only through its step option; with a fixed step it is
        // read-only.
        axis.readOnly = stepOption ? stepOption->IsReadOnly() : true;
        // A start held by an option the definition does not have reads as 0; the axis is
        // then not for changing.
        if (f.startFromOption && !FieldOption(definition, f.storedStart))
            axis.readOnly = true;
        if (axis.channel != -1)
            named = definition.GetParam(axis.channel);
    }
    // Reached without a channel, or when the table or parameter is not found; the sites are then
    // just numbered places with no units.
    if (!named) {
        axis.title = "Site";
        return axis;
    }
    axis.title = named->Name();
    axis.units = named->GetUnits();
    if (!axis.units.empty())
        axis.title += " (" + axis.units + ")";
    return axis;
}

// Must run again after each change of dataMapIndex, or the counts and channels still describe the
// former map.
void TMapInfo::ComputeAxes()
{
    const AxisForm x = FormAxis(true);
    const AxisForm y = FormAxis(false);
    xAxisItem = x.item;
    xChannel = x.channel;
    xCount = x.count;
    xAxisReadOnly = x.readOnly;
    xTitle = x.title;
    xUnits = x.units;
    yAxisItem = y.item;
    yChannel = y.channel;
    yCount = y.count;
    yAxisReadOnly = y.readOnly;
    yTitle = y.title;
    yUnits = y.units;
    const Map<Stdcom>* map = DataMap();
    mapReadOnly = !map || map->IsReadOnly();
}

double TMapInfo::Mspb() const
{
    // Read from the image at each call, so a new MSPB shows in the next value converted, unlike
    // the LD0MPC byte, which is kept in a member.
    return OptionValue(calibration.Image(), definition.GetOption(mspbOption)).value_or(0.0);
}

// The factor rises linearly over the y sites. With L = 128 and 9 rows (c = 8), site 0 gets 1 * 128
// / 256 = 0.5, site 4 gets 0.5 * 0.5 + 0.5 = 0.75 and site 8 gets 1. An L of 0 or 255 leaves the
// value as it is.
double TMapInfo::RowFactor(double value, int y) const
{
    const int L = ld0mpcRaw;
    const Map<Stdcom>* map = DataMap();
    const int c = map ? map->YCount() - 1 : 0;
    // A map of one row has no ramp.
    if (L == 0 || L == 255 || c <= 0)
        return value;
    return (double(c - y) / c * L / 256.0 + double(y) / c) * value;
}

double TMapInfo::FromRowFactor(double value, int y) const
{
    // RowFactor is a plain multiplication, so its result for 1.0 is the factor to divide by.
    const double factor = RowFactor(1.0, y);
    return factor == 0 ? value : value / factor;
}

namespace {

double InjectionsFactor(int code)
{
    return code == HalfPerRev ? 0.5 : code == OnePerRev ? 1.0 : 2.0;
}

} // namespace

double TMapInfo::ToView(int x, int y, double value) const
{
    if (valueView == RawValueView)
        return value;
    // MSPB is in microseconds per bit, and 0.001 makes milliseconds. A value of 100 with a ramp of
    // 0.75 and an MSPB of 100 shows as 7.5 ms.
    const double pulseWidth = RowFactor(value, y) * Mspb() * 0.001;
    if (valueView == PulseWidthView)
        return pulseWidth;
    // Milliseconds times revolutions per minute over 60000, times 100 for per cent, leaves the
    // division by 600. 7.5 ms at 3000 with one injection per revolution gives 37.5 per cent.
    return pulseWidth * model::MapXAxisValue(dataMapIndex, x) / 600.0 *
           InjectionsFactor(injections);
}

// Undoes ToView's steps in reverse order, and the two must be changed together. With the same
// numbers, 37.5 per cent gives 375, then 375 * 600 / 3000 = 75 bits, and 75 / 0.75 = 100.
std::optional<float> TMapInfo::FromView(int x, int y, double shown) const
{
    double value = shown;
    if (valueView != RawValueView) {
        const double mspb = Mspb();
        if (mspb == 0)
            return std::nullopt;
        double bits = shown * 1000.0 / mspb;
        if (valueView == DutyCycleView) {
            const double speed = model::MapXAxisValue(dataMapIndex, x);
            if (speed == 0)
                return std::nullopt;
            bits = bits * 600.0 / speed / InjectionsFactor(injections);
        }
        value = FromRowFactor(bits, y);
    }
    const auto result = static_cast<float>(value);
    // Tested after the narrowing to float, so a double too large for a float is refused as well as
    // an infinity or a NaN.
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

void TMapInfo::ShowValueView()
{
    // The view tables are indexed by the opened map, not the data map, and a slot is null while
    // that view is not open.
    const auto i = std::size_t(mapIndex);
    if (model::MapView* view = model::MapForm()[i])
        view->UpdateViewCaption();
    if (model::MapGraphView* graph = model::MapGraphForm()[i])
        graph->ViewChanged();
    if (model::MapSliceView* slice = model::MapSliceForm()[i])
        slice->ShowValueView();
}

void TMapInfo::SetView(int view)
{
    if (view < RawValueView || view > DutyCycleView)
        return;
    valueView = uint8_t(mspbOption < 0 ? RawValueView : view);
    ShowValueView();
    // Stores the view that was really taken, so a request without MSPB stores the raw view.
    WriteDefault(ViewDefault, valueView);
}

void TMapInfo::ViewDutyCycle()
{
    const std::optional<int> code = AskInjectionsPerRevolution();
    // Leaves the view and both stored defaults untouched.
    if (!code || mspbOption < 0)
        return;
    injections = uint8_t(*code);
    valueView = DutyCycleView;
    ShowValueView();
    WriteDefault(ViewDefault, DutyCycleView);
    WriteDefault(InjectionsDefault, injections);
}

void TMapInfo::ChangeInjectors()
{
    OpenInjectorChanges(context.host, calibration, definition);
}

void TMapInfo::Resubscribe(int key, int oldChannel, int newChannel) const
{
    LiveReaders* readers = context.readers;
    if (!readers || oldChannel == newChannel)
        return;
    const auto i = std::size_t(mapIndex);
    const os::WindowHandle handles[] = {
        model::MapForm()[i] ? model::MapForm()[i]->LiveHandle() : 0,
        model::MapGraphForm()[i] ? model::MapGraphForm()[i]->LiveHandle() : 0,
        model::MapSliceForm()[i] ? model::MapSliceForm()[i]->LiveHandle() : 0,
    };
    // A refusal leaves that view without a live marker until a value of the new channel
    // arrives; the engine keeps the new channel whatever the server says.
    for (const os::WindowHandle handle : handles) {
        if (!handle)
            continue;
        // The old channel goes before the new one comes, as both use the same key. A channel of -1
        // means the axis had or has none, so that half is left out.
        if (oldChannel != -1)
            readers->RemoveReader(handle, key, oldChannel);
        if (newChannel != -1)
            readers->AddReader(handle, key, newChannel);
    }
}

void TMapInfo::OptionChanged(int optionIndex)
{
    // Options the definition lacks are kept as -1, so a negative index must not reach the
    // comparisons below, where it would match them.
    if (!fuelMap || optionIndex < 0)
        return;
    if (optionIndex == throttleOption) {
        const auto throttle =
            OptionValue(calibration.Image(), definition.GetOption(throttleOption));
        const bool byThrottle = throttle && *throttle != 0;
        const int found = model::MapIndexByName(definition, byThrottle ? "Fuel Throttle" : "Fuel");
        // When the wanted map is not in the definition, the engine stays on its present data map
        // and nothing is redrawn.
        if (found >= 0) {
            dataMapIndex = found;
            // Kept before ComputeAxes overwrites them; Resubscribe needs the old channel to remove
            // its reader.
            const int oldX = xChannel;
            const int oldY = yChannel;
            ComputeAxes();
            Resubscribe(0, oldX, xChannel);
            Resubscribe(1, oldY, yChannel);
            const auto i = std::size_t(mapIndex);
            if (model::MapView* view = model::MapForm()[i]) {
                view->UpdateAxisTitles();
                // The cells and the x sites come from the new map as well.
                view->InvalidateMapGrid();
                view->InvalidateXGrid();
                view->InvalidateYGrid();
            }
            if (model::MapGraphView* graph = model::MapGraphForm()[i])
                graph->InvalidateGraph();
            if (model::MapSliceView* slice = model::MapSliceForm()[i])
                slice->Redraw();
        }
    }
    // Refreshes the kept byte only; no view is told to redraw from here.
    if (optionIndex == ld0mpcOption)
        ReadLd0mpc();
}

bool TMapInfo::CellText(int x, int row, std::string& text, int& state, double& value) const
{
    const Map<Stdcom>* map = DataMap();
    const model::IniMap<Stdcom>* image = calibration.Image();
    // With 16 y sites, grid row 0 is site 15 and row 15 is site 0. A row past the end gives a
    // negative y, which is refused before the cast to unsigned could turn it into a huge index.
    const int y = yCount - 1 - row;
    int raw = 0;
    int cellState = 0;
    if (!map || !image || x < 0 || y < 0 ||
        !image->ReadMapCell(*map, unsigned(x), unsigned(y), raw, &cellState))
        return false;
    value = ToView(x, y, map->RawToDisplayValue(raw));
    text = CellNumberText(value);
    state = cellState;
    return true;
}

bool TMapInfo::SessionChangeText(int x, int row, std::string& text, int& state, double& value) const
{
    const Map<Stdcom>* map = DataMap();
    const model::IniMap<Stdcom>* image = calibration.Image();
    const int y = yCount - 1 - row;
    int sign = 0;
    int difference = 0;
    int cellState = 0;
    if (!map || !image || x < 0 || y < 0 ||
        !image->CompareMapCell(*map, unsigned(x), unsigned(y), sign, difference, cellState))
        return false;
    state = cellState;
    if (sign == 0) {
        value = 0;
        text = "=";
        return true;
    }
    // The change is in the map's engineering value in each value view, since ToView is not
    // applied. A sign of -1 with a change of 2.5 gives the value -2.5 and the text "-2.50".
    const double change = map->DifferenceToDisplayValue(difference);
    value = sign * change;
    text = (sign < 0 ? "-" : "") + CellNumberText(change);
    return true;
}

bool TMapInfo::SiteText(bool xAxis, int n, double& value, std::string& text, bool& editable,
                        int& state) const
{
    const Map<Stdcom>* map = DataMap();
    // The limit is the count formed by ComputeAxes, which may be less than the map's own.
    if (!map || n < 0 || n >= (xAxis ? xCount : yCount))
        return false;
    const AxisFields f = Fields(*map, xAxis);
    if (f.fromTable) {
        const model::Table<Stdcom>* table = definition.GetTable(f.item);
        const model::IniMap<Stdcom>* image = calibration.Image();
        int raw = 0;
        int cellState = 0;
        if (!table || !image || !image->ReadTableCell(*table, unsigned(n), raw, &cellState))
            return false;
        value = table->RawToDisplayValue(raw);
        model::FormatTwoDecimals(float(value), text);
        editable = true;
        state = cellState;
        return true;
    }
    // The start and step already scaled by the map are used unless an option supplies them, in
    // which case the option's engineering value replaces them.
    double start = f.start;
    double step = f.step;
    bool startEditable = false;
    bool stepEditable = false;
    // An option the definition does not have reads as 0 and is not for changing.
    if (f.startFromOption) {
        const auto v = OptionValue(calibration.Image(), FieldOption(definition, f.storedStart));
        start = v.value_or(0.0);
        startEditable = v.has_value();
    }
    if (f.stepFromOption) {
        const auto v = OptionValue(calibration.Image(), FieldOption(definition, f.storedStep));
        step = v.value_or(0.0);
        stepEditable = v.has_value();
    }
    // With a start of 500 and a step of 250, site 3 is 1250.
    value = start + step * n;
    text =
        f.showsDecimals ? model::FloatText(float(value)) : std::to_string(model::TruncToInt(value));
    // Site 0 is the start itself, so it depends on the start option; each later site can be
    // changed only through the step.
    editable = n == 0 ? startEditable : stepEditable;
    state = 0;
    return true;
}

bool TMapInfo::XSiteText(int n, double& value, std::string& text, bool& editable, int& state) const
{
    return SiteText(true, n, value, text, editable, state);
}

bool TMapInfo::YSiteText(int row, double& value, std::string& text, bool& editable,
                         int& state) const
{
    // Turns the grid row into a y site as CellText does, so the labels stay beside their cells;
    // SiteText refuses a row outside the axis.
    return SiteText(false, yCount - 1 - row, value, text, editable, state);
}

} // namespace qyr::editors
