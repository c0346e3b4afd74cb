#pragma once

// The ECU menu's commands: connect, send a calibration, wake, pause, verify, the checksum and
// password commands, the pot box, log download, firmware update, installing a definition and
// the menu's link settings (port, rate, background load), with their tool buttons.

namespace qyr::shell {

class CommandFrame;
class FileMenuCommands;
class LoggingMenuCommands;
struct ProgramState;

class EcuMenuCommands
{
public:
    // frame gives the dialogs' parent, the items and the steps a connection runs on the rest of
    // the program (the View menu, the default template, the checks); state is the link and
    // calibration state (online, identity, rate, password state); file closes the calibration
    // before a connection and logging ends the PC log before a log download.
    EcuMenuCommands(CommandFrame& frame, ProgramState& state, FileMenuCommands& file,
                    LoggingMenuCommands& logging)
        : frame_(frame), state_(state), file_(file), logging_(logging)
    {}
    EcuMenuCommands(const EcuMenuCommands&) = delete;
    EcuMenuCommands& operator=(const EcuMenuCommands&) = delete;

    // Published handlers. A checkable item has its new check state when its handler runs.
    void AutoConnectClick();
    void Upload1Click();
    void DownloadLogDataClick();
    void Wakeup1Click();
    void PauseClick();
    void VerifyClick();
    void ChecksumClick();
    void SetPasswordClick();
    void ClearPasswordClick();
    void SetupPotboxClick();
    void BkLoadClick();
    void CheckAllFilesClick();
    void ConnectionPort1Click();
    void AutoBaudMenuClick();
    // Every rate item runs this; the item clicked carries its rate.
    void N9600Click();
    void InSystemProgrammingClick();
    void InstallClick();
    void ConnectToolButtonClick() { AutoConnectClick(); }
    void UploadToolButtonClick() { Upload1Click(); }

private:
    CommandFrame& frame_;
    ProgramState& state_;
    FileMenuCommands& file_;
    LoggingMenuCommands& logging_;
};

} // namespace qyr::shell
