#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qyr::link {

// The most characters an ECU password holds.
constexpr int PasswordLength = 6;

// Why a password typed into the dialog cannot be taken; empty when it can. A password longer
// than the ECU holds is refused, never cut (the ECU would be locked with a password other than
// the one typed); a new password typed twice must be the same twice.
std::string PasswordRefusal(const std::string& typed, const std::string* again);

// "Access": the ECU password as the user types it. It opens empty: the stored password is
// never shown. Setting a new password it is typed twice, so a typo cannot lock the user out.
class TPasswordForm : public QDialog
{
    Q_OBJECT

public:
    enum class Purpose
    {
        Unlock, // the password the ECU holds, typed once
        Set     // a new password, typed twice
    };
    explicit TPasswordForm(QWidget* owner, Purpose purpose = Purpose::Unlock);

    // Why the boxes cannot be taken as they are, empty when they can.
    std::string Refusal() const;
    // OK takes the boxes or says why not, the dialog staying open.
    void accept() override;

    QLabel* PromptLabel = nullptr;
    QLineEdit* PwdEdit = nullptr;
    QLineEdit* AgainEdit = nullptr; // only when setting a password
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

} // namespace qyr::link
