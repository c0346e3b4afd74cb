/*
 * Builds the dialog that picks the ECU link, lists the machine's serial ports and turns the user's
 * choice into UsbChosen and PortNumber. The ports are read once, while the dialog is constructed,
 * so one plugged in later does not appear. A click on a radio button changes UsbChosen at once,
 * but the port is taken from the list only when OK is pressed. A port's number is kept only in its
 * item's text, so the text written here must stay readable by PortNumberOfItem.
 */
#include "calprog/link/ConnectPort.h"

#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qyr::link {

TConnectPortForm::TConnectPortForm(QWidget* owner, const PortFolders& folders) : QDialog(owner)
{
    setObjectName("ConnectPortForm");
    setWindowTitle("Select Connection Port");
    InfoLabel = new QLabel("If using an ECU with a USB connection, select USB. Otherwise, choose "
                           "a valid serial port from list below. ",
                           this);
    QFont bold = InfoLabel->font();
    bold.setBold(true);
    InfoLabel->setFont(bold);
    InfoLabel->setWordWrap(true);
    SerialBtn = new QRadioButton("Serial", this);
    SerialBtn->setObjectName("SerialBtn");
    USBBtn = new QRadioButton("USB", this);
    USBBtn->setObjectName("USBBtn");
    COMListBox = new QComboBox(this);
    COMListBox->setObjectName("COMListBox");
    IK = new QPushButton("OK", this);
    IK->setObjectName("IK");
    IK->setDefault(true);
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");

    // Clicks only: a button checked by ShowSelection leaves the list as it is.
    connect(SerialBtn, &QRadioButton::clicked, this, &TConnectPortForm::SerialBtnClick);
    connect(USBBtn, &QRadioButton::clicked, this, &TConnectPortForm::USBBtnClick);
    connect(IK, &QPushButton::clicked, this, &TConnectPortForm::IKClick);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* choice = new QHBoxLayout;
    choice->addWidget(SerialBtn);
    choice->addWidget(USBBtn);
    choice->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(IK);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoLabel);
    layout->addLayout(choice);
    layout->addWidget(COMListBox);
    layout->addLayout(buttons);
    resize(360, sizeHint().height());

    // Comes last because it fills the list and checks the buttons, which must exist by then.
    FormCreate(folders);
}

void TConnectPortForm::FormCreate(const PortFolders& folders)
{
    ComPortNumbers numbers{};
    ComPortDescriptions descriptions;
    if (EnumComPortsSetupApi(numbers, descriptions, folders)) {
        for (size_t i = 0; i < numbers.size(); ++i) {
            // Both arrays share one index, and a slot holding 0 has no port. Number 3 with
            // description "Modem" gives the item "COM3: Modem"; the fallback below has numbers
            // only and gives "COM3:".
            if (numbers[i] != 0)
                COMListBox->addItem(
                    ui::ToQString("COM" + std::to_string(numbers[i]) + ": " + descriptions[i]));
        }
    } else {
        ProbeComPorts(numbers, folders);
        for (int32_t number : numbers) {
            if (number != 0)
                COMListBox->addItem(ui::ToQString("COM" + std::to_string(number) + ":"));
        }
    }
    // A drop-down list starts with nothing chosen.
    COMListBox->setCurrentIndex(-1);
    // The fields still hold their defaults here, so this checks Serial and chooses no port. A
    // creator that sets them afterwards has to call ShowSelection again.
    ShowSelection();
}

void TConnectPortForm::ShowSelection()
{
    if (PortNumber > 0) {
        // Cleared first, so that a port no longer in the list leaves nothing chosen instead of the
        // previous item.
        COMListBox->setCurrentIndex(-1);
        for (int i = 0; i < COMListBox->count(); ++i) {
            if (PortNumberOfItem(ui::FromQString(COMListBox->itemText(i))) == PortNumber) {
                COMListBox->setCurrentIndex(i);
                break;
            }
        }
    }
    SerialBtn->setChecked(!UsbChosen);
    USBBtn->setChecked(UsbChosen);
}

void TConnectPortForm::ShowSelection(int port, bool usb)
{
    PortNumber = port;
    UsbChosen = usb;
    ShowSelection();
}

void TConnectPortForm::USBBtnClick()
{
    COMListBox->setEnabled(false);
    UsbChosen = true;
}

void TConnectPortForm::SerialBtnClick()
{
    COMListBox->setEnabled(true);
    UsbChosen = false;
}

void TConnectPortForm::IKClick()
{
    // With USB chosen, PortNumber keeps the value it had before.
    if (!UsbChosen) {
        const int index = COMListBox->currentIndex();
        PortNumber = index < 0 ? 0 : PortNumberOfItem(ui::FromQString(COMListBox->itemText(index)));
    }
    if (UsbChosen || PortNumber != 0) {
        accept();
        return;
    }
    // The dialog stays open for another try, with PortNumber now 0.
    os::ShowMessage("Must select a port...", "Error - No port");
}

} // namespace qyr::link
