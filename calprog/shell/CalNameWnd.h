#pragma once

// The calibration-name dialog: the text field of fixed length that the definition places in
// the ECU's memory, and the setting that keeps it equal to the file name. The caller writes
// the accepted name.
#include "calprog/model/CalibrationRef.h"
#include "platform/ui/WindowSlot.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;

namespace qyr::shell {

class TCalForm : public QDialog
{
    Q_OBJECT

public:
    // Reads the calibration's name and the "SetCalName" setting.
    explicit TCalForm(model::CalibrationRef calibration, QWidget* owner = nullptr);

    // Published handler: stores the box's state at once.
    void SetCalNameBoxClick();

    // The edited name as the program's 8-bit text.
    std::string CalName() const;

    QLineEdit* CalNameEdit = nullptr;
    QCheckBox* SetCalNameBox = nullptr;
};

// The dialog while it is shown; set and cleared by the caller.
ui::WindowSlot<TCalForm>& CalForm();

// The calibration's name: the definition's name field up to its first NUL; empty without a
// calibration.
std::string CalNameOf(const model::CalibrationRef& calibration);

} // namespace qyr::shell
