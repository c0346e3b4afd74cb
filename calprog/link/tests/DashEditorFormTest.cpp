// The dash editor and its properties dialog offscreen, driven through their handlers and the
// dialog seam.
#include "calprog/link/DashEditorForm.h"
#include "calprog/link/DashInfoWnd.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/link/tests/DashTestSupport.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/tests/TestServices.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using qyr::ui::test::WriteScreenshot;

using namespace qyr::link;
using qyr::os::MsgAnswer;

namespace {

// Answers every modal form run through the seam while it lives.
struct ModalAnswers
{
    // SetModalHook returns the hook it replaces, and the destructor puts that one back. Objects
    // that overlap must therefore end in reverse order, as local variables do.
    explicit ModalAnswers(qyr::ui::ModalHook hook)
        : previous(qyr::ui::SetModalHook(std::move(hook)))
    {}
    ~ModalAnswers() { qyr::ui::SetModalHook(std::move(previous)); }
    qyr::ui::ModalHook previous;
};

// Answers every file dialog with one path while it lives.
struct FileAnswer
{
    // The path is captured by value because the hook is called long after this constructor has
    // returned.
    explicit FileAnswer(QString path)
        : previous(qyr::ui::SetFileDialogHook(
              [path](qyr::ui::FileDialog&, QFileDialog&) { return std::optional<QString>(path); }))
    {}
    ~FileAnswer() { qyr::ui::SetFileDialogHook(std::move(previous)); }
    qyr::ui::FileDialogHook previous;
};

// Tests call the form's mouse and menu handlers directly. Message boxes go to the recorder, while
// file, colour and properties dialogs are answered by hooks that a test sets for itself.
class TDashEditFormTest : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    void SetUp() override
    {
        form.show();
        form.resize(640, 480);
    }

    // Hovers inside element i away from its edges, then presses and releases there.
    void Click(int i, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const auto& f = form.List().Element(i)->fields;
        // The hover has to come first, since a press on an element that was not hovered is
        // ignored. The middle is clear of the edges that resize, and releasing at the same point
        // moves nothing.
        form.ElementMouseMove(i, f.width / 2, f.height / 2);
        form.ElementMouseDown(i, Qt::LeftButton, modifiers, f.width / 2, f.height / 2);
        form.ElementMouseUp(i, Qt::LeftButton, f.width / 2, f.height / 2);
    }
    // The tool has to be chosen anew for each element because placing one resets it to the
    // pointer. New elements go to the end of the list, so tests number them in the order they are
    // placed.
    void Place(void (TDashEditForm::*tool)(), int x, int y)
    {
        (form.*tool)();
        form.FormMouseDown(Qt::LeftButton, Qt::NoModifier, x, y);
        form.FormMouseUp(Qt::LeftButton, x, y);
    }

    // The form takes the current calibration when it is built, so the definition must be declared
    // before it. Members are destroyed in reverse order, which takes the form down while the
    // definition and the recorder still exist.
    dashtest::CurrentDefinition definition;
    qyr::os::MessageRecorder boxes;
    TDashEditForm form{qyr::model::CurrentCalibration()};
};

} // namespace

// A tool serves for a single press: it places the element with its top left corner at the pointer,
// marks the dash as changed and returns to tool 0, the pointer. A press without a tool leaves the
// dash empty and still saved.
TEST_F(TDashEditFormTest, PlacesOneElementPerToolChoice)
{
    EXPECT_EQ(form.windowTitle(), "Dash Editor");
    form.FormMouseDown(Qt::LeftButton, Qt::NoModifier, 20, 20);
    EXPECT_EQ(form.List().Count(), 0) << "no tool chosen";
    EXPECT_TRUE(form.Saved());

    form.ToolButton(Value)->click();
    EXPECT_EQ(form.Tool(), Value);
    form.FormMouseDown(Qt::LeftButton, Qt::NoModifier, 20, 30);
    form.FormMouseUp(Qt::LeftButton, 20, 30);
    ASSERT_EQ(form.List().Count(), 1);
    EXPECT_EQ(form.List().Element(0)->fields.type, Value);
    EXPECT_EQ(form.Image(0)->geometry(), QRect(20, 30, 100, 25));
    EXPECT_EQ(form.Tool(), 0);
    EXPECT_TRUE(form.ToolButton(0)->isChecked());
    EXPECT_FALSE(form.Saved());

    form.FormMouseDown(Qt::LeftButton, Qt::NoModifier, 200, 200);
    EXPECT_EQ(form.List().Count(), 1) << "the tool went back to the pointer";

    // The Insert menu presses the tool's button too.
    form.Circulartacho1Click();
    EXPECT_TRUE(form.ToolButton(CircularTacho)->isChecked());
}

