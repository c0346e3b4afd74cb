#pragma once

#include "calprog/editors/ZelkClipbrd.h"

#include <memory>

namespace qyr::editors {

// The system clipboard through QClipboard as plain text, Windows-1252 on our side, with the
// user's decimal separator. Needs a QGuiApplication.
std::unique_ptr<ClipboardTextPort> MakeQtClipboardText();

} // namespace qyr::editors
