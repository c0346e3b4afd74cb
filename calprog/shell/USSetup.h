#pragma once

// "Unit Preferences": picks, for each fixed user scalar of the current definition, one of the
// unit choices the settings hold for it. A click writes the choice at once; the values shown
// change on Apply or OK.
#include "calprog/shell/UnitPreferences.h"

#include "calprog/model/CalibrationRef.h"

#include <QDialog>

#include <memory>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace qyr::shell {

class TUSSetup : public QDialog
{
    Q_OBJECT

public:
    // The scalars listed are those of the calibration's definition.
    explicit TUSSetup(model::CalibrationRef calibration, QWidget* owner = nullptr);
    ~TUSSetup() override;

    // Lists the definition's fixed scalars for the ECU type and shows the first one's
    // choices.
    void LoadScalars(const std::string& ecuType);
    bool UnitSelected(int i);
    void SelectUnit(int i, bool selected);

    // Published handlers.
    void USComboChange();
    void USListClick();
    void ApplyButtonClick();
    void OKBtnClick();

    QComboBox* USCombo = nullptr;
    QGroupBox* UnitsBox = nullptr;
    QListWidget* USList = nullptr;
    QLabel* NoUnitsLabel = nullptr;
    QPushButton* ApplyButton = nullptr;
    QPushButton* OKBtn = nullptr;

    UnitPreferences& Preferences() { return *preferences_; }

private:
    model::CalibrationRef calibration_;
    std::unique_ptr<UnitPreferences> preferences_;
    bool filling_ = false;
};

} // namespace qyr::shell
