#pragma once

// The context the main window hands an editor, made of what the test entered in its program
// services (its host, readers, clipboard grid and colours).
#include "calprog/editors/EditorContext.h"
#include "calprog/model/ProgramServices.h"

namespace editfixture {

inline qyr::editors::EditorContext ServicesContext()
{
    qyr::model::ProgramServices& services = qyr::model::Services();
    return {services.editorHost, services.mapReaders, services.clipboard, &services.cellColours};
}

} // namespace editfixture
