#pragma once

// The recalibration behind "Injector Changes": when the injectors or the fuel pressure change,
// the secondary (staged flow) option is scaled by the flow ratio and the fuel map and both
// crank tables are divided by the full ratio, each item closed as an undo step of its own.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"

#include <array>
#include <string>

namespace qyr::editors {

class EditorHost;

// Units per base unit (cc/min, bar), in the order of the dialog's lists.
struct InjectorUnit
{
    const char* name;
    double factor;
};
const std::array<InjectorUnit, 3>& FlowUnits();
const std::array<InjectorUnit, 4>& PressureUnits();
// The pressure unit both lists start with ("lb/ft2").
constexpr int DefaultPressureUnit = 2;

// One injector as rated: flow and pressure with the index of their units.
struct InjectorRating
{
    double flow = 0;
    int flowUnit = 0;
    double pressure = 0;
    int pressureUnit = DefaultPressureUnit;
};

struct InjectorRatios
{
    double flow;  // F: new flow over old flow, both in cc/min
    double total; // R: F times the square root of the pressure ratio in bar
};
InjectorRatios ComputeInjectorRatios(const InjectorRating& before, const InjectorRating& after);

// The notes text for the change: a line for a changed flow rating and one for a changed
// pressure, each starting "\r\n\n"; empty when neither changed.
std::string InjectorChangeNotes(const InjectorRating& before, const InjectorRating& after);

enum class InjectorChangeResult
{
    Refused,       // an entry was 0 or below (the message said so); nothing written
    NoCalibration, // no calibration to change; the dialog stays open
    WriteRefused,  // a write was refused; the warning named the item; the dialog closes
    Done,          // every item recalibrated, notes appended, the wizard offered
};

// Recalibrates the calibration for the injectors of definition (its definition when the
// dialog opened), through the write services, with the messages of the dialog; host: the main
// window that closes each step, takes the notes line and runs the wizard (none: steps only).
InjectorChangeResult ChangeInjectors(EditorHost* host, const model::CalibrationRef& calibration,
                                     const model::Ini<model::Stdcom>& definition,
                                     const InjectorRating& before, const InjectorRating& after);

} // namespace qyr::editors
