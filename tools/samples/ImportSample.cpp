/*
 * Computes a CSV table from sine curves alone, so repeated calls give the same text, and writes it
 * to disk.
 */
#include "tools/samples/ImportSample.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace qyr::samples {

std::string DemoImportText()
{
    std::string text = "Time,Engine Speed,Throttle,Gear,Lambda\r\n";
    char row[96];
    for (int r = 0; r < 2000; ++r) {
        const double t = r * 0.02;
        // A slow rev sweep with the throttle following it; gear fixed; lambda real-valued.
        const int rpm = 3000 + int(std::lround(2500 * std::sin(t / 6)));
        const int throttle = 50 + int(std::lround(45 * std::sin(t / 6 + 0.3)));
        const double lambda = 0.95 + 0.05 * std::cos(t / 2);
        std::snprintf(row, sizeof row, "%.2f,%d,%d,3,%.4f\r\n", t, rpm, throttle, lambda);
        text += row;
    }
    return text;
}

bool WriteDemoImport(const std::string& path)
{
    // Binary mode keeps the CR LF pairs as built; text mode on Windows would add a second CR.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << DemoImportText();
    // Flushing here lets a late write error show in the result.
    return bool(out.flush());
}

} // namespace qyr::samples
