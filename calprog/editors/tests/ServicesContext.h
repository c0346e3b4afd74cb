#pragma once

// The context the main window hands an editor, made of what the test entered in its program
// services (its host, readers, clipboard grid and colours).
#include "calprog/editors/EditorContext.h"
#include "calprog/services/WindowContexts.h"

namespace editfixture {

inline qyr::editors::EditorContext ServicesContext()
{
    return qyr::services::EditorContextOf(qyr::services::Hosts());
}

} // namespace editfixture
