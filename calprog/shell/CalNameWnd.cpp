/*
 * Reads a calibration's name from the ECU image and lets the user edit it within the length of the
 * definition's name field. The constructor fills the box from the image and the check box from the
 * settings; each edit then refreshes the label, and OK passes through a length check that keeps
 * the dialog open on a name that is too long. Nothing here writes the image: the accepted text is
 * fetched with CalName. The length rules and their wording are free functions, in which a length
 * of zero or less means that there is no name field.
 */
#include "calprog/shell/CalNameWnd.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"

#include <exception>

namespace qyr::shell {

namespace Layout = qyr::model::RegLayout;

ui::WindowSlot<TCalForm>& CalForm()
{
    static ui::WindowSlot<TCalForm> form;
    return form;
}

std::string CalNameOf(const model::CalibrationRef& calibration)
{
    const auto* definition = calibration.Definition();
    const auto* image = calibration.Image();
    if (!definition || !image)
        return {};
    // As long as the field is: a definition may give more than a fixed buffer would hold.
    std::string name;
    // Stops at the field's length, the first NUL or the first byte that cannot be read, whichever
    // comes first: a field of 8 holding 'A', 'B', 0 gives "AB".
    for (int i = 0; i < definition->CalNameLength(); ++i) {
        uint8_t byte = 0;
        if (!image->ReadCalNameByte(byte, i) || byte == 0)
            break;
        name += static_cast<char>(byte);
    }
    return name;
}

std::string CalNameLimitText(int typed, int length)
{
    if (length <= 0)
        return typed == 0 ? "This calibration has no name field."
                          : "This calibration has no name field: a name is too long for it.";
    // In a field of 10, 4 typed gives "At most 10 characters (4 typed)." and 12 typed gives "12
    // characters typed: too long. At most 10 characters fit the ECU."
    const std::string most = "At most " + std::to_string(length) + " characters";
    if (typed <= length)
        return most + " (" + std::to_string(typed) + " typed).";
    return std::to_string(typed) + " characters typed: too long. " + most + " fit the ECU.";
}

std::string CalNameRefusal(const std::string& name, int length)
{
    // An empty name passes even without a name field, so OK still closes the dialog there.
    if (int(name.size()) <= std::max(length, 0))
        return {};
    if (length <= 0)
        return "This calibration has no name field: the name \"" + name +
               "\" cannot be kept. Nothing was written.";
    return "The calibration name \"" + name + "\" has " + std::to_string(name.size()) +
           " characters; the ECU holds at most " + std::to_string(length) +
           ". Shorten it. Nothing was written.";
}

TCalForm::TCalForm(model::CalibrationRef calibration, QWidget* owner) : QDialog(owner)
{
    CalForm() = this;
    setObjectName("CalForm");
    ui::SetHelpContext(*this, 300);
    setWindowTitle("Calibration Name");

    CalNameEdit = new QLineEdit(this);
    CalNameEdit->setObjectName("CalNameEdit");
    const auto* definition = calibration.Definition();
    length = definition ? std::max(int(definition->CalNameLength()), 0) : 0;
    // No cut at the field's length: a longer name, typed or pasted, stays in the box for the
    // user to shorten, and the label says how long it may be.
    CalNameEdit->setText(qyr::ui::ToQString(CalNameOf(calibration)));
    // Two characters of slack, kept within 20 to 60: a field of 8 gets 20, one of 30 gets 32, one
    // of 100 gets 60.
    CalNameEdit->setMinimumWidth(CalNameEdit->fontMetrics().averageCharWidth() *
                                 std::clamp(length + 2, 20, 60));
    LimitLabel = new QLabel(this);
    LimitLabel->setObjectName("LimitLabel");
    connect(CalNameEdit, &QLineEdit::textChanged, this, [this] { ShowLimit(); });
    // The box was filled before the signal was connected, so the first text needs this call.
    ShowLimit();

    SetCalNameBox = new QCheckBox("Keep calibration name and file name the same", this);
    SetCalNameBox->setObjectName("SetCalNameBox");
    bool keep = false;
    try {
        qyr::model::RegFunc reg(qyr::model::BaseKey);
        // The third argument false reads the setting, true writes it. A failed read leaves the box
        // unticked.
        if (!reg.ReadWriteBool(Layout::Defaults, Layout::SetCalName, false, &keep))
            keep = false;
    } catch (const std::exception&) {
        keep = false;
    }
    SetCalNameBox->setChecked(keep);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(SetCalNameBox, &QCheckBox::clicked, this, [this] { SetCalNameBoxClick(); });

    auto* form = new QFormLayout;
    form->addRow("Calibration name", CalNameEdit);
    form->addRow(QString(), LimitLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(SetCalNameBox);
    layout->addWidget(buttons);
}

void TCalForm::SetCalNameBoxClick()
{
    bool keep = SetCalNameBox->isChecked();
    try {
        qyr::model::RegFunc reg(qyr::model::BaseKey);
        // Stored on the click itself, so Cancel does not take it back.
        reg.ReadWriteBool(Layout::Defaults, Layout::SetCalName, true, &keep);
    } catch (const std::exception&) {
        // Not kept; the box still shows the choice for this showing.
    }
}

void TCalForm::ShowLimit()
{
    // Counts the converted 8-bit text, the same count that accept checks, so label and refusal
    // agree.
    LimitLabel->setText(qyr::ui::ToQString(CalNameLimitText(int(CalName().size()), length)));
}

void TCalForm::accept()
{
    // The OK button is connected to QDialog::accept, which is virtual, so its click arrives here.
    const std::string why = CalNameRefusal(CalName(), length);
    if (why.empty()) {
        QDialog::accept();
        return;
    }
    // The dialog may be destroyed while the message is up; its members are touched only if it
    // still exists.
    const QPointer<TCalForm> self(this);
    qyr::os::ShowMessage(why, qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
    if (!self)
        return;
    CalNameEdit->setFocus();
    CalNameEdit->selectAll();
}

std::string TCalForm::CalName() const
{
    return qyr::ui::FromQString(CalNameEdit->text());
}

} // namespace qyr::shell
