/*
 * Passes the logging windows' requests on to the LoggingHost they were given, checking for null in
 * one place: commands are then skipped and the calibrations folder comes back as an empty string.
 */
#include "calprog/logging/LoggingHost.h"

namespace qyr::logging {

void SetAutoMapping(LoggingHost* host, bool mapping)
{
    if (host)
        host->SetAutoMapping(mapping);
}

void SetPcLogging(LoggingHost* host, bool logging)
{
    if (host)
        host->SetPcLogging(logging);
}

void SetPcLogEnded(LoggingHost* host)
{
    if (host)
        host->PcLogEnded();
}

void OpenInLogProgram(LoggingHost* host, const std::string& fileName)
{
    if (host)
        host->OpenInLogProgram(fileName);
}

std::string CalibrationsFolder(LoggingHost* host)
{
    return host ? host->CalibrationsFolder() : std::string();
}

} // namespace qyr::logging
