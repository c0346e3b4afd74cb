#pragma once

// The background pot-box window: it holds the pot-box settings of its calibration's definition
// and, while pot boxes are used, is registered with the link library for the boxes' reports.
// The set-up window marks it as configuring while open and has it reload its settings when it
// closes. Knob reports change nothing here: no calibration value follows a pot box.

#include "calprog/link/PotBoxSettings.h"

#include "calprog/model/CalibrationRef.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/WindowSlot.h"

#include <QWidget>

#include <array>
#include <memory>

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

class TPotBoxForm : public QWidget
{
    Q_OBJECT

public:
    TPotBoxForm(model::CalibrationRef calibration, QWidget* owner);
    ~TPotBoxForm() override;

    os::WindowHandle Handle() const;

    void BeginConfig() { Configuring = true; }
    void EndConfig() { Configuring = false; }
    // Registers for pot-box reports unless pot boxes are off; false when the library refused.
    // Without a connection there is nothing to register with, and that is no failure.
    bool Subscribe();
    bool Unsubscribe();
    void ReadSettings();
    void Reload();

    bool PotBoxesOff = false;
    bool ShowSetup = true;
    bool Configuring = false;
    std::array<int32_t, kPotBoxKnobs> Channels{-1, -1, -1, -1, -1, -1, -1, -1};

private:
    model::CalibrationRef calibration_;
    std::unique_ptr<ui::WindowOwner> messages_;
};

// The background pot-box window while one exists; null otherwise.
ui::WindowSlot<TPotBoxForm>& PotBoxForm();

} // namespace qyr::link
