/*
 * Drives the selection editor, the duty cycle dialog and the injector changes dialog, both
 * directly and through the questions the engine asks. A dialog is run in one of two ways:
 * ScriptedModal answers in place of the modal loop with the result of its lambda, or a click
 * queued on a zero timer is delivered by the real loop. Messages are caught by a MessageRecorder,
 * and writes::Calibration supplies the bytes that show whether a dialog wrote anything.
 */
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/EditorDialogs.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/TDutyCycleForm.h"
#include "calprog/editors/TFuelModForm.h"
#include "calprog/editors/TSelForm.h"

#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/TestFolder.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace qyr::editors;
using qyr::os::MessageRecorder;
namespace ui = qyr::ui;

namespace {

// The selection editor as the main window makes it, with the engine's questions answered by
// the dialogs, each test on its own.
struct Dialogs
{
    // Must stay the first member: SelForm() is null until a holder exists, and the reference below
    // is bound to what it returns.
    SelectionEditorHolder holder{nullptr};
    TSelForm& selForm = *SelForm();
};

std::string Text(const QString& s)
{
    return s.toStdString();
}

// Clicks the named button of the modal form once its own loop runs.
void ClickWhenShown(QDialog& dialog, const char* button)
{
    // The timer can't fire until an event loop runs, so this is called before ExecModal, which
    // blocks. With the dialog as context, the click is dropped if the dialog is destroyed first.
    // The name must be that of a QPushButton in the dialog, as the result of findChild is used
    // unchecked.
    QTimer::singleShot(0, &dialog, [&dialog, button] {
        QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    });
}

} // namespace

TEST(TSelForm, HasItsControlsAndSetsThePrompt)
{
    TSelForm form;
    EXPECT_EQ(Text(form.windowTitle()), "Selection Editor");
    EXPECT_EQ(form.size(), QSize(274, 113));
    EXPECT_EQ(Text(form.Label1->text()), "Value :");
    EXPECT_TRUE(form.OkButton->isDefault());
    for (const char* name : {"GroupBox1", "Label1", "Edit1", "OkButton", "CancelButton"})
        EXPECT_TRUE(form.findChild<QWidget*>(name)) << name;

    form.SetValue("12");
    // Setting the prompt also empties the value line, so a caller who wants a starting value has
    // to set it after the prompt.
    form.SetPrompt("Change selection by percent");
    EXPECT_EQ(Text(form.windowTitle()), "Change selection by percent");
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    form.SetValue("x*1.1");
    EXPECT_EQ(Text(form.Value()), "x*1.1");

    // The real loop: OK and Cancel close the dialog with their results.
    ClickWhenShown(form, "OkButton");
    EXPECT_EQ(ui::ExecModal(form), ui::mrOk);
    ClickWhenShown(form, "CancelButton");
    EXPECT_EQ(ui::ExecModal(form), ui::mrCancel);

    form.SetValue("x*1.1");
    WriteScreenshot(form, "TSelForm");
}

TEST(TSelForm, AnswersTheEnginesQuestionByScript)
{
    Dialogs dialogs;
    std::string seenTitle, seenValue;
    // The script runs in the middle of each question, after the form has been prepared and before
    // its answer is read. It can therefore record what the user would see and then type over it.
    ScriptedModal script([&](QDialog& d) {
        auto& form = static_cast<TSelForm&>(d);
        seenTitle = Text(form.windowTitle());
        seenValue = Text(form.Edit1->text());
        form.Edit1->setText("x*2");
        return int(ui::mrOk);
    });
    // Text left from an earlier use must not become the answer to the next question.
    dialogs.selForm.SetValue("stale");
    EXPECT_EQ(AskSelectionValue("Function on selection"), "x*2");
    EXPECT_EQ(seenTitle, "Function on selection");
    EXPECT_EQ(seenValue, ""); // each use starts empty
    // The starting value is only a proposal: the form opens with 1500, and the answer is still
    // what the script types.
    EXPECT_EQ(AskSelectionValue("Lower limit", std::string("1500")), "x*2");
    EXPECT_EQ(seenValue, "1500");
}

