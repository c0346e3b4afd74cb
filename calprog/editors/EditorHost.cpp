#include "calprog/editors/EditorHost.h"

#include "calprog/model/WriteServices.h"

namespace qyr::editors {

bool CalibrationChanged(EditorHost* host)
{
    if (host)
        return host->CalibrationChanged();
    return model::EndWriteStep();
}

void AddNotesLine(EditorHost* host, const std::string& line)
{
    if (host)
        host->AddNotesLine(line);
}

void RunWizard(EditorHost* host, const std::string& name)
{
    if (host)
        host->RunWizard(name);
}

std::string CalibrationsFolder(const EditorHost* host)
{
    if (host)
        return host->CalibrationsFolder();
    return {};
}

} // namespace qyr::editors
