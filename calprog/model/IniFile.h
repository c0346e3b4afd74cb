#pragma once

// Readers of binary ECU definition files (".zin"). The file's 64-byte header block names its
// format version in its first 19 bytes; each version has its reader, which fills an empty
// definition front to back and links its items to their user scalars and option lists.
//
// A reader returns false, without a message, as soon as the file is cut short, a count
// exceeds its list's capacity or a map's size cannot be held; the definition then holds what
// was read up to that point and the caller discards it (or tries the structured reader).

#include "calprog/model/Ini.h"
#include "calprog/model/Stdcom.h"

#include <cstddef>
#include <cstdint>
#include <istream>

namespace qyr::model {

// Reads the header block from the stream's current position (callers pass a stream at the
// start of the file) and hands the file to the reader its header text selects. False when
// fewer than 64 bytes come or no header text matches. The stream is left open.
bool ReadIniFile(Ini<Stdcom>& ini, std::istream& in);
// The same for a whole file already in memory.
bool ReadIniFile(Ini<Stdcom>& ini, const uint8_t* data, size_t size);

// The version readers. Each seeks to offset 64, reads the rest of the file into memory and
// decodes it; true when the whole layout was read.
bool ReadIniV200(Ini<Stdcom>& ini, std::istream& in); // also "ZELK INI FILE V2.10"
bool ReadIniV300(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV301(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV302(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV303(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV304(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV305(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV306(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV307(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV308(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV309(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV310(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV311(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV312(Ini<Stdcom>& ini, std::istream& in);
bool ReadIniV313(Ini<Stdcom>& ini, std::istream& in);

} // namespace qyr::model
