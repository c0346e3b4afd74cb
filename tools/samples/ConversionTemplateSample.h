#pragma once

// Conversion templates (".cvt") as the tools that make them write them: the FROM and TO items
// and an entry per target option, table and map.
#include "tools/samples/VelmoraTree.h"

#include <string>

namespace qyr::samples {

inline constexpr char DemoTemplateName[] = "M4Sport-V2.10-to-V2.20.cvt";

// A template's skeleton: item 170 with the description (none when it is empty), FROM (110 #0)
// and TO (110 #1) without entries. Entries go below TemplateTo(root).
VlmNode ConversionTemplateTree(const std::string& fromType, const std::string& fromVersion,
                               const std::string& toType, const std::string& toVersion,
                               const std::string& description);
VlmNode& TemplateTo(VlmNode& root);

// One entry: raw copy (10000), value copy (10009), value copy through an expression (10010 and
// 2002 when the expression is not empty), a fixed raw value (1089), or a cell list.
VlmNode RawCopyEntry(uint16_t type, int32_t from);
VlmNode ValueCopyEntry(uint16_t type, int32_t from);
VlmNode ExpressionEntry(uint16_t type, int32_t from, const std::string& expression);
VlmNode FixedEntry(uint16_t type, int16_t raw);
VlmNode CellListEntry(uint16_t type, const std::vector<int16_t>& raws);

inline constexpr uint16_t OptionEntry = 179;
inline constexpr uint16_t TableEntry = 128;
inline constexpr uint16_t MapEntry = 129;

// The demo template from QYR15M4S V2.10 to V2.20: raw copies by name, "Idle Speed" into
// "Idle Target Speed", "Antilag Gain" a fixed value and the "Ignition" map copied by value
// (its steps differ). False when the file could not be written.
bool WriteConversionTemplate(const std::string& path, const std::string& description);

} // namespace qyr::samples
