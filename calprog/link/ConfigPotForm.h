#pragma once

// "Pot box configuration": whether pot boxes are used, whether this window shows every time,
// and which trimming parameter each of the eight knobs drives. While open it takes the pot
// boxes' reports and turns its drawn knobs with them. The settings are saved when it closes.

#include "calprog/link/PotBox.h"
#include "calprog/link/PotBoxSettings.h"

#include "calprog/model/CalibrationRef.h"
#include "platform/os/WindowMessages.h"

#include <QDialog>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

class TConfigPotForm : public QDialog
{
    Q_OBJECT

public:
    TConfigPotForm(QWidget* owner, model::CalibrationRef calibration);
    ~TConfigPotForm() override;

    os::WindowHandle Handle() const;
    // WM_POTBOX: wParam the knob, lParam the lines.
    void OnPotBox(const os::WindowMessage& message);
    void FormClose();

    TPotBox* Knob(int n) const { return PotBoxes[std::size_t(n)]; }
    const std::vector<int>& ChannelTable() const { return channels_; }

    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* Button1 = nullptr;
    std::array<TPotBox*, kPotBoxKnobs> PotBoxes{};

    void done(int result) override;

private:
    model::CalibrationRef calibration_;
    void Subscribe();
    void Unsubscribe();
    void Dispatch(const os::WindowMessage& message);

    std::vector<int> channels_;
    std::string key_;
    bool closed_ = false;
    std::unique_ptr<ui::WindowOwner> messages_;
};

} // namespace qyr::link
