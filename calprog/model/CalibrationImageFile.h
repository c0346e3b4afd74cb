#pragma once

// The calibration image in its files: the structured ".cal" form, read and written through
// the structured-file library, and the legacy form with a 256-byte header (also the form of
// old ".zdf" files), read only.
//
// Structured form, children of the root in this order: 170 header (1002 ECU type, 1003
// version); per region a 146 with a 135 (image bytes) and a 167 (cell states); per fixed user
// scalar a 148 (1008 decimals, 1002 name, 1004 units, 1011 multiplier, 1012 offset); per
// log-map channel a 168 with a 135 (values), a 167 (states) and for an extended channel a 169
// holding a 135 (targets) and a 167 (extra block); a 138 with the notes when there are any;
// per string-map entry a 194 (1002 key, 1007 value). Blocks are data blocks (1066 byte count,
// 1063 bytes).
#include "calprog/model/IniMap.h"

#include <istream>
#include <string>

namespace qyr::model {

// Fills the image of a definition from a structured calibration: every region's bytes (also
// into the reference copy) and states, whose sizes must match the definition; the settings of
// the fixed user scalars the file names (by name, ignoring case; a multiplier of 0 is not
// taken); the log blocks of the channels the file holds; the notes and the string map. False,
// with nothing shown of its own, when a region or log block is missing or has another size.
bool ReadVelmoraCal(IniMap<Stdcom>& image, const std::string& fileName);

// Fills the image from a legacy file at its current stream: region bytes and states from
// offset 256, then one 144-byte user-scalar record per user scalar (kept, not applied), the
// log blocks, and the notes to the end of the file. False when a region is cut short; a file
// cut short among the log blocks is taken as it is, without notes.
bool ReadLegacyCal(IniMap<Stdcom>& image, std::istream& in);
// The notes: every byte from the stream's position to its end.
bool ReadLegacyNotes(IniMap<Stdcom>& image, std::istream& in);

// Saves the image as a structured calibration, replacing the file only when the whole file
// was written. False when any library call fails (the binding has shown why) or the library
// cannot be loaded; the old file is then left as it was. libraryError: the library's text for
// a failed build or save (with the file and the reason where it knows them).
bool WriteVelmoraCal(const IniMap<Stdcom>& image, const std::string& fileName,
                     std::string* libraryError = nullptr);

} // namespace qyr::model
