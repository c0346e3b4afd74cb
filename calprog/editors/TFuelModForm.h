#pragma once

#include "calprog/editors/InjectorChange.h"

#include "common/components/VEdit.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace qyr::editors {

// "Injector Changes": the old and new injector ratings; OK recalibrates the current
// calibration (ChangeInjectors) and closes the window once it ran.
class TFuelModForm : public QDialog
{
    Q_OBJECT

public:
    TFuelModForm(model::CalibrationRef calibration, const model::Ini<model::Stdcom>& definition,
                 EditorHost* host, QWidget* owner = nullptr);

    // The ratings as entered, each box validated first; OK reads them only once every box was
    // taken as typed (CommitTypedValues).
    InjectorRating OldRating() const;
    InjectorRating NewRating() const;

    void Button2Click();
    void FuelModFormClick();

    QGroupBox* GroupBox1;
    components::TVEdit* ThroughputEdit;
    QComboBox* ThroughputCombo;
    components::TVEdit* PressureEdit;
    QComboBox* PressureCombo;
    QGroupBox* GroupBox2;
    components::TVEdit* NewThroughputEdit;
    QComboBox* NewThroughputCombo;
    components::TVEdit* NewPressureEdit;
    QComboBox* NewPressureCombo;
    QLabel* Label1;
    QLabel* Label4;
    QPushButton* Button2;
    QPushButton* FuelModForm;

private:
    model::CalibrationRef calibration;
    const model::Ini<model::Stdcom>& definition;
    EditorHost* host;
};

} // namespace qyr::editors
