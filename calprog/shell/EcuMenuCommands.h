#pragma once

// The ECU menu's commands: connect, send a calibration, wake, pause, verify, the checksum and
// password commands, the pot box, log download, firmware update, installing a definition and
// the menu's link settings (port, rate, background load), with their tool buttons.

namespace qyr::shell {

class CommandFrame;
class TMainForm;

class EcuMenuCommands
{
public:
    // frame gives the dialogs' parent and the items; program is the main window's link and
    // calibration state (online, identity, rate, password state) and the steps a connection
    // runs on the rest of the program (the View menu, the default template, the checks).
    EcuMenuCommands(CommandFrame& frame, TMainForm& program) : frame_(frame), program_(program) {}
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
    TMainForm& program_;
};

} // namespace qyr::shell
