/*
 * Holds a port choice in two independent widgets: ShowSelection loads them, OK or Cancel just ends
 * the dialog, and SelectedPort and UsbSelected read back whatever the widgets then hold.
 */
#include "ConnectPort.h"

#include "os/SerialPort.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

namespace qyr::shell {

TConnectPortForm::TConnectPortForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("ConnectPortForm");
    setWindowTitle("Connection Port");
    PortEdit = new QSpinBox(this);
    PortEdit->setObjectName("PortEdit");
    PortEdit->setRange(1, 255);
    UsbBox = new QCheckBox("USB", this);
    UsbBox->setObjectName("UsbBox");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow("COM port", PortEdit);
    layout->addRow(UsbBox);
    layout->addRow(buttons);
}

void TConnectPortForm::ShowSelection(int port, bool usb)
{
    // A port of 0 or below shows as 1, and the spin box's range holds anything above 255 at 255.
    PortEdit->setValue(port > 0 ? port : 1);
    UsbBox->setChecked(usb);
}

int TConnectPortForm::SelectedPort() const
{
    return PortEdit->value();
}

bool TConnectPortForm::UsbSelected() const
{
    return UsbBox->isChecked();
}

bool ComPortExists(int n)
{
    // The test on n comes first, so zero or a negative number is false without a lookup; 7 looks
    // up "COM7".
    return n > 0 && !qyr::os::ResolvePortName("COM" + std::to_string(n)).empty();
}

} // namespace qyr::shell
