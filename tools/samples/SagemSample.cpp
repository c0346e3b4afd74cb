/*
 * Describes parameter definition files as lists of text fields and turns them into file text. A
 * hand-picked list and a generated one give the same kind of description; SagemFileText joins it
 * into one string, and WriteSagemParameterFile stores that string byte for byte. Nothing here
 * checks the fields, so a spoiled one reaches the file as it is.
 */
#include "tools/samples/SagemSample.h"

#include <cstdio>
#include <fstream>

namespace qyr::samples {

SagemFileDescription SampleSagemParameters()
{
    SagemFileDescription d;
    // The spare and function fields are not passed, so they keep their defaults, "0" and "1".
    const auto add = [&](const char* address, const char* bit, const char* name, const char* type,
                         const char* units, const char* multiplier, const char* offset,
                         const char* group, const char* aliasGroup, const char* aliasName) {
        SagemLine line;
        line.address = address;
        line.bit = bit;
        line.name = name;
        line.type = type;
        line.units = units;
        line.multiplier = multiplier;
        line.offset = offset;
        line.group = group;
        line.aliasGroup = aliasGroup;
        line.aliasName = aliasName;
        d.lines.push_back(line);
    };
    add("10C000", "n/a", "N", "uw", "rpm", "1", "0", "Engine", "Motor", "EngineSpeed");
    add("10C002", "n/a", "TMOT", "sb", "degC", "1", "-40", "Engine", "Motor", "CoolantTemp");
    add("10C003", "n/a", "TANS", "sb", "degC", "0.5", "10", "Engine", "Motor", "AirTemp");
    add("10C004", "n/a", "PSAUG", "uw", "mbar", "0.1", "0", "Engine", "Motor", "ManifoldPress");
    add("10C006", "n/a", "ZWOUT", "sb", "deg", "0.75", "0", "Ignition", "Motor", "SparkAdvance");
    add("10C010", "n/a", "TI", "uw", "ms", "0.004", "0", "Fuel", "Kraftstoff", "InjTime");
    add("10C012", "n/a", "LAMBDA", "ub", "", "0.0078125", "0", "Fuel", "Kraftstoff", "Lambda1");
    add("10C013", "3", "B_LL", "bool", "", "1", "0", "Fuel", "Kraftstoff", "IdleFlag");
    add("10C020", "n/a", "VFZG", "uw", "km/h", "0.01", "0", "Chassis", "Fahrwerk", "VehSpeed");
    add("10C022", "n/a", "GANG", "ub", "", "1", "0", "Chassis", "Fahrwerk", "Gear");
    add("10C024", "n/a", "DKW", "sw", "%", "0.01", "0", "Chassis", "Fahrwerk", "Throttle");
    add("10C026", "n/a", "UBATT", "ub", "V", "0.1", "0", "Chassis", "Fahrwerk", "Battery");
    return d;
}

SagemFileDescription ManySagemParameters(int count)
{
    static const char* const types[] = {"ub", "sb", "uw", "sw", "bool"};
    SagemFileDescription d;
    // count must not be negative: as size_t it would be a huge number, and reserve would throw.
    d.lines.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        char address[16], name[32], alias[32], group[32];
        // Addresses go up by 2, types repeat every 5 entries and groups every 40: k = 43 gives
        // 100056, "sw" and "Group 03".
        std::snprintf(address, sizeof address, "%06X", 0x100000 + 2 * k);
        std::snprintf(name, sizeof name, "Param %05d", k);
        std::snprintf(alias, sizeof alias, "Alias %05d", k);
        std::snprintf(group, sizeof group, "Group %02d", k % 40);
        SagemLine line;
        line.address = address;
        line.name = name;
        line.type = types[k % 5];
        line.units = "unit";
        line.multiplier = "0.25";
        line.offset = "-1.5";
        line.group = group;
        line.aliasGroup = group;
        line.aliasName = alias;
        d.lines.push_back(line);
    }
    return d;
}

std::string SagemFileText(const SagemFileDescription& d)
{
    std::string text = d.header + d.lineEnd;
    for (size_t k = 0; k < d.lines.size(); ++k) {
        const SagemLine& l = d.lines[k];
        // Eleven fields are each followed by a tab; the alias name comes last and is ended by the
        // line end instead.
        for (const std::string* field :
             {&l.address, &l.bit, &l.name, &l.type, &l.spare, &l.units, &l.function, &l.multiplier,
              &l.offset, &l.group, &l.aliasGroup})
            text += *field + '\t';
        text += l.aliasName;
        if (k + 1 < d.lines.size() || d.finalLineEnd)
            text += d.lineEnd;
    }
    // When finalLineEnd is false, the first of these only ends the last parameter's line: 2 then
    // leave one empty line.
    for (int k = 0; k < d.trailingEmptyLines; ++k)
        text += d.lineEnd;
    return text;
}

bool WriteSagemParameterFile(const std::string& path, const SagemFileDescription& description)
{
    // Binary mode keeps a CR LF as it is where text mode could add a second CR.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = SagemFileText(description);
    out.write(text.data(), std::streamsize(text.size()));
    // The flush comes before the test so that an error in writing buffered bytes counts as well.
    return bool(out.flush());
}

} // namespace qyr::samples
