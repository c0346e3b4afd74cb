#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace qyr::shell {

// Asks which port the ECU is on: a serial port number or the USB link. The list of the
// machine's ports comes with the connection windows.
class TConnectPortForm : public QDialog
{
    Q_OBJECT

public:
    explicit TConnectPortForm(QWidget* owner);

    void ShowSelection(int port, bool usb);
    int SelectedPort() const;
    bool UsbSelected() const;

    QSpinBox* PortEdit = nullptr;
    QCheckBox* UsbBox = nullptr;
};

// Whether "COMn" reaches a port on this machine.
bool ComPortExists(int n);

} // namespace qyr::shell