TEST(TSelForm, CancelAndAnEmptyLine)
{
    Dialogs dialogs;
    {
        // Text is typed before the Cancel to show that it is thrown away. Each script has a block
        // of its own, so the first is gone before the second is installed.
        ScriptedModal script([](QDialog& d) {
            static_cast<TSelForm&>(d).Edit1->setText("5");
            return int(ui::mrCancel);
        });
        EXPECT_EQ(AskSelectionValue("Set selection to"), std::nullopt);
    }
    {
        ScriptedModal script([](QDialog&) { return int(ui::mrOk); });
        // An empty line closed with OK is an answer, an empty string, and not the nullopt of a
        // Cancel. Callers have to keep the two apart.
        EXPECT_EQ(AskSelectionValue("Set selection to"), ""); // the engine reads it as 0
    }
}

TEST(TSelForm, LivesWithItsHolderAndItsOwner)
{
    ScriptedModal script([](QDialog& d) {
        static_cast<TSelForm&>(d).Edit1->setText("1");
        return int(ui::mrOk);
    });
    {
        QWidget owner;
        // Declared after the owner and so destroyed before it: here the holder goes while the
        // form's parent is still alive. The second half of the test covers the opposite order.
        SelectionEditorHolder holder(&owner);
        ASSERT_NE(SelForm(), nullptr);
        EXPECT_EQ(SelForm()->parentWidget(), &owner);
        EXPECT_EQ(AskSelectionValue("Set selection to"), "1");
    }
    // Without the dialogs the question is a Cancel.
    EXPECT_EQ(SelForm(), nullptr);
    // The script is still installed and would answer "1", so the nullopt shows that no dialog was
    // run at all.
    EXPECT_EQ(AskSelectionValue("Set selection to"), std::nullopt);

    // The owner may go first: the holder neither frees the form twice nor leaves it behind.
    auto owner = std::make_unique<QWidget>();
    {
        SelectionEditorHolder holder(owner.get());
        // Qt deletes the form as a child of the owner. SelForm() has to turn null at once, while
        // the holder is still alive, and the holder's own end must then find nothing left to
        // delete.
        owner.reset();
        EXPECT_EQ(SelForm(), nullptr);
    }
}

TEST(TDutyCycleForm, OpensOnHalfAnInjectionWhateverWasStored)
{
    qyr::tests::TestFolder folder("dutycycle");
    const char* old = std::getenv("QYR_REGISTRY");
    // Copied now because setenv may invalidate the pointer that getenv returned. Later on, old is
    // only tested for null, which tells a variable that was unset from one that was empty.
    const std::string oldValue = old ? old : "";
    setenv("QYR_REGISTRY", (folder.Path() / "registry.db").c_str(), 1);
    {
        qyr::model::RegFunc reg(qyr::model::BaseKey);
        // 2 is the code of BankedButton, so a form that opened on the stored value would have that
        // button checked and Code() at 2 instead of 0.
        int banked = 2;
        ASSERT_TRUE(reg.ReadWriteInteger("Defaults", "DutyCycleDefault", true, &banked));
    }

    TDutyCycleForm form;
    EXPECT_EQ(Text(form.windowTitle()), "Duty Cycle");
    EXPECT_GE(form.width(), 257);
    EXPECT_GE(form.height(), 150);
    form.show();
    // Widths are settled only once the layout has run; without this the comparison with the size
    // hint could use a width from before it.
    form.layout()->activate();
    EXPECT_GE(form.SeqButton->width(), form.SeqButton->sizeHint().width()) << "text cut";
    form.hide();
    EXPECT_EQ(Text(form.GroupBox1->title()), "Injections per engine revolution");
    EXPECT_EQ(Text(form.SeqButton->text()), "1&/2 (e.g. sequential 4 cylinder 4 stroke)");
    EXPECT_EQ(form.SeqButton->font().pixelSize(), 12);
    EXPECT_TRUE(form.SeqButton->isChecked());
    EXPECT_FALSE(form.BankedButton->isChecked());
    EXPECT_EQ(form.Code(), 0);
    EXPECT_TRUE(form.Button1->isDefault());

    ClickWhenShown(form, "Button2");
    EXPECT_EQ(ui::ExecModal(form), ui::mrCancel);
    WriteScreenshot(form, "TDutyCycleForm");

    old ? setenv("QYR_REGISTRY", oldValue.c_str(), 1) : unsetenv("QYR_REGISTRY");
}

