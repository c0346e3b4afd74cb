#pragma once

// Sagem parameter definition files, field by field as the unit's tools write them: a header
// line, then twelve tab-ended fields per parameter, lines ending with CR LF. Tests, the fuzz
// seeds and the demo write them; each field is text, so a fixture can spoil exactly one.
#include <string>
#include <vector>

namespace qyr::samples {

struct SagemLine
{
    std::string address = "1A2B3C";
    std::string bit = "n/a";
    std::string name;
    std::string type = "ub";
    std::string spare = "0";
    std::string units;
    std::string function = "1";
    std::string multiplier = "1";
    std::string offset = "0";
    std::string group;
    std::string aliasGroup;
    std::string aliasName;
};

struct SagemFileDescription
{
    std::string header = "Address\tBit\tName\tType\tSize\tUnits\tFunction\tMultiplier\tOffset\t"
                         "Group\tAlias Group\tAlias Name";
    std::vector<SagemLine> lines;
    std::string lineEnd = "\r\n";
    bool finalLineEnd = true;
    int trailingEmptyLines = 0;
};

// Twelve parameters of an engine unit in three groups (engine, fuel, chassis) with their alias
// names and groups, every type and a bit parameter among them.
SagemFileDescription SampleSagemParameters();
// A generated list of count parameters (names "Param 00001" ..), for benchmarks.
SagemFileDescription ManySagemParameters(int count);
std::string SagemFileText(const SagemFileDescription& description);
bool WriteSagemParameterFile(const std::string& path, const SagemFileDescription& description);

} // namespace qyr::samples