// A plain click replaces the selection and a click with Ctrl extends it. Delete then removes two
// elements that are not neighbours, so the list has to cope with indexes shifting while it removes
// them.
TEST_F(TDashEditFormTest, CtrlClickAddsToTheSelectionAndDeleteRemovesAllSelected)
{
    Place(&TDashEditForm::Text1Click, 10, 10);
    Place(&TDashEditForm::Value1Click, 10, 100);
    Place(&TDashEditForm::Limitmarks1Click, 10, 200);
    Click(0);
    Click(2, Qt::ControlModifier);
    EXPECT_TRUE(form.List().Element(0)->selected);
    EXPECT_FALSE(form.List().Element(1)->selected);
    EXPECT_TRUE(form.List().Element(2)->selected);
    Click(1);
    EXPECT_FALSE(form.List().Element(0)->selected) << "a click without Ctrl selects one";
    Click(0);
    Click(2, Qt::ControlModifier);

    QTest::keyClick(&form, Qt::Key_Delete);
    ASSERT_EQ(form.List().Count(), 1);
    EXPECT_EQ(form.List().Element(1 - 1)->fields.type, Value);
    // The handlers take an element's index, so the remaining image must be renumbered from 1 to 0
    // along with the list.
    EXPECT_EQ(form.Image(0)->Tag, 0);
    // Counts the image widgets under the panel, so a deleted element must take its widget with it.
    EXPECT_EQ(form.Panel()->findChildren<TDashImage*>().size(), 1);
}

// The bottom edge stays fixed while the top is dragged. It lies at 50 + 100 = 150, so once the
// height stops at 21 the element's y is 150 - 21 = 129, however far down the pointer goes.
TEST_F(TDashEditFormTest, DraggingTheTopEdgeDownStopsAt21Pixels)
{
    Place(&TDashEditForm::N1Click, 50, 50); // 70 x 100
    // A press without a hover before it is no press on the element.
    form.ElementMouseDown(0, Qt::LeftButton, Qt::NoModifier, 30, 3);
    // Would change the height if the press above had begun a drag.
    form.ElementMouseMove(0, 30, 60);
    EXPECT_EQ(form.List().Element(0)->fields.height, 100);

    // Hovering 3 pixels below the top picks the resize, which the cursor shows before the button
    // is pressed.
    form.ElementMouseMove(0, 30, 3);
    EXPECT_EQ(form.Image(0)->cursor().shape(), Qt::SizeVerCursor);
    form.ElementMouseDown(0, Qt::LeftButton, Qt::NoModifier, 30, 3);
    form.ElementMouseMove(0, 30, 79);
    form.ElementMouseMove(0, 30, 15);
    form.ElementMouseUp(0, Qt::LeftButton, 30, 300);
    const auto& f = form.List().Element(0)->fields;
    EXPECT_EQ(f.height, 21);
    EXPECT_EQ(f.y, 129);
    EXPECT_EQ(form.Image(0)->geometry(), QRect(50, 129, 70, 21));

    // A drag from the middle moves it.
    form.ElementMouseMove(0, 35, 10);
    form.ElementMouseDown(0, Qt::LeftButton, Qt::NoModifier, 35, 10);
    // The release alone carries the move, with no mouse move before it: 45 - 35 = 10 across and 15
    // - 10 = 5 down take 50, 129 to 60, 134.
    form.ElementMouseUp(0, Qt::LeftButton, 45, 15);
    EXPECT_EQ(form.Image(0)->pos(), QPoint(60, 134));
}

TEST_F(TDashEditFormTest, TheDashColoursComeFromTheColourDialog)
{
    Place(&TDashEditForm::Text1Click, 10, 10);
    form.FormMouseMove(300, 300);
    // The hook stands for the user: it sets the colour in the dialog and returns mrOk, and the
    // form then reads the colour back from the dialog.
    ModalAnswers answer([](QDialog& d) {
        if (auto* c = qobject_cast<QColorDialog*>(&d))
            c->setCurrentColor(QColor(0, 0, 255));
        return int(qyr::ui::mrOk);
    });
    form.Backgroundcolour1Click();
    EXPECT_EQ(form.List().background, DashBlue);
    EXPECT_EQ(form.Panel()->palette().color(QPalette::Window), QColor(0, 0, 255));
    // This handler sets the warning colour; the panel's background belongs to the one above.
    form.Screencolour1Click();
    EXPECT_EQ(form.List().warningColour, DashBlue);
}