// The last case picks BankedButton and cancels: the answer must be nullopt, not the 2 that the
// same button gives with OK.
TEST(TDutyCycleForm, AnswersTheEnginesQuestionByScript)
{
    Dialogs dialogs;
    const struct
    {
        const char* button;
        int result;
        std::optional<int> code;
    } cases[] = {
        {"SeqButton", ui::mrOk, 0},
        {"PairedButton", ui::mrOk, 1},
        {"BankedButton", ui::mrOk, 2},
        {"BankedButton", ui::mrCancel, std::nullopt},
    };
    for (const auto& c : cases) {
        bool seenSeq = false;
        TDutyCycleForm* running = nullptr;
        ScriptedModal script([&](QDialog& d) {
            auto& form = static_cast<TDutyCycleForm&>(d);
            // DutyCycleForm() points to the form only while its question is open, so it is read
            // inside the script and expected to be null afterwards.
            running = DutyCycleForm();
            seenSeq = form.SeqButton->isChecked();
            form.findChild<QRadioButton*>(c.button)->setChecked(true);
            return c.result;
        });
        EXPECT_EQ(AskInjectionsPerRevolution(), c.code) << c.button;
        // Each pass after the first follows one that may have checked another button. The third,
        // for example, comes after PairedButton and must still open on SeqButton.
        EXPECT_TRUE(seenSeq) << "made anew for each use";
        EXPECT_NE(running, nullptr);
        EXPECT_EQ(DutyCycleForm(), nullptr);
    }
}

