#include "calprog/link/PasswordForm.h"

#include "platform/ui/Help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::link {

TPasswordForm::TPasswordForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("PasswordForm");
    ui::SetHelpContext(*this, 3300);
    setWindowTitle("Access");
    auto* label = new QLabel("Enter the ECU password:", this);
    PwdEdit = new QLineEdit(this);
    PwdEdit->setObjectName("PwdEdit");
    PwdEdit->setMaxLength(6);
    PwdEdit->setEchoMode(QLineEdit::Password);
    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(PwdEdit);
    layout->addLayout(buttons);
}

} // namespace qyr::link
