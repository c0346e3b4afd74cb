#pragma once

// The Logging menu, which drives the PC logger: start, cancel, save and insert a marker. It
// needs nothing of the frame: the logger window and the save dialog stand on their own.
#include "calprog/model/Views.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qyr::link {
class PcLoggerReaders;
}
namespace qyr::logging {
class PcLogCommands;
class TOLEForm;
} // namespace qyr::logging

namespace qyr::shell {

struct ProgramState;

class LoggingMenuCommands
{
public:
    // Makes the program's PC logger, which lives as long as the commands; owner parents its
    // notes dialog. Without the structured-file library there is none (the binding has said
    // why) and the commands do nothing.
    LoggingMenuCommands(QWidget* owner, ProgramState& state);
    ~LoggingMenuCommands();
    LoggingMenuCommands(const LoggingMenuCommands&) = delete;
    LoggingMenuCommands& operator=(const LoggingMenuCommands&) = delete;

    // Published handlers.
    void StartLogClick();
    void CancelLogClick();
    void SaveLogClick();
    void InsertMarker1Click();

    // The main window or the calibration closes: a recording stops unsaved and every channel
    // is dropped.
    void CloseLogger();
    // A recording not saved yet (running, ended when the ECU stopped answering, or kept after a
    // failed save) is offered for saving as the calibration closes: Yes saves it through the
    // dialog, No lets it go with the close. False when the user cancels the question or the
    // dialog: the close stops and the recording stays.
    bool OfferToSaveLog();

    // After a download of the ECU's internal log into dumpPath: the user chooses the log file
    // (a cancelled choice is confirmed, so a finished download is not thrown away by one
    // click), the dump is converted with the current definition, the user-scalar sources read
    // with it and the user's notes; on success the logs folder remembers the file's folder and
    // the log program opens the file when "OpenLogOnSave" says so. True when the file was
    // written.
    bool ProcessDump(const std::string& dumpPath, const std::vector<int32_t>& sourceValues);

private:
    enum class SaveResult
    {
        Saved,
        Cancelled,
        Failed
    };
    // One round of the save dialog and the save.
    SaveResult SaveLogOnce();

    // The logger's commands while it lives.
    qyr::logging::PcLogCommands* Logger() const;

    QWidget* owner_;
    ProgramState& state_;
    std::unique_ptr<qyr::logging::TOLEForm> logger_;
    // The logger as the Logging menu's commands and the data server's readers while it lives.
    qyr::model::ViewRegistration<qyr::logging::PcLogCommands> commandsEntry_;
    qyr::model::ViewRegistration<qyr::link::PcLoggerReaders> readersEntry_;
};

} // namespace qyr::shell
