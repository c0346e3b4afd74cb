/*
 * Simulates a drive and saves it as a log file in the calibration program's layout.
 * WritePcLogSample writes the demo definition to a temporary file and reads it back; WriteLog then
 * picks the parameters, advances one Engine tick by tick, turns its values into raw bytes through
 * each parameter's own conversion, and hands them to LogLayout. The simulation uses no clock and
 * no random numbers, so the drive is the same on each run.
 */
#include "tools/samples/PcLogSample.h"

#include "calprog/logging/LogLayout.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/VelmoraDefinition.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace qyr::model;
using namespace qyr::logging;

namespace qyr::samples {

namespace {

// Must agree with the Rate20ms given to the sources in WriteLog, or the recorded times no longer
// fit the samples.
constexpr int TickMs = 20;

// The drive, second by second: one minute of idle, a pull through the gears, cruise and
// braking, three times over.
struct Engine
{
    double throttle = 0; // %
    double speed = 0;    // km/h
    int gear = 1;
    double rpm = 900;
    double pressure = 30; // kPa
    double coolant = 24;  // C
    double lambda = 1.0;
    double advance = 12; // deg
    double pulse = 1.5;  // ms
    double trim = 0;     // %
    uint8_t status = 0;
};

// Repeats every 60 s: closed for 8 s, 85 % for 16 s, between 18 and 26 % for 18 s, then closed
// again until the minute ends.
double ThrottleAt(double t)
{
    const double phase = std::fmod(t, 60.0);
    if (phase < 8)
        return 0;
    if (phase < 24)
        return 85;
    if (phase < 42)
        return 22 + 4 * std::sin(phase);
    return 0;
}

// Advances the state by dt seconds. The order matters: speed decides the gear, both decide the
// rpm, and the advance, pulse and status are worked out from values set above them.
void Step(Engine& e, double t, double dt)
{
    e.throttle = ThrottleAt(t);
    const double target = e.throttle * 1.6;
    // Speed closes part of the gap to its target each step: from standstill at 85 % throttle the
    // target is 136, and 0.02 s adds 136 * 0.005 = 0.68 km/h. The limit of 1 keeps a long step
    // from overshooting.
    e.speed += (target - e.speed) * std::min(1.0, dt * (e.throttle > 0 ? 0.25 : 0.4));
    static const double limits[] = {0, 30, 55, 85, 120};
    static const double ratios[] = {0, 150, 95, 66, 50, 40};
    // Gears count from 1, so entry 0 of both tables is only a filler. At 60 km/h the limits 30 and
    // 55 are passed but not 85, which gives gear 3 and 60 * 66 = 3960 rpm.
    e.gear = 1;
    while (e.gear < 5 && e.speed > limits[e.gear])
        ++e.gear;
    e.rpm = std::clamp(e.speed * ratios[e.gear], 900.0, 6900.0);
    e.pressure = 30 + e.throttle * 0.7;
    e.coolant += (88 - e.coolant) * dt / 60;
    e.lambda = e.throttle > 60 ? 0.86 : 1.0 + 0.02 * std::sin(t * 3);
    e.advance = 10 + e.rpm / 6000 * 22 - e.throttle * 0.08;
    e.pulse = 1.5 + e.pressure / 100 * 7;
    e.trim = 3 * std::sin(t / 7);
    const bool closedLoop = e.throttle < 60 && e.coolant > 60;
    e.status = static_cast<uint8_t>((t >= 1 ? 0x01 : 0) | (closedLoop ? 0x04 : 0) |
                                    (e.rpm > 6500 ? 0x08 : 0));
}

// The raw value of a parameter for an engineering value, by its own conversion.
int RawOf(const Param<Stdcom>& p, double value)
{
    int raw = 0;
    if (const FuncTable* table = p.GetFuncTable())
        raw = table->ToRaw(static_cast<float>(value));
    else
        raw = static_cast<int>(std::lround((value - p.Offset()) / p.Scale()));
    // Clamping to the parameter's width keeps the byte split in WriteLog from wrapping an
    // out-of-range value to an unrelated one.
    const int low = p.IsSigned() ? (p.IsWord() ? -32768 : -128) : 0;
    const int high = p.IsSigned() ? (p.IsWord() ? 32767 : 127) : (p.IsWord() ? 65535 : 255);
    return std::clamp(raw, low, high);
}

struct Logged
{
    const char* name;
    double Engine::*value; // null: the status byte
};

// The order here is the order of the sources in the file, whatever order the caller lists names
// in. Each name must exist in the demo definition, or WriteLog fails once it is selected.
const Logged LoggedParams[] = {
    {"Engine Speed", &Engine::rpm},     {"Manifold Pressure", &Engine::pressure},
    {"Throttle", &Engine::throttle},    {"Coolant Temp", &Engine::coolant},
    {"Lambda", &Engine::lambda},        {"Ignition Advance", &Engine::advance},
    {"Injector Pulse", &Engine::pulse}, {"Fuel Trim", &Engine::trim},
    {"Vehicle Speed", &Engine::speed},  {"Sync", nullptr},
};

int FindParam(const Ini<Stdcom>& definition, const std::string& name)
{
    for (int i = 0; i < definition.ParamCount(); ++i) {
        // Entries of the definition may be null and are passed over.
        if (definition.GetParam(i) && definition.GetParam(i)->Name() == name)
            return i;
    }
    return -1;
}

StampTime ClockAt(uint32_t ms)
{
    // The drive starts at 9:07 on 5 March 2026, so the sample is the same on every run.
    const uint32_t total = (9 * 3600 + 7 * 60) * 1000u + ms;
    // Only the time of day moves: 62500 ms gives 9:08:02.500. The date is fixed, so ms must not
    // carry the clock past midnight.
    StampTime at;
    at.millisecond = static_cast<uint16_t>(total % 1000);
    at.second = static_cast<uint8_t>(total / 1000 % 60);
    at.minute = static_cast<uint8_t>(total / 60000 % 60);
    at.hour = static_cast<uint8_t>(total / 3600000 % 24);
    at.day = 5;
    at.month = 3;
    at.year = 2026;
    return at;
}

// An empty only selects every parameter. Names in it that match nothing are ignored, unless none
// match, in which case there is nothing to log and the result is false.
bool WriteLog(const Ini<Stdcom>& definition, const std::string& fileName,
              const std::vector<std::string>& only)
{
    std::vector<LogSource> sources;
    std::vector<const Param<Stdcom>*> params;
    std::vector<const Logged*> logging;
    for (const Logged& logged : LoggedParams) {
        if (!only.empty() && std::find(only.begin(), only.end(), logged.name) == only.end())
            continue;
        logging.push_back(&logged);
        const int index = FindParam(definition, logged.name);
        if (index < 0)
            return false;
        sources.push_back({index, Rate20ms});
        params.push_back(definition.GetParam(index));
    }
    if (sources.empty())
        return false;

    std::vector<std::vector<uint8_t>> samples(sources.size());
    Engine engine;
    for (int tick = 0; tick < DemoPcLogTicks; ++tick) {
        const double t = tick * TickMs / 1000.0;
        // One step per tick, before any parameter is sampled, so all channels of a tick show the
        // same state.
        Step(engine, t, TickMs / 1000.0);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const Param<Stdcom>& p = *params[i];
            const int raw = logging[i]->value ? RawOf(p, engine.*logging[i]->value) : engine.status;
            // Words go high byte first, the order in which ReadLogFile joins them.
            if (p.IsWord())
                samples[i].push_back(static_cast<uint8_t>(raw >> 8));
            samples[i].push_back(static_cast<uint8_t>(raw));
        }
    }

