/*
 * Collects setups during static initialisation, then a global GoogleTest environment uses them to
 * build the application and run their hooks around the whole test run.
 */
#include "platform/ui/testsupport/QtTestApp.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace qyr::ui::test {
namespace {

std::vector<QtTestSetup>& Setups()
{
    // Built on first call, so static initialisers in other files can add setups whatever order the
    // files are initialised in.
    static std::vector<QtTestSetup> setups;
    return setups;
}

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt keeps argc and argv for the application's life.
        static int argc = 1;
        static char* argv[] = {program_invocation_short_name, nullptr};
        std::function<QApplication*(int&, char**)> make;
        // A setup with an empty make is skipped, so one that only adds hooks does not displace an
        // earlier factory.
        for (const QtTestSetup& setup : Setups())
            if (setup.make)
                make = setup.make;
        app_.reset(make ? make(argc, argv) : new QApplication(argc, argv));
        for (const QtTestSetup& setup : Setups())
            if (setup.start)
                setup.start();
    }
    void TearDown() override
    {
        for (auto setup = Setups().rbegin(); setup != Setups().rend(); ++setup)
            if (setup->end)
                setup->end();
        app_.reset();
    }

private:
    std::unique_ptr<QApplication> app_;
};

// Registered before main runs; GoogleTest owns the environment and deletes it, so nothing here
// may.
const auto* environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

bool AddQtTestSetup(QtTestSetup setup)
{
    Setups().push_back(std::move(setup));
    return true;
}

void WriteScreenshot(QWidget& widget, const QString& name)
{
    const QString path = QDir::current().filePath(name + ".png");
    // A failed save is non-fatal: the test carries on after it.
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

} // namespace qyr::ui::test
