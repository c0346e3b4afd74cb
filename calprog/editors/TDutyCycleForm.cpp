/*
 * Builds a small fixed-size dialog with three exclusive choices and turns the ticked one into a
 * number. Ok and Cancel only end the dialog through QDialog's accept and reject, so a caller reads
 * Code afterwards, while the dialog object still exists. DutyCycleForm hands out the one slot that
 * all callers share.
 */
#include "calprog/editors/TDutyCycleForm.h"

#include "calprog/editors/EditorPrompts.h"

#include "platform/ui/Help.h"
#include "platform/ui/WindowSlot.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qyr::editors {

TDutyCycleForm::TDutyCycleForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("DutyCycleForm");
    ui::SetHelpContext(*this, 1200);
    setWindowTitle("Duty Cycle");
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    GroupBox1 = new QGroupBox("Injections per engine revolution", this);
    GroupBox1->setObjectName("GroupBox1");
    // The three buttons share GroupBox1 as parent, and that is what makes Qt keep them exclusive:
    // ticking one unticks the others.
    SeqButton = new QRadioButton("1&/2 (e.g. sequential 4 cylinder 4 stroke)", GroupBox1);
    SeqButton->setObjectName("SeqButton");
    QFont seqFont = SeqButton->font();
    seqFont.setPixelSize(12);
    SeqButton->setFont(seqFont);
    // One button is ticked from the start, so Code has an answer even when the user presses Ok at
    // once.
    SeqButton->setChecked(true);
    PairedButton = new QRadioButton("&1 (e.g. rotary / semi-sequential)", GroupBox1);
    PairedButton->setObjectName("PairedButton");
    BankedButton = new QRadioButton("&2 (e.g. banked always inject)", GroupBox1);
    BankedButton->setObjectName("BankedButton");
    auto* choices = new QVBoxLayout(GroupBox1);
    choices->setContentsMargins(6, 4, 6, 4);
    choices->addWidget(SeqButton);
    choices->addWidget(PairedButton);
    choices->addWidget(BankedButton);

    Button1 = new QPushButton("&Ok", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("&Cancel", this);
    Button2->setObjectName("Button2");
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    // The form's own size, grown where this platform's font needs more room for the choices.
    setFixedSize(QSize(257, 150).expandedTo(sizeHint()));
}

int TDutyCycleForm::Code() const
{
    // BankedButton need not be asked: with one of three ticked, neither of these two means the
    // third.
    return DutyCycleCode(SeqButton->isChecked(), PairedButton->isChecked());
}

TDutyCycleForm::~TDutyCycleForm() = default;

ui::WindowSlot<TDutyCycleForm>& DutyCycleForm()
{
    // Built at the first call, so code running during program start may already use it.
    static ui::WindowSlot<TDutyCycleForm> form;
    return form;
}

} // namespace qyr::editors
