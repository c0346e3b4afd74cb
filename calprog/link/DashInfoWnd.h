#pragma once

#include "calprog/link/DispList.h"
#include "calprog/model/Ini.h"
#include "platform/ui/WindowSlot.h"

#include <QDialog>

#include <array>
#include <utility>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qyr::link {

class TColourSwatch;

// The properties of one dash element. Every change goes into the element at once (a text
// field when it is left); closing runs the element's checks and stays open on the first that
// fails. There is no cancel.
class TDashInfoForm : public QDialog
{
public:
    TDashInfoForm(TDisplay* element, QWidget* owner,
                  const qyr::model::Ini<qyr::model::Stdcom>* definition);
    ~TDashInfoForm() override;

    // Published handlers.
    void ParamNameChange();
    void RateBoxChange();
    void UpperLimitExit();
    void LowerLimitExit();
    void FontSizeExit();
    void TitleExit();
    void BlockMaxExit();
    void BlockMinExit();
    void TickSizeExit();
    void BlockSizeExit();
    void SpeedButton4Click();
    void BkShapeMouseUp();
    void LnShapeMouseUp();
    void FlShapeMouseUp();
    // True when the dialog may close.
    bool FormCloseQuery();
    void FormActivate();

    // The needle colour a circular tacho's fill swatch shows while the dialog is open.
    int32_t ShownFill() const { return shownFill_; }

    // Closes only when FormCloseQuery lets it.
    void done(int result) override;

private:
    // Takes the field's text as a number into value; a text that is no number is reported and
    // the field shows the value it had.
    bool TakeNumber(QLineEdit* edit, float& value);
    void ShowSwatches();
    int RunColourDialog(int32_t& colour);
    void LeaveFieldsEdits();
    // Each number or text field with the handler that takes it when it is left.
    std::array<std::pair<QLineEdit*, void (TDashInfoForm::*)()>, 8> FieldExits();

    TDisplay* element_;
    const qyr::model::Ini<qyr::model::Stdcom>* definition_;
    int32_t shownFill_ = 0;

    QLineEdit* fontName_ = nullptr;
    QLineEdit* fontSize_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* blockMax_ = nullptr;
    QLineEdit* blockMin_ = nullptr;
    QLineEdit* blockSize_ = nullptr;
    QLineEdit* tickSize_ = nullptr;
    QLabel* blockMaxLabel_ = nullptr;
    QLabel* blockMinLabel_ = nullptr;
    QLabel* blockSizeLabel_ = nullptr;
    QLabel* tickSizeLabel_ = nullptr;
    QComboBox* paramName_ = nullptr;
    QComboBox* rateBox_ = nullptr;
    QLineEdit* upperLimit_ = nullptr;
    QLineEdit* lowerLimit_ = nullptr;
    TColourSwatch* bkShape_ = nullptr;
    TColourSwatch* lnShape_ = nullptr;
    TColourSwatch* flShape_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The properties dialog while it is shown; null otherwise.
ui::WindowSlot<TDashInfoForm>& DashInfoForm();

} // namespace qyr::link
