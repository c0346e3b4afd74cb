#pragma once

// File > Auto Export: create and edit auto-export templates, and run one on the active graph's
// data file.
#include "logprog/shell/Vorn99Commands.h"

#include <string>

namespace qyr::logshell {

class AutoExportCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
    void Create();
    void Edit();
    void Run();
};

// Runs the template file on the active graph's data file and says how it went in a box.
void RunAutoExport(Vorn99Frame& frame, const std::string& file);

} // namespace qyr::logshell
