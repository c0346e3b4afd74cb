#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <vector>

namespace qyr::model {

// A breakpoint table through which an item or a user scalar converts between raw and
// engineering values. The breakpoints run in one direction, ascending or descending; two end
// entries per side give the results outside them.
class FuncTable
{
public:
    // raw and value hold count + 2 entries each: entries 0 and 1 are the end entries (the
    // below-side one first), entries 2 .. count + 1 the breakpoints.
    FuncTable(uint16_t count, const int32_t* raw, const float* value);

    // A table of breakpoints only, as a structured definition gives them: each end entry is
    // the breakpoint nearest to its side, so inputs beyond the breakpoints clamp to them.
    static std::unique_ptr<FuncTable> FromBreakpoints(const std::vector<int32_t>& raw,
                                                      const std::vector<float>& value);

    // Reads the stream form that follows an item or a user scalar in a binary definition:
    // u16 n, then n + 2 i32 raw entries, then n + 2 f32 value entries, little-endian.
    // Returns false on a short read. A table of no breakpoints cannot convert: it is read
    // past and *table is left empty.
    static bool Read(std::istream& in, std::unique_ptr<FuncTable>* table);

    float ToValue(int raw) const;
    // The raw value whose value lies nearest (an exact half between two raw values away from
    // zero), so that every value ToValue gives reads back as its own raw value.
    int ToRaw(float value) const;
    float MaxValue() const;
    float MinValue() const;

    uint16_t Count() const { return count; }
    // Breakpoint i (0 .. Count() - 1) in table order; writers of scaling items list them.
    int32_t RawAt(uint16_t i) const { return i < count ? raws[i] : 0; }
    float ValueAt(uint16_t i) const { return i < count ? values[i] : 0.0f; }

private:
    // Where the value lies between the breakpoints as a real raw position; nothing outside them.
    std::optional<double> RawPosition(float value) const;

    uint16_t count;
    std::vector<int32_t> raws; // breakpoints only
    std::vector<float> values; // breakpoints only
    int32_t rawEnds[2];        // below side, above side
    float valueEnds[2];
};

} // namespace qyr::model
