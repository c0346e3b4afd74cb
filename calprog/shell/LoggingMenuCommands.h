#pragma once

// The Logging menu, which drives the PC logger: start, cancel, save and insert a marker. It
// needs nothing of the frame: the logger window and the save dialog stand on their own.
#include <memory>

class QWidget;

namespace qyr::logging {
class TOLEForm;
}

namespace qyr::shell {

class LoggingMenuCommands
{
public:
    // Makes the program's PC logger, which lives as long as the commands; owner parents its
    // notes dialog. Without the structured-file library there is none (the binding has said
    // why) and the commands do nothing.
    explicit LoggingMenuCommands(QWidget* owner);
    ~LoggingMenuCommands();
    LoggingMenuCommands(const LoggingMenuCommands&) = delete;
    LoggingMenuCommands& operator=(const LoggingMenuCommands&) = delete;

    // Published handlers.
    void StartLogClick();
    void CancelLogClick();
    void SaveLogClick();
    void InsertMarker1Click();

    // The main window closes: a recording stops unsaved and every channel is dropped.
    void CloseLogger();

private:
    enum class SaveResult
    {
        Saved,
        Cancelled,
        Failed
    };
    // One round of the save dialog and the save.
    SaveResult SaveLogOnce();

    std::unique_ptr<qyr::logging::TOLEForm> logger_;
};

} // namespace qyr::shell
