/*
 * Builds a dialog with six tick boxes beside OK, Cancel and Setup buttons. The constructor makes
 * the widgets and joins OK and Cancel to the dialog's own accept and reject. The ticks are not
 * stored or acted on here: whoever runs the dialog reads the boxes through the public pointers.
 * Setup opens the printer set-up on top of the dialog and leaves it open.
 */
#include "logprog/shell/PSetupU.h"

#include "platform/ui/Printing.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::logshell {

TPSetup::TPSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TPSetup"));
    setWindowTitle(QStringLiteral("Print Setup File Info"));
    auto* group = new QGroupBox(QStringLiteral("Information Printed"), this);
    auto* boxes = new QVBoxLayout(group);
    // Each row holds a reference to one of the member pointers, so assigning item.box in the loop
    // fills PrintInputs and the others, even though the table itself is const.
    const struct
    {
        QCheckBox*& box;
        const char* name;
        const char* caption;
    } items[] = {
        {PrintInputs, "PrintInputs", "Inputs"},  {PrintScalars, "PrintScalars", "Scalars"},
        {PrintFT, "PrintFT", "Function Tables"}, {PrintOutputs, "PrintOutputs", "Outputs"},
        {PrintLights, "PrintLights", "Lights"},  {PrintNotes, "PrintNotes", "Notes"},
    };
    for (const auto& item : items) {
        item.box = new QCheckBox(QLatin1String(item.caption), group);
        item.box->setObjectName(QLatin1String(item.name));
        // A new dialog starts with everything ticked; no earlier choice is read back.
        item.box->setChecked(true);
        boxes->addWidget(item.box);
    }
    SetupBtn = new QPushButton(QStringLiteral("&Setup..."), this);
    SetupBtn->setObjectName(QStringLiteral("SetupBtn"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(SetupBtn);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(SetupBtn, &QPushButton::clicked, this, [this] { SetupClick(); });
}

void TPSetup::SetupClick()
{
    ui::RunPrinterSetup(this);
}

} // namespace qyr::logshell
