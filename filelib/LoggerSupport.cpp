/*
 * Passes the logger entry points on to the functions that do the work, handing arguments and
 * results through unchanged.
 */
#include "filelib/LoggerSupport.h"

#include "filelib/RecordTable.h"
#include "filelib/VelmoraError.h"
#include "filelib/detail/LoggerExport.h"
#include "filelib/detail/ZokiExport.h"
#include "platform/os/TempFile.h"

namespace velmora {

bool ExportSessionAs(TSession& session, const std::string& fileName, uint16_t format)
{
    return ExportLoggerFormat(session, fileName, format);
}

bool BuildRecordTable(TSession& session, uint16_t loggerType, int64_t& result)
{
    return BuildFexxRecordTable(session, loggerType, result);
}

bool ExportZokiPSetup(const std::string& fileName, int32_t flash, TSession& extra, TSession& setup)
{
    // extra goes before setup here as well; both are TSession references, so the compiler would
    // accept them swapped.
    return ExportZokiSetupV3(fileName, flash, extra, setup);
}

std::string MakeTempFileName()
{
    return qyr::os::MakeTempFile("ZEL");
}

} // namespace velmora
