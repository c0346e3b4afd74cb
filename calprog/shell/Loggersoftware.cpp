#include "calprog/shell/Loggersoftware.h"

#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/ui/HandOver.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qyr::shell {

std::string LogFileToOpen;

namespace {

// A hand-over server that does not answer within this time counts as absent.
constexpr int ConnectTimeoutMs = 500;

std::string ProgramFolderInUse()
{
    if (TMainForm* form = MainForm())
        return form->State().ProgramDirectory;
    return ProgramDirectoryFrom(std::getenv("QYR_PROGRAM_DIR"), qyr::os::ProgramFolder());
}

// Starts the log-analysis program with arguments; a failure is the user's to know.
void StartLogProgramProcess(const std::vector<std::string>& arguments)
{
    const std::string program = LogProgramFile(ProgramFolderInUse());
    if (qyr::os::StartProcess(program, arguments))
        return;
    qyr::os::ShowMessage("Could not start the log-analysis program " + program,
                         qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
}

} // namespace

std::string LogProgramFile(const std::string& programDirectory)
{
    std::filesystem::path folder(programDirectory);
    while (folder.has_relative_path() && folder.filename().empty())
        folder = folder.parent_path();
    return (folder.parent_path() / "QyrLog" / "QyrLog").string();
}

bool MatchLogProgramWindow(bool post)
{
    std::string error;
    switch (qyr::ui::SendHandOver(LogProgramWindowClass, post ? LogFileToOpen : std::string(),
                                  error, ConnectTimeoutMs)) {
    case qyr::ui::HandOverResult::Sent:
        return false;
    case qyr::ui::HandOverResult::NoServer:
        return true;
    case qyr::ui::HandOverResult::Refused:
        break;
    }
    qyr::os::ShowMessage(error, qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
    return false;
}

void StartLogProgram()
{
    if (MatchLogProgramWindow(false))
        StartLogProgramProcess({});
}

void OpenInLogProgram(const std::string& fileName)
{
    LogFileToOpen = fileName;
    if (MatchLogProgramWindow(true))
        StartLogProgramProcess({fileName});
}

} // namespace qyr::shell
