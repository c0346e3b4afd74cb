#pragma once

// What the shell hands each kind of window it makes, taken from the program's hosts and the
// model's colour settings: one place, so the editors, the logging windows and the set-up windows
// of one program get the same host, readers, clipboard and colours.
#include "calprog/editors/EditorContext.h"
#include "calprog/logging/LoggingHost.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/SetupContext.h"

namespace qyr::services {

inline editors::EditorContext EditorContextOf(const ProgramHosts& hosts)
{
    return {hosts.editorHost, hosts.mapReaders, hosts.clipboard, &model::Services().cellColours};
}

inline logging::LoggingContext LoggingContextOf(const ProgramHosts& hosts)
{
    logging::LoggingContext context;
    context.editorHost = hosts.editorHost;
    context.loggingHost = hosts.loggingHost;
    context.linkHost = hosts.linkHost;
    context.readers = hosts.logReaders;
    context.dataServer = hosts.dataServer;
    context.clipboard = hosts.clipboard;
    context.colours = &model::Services().cellColours;
    return context;
}

inline setup::SetupContext SetupContextOf(const ProgramHosts& hosts)
{
    return {hosts.editorHost, hosts.linkHost, hosts.paramReaders, hosts.clipboard,
            &model::Services().cellColours};
}

} // namespace qyr::services
