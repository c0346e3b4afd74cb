#pragma once

#include <string>
#include <string_view>

namespace qyr::model {

// Converts text from the ANSI code page of the settings (Windows-1252) to the OEM code page
// (850) in which the calibration keeps unit texts, byte for byte, by a fixed table: the
// result never depends on the platform's code pages.
char AnsiToOem(char c);
std::string AnsiToOem(std::string_view text);

} // namespace qyr::model
