#pragma once

#include "filelib/Session.h"

#include <cstdint>
#include <string>

// The logger formats: record table, exports of setup and display files. Each sets the
// library's error code.
namespace velmora {

// ExportSession's formats (ExportFormat): 1, 2 Yabe v1.00 setup; 12, 13 Xune setups;
// 11, 15 Zoki setups; 10, 17 Dorp display files. Anything else fails with error 14.
bool ExportSessionAs(TSession& session, const std::string& fileName, uint16_t format);
bool BuildRecordTable(TSession& session, uint16_t loggerType, int64_t& result);
bool ExportZokiPSetup(const std::string& fileName, int32_t flash, TSession& extra, TSession& setup);
// A new, empty file in the temporary folder named with the prefix "ZEL"; the caller
// removes it. Empty when none could be made.
std::string MakeTempFileName();

} // namespace velmora
