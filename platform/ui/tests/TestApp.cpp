#include "TestApp.h"

#include "ui/MessagePump.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace qyr::ui::test {
namespace {

// One QApplication for the whole test program, with the message pump installed.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "platform_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        InstallMessagePump();
    }
    void TearDown() override
    {
        RemoveMessagePump();
        delete app_;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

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
        timer->deleteLater();
    });
    timer->start();
}

} // namespace qyr::ui::test
