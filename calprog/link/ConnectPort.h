#pragma once

#include "calprog/link/ComList.h"

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qyr::link {

// "Select Connection Port": the USB link, or one of the machine's serial ports. The creator
// sets UsbChosen and PortNumber, calls ShowSelection, and reads both after OK.
class TConnectPortForm : public QDialog
{
    Q_OBJECT

public:
    explicit TConnectPortForm(QWidget* owner,
                              const PortFolders& folders = PortFolders::FromEnvironment());

    bool UsbChosen = false;
    int32_t PortNumber = 0; // 0: none

    // Selects the item of PortNumber and checks the button of the choice.
    void ShowSelection();
    // Sets both fields, then ShowSelection.
    void ShowSelection(int port, bool usb);
    int SelectedPort() const { return PortNumber; }
    bool UsbSelected() const { return UsbChosen; }

    void SerialBtnClick();
    void USBBtnClick();
    void IKClick();

    QLabel* InfoLabel = nullptr;
    QRadioButton* SerialBtn = nullptr;
    QRadioButton* USBBtn = nullptr;
    QComboBox* COMListBox = nullptr;
    QPushButton* IK = nullptr;
    QPushButton* Cancel = nullptr;

private:
    void FormCreate(const PortFolders& folders);
};

} // namespace qyr::link
