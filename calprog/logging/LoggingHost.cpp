#include "calprog/logging/LoggingHost.h"
#include "calprog/model/ProgramServices.h"

namespace qyr::logging {

void SetAutoMapping(bool mapping)
{
    if (LoggingHost* host = model::Services().loggingHost)
        host->SetAutoMapping(mapping);
}

void SetPcLogging(bool logging)
{
    if (LoggingHost* host = model::Services().loggingHost)
        host->SetPcLogging(logging);
}

void OpenInLogProgram(const std::string& fileName)
{
    if (LoggingHost* host = model::Services().loggingHost)
        host->OpenInLogProgram(fileName);
}

std::string CalibrationsFolder()
{
    LoggingHost* host = model::Services().loggingHost;
    return host ? host->CalibrationsFolder() : std::string();
}

} // namespace qyr::logging
