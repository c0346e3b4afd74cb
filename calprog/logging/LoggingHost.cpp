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

void SetPcLogging(bool logging)
{
    if (LoggingHost* host = LoggingHostLink())
        host->SetPcLogging(logging);
}

void OpenInLogProgram(const std::string& fileName)
{
    if (LoggingHost* host = LoggingHostLink())
        host->OpenInLogProgram(fileName);
}

std::string CalibrationsFolder()
{
    LoggingHost* host = LoggingHostLink();
    return host ? host->CalibrationsFolder() : std::string();
}

} // namespace qyr::logging
