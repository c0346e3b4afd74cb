#pragma once

// The Logging menu, which drives the PC logger: start, cancel, save and insert a marker. It
// needs nothing of the frame: the logger window and the save dialog stand on their own.
namespace qyr::shell {

class LoggingMenuCommands
{
public:
    // Published handlers.
    void StartLogClick();
    void CancelLogClick();
    void SaveLogClick();
    void InsertMarker1Click();
};

} // namespace qyr::shell
