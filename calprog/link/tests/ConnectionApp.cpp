// One QApplication for the connection tests, on the thread the model knows as its UI thread.
#include "model/Views.h"
#include "ui/MessagePump.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class ConnectionEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "calprog_link_connection_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        qyr::model::SetUiThread();
        qyr::ui::InstallMessagePump();
    }
    void TearDown() override
    {
        qyr::ui::RemoveMessagePump();
        delete app_;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new ConnectionEnvironment);

} // namespace
