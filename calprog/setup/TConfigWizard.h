#pragma once

// "Vehicle Configuration Wizard": the user picks manufacturer, model, date and transmission from
// "ConfigWiz/QyrConfig.qyr"; OK leaves the full paths of the firmware, definition and
// calibration the chosen vehicle needs, for the set-up chain to copy.
#include "calprog/setup/VehicleConfigFile.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace qyr::model {
class DLLInterface;
}
namespace qyr::link {
class MainWindowServices;
}

namespace qyr::setup {

class TConfigWizard : public QDialog
{
    Q_OBJECT

public:
    // linkHost: the main window whose program folder holds the files; null for the executable's.
    TConfigWizard(QWidget* owner, link::MainWindowServices* linkHost);
    ~TConfigWizard() override;

    QLabel* MessageLabel = nullptr;
    QLabel* ComboLabel = nullptr;
    QComboBox* ComboBox = nullptr;
    QLabel* ManufacturerLabel = nullptr;
    QLabel* ModelLabel = nullptr;
    QLabel* YearLabel = nullptr;
    QLabel* TransLabel = nullptr;
    QPushButton* NextBtn = nullptr;
    QPushButton* BackBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The results, valid after OK.
    std::string FirmwarePath;
    std::string DefinitionPath;
    std::string CalibrationPath;

    bool FileOpen() const { return fileOpen_; }
    int Step() const { return wizard_.Step(); }
    const VehicleWizard& Wizard() const { return wizard_; }

    // The handlers under their published names.
    void FormShow();
    void NextBtnClick();
    void BackBtnClick();
    void CancelBtnClick();
    // Whether the window may close now; asks "Cancel ECU setup?" while choosing.
    bool FormCloseQuery();

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the title bar ask as Cancel does; a cancel by the program (reject) does not.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ShowView();

    std::unique_ptr<model::DLLInterface> library_;
    int32_t session_ = -1;
    bool fileOpen_ = false;
    bool shown_ = false;
    std::string folder_;
    std::unique_ptr<VehicleConfigFile> file_;
    VehicleWizard wizard_{nullptr};
};

} // namespace qyr::setup
