/*
 * Re-calibrates a calibration for other injectors or another fuel pressure by rewriting its stored
 * values through the model's write functions. ChangeInjectors checks both ratings, turns them into
 * two ratios, then takes the secondary option, the fuel map and the two crank tables in that
 * order, and ends with the notes and the offer of the wizard. The functions for one item report a
 * Step, from which ChangeInjectors decides whether to go on or stop. CalibrationChanged may close
 * the calibration, so the image is fetched again through ImageOf before each later item.
 */
#include "calprog/editors/InjectorChange.h"

#include "calprog/editors/ClipboardText.h"
#include "calprog/editors/EditorHost.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"

#include <cmath>

namespace qyr::editors {

using model::Ini;
using model::IniMap;
using model::Stdcom;

namespace {

constexpr int Optimised = 5;

void Inform(const std::string& text)
{
    os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Information);
}

// ComputeInjectorRatios and InjectorChangeNotes index the unit arrays without a range check of
// their own, so this must pass first: flow units 0 to 2, pressure units 0 to 3.
bool ValidUnits(const InjectorRating& r)
{
    return r.flowUnit >= 0 && r.flowUnit < int(FlowUnits().size()) && r.pressureUnit >= 0 &&
           r.pressureUnit < int(PressureUnits().size());
}

// The old flow and pressure become divisors and the pressure ratio goes under a square root, so
// zero, negative and infinite entries are refused here.
bool Positive(const InjectorRating& r)
{
    // Written so that a NaN entry is refused as well.
    return r.flow > 0 && r.pressure > 0 && std::isfinite(r.flow) && std::isfinite(r.pressure);
}

int FirstByName(const Ini<Stdcom>& definition, const char* name, const char* otherName,
                int (*lookup)(const Ini<Stdcom>&, std::string_view))
{
    // A negative index is a miss. The second name is tried only then, and the result is still
    // negative when both miss.
    const int index = lookup(definition, name);
    return index >= 0 ? index : lookup(definition, otherName);
}

// What went wrong with one item, so the warning can name it.
enum class Step
{
    Written,
    // Returned by ScaleSecondary alone; for the map and the tables the caller tests the index
    // itself.
    Missing,
    // A read or a write failed; cells before the failing one may already hold new values.
    Refused,
};

// Multiplies by the flow ratio, where the map and the tables are divided: with injectors of twice
// the flow a displayed 40 becomes 80.
Step ScaleSecondary(const Ini<Stdcom>& definition, IniMap<Stdcom>& image, double flowRatio)
{
    const int index = FirstByName(definition, "Secondary", "Staged Flow Ratio",
                                  &model::OptionIndexByName<Stdcom>);
    const model::Option<Stdcom>* option = definition.GetOption(index);
    if (!option)
        return Step::Missing;
    int raw = 0;
    if (!image.ReadOption(*option, raw))
        return Step::Refused;
    const double value = double(option->RawToDisplayValue(raw)) * flowRatio;
    const bool written = model::WriteOptionValue(index, option->ValueToRaw(float(value)));
    model::OptionChanged(index);
    return written ? Step::Written : Step::Refused;
}

// The division is done on the display value, not the raw one: at a ratio of 2 a displayed 8
// becomes 4 and is then turned back to raw. The first refusal ends the loops and leaves the
// earlier cells written. The index must be one the definition holds, since the map is dereferenced
// at once.
Step DivideFuelMap(int index, const Ini<Stdcom>& definition, IniMap<Stdcom>& image, double ratio)
{
    const model::Map<Stdcom>& map = *definition.GetMap(index);
    for (int y = 0; y < map.YCount(); ++y)
        for (int x = 0; x < map.XCount(); ++x) {
            int raw = 0;
            if (!image.ReadMapCell(map, unsigned(x), unsigned(y), raw))
                return Step::Refused;
            const double value = double(map.RawToDisplayValue(raw)) / ratio;
            if (!model::WriteMapCell(index, x, y, map.ValueToRaw(float(value)), Optimised))
                return Step::Refused;
        }
    return Step::Written;
}

// Works cell by cell as DivideFuelMap does, with the same demand on the index and the same stop at
// the first refusal.
Step DivideTable(int index, const Ini<Stdcom>& definition, IniMap<Stdcom>& image, double ratio)
{
    const model::Table<Stdcom>& table = *definition.GetTable(index);
    for (int cell = 0; cell < table.Count(); ++cell) {
        int raw = 0;
        if (!image.ReadTableCell(table, unsigned(cell), raw))
            return Step::Refused;
        const double value = double(table.RawToDisplayValue(raw)) / ratio;
        if (!model::WriteTableCell(index, cell, table.ValueToRaw(float(value)), Optimised))
            return Step::Refused;
    }
    return Step::Written;
}

// The calibration's image while it still belongs to the definition the dialog was made for:
// waiting for the link's queue inside CalibrationChanged may close the calibration.
IniMap<Stdcom>* ImageOf(const model::CalibrationRef& calibration, const Ini<Stdcom>& definition)
{
    // Definitions are compared by address, so an equal one loaded anew does not pass.
    IniMap<Stdcom>* image = calibration.Image();
    if (calibration.Definition() != &definition || !image || image->Definition() != &definition)
        return nullptr;
    return image;
}

InjectorChangeResult Stopped(const std::string& item)
{
    os::ShowMessage("The " + item +
                        " could not be written - it and the items after it were not "
                        "re-calibrated",
                    model::MessageCaption(), os::MsgIcon::Warning);
    return InjectorChangeResult::WriteRefused;
}

std::string RatingText(double value, const InjectorUnit& unit)
{
    return GeneralNumberText(value) + " " + unit.name;
}

} // namespace

