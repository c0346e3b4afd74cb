/*
 * Asks the user to confirm before going on and lets them switch the question off for later.
 * WarningWanted reads the stored choice without needing a window; the dialog itself only writes
 * it. OK, Cancel and Escape all end in done, where FormClose stores the choice before Qt hides the
 * dialog.
 */
#include "calprog/shell/Warnwnd.h"

#include "calprog/model/RegFunc.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace qyr::shell {

TWarnForm::TWarnForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("WarnForm");
    setWindowTitle("WARNING!");
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    WarningLabel = new QLabel(this);
    WarningLabel->setObjectName("WarningLabel");
    WarningLabel->setWordWrap(true);
    QPalette red = WarningLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    WarningLabel->setPalette(red);
    NoShowCB = new QCheckBox("Don't show this warning again", this);
    NoShowCB->setObjectName("NoShowCB");
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* message = new QHBoxLayout;
    message->addWidget(Image1);
    message->addWidget(WarningLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(message, 1);
    layout->addWidget(NoShowCB);
    layout->addLayout(buttons);
    // The text must be in the label before the height is measured below, or its wrapped lines
    // would not count.
    FormShow();
    // The form's size, taller where the fonts need it: the text wraps within the width.
    constexpr int Width = 360;
    // Wrapped text has a height only for a given width, so the layout is asked about 360 pixels:
    // if it needs 150 the form is 172 high, if it needs 210 the form is 210 high.
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(Width) : sizeHint().height();
    resize(Width, std::max(172, height));
}

bool TWarnForm::WarningWanted()
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    // The answer when nothing is stored; the false passed below makes the call a read.
    bool show = true;
    registry.ReadWriteBool(qyr::model::RegLayout::Defaults, qyr::model::RegLayout::ShowWarning,
                           false, &show);
    return show;
}

void TWarnForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TWarnForm::FormShow()
{
    WarningLabel->setText("Never perform tuning operations on a "
                          "vehicle whilst driving as this could cause an accident!\n\n"
                          "Changing the calibration in the ECU can result in damage to your "
                          "engine!\n\n"
                          "Are you sure you want to continue?");
}

void TWarnForm::done(int result)
{
    FormClose(result);
    QDialog::done(result);
}

// Stores nothing unless the box is ticked and the result is mrOk, so QDialog::Accepted has to
// equal mrOk.
void TWarnForm::FormClose(int modalResult)
{
    // Cancel keeps the warning: the user did not go on, so the tick means nothing yet.
    if (!NoShowCB->isChecked() || modalResult != ui::mrOk)
        return;
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    bool show = false;
    // With true the same call writes: false is stored, and WarningWanted then gives false.
    registry.ReadWriteBool(qyr::model::RegLayout::Defaults, qyr::model::RegLayout::ShowWarning,
                           true, &show);
}

} // namespace qyr::shell
