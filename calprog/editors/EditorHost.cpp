/*
 * Passes the editors' requests on to the EditorHost entered in the program services, which is
 * looked up afresh at each call, and falls back to a small default without one.
 */
#include "calprog/editors/EditorHost.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/WriteServices.h"

namespace qyr::editors {

bool CalibrationChanged()
{
    return CalibrationChanged(model::Services().editorHost);
}

bool CalibrationChanged(EditorHost* host)
{
    if (host)
        return host->CalibrationChanged();
    // The answer then comes from the model's own write step.
    return model::EndWriteStep();
}

void AddNotesLine(const std::string& line)
{
    if (EditorHost* host = model::Services().editorHost)
        host->AddNotesLine(line);
}

void RunWizard(const std::string& name)
{
    if (EditorHost* host = model::Services().editorHost)
        host->RunWizard(name);
}

std::string CalibrationsFolder()
{
    if (EditorHost* host = model::Services().editorHost)
        return host->CalibrationsFolder();
    return {};
}

} // namespace qyr::editors
