#pragma once

// "QyrLog Options": graph colours and the line colour cycle, the print page header, and (on
// pages that are carried but not shown) the data-file naming, radio beacons and the card slots'
// drives. The dialog edits copies only; its caller takes Values() after OK.
#include "logprog/shell/ConfigOptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QImage;

namespace qyr::logshell {

// The paper preview: silver with a dotted black outline; 5 pixels in, the paper colour outlined
// in the grid colour, with grid lines at the quarters each way.
void DrawPaperPreview(QImage& image, uint32_t paper, uint32_t grid);

class TConfigForm : public QDialog
{
public:
    explicit TConfigForm(const OptionValues& values, QWidget* parent = nullptr);

    const OptionValues& Values() const { return values_; }

    QTabWidget* GraphPC = nullptr;
    QWidget* ColourSheet = nullptr;
    QWidget* PrintSheet = nullptr;
    QWidget* ReadSheet = nullptr;
    QWidget* PCMCIASheet = nullptr;
    QComboBox* PCCombo = nullptr;
    QComboBox* GCCombo = nullptr;
    QComboBox* ACCombo = nullptr;
    QComboBox* ALCombo = nullptr;
    QListWidget* LineColours = nullptr;
    QPushButton* IPBtn = nullptr;
    QPushButton* DPBtn = nullptr;
    QLabel* PaperPreview = nullptr;
    QRadioButton* FNSManual = nullptr;
    QRadioButton* FNSDate = nullptr;
    QCheckBox* ForceRadio = nullptr;
    QComboBox* S0Drive = nullptr;
    QComboBox* S1Drive = nullptr;
    QRadioButton* ASSlot0 = nullptr;
    QRadioButton* ASSlot1 = nullptr;
    QRadioButton* PPLeft = nullptr;
    QRadioButton* PPCentre = nullptr;
    QRadioButton* PPRight = nullptr;
    QLabel* LogoImage = nullptr;
    QPushButton* LoadLogo = nullptr;
    QPushButton* ClearLogo = nullptr;
    QCheckBox* AppendDate = nullptr;
    QLineEdit* CaptionText = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The published handlers.
    void FormShow();
    void GraphPCChange();
    void ColourSheetShow();
    void PCComboChange();
    void GCComboChange();
    void ACComboChange();
    void ALComboChange();
    void LineColoursClickCheck();
    void IPBtnClick();
    void DPBtnClick();
    void FNSRGClick();
    void ForceRadioClick();
    void S0DriveChange();
    void S1DriveChange();
    void ASGroupClick();
    void LoadLogoClick();
    void ClearLogoClick();
    void PPLeftClick(int tag);
    void AppendDateClick();
    void CaptionTextChange();
    void DrawPaperPreview();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillLineList();
    void ShowPrinting();
    void ShowLogo();
    void RenewSlotCaptions();

    OptionValues values_;
    bool filling_ = false;
};

} // namespace qyr::logshell
