#pragma once

#include "platform/ui/WindowSlot.h"

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace qyr::editors {

// "Duty Cycle": how many injections the engine makes per revolution, asked before the fuel
// map is shown as injector duty cycle. Made anew for each use, so it always opens on SeqButton
// whatever was chosen last time.
class TDutyCycleForm : public QDialog
{
    Q_OBJECT

public:
    explicit TDutyCycleForm(QWidget* owner = nullptr);
    ~TDutyCycleForm() override;

    // 0 for SeqButton (half an injection per revolution), 1 for PairedButton, else 2.
    int Code() const;

    QGroupBox* GroupBox1;
    QRadioButton* SeqButton;
    QRadioButton* PairedButton;
    QRadioButton* BankedButton;
    QPushButton* Button1;
    QPushButton* Button2;
};

// The dialog while it runs; null otherwise.
ui::WindowSlot<TDutyCycleForm>& DutyCycleForm();

} // namespace qyr::editors
