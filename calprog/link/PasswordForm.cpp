#include "calprog/link/PasswordForm.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::link {

std::string PasswordRefusal(const std::string& typed, const std::string* again)
{
    // The password is hidden as it is typed: the reason says how long it is, never what it is.
    if (typed.size() > std::size_t(PasswordLength))
        return "The password typed has " + std::to_string(typed.size()) +
               " characters; an ECU password has at most " + std::to_string(PasswordLength) +
               ". Type a shorter one.";
    if (again && *again != typed)
        return "The two passwords typed differ: type the same password in both boxes.";
    return {};
}

TPasswordForm::TPasswordForm(QWidget* owner, Purpose purpose) : QDialog(owner)
{
    setObjectName("PasswordForm");
    ui::SetHelpContext(*this, 3300);
    setWindowTitle("Access");
    const QString most = QString(" (at most %1 characters)").arg(PasswordLength);
    PromptLabel = new QLabel(
        (purpose == Purpose::Set ? "Enter the new ECU password" : "Enter the ECU password") + most +
            ":",
        this);
    PromptLabel->setObjectName("PromptLabel");
    // No cut at the limit: the box is hidden, so a longer password is refused with its length.
    PwdEdit = new QLineEdit(this);
    PwdEdit->setObjectName("PwdEdit");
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
    layout->addWidget(PromptLabel);
    layout->addWidget(PwdEdit);
    if (purpose == Purpose::Set) {
        layout->addWidget(new QLabel("Type it again:", this));
        AgainEdit = new QLineEdit(this);
        AgainEdit->setObjectName("AgainEdit");
        AgainEdit->setEchoMode(QLineEdit::Password);
        layout->addWidget(AgainEdit);
        // The buttons were made first: Tab goes from the first box to the second, then to Ok.
        setTabOrder(PwdEdit, AgainEdit);
        setTabOrder(AgainEdit, OkButton);
        setTabOrder(OkButton, CancelButton);
    }
    layout->addLayout(buttons);
}

std::string TPasswordForm::Refusal() const
{
    const std::string typed = ui::FromQString(PwdEdit->text());
    if (!AgainEdit)
        return PasswordRefusal(typed, nullptr);
    const std::string again = ui::FromQString(AgainEdit->text());
    return PasswordRefusal(typed, &again);
}

void TPasswordForm::accept()
{
    const std::string why = Refusal();
    if (why.empty()) {
        QDialog::accept();
        return;
    }
    const QPointer<TPasswordForm> self(this);
    os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
    if (!self)
        return;
    // A hidden text cannot be mended in place: the box to type again is emptied.
    QLineEdit* retype = AgainEdit && PwdEdit->text().size() <= PasswordLength ? AgainEdit : PwdEdit;
    if (retype == PwdEdit && AgainEdit)
        AgainEdit->clear();
    retype->clear();
    retype->setFocus();
}

} // namespace qyr::link
