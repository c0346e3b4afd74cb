#pragma once

// The injector (TFuelOpWnd, "Injector Options") and coil (TIgnOpWnd, "Coil Options") option
// windows: a number selector and a few boxes and radio buttons, each standing for a single-bit
// option whose name is built from the selected number. Loading the controls repairs a
// conflicting pair of options in favour of the first. At most one of each is open.
#include "calprog/setup/SetupContext.h"

#include "calprog/model/CalibrationRef.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace qyr::setup {

// What the two windows share: the number, "Active", "Knock 1", "Knock 2", the updating flag and
// the write and toggle of one option.
class InjectorCoilWindow : public QWidget
{
    Q_OBJECT

public:
    QSpinBox* NumberSpin = nullptr;
    QCheckBox* ActiveBox = nullptr;
    QCheckBox* Knock1Box = nullptr;
    QCheckBox* Knock2Box = nullptr;

    // The option prefix of the selected number: "Fuel3 " or "Coil3 ".
    std::string Prefix() const;
    // Reloads the controls from the image (repairing conflicts on the way).
    virtual void Refresh() = 0;
    bool Updating() const { return updating_; }
    // Closed, waiting to be freed.
    bool Closed() const { return closed_; }

    // Writes the value (255 on, 0 off, or a raw number) and waits for the link; a missing
    // option is not written.
    void WriteOption(int optionIndex, int value);
    // Steps the option's raw value by one (a single bit toggles), then closes the operation.
    void ToggleOption(int optionIndex);

protected:
    InjectorCoilWindow(QWidget* owner, model::CalibrationRef calibration,
                       const SetupContext& context, const char* objectName, const char* caption,
                       const char* prefix, const char* enableOption, const char* numberCaption);
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The options of the three boxes, by tag.
    int BoxOption(int tag) const;
    void LoadBoxes();
    // "Knock 1", "Knock 2" and the radio buttons follow "Active".
    virtual void ApplyEnabling() = 0;
    QStringList DumpLines() const;

    model::CalibrationRef calibration_;
    SetupContext context_;
    bool updating_ = false;
    bool closed_ = false;
    QWidget* body_ = nullptr;

private:
    void BoxClick(int tag);
    const char* prefix_;
    const char* enableOption_;
};

class TFuelOpWnd final : public InjectorCoilWindow
{
    Q_OBJECT

public:
    TFuelOpWnd(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context);
    ~TFuelOpWnd() override;

    QRadioButton* O2FB1Radio = nullptr;
    QRadioButton* O2FB2Radio = nullptr;
    QRadioButton* EGTRadio = nullptr;
    QSpinBox* EGTSpin = nullptr;
    QLabel* EGTLabel = nullptr;
    QRadioButton* BaseRadio = nullptr;
    QRadioButton* PrimaryRadio = nullptr;
    QRadioButton* SecondaryRadio = nullptr;

    void Refresh() override;

private:
    void ApplyEnabling() override;
    int O2FB1() const;
    int O2FB2() const;
    int Option(const char* suffix) const;
    void OxygenClick(bool first);
    void EgtClick();
    void EgtSpinChange(int value);
    void GroupBClick(int primary, int secondary);
    void SetEgtEnabled(bool enabled);
};

class TIgnOpWnd final : public InjectorCoilWindow
{
    Q_OBJECT

public:
    TIgnOpWnd(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context);
    ~TIgnOpWnd() override;

    QRadioButton* LeadRadio = nullptr;
    QRadioButton* TrailRadio = nullptr;

    void Refresh() override;
    int CoilCount() const { return coils_; }

private:
    void ApplyEnabling() override;
    int Option(const char* suffix) const;
    void GroupClick(bool lead);
    int coils_ = 0;
};

// The windows while they are open; null once closed (they are freed with the next pass of the
// event loop).
QWidget* FuelOpWnd();
QWidget* IgnOpWnd();

} // namespace qyr::setup
