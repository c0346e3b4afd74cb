#pragma once

// The windows the File, Templates, Logging and Configure commands open that come with work of
// their own (the conversion between firmware versions and template import). Each is the least
// that lets its command run; the work that builds the real window replaces its entry here. The
// logging-options dialog is complete.
#include "calprog/logging/IntLogSetup.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QRadioButton;

namespace qyr::shell {

// The "LastAFN" rule, shared with the internal-log setup window.
using logging::LogNamingRestarts;

// "Logging Options": how the PC log files are named: 0 manual, 1 by date, 2 by a custom name.
class TLogOptForm : public QDialog
{
    Q_OBJECT

public:
    TLogOptForm(QWidget* owner, int type, const std::string& customName);

    // The type the radios show (0 for a type out of range) and the custom name as 8-bit text.
    int LogNameType() const;
    std::string CustomName() const;

    // Published handler: the name is edited only for custom naming.
    void TypeRadioClick();

    QRadioButton* ManualRadio = nullptr;
    QRadioButton* DateRadio = nullptr;
    QRadioButton* CustomRadio = nullptr;
    QLineEdit* CustomNameEdit = nullptr;
};

} // namespace qyr::shell