TEST_F(TDashEditFormTest, NewAsksToSaveChangesAndEmptiesTheDash)
{
    Place(&TDashEditForm::Text1Click, 10, 10);
    // The answer has to be given beforehand, because the box opens and closes inside New2Click. No
    // means the changes are dropped, so the dash is emptied and counts as saved.
    boxes.Answer(MsgAnswer::No);
    form.New2Click();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to dash?"});
    EXPECT_EQ(form.List().Count(), 0);
    EXPECT_TRUE(form.Saved());
    form.New2Click();
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "nothing changed: no question";
}

TEST_F(TDashEditFormTest, ASaveReloadsTheOpenDashWindowOfThatFile)
{
    // Counts the calls to Reload and returns whatever definition and name the test has set.
    struct Window : qyr::model::DashWindow
    {
        const qyr::model::Ini<qyr::model::Stdcom>* Definition() const override { return def; }
        void Close() override {}
        std::string DashName() const override { return name; }
        void Reload() override { ++reloads; }
        const qyr::model::Ini<qyr::model::Stdcom>* def = nullptr;
        std::string name;
        int reloads = 0;
    };
    // The fixture's definition is the current calibration's.
    auto* current = qyr::model::CurrentIni();
    ASSERT_TRUE(current);
    // A second editor, separate from the fixture's, with its callbacks set by the test.
    TDashEditForm editor(qyr::model::CurrentCalibration());
    editor.CalibrationLoaded = [] { return true; };
    std::string folder;
    editor.SetDashFolder = [&](const std::string& f) { folder = f; };

    QTemporaryDir dir;
    // The dialog will answer gauges.dsh. The save puts DASHTEST.01.02 before the extension, and
    // open windows are matched by that full name.
    const std::string saved = dir.filePath("gauges.DASHTEST.01.02.dsh").toStdString();
    Window shown, other;
    // Both windows share the definition and differ in name alone, so a reload of the second would
    // mean that the name was not compared.
    shown.def = other.def = current;
    shown.name = saved;
    other.name = dir.filePath("other.DASHTEST.01.02.dsh").toStdString();
    // Declared after the windows, so the registrations are destroyed before the windows they point
    // to.
    qyr::model::ViewRegistration<qyr::model::DashWindow> a(qyr::model::DashForms(), &shown);
    qyr::model::ViewRegistration<qyr::model::DashWindow> b(qyr::model::DashForms(), &other);

    editor.Value1Click();
    editor.FormMouseDown(Qt::LeftButton, Qt::NoModifier, 5, 5);
    FileAnswer file(dir.filePath("gauges.dsh"));
    editor.SaveAs1Click();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(saved)));
    EXPECT_EQ(shown.reloads, 1);
    EXPECT_EQ(other.reloads, 0);
    EXPECT_TRUE(editor.Saved());
    // The callback receives the folder without the file name.
    EXPECT_EQ(folder, dir.path().toStdString());
    EXPECT_TRUE(boxes.Boxes().empty());

    TDispList back;
    // Reads the file back into a separate list, which shows that the saved dash can be loaded and
    // holds the placed element.
    ASSERT_TRUE(LoadDash(back, saved, current->ParamCount()));
    EXPECT_EQ(back.Count(), 1);
}

// The dialog answers mine.dsh, which is saved as mine.DASHTEST.01.02.dsh, and a folder already has
// that name. The box must name the full file, and the dash must stay in the editor marked as
// changed, so the user can try again elsewhere.
TEST_F(TDashEditFormTest, AFailedSaveShowsWhyAndKeepsTheChangedDash)
{
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // A folder in the way of the file stops the save even for a user who may write anywhere.
    ASSERT_TRUE(QDir().mkpath(locked + "/mine.DASHTEST.01.02.dsh"));
    // Comes after the inner folder is made, as nothing more can be created in it by an ordinary
    // user once it is read-only.
    ASSERT_EQ(chmod(locked.toLocal8Bit().constData(), 0555), 0);

    Place(&TDashEditForm::Text1Click, 10, 10);
    FileAnswer file(locked + "/mine.dsh");
    form.SaveAs1Click();
    // Restored before the checks, because a failed ASSERT leaves the test and QTemporaryDir could
    // then not empty a read-only folder.
    chmod(locked.toLocal8Bit().constData(), 0755);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_NE(boxes.Boxes()[0].text.find("mine.DASHTEST.01.02.dsh"), std::string::npos);
    EXPECT_FALSE(form.Saved());
    EXPECT_EQ(form.List().Count(), 1);
    // Lists plain files only, so the blocking folder is not counted but a partly written file
    // would be.
    EXPECT_EQ(QDir(locked).entryList(QDir::Files).size(), 0) << "no half file left";
}

