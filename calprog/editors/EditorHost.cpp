#include "EditorHost.h"

#include "model/ProgramServices.h"
#include "model/WriteServices.h"

namespace qyr::editors {

bool CalibrationChanged()
{
    if (EditorHost* host = model::Services().editorHost)
        return host->CalibrationChanged();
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
