#pragma once

// "Set up Ignition Timing": while the engine idles the user matches the ECU's timing to a
// timing light. Advance and Retard move the option "Ignition sync" by a fine or a coarse step,
// wrapping round one turn of spark teeth; the live timing parameter is shown; a fixed ignition
// test makes the ECU fire at a fixed timing until it is switched off or the dialog closes.
#include "calprog/setup/SetupContext.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/LiveValues.h"
#include "platform/os/WindowMessages.h"

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::setup {

class TIgnSetup : public QDialog
{
    Q_OBJECT

public:
    static constexpr int CoarseStep = 20;
    static constexpr int FineStep = 2;

    TIgnSetup(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context);
    ~TIgnSetup() override;

    QLabel* NameLabel = nullptr;
    QLabel* ValueLabel = nullptr;
    QLabel* InfoLabel = nullptr;
    QPushButton* AdvanceButton = nullptr;
    QPushButton* RetardButton = nullptr;
    QRadioButton* FineRadio = nullptr;
    QRadioButton* CoarseRadio = nullptr;
    QGroupBox* FixedGroup = nullptr;
    QCheckBox* FixedBox = nullptr;
    QLineEdit* FixedEdit = nullptr;
    QPushButton* OKButton = nullptr;

    int TimingParameter() const { return timing_; }
    int SyncOption() const { return sync_; }
    int Modulus() const { return modulus_; }
    // The window the live values are posted to.
    os::WindowHandle Handle() const;

    // Advance (-step) or Retard (+step) on the sync option.
    void StepSync(int delta);
    void AdvanceClick();
    void RetardClick();
    // The live value message and those still queued: the last value is shown.
    void OnLiveValue(const qyr::os::WindowMessage& message);
    // The fixed test's box and the edit left (or Enter in it).
    void FixedBoxClick(bool on);
    void FixedEditExit();
    // Unsubscribes, leaves IgnSetup() and switches the fixed test off; once.
    void FormClose();
    bool Closed() const { return closed_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The fixed timing's raw value for the text typed, which the option shows as typed; nothing,
    // with the reason said, for a text that is no such value.
    std::optional<int> FixedRaw(int timing);
    int Step() const;

    model::CalibrationRef calibration_;
    SetupContext context_;
    std::unique_ptr<ui::WindowOwner> owner_;
    // While the link has lost its ECU the timing read last is not the engine's now: the label is
    // blank until a value comes after the ECU answers again.
    std::unique_ptr<model::LiveLinkWatch> linkWatch_;
    int timing_ = -1;
    int sync_ = -1;
    int modulus_ = 0;
    bool subscribed_ = false;
    bool closed_ = false;
    bool settingBox_ = false;
};

// The ignition set-up while it is open; null otherwise (also once it closed).
TIgnSetup* IgnSetup();

} // namespace qyr::setup