const std::array<InjectorUnit, 3>& FlowUnits()
{
    static const std::array<InjectorUnit, 3> units{{
        {"cc/min", 1.0},
        {"fl.oz/min", 0.03381402},
        {"lb/hr", 0.095238},
    }};
    return units;
}

const std::array<InjectorUnit, 4>& PressureUnits()
{
    static const std::array<InjectorUnit, 4> units{{
        {"Bar", 1.0},
        {"PSI", 14.50377},
        {"lb/ft2", 2088.543},
        {"kPa", 100.0},
    }};
    return units;
}

// Dividing each value by its own unit's factor brings both to the base unit, so the units may
// differ: 1 Bar to 100 kPa is a pressure ratio of 100 / 1 * 1 / 100 = 1. From 500 cc/min at 3 bar
// to 1000 cc/min at 12 bar, flow is 2, pressure 4 and the total 2 * 2 = 4.
InjectorRatios ComputeInjectorRatios(const InjectorRating& before, const InjectorRating& after)
{
    const double flow = after.flow / before.flow *
                        FlowUnits()[std::size_t(before.flowUnit)].factor /
                        FlowUnits()[std::size_t(after.flowUnit)].factor;
    const double pressure = after.pressure / before.pressure *
                            PressureUnits()[std::size_t(before.pressureUnit)].factor /
                            PressureUnits()[std::size_t(after.pressureUnit)].factor;
    return {flow, flow * std::sqrt(pressure)};
}

std::string InjectorChangeNotes(const InjectorRating& before, const InjectorRating& after)
{
    std::string notes;
    // A change of unit alone (550 cc/min to 550 lb/hr) is a change of injector too.
    if (before.flow != after.flow || before.flowUnit != after.flowUnit)
        notes += "\r\n\nInjector size changed from " +
                 RatingText(before.flow, FlowUnits()[std::size_t(before.flowUnit)]) + " to " +
                 RatingText(after.flow, FlowUnits()[std::size_t(after.flowUnit)]);
    // Compared as entered, not converted: 1 Bar to 100 kPa gets its line although the ratio is 1.
    if (before.pressure != after.pressure || before.pressureUnit != after.pressureUnit)
        notes += "\r\n\nFuel pressure changed from " +
                 RatingText(before.pressure, PressureUnits()[std::size_t(before.pressureUnit)]) +
                 " to " +
                 RatingText(after.pressure, PressureUnits()[std::size_t(after.pressureUnit)]);
    return notes;
}

