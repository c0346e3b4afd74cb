#pragma once

#include <QDialog>

namespace qyr::shell {

// The "Calibration Import Wizard" that converts old .zdf calibrations. For now only what its
// construction decides at start-up: it marks the conversion offered ("ConvertedCals") when the
// program's key exists, and refuses to open (throws) while the program has never stored its
// defaults, which is how the first start skips it.
class TCalConvertForm : public QDialog
{
    Q_OBJECT

public:
    TCalConvertForm(QWidget* owner, bool atStart);
};

} // namespace qyr::shell
