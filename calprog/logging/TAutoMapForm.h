#pragma once

// "Auto Mapping": the auto-mapping settings of one log of the calibration, read from
// the settings store (a missing value its default, a missing limit the log's own) and, on
// "Ok", written back there and the limits into the log definition as well.
#include "calprog/logging/AutoMap.h"

#include "calprog/model/CalibrationRef.h"

#include "common/components/VEdit.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QPushButton;

namespace qyr::logging {

class TAutoMapForm : public QDialog
{
    Q_OBJECT

public:
    TAutoMapForm(int logIndex, model::CalibrationRef calibration, QWidget* owner = nullptr);

    // Each edit validated and taken, the type from the list; the limits into the log, the
    // nine values to the log's key; closes with OK.
    void OkButtonClick();

    // What the dialog holds now (each edit validated).
    AutoMapSettings Entered() const;

    QGroupBox* TargetGroup;
    components::TVEdit* WeightEdit;
    components::TVEdit* AccEdit;
    QGroupBox* ModGroup;
    QComboBox* ModByCombo;
    components::TVEdit* MEdit;
    components::TVEdit* CEdit;
    QGroupBox* ChangeGroup;
    components::TVEdit* AbsEdit;
    components::TVEdit* AbsEditNeg;
    components::TVEdit* PerEdit;
    components::TVEdit* PerEditNeg;
    QPushButton* OkButton;

private:
    int logIndex;
    model::CalibrationRef calibration;
};

} // namespace qyr::logging
