#pragma once

// The demo engine's fuel as plain formulas, header only: the simulated engine runs on them, and
// the demo's sample writer gives its calibration what that engine shows (its gathered lambdas)
// without linking the simulator.
#include <cmath>
#include <numbers>

namespace qyr::ecusim {

// The demo fuel map's own formula: injector time rising with load and with the engine's
// breathing, which peaks at mid speed.
inline double DemoFuel(double rpm, double load)
{
    const double efficiency = 0.8 + 0.15 * std::sin(std::numbers::pi * rpm / 8000.0);
    return 1.2 + load / 250.0 * 12.0 * efficiency;
}

// How far the demo's fuel map is from the need, as a fraction (0.05: 5 % rich).
inline double DemoFuelError(double rpm, double load)
{
    // Rich through the middle speeds, lean at the top; lean at light load, rich at full load.
    return 0.06 * std::sin(2.0 * std::numbers::pi * rpm / 8500.0) + 0.04 * (load - 130.0) / 115.0;
}

// The true engine: the injector time in ms it needs at a speed and load for a lambda on
// target. The demo calibration's fuel map is this need with DemoFuelError added on.
inline double TrueFuelNeed(double rpm, double load)
{
    return DemoFuel(rpm, load) / (1.0 + DemoFuelError(rpm, load));
}

} // namespace qyr::ecusim
