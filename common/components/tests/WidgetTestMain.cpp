// The widget tests need one application object for the whole run, on the offscreen platform
// even when the test list is read outside CTest.
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qRegisterMetaType<QKeyEvent*>(); // for signal spies on OnFocusControl
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
