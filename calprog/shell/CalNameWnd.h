#pragma once

// The calibration-name dialog: the text field of fixed length that the definition places in
// the ECU's memory, and the setting that keeps it equal to the file name. The caller writes
// the accepted name.
#include "calprog/model/CalibrationRef.h"
#include "platform/ui/WindowSlot.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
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

    // OK takes a name that fits the field; a longer one is refused with the reason and the
    // dialog stays open on it.
    void accept() override;

    QLineEdit* CalNameEdit = nullptr;
    // The field's length, said where the name is typed, and how much of it the name uses.
    QLabel* LimitLabel = nullptr;
    QCheckBox* SetCalNameBox = nullptr;

private:
    void ShowLimit();

    int length = 0;
};

// What the dialog says under the name: the field's length and, past it, that the name does not
// fit.
std::string CalNameLimitText(int typed, int length);
// Why a name cannot be written into a field of length characters; empty when it can. The ECU
// holds no more than its field, so a longer name is refused rather than cut.
std::string CalNameRefusal(const std::string& name, int length);

// The dialog while it is shown; set and cleared by the caller.
ui::WindowSlot<TCalForm>& CalForm();

// The calibration's name: the definition's name field up to its first NUL; empty without a
// calibration.
std::string CalNameOf(const model::CalibrationRef& calibration);

} // namespace qyr::shell
