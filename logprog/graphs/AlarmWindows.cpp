/*
 * Binds the alarm entry points to the concrete editor and graph classes, so a caller holding the
 * table needs only the abstract link. The editor path prepares a file, notifies, then blocks in
 * the modal loop; the report paths narrow the link to the graph and pass the call on.
 */
#include "logprog/graphs/AlarmWindows.h"

#include "logprog/graphs/TAlarmEditor.h"
#include "logprog/graphs/TAlarmForm.h"
#include "logprog/graphs/TMainGraph.h"

#include "platform/ui/Dialogs.h"

namespace qyr::graphs {

AlarmWindows MakeAlarmWindows()
{
    AlarmWindows windows;
    windows.runEditor = [](QWidget& parent, logmodel::LogSettings& settings,
                           const std::string& file, const std::function<void()>& prepared,
                           std::string& error) {
        TAlarmEditor editor(settings, &parent);
        const bool ready = file.empty() ? editor.NewAlarmFile() : editor.OpenAlarmFile(file);
        if (!ready) {
            error = editor.LastError();
            return false;
        }
        // Runs before ExecModal, which returns only once the editor is closed; calling an empty
        // std::function would throw.
        if (prepared)
            prepared();
        ui::ExecModal(editor);
        return true;
    };
    windows.showAlarms = [](GraphWindowLink& link, const std::string& alarmFile,
                            std::string& error) {
        // A link of another class counts as success with nothing done.
        auto* graph = dynamic_cast<TMainGraph*>(&link);
        return !graph || ShowAlarms(*graph, alarmFile, error);
    };
    windows.refreshReport = [](GraphWindowLink& link, const std::string& alarmFile,
                               std::string& error) {
        auto* graph = dynamic_cast<TMainGraph*>(&link);
        return !graph || RefreshAlarmReport(*graph, alarmFile, error);
    };
    return windows;
}

} // namespace qyr::graphs
