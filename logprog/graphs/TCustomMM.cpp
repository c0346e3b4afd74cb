/*
 * Asks for the lower and upper limit of a y-axis, and holds two helpers for reading a number typed
 * into an edit. SetLimits stores the pair and shows it; OK calls Limits, which reads each edit
 * through TypedValue and then has YLimitsError judge the pair, and the dialog closes only when no
 * error comes back. TakeTypedValue is a separate way for a single box that must fall back to the
 * text it held before.
 */
#include "logprog/graphs/TCustomMM.h"

#include "logprog/graphs/PlotDisplaySettings.h"

#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace qyr::graphs {

namespace {

// The name does more than identify the widget: TypedValue compares it with "Min" to word its
// message.
components::TVEdit* RealEdit(const char* name, QWidget* parent)
{
    auto* edit = new components::TVEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->SetEditType(components::etFloat);
    edit->SetImposeLimits(false);
    // Read as typed by OK (TypedValue); left, the box keeps the text.
    edit->SetKeepsTypedText(true);
    return edit;
}

} // namespace

// On failure value is left alone and the reason is written only if why is given. An edit with any
// name but "Min" is reported as the maximum.
bool TypedValue(components::TVEdit& edit, double& value, std::string* why)
{
    const components::TypedNumber typed = components::ReadTypedNumber(edit);
    if (!typed.value) {
        if (why)
            *why = (edit.objectName() == "Min" ? "The minimum: " : "The maximum: ") + typed.why;
        return false;
    }
    value = *typed.value;
    return true;
}

std::optional<double> TakeTypedValue(components::TVEdit& edit, const std::string& name,
                                     const std::string& caption, const QString& held)
{
    // Limits are switched off in this local copy of the settings, so the number is read without
    // them while the edit keeps its own.
    components::VEditSettings open = edit.Settings();
    open.ImposeLimits = false;
    // When the box has a refused entry on record, TypedEntry() is read in place of the visible
    // text, and the refused entry is handed over too.
    const components::TypedNumber typed = components::ReadTypedNumber(
        open, ui::FromQString(edit.RefusedEntry().isEmpty() ? edit.text() : edit.TypedEntry()),
        ui::FromQString(edit.RefusedEntry()));
    if (typed.value)
        return typed.value;
    // Put back first: the box's leave, which the message box may cause again, then finds the
    // value held and takes nothing.
    edit.setText(held);
    os::ShowMessage(name + ": " + typed.why, caption, os::MsgIcon::Warning);
    // By now the box shows the held text again and the user has been told, so an empty result
    // means there is no new value to take.
    return std::nullopt;
}

TCustomMM::TCustomMM(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TCustomMM"));
    setWindowTitle(QStringLiteral("Set y-axis limits"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    InfoCaption = new QLabel(this);
    InfoCaption->setObjectName(QStringLiteral("InfoCaption"));
    Min = RealEdit("Min", this);
    Max = RealEdit("Max", this);
    auto* values = new QFormLayout;
    values->addRow(QStringLiteral("Minimum"), Min);
    values->addRow(QStringLiteral("Maximum"), Max);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoCaption);
    layout->addLayout(values);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TCustomMM::SetLimits(double lower, double upper)
{
    lower_ = lower;
    upper_ = upper;
    Min->SetCurrentDoubleValue(lower);
    Max->SetCurrentDoubleValue(upper);
    FormShow();
}

void TCustomMM::SetInfo(const std::string& info)
{
    InfoCaption->setText(ui::ToQString(info));
}

// Writes the stored limits over whatever the edits hold, so a call after typing discards the
// entry.
void TCustomMM::FormShow()
{
    Min->setText(ui::ToQString(ShortestNumberText(lower_)));
    Max->setText(ui::ToQString(ShortestNumberText(upper_)));
}

bool TCustomMM::Limits(double& lower, double& upper, std::string& error)
{
    // Reading stops at the first bad edit, so with both wrong only the minimum is reported. If
    // just the maximum fails, lower has already been written: the outputs count only when the
    // result is true.
    if (!TypedValue(*Min, lower, &error) || !TypedValue(*Max, upper, &error))
        return false;
    error = YLimitsError(lower, upper);
    // Only the order error is reworded. A minimum of 10 with a maximum of 5 gives "The minimum
    // (10) must be less than the maximum (5). Nothing was taken."; other errors pass through
    // unchanged.
    if (error == YLimitsOrderText)
        // Named as typed, so that the user sees which of the two to change.
        error = "The minimum (" + ui::FromQString(Min->text().trimmed()) +
                ") must be less than the maximum (" + ui::FromQString(Max->text().trimmed()) +
                "). Nothing was taken.";
    return error.empty();
}

void TCustomMM::OKBtnClick()
{
    // These values serve only the check and are then dropped. The edits keep their text, so Limits
    // can read the same pair again after the dialog has closed.
    double lower = 0, upper = 0;
    std::string error;
    if (!Limits(lower, upper, error)) {
        os::ShowMessage(error, "Set y-axis limits", os::MsgIcon::Warning);
        return;
    }
    accept();
}

} // namespace qyr::graphs
