#pragma once

// What the log map windows' tests hand a window in place of the program: the main window's
// editor side and logging side, and the data server, each recording what it was asked.
#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/TLogForm.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/model/ProgramServices.h"

#include <string>
#include <vector>

namespace logtest {

// Counts the operations it closes.
class EditorHost : public qyr::editors::EditorHost
{
public:
    bool CalibrationChanged() override
    {
        ++changes;
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    uint32_t GridColour() const override { return 0x808080; }
    int changes = 0;
};

// The auto-mapping windows it was told of.
class MappingHost : public qyr::logging::LoggingHost
{
public:
    void SetAutoMapping(bool mapping) override { calls.push_back(mapping); }
    std::vector<bool> calls;
};

// Every subscription, as "add key parameter rateClass" or "remove ...".
class RecordingReaders : public qyr::logging::LogLiveReaders
{
public:
    bool AddReader(const qyr::logging::Definition*, qyr::os::WindowHandle, int parameter,
                   int rateClass, int key) override
    {
        calls.push_back("add " + Call(key, parameter, rateClass));
        return true;
    }
    bool RemoveReader(const qyr::logging::Definition*, qyr::os::WindowHandle, int parameter,
                      int rateClass, int key) override
    {
        calls.push_back("remove " + Call(key, parameter, rateClass));
        return true;
    }
    std::vector<std::string> calls;

private:
    static std::string Call(int key, int parameter, int rateClass)
    {
        return std::to_string(key) + " " + std::to_string(parameter) + " " +
               std::to_string(rateClass);
    }
};

// A window's context of these stand-ins (any may be null) and the test services' colours.
inline qyr::logging::LoggingContext HandedIn(qyr::editors::EditorHost* host,
                                             qyr::logging::LoggingHost* logging,
                                             qyr::logging::LogLiveReaders* readers)
{
    qyr::logging::LoggingContext context;
    context.editorHost = host;
    context.loggingHost = logging;
    context.readers = readers;
    context.colours = &qyr::model::Services().cellColours;
    return context;
}

} // namespace logtest
