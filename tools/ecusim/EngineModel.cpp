/*
 * Runs a simulated engine in fixed time steps against the ECU's memory image. Each step takes the
 * drive cycle's current point, adds noise, copies the memory and interpolates the maps found in
 * it, so an edited fuel cell shows in lambda at the next step. Step leaves its results in state_,
 * and Write then scales them to raw values and pokes them back as live parameters. The free
 * functions at the end read the fuel map's axes from the same memory to fit a drive cycle to them.
 */
#include "tools/ecusim/EngineModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qyr::ecusim {
namespace {

constexpr double kStepSeconds = kEngineStepMs / 1000.0;

// Where v lies on the sites: the interval index and the fraction into it, held at the ends.
std::pair<int, double> Locate(const std::vector<double>& sites, double v)
{
    const int n = static_cast<int>(sites.size());
    if (n < 2)
        return {0, 0.0};
    // The sign test works for rising and falling sites alike. With sites 90 and 70 and v = 75 the
    // product is -15 × 5, so v lies inside, and the fraction is -15 / -20 = 0.75. Equal neighbours
    // are skipped, which also avoids a division by zero.
    for (int i = 0; i + 1 < n; ++i) {
        const double lo = sites[size_t(i)], hi = sites[size_t(i) + 1];
        if (lo != hi && (v - lo) * (v - hi) <= 0)
            return {i, (v - lo) / (hi - lo)};
    }
    // Outside all intervals the nearer end wins; the last site is expressed as interval n - 2 with
    // fraction 1, so that index + 1 still exists.
    return std::abs(v - sites.front()) <= std::abs(v - sites.back()) ? std::pair{0, 0.0}
                                                                     : std::pair{n - 2, 1.0};
}

int Nearest(const std::vector<double>& sites, double v)
{
    // On a tie the lower index stays. Empty sites also give 0, so a caller must check for them
    // first, as MapValue does.
    int best = 0;
    for (int i = 1; i < static_cast<int>(sites.size()); ++i)
        if (std::abs(sites[size_t(i)] - v) < std::abs(sites[size_t(best)] - v))
            best = i;
    return best;
}

int ReadRaw(const std::vector<uint8_t>& memory, unsigned address, bool word, bool bigEndian)
{
    const int first = memory[address % kMemorySize];
    if (!word)
        return first;
    // The second byte wraps like the first: a word at 0x1FFF continues at address 0.
    const int second = memory[(address + 1) % kMemorySize];
    return bigEndian ? first * 256 + second : second * 256 + first;
}

double CellValue(const std::vector<uint8_t>& memory, const EngineCell& cell, int item,
                 bool bigEndian)
{
    const unsigned address = cell.address + unsigned(item) * (cell.word ? 2u : 1u);
    return cell.toValue(ReadRaw(memory, address, cell.word, bigEndian));
}

void AxisSitesInto(const std::vector<uint8_t>& memory, const EngineAxis& axis, bool bigEndian,
                   std::vector<double>& sites)
{
    sites.resize(size_t(std::max(0, axis.count)));
    for (int i = 0; i < axis.count; ++i)
        sites[size_t(i)] =
            axis.table ? CellValue(memory, *axis.table, i, bigEndian) : axis.start + axis.step * i;
}

} // namespace

const char* LiveName(Live value)
{
    // The enum value is the index, so the order here must match Live and the values array in
    // Write. EngineLayoutOf searches the definition for these exact texts.
    static const char* const names[kLiveCount] = {
        "Engine Speed",   "Manifold Pressure", "Throttle",
        "Coolant Temp",   "Air Temp",          "Lambda",
        "Target Lambda",  "Battery Voltage",   "Ignition Advance",
        "Injector Pulse", "Injector Duty",     "Vehicle Speed",
        "Gear",           "Map Site X",        "Map Site Y",
        "Run Time",
    };
    return names[static_cast<size_t>(value)];
}

// The first Step and Write run here, so memory holds live values before any Advance. A seed of 0
// is replaced because xorshift never leaves 0.
EngineModel::EngineModel(EcuSimulator& ecu, EngineLayout layout, DriveCycle cycle, uint32_t seed)
    : ecu_(ecu), layout_(std::move(layout)), cycle_(std::move(cycle)), cursor_(cycle_),
      noise_(seed ? seed : 0x9E3779B9u)
{
    Step();
    Write();
}

