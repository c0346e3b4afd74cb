#include "calprog/setup/TOptionForm.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/SetupDrawing.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/UserInputHold.h"
#include "platform/ui/testsupport/KeyBurst.h"
#include "testsupport/TestFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using qyr::setup::TOptionForm;

namespace {

// A region of 0x40 bytes; its name is a 20-byte field, padded with zeros.
std::unique_ptr<Region<Stdcom>> NamedRegion(const Stdcom& start, const std::string& name)
{
    char field[20] = {};
    name.copy(field, sizeof field);
    return std::make_unique<Region<Stdcom>>(0x40, start, fixture::Byte(0, 0), field, 0);
}

// A settings store of the test's own for its lifetime.
class TempRegistry
{
public:
    TempRegistry()
    {
        char folder[] = "/tmp/optionform-XXXXXX";
        path = mkdtemp(folder);
        if (const char* old = std::getenv("QYR_REGISTRY"))
            previous = old;
        setenv("QYR_REGISTRY", (path + "/registry.db").c_str(), 1);
    }
    ~TempRegistry()
    {
        previous.empty() ? unsetenv("QYR_REGISTRY") : setenv("QYR_REGISTRY", previous.c_str(), 1);
        qyr::tests::RemoveTestFolder(path);
    }

private:
    std::string path;
    std::string previous;
};

// The main window as the option window sees it: it logs each CalibrationChanged with what the
// link and the views had seen by then.
class RecordingHost : public qyr::editors::EditorHost
{
public:
    RecordingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override
    {
        log.push_back("CalibrationChanged");
        if (pumpHeld) {
            // As the wait for the link online: events pumped, the user's input held back.
            qyr::ui::UserInputHold hold(nullptr);
            QCoreApplication::processEvents();
        }
        if (auto* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return loaded;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    writes::CallLog log;
    bool loaded = true;
    bool pumpHeld = false;

private:
    qyr::model::ViewRegistration<qyr::editors::EditorHost> entry_;
};

// An option window beside the tested one, logging the refreshes OptionChanged sends.
struct OptionRec : writes::Recorder, OptionView
{
    OptionRec(writes::CallLog& log) : Recorder(log, "Rec"), entry(OptionForms(), this) {}
    void RefreshOption(int i) override { Record("RefreshOption", i); }
    void RefreshUserScaled() override {}
    ViewRegistration<OptionView> entry;
};

enum Opt
{
    Numeric,
    Hex,
    OnOff,
    Enumerated,
    Channel,
    ReadOnly
};

// Six options in two regions: "Engine" (0x00..0x3F) holds the numeric, hex and channel
// options, "Outputs" (0x40..0x7F) the on/off bit, the enumerated and the read-only one.
struct TOptionFormFixture : ::testing::Test
{
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services;

    TOptionFormFixture()
    {
        Ini<Stdcom>& d = *cal.d;
        d.SetRegionCount(2);
        d.SetRegion(0, NamedRegion(fixture::Byte(0, 0), "Engine"));
        d.SetRegion(1, NamedRegion(fixture::Byte(0, 0x40), "Outputs"));
        Add("Idle speed", fixture::Byte(0, 0x10), [](ComConst<Stdcom>&) {});
        Add("Ign address", fixture::Word(0, 0x12), [](ComConst<Stdcom>& c) { c.DisplayBase = 1; });
        Add("Output 3", fixture::Byte(0, 0x44), [](ComConst<Stdcom>& c) {
            c.BitField = 1;
            c.Mask = 0x04;
        });
        auto& mode =
            Add("Mode", fixture::Byte(0, 0x45), [](ComConst<Stdcom>& c) { c.OptionListIndex = 0; });
        auto list = std::make_unique<OptionList>();
        list->Add("Off", 0);
        list->Add("Closed loop", 1);
        list->Add("Open loop", 2);
        d.SetOptionListCount(1);
        d.SetOptionList(0, std::move(list));
        mode.SetOptionList(d.GetOptionList(0));
        Add("Channel", fixture::Word(0, 0x20), [](ComConst<Stdcom>& c) { c.ParamCode = 1; });
        Add("Serial", fixture::Byte(0, 0x46), [](ComConst<Stdcom>& c) { c.ReadOnly = 1; });
        ParamConst<Stdcom> p;
        p.Com = fixture::Item("RPM", fixture::Byte(0x20, 0x34));
        d.SetParamCount(1);
        d.SetParam(0, std::make_unique<Param<Stdcom>>(p));
        cal.Image();
        Write(Numeric, 7);
        Write(Hex, 0x1F);
        OutputByte() = 0xF3; // bit 0x04 off, the others set
        Write(Channel, 0x1234);
        Write(ReadOnly, 9);
        cal.Image().GetUndo().EndStep();
    }
    ~TOptionFormFixture() override
    {
        qyr::setup::CloseOptionForms();
        // The closed windows go now, before the store's folder does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Option<Stdcom>& Add(const std::string& name, const Stdcom& at,
                        const std::function<void(ComConst<Stdcom>&)>& edit)
    {
        ComConst<Stdcom> c = fixture::Item(name, at);
        edit(c);
        return cal.AddOption(std::make_unique<Option<Stdcom>>(c));
    }
    // The byte of the on/off bit, 0x44 in the second region.
    uint8_t& OutputByte() { return cal.Image().RegionData(1)[4]; }
    void Write(int option, int raw)
    {
        cal.Image().WriteOption(*cal.d->GetOption(option), raw, option);
    }
    int Read(int option)
    {
        int raw = 0;
        cal.Image().ReadOption(*cal.d->GetOption(option), raw);
        return raw;
    }
    TOptionForm* Open(int group = -1)
    {
        auto* form = new TOptionForm(nullptr, qyr::model::CurrentCalibration(),
                                     qyr::services::SetupContextOf(qyr::services::Hosts()), group);
        form->resize(600, 700);
        form->show();
        return form;
    }
    int RowOf(TOptionForm& form, int option)
    {
        for (int r = 0; r < form.RowCount(); ++r)
            if (form.RowOption(r) == option)
                return r;
        return -1;
    }

    TempRegistry registry;
    writes::Calibration cal;
    qyr::os::MessageRecorder boxes;
    RecordingHost host;
};

} // namespace

TEST_F(TOptionFormFixture, ListsAllOptionsOrOneRegion)
{
    TOptionForm* all = Open();
    EXPECT_EQ(all->windowTitle(), "Options");
    ASSERT_EQ(all->RowCount(), 6);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(all->RowOption(r), r);
    EXPECT_EQ(all->RowOption(-1), -1);
    TOptionForm* outputs = Open(1);
    EXPECT_EQ(outputs->windowTitle(), "Options - Outputs");
    ASSERT_EQ(outputs->RowCount(), 3);
    EXPECT_EQ(outputs->RowOption(0), OnOff);
    EXPECT_EQ(outputs->RowOption(1), Enumerated);
    EXPECT_EQ(outputs->RowOption(2), ReadOnly);
    EXPECT_EQ(outputs->RegionIndex(), 1);
    // A region this definition lacks: empty, plain caption.
    TOptionForm* missing = Open(5);
    EXPECT_EQ(missing->windowTitle(), "Options");
    EXPECT_EQ(missing->RowCount(), 0);
    WriteScreenshot(*all, "TOptionForm");
}

// The header's "Alpha-sort" and "Find..." show whole in the font they have, and the search
// box starts after them.
TEST_F(TOptionFormFixture, TheHeaderShowsItsTextsWhole)
{
    TOptionForm* form = Open();
    EXPECT_GE(form->SortOL->width(), form->SortOL->sizeHint().width());
    EXPECT_GE(form->FindLabel->width(), form->FindLabel->sizeHint().width());
    EXPECT_GT(form->FindLabel->x(), form->SortOL->geometry().right());
    EXPECT_GT(form->SearchBox->x(), form->FindLabel->geometry().right());
    WriteScreenshot(*form, "TOptionForm-Header");
}

TEST_F(TOptionFormFixture, AlphaSortIsStoredAndKeepsCurrentOption)
{
    TOptionForm* form = Open();
    EXPECT_FALSE(form->SortOL->isChecked()); // nothing stored: unsorted
    EXPECT_EQ(form->RowName(0), "Idle speed");
    form->SelectRow(RowOf(*form, Enumerated));
    form->SortOL->click();
    EXPECT_EQ(form->RowName(0), "Channel");
    EXPECT_EQ(form->RowOption(form->CurrentRow()), Enumerated);
    RegFunc registry(BaseKey);
    bool stored = false;
    EXPECT_TRUE(registry.ReadWriteBool("Defaults", "SortOptionList", false, &stored));
    EXPECT_TRUE(stored);
    TOptionForm* next = Open();
    EXPECT_TRUE(next->SortOL->isChecked());
    EXPECT_EQ(next->RowName(0), "Channel");
}

// Online a write waits for the link with the user's input held (the host's pump stands for
// that wait). A click on the close box of the window in the work area, with a value typed: the
// press takes the focus to the window's frame and leaves nothing, so the click's release, which
// such a wait would hold back, closes the window, and the close takes the value.
TEST_F(TOptionFormFixture, AClickOnTheCloseBoxWithAValueTypedClosesTheWindowOnline)
{
    QMdiArea area;
    area.resize(800, 700);
    area.show();
    auto* form = new TOptionForm(nullptr, qyr::model::CurrentCalibration(),
                                 qyr::services::SetupContextOf(qyr::services::Hosts()), -1);
    QMdiSubWindow* frame = area.addSubWindow(form);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->resize(600, 500);
    frame->show();
    QApplication::setActiveWindow(&area);
    area.setActiveSubWindow(frame);
    form->SelectRow(RowOf(*form, Numeric));
    form->VEditBox->setFocus();
    form->VEditBox->setText("9");
    ASSERT_TRUE(form->VEditBox->hasFocus());
    host.pumpHeld = true;

    QStyleOptionTitleBar title;
    title.initFrom(frame);
    title.titleBarFlags = frame->windowFlags();
    title.titleBarState = int(frame->windowState());
    title.subControls = QStyle::SC_All;
    title.rect = QRect(0, 0, frame->width(),
                       frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, frame));
    const QPoint box =
        frame->style()
            ->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarCloseButton, frame)
            .center();
    const QPointer<QMdiSubWindow> watched(frame);
    QTest::mouseMove(frame, box);
    // The release is queued already when the press is handled, as a quick click's is.
    QCoreApplication::postEvent(frame, new QMouseEvent(QEvent::MouseButtonRelease, box,
                                                       frame->mapToGlobal(box), Qt::LeftButton,
                                                       Qt::NoButton, Qt::NoModifier));
    QTest::mousePress(frame, Qt::LeftButton, {}, box);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!watched || !watched->isVisible()) << "the window stayed open";
    EXPECT_EQ(Read(Numeric), 9);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TOptionFormFixture, EnterWritesThenClosesThenRefreshes)
{
    writes::CallLog log;
    OptionRec rec(log);
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, Numeric));
    ASSERT_FALSE(form->VEditBox->isHidden());
    EXPECT_EQ(form->VEditBox->text(), "7");
    form->VEditBox->selectAll();
    QTest::keyClicks(form->VEditBox, "42");
    EXPECT_TRUE(form->IsTyping());
    host.log.clear();
    const int changes = cal.UndoChanges();
    // CalibrationChanged comes after the write and before any refresh.
    QTest::keyClick(form->VEditBox, Qt::Key_Return);
    EXPECT_EQ(Read(Numeric), 42);
    EXPECT_FALSE(form->IsTyping());
    EXPECT_EQ(form->VEditBox->text(), "42");
    EXPECT_EQ(host.log, (writes::CallLog{"CalibrationChanged"}));
    EXPECT_EQ(log, (writes::CallLog{"Rec.RefreshOption(0)"}));
    EXPECT_EQ(cal.UndoChanges(), changes + 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// In the value's editor a minus followed by a digit is the sign of the value typed, never a
// step of the value first; a minus alone steps the option it was pressed on once the key
// interval passes. Ctrl+Z and Ctrl+Shift+Z there are the main window's Edit > Undo and Redo:
// the editor's own undo of its text must not take their shortcuts.
TEST_F(TOptionFormFixture, TheEditorsMinusIsASignOrAStepAndItsUndoKeysAreEditUndo)
{
    QMainWindow main;
    int undone = 0, redone = 0;
    QAction* undo = main.menuBar()->addAction("Undo");
    undo->setShortcut(QKeySequence("Ctrl+Z"));
    QObject::connect(undo, &QAction::triggered, [&] { ++undone; });
    QAction* redo = main.menuBar()->addAction("Redo");
    redo->setShortcut(QKeySequence("Ctrl+Shift+Z"));
    QObject::connect(redo, &QAction::triggered, [&] { ++redone; });
    TOptionForm* form = Open();
    main.setCentralWidget(form);
    main.show();
    QApplication::setActiveWindow(&main);
    form->SelectRow(RowOf(*form, Numeric));
    form->VEditBox->setFocus();
    QCoreApplication::processEvents();

    QTest::keyClick(form->VEditBox, Qt::Key_Minus);
    EXPECT_TRUE(form->MinusHeld());
    QTest::keyClick(form->VEditBox, Qt::Key_5);
    EXPECT_FALSE(form->MinusHeld());
    EXPECT_EQ(form->VEditBox->text(), "-5");
    EXPECT_EQ(Read(Numeric), 7) << "the sign stepped the value";
    QTest::keyClick(form->VEditBox, Qt::Key_Escape);
    QTest::keyClick(form->VEditBox, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(Read(Numeric), 7);
    form->HeldMinusTimerTimer();
    EXPECT_EQ(Read(Numeric), 6);

    QTest::keyClick(form->VEditBox, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(form->VEditBox, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(redone, 1);
    main.takeCentralWidget();
}

// A stalled event loop runs the minus's timer late, with the digit typed within the key interval
// still queued behind it: the digit is read first and is the minus's sign; nothing is stepped.
TEST_F(TOptionFormFixture, TheMinusTimerReadsTheDigitQueuedBehindItBeforeItSteps)
{
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, Numeric));
    form->VEditBox->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(form->VEditBox, Qt::Key_Minus);
    ASSERT_TRUE(form->MinusHeld());
    QCoreApplication::postEvent(form->VEditBox,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5"));
    QCoreApplication::postEvent(form->VEditBox,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_5, Qt::NoModifier, "5"));
    form->HeldMinusTimerTimer();
    EXPECT_FALSE(form->MinusHeld());
    EXPECT_EQ(Read(Numeric), 7) << "the minus stepped before the digit was read";
    EXPECT_EQ(form->VEditBox->text(), "-5");
}

TEST_F(TOptionFormFixture, KeysTypedInOneBurstAreWrittenAsTyped)
{
    // The value's editor waits focused over the current row: the first key replaces its text.
    for (const auto& [typed, raw] : {std::pair{"42\r", 42}, std::pair{"123\r", 123}}) {
        TOptionForm* form = Open();
        form->SelectRow(RowOf(*form, Numeric));
        form->VEditBox->setFocus();
        qyr::ui::test::TypeBurst(*form, typed);
        QCoreApplication::processEvents();
        EXPECT_EQ(Read(Numeric), raw) << typed;
        EXPECT_FALSE(form->IsTyping()) << typed;
    }
}

TEST_F(TOptionFormFixture, TextWithoutNumberWritesNothing)
{
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, Numeric));
    for (const char* typed : {"", "-"}) {
        form->VEditBox->setText(typed);
        QTest::keyClick(form->VEditBox, Qt::Key_Return);
        EXPECT_EQ(Read(Numeric), 7) << typed;
        EXPECT_EQ(form->VEditBox->text(), "7") << typed;
    }
    // Letters the edit itself refuses; set as a paste would.
    form->VEditBox->setText("abc");
    QTest::keyClick(form->VEditBox, Qt::Key_Return);
    EXPECT_EQ(Read(Numeric), 7);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "The box is empty: type a number, with a point (.) before any "
                             "decimals. Nothing was written.");
    EXPECT_EQ(shown[0].icon, qyr::os::MsgIcon::Warning);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TOptionFormFixture, FIsDigitInHexElseJumpsToSearch)
{
    TOptionForm* form = Open();
    form->activateWindow();
    form->SelectRow(RowOf(*form, Hex));
    EXPECT_EQ(form->VEditBox->text(), "0x001F");
    form->VEditBox->setText("0x");
    form->VEditBox->end(false);
    QTest::keyClick(form->VEditBox, Qt::Key_F);
    EXPECT_EQ(form->VEditBox->text(), "0xF");
    form->SelectRow(RowOf(*form, Numeric));
    form->VEditBox->setText("1");
    form->VEditBox->end(false);
    QTest::keyClick(form->VEditBox, Qt::Key_F);
    EXPECT_EQ(form->VEditBox->text(), "1");
}

