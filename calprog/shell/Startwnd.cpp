/*
 * Builds the dialog that asks whether to connect or work offline, and turns its two buttons into
 * the accepted and rejected results.
 */
#include "calprog/shell/Startwnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::shell {

TStartForm::TStartForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The window flags ask for a title bar without a close button, which leaves the buttons and
    // the keyboard to answer.
    setObjectName("StartForm");
    setWindowTitle("QyrPro");
    Label1 = new QLabel("Connect to ECU or work offline?", this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Button1 = new QPushButton("Connect", this);
    Button1->setObjectName("Button1");
    // Enter gives this answer unless another button has the focus.
    Button1->setDefault(true);
    Button2 = new QPushButton("Work offline", this);
    Button2->setObjectName("Button2");
    // Escape rejects the dialog: the same answer as "Work offline".
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    // The stretches on both sides keep the buttons centred.
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
    resize(243, 94);
}

} // namespace qyr::shell
