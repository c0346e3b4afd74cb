#pragma once

// A simulated running engine behind the simulated ECU: it follows a drive cycle, and every
// 10 ms of simulated time puts its live values into the ECU's memory at the parameters'
// addresses, so the calibration program's live values move as a real ECU's do. The lambda it
// shows comes from the fuel map in that memory, so a write to the map changes it at once.
//
// The model holds no thread and no clock of its own: whoever owns it says how much time
// passed (EcuSimRunner in real time, tests by hand). Where values lie and how they convert is
// given as an EngineLayout (EngineDefinition.h builds one from an ECU definition).

#include "tools/ecusim/DemoEngine.h"
#include "tools/ecusim/DriveCycle.h"
#include "tools/ecusim/EcuSimulator.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qyr::ecusim {

// One value in memory and its scaling.
struct EngineCell
{
    uint16_t address = 0;
    bool word = false;
    std::function<int(double)> toRaw;   // engineering value to raw
    std::function<double(int)> toValue; // raw (as stored, unsigned) to engineering value
};

// A map axis: the cells of an axis table, or a start and step.
struct EngineAxis
{
    std::optional<EngineCell> table;
    int count = 0;
    double start = 0;
    double step = 1;
};

// A map over engine speed (x) and load (y); cell (x, y) is item x * yCount + y.
struct EngineMap
{
    EngineCell cells;
    EngineAxis x;
    EngineAxis y;
};

// The live values the engine knows, by their names in the definition.
enum class Live
{
    EngineSpeed,
    ManifoldPressure,
    Throttle,
    CoolantTemp,
    AirTemp,
    Lambda,
    TargetLambda,
    BatteryVoltage,
    IgnitionAdvance,
    InjectorPulse,
    InjectorDuty,
    VehicleSpeed,
    Gear,
    MapSiteX,
    MapSiteY,
    RunTime,
};
constexpr size_t kLiveCount = static_cast<size_t>(Live::RunTime) + 1;
const char* LiveName(Live value);

struct EngineLayout
{
    std::array<std::optional<EngineCell>, kLiveCount> live;
    std::optional<EngineMap> fuel;         // "Fuel"
    std::optional<EngineMap> lambdaTarget; // "Lambda Target"
    std::optional<EngineMap> ignition;     // "Ignition"
    bool bigEndian = true;                 // the definition's byte order
};

// TrueFuelNeed and DemoFuelError: DemoEngine.h.

// The values of one step.
struct EngineState
{
    double seconds = 0; // since the engine started
    double rpm = 0;
    double load = 0;
    double throttle = 0;
    double coolant = 0;
    double airTemp = 0;
    double lambda = 1;
    double targetLambda = 1;
    double battery = 0;
    double ignition = 0;
    double injectorPulse = 0; // ms
    double injectorDuty = 0;  // %
    double vehicleSpeed = 0;
    int gear = 0;
    int siteX = 0;
    int siteY = 0;
};

constexpr int kEngineStepMs = 10;

class EngineModel
{
public:
    // Starts at the first point of the cycle; the first step is written at once. ecu outlives
    // the model.
    EngineModel(EcuSimulator& ecu, EngineLayout layout, DriveCycle cycle, uint32_t seed);
    EngineModel(const EngineModel&) = delete;
    EngineModel& operator=(const EngineModel&) = delete;

    // Moves simulated time on by ms, one 10 ms step at a time (a remainder waits for the next
    // call), writing the values after each step.
    void Advance(int64_t ms);
    const EngineState& State() const { return state_; }
    // Called after every step, once its values are in memory (the ECU's own log samples
    // them), on the thread that advances the engine.
    void SetStepObserver(std::function<void(int64_t ms, const EngineState& state)> observer)
    {
        observer_ = std::move(observer);
    }
    int64_t ElapsedMs() const { return kEngineStepMs * steps_; }

private:
    void Step();
    void Write();
    double Noise(double amplitude);
    // The map's value at (rpm, load), bilinear between sites and held at the edges; the
    // nearest sites through siteX and siteY.
    double MapValue(const EngineMap& map, double rpm, double load, int* siteX = nullptr,
                    int* siteY = nullptr);

    EcuSimulator& ecu_;
    EngineLayout layout_;
    DriveCycle cycle_;
    CycleCursor cursor_;
    uint32_t noise_;
    EngineState state_;
    int64_t steps_ = 0;
    int64_t pendingMs_ = 0;
    std::vector<uint8_t> memory_; // this step's view of the ECU's memory
    std::vector<double> xSites_, ySites_;
    std::vector<EcuSimulator::ValueWrite> writes_;
    std::function<void(int64_t, const EngineState&)> observer_;
};

// The fuel map's sites as its axes stand in the ECU's memory now; both empty without a fuel
// map.
struct FuelSites
{
    std::vector<double> rpm;
    std::vector<double> load;
};
FuelSites FuelSitesOf(const EcuSimulator& ecu, const EngineLayout& layout);

// A cycle file's limits: the fuel map's axes; without a fuel map 0..20000 rpm and 0..1000 kPa.
CycleLimits CycleLimitsOf(const FuelSites& sites);

// The built-in cycle over the fuel map's sites (without a fuel map, a small grid of cruise
// sites), for an engine run speed times as fast as real time: the dwells stay as long in real
// time.
DriveCycle BuiltInCycleFor(const FuelSites& sites, double speed = 1.0);

} // namespace qyr::ecusim
