#include "LoggerSupport.h"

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

bool BuildRecordTable(TSession&, uint16_t loggerType, int64_t& result)
{
    result = 0;
    switch (loggerType) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 8:
    case 10:
    case 12:
    case 14:
    case 15:
    case 16:
        SetError(errRecordTable);
        return false;
    default:
        SetError(errNotALogger);
        return false;
    }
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