void EngineModel::Advance(int64_t ms)
{
    // Time short of a whole step stays pending for the next call, so many small advances run as
    // many steps as one large one.
    pendingMs_ += std::max<int64_t>(0, ms);
    while (pendingMs_ >= kEngineStepMs) {
        pendingMs_ -= kEngineStepMs;
        ++steps_;
        cursor_.Advance(kStepSeconds);
        Step();
        Write();
        if (observer_)
            observer_(kEngineStepMs, state_);
    }
}

double EngineModel::Noise(double amplitude)
{
    // xorshift32: the same seed gives the same engine, run after run.
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    // Maps the 32-bit state onto -amplitude..amplitude: 4294967295 / 2147483647.5 - 1 is 1.
    return amplitude * (static_cast<double>(noise_) / 2147483647.5 - 1.0);
}

double EngineModel::MapValue(const EngineMap& map, double rpm, double load, int* siteX, int* siteY)
{
    AxisSitesInto(memory_, map.x, layout_.bigEndian, xSites_);
    AxisSitesInto(memory_, map.y, layout_.bigEndian, ySites_);
    // An axis without sites gives 0 and leaves siteX and siteY as they were.
    if (xSites_.empty() || ySites_.empty())
        return 0;
    if (siteX)
        *siteX = Nearest(xSites_, rpm);
    if (siteY)
        *siteY = Nearest(ySites_, load);
    const auto [x, fx] = Locate(xSites_, rpm);
    const auto [y, fy] = Locate(ySites_, load);
    // The limit matters for an axis with a single site, where Locate gives index 0 and there is no
    // site 1.
    const int x1 = std::min(x + 1, map.x.count - 1), y1 = std::min(y + 1, map.y.count - 1);
    const auto cell = [&](int cx, int cy) {
        // Cells lie column by column, with y running fastest: with 8 load sites, cell (2, 3) is
        // item 2 × 8 + 3 = 19.
        return CellValue(memory_, map.cells, cx * map.y.count + cy, layout_.bigEndian);
    };
    // Interpolates along x on both neighbouring rows, then along y between them. Rows of 10, 20
    // and 30, 40 with fx = 0.25 and fy = 0.5 give 12.5 and 32.5, then 22.5.
    const double low = cell(x, y) * (1 - fx) + cell(x1, y) * fx;
    const double high = cell(x, y1) * (1 - fx) + cell(x1, y1) * fx;
    return low * (1 - fy) + high * fy;
}

void EngineModel::Step()
{
    const CyclePoint p = cursor_.Now();
    EngineState& s = state_;
    // Computed from the step count rather than summed up, so rounding errors don't build up over a
    // long run.
    s.seconds = steps_ * kStepSeconds;
    s.rpm = std::max(0.0, p.rpm + Noise(8.0));
    s.load = std::max(0.0, p.load + Noise(0.4));
    s.throttle = std::clamp(p.throttle + Noise(0.2), 0.0, 100.0);
    s.coolant = p.coolant;
    s.airTemp = 20.0 + 0.15 * (p.coolant - 20.0) + Noise(0.2);
    s.battery = 13.6 + 0.5 * std::clamp((s.rpm - kIdleRpm) / 1000.0, 0.0, 1.0) + Noise(0.05);

    // Must come before the MapValue calls, which read this copy; all maps of a step thus see the
    // same memory.
    ecu_.CopyMemory(memory_);
    const double need = TrueFuelNeed(s.rpm, s.load);
    // Without a fuel map the engine gets exactly its need, and lambda stays on target but for
    // noise. With one, a target of 0.9, a need of 8 and a cell value of 10 give 0.9 × 8 / 10 =
    // 0.72.
    const double given =
        layout_.fuel ? MapValue(*layout_.fuel, s.rpm, s.load, &s.siteX, &s.siteY) : need;
    s.targetLambda = layout_.lambdaTarget ? MapValue(*layout_.lambdaTarget, s.rpm, s.load) : 1.0;
    // More fuel than the engine needs makes it rich: lambda falls below target. An empty cell
    // leaves it as lean as a sensor reads.
    s.lambda = given > 0 ? s.targetLambda * need / given : 2.0;
    s.lambda = std::clamp(s.lambda + Noise(0.002), 0.5, 2.0);
    s.ignition = layout_.ignition ? MapValue(*layout_.ignition, s.rpm, s.load)
                                  : 10.0 + s.rpm / 400.0 - s.load / 25.0;
    s.injectorPulse = std::max(0.0, given);
    // Share of a two-turn cycle the injector is open, with the pulse in milliseconds: at 3000 rpm
    // the cycle lasts 40 ms, so 6 ms gives 6 × 3000 / 1200 = 15 %.
    s.injectorDuty = s.rpm > 0 ? std::clamp(s.injectorPulse * s.rpm / 1200.0, 0.0, 100.0) : 0.0;
    // Idling stands still in neutral; otherwise the car rolls in fourth, about 33 km/h a
    // thousand rpm.
    const bool idling = p.throttle < 2.0 && p.rpm < 1200.0;
    // Idling is judged from the cycle's own point, not the values with noise added, so noise can't
    // flip the gear.
    s.gear = idling ? 0 : 4;
    s.vehicleSpeed = idling ? 0.0 : s.rpm * 0.033;
}

