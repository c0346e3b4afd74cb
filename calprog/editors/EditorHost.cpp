#include "EditorHost.h"

#include "model/IniMap.h"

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
    model::IniMap<model::Stdcom>* image = model::CurrentIniMap();
    if (!image)
        return false;
    image->GetUndo().EndStep();
    return true;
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

} // namespace qyr::editors
