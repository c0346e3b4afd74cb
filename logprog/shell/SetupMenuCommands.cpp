/*
 * Runs the Setup menu's commands on the current setup file and folders held in the frame's
 * settings. Edit and Print hand the file to a setup editor that works through a ShellSetupHost,
 * while Program picks a card programmer by logger type. The Tufo commands ask first, then share
 * one path: a transfer window is prepared and shown modally if the preparation succeeded.
 * Declining a question leaves the logger untouched.
 */
#include "logprog/shell/SetupMenuCommands.h"

#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/SetupEditorCommands.h"
#include "logprog/shell/TISPUpld.h"
#include "logprog/shell/TTufoFTP.h"

#include "logprog/model/CardProgramming.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/TufoLog.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace qyr::logshell {

namespace {

namespace fs = std::filesystem;

// The hourglass for the length of a command.
class Hourglass
{
public:
    // Qt keeps override cursors on a stack, so this push must be matched by exactly one pop.
    // Copying is deleted because a copy's destructor would pop a second time.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

// Yes alone counts as consent; any other answer stops the command.
bool WarningQuestion(const char* text)
{
    return os::ShowMessage(text, "Warning", os::MsgIcon::Warning, os::MsgButtons::YesNo) ==
           os::MsgAnswer::Yes;
}

std::string InProgramDir(Vorn99Frame& frame, const char* name)
{
    return (fs::path(frame.Settings().programDir) / name).string();
}

// Prepares the transfer window before showing it. When prepare returns false the window never
// opens, and failure is shown if given; callers whose preparation always returns true pass
// nullptr.
void RunTufo(Vorn99Frame& frame, const std::function<bool(TTufoFTP&)>& prepare, const char* failure)
{
    TTufoFTP window(frame.Settings().programDir, &frame.Window());
    if (prepare(window))
        ui::ExecModal(window);
    else if (failure)
        logmodel::ErrorBox(failure);
}

void ProgramTufo(Vorn99Frame& frame, const std::string& setupFile)
{
    if (!WarningQuestion("Changing the setup will erase any data in the logger. Continue?"))
        return;
    RunTufo(
        frame, [&](TTufoFTP& window) { return window.PrepareProgram(setupFile); },
        "Error creating raw setup");
}

// Gives the file's local modification time, such as "05/03/2024 14:07", or "unknown" when it can't
// be read. The file clock has its own epoch, so the time goes through the system clock before it
// becomes a time_t.
std::string FileDate(const fs::path& file)
{
    std::error_code error;
    const auto written = fs::last_write_time(file, error);
    if (error)
        return "unknown";
    const auto system = std::chrono::file_clock::to_sys(written);
    const std::time_t t = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
    return text;
}

} // namespace

void EditSetupCommand(Vorn99Frame& frame)
{
    // The host must outlive the editor that is given it. The editor is a temporary destroyed at
    // the end of the next statement, before host.
    ShellSetupHost host(frame);
    MakeSetupEditor(frame, host)->EditSetup(frame.Settings().setupFile);
}

void PrintSetupCommand(Vorn99Frame& frame)
{
    ShellSetupHost host(frame);
    MakeSetupEditor(frame, host)->PrintSetup(frame.Settings().setupFile);
}

void ProgramSetupCommand(Vorn99Frame& frame)
{
    Hourglass hourglass;
    const logmodel::LogSettings& settings = frame.Settings();
    const std::string file = settings.setupFile;
    switch (settings.loggerType) {
    case 2:
        logmodel::ProgramYabeCard(settings, file);
        break;
    case 3:
    case 12:
    case 16:
        logmodel::ProgramZokiCard(settings, file);
        break;
    case 14:
    case 15:
        logmodel::ProgramXuneCard(settings, file, settings.loggerType);
        break;
    case 10:
        ProgramRuvo(&frame.Window(), settings, file);
        break;
    case logmodel::TufoLoggerType: {
        // The question is answered with the normal cursor.
        QApplication::restoreOverrideCursor();
        // The restore and set around this call keep the cursor stack balanced, so the Hourglass
        // destructor still has one entry to pop.
        ProgramTufo(frame, file);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        break;
    }
    // The serial loggers 1, 7 and 8 are programmed by their own software.
    default:
        break;
    }
}

void TufoDateTimeCommand(Vorn99Frame& frame)
{
    if (!WarningQuestion("Setting the date and time will erase any data in the logger. Continue?"))
        return;
    RunTufo(
        frame,
        [](TTufoFTP& window) {
            window.PrepareTimeSet();
            return true;
        },
        nullptr);
}

std::string TufoFirmwareQuestion(const std::string& firmwareFile)
{
    std::string text =
        "Ensure the latest Tufo.exe firmware is in your Vorn99 folder and click OK to continue.";
    std::error_code error;
    if (!fs::is_regular_file(firmwareFile, error))
        return text;
    // The error_code overload keeps a file that vanishes after the check above from throwing.
    const uintmax_t size = fs::file_size(firmwareFile, error);
    text += "\r\rFile to send: " + firmwareFile + "\rSize: " + std::to_string(size) +
            " bytes\rDate: " + FileDate(firmwareFile);
    return text;
}

void TufoFirmwareCommand(Vorn99Frame& frame)
{
    const std::string firmware = InProgramDir(frame, logmodel::TufoFirmwareFile);
    if (os::ShowMessage(TufoFirmwareQuestion(firmware), "Confirm", os::MsgIcon::Question,
                        os::MsgButtons::OkCancel) != os::MsgAnswer::Ok)
        return;
    // Checked after the question, since its text invites the user to put the file in the folder
    // before clicking OK.
    std::error_code error;
    if (!fs::is_regular_file(firmware, error)) {
        logmodel::ErrorBox("Cannot find Tufo.exe in Vorn99 folder");
        return;
    }
    // An empty file would leave the logger without firmware.
    if (fs::file_size(firmware, error) == 0 || error) {
        logmodel::ErrorBox("Tufo.exe is empty");
        return;
    }
    RunTufo(
        frame,
        [](TTufoFTP& window) {
            window.PrepareFirmware();
            return true;
        },
        nullptr);
}

} // namespace qyr::logshell
