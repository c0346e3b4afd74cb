#pragma once

// "Set y-axis limits": the lower and upper limit a channel is drawn against in real mode,
// typed as numbers. A stay-on-top tool window run modally by the values grid's popup.
#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace qyr::components {
class TVEdit;
}

namespace qyr::graphs {

class TCustomMM : public QDialog
{
    Q_OBJECT

public:
    explicit TCustomMM(QWidget* parent = nullptr);

    // The values the edits start from, and the channel they belong to.
    void SetLimits(double lower, double upper);
    void SetInfo(const std::string& info);
    // The typed values; false with a reason when one is not a finite number or the range is
    // empty or inverted.
    bool Limits(double& lower, double& upper, std::string& error);

    // Writes each edit's value as its text.
    void FormShow();
    // Closes with OK only when the typed limits are taken; else says why and stays open.
    void OKBtnClick();

    components::TVEdit* Min = nullptr;
    components::TVEdit* Max = nullptr;
    QLabel* InfoCaption = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    double lower_ = 0;
    double upper_ = 0;
};

// The value typed into a numeric edit, as typed; false with why (naming the box) for a text that
// is no finite number or held a key the box refused ("12,5" is not 12).
bool TypedValue(components::TVEdit& edit, double& value, std::string* why = nullptr);

// The value typed into a box that is taken when the box is left, its limits left to the caller
// (who holds it to them and shows what it kept); or none, after the box has got back held, the
// text of the value it holds, and a box (caption) has said why, naming the box (name).
std::optional<double> TakeTypedValue(components::TVEdit& edit, const std::string& name,
                                     const std::string& caption, const QString& held);

} // namespace qyr::graphs
