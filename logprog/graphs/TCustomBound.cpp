/*
 * Edits two boundary values, each with a tick that switches its line on. SetChannelLimits and
 * SetLines may come in either order, as each stores its numbers and calls FormShow, which rewrites
 * the captions and both edits from what is stored. Both must therefore run before the user types,
 * or the typing is lost. OK goes through Lines, which reads the edits and settles the ticks
 * against the channel's limits; a refused value keeps the dialog open.
 */
#include "logprog/graphs/TCustomBound.h"

#include "logprog/graphs/PlotDisplaySettings.h"
#include "logprog/graphs/TCustomMM.h"

#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

namespace qyr::graphs {

TCustomBound::TCustomBound(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TCustomBound"));
    setWindowTitle(QStringLiteral("Set Boundary Lines"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    InfoCaption = new QLabel(this);
    InfoCaption->setObjectName(QStringLiteral("InfoCaption"));
    CGS = new QLabel(this);
    CGS->setObjectName(QStringLiteral("CGS"));
    CGE = new QLabel(this);
    CGE->setObjectName(QStringLiteral("CGE"));

    auto* group = new QGroupBox(QStringLiteral("Marker Lines"), this);
    group->setObjectName(QStringLiteral("MarkerLines"));
    MinOn1 = new QCheckBox(QStringLiteral("Line 1"), group);
    MinOn1->setObjectName(QStringLiteral("MinOn1"));
    MaxOn1 = new QCheckBox(QStringLiteral("Line 2"), group);
    MaxOn1->setObjectName(QStringLiteral("MaxOn1"));
    Min = new components::TVEdit(group);
    Max = new components::TVEdit(group);
    // The boxes do not impose limits themselves: a value outside the channel's range may be typed,
    // and costs its line the tick in Lines.
    for (auto [edit, name] : {std::pair{Min, "Min"}, std::pair{Max, "Max"}}) {
        edit->setObjectName(QLatin1String(name));
        edit->SetEditType(components::etFloat);
        edit->SetImposeLimits(false);
        // Read as typed by OK (TypedValue); left, the box keeps the text.
        edit->SetKeepsTypedText(true);
    }
    auto* lines = new QGridLayout(group);
    lines->addWidget(MinOn1, 0, 0);
    lines->addWidget(Min, 0, 1);
    lines->addWidget(MaxOn1, 1, 0);
    lines->addWidget(Max, 1, 1);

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
    layout->addWidget(CGS);
    layout->addWidget(CGE);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // Only the user's typing ticks a line; filling the edits leaves the boxes alone.
    connect(Min, &QLineEdit::textEdited, this, [this] { MinChange(); });
    // Qt emits textEdited for the user's edits but not for setText. With textChanged, FormShow
    // would tick both lines each time it filled the boxes.
    connect(Max, &QLineEdit::textEdited, this, [this] { MaxChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TCustomBound::SetChannelLimits(double lower, double upper)
{
    lower_ = lower;
    upper_ = upper;
    FormShow();
}

void TCustomBound::SetLines(const BoundaryLine& lines)
{
    MinOn1->setChecked(lines.Line1On);
    MaxOn1->setChecked(lines.Line2On);
    line1_ = lines.Line1;
    line2_ = lines.Line2;
    // FormShow sets the text again afterwards, so the edits end up showing ShortestNumberText of
    // the stored values.
    Min->SetCurrentDoubleValue(line1_);
    Max->SetCurrentDoubleValue(line2_);
    FormShow();
}

void TCustomBound::SetInfo(const std::string& info)
{
    InfoCaption->setText(ui::ToQString(info));
}

// The captions are only shown, but the edits' texts are read back by Lines, so an untouched value
// returns as the number its text spells.
void TCustomBound::FormShow()
{
    CGS->setText(ui::ToQString("Minimum = " + GeneralNumberText(lower_)));
    CGE->setText(ui::ToQString("Maximum = " + GeneralNumberText(upper_)));
    Min->setText(ui::ToQString(ShortestNumberText(line1_)));
    Max->setText(ui::ToQString(ShortestNumberText(line2_)));
}

void TCustomBound::MinChange()
{
    // Any typing ticks the line, even text that is not yet a number; clearing the box does not
    // untick it.
    MinOn1->setChecked(true);
}

void TCustomBound::MaxChange()
{
    MaxOn1->setChecked(true);
}

bool TCustomBound::Lines(BoundaryLine& lines, std::string& error)
{
    // Both values go into locals first, so a refusal leaves the caller's lines as they were. The
    // edits are read whatever their ticks say: unreadable text in a line that is switched off
    // still stops OK. The first refused edit gives the reason.
    double line1 = 0, line2 = 0;
    // Named as the dialog names the lines, not as the y-axis limits' minimum and maximum.
    for (auto [edit, value, name] :
         {std::tuple{Min, &line1, "Line 1: "}, std::tuple{Max, &line2, "Line 2: "}}) {
        const components::TypedNumber typed = components::ReadTypedNumber(*edit);
        if (!typed.value) {
            error = name + typed.why;
            return false;
        }
        *value = *typed.value;
    }
    lines.Line1On = MinOn1->isChecked();
    lines.Line2On = MaxOn1->isChecked();
    lines.Line1 = line1;
    lines.Line2 = line2;
    UntickOutside(lines, lower_, upper_);
    error.clear();
    return true;
}

void TCustomBound::OKBtnClick()
{
    BoundaryLine lines;
    std::string error;
    if (!Lines(lines, error)) {
        os::ShowMessage(error, "Set Boundary Lines", os::MsgIcon::Warning);
        return;
    }
    // The local lines are dropped on return, so ticks that Lines took away are written back to the
    // boxes, which then agree with what was accepted.
    MinOn1->setChecked(lines.Line1On);
    MaxOn1->setChecked(lines.Line2On);
    accept();
}

} // namespace qyr::graphs