TEST_F(TOptionFormFixture, ReadOnlyOptionTakesNothing)
{
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, ReadOnly));
    EXPECT_EQ(form->VEditBox->text(), "9");
    QTest::keyClick(form->VEditBox, Qt::Key_5);
    EXPECT_EQ(form->VEditBox->text(), "9");
    form->UpButton->click();
    QTest::keyClick(form->VEditBox, Qt::Key_Return);
    EXPECT_EQ(Read(ReadOnly), 9);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TOptionFormFixture, ChannelSelectorShowsUnknownCodeAndWritesNone)
{
    TOptionForm* form = Open();
    const int row = RowOf(*form, Channel);
    EXPECT_EQ(form->CellText(row, 1), "0x1234");
    form->SelectRow(row);
    ASSERT_FALSE(form->ParamBox->isHidden());
    EXPECT_TRUE(form->VEditBox->isHidden());
    ASSERT_EQ(form->ParamBox->itemText(0), "------");
    form->ParamBoxChange(form->ParamBox->findText("RPM"));
    EXPECT_EQ(form->CellText(row, 1), "RPM");
    form->ParamBoxChange(0);
    EXPECT_EQ(Read(Channel), 0);
}

TEST_F(TOptionFormFixture, OnOffBitMergesUnderMask)
{
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, OnOff));
    ASSERT_FALSE(form->TextEditBox->isHidden());
    EXPECT_EQ(form->TextEditBox->text(), "OFF");
    QTest::keyClick(form->TextEditBox, Qt::Key_Space);
    EXPECT_EQ(OutputByte(), 0xF7);
    EXPECT_EQ(form->TextEditBox->text(), "ON");
    // The enumerated option steps along its list.
    form->SelectRow(RowOf(*form, Enumerated));
    form->UpButton->click();
    EXPECT_EQ(form->TextEditBox->text(), "Closed loop");
    EXPECT_EQ(Read(Enumerated), 1);
}

