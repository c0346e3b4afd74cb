/*
 * Converts between raw integers and values by straight lines between breakpoints. The input arrays
 * carry two end entries ahead of the breakpoints, the results for input outside the table;
 * FromBreakpoints works them out and Read takes them from the stream. Both directions walk the
 * segments from the first breakpoint and fall back on the ends when none fits. ToRaw gets a
 * fractional position from RawPosition and checks its whole neighbours with ToValue.
 */
#include "calprog/model/FuncTable.h"

#include "calprog/model/detail/RealToInt.h"
#include "calprog/model/detail/StreamRead.h"

#include <algorithm>
#include <cmath>

namespace qyr::model {

// Both arrays must hold count + 2 entries. Entry 0 answers input below the first breakpoint that
// no segment holds, entry 1 the same above it.
FuncTable::FuncTable(uint16_t count, const int32_t* raw, const float* value)
    : count(count), raws(raw + 2, raw + 2 + count),
      values(value + 2, value + 2 + count), rawEnds{raw[0], raw[1]}, valueEnds{value[0], value[1]}
{}

std::unique_ptr<FuncTable> FuncTable::FromBreakpoints(const std::vector<int32_t>& raw,
                                                      const std::vector<float>& value)
{
    // Surplus entries of the longer list are dropped, and the count is capped to fit 16 bits.
    const size_t n = std::min({raw.size(), value.size(), size_t(UINT16_MAX)});
    if (n == 0)
        return nullptr;
    std::vector<int32_t> r(n + 2);
    std::vector<float> v(n + 2);
    std::copy_n(raw.begin(), n, r.begin() + 2);
    std::copy_n(value.begin(), n, v.begin() + 2);
    // Outside the raw breakpoints ToValue gives the value at the nearer raw end; outside the
    // value breakpoints ToRaw gives the raw at the nearer value end.
    const auto lowRaw = std::min_element(r.begin() + 2, r.end()) - r.begin();
    const auto highRaw = std::max_element(r.begin() + 2, r.end()) - r.begin();
    const auto lowValue = std::min_element(v.begin() + 2, v.end()) - v.begin();
    const auto highValue = std::max_element(v.begin() + 2, v.end()) - v.begin();
    // Each end comes from the other column's extremes. Raws 0, 10 with values 5, 1 give value ends
    // 5, 1 but raw ends 10, 0, since the lowest value belongs to raw 10.
    v[0] = v[lowRaw];
    v[1] = v[highRaw];
    r[0] = r[lowValue];
    r[1] = r[highValue];
    return std::make_unique<FuncTable>(static_cast<uint16_t>(n), r.data(), v.data());
}

bool FuncTable::Read(std::istream& in, std::unique_ptr<FuncTable>* table)
{
    // Reset first, so a short stream leaves no table. A count of 0 also leaves none but returns
    // true, after its end entries have been read.
    table->reset();
    uint16_t n = 0;
    if (!ReadLittleEndian(in, n))
        return false;
    std::vector<int32_t> raw(size_t(n) + 2);
    std::vector<float> value(size_t(n) + 2);
    for (auto& r : raw)
        if (!ReadLittleEndian(in, r))
            return false;
    for (auto& v : value)
        if (!ReadLittleEndian(in, v))
            return false;
    if (n > 0)
        *table = std::make_unique<FuncTable>(n, raw.data(), value.data());
    return true;
}

float FuncTable::ToValue(int raw) const
{
    if (count == 0)
        return valueEnds[0];
    const double x = raw;
    if (raw == raws[0])
        return values[0];
    // The side of the first breakpoint sets the test, so rising and falling tables both work; the
    // first segment that fits wins. With raws 0, 10 and values 0, 100, raw 4 gives 0 * 6/10 + 100
    // * 4/10 = 40.
    const bool below = raw < raws[0];
    for (size_t i = 1; i < count; ++i) {
        const double r0 = raws[i - 1], r1 = raws[i];
        if (below && raw >= raws[i]) {
            if (r0 == r1)
                return values[i];
            return static_cast<float>(values[i] * (r0 - x) / (r0 - r1) +
                                      values[i - 1] * (x - r1) / (r0 - r1));
        }
        if (!below && raw <= raws[i]) {
            if (r0 == r1)
                return values[i];
            return static_cast<float>(values[i - 1] * (r1 - x) / (r1 - r0) +
                                      values[i] * (x - r0) / (r1 - r0));
        }
    }
    return below ? valueEnds[0] : valueEnds[1];
}

int FuncTable::ToRaw(float value) const
{
    if (count == 0)
        return rawEnds[0];
    if (value == values[0])
        return raws[0];
    const std::optional<double> x = RawPosition(value);
    if (!x)
        return value < values[0] ? rawEnds[0] : rawEnds[1];
    // The raw value whose own value lies nearest: a truncated position falls a step short
    // whenever the float arithmetic lands just below a whole raw value, so a value read from a
    // cell would not write that cell back.
    const int32_t low = TruncToInt(std::floor(*x));
    // Rounding down keeps the position between low and high below zero too: -2.3 lies between -3
    // and -2.
    const int32_t high = low + 1;
    const double lowValue = ToValue(low);
    const double highValue = ToValue(high);
    const double toLow = std::fabs(lowValue - value);
    const double toHigh = std::fabs(highValue - value);
    // Within the floats' noise of half way is half way: away from zero, as a typed value goes.
    const double noise = 1e-4 * std::fabs(highValue - lowValue);
    // With raws 0, 10 and values 0, 1, a value of 0.37 is 0.07 from raw 3 and 0.03 from raw 4, so
    // 4 wins. 0.25 is equally far from 2 and 3, and its position 2.5 rounds to 3.
    if (toLow < toHigh - noise)
        return low;
    if (toHigh < toLow - noise)
        return high;
    return RoundHalfAway(*x);
}

// Does ToValue's walk with the columns swapped and leaves the result unrounded. Empty means that
// no segment holds the value, which is so for any value when there is a single breakpoint.
std::optional<double> FuncTable::RawPosition(float value) const
{
    const double y = value;
    const bool below = value < values[0];
    for (size_t i = 1; i < count; ++i) {
        const double v0 = values[i - 1], v1 = values[i];
        if (below && value >= values[i]) {
            const double d = v0 - v1;
            if (d == 0)
                return double(raws[i]);
            return raws[i] * (v0 - y) / d + raws[i - 1] * (y - v1) / d;
        }
        if (!below && value <= values[i]) {
            const double d = v1 - v0;
            if (d == 0)
                return double(raws[i]);
            return raws[i - 1] * (v1 - y) / d + raws[i] * (y - v0) / d;
        }
    }
    return std::nullopt;
}

// The ends count too, as a table read from a stream may have ends beyond its breakpoints.
float FuncTable::MaxValue() const
{
    float m = std::max(valueEnds[0], valueEnds[1]);
    for (float v : values)
        m = std::max(m, v);
    return m;
}

float FuncTable::MinValue() const
{
    float m = std::min(valueEnds[0], valueEnds[1]);
    for (float v : values)
        m = std::min(m, v);
    return m;
}

} // namespace qyr::model