TEST(TFuelModForm, ShowsTheRatingsAndRecalibratesOnOk)
{
    MessageRecorder boxes;
    writes::Calibration cal;
    // Two by two byte cells from address 0, so the map is exactly the bytes 0 to 3 that the loop
    // below fills with 100.
    cal.AddMap("Fuel", writes::Byte(0, 0), 2, 2);
    cal.Image();
    for (int i = 0; i < 4; ++i)
        cal.SetByte(i, 100);

    TFuelModForm form(CurrentCalibration(), *cal.d, editfixture::ServicesContext().host);
    EXPECT_EQ(Text(form.windowTitle()), "Injector Changes");
    EXPECT_EQ(Text(form.GroupBox1->title()), "Old Injectors rated at:");
    EXPECT_EQ(Text(form.GroupBox2->title()), "New Injectors rated at:");
    EXPECT_EQ(Text(form.ThroughputEdit->text()), "0");
    EXPECT_EQ(Text(form.ThroughputCombo->currentText()), "cc/min");
    EXPECT_EQ(Text(form.NewPressureCombo->currentText()), "lb/ft2");
    EXPECT_EQ(form.PressureCombo->count(), 4);
    EXPECT_EQ(Text(form.NewThroughputCombo->itemText(2)), "lb/hr");
    EXPECT_EQ(Text(form.Button2->text()), "Ok");
    EXPECT_EQ(Text(form.FuelModForm->text()), "Cancel");

    // Zeros: the message naming the first rating of 0, nothing written, the window stays.
    form.Button2Click();
    // All four ratings are 0 here, yet a single message appears, because the check stops at the
    // first one it finds.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"\"0\" is no old injectors' flow: a rating "
                                                      "must be a number above 0. Nothing was "
                                                      "written."});
    // Still 0, so the handler has not closed the form with mrOk.
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(cal.ByteAt(0), 100);

    // The entries are the shared numeric edit: typing keeps digits, '-' and '.', and a text
    // that is no number is refused with the reason before anything is scaled, the text kept to
    // be mended.
    for (auto* edit :
         {form.ThroughputEdit, form.PressureEdit, form.NewThroughputEdit, form.NewPressureEdit})
        EXPECT_EQ(edit->EditType(), qyr::components::etFloat);
    // setText bypasses the key filter, which would have refused these letters. The other three
    // entries are made valid below, so this one alone stops the recalibration.
    form.NewThroughputEdit->setText("abc");
    form.ThroughputEdit->setText("440");
    form.PressureEdit->setText("3");
    form.NewPressureEdit->setText("3");
    // Drops the message about the zero rating, so that the count below is of the new one only.
    boxes.Clear();
    form.Button2Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "\"abc\" is no number: type a number, with a point (.) "
                                     "before any decimals. Nothing was written.");
    EXPECT_EQ(Text(form.NewThroughputEdit->text()), "abc");
    EXPECT_EQ(cal.ByteAt(0), 100);
    form.NewThroughputEdit->clear();
    // A letter is refused with a word, and the digits after it with it: 8x80 is not 880.
    QTest::keyClicks(form.NewThroughputEdit, "8x80.");
    EXPECT_EQ(Text(form.NewThroughputEdit->text()), "8");
    EXPECT_FALSE(form.NewThroughputEdit->RefusedEntry().isEmpty());
    // Clearing the box also ends the refusal: the digits typed next are accepted again, and the
    // point at the end is kept while typing.
    form.NewThroughputEdit->clear();
    QTest::keyClicks(form.NewThroughputEdit, "880.");
    EXPECT_EQ(Text(form.NewThroughputEdit->text()), "880.");

    // Old and new pressure are equal, so the flow alone decides the scaling checked further down.
    form.PressureEdit->setText("3000");
    form.NewPressureEdit->setText("3000");
    EXPECT_EQ(form.OldRating().flow, 440);
    EXPECT_EQ(form.NewRating().flow, 880);
    // The text was "880." before the ratings were read; reading them leaves it as the plain
    // number.
    EXPECT_EQ(Text(form.NewThroughputEdit->text()), "880");
    EXPECT_EQ(form.NewRating().pressure, 3000);
    EXPECT_EQ(form.NewRating().pressureUnit, DefaultPressureUnit);
    WriteScreenshot(form, "TFuelModForm");

    // Through the seam as the engine runs it: OK recalibrates and closes the window.
    ScriptedModal script([](QDialog& d) {
        static_cast<TFuelModForm&>(d).Button2Click();
        // Passes on what the handler set, so a refused entry would come back as 0 and fail the
        // expectation of mrOk.
        return d.result();
    });
    EXPECT_EQ(ui::ExecModal(form), ui::mrOk);
    // Twice the flow needs half the value: 100 * 440 / 880 = 50, with a pressure factor of 1.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cal.ByteAt(i), 50) << i;
    EXPECT_NE(cal.Image().Notes().find("Injector size changed from 440 cc/min to 880 cc/min"),
              std::string::npos);
}

