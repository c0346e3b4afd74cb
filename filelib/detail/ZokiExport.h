#pragma once

#include "filelib/Session.h"

#include <cstdint>
#include <string>

// Setup files of the Zoki loggers, written into the card's existing file in place: a header of
// section offsets, input and light settings, one entry per standard channel, a 100-slot sampling
// schedule, the setup session compressed, and a checksum byte (also kept as the session's
// checksum). The file is not truncated: bytes beyond the written length keep their contents.
namespace velmora {

// ExportSession's formats 11 (flash 0, memory card) and 15 (flash 1, flash card): v1.00 for
// logger types 3 and 12, v2.00 for the Zoki S (16). False with error 15 when some rate is too
// slow for the logger (the file is complete all the same), 16 when the setup does not fit the
// file's 8- and 16-bit fields, 1 when the file cannot be opened or written, 5 when the session
// holds no Zoki setup item.
bool ExportZokiSetup(const std::string& fileName, int32_t flash, TSession& session);

// ExportZokiPSession: the v3.00 file of logger types 3 and 12, with an extra block taken from
// the item 137 below the extra session's cursor (the extra cursor is left on it).
bool ExportZokiSetupV3(const std::string& fileName, int32_t flash, TSession& extra,
                       TSession& setup);

} // namespace velmora
