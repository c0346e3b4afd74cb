#pragma once

// "Set Boundary Lines": up to two horizontal dashed lines across a channel's band, each on or
// off with its value. A stay-on-top tool window run modally by the values grid's popup.
#include "logprog/graphs/GraphState.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qyr::components {
class TVEdit;
}

namespace qyr::graphs {

class TCustomBound : public QDialog
{
    Q_OBJECT

public:
    explicit TCustomBound(QWidget* parent = nullptr);

    // The channel's current lower and upper limits (shown, and what OK holds the lines to).
    void SetChannelLimits(double lower, double upper);
    // The lines the dialog starts from; filling the edits leaves the check boxes as given.
    void SetLines(const BoundaryLine& lines);
    void SetInfo(const std::string& info);
    // The lines as the dialog holds them; false with a reason for a value that is not a
    // finite number.
    bool Lines(BoundaryLine& lines, std::string& error);

    void FormShow();
    // Typing into an edit switches its line on.
    void MinChange();
    void MaxChange();
    // Unticks a line outside the channel's limits, then closes with OK.
    void OKBtnClick();

    components::TVEdit* Min = nullptr;
    components::TVEdit* Max = nullptr;
    QCheckBox* MinOn1 = nullptr;
    QCheckBox* MaxOn1 = nullptr;
    QLabel* InfoCaption = nullptr;
    QLabel* CGS = nullptr;
    QLabel* CGE = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    double lower_ = 0;
    double upper_ = 0;
    double line1_ = 0;
    double line2_ = 0;
};

} // namespace qyr::graphs