// The read-only box of a named value shows a long name whole in a smaller font, from its
// first letter, and a short one at the row's own height; stepping to either refits it.
TEST_F(TOptionFormFixture, ListBoxShowsALongNameWholeAndAShortOneAtFullHeight)
{
    cal.d->GetOptionList(0)->Add("Closed loop, learning long-term trims", 3);
    // Linked again, so that the option's limits take in the new entry.
    cal.d->GetOption(Enumerated)->SetOptionList(cal.d->GetOptionList(0));
    Write(Enumerated, 3);
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, Enumerated));
    QLineEdit& box = *form->TextEditBox;
    ASSERT_FALSE(box.isHidden());
    const int full = form->VEditBox->font().pixelSize();
    const auto fits = [&] {
        return QFontMetrics(box.font()).horizontalAdvance(box.text()) <= box.width() - 4;
    };
    const struct
    {
        int step;
        const char* text;
        bool smaller;
    } cases[] = {{0, "Closed loop, learning long-term trims", true},
                 {-1, "Open loop", false},
                 {1, "Closed loop, learning long-term trims", true},
                 {-3, "Off", false}};
    for (const auto& c : cases) {
        if (c.step > 0)
            form->UpButton->click();
        for (int n = 0; n < -c.step; ++n)
            form->DownButton->click();
        EXPECT_EQ(box.text(), c.text);
        EXPECT_TRUE(fits()) << c.text << " at " << box.font().pixelSize();
        EXPECT_EQ(box.cursorPosition(), 0) << c.text;
        EXPECT_EQ(box.font().pixelSize() < full, c.smaller) << c.text;
    }
    WriteScreenshot(*form, "TOptionFormLongName");
}

