/*
 * Looks for a running log-analysis program by sending it a hand-over message, and starts a new
 * process only when nothing listens. Both entry points go through MatchLogProgramWindow, whose
 * true result tells them to start the program. Its post flag decides whether the message carries
 * the global LogFileToOpen or is empty. The entry points return nothing, so failures reach the
 * user through warning boxes alone.
 */
#include "calprog/shell/Loggersoftware.h"

#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/ui/HandOver.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace qyr::shell {

std::string LogFileToOpen;

namespace {

// A hand-over server that does not answer within this time counts as absent.
constexpr int ConnectTimeoutMs = 500;

std::string ProgramFolderInUse()
{
    // The main window's state wins; without a window the folder is worked out from the
    // QYR_PROGRAM_DIR environment variable and the program folder.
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
    // A trailing slash leaves an empty last component, which has to go first: "/opt/qyr/" becomes
    // "/opt/qyr" and gives "/opt/QyrLog/QyrLog". has_relative_path() ends the loop at the root,
    // which is its own parent.
    while (folder.has_relative_path() && folder.filename().empty())
        folder = folder.parent_path();
    return (folder.parent_path() / "QyrLog" / "QyrLog").string();
}

bool MatchLogProgramWindow(bool post)
{
    std::string error;
    const std::string message = post ? LogFileToOpen : std::string();
    // Taken before the first attempt, so the seconds reported below cover both waits.
    const auto asked = std::chrono::steady_clock::now();
    qyr::ui::HandOverResult result =
        qyr::ui::SendHandOver(LogProgramWindowClass, message, error, ConnectTimeoutMs);
    if (result == qyr::ui::HandOverResult::Unanswered) {
        // A running QyrLog that is busy is still the one to tell: a second beside it is not what
        // the user asked for. Asked again with QyrPro painted and its commands held meanwhile.
        std::shared_ptr<void> hold;
        // This reference to the hold is dropped at the end of the block, before the warning box
        // below. Without a main window there is nothing to hold.
        if (TMainForm* form = MainForm())
            hold = form->HoldCommands();
        result = qyr::ui::SendHandOverPatiently(LogProgramWindowClass, message, error,
                                                BusyLogProgramPatienceMs,
                                                &CommandFrame::PumpWhileWaiting);
    }
    switch (result) {
    case qyr::ui::HandOverResult::Sent:
        return false;
    case qyr::ui::HandOverResult::NoServer:
        return true;
    case qyr::ui::HandOverResult::Unanswered:
        // This text replaces whatever the calls left in error; a refusal shows what they left.
        error = "QyrLog is running but has not answered for " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - asked)
                                   .count()) +
                " seconds, so " +
                (post ? "it was not given the file " + LogFileToOpen +
                            ". Open the file in it once it answers."
                      : std::string("it was not brought to the front and no second QyrLog was "
                                    "started."));
        break;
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
    // Must be set before the search, which reads the global and takes no file name of its own.
    LogFileToOpen = fileName;
    if (MatchLogProgramWindow(true))
        StartLogProgramProcess({fileName});
}

} // namespace qyr::shell
