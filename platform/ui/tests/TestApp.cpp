/*
 * Registers the message pump with the shared Qt test setup during static initialisation, and waits
 * for a modal widget by polling from a timer, which still fires inside the nested loop that a
 * modal exec() runs.
 */
#include "platform/ui/tests/TestApp.h"

#include "platform/ui/MessagePump.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace qyr::ui::test {
namespace {

// The message pump around the program's one application object.
const bool kPump = AddQtTestSetup({{}, [] { InstallMessagePump(); }, [] { RemoveMessagePump(); }});

} // namespace

void WhenModalShown(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(2);
    QDeadlineTimer deadline(20000);
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            if (!deadline.hasExpired())
                return;
            ADD_FAILURE() << "no modal window was shown";
        } else {
            action(modal);
        }
        timer->stop();
        // Deferred deletion, because this lambda runs inside the timer's own timeout signal.
        timer->deleteLater();
    });
    timer->start();
}

} // namespace qyr::ui::test
