#include "FormsTestApp.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// One QApplication for the whole test program.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "calprog_editors_forms_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    void TearDown() override { delete app; }

private:
    QApplication* app = nullptr;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

void WriteScreenshot(QWidget& widget, const QString& name)
{
    const QString path = QDir::current().filePath(name + ".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

ScriptedModal::ScriptedModal(qyr::ui::ModalHook hook)
    : previous(qyr::ui::SetModalHook(std::move(hook)))
{}

ScriptedModal::~ScriptedModal()
{
    qyr::ui::SetModalHook(std::move(previous));
}
