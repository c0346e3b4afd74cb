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
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    for (int i = 0; i < definition->CalNameLength(); ++i) {
        uint8_t byte = 0;
        if (!image->ReadCalNameByte(byte, i) || byte == 0)
            break;
        name += static_cast<char>(byte);
    }
    return name;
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
    const int length = definition ? definition->CalNameLength() : 0;
    CalNameEdit->setMaxLength(std::max(length, 0));
    CalNameEdit->setText(qyr::ui::ToQString(CalNameOf(calibration)));
    CalNameEdit->setMinimumWidth(CalNameEdit->fontMetrics().averageCharWidth() *
                                 std::clamp(length + 2, 20, 60));

    SetCalNameBox = new QCheckBox("Keep calibration name and file name the same", this);
    SetCalNameBox->setObjectName("SetCalNameBox");
    bool keep = false;
    try {
        qyr::model::RegFunc reg(qyr::model::BaseKey);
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
        reg.ReadWriteBool(Layout::Defaults, Layout::SetCalName, true, &keep);
    } catch (const std::exception&) {
        // Not kept; the box still shows the choice for this showing.
    }
}

std::string TCalForm::CalName() const
{
    return qyr::ui::FromQString(CalNameEdit->text());
}

} // namespace qyr::shell
