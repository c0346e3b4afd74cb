#pragma once

// The log program's two Sagem entries ("Open Sagem Parameter Definition..." and "Open Sagem CAN
// Definition...") as one call each: the file chosen, the Sagem CAN setup editor filled and run
// modally, and a logger setup it wrote made the current setup and opened in the setup editor.
#include "logprog/setup/SetupEditorLink.h"
#include "logprog/setup/SetupHost.h"

#include <string>

class QWidget;

namespace qyr::logsetup {

enum class SagemSource
{
    ParameterFile,
    CANSetup,
};

// What the opener learns once the editor has closed.
struct SagemRun
{
    bool loaded = false; // false: the error box was shown and the editor not
    bool loggerSaved = false;
    std::string loggerFileName;
};

// "Error opening Sagem parameter file" or "Error opening Sagem CAN setup".
std::string SagemLoadError(SagemSource source);

// Fills a new editor from fileName and runs it modally; a file that does not load shows the
// error box instead.
SagemRun RunSagemSetupEditor(SagemSource source, const std::string& fileName, SetupHost& host,
                             QWidget* parent = nullptr);

// The whole menu command: the open dialog (parameter files or CAN setup files, in the setup
// folder), the editor, and, when it wrote a logger setup, that file as the current setup, first
// in the recent setups and opened in the setup editor through editors.
void OpenSagemDefinition(SagemSource source, SetupHost& host, SetupEditorLink& editors,
                         QWidget* parent = nullptr);

} // namespace qyr::logsetup
