#pragma once

#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationRef.h"
#include "platform/ui/WindowSlot.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace qyr::link {

// The firmware upgrade wizard's steps, in their numbering.
enum class IspWizardStep : int
{
    Welcome = 0,
    FirmwarePrompt = 1,
    SelectFirmware = 2,
    ValidateFirmware = 3,
    CheckEcu = 4,
    CheckDefinition = 5,
    DefinitionMissing = 6,
    InstallDefinition = 7,
    CalibrationPrompt = 8,
    SelectCalibration = 9,
    CheckEngine = 10,
    ClearCalibration = 11,
    UploadFirmware = 12,
    Pause = 13,
    UploadCalibration = 14,
    Finished = 15,
    Cancelled = 16,
    Failed = 17,
};

// The multi-timer number the wizard's steps are chained under.
inline constexpr int kIsp2StepTimerId = 8;
// The step timer's intervals: after an automatic step, and before the calibration goes back
// (the ECU restarts on its new firmware meanwhile).
inline constexpr int kIsp2StepInterval = 100;
inline constexpr int kIsp2PauseInterval = 2000;

// The 13-byte identity of a firmware file: at offset 512 when it begins "Qyr15", else at offset
// 20480 when that begins "Qyr25" (case as written). Nothing when the file cannot be read or
// holds neither. Only what is needed is read: a file with the first identity is never read at
// the second offset.
std::optional<std::string> ReadFirmwareFileIdentity(const std::string& fileName);

// The version an identity carries as a number: the four characters from the tenth (the digits
// of "V0.94"). Nothing when they are missing or are not a decimal number.
std::optional<double> IdentityVersionNumber(const std::string& identity);

// Whether two identities name the same ECU type (first 8 characters) and, with version, the
// same version (characters 9..13), letter case aside.
bool SameEcuType(const std::string& a, const std::string& b);
bool SameEcuTypeAndVersion(const std::string& a, const std::string& b);

// "In-System Programming": replaces the firmware of the connected ECU and sends its calibration
// back afterwards, step by step. It reaches the ECU only through the status window, the
// connection dialog, the firmware upload window and the link window; the main window through
// the services it is given. The creator closes the open calibration first and shows it modally.
class TISP2Form : public QDialog
{
    Q_OBJECT

public:
    // library: the link library the status and upload windows load; empty for the program's
    // own serial or USB library.
    // calibration: the one the wizard loads the ECU's definition and the calibration to send
    // into; compare: where the chosen calibration file is read to check its identity. main:
    // the main window's services, handed on to the link windows; null for none.
    TISP2Form(QWidget* owner, model::CalibrationRef calibration, model::CalibrationRef compare,
              MainWindowServices* main, std::string library = {});
    ~TISP2Form() override;

    IspWizardStep Step() const { return step_; }
    int Action() const { return action_; }
    const std::string& FirmwareFile() const { return firmwareFile_; }
    // The 13 identity characters read from the firmware file (empty before).
    std::string FirmwareIdentity() const;
    const std::string& CalibrationFile() const { return calibrationFile_; }
    bool NoResponse() const { return noResponse_; }
    const std::array<uint8_t, 4>& ComOkFrame() const { return comOkFrame_; }
    const std::array<uint8_t, 4>& IspEnableFrame() const { return ispEnableFrame_; }
    // Whether the step timer is armed, and with which interval.
    bool TimerArmed() const { return timerInterval_ > 0; }
    int TimerInterval() const { return timerInterval_; }
    bool TickShown(int row) const;

    // Runs the step held in Step(); shows action text Action().
    void RunStep();
    void ShowAction();

    // Published handlers.
    void NextButtonClick();
    void BackButtonClick();
    void CancelButtonClick();
    void ActionTimerTimer();
    void FormClose();

    void done(int result) override;
    void reject() override;

    // From the clear's first write to the calibration's return (or the update's failure) the
    // ECU lacks its calibration: the update is one operation, and the wizard refuses its close
    // (Cancel, Escape, the program's quit) and says why, as each window it opens meanwhile
    // does, with no moment between them where a close gets through.
    bool ReturningCalibration() const { return calibrationAway_; }

    QLabel* CurActionLabel = nullptr;
    std::array<QLabel*, 8> Images{};
    QLabel* QyrCheckLabel = nullptr;
    QLabel* QyrSelectLabel = nullptr;
    QLabel* QyrUploadLabel = nullptr;
    QPushButton* BackButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* NextButton = nullptr;

    // The action texts by index (index 12 unused: empty).
    static const char* ActionText(int index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // True (after saying why) when a close must wait for the calibration's return.
    bool RefusesClose();
    void SetButtons(bool next, bool back);
    void Wait(bool back);
    void ShowTick(int row, bool shown);
    void Arm(int interval);
    void Disarm();
    void Go(IspWizardStep step, int interval = kIsp2StepInterval);
    bool OpenLink();
    void CloseLink();

    void SelectFirmware();
    void ValidateFirmware();
    void CheckEcu();
    bool VersionAllowed();
    void CheckDefinition();
    void InstallDefinition();
    void SelectCalibration();
    void CheckEngine();
    void ClearCalibration();
    void UploadFirmware();
    void UploadCalibration();
    void Finish();
    void Fail();

    model::CalibrationRef calibration_;
    model::CalibrationRef compare_;
    MainWindowServices* main_;
    std::string library_;
    IspWizardStep step_ = IspWizardStep::Welcome;
    int action_ = 0;
    std::string firmwareFile_;
    std::array<char, 14> firmwareIdentity_{};
    std::string calibrationFile_;
    bool noResponse_ = false;
    std::array<uint8_t, 4> comOkFrame_{};
    std::array<uint8_t, 4> ispEnableFrame_{};
    int timerInterval_ = 0;
    // The step timer when no main window lends its multi-timer.
    QTimer* ownTimer_ = nullptr;
    bool closed_ = false;
    // The status window while the wizard talks to the ECU.
    std::optional<StatusWindowHold> link_;
    // A step that runs nested dialogs must not be entered again by a tick meanwhile.
    bool running_ = false;
    // A refusal's box is up: a close asked meanwhile is refused without another.
    bool tellingBusy_ = false;
    // The clear has written to the ECU and the calibration is not back yet.
    bool calibrationAway_ = false;
};

// The wizard while one exists; null otherwise.
ui::WindowSlot<TISP2Form>& ISP2Form();

} // namespace qyr::link