TEST_F(TDashEditFormTest, OpenReadsASavedDashIntoThePanel)
{
    QTemporaryDir dir;
    Place(&TDashEditForm::Bartacho1Click, 40, 40);
    std::string saved;
    // Saves without a dialog and returns in saved the name actually used, which is the one to open
    // later.
    ASSERT_TRUE(form.SaveDash(dir.filePath("a.dsh").toStdString(), &saved));
    // Lets New2Click empty the form if it asks about saving. The recorded box is then cleared.
    boxes.Answer(MsgAnswer::No);
    form.New2Click();
    boxes.Clear();
    FileAnswer file(QString::fromStdString(saved));
    form.Open1Click();
    ASSERT_EQ(form.List().Count(), 1);
    EXPECT_EQ(form.List().Element(0)->fields.type, BarTacho);
    EXPECT_TRUE(form.Saved());
    // These two elements come after the checks and just fill the screenshot.
    Place(&TDashEditForm::Circulartacho1Click, 320, 100);
    Place(&TDashEditForm::Value1Click, 40, 250);
    WriteScreenshot(form, "dash_editor");
}

namespace {

// The properties dialog on one element, without running it.
struct Properties
{
    // Members are built in the order they are declared, not in the order written here: ini first,
    // then element, then info, which takes pointers to both.
    explicit Properties(DashElementRecord r) : element(r), info(&element, nullptr, ini.get()) {}
    // Setting the text does not store it in the element. It stays pending until the field's Exit
    // handler or FormCloseQuery reads it.
    void Type(const char* field, const QString& text)
    {
        auto* edit = info.findChild<QLineEdit*>(field);
        ASSERT_TRUE(edit) << field;
        edit->setText(text);
    }
    QString Text(const char* field) { return info.findChild<QLineEdit*>(field)->text(); }

    std::unique_ptr<qyr::model::Ini<qyr::model::Stdcom>> ini = dashtest::Definition();
    TDisplay element;
    TDashInfoForm info;
};

} // namespace

// A null message means the dialog may close. Blocks of 0.05 on 0 to 10 make 200, too many for a
// bar but accepted for a circular tacho. A tick of 2.5 is no whole multiple of a block of 1. For
// limit marks the block size is the number of boxes, so 20 passes and 21 does not, and the minimum
// is the step between boxes.
TEST(TDashInfoForm, ClosingRunsTheChecksOnWhatWasTyped)
{
    qyr::services::TestServices services{"Qyr Pro"};
    const struct
    {
        int32_t type;
        const char *max, *min, *block, *tick, *message;
    } cases[] = {
        {SquareBarVertical, "10", "0", "0.05", "1", "Too many blocks -- increase the block size"},
        {BarTacho, "10", "0", "0.05", "1", "Too many blocks -- increase the block size"},
        {CircularTacho, "10", "0", "0.05", "1", nullptr},
        {BarTacho, "10", "0", "1", "2.5", "Tick size must be integer scalar of block size"},
        {LimitMarks, "0", "5", "21", "1", "Limit box has maximum of 20 blocks"},
        {LimitMarks, "0", "0", "5", "1", "Block offset must be positive"},
        {LimitMarks, "0", "5", "20", "1", nullptr},
        {SquareBarVertical, "10", "10", "1", "1",
         "Block maximum must be greater than block miniumum"},
    };
    for (const auto& c : cases) {
        // A new recorder for each case, so the count of one box is not mixed with earlier cases.
        qyr::os::MessageRecorder boxes;
        Properties p(DefaultDashElement(DashElementType(c.type)));
        p.Type("BlockMax", c.max);
        p.Type("BlockMin", c.min);
        p.Type("BlockSize", c.block);
        p.Type("TickSize", c.tick);
        const bool closes = p.info.FormCloseQuery();
        EXPECT_EQ(closes, c.message == nullptr) << c.type << " " << c.block;
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
        }
        // Holds for refused cases too: the element takes the values first and the checks run on
        // them afterwards.
        EXPECT_EQ(p.element.fields.blockSize, std::stof(c.block)) << "typed values are taken";
    }
}

