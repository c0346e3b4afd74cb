/*
 * Turns raw bytes of the logger setup image into names and floats, and supplies the fixed table of
 * standard channel texts. The table is built once, on first lookup, and then only read; the other
 * functions work directly on the caller's buffer, check no length and keep no state.
 */
#include "filelib/SetupImage.h"

#include <bit>
#include <cstring>
#include <vector>

namespace velmora::logger {
namespace {

// The order of the pushes is the index: 24 analogue, 8 temperature and 6 speed names put
// "Distance" at 38, and "Logger Status Raw" lands at 120, as kLoggerStatusRaw expects. Inserting
// or moving a name shifts all those after it.
std::vector<std::string> BuildStandardNames()
{
    std::vector<std::string> names;
    names.reserve(kStandardNameCount);
    auto numbered = [&names](const char* stem, int first, int last) {
        for (int i = first; i <= last; ++i)
            names.push_back(stem + std::to_string(i));
    };
    numbered("Analogue ", 1, 24);
    numbered("Temperature ", 1, 8);
    numbered("Speed ", 1, 6);
    names.push_back("Distance");
    numbered("CAN ", 1, 40);
    numbered("Serial ", 1, 20);
    numbered("Internal ", 1, 10);
    numbered("Maths ", 1, 9);
    // The loggers' own names for these two end in a blank.
    names.push_back("Maths 10 ");
    names.push_back("Maths 11 ");
    for (const char* name : {"Logger Status Raw", "Logger Status", "Card In", "Card Full",
                             "Card Recording", "Card Write Protected", "Setup Failure",
                             "ECU String 1", "ECU String 2", "ECU String 3", "8 byte string"})
        names.push_back(name);
    return names;
}

} // namespace

// The reference stays valid after the call because both statics outlive it; an index outside the
// table yields the empty one.
const std::string& StandardChannelName(int index)
{
    static const std::vector<std::string> names = BuildStandardNames();
    static const std::string none;
    if (index < 0 || index >= static_cast<int>(names.size()))
        return none;
    return names[static_cast<size_t>(index)];
}

std::string FixedFieldToName(const uint8_t* field)
{
    // Trailing blanks and padding are dropped; a control byte or one from '}' up ends the
    // text early.
    int last = static_cast<int>(kNameField) - 1;
    for (int i = static_cast<int>(kNameField) - 1; i >= 0; --i) {
        if (field[i] >= 33 && field[i] <= 125) {
            last = i;
            break;
        }
    }
    // Blanks inside a name survive: "Oil T" padded to twelve bytes gives last 4 and end 5.
    int end = 0;
    while (end <= last && field[end] >= 32 && field[end] < 125)
        ++end;
    return std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(end));
}

// Compares the prefix only, so "Sensor 12" matches too.
bool IsDefaultSensorName(const uint8_t* field)
{
    return std::memcmp(field, "Sensor", 6) == 0;
}

bool IsDefaultTableName(const uint8_t* field)
{
    return std::memcmp(field, "Table", 5) == 0;
}

float GetF32(const uint8_t* p)
{
    // Assembled low byte first, so neither the host's byte order nor p's alignment matters: 00 00
    // 80 3F gives 1.0.
    uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return std::bit_cast<float>(bits);
}

void PutF32(uint8_t* p, float v)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

} // namespace velmora::logger
