#pragma once

// The two tool bars of user-configured buttons and their menu entries: graph templates (each
// applies its template to the active graph) after the Templates menu's fixed items, and
// auto-export templates (each runs its template over the active graph's file) after File >
// Auto Export's.
#include "logprog/shell/Vorn99Commands.h"

class QMenu;
class QToolBar;

namespace qyr::logshell {

class TemplateBars : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;

    // Rebuild a bar and its menu entries from its list in the settings.
    void BuildTemplateButtons();
    void BuildExportTemplateButtons();
    // Every button and menu entry of both bars.
    void EnableTemplateButtons(bool enabled);

    // A click: a missing file does nothing.
    void ApplyTemplate(const std::string& file);
    void RunExportTemplate(const std::string& file);

    // Templates > Configure and File > Auto Export > Configure Buttons: the configuration
    // dialog on the list, then the list stored and its bar rebuilt, however it was closed.
    void Configure(bool exportBar);

private:
    void Build(bool exportBar);
    std::vector<QAction*> entries_;
};

} // namespace qyr::logshell
