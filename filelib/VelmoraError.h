#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// The one process-wide error code of the library: every call reports its outcome here.
enum VelmoraError : int32_t
{
    errNone = 0,
    errFileAccess = 1,
    errUnknownFileType = 2,
    errNoDefaultSession = 3,
    errBadSession = 4,
    errTypeNotFound = 5,
    errPastEnd = 6,
    errValueNotFound = 7,
    errBeforeFirst = 8,
    errNoFile = 9,
    errTargetNotFound = 10,
    errNoReference = 11,
    errBadCount = 12,
    errNoBookmark = 13,
    errBadExportType = 14,
    errRateOutOfRange = 15,
    errSizeUnknown = 16,
    errNotALogger = 17,
    errRecordTable = 18,
    errFlashRate = 19
};

// "No error", ... ; "Unknown error" for a code outside 0..19.
const char* ErrorText(int32_t code);
// "Error code 7: The specified value could not be found".
std::string ErrorMessage(int32_t code);

} // namespace velmora
