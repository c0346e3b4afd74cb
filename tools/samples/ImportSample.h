#pragma once

// The demo's text table for File > Import...: a label row and 2,000 rows at 20 ms with four
// channels, one of them constant and one real-valued.
#include <string>

namespace qyr::samples {

inline constexpr char DemoImportName[] = "DemoImport.csv";

std::string DemoImportText();
// Writes it to path; false when the file cannot be written.
bool WriteDemoImport(const std::string& path);

} // namespace qyr::samples
