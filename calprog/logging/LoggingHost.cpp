#include "LoggingHost.h"

namespace qyr::logging {

LoggingHost*& LoggingHostLink()
{
    static LoggingHost* host = nullptr;
    return host;
}

void SetAutoMapping(bool mapping)
{
    if (LoggingHost* host = LoggingHostLink())
        host->SetAutoMapping(mapping);
}

} // namespace qyr::logging