InjectorChangeResult ChangeInjectors(EditorHost* host, const model::CalibrationRef& calibration,
                                     const Ini<Stdcom>& definition, const InjectorRating& before,
                                     const InjectorRating& after)
{
    if (!ValidUnits(before) || !ValidUnits(after) || !Positive(before) || !Positive(after)) {
        Inform("Both new and old injector throughputs and pressures must be non-zero");
        return InjectorChangeResult::Refused;
    }
    IniMap<Stdcom>* image = ImageOf(calibration, definition);
    if (!image)
        return InjectorChangeResult::NoCalibration;
    const InjectorRatios ratios = ComputeInjectorRatios(before, after);

    switch (ScaleSecondary(definition, *image, ratios.flow)) {
    case Step::Missing:
        // Passed over without a message, unlike a missing fuel map or crank table.
        break;
    case Step::Refused:
        CalibrationChanged(host);
        return Stopped("secondary option");
    case Step::Written:
        if (!CalibrationChanged(host))
            return InjectorChangeResult::NoCalibration;
        break;
    }

    if (image = ImageOf(calibration, definition); !image)
        return InjectorChangeResult::NoCalibration;
    const int map = model::MapIndexByName(definition, "Fuel");
    if (map < 0) {
        Inform("Cannot find the fuel map - it will not be re-calibrated");
    } else {
        // The views are refreshed and the step is closed before the result is looked at, because a
        // refused write can leave part of the map already divided.
        const Step step = DivideFuelMap(map, definition, *image, ratios.total);
        model::RefreshMapViews(map);
        const bool loaded = CalibrationChanged(host);
        // Tested before loaded, so that a refused write is still reported when the calibration has
        // closed meanwhile.
        if (step == Step::Refused)
            return Stopped("fuel map");
        if (!loaded)
            return InjectorChangeResult::NoCalibration;
    }

    const struct
    {
        const char* name;
        const char* otherName;
        const char* item;
    } tables[] = {
        {"Crank fuel", "Crank Injector Time", "crank fuel table"},
        {"Crank pulse", "Initial Crank Pulse", "crank pulse table"},
    };
    for (const auto& t : tables) {
        if (image = ImageOf(calibration, definition); !image)
            return InjectorChangeResult::NoCalibration;
        const int table =
            FirstByName(definition, t.name, t.otherName, &model::TableIndexByName<Stdcom>);
        if (table < 0) {
            Inform(std::string("Cannot find the ") + t.item + " - it will not be re-calibrated");
            continue;
        }
        const Step step = DivideTable(table, definition, *image, ratios.total);
        model::RefreshTableViews(table);
        const bool loaded = CalibrationChanged(host);
        if (step == Step::Refused)
            return Stopped(t.item);
        if (!loaded)
            return InjectorChangeResult::NoCalibration;
    }

    if (const std::string notes = InjectorChangeNotes(before, after); !notes.empty()) {
        // Without the image the notes are left out, but the wizard is still offered and the result
        // is Done.
        if (IniMap<Stdcom>* current = ImageOf(calibration, definition)) {
            current->SetNotes(current->Notes() + notes);
            AddNotesLine(host, notes);
        }
    }
    if (os::ShowMessage(
            "Select appropriate injector from Injector Setup Wizard to define battery offset "
            "curve.",
            model::MessageCaption(), os::MsgIcon::Warning,
            os::MsgButtons::OkCancel) == os::MsgAnswer::Ok)
        RunWizard(host, "Primary Injector Battery Offset");
    return InjectorChangeResult::Done;
}

} // namespace qyr::editors
