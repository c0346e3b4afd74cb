/*
 * Fills the graph and export template tool bars and their menus from the settings' two lists, and
 * runs a template when its entry is clicked. Configuring edits the lists in a dialog, stores the
 * one concerned and then asks the frame for the rebuild. Both kinds share one build routine and
 * one list of live actions, in which a property on each action tells the kinds apart. Clicks check
 * the file again, since it can vanish after the build.
 */
#include "logprog/shell/TemplateBars.h"

#include "logprog/shell/AutoExportCommands.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/TConfigTemplate.h"
#include "logprog/shell/Vorn99Pictures.h"

#include "logprog/model/RecentFiles.h"
#include "logprog/model/RegFunc.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>
#include <QWidget>

#include <filesystem>

namespace qyr::logshell {

namespace {

bool Exists(const std::string& file)
{
    // With the error code the check does not throw: a path that cannot be examined counts as
    // missing, as an empty one does.
    std::error_code error;
    return !file.empty() && std::filesystem::exists(file, error);
}

} // namespace

void TemplateBars::Register(HandlerMap& handlers)
{
    handlers["TemplateConfigureExecute"] = [this](QAction&) { Configure(false); };
    handlers["AutoExpConfButtonsExecute"] = [this](QAction&) { Configure(true); };
}

void TemplateBars::Configure(bool exportBar)
{
    logmodel::LogSettings& settings = frame_.Settings();
    {
        // The inner block destroys the dialog before anything is stored or rebuilt. Its result is
        // not looked at, so both steps follow however it was closed.
        TConfigTemplate dialog(settings, &frame_.Window());
        if (exportBar)
            dialog.SetExportMode();
        else
            dialog.SetGraphMode();
        ui::ExecModal(dialog);
    }
    if (exportBar) {
        logmodel::StoreTemplateButtons(settings.exportTemplates, "Settings\\ExportTemplates");
        frame_.BuildExportTemplateButtons();
        return;
    }
    const std::string autoRun = "Settings\\Templates\\AutoRun";
    // Copies are passed on, so a call that wrote to its argument would not change the settings.
    int32_t active = settings.autoRunActive;
    std::string file = settings.autoRunTemplate;
    logmodel::RegInteger(logmodel::ProgramName, autoRun, "Active", active, true);
    logmodel::RegString(logmodel::ProgramName, autoRun, "FileName", file, true);
    logmodel::StoreTemplateButtons(settings.templates, "Settings\\Templates");
    frame_.BuildTemplateButtons();
}

void TemplateBars::BuildTemplateButtons()
{
    Build(false);
}

void TemplateBars::BuildExportTemplateButtons()
{
    Build(true);
}

void TemplateBars::Build(bool exportBar)
{
    const char* barName = exportBar ? "ExpTempTools" : "TemplateTools";
    const QString kind = QLatin1String(exportBar ? "Export" : "Graph");
    // The entries of the last build go with their buttons.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if ((*it)->property("TemplateKind").toString() == kind) {
            // Deleting a QAction also takes it off its bar or menu. Entries of the other kind
            // stay, so rebuilding one bar leaves the other alone.
            delete *it;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    const auto& list = exportBar ? frame_.Settings().exportTemplates : frame_.Settings().templates;
    if (QAction* separator = frame_.Entry(exportBar ? "AutoExpSep" : "TemplateSep"))
        separator->setVisible(!list.empty());
    auto* bar = frame_.Window().findChild<QToolBar*>(QLatin1String(barName));
    QAction* menuEntry = frame_.Entry(exportBar ? "AutoExport1" : "TemplatesMenu");
    QMenu* menu = menuEntry ? menuEntry->menu() : nullptr;
    for (size_t k = 0; k < list.size(); ++k) {
        const std::string file = list[k].fileName;
        const QString title = QString::fromStdString(logmodel::TemplateTitle(file));
        const QIcon icon(TemplateIcon(list[k].icon));
        // The path is captured by value, because the list can change while the button lives. The
        // object itself is captured by pointer and must outlive the bar and menu connections.
        auto run = [this, file, exportBar] {
            exportBar ? RunExportTemplate(file) : ApplyTemplate(file);
        };
        const QString hint =
            (exportBar ? QStringLiteral("Export Template ") : QStringLiteral("Template ")) + title;
        if (bar) {
            auto* button = new QAction(icon, title, bar);
            // Numbered from zero within its kind: the first graph template gives GraphButton0, the
            // first export template ExportButton0.
            button->setObjectName(QStringLiteral("%1Button%2").arg(kind).arg(k));
            button->setToolTip(title);
            button->setProperty("Tag", int(k));
            button->setProperty("TemplateKind", kind);
            QObject::connect(button, &QAction::triggered, bar, run);
            bar->addAction(button);
            entries_.push_back(button);
        }
        if (menu) {
            auto* item = new QAction(
                icon, QString::fromStdString(logmodel::TemplateMenuCaption(k, file)), menu);
            item->setObjectName(QStringLiteral("%1Template%2").arg(kind).arg(k));
            item->setStatusTip(hint);
            item->setProperty("Tag", int(k));
            item->setProperty("TemplateKind", kind);
            QObject::connect(item, &QAction::triggered, menu, run);
            menu->addAction(item);
            entries_.push_back(item);
        }
    }
    // New actions start enabled, so the state is set again after each build; without child windows
    // both kinds are greyed.
    EnableTemplateButtons(!frame_.WorkArea().subWindowList().isEmpty());
}

void TemplateBars::EnableTemplateButtons(bool enabled)
{
    for (QAction* entry : entries_)
        entry->setEnabled(enabled);
}

void TemplateBars::ApplyTemplate(const std::string& file)
{
    // Entries are enabled by any child window, so an active graph still has to be looked for here.
    GraphWindowLink* graph = ActiveGraph(frame_.WorkArea());
    if (!graph || !Exists(file))
        return;
    graph->ApplyTemplate(file);
}

void TemplateBars::RunExportTemplate(const std::string& file)
{
    if (Exists(file))
        RunAutoExport(frame_, file);
}

} // namespace qyr::logshell
