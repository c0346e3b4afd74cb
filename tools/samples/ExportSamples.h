#pragma once

// The log program's export templates for the demo: an export template (".dgt") with three
// channels of the demo run, and an auto-export template that writes them below the run's
// folder in "Export".
#include "tools/samples/VelmoraTree.h"

#include <string>
#include <vector>

namespace qyr::samples {

inline constexpr char DemoExportTemplateName[] = "DemoExport.dgt";
inline constexpr char DemoAutoExportName[] = "DemoExport.aet";

// The channels both templates name.
std::vector<std::string> DemoExportChannels();
// The auto-export template: entire run, off source "\Export", the channels, no program.
VlmNode DemoAutoExportTree(const std::string& exportTemplatePath);
// Writes both into folder; false at the first that fails.
bool WriteDemoExportTemplates(const std::string& folder);

} // namespace qyr::samples
