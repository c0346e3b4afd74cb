#pragma once

#include <string>
#include <string_view>

namespace qyr::model {

// Converts text from the ANSI code page of the settings (Windows-1252) to the OEM code page
// (850) in which the calibration keeps unit texts, byte for byte, by a fixed table: the
// result never depends on the platform's code pages.
char AnsiToOem(char c);
std::string AnsiToOem(std::string_view text);

// The other way, for showing a unit text the calibration keeps: each code page 850 character
// that a Windows-1252 character turns into goes back to that character; ASCII stays, and the
// characters Windows-1252 lacks (box drawing, shades) become '?'.
char OemToAnsi(char c);
std::string OemToAnsi(std::string_view text);

} // namespace qyr::model
