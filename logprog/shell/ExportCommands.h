#pragma once

// File > Export As Data: the export window on the active graph's file (with its zoom range) or
// on data files chosen in an open dialog; "Data Exported" when a pair of files was written,
// however the window was closed.
#include "logprog/shell/Vorn99Commands.h"

namespace qyr::logshell {

class ExportCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
    void ExportAsData();
};

} // namespace qyr::logshell