TEST(TFuelModForm, OpensForTheEngineThroughTheInstalledPrompts)
{
    // Not used by name, but it has to live through the test: while it exists, the engine's
    // questions are answered by the dialogs.
    Dialogs dialogs;
    writes::Calibration cal;
    cal.AddMap("Fuel", writes::Byte(0, 0), 2, 2);
    bool ran = false;
    // Turns null when the form is deleted, where a plain pointer would dangle. It is also null if
    // no form ever opened, which is why ran is checked as well.
    QPointer<QDialog> running;
    ScriptedModal script([&](QDialog& d) {
        auto& form = static_cast<TFuelModForm&>(d);
        running = &form;
        ran = true;
        EXPECT_EQ(Text(form.windowTitle()), "Injector Changes");
        return int(ui::mrCancel);
    });
    OpenInjectorChanges(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(running.isNull()) << "freed when it closes";
}

TEST(TFuelModForm, CancelChangesNothing)
{
    MessageRecorder boxes;
    writes::Calibration cal;
    cal.AddMap("Fuel", writes::Byte(0, 0), 2, 2);
    cal.Image();
    cal.SetByte(0, 100);
    TFuelModForm form(CurrentCalibration(), *cal.d, editfixture::ServicesContext().host);
    // These are valid ratings that would halve the cell to 50 on OK, so the 100 found at the end
    // is due to the Cancel.
    form.ThroughputEdit->setText("440");
    form.NewThroughputEdit->setText("880");
    form.PressureEdit->setText("3");
    form.NewPressureEdit->setText("3");
    // FuelModForm is the object name of the Cancel button here, not of the form.
    ClickWhenShown(form, "FuelModForm");
    EXPECT_EQ(ui::ExecModal(form), ui::mrCancel);
    EXPECT_EQ(cal.ByteAt(0), 100);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A checked question's dialog stays open over an answer its check refuses, the reason in a box
// and the text selected, so the user retypes there; an answer it takes closes it. The prompt is
// shown whole, over the value line and in a dialog wide enough for its title.
TEST(TSelForm, StaysOpenOverARefusedAnswerForTheUserToRetype)
{
    Dialogs dialogs;
    MessageRecorder boxes;
    TSelForm& form = dialogs.selForm;
    bool openAfterRefusal = false;
    bool selectedAfterRefusal = false;
    // Queued before the question is asked, since AskCheckedSelectionValue returns only when the
    // dialog has closed. The recorder answers the refusal's message inside the click, so the state
    // of the form can be read straight after it.
    QTimer::singleShot(0, &form, [&] {
        form.Edit1->setText("300");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
        openAfterRefusal = form.isVisible();
        selectedAfterRefusal = form.Edit1->selectedText() == "300";
        // The second answer waits for another turn of the dialog's loop, which runs only if the
        // refusal left the dialog open.
        QTimer::singleShot(0, &form, [&] {
            form.Edit1->setText("7");
            QTest::mouseClick(form.OkButton, Qt::LeftButton);
        });
    });
    std::vector<std::string> checked;
    const std::optional<std::string> answer = AskCheckedSelectionValue(
        std::string(PercentPrompt), std::string("100"),
        [&](const std::string& text) -> std::optional<std::string> {
            // The check returns the reason for a refusal, or nullopt to accept. It must run once
            // for each OK, in order, which gives 300 and then 7.
            checked.push_back(text);
            if (text == "300")
                return std::string("300 is out of range. Nothing was written.");
            return std::nullopt;
        });
    EXPECT_EQ(answer, "7");
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_TRUE(selectedAfterRefusal);
    EXPECT_EQ(checked, (std::vector<std::string>{"300", "7"}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"300 is out of range. Nothing was written."});
    EXPECT_FALSE(form.isVisible());
    // The prompt whole: over the value line, and the title's width.
    EXPECT_EQ(Text(form.GroupBox1->title()), std::string(PercentPrompt));
    // The width is measured in bold, as title bars often draw their text that way and it then
    // takes more room.
    QFont bold = form.font();
    bold.setBold(true);
    EXPECT_GE(form.width(), QFontMetrics(bold).horizontalAdvance(form.windowTitle()));
    EXPECT_TRUE(form.grab().save(QDir::current().filePath("TSelFormPercent.png")));

    // Cancel after a refusal gives nothing.
    QTimer::singleShot(0, &form, [&] {
        form.Edit1->setText("300");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
        QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.CancelButton, Qt::LeftButton); });
    });
    // This check refuses every text, so only the Cancel can end the dialog, and the refused 300
    // must not come back as the answer.
    EXPECT_EQ(AskCheckedSelectionValue(
                  "Set selection to", {},
                  [](const std::string&) { return std::optional<std::string>("No."); }),
              std::nullopt);
}