// Bad input is handled by field: a title is cut to 59 characters, text that is no number brings a
// message and the old value back, a font size of 300 becomes 100, and an empty limit means
// NoLimit. The edit box is brought into line with what was stored.
TEST(TDashInfoForm, FieldsTakeTheirRules)
{
    qyr::os::MessageRecorder boxes;
    DashElementRecord r = DefaultDashElement(BarTacho);
    r.param = 1;
    r.upperLimit = NoLimit;
    Properties p(r);
    EXPECT_EQ(p.info.windowTitle(), "Dial Editor");
    EXPECT_EQ(p.Text("UpperLimit"), "");
    // isHidden is used because the dialog is not shown: isVisible would be false for its whole
    // content, while isHidden tells whether the field itself was hidden.
    EXPECT_FALSE(p.info.findChild<QLineEdit*>("TickSize")->isHidden());

    p.Type("Title", QString(61, 'x'));
    p.info.TitleExit();
    EXPECT_EQ(p.element.fields.title, std::string(59, 'x'));
    EXPECT_EQ(p.Text("Title"), QString(59, 'x'));

    p.Type("BlockMax", "abc");
    p.info.BlockMaxExit();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "'abc' is not a valid floating point value");
    EXPECT_EQ(p.element.fields.blockMax, 10.0f);
    EXPECT_EQ(p.Text("BlockMax"), "10");

    p.Type("FontSize", "300");
    p.Type("LowerLimit", "-2.5");
    p.Type("UpperLimit", "");
    EXPECT_TRUE(p.info.FormCloseQuery()) << "pending edits are taken on close";
    EXPECT_EQ(p.element.fields.fontSize, 100);
    EXPECT_EQ(p.element.fields.lowerLimit, -2.5f);
    EXPECT_EQ(p.element.fields.upperLimit, NoLimit);

    Properties limits(DefaultDashElement(LimitMarks));
    EXPECT_TRUE(limits.info.findChild<QLineEdit*>("TickSize")->isHidden());
}

// The fill of a circular tacho is stored as the needle colour XOR the background. The dialog must
// undo this to show the colour and redo it on closing, or opening and accepting it would change
// the needle.
TEST_F(TDashEditFormTest, PropertiesOfACircularTachoKeepItsStoredFill)
{
    Place(&TDashEditForm::Circulartacho1Click, 10, 10);
    auto& f = form.List().Element(0)->fields;
    const int32_t stored = f.fill;
    int32_t shown = -1;
    int runs = 0;
    ModalAnswers answer([&](QDialog& d) {
        // Any other dialog is cancelled and not counted in runs.
        auto* info = dynamic_cast<TDashInfoForm*>(&d);
        if (!info)
            return int(qyr::ui::mrCancel);
        ++runs;
        EXPECT_EQ(DashInfoForm(), info);
        shown = info->ShownFill();
        WriteScreenshot(*info, "dash_info");
        // done sets the result without the dialog having run, and that result is what the caller
        // receives.
        info->done(qyr::ui::mrOk);
        return info->result();
    });
    form.ElementMouseMove(0, 100, 100);
    // The right press opens the dialog inside this call, so the hook has finished by the next
    // line. The hover before it is needed as for a left press.
    form.ElementMouseDown(0, Qt::RightButton, Qt::NoModifier, 100, 100);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(shown, stored ^ f.background) << "the dialog shows the needle colour";
    EXPECT_EQ(f.fill, stored);
    EXPECT_EQ(DashInfoForm(), nullptr);
    EXPECT_FALSE(form.Saved());

    // A needle colour chosen in the dialog is stored XOR the background.
    DashElementRecord r = DefaultDashElement(CircularTacho);
    Properties p(r);
    // Takes over from the first hook until the end of the test. It is destroyed first and puts the
    // earlier one back.
    ModalAnswers colour([](QDialog& d) {
        if (auto* c = qobject_cast<QColorDialog*>(&d))
            c->setCurrentColor(QColor(0x12, 0x34, 0x56));
        return int(qyr::ui::mrOk);
    });
    p.info.FlShapeMouseUp();
    EXPECT_EQ(p.element.fields.fill, r.fill) << "held while the dialog is open";
    ASSERT_TRUE(p.info.FormCloseQuery());
    // The chosen red 0x12, green 0x34 and blue 0x56 are packed with blue on top, giving 0x563412,
    // before the XOR. The fill is written on closing, so the background used is the one the
    // element has then.
    EXPECT_EQ(p.element.fields.fill, 0x563412 ^ r.background);
}
