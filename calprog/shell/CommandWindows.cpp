/*
 * Builds the logging-options dialog and turns its radios back into a naming type. The constructor
 * presets the controls from the caller's values; afterwards the controls alone hold the state.
 * Nothing is saved here, so the caller reads LogNameType and CustomName once the dialog has ended.
 */
#include "calprog/shell/CommandWindows.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace qyr::shell {

TLogOptForm::TLogOptForm(QWidget* owner, int type, const std::string& customName) : QDialog(owner)
{
    setObjectName("LogOptForm");
    setWindowTitle("Logging Options");
    auto* naming = new QGroupBox("Log file names", this);
    naming->setObjectName("NamingGroup");
    ManualRadio = new QRadioButton("&Manual", naming);
    ManualRadio->setObjectName("ManualRadio");
    DateRadio = new QRadioButton("By &date (ddmmyy_nnn)", naming);
    DateRadio->setObjectName("DateRadio");
    CustomRadio = new QRadioButton("By c&ustom name (name_nnn):", naming);
    CustomRadio->setObjectName("CustomRadio");
    CustomNameEdit = new QLineEdit(ui::ToQString(customName), naming);
    CustomNameEdit->setObjectName("CustomNameEdit");
    // The group gives the three radios one common click signal.
    auto* radios = new QButtonGroup(this);
    for (QRadioButton* radio : {ManualRadio, DateRadio, CustomRadio})
        radios->addButton(radio);
    (type == 1 ? DateRadio : type == 2 ? CustomRadio : ManualRadio)->setChecked(true);
    connect(radios, &QButtonGroup::buttonClicked, this, [this] { TypeRadioClick(); });
    // buttonClicked comes only from a click, not from setChecked, so the name field's first state
    // has to be set by a direct call.
    TypeRadioClick();

    auto* group = new QVBoxLayout(naming);
    group->addWidget(ManualRadio);
    group->addWidget(DateRadio);
    group->addWidget(CustomRadio);
    group->addWidget(CustomNameEdit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OkButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(naming);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

// Manual is the fallback: it is returned whenever neither of the other two radios is checked.
int TLogOptForm::LogNameType() const
{
    if (DateRadio->isChecked())
        return 1;
    if (CustomRadio->isChecked())
        return 2;
    return 0;
}

// Returns the field's text even while the field is disabled, so a name survives a switch to
// another type.
std::string TLogOptForm::CustomName() const
{
    return ui::FromQString(CustomNameEdit->text());
}

void TLogOptForm::TypeRadioClick()
{
    CustomNameEdit->setEnabled(CustomRadio->isChecked());
}

} // namespace qyr::shell
