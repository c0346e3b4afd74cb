#pragma once

#include "filelib/Session.h"

#include <cstdint>
#include <string>

// Writers of the maker's logger setup and display files, reached through ExportSession. Each
// leaves the caller's cursor and bookmarks where they were and sets the library's error code.
namespace velmora {

// ExportSession's formats: 1, 2 Yabe v1.00 setup; 12 Xune v2.00 and 13 Xune v1.00 setups;
// 11, 15 Zoki setups for memory and flash cards; 10, 17 Dorp display files v1.00 and v2.00.
// Any other format fails with error 14 and writes nothing.
bool ExportLoggerFormat(TSession& session, const std::string& fileName, uint16_t format);

// The 4598-byte setup image of the Yabe (formats 1, 2) and Xune (12, 13) loggers, written
// through a temporary file so that a failure leaves any earlier file whole.
bool ExportYabeSetup(const std::string& fileName, uint16_t format, TSession& session);
bool ExportXuneSetup(const std::string& fileName, uint16_t format, TSession& session);

} // namespace velmora
