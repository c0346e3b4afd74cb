#pragma once

// The one way the log program's windows reach the setup editor: the main window's Setup
// actions and the graph window's view of a data file's setup. The editor runs modally inside
// each call.
#include "logprog/model/VelmoraImport.h"

#include <string>

namespace qyr::logsetup {

class SetupEditorLink
{
public:
    virtual ~SetupEditorLink() = default;
    // Setup > Create: a new setup for the selected logger type.
    virtual void CreateSetup() = 0;
    // Setup > Open and Edit: false when the file was not taken (an error, a refused
    // conversion); the editor is then not shown.
    virtual bool EditSetup(const std::string& fileName) = 0;
    // A data file's setup (its session's cursor on the logger item): true when it was
    // changed, so the caller treats the data file's setup as changed.
    virtual bool ViewSetup(logmodel::SessionHandle session, const std::string& caption) = 0;
    // Setup > Print: the file opened in an editor that is never shown and printed; false when
    // the file was not taken.
    virtual bool PrintSetup(const std::string& fileName)
    {
        (void)fileName;
        return false;
    }
};

} // namespace qyr::logsetup
