// The editors' forms answered by the scripted UI mode's runner, as an end-to-end run of the
// program answers them: form steps set the controls by object name and press the buttons.
#include "calprog/editors/EditorDialogs.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/TFuelModForm.h"
#include "calprog/editors/TSelForm.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/model/tests/WritesFixture.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qyr::editors;
namespace ui = qyr::ui;

namespace {

// A script and its log in a folder of their own, the runner installed while it lives.
class Script
{
public:
    // The file is closed before the runner is built, so that the steps are flushed to disk when it
    // reads them.
    explicit Script(const QByteArray& steps)
    {
        QFile file(dir.filePath("script.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(steps);
        file.close();
        runner =
            std::make_unique<ui::ScriptedUi>(dir.filePath("script.txt"), dir.filePath("log.txt"));
        runner->Install();
    }
    // Reads the file afresh on each call; empty parts are dropped so that the line break at the
    // end does not count as an entry.
    QStringList Log() const
    {
        QFile file(dir.filePath("log.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    // Declared before the runner, so it is destroyed after it and the folder outlives the object
    // that uses its files.
    QTemporaryDir dir;
    std::unique_ptr<ui::ScriptedUi> runner;
};

struct Prompts
{
    SelectionEditorHolder holder{nullptr};
};

} // namespace

// The steps are used in order, one for each form. OK returns the text set in Edit1, while Cancel
// returns nothing even though the step had set 5.
TEST(TSelForm, AnsweredByTheScriptedUi)
{
    Prompts prompts;
    Script script("form TSelForm Edit1=\"x * 2\" OK\nform TSelForm Edit1=5 Cancel\n");
    EXPECT_EQ(AskSelectionValue("Function on selection"), "x * 2");
    EXPECT_EQ(AskSelectionValue("Set selection to"), std::nullopt);
    const QStringList log = script.Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("form|TSelForm|Function on selection|OK"))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith("form|TSelForm|Set selection to|Cancel")) << log[1].toStdString();
}

// The first answer is the 1 given with the paired button; cancelling gives no number, which
// callers must tell apart from a choice.
TEST(TDutyCycleForm, AnsweredByTheScriptedUi)
{
    Prompts prompts;
    Script script("form TDutyCycleForm PairedButton=1 OK\nform TDutyCycleForm Cancel\n");
    EXPECT_EQ(AskInjectionsPerRevolution(), 1);
    EXPECT_EQ(AskInjectionsPerRevolution(), std::nullopt);
    const QStringList log = script.Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("form|TDutyCycleForm|Duty Cycle|OK")) << log[0].toStdString();
}

// The pressures are equal, so only the flow counts: 440 / 880 = 0.5. The map bytes go from 100 to
// 50 and the crank fuel byte from 90 to 45, while the option goes the other way, from 40 to 80.
TEST(TFuelModForm, AnsweredByTheScriptedUi)
{
    writes::Calibration cal;
    cal.AddOption("Secondary", writes::Byte(0, 20));
    cal.AddMap("Fuel", writes::Byte(0, 0), 2, 2);
    cal.AddTable("Crank fuel", writes::Byte(0, 30), 2);
    cal.Image();
    for (int i = 0; i < 4; ++i)
        cal.SetByte(i, 100);
    cal.SetByte(20, 40);
    cal.SetByte(30, 90);
    cal.SetByte(31, 80);

    // The two box steps answer messages that come up while the form is handling its OK, so they
    // follow the form step here.
    Script script("form TFuelModForm ThroughputEdit=440 NewThroughputEdit=880 PressureEdit=3 "
                  "NewPressureEdit=3 PressureCombo=Bar NewPressureCombo=Bar OK\n"
                  "box OK\n"       // the missing crank pulse table
                  "box Cancel\n"); // no wizard
    TFuelModForm form(CurrentCalibration(), *cal.d, editfixture::ServicesContext().host);
    EXPECT_EQ(ui::ExecModal(form), ui::mrOk);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cal.ByteAt(i), 50) << i;
    EXPECT_EQ(cal.ByteAt(20), 80);
    EXPECT_EQ(cal.ByteAt(30), 45);
    EXPECT_EQ(cal.Image().Notes(), "\r\n\nInjector size changed from 440 cc/min to 880 cc/min");
    // The boxes are logged before the form, whose entry comes last although its step came first in
    // the script.
    const QStringList log = script.Log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].startsWith("box|Rir3|Cannot find the crank pulse table"))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith("box|Rir3|Select appropriate injector")) << log[1].toStdString();
    EXPECT_TRUE(log[2].startsWith("form|TFuelModForm|Injector Changes|OK")) << log[2].toStdString();
}
