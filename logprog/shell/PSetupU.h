#pragma once

// "Print Setup File Info": which parts of a logger setup are printed, and the printer set-up.
#include <QDialog>

class QCheckBox;
class QPushButton;

namespace qyr::logshell {

class TPSetup : public QDialog
{
public:
    explicit TPSetup(QWidget* parent = nullptr);

    QCheckBox* PrintInputs = nullptr;
    QCheckBox* PrintScalars = nullptr;
    QCheckBox* PrintFT = nullptr;
    QCheckBox* PrintOutputs = nullptr;
    QCheckBox* PrintLights = nullptr;
    QCheckBox* PrintNotes = nullptr;
    QPushButton* SetupBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // "&Setup...": the printer set-up dialog.
    void SetupClick();
};

} // namespace qyr::logshell
