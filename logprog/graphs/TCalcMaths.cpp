/*
 * Runs the maths evaluator inside a dialog, on the thread that draws it. The first show or
 * activation queues MathsStart, which calls CalculateAll and then closes the dialog with mrOk. The
 * evaluator holds the dialog as its report, so status, percentage and event pumping come back here
 * during the run. While running_ is set, Cancel, Escape and the window's close only ask the
 * evaluator to stop, and MathsStart does the closing once CalculateAll has returned.
 */
#include "logprog/graphs/TCalcMaths.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::graphs {

TCalcMaths::TCalcMaths(logmodel::SessionHandle session, std::vector<int32_t> recalculate,
                       std::vector<int32_t> calculate, QWidget* parent)
    : QDialog(parent), session_(session), recalculate_(std::move(recalculate)),
      calculate_(std::move(calculate)), evaluator_(this)
{
    setObjectName("CalcMaths");
    setWindowTitle("Maths Evaluator");
    // A tool window without border icons: the run ends it, or Cancel.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    Status = new QLabel(this);
    Status->setObjectName("Status");
    Status->setMinimumWidth(320);
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    // ShowProgress passes its percentage straight to the bar, so the range has to stay 0 to 100.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Status);
    layout->addWidget(Progress);
    layout->addLayout(buttons);

    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

bool TCalcMaths::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TCalcMaths::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Offscreen and on some window managers no activation comes: showing starts it too.
    FormActivate();
}

void TCalcMaths::FormActivate()
{
    if (started_)
        return;
    // Set before the call is queued: showing a window usually brings an activation as well, and
    // the second of the two must not queue another run. Queuing lets the show or activation event
    // finish before the calculation takes the thread.
    started_ = true;
    QPointer<TCalcMaths> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->MathsStart();
        },
        Qt::QueuedConnection);
}

void TCalcMaths::MathsStart()
{
    running_ = true;
    // Pump handles events in the middle of CalculateAll, and one of them may delete the dialog.
    // After the call no member may be touched until this pointer has been checked.
    QPointer<TCalcMaths> self(this);
    evaluator_.CalculateAll(session_, recalculate_, calculate_);
    if (!self)
        return;
    // Cleared before done(), because closeEvent and reject refuse to close while it is set.
    running_ = false;
    FormClose();
    done(ui::mrOk);
}

void TCalcMaths::CancelBtnClick()
{
    evaluator_.Cancel();
}

void TCalcMaths::FormClose()
{
    evaluator_.ClearSpecialState();
}

void TCalcMaths::closeEvent(QCloseEvent* event)
{
    // Closing while the run goes on stops it; the run then closes the window.
    if (running_) {
        evaluator_.Cancel();
        // An ignored close event keeps the window, and with it the evaluator that is still on the
        // call stack.
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void TCalcMaths::reject()
{
    if (running_) {
        evaluator_.Cancel();
        return;
    }
    // Before the run starts Escape still closes with mrOk: nothing was changed.
    done(ui::mrOk);
}

void TCalcMaths::ShowStatus(const std::string& text)
{
    const QString shown = ui::ToQString(text);
    Status->setText(shown);
    if (observer_)
        observer_(shown);
}

void TCalcMaths::ShowProgress(int percent)
{
    Progress->setValue(percent);
}

void TCalcMaths::Pump()
{
    // Without this no repaint and no click on Cancel would be handled until the calculation ended.
    QCoreApplication::processEvents();
}

int RunMathsEvaluator(logmodel::SessionHandle session, const std::vector<int32_t>& recalculate,
                      const std::vector<int32_t>& calculate, QWidget* parent)
{
    TCalcMaths dialog(session, recalculate, calculate, parent);
    return ui::ExecModal(dialog);
}

} // namespace qyr::graphs
