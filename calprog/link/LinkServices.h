#pragma once

#include "calprog/model/CalibrationRef.h"
#include "platform/os/WindowMessages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace qyr::link {

class DashReaders;
class DataServer;
class KeyModeReaders;

// What the connection windows ask of the main window. The main window implements it and hands
// itself to each connection window it makes; without one (null: tests of a window alone) the
// connection works on its defaults: serial link, no automatic baud rate, nothing to close.
class MainWindowServices
{
public:
    virtual ~MainWindowServices() = default;

    // The connection setting: the USB link library instead of the serial one.
    virtual bool UsesUsb() const = 0;
    // The "Auto" baud-rate setting handed to the link when it opens.
    virtual bool AutoBaud() const = 0;
    // Whether the program is online: the current calibration is the connected ECU's.
    virtual bool Online() const = 0;
    // The calibration that is the connected ECU's while the program is online.
    virtual model::CalibrationRef OnlineCalibration() const = 0;
    // The ECU went offline (true) or came online again.
    virtual void SetEcuOffline(bool offline) = 0;
    virtual void SaveDefaultTemplate() = 0;
    // Closes the current calibration and with it the link window; false when the user cancels.
    virtual bool CloseCalibration(bool saveTemplate) = 0;
    // The status window closed a link that was up, by whatever path (its own close, Window >
    // Close All, the close of the calibration): a program still online has lost its ECU.
    virtual void LinkClosed() {}

    // The program's shared multi-timer: method every interval ms under id, until removed.
    virtual void AddTimer(int interval, int id, std::function<void()> method) = 0;
    virtual void RemoveTimer(int id) = 0;

    // What the connection dialog sets and reads on its way. The defaults serve a main window
    // that keeps none of it.
    // The connected ECU's identification as text (13 characters after a connect, all 21 bytes
    // after an identification alone).
    virtual void SetEcuIdentText(const std::string& /*text*/) {}
    // The 13-character type and version of the calibration now current.
    virtual void SetCalIdentity(const std::string& /*identity*/) {}
    // 0 unknown, 1 the ECU has no password, 2 a password is set (2 while an unlock runs).
    virtual void SetPasswordState(int /*state*/) {}
    // The "CheckAllFiles" setting: connecting looks for a matching calibration file first.
    virtual bool CheckAllFilesEnabled() const { return false; }
    // The stored ECU password: six bytes, the characters padded with 0x14.
    virtual std::array<uint8_t, 6> DefaultPassword() const
    {
        std::array<uint8_t, 6> padding;
        padding.fill(0x14);
        return padding;
    }

    // Where the link window posts WM_CLOSECALIBRATION; 0 when there is no such window.
    virtual os::WindowHandle MainWindowHandle() const { return 0; }

    // What the calibration search and the background load use of the main window.
    // The path of a calibration base name in the calibrations folder for the current
    // definition's version ("WORKMAP" gives the work map); empty when there is no such folder.
    virtual std::string CalibrationFileName(const std::string& /*baseName*/) const { return {}; }
    // The file the current calibration is saved under.
    virtual void SetCalFileName(const std::string& /*path*/) {}
    virtual void SetCaption(const std::string& /*caption*/) {}
    // The share of a transfer done, shown in the status bar; 0 clears it.
    virtual void ShowTransferProgress(double /*fraction*/) {}
    virtual void EnableFileMenus() {}
    virtual void LoadDefaultTemplate() {}
    virtual void EnableVerify() {}
    // The read-back of Verify ended: the differences against the copy it kept.
    virtual void ShowVerifyDifferences() {}
    // The read-back of Verify gave up: the kept copy goes, nothing is shown.
    virtual void DropVerifyCopy() {}
    // Key mode: the key-mode window tells the main window it started (true) or ended, and the
    // main window shows it in its status bar.
    virtual void SetKeyMode(bool /*on*/) {}
    // The calibration changed (TMainForm::CalibrationChanged): the main window waits for the
    // link's commands, ends the undo step and marks the calibration changed. It may run a
    // nested event loop.
    virtual void CalibrationChanged() {}
    // The 13-character ECU type and version of the calibration now current; empty when the
    // main window keeps none.
    virtual std::string CalIdentity() const { return {}; }
    // The context window, when open, shows the shortcuts of this kind of window.
    virtual void ShowShortcuts(int /*windowKind*/) {}
    // The calibration to send to the ECU of identity (type and version), chosen by the user;
    // false when cancelled. The chosen file's folder becomes the calibrations folder.
    virtual bool ChooseCalibrationToSend(const std::string& /*identity*/, std::string& /*file*/)
    {
        return false;
    }
    // The calibration file now current, after a send: the main window's file name and caption.
    virtual void SetCalibrationFile(const std::string& /*file*/) {}
    // The program folder, ending with "/"; where the ECU's raw log is kept.
    virtual std::string ProgramFolder() const { return {}; }

    // What the firmware upgrade wizard asks of the main window.
    // The connected ECU's identification text as SetEcuIdentText last set it.
    virtual std::string EcuIdentText() const { return {}; }
    // The firmware file to program, chosen by the user; false when cancelled. The chosen
    // file's folder becomes the firmware folder.
    virtual bool ChooseFirmwareFile(std::string& /*file*/) { return false; }
    // The window that installs ECU definitions, run modally.
    virtual void InstallDefinitions() {}
    // After a connect: the pulse on the ECU's "Log Reset" input.
    virtual void StartLogResetPulse() {}
    // Waits until the link window has no command outstanding (or the link closed); false when
    // the wait ended otherwise. The default waits here, dispatching posted messages, for at
    // most 30 s.
    virtual bool WaitForCommandQueue();
};

// What the live windows (dashboards, key mode, trims) are given by whoever makes them: the
// main window's services and where their subscriptions of live values go. Each is null where
// the maker has none; the readers are a test's stand-ins for the data server's subscriptions.
struct LinkContext
{
    MainWindowServices* host = nullptr;
    DataServer* server = nullptr;
    DashReaders* dashReaders = nullptr;
    KeyModeReaders* keyModeReaders = nullptr;
};

// The multi-timer numbers the connection windows register under; they share the program's
// numbering with every other subsystem.
namespace LinkTimerId {
inline constexpr int WakeUpPoll = 9;    // 200 ms: the "Wake up" dialog
inline constexpr int CommsWatchdog = 6; // 100 ms: the link window's watchdog
} // namespace LinkTimerId

} // namespace qyr::link
