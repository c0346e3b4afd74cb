/*
 * Builds a small dialog whose label and button follow the status window's online state. A shared
 * timer calls TimerTimer, which compares that state with shown_ and touches the widgets only on a
 * change. ButtonClick, done and the destructor all go through RemoveTimer, whose registered_ flag
 * lets the timer be given back just once.
 */
#include "calprog/link/WakeUpForm.h"

#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::link {

TWakeUpForm::TWakeUpForm(QWidget* owner, MainWindowServices* main) : QDialog(owner), main_(main)
{
    setObjectName("WakeUpForm");
    setWindowTitle("Wake up");
    auto* caption = new QLabel("Status :", this);
    StatusLabel = new QLabel("Initialising...", this);
    StatusLabel->setObjectName("StatusLabel");
    Button = new QPushButton("Cancel", this);
    Button->setObjectName("Button");
    connect(Button, &QPushButton::clicked, this, &TWakeUpForm::ButtonClick);

    auto* status = new QHBoxLayout;
    status->addWidget(caption);
    status->addWidget(StatusLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(status);
    layout->addWidget(Button, 0, Qt::AlignHCenter);

    if (MainWindowServices* services = main_) {
        // The callback captures this, so the timer entry must be gone before the dialog is.
        services->AddTimer(200, LinkTimerId::WakeUpPoll, [this] { TimerTimer(); });
        registered_ = true;
    }
}

TWakeUpForm::~TWakeUpForm()
{
    RemoveTimer();
}

void TWakeUpForm::RemoveTimer()
{
    // A click gets here three times, from ButtonClick, from done by way of accept, and from the
    // destructor; the first call clears the flag.
    if (!registered_)
        return;
    registered_ = false;
    if (MainWindowServices* services = main_)
        services->RemoveTimer(LinkTimerId::WakeUpPoll);
}

void TWakeUpForm::TimerTimer()
{
    TStatusWnd* status = StatusWnd();
    // Without a status window the text last shown stays.
    if (!status)
        return;
    if (status->Online()) {
        if (shown_ == 1)
            return;
        shown_ = 1;
        StatusLabel->setText("Online");
        Button->setText("Ok");
        return;
    }
    if (shown_ == 2)
        return;
    shown_ = 2;
    StatusLabel->setText("Offline");
    Button->setText("Cancel");
}

void TWakeUpForm::ButtonClick()
{
    RemoveTimer();
    accept();
}

void TWakeUpForm::done(int result)
{
    // However the dialog ends, its poll ends with it.
    RemoveTimer();
    QDialog::done(result);
}

} // namespace qyr::link