TEST_F(TOptionFormFixture, PageKeysStopAtTheEnds)
{
    TOptionForm* form = Open();
    form->resize(600, 21 + 2 * 40 + 10); // two rows visible
    form->SelectRow(4);
    QTest::keyClick(form->VEditBox->isHidden() ? static_cast<QWidget*>(form->ParamBox)
                                               : form->VEditBox,
                    Qt::Key_PageDown);
    form->SelectRow(5);
    QTest::keyClick(form->VEditBox, Qt::Key_PageDown);
    EXPECT_EQ(form->CurrentRow(), 5);
    form->SelectRow(0);
    QTest::keyClick(form->VEditBox, Qt::Key_PageUp);
    EXPECT_EQ(form->CurrentRow(), 0);
    QTest::keyClick(form->VEditBox, Qt::Key_PageDown);
    EXPECT_EQ(form->CurrentRow(), form->VisibleRows() - 1);
}

TEST_F(TOptionFormFixture, CopyAndPasteThroughClipboardGrid)
{
    qyr::editors::ZelkClipbrd clipboard;
    services->clipboard = &clipboard;
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, Numeric));
    // Nothing copied yet: "0", and nothing written until Enter.
    form->PasteOptionValue();
    EXPECT_EQ(form->VEditBox->text(), "0");
    EXPECT_EQ(Read(Numeric), 7);
    form->VEditBox->setText("12.5");
    form->CopyOptionValue();
    form->VEditBox->setText("3");
    form->PasteOptionValue();
    EXPECT_EQ(form->VEditBox->text(), "12.5");
    // Not a number: nothing copied, nothing shown.
    form->VEditBox->setText("x");
    form->CopyOptionValue();
    form->PasteOptionValue();
    EXPECT_EQ(form->VEditBox->text(), "12.5");
    EXPECT_TRUE(boxes.Boxes().empty());
    services->clipboard = nullptr;
}

