#include "LoggerSupport.h"

#include "RecordTable.h"
#include "TempFile.h"
#include "VelmoraError.h"

namespace velmora {

// The logger and display writers are not part of this build yet: every format is refused
// as one the library cannot write.
bool ExportSessionAs(TSession&, const std::string&, uint16_t)
{
    SetError(errBadExportType);
    return false;
}

bool BuildRecordTable(TSession& session, uint16_t loggerType, int64_t& result)
{
    return BuildFexxRecordTable(session, loggerType, result);
}

bool ExportZokiPSetup(const std::string&, int32_t, TSession&, TSession&)
{
    SetError(errBadExportType);
    return false;
}

std::string MakeTempFileName()
{
    return qyr::os::MakeTempFile("ZEL");
}

} // namespace velmora
