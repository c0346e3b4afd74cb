#include "ConnectForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::link {

TConnectForm*& ConnectForm()
{
    static TConnectForm* form = nullptr;
    return form;
}

TConnectForm::TConnectForm(QWidget* owner, int operation, std::string calibrationFile)
    : QDialog(owner), operation_(operation), calibrationFile_(std::move(calibrationFile))
{
    setObjectName("ConnectForm");
    setWindowTitle("Connect");
    StatusLabel = new QLabel(operation == ConnectOperation::SendCalibration
                                 ? "Sending a calibration is not available in this version."
                                 : "Connecting to the ECU is not available in this version.",
                             this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setWordWrap(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StatusLabel);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    ConnectForm() = this;
}

TConnectForm::~TConnectForm()
{
    if (ConnectForm() == this)
        ConnectForm() = nullptr;
}

} // namespace qyr::link