TEST_F(TOptionFormFixture, UserNameIsShownSortedAndFound)
{
    RegFunc registry(BaseKey);
    std::string name = "Fan";
    registry.ReadWriteString("OptionNames\\ECU TEST\\Output 3", "Name", true, &name);
    TOptionForm* form = Open();
    const int row = RowOf(*form, OnOff);
    EXPECT_EQ(form->RowName(row), "Fan");
    EXPECT_EQ(form->CellText(row, 0), "Fan");
    form->SortOL->click();
    EXPECT_EQ(form->RowName(1), "Fan");
    // A mouse choice in the search box jumps at once.
    form->SearchBox->setCurrentIndex(form->SearchBox->findText("Fan"));
    form->SearchBoxChange();
    EXPECT_EQ(form->RowOption(form->CurrentRow()), OnOff);
    EXPECT_EQ(form->SearchBox->findText("Output 3"), -1);
}

TEST_F(TOptionFormFixture, SearchChoiceOfAnotherRegionChangesNothing)
{
    TOptionForm* form = Open(1);
    form->SelectRow(1);
    form->SearchBox->setCurrentIndex(form->SearchBox->findText("Idle speed"));
    form->SearchBoxChange();
    EXPECT_EQ(form->CurrentRow(), 1);
    // A typed choice waits for Enter.
    form->SearchBox->setCurrentIndex(form->SearchBox->findText("Serial"));
    QTest::keyClick(form->SearchBox, Qt::Key_S);
    form->SearchBox->setCurrentIndex(form->SearchBox->findText("Serial"));
    form->SearchBoxChange();
    EXPECT_EQ(form->CurrentRow(), 1);
    QTest::keyClick(form->SearchBox, Qt::Key_Return);
    EXPECT_EQ(form->RowOption(form->CurrentRow()), ReadOnly);
}

