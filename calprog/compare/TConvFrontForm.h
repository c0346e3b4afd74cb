#pragma once

// The conversion front window, TConvFrontForm ("Calibration Conversion"), which File > Convert
// opens: it lists the conversion templates of the template folder and converts a calibration
// with a chosen one straight into a new image, or hands over to the manual converter. Without
// any template the manual converter runs at once and this window never shows.
#include "calprog/compare/ConversionTemplate.h"
#include "calprog/model/CalibrationRef.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;

namespace qyr::compare {

class ConvertHost;

class TConvFrontForm : public QDialog
{
    Q_OBJECT

public:
    // Lists the templates; with none at all runs the manual converter and sets ManualDone.
    // target: the calibration a conversion makes (the current one), source: the one it
    // converts from (the compare one).
    TConvFrontForm(ConvertHost& host, model::CalibrationRef target, model::CalibrationRef source,
                   QWidget* owner);
    ~TConvFrontForm() override;

    // The manual converter ran while the window was made: it is not to be shown.
    bool ManualDone = false;

    // Published handlers.
    void AutoOkClick();
    void AutoLBDblClick() { AutoOkClick(); }
    void ManOkClick();
    void CancelClick();

    // The listed templates, one per line of AutoLB.
    const std::vector<ConversionTemplate>& Templates() const { return templates_; }

    QListWidget* AutoLB = nullptr;
    QLabel* NoRoutines = nullptr;
    QPushButton* AutoOk = nullptr;
    QPushButton* ManOk = nullptr;
    QPushButton* Cancel = nullptr;

private:
    void Build();
    void ListTemplates();
    void RunManualConverter();
    // False when the window is to stay open (the target definition could not be loaded).
    bool Convert(const ConversionTemplate& listed);
    void FreeSlots();

    ConvertHost& host_;
    model::CalibrationRef target_;
    model::CalibrationRef source_;
    QStackedLayout* listArea_ = nullptr;
    std::vector<ConversionTemplate> templates_;
};

} // namespace qyr::compare