    DLLInterface dll;
    LogLayout layout(dll);
    // The time of the last tick, one less than their number because the first is at 0.
    const uint32_t runTime = (DemoPcLogTicks - 1) * TickMs;
    if (!layout.Build(definition, sources) || !layout.AddTimeStamp(ClockAt(0), PowerUpStamp, 0))
        return false;
    for (uint32_t marker : {62500u, 125000u}) {
        if (!layout.AddTimeStamp(ClockAt(marker), HandMarker, marker))
            return false;
    }
    // The index ties each sample list to the source at the same place in the list given to Build.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!layout.StoreSamples(static_cast<int>(i), samples[i]))
            return false;
    }
    // Save comes last in the chain, so a failed step returns false before the log is saved. The
    // notes are dated 40 s after the drive's end.
    return layout.SetRunTime(runTime) &&
           layout.AddTimeStamp(ClockAt(runTime), PowerUpStamp, runTime) &&
           layout.AddNotes(definition.EcuType(), definition.EcuVersion(), ClockAt(runTime + 40000),
                           "Demo drive: idle, a pull through the gears, cruise and braking, "
                           "three times over.") &&
           layout.Save(fileName);
}

} // namespace

bool WritePcLogSample(const std::string& fileName, const std::vector<std::string>& parameters)
{
    const std::string definitionFile = os::MakeTempFile("qyrpclog");
    if (definitionFile.empty())
        return false;
    bool ok = false;
    try {
        // Built inside the try block, as is all work with the library, so that a DLLErr becomes a
        // false result and the temporary file is still removed below.
        Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
        ok = WriteDemoDefinition(definitionFile) &&
             ReadDefinitionFile(definition, definitionFile) &&
             WriteLog(definition, fileName, parameters);
    } catch (const DLLErr&) {
        ok = false;
    }
    std::remove(definitionFile.c_str());
    return ok;
}

} // namespace qyr::samples