TEST_F(TOptionFormFixture, OnlineCellKeepsOldValueUntilLinkAnswers)
{
    writes::RecordingLink link;
    TOptionForm* form = Open();
    const int row = RowOf(*form, Numeric);
    form->SelectRow(row);
    form->VEditBox->setText("55");
    QTest::keyClick(form->VEditBox, Qt::Key_Return);
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(form->CellText(row, 1), "7");
    link.CompleteNext();
    EXPECT_EQ(form->CellText(row, 1), "55");
}

TEST_F(TOptionFormFixture, NoCalibrationAfterStepTouchesNoEditor)
{
    writes::CallLog log;
    OptionRec rec(log);
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, Numeric));
    host.loaded = false;
    form->UpButton->click();
    EXPECT_EQ(form->VEditBox->text(), "7");
    EXPECT_TRUE(log.empty());
}

TEST_F(TOptionFormFixture, CloseOptionFormsEmptiesTable)
{
    Open();
    Open(0);
    EXPECT_EQ(OptionForms().size(), 2u);
    qyr::setup::CloseOptionForms();
    EXPECT_TRUE(OptionForms().empty());
}

TEST_F(TOptionFormFixture, PrintsEmptyRegionAsOnePageOfHeadings)
{
    for (int group : {5, -1}) {
        TOptionForm* form = Open(group);
        QImage page(2400, 3300, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        int newPages = 0;
        form->PrintOptionForm(painter, page.size(), 300, [&] { ++newPages; });
        painter.end();
        EXPECT_EQ(newPages, 0) << group;
        // The title is drawn near the top left.
        bool inked = false;
        for (int y = 0; y < 300 && !inked; ++y)
            for (int x = 0; x < 600 && !inked; ++x)
                inked = page.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_TRUE(inked) << group;
    }
}

// The window works on the calibration it is given and reaches the clipboard grid it is given:
// the compare calibration's value shows, not the current image's at the same address, and Copy
// and Paste go through the clipboard handed in while the program has none installed.
TEST_F(TOptionFormFixture, ShowsTheCalibrationAndUsesTheClipboardItIsGiven)
{
    // The compare slot is emptied again however the test ends, after the windows on it went.
    struct CompareSlot
    {
        CompareSlot() { qyr::model::CreateCompareDefinition(); }
        ~CompareSlot()
        {
            qyr::setup::CloseOptionForms();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            qyr::model::ReleaseCompareCalibration();
        }
    } slot;
    Ini<Stdcom>& other = *qyr::model::CompareIni();
    other.SetRegionCount(1);
    other.SetRegion(0, fixture::MakeRegion(0, 0, 256));
    other.SetOptionCount(1);
    other.SetOption(0, fixture::MakeOption("Idle speed", fixture::Byte(0, 0x10)));
    qyr::model::CreateCompareImage();
    qyr::model::CompareIniMap()->WriteOption(*other.GetOption(0), 42, 0);
    ASSERT_EQ(Read(Numeric), 7);

    qyr::editors::ZelkClipbrd clipboard;
    ASSERT_EQ(services->clipboard, nullptr);
    qyr::setup::SetupContext context;
    context.clipboard = &clipboard;
    auto* form = new TOptionForm(nullptr, qyr::model::CompareCalibration(), context, -1);
    form->resize(600, 700);
    form->show();
    ASSERT_EQ(form->RowCount(), 1);
    EXPECT_EQ(form->CellText(0, 1), "42");
    form->SelectRow(0);
    form->CopyOptionValue();
    form->VEditBox->setText("5");
    form->PasteOptionValue();
    EXPECT_EQ(form->VEditBox->text(), "42");
}

// Every name is drawn at one height, the one at which the longest fits its cell and no larger
// than the window's own text, so no short name stands huge beside a shrunk long one. The names
// are capitals without descenders: their ink spans the same rows at the same height.
TEST_F(TOptionFormFixture, NamesShareOneFittingFontHeight)
{
    RegFunc registry(BaseKey);
    const char* names[][2] = {{"Idle speed", "IDLE"},
                              {"Ign address", "IGN"},
                              {"Output 3", "OUTPUT THREE HELD ON WHILE THE ENGINE IS COLD"},
                              {"Mode", "MODE"},
                              {"Channel", "CHANNEL"},
                              {"Serial", "SERIAL"}};
    for (auto& [option, user] : names) {
        std::string name = user;
        registry.ReadWriteString(std::string("OptionNames\\ECU TEST\\") + option, "Name", true,
                                 &name);
    }
    TOptionForm* form = Open();
    QCoreApplication::processEvents();
    const int height = form->NameFontHeight();
    EXPECT_LE(height, QFontInfo(form->font()).pixelSize());
    const auto& layout = form->Layout();
    const QImage image = form->OptionGrid->viewport()->grab().toImage();
    const QRgb paper = image.pixel(layout.nameWidth - 1, 0);
    int firstTop = -1, firstBottom = -1;
    for (int r = 0; r < form->RowCount(); ++r) {
        SCOPED_TRACE(form->RowName(r));
        EXPECT_LE(QFontMetrics(qyr::setup::drawing::ArialAt(height))
                      .horizontalAdvance(form->CellText(r, 0)),
                  layout.nameWidth - 4);
        // The ink of the name cell, in rows relative to the cell and its rightmost column.
        const int y0 = r * layout.rowHeight;
        int top = -1, bottom = -1, right = -1;
        for (int y = y0; y < y0 + layout.rowHeight - 1; ++y)
            for (int x = 0; x < layout.nameWidth; ++x)
                if (image.pixel(x, y) != paper) {
                    top = top < 0 ? y - y0 : top;
                    bottom = y - y0;
                    right = std::max(right, x);
                }
        ASSERT_GE(top, 0);
        EXPECT_LT(right, layout.nameWidth - 1); // whole, not cut at the cell's edge
        if (r == 0) {
            firstTop = top;
            firstBottom = bottom;
        }
        EXPECT_EQ(top, firstTop);
        EXPECT_EQ(bottom, firstBottom);
    }
    WriteScreenshot(*form, "TOptionForm-Names");
}

// A value refused leaves the editor showing the option's value in the option's own format, and
// so does leaving the editor afterwards: "8.00", never the box's shortest "8".
TEST_F(TOptionFormFixture, AValueShownInItsOwnFormatStaysSoAfterARefusal)
{
    const Option<Stdcom>& dwell =
        Add("Dwell Axis Start", fixture::Word(0, 0x30), [](ComConst<Stdcom>& c) {
            c.Scale = 0.01f;
            c.Decimals = 2;
        });
    const int option = cal.d->OptionCount() - 1;
    Write(option, 800);
    ASSERT_EQ(dwell.ValueText(800), "8.00");
    TOptionForm* form = Open();
    form->SelectRow(RowOf(*form, option));
    EXPECT_EQ(form->VEditBox->text(), "8.00");
    for (const char* typed : {"-1", "abc", "800000"}) {
        SCOPED_TRACE(typed);
        boxes.Clear();
        form->VEditBox->setText(typed);
        QTest::keyClick(form->VEditBox, Qt::Key_Return);
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(Read(option), 800);
        EXPECT_EQ(form->VEditBox->text(), "8.00");
        QFocusEvent away(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(form->VEditBox, &away);
        EXPECT_EQ(form->VEditBox->text(), "8.00");
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
}

// Leaving the row by Tab, Down, Up or a click on another row takes what was typed, as Return
// does, or refuses it with one box and keeps the row; nothing typed is dropped unsaid.
TEST_F(TOptionFormFixture, LeavingTheRowTakesOrRefusesWhatWasTyped)
{
    const struct
    {
        const char* typed;
        Qt::Key key; // Qt::Key_unknown: a click on the next row
        int raw;     // -1: refused
    } cases[] = {
        {"42", Qt::Key_Tab, 42},      {"43", Qt::Key_Down, 43}, {"44", Qt::Key_PageDown, 44},
        {"45", Qt::Key_unknown, 45},  {"4.5", Qt::Key_Tab, -1}, {"", Qt::Key_Down, -1},
        {"999", Qt::Key_unknown, -1}, {"abc", Qt::Key_Up, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(int(c.key)));
        boxes.Clear();
        Write(Numeric, 7);
        TOptionForm* form = Open();
        QApplication::setActiveWindow(form);
        const int row = RowOf(*form, Numeric);
        form->SelectRow(row);
        form->VEditBox->setFocus();
        form->VEditBox->setText(c.typed);
        if (c.key == Qt::Key_unknown) {
            const QPoint below =
                form->VEditBox->geometry().center() + QPoint(0, form->VEditBox->height() + 2);
            QTest::mouseClick(form->OptionGrid->viewport(), Qt::LeftButton, {}, below);
        } else {
            QTest::keyClick(form->VEditBox, c.key);
        }
        if (c.raw >= 0) {
            EXPECT_EQ(Read(Numeric), c.raw);
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_NE(form->CurrentRow(), row);
        } else {
            EXPECT_EQ(Read(Numeric), 7);
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(form->CurrentRow(), row);
            EXPECT_EQ(form->VEditBox->text(), "7");
        }
        form->close();
    }
}

// A click on another row's value, given through the window as the window system gives it, leaves
// the keys typed after it with that row's editor: in the active window, and in one the click
// reaches before its activation (or that nobody activates), where Qt gives the click's focus to
// the grid without telling the editor, and the grid takes no keys.
TEST_F(TOptionFormFixture, AClickOnAnotherRowsValueTakesTheKeysAfterItToThatRow)
{
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active window" : "window not active");
        Write(Numeric, 7);
        QWidget other;
        TOptionForm* form = Open();
        if (active) {
            QApplication::setActiveWindow(form);
        } else {
            other.show();
            QApplication::setActiveWindow(&other);
        }
        form->SelectRow(RowOf(*form, Numeric));
        const QPoint value = form->VEditBox->geometry().center();
        form->SelectRow(RowOf(*form, Hex));
        form->VEditBox->setFocus();
        ASSERT_NE(form->VEditBox->geometry().center(), value);
        QWindow* window = form->window()->windowHandle();
        const QPointF at(form->OptionGrid->viewport()->mapTo(form->window(), value));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, at, at, form->window()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(window, &click);
        }
        EXPECT_EQ(form->CurrentRow(), RowOf(*form, Numeric));
        for (const auto& [key, text] : {std::pair{Qt::Key_4, "4"}, std::pair{Qt::Key_2, "2"},
                                        std::pair{Qt::Key_Return, "\r"}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromLatin1(text));
            QCoreApplication::sendEvent(window, &release);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(Read(Numeric), 42);
        EXPECT_EQ(form->window()->focusWidget(), form->VEditBox);
        form->close();
    }
}