void EngineModel::Write()
{
    const EngineState& s = state_;
    const double values[kLiveCount] = {
        s.rpm,          s.load,          s.throttle,      s.coolant,
        s.airTemp,      s.lambda,        s.targetLambda,  s.battery,
        s.ignition,     s.injectorPulse, s.injectorDuty,  s.vehicleSpeed,
        double(s.gear), double(s.siteX), double(s.siteY), std::floor(s.seconds),
    };
    writes_.clear();
    for (size_t i = 0; i < kLiveCount; ++i) {
        const auto& cell = layout_.live[i];
        if (!cell)
            continue;
        // The clamp below admits signed and unsigned items alike, -128..255 for a byte, and the
        // mask turns a negative value into two's complement: -5 becomes 0xFB, while 300 stops at
        // 0xFF.
        const int top = cell->word ? 0xFFFF : 0xFF;
        // A value beyond the item's width stops at its end rather than wrapping round.
        const int raw = std::clamp(cell->toRaw(values[i]), -(top + 1) / 2, top) & top;
        EcuSimulator::ValueWrite write;
        write.address = cell->address;
        write.size = cell->word ? 2 : 1;
        if (cell->word) {
            const auto high = static_cast<uint8_t>(raw >> 8), low = static_cast<uint8_t>(raw);
            write.bytes = layout_.bigEndian ? std::array{high, low} : std::array{low, high};
        } else {
            write.bytes[0] = static_cast<uint8_t>(raw);
        }
        writes_.push_back(write);
    }
    // One call for all values, so no request is answered from a mix of two steps.
    ecu_.PokeValues(writes_);
}

FuelSites FuelSitesOf(const EcuSimulator& ecu, const EngineLayout& layout)
{
    FuelSites sites;
    if (!layout.fuel)
        return sites;
    const std::vector<uint8_t> memory = ecu.Memory();
    AxisSitesInto(memory, layout.fuel->x, layout.bigEndian, sites.rpm);
    AxisSitesInto(memory, layout.fuel->y, layout.bigEndian, sites.load);
    return sites;
}

CycleLimits CycleLimitsOf(const FuelSites& sites)
{
    // These wide limits remain for an axis without sites. Minimum and maximum are searched for
    // because an axis may run downwards.
    CycleLimits limits{0, 20000, 0, 1000};
    if (!sites.rpm.empty()) {
        limits.minRpm = *std::min_element(sites.rpm.begin(), sites.rpm.end());
        limits.maxRpm = *std::max_element(sites.rpm.begin(), sites.rpm.end());
    }
    if (!sites.load.empty()) {
        limits.minLoad = *std::min_element(sites.load.begin(), sites.load.end());
        limits.maxLoad = *std::max_element(sites.load.begin(), sites.load.end());
    }
    return limits;
}

DriveCycle BuiltInCycleFor(const FuelSites& sites, double speed)
{
    // A speed of 10 makes the dwell ten times as long; speeds below 1 leave it at kDwellSeconds.
    const double dwell = kDwellSeconds * std::max(1.0, speed);
    // Both axes are needed; if either is empty, the fixed grid below replaces both.
    if (!sites.rpm.empty() && !sites.load.empty())
        return BuiltInCycle(sites.rpm, sites.load, dwell);
    return BuiltInCycle({1000, 2000, 3000, 4000, 5000}, {30, 50, 70, 90}, dwell);
}

} // namespace qyr::ecusim
