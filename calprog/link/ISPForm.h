#pragma once

#include "calprog/link/FirmwareUpload.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/WindowMessages.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

class MainWindowServices;

enum class IspWindowState
{
    Waiting = 0,
    Finished = 2,
    Identifying = 3,
};

// In-system programming of the ECU's firmware. Unlike the other connection windows it loads
// the link library itself (the status window is closed first), opens the port, identifies the
// ECU, optionally asks it to accept programming, and sends the image. Ready tells whether it
// could start; only then is it shown modally. It ends with OK after a successful programming.
class TISPForm : public QDialog
{
    Q_OBJECT

public:
    // Firmware mode. ispEnableFrame and comOkFrame are 4-byte frames, null for none; silent
    // leaves out the success box; startAtOnce programs straight after the port is open,
    // without identification. main: the main window's link settings (USB, automatic baud
    // rate); null for the serial defaults. library: the file to load; empty for the program's
    // own serial or USB link library.
    TISPForm(QWidget* owner, MainWindowServices* main, const uint8_t* ispEnableFrame,
             const uint8_t* comOkFrame, bool& ready, bool silent, bool startAtOnce,
             std::string fileName, std::string library = {});
    // Calibration mode: the ECU takes this calibration only as one programmed block. Not
    // available in this version: never ready.
    TISPForm(QWidget* owner, bool& ready, std::vector<uint8_t> image);
    ~TISPForm() override;

    bool CalibrationMode() const { return calibrationMode_; }
    const std::vector<uint8_t>& Image() const { return image_; }
    const std::string& FirmwareFile() const { return fileName_; }
    IspWindowState State() const { return state_; }
    uint32_t BlockCount() const { return blockCount_; }
    bool LibraryLoaded() const { return library_.IsLoaded(); }
    os::WindowHandle Handle() const;

    // Published handlers.
    void FormShow();
    bool FormCloseQuery();
    void OKCanBtnClick();

    void done(int result) override;
    void reject() override;

    // Whether the ECU is being programmed: from the start of the programming to its outcome.
    // Stopped midway the ECU is left without a working firmware, so meanwhile the window refuses
    // its close (Escape, its close box, the program's quit) and says why.
    bool Programming() const { return ispStarted_ && state_ != IspWindowState::Finished; }
    // The reason a close is refused while programming.
    static const char* BusyText();
    // The firmware wizard has cleared the ECU's calibration already: the window refuses its close
    // (not its own Cancel button) from its start, before the programming too, until the
    // programming has an outcome.
    void SetEcuWithoutCalibration() { ecuWithoutCalibration_ = true; }

    QLabel* InfoLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* WarningLabel = nullptr;
    QPushButton* OKCanBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // True (after saying why, once for each attempt) when a close must wait for the programming.
    bool RefusesClose();
    bool LoadCommsLibrary();
    void ReadPortSettings();
    void StartComms();
    void IdentifyEcu();
    void StartIsp();
    void StopIsp();
    void CloseCommsLibrary();
    // Queues a command; false (after its box and StopIsp) when the library cannot take it.
    bool QueueCommand(const uint8_t* frame, int32_t key);
    bool QueueIdentifyRead(int key);
    void IdentityComplete();

    void Dispatch(const os::WindowMessage& message);
    void OnCommandDone(int32_t key, int32_t value);
    void OnCommandFailed(int32_t key);
    void OnLinkStatus(int32_t code);
    void OnIspProgress(int32_t code, int32_t value);
    void SetInfo(const std::string& text);
    template <typename Fn> Fn Entry(IspEntry entry) const
    {
        return reinterpret_cast<Fn>(entries_[entry]);
    }

    bool calibrationMode_ = false;
    MainWindowServices* main_ = nullptr;
    std::string libraryFile_;
    os::DynamicLibrary library_;
    bool usesUsb_ = false;
    std::array<void*, IspEntryCount> entries_{};
    std::string portName_ = "COM1";
    int32_t baud_ = 9600;
    std::string fileName_;
    std::string firmwareIdentity_;
    std::vector<uint8_t> image_;
    uint32_t blockCount_ = 0;
    std::array<uint8_t, 4> ispEnableFrame_{};
    std::array<uint8_t, 4> comOkFrame_{};
    bool silent_ = false;
    bool startAtOnce_ = false;
    bool shown_ = false;
    bool portOpen_ = false;
    bool ispStarted_ = false;
    bool ecuWithoutCalibration_ = false;
    // A refusal's box is up: a close asked meanwhile is refused without another.
    bool tellingBusy_ = false;
    IspWindowState state_ = IspWindowState::Waiting;
    std::array<char, kIdentifyBytes + 1> identity_{};
    int received_ = 0;
    int nextKey_ = 0;
    std::unique_ptr<ui::WindowOwner> messages_;
};

} // namespace qyr::link
