#pragma once

// The one way the log program's windows reach the setup editor: the main window's Setup
// actions and the graph window's view of a data file's setup. The editor runs modally inside
// each call.
#include "logprog/model/VelmoraImport.h"

#include <fstream>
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

    // Setup > Print: the editor opens the file and prints it; false when it could not. Until
    // the editor prints, nothing is printed.
    virtual bool PrintSetup(const std::string& fileName)
    {
        (void)fileName;
        return false;
    }

    // Setup > "Open Sagem Parameter Definition..." and "Open Sagem CAN Definition...": the
    // Sagem setup editor reads the file and runs. read is false when it could not read the
    // file; savedSetup names the logger setup it saved, if any.
    enum class SagemSource
    {
        Parameters,
        CanSetup,
    };
    struct SagemOutcome
    {
        bool read = false;
        std::string savedSetup;
    };
    // Until the Sagem editor takes over: a file that can be read counts as read, and nothing is
    // saved.
    virtual SagemOutcome OpenSagem(const std::string& fileName, SagemSource source)
    {
        (void)source;
        std::ifstream file(fileName, std::ios::binary);
        SagemOutcome outcome;
        outcome.read = file && file.peek() != std::ifstream::traits_type::eof();
        return outcome;
    }
};

} // namespace qyr::logsetup
