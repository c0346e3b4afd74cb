#include "EditorHost.h"

#include "model/WriteServices.h"

namespace qyr::editors {

EditorHost*& EditorHostLink()
{
    static EditorHost* host = nullptr;
    return host;
}

bool CalibrationChanged()
{
    if (EditorHost* host = EditorHostLink())
        return host->CalibrationChanged();
    return model::EndWriteStep();
}

void AddNotesLine(const std::string& line)
{
    if (EditorHost* host = EditorHostLink())
        host->AddNotesLine(line);
}

void RunWizard(const std::string& name)
{
    if (EditorHost* host = EditorHostLink())
        host->RunWizard(name);
}

std::string CalibrationsFolder()
{
    if (EditorHost* host = EditorHostLink())
        return host->CalibrationsFolder();
    return {};
}

} // namespace qyr::editors
