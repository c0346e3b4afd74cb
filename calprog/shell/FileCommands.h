#pragma once

// The texts and names the calibration file commands decide, as plain functions.
#include "calprog/files/CalConvertBatch.h" // FolderOf

#include <array>
#include <string>

namespace qyr::shell {

using files::FolderOf;

// The file name without folder and with every extension taken off: "a/cal1.V1.23.cal" gives
// "cal1". Dots in the folder part are left alone.
std::string BaseNameOf(const std::string& path);
// The file name without folder and without its last extension: "a/run.V2.10.cal" gives
// "run.V2.10".
std::string NameWithoutLastExtension(const std::string& path);
// The calibration-name field written for a base name: cut to the field's length, or padded
// with spaces.
std::string CalNameField(const std::string& baseName, int length);
// The main window's caption for an open calibration. identity is the 8-character ECU type
// followed by the 5-character version; an empty fileName means a new file never saved.
std::string CalibrationCaption(const std::string& identity, const std::string& fileName,
                               const std::string& calName);

// The text of a NUL-terminated name field.
std::string NameInField(const std::array<char, 256>& field);

// The caption File > Calibration name sets: online the work map ("Workmap"), offline the file
// name without folder and last extension, or "New File" for a file never saved.
std::string CalNameCaption(const std::string& identity, bool online, const std::string& fileName,
                           const std::string& calName);

} // namespace qyr::shell
