/*
 * Drives the window that makes a track from a logged run, and the wizard that gathers its first
 * choices, over generated logs. A test opens a log as a session, builds the window on it and loads
 * it with InitFromData; edits made in the controls must then reach the model's settings, its
 * result and the track. Some entries are set as text with the end of editing signalled by hand,
 * others are typed key by key, because focus changes and Return are part of what is checked there.
 */
#include "logprog/graphs/TTrackCreate.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/graphs/TTrackWizard.h"
#include "logprog/graphs/tests/GeneratedLogs.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using test::GeneratedLogs;

// A run of 20 s without lap markers: yaw in 1/100 deg/s, distance in metres.
samples::TestLogContents RunWithoutLaps()
{
    samples::TestLogContents contents;
    // In milliseconds, so the 2000 samples below, spread over the run, are 10 ms apart.
    contents.runTime = 20000;
    samples::TestChannel yaw;
    yaw.name = "Yaw Rate";
    yaw.isSigned = true;
    yaw.gain = 0.01;
    samples::TestChannel distance;
    distance.name = "Distance";
    for (int i = 0; i < 2000; ++i) {
        // 1800 at a gain of 0.01 is a steady 18 deg/s, which over 20 s turns through 360 degrees,
        // one full circle.
        yaw.raw.push_back(1800);
        // Integer division gives five samples to each metre: samples 0 to 4 are at 0 m, 5 to 9 at
        // 1 m, and the last, 1999, at 399 m.
        distance.raw.push_back(i / 5);
    }
    contents.channels = {yaw, distance};
    return contents;
}

// Builds creator windows over the logs that the base fixture opens, and records the message boxes
// they raise. Windows refer to a session of files, so a test opens the log first.
class TrackCreateWindow : public GeneratedLogs
{
protected:
    std::unique_ptr<TTrackCreate> Creator(int32_t session, int32_t zoomStart, int32_t zoomEnd)
    {
        // Construction alone does not load the session; InitFromData must follow before a test
        // reads the controls or the model.
        auto creator = std::make_unique<TTrackCreate>(*files, session, zoomStart, zoomEnd);
        creator->InitFromData();
        return creator;
    }
    // The demo run, its yaw channel chosen and the window shown.
    std::unique_ptr<TTrackCreate> DemoCreator()
    {
        // The session number is kept in the fixture, so a test can reach the same run's data later
        // through Tda(demo).
        demo = OpenTree(samples::DemoRunTree(), samples::DemoRunName);
        auto creator = Creator(demo, 0, samples::DemoRunTime);
        TrackWizardChoices choices;
        choices.type = TrackType::Circuit;
        choices.limitSource = TrackLimitSource::LapMarkers;
        // Hands back the lap the window chose for itself while loading, so that taking the choices
        // does not move it to another lap.
        choices.lapNumber = creator->LNumSel->value();
        choices.rateChannel = Tda(demo)->FindChannel("Yaw Rate");
        creator->TakeWizardChoices(choices);
        creator->show();
        return creator;
    }
    logmodel::TDA* Tda(int32_t session)
    {
        logmodel::TDA* tda = nullptr;
        // The pointer comes back through the second argument; it stays nullptr if nothing is
        // written there.
        files->GetDataAccess(session, tda);
        return tda;
    }
    static void Type(QLineEdit* edit, const QString& text)
    {
        // QLineEdit::setText does not emit editingFinished, so it is emitted here by hand. This
        // needs no focus or active window, unlike the tests that send keys.
        edit->setText(text);
        emit edit->editingFinished();
    }
    static bool HasRed(const QImage& image)
    {
        // Looks for a strongly red pixel. The green limit keeps out white and yellow, which also
        // have a high red part: white is 255 in both.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)).red() > 200 && QColor(image.pixel(x, y)).green() < 80)
                    return true;
        return false;
    }
    // No session until DemoCreator or a wizard test opens the demo run.
    int32_t demo = -1;
    os::MessageRecorder boxes;
};

TEST_F(TrackCreateWindow, DataWithoutLapsOpensOnTheZoomRange)
{
    const int32_t session = Open(RunWithoutLaps());
    auto creator = Creator(session, 2000, 9000);
    EXPECT_EQ(creator->GetTLFrom->checkedId(), int(TrackLimitSource::ZoomRange));
    EXPECT_FALSE(creator->Model().settings.hasLaps);
    // With no laps to choose from, the limits are the zoom range given to the constructor, 2000 to
    // 9000 ms.
    EXPECT_EQ(creator->Model().settings.input.start, 2000);
    EXPECT_EQ(creator->Model().settings.input.end, 9000);
    EXPECT_EQ(creator->YawORgSel->count(), 2);
    EXPECT_EQ(creator->Track().SegCount, 1);
    // Qt reports a child as not visible while its window is hidden, so the window must be shown
    // before the isVisible check below.
    creator->show();
    EXPECT_FALSE(creator->LNumSel->isEnabled());
    EXPECT_FALSE(creator->LSTEdit->isEnabled());
    EXPECT_TRUE(creator->ymult->isVisible()); // an open track
}

TEST_F(TrackCreateWindow, LapsAbsoluteTimesAndAnEmptyStretch)
{
    auto creator = DemoCreator();
    logmodel::TDA* tda = Tda(demo);
    ASSERT_GE(tda->Laps.size(), 3u);
    EXPECT_EQ(creator->LNumSel->maximum(), int(tda->Laps.size()));
    // FastestLap counts from 0 and the spin from 1.
    EXPECT_EQ(creator->LNumSel->value(), tda->FastestLap + 1);
    EXPECT_TRUE(creator->Model().result.valid) << creator->Model().result.circLength;
    EXPECT_TRUE(creator->CircLength->text().startsWith("Circuit Length = "));

    // Lap 2 takes lap 2's start and end.
    creator->LNumSel->setValue(2);
    // The spin's lap 2 is element 1 of Laps.
    EXPECT_EQ(creator->Model().settings.input.start, tda->Laps[1].StartTime);
    EXPECT_EQ(creator->Model().settings.input.end, tda->Laps[1].EndTime);

    // Absolute times typed the wrong way round are exchanged.
    creator->GetTLFrom->button(int(TrackLimitSource::AbsoluteTime))->click();
    EXPECT_TRUE(creator->LSTEdit->isEnabled());
    EXPECT_FALSE(creator->LNumSel->isEnabled());
    // The boxes take seconds and the model holds milliseconds. The range becomes 5 to 20 s; a
    // start of 30 then lies after the end, so the two change places, giving 20000 and 30000 in the
    // model and 20 and 30 in the boxes.
    Type(creator->LSTEdit, "5");
    Type(creator->LSEEdit, "20");
    Type(creator->LSTEdit, "30");
    EXPECT_EQ(creator->Model().settings.input.start, 20000);
    EXPECT_EQ(creator->Model().settings.input.end, 30000);
    EXPECT_DOUBLE_EQ(creator->LSTEdit->text().toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(creator->LSEEdit->text().toDouble(), 30.0);
    // Beyond the run: held to it.
    Type(creator->LSEEdit, "9999");
    EXPECT_EQ(creator->Model().settings.input.end, samples::DemoRunTime);

    // A start equal to the end: "N/A" and the error preview in red.
    Type(creator->LSTEdit, "25");
    Type(creator->LSEEdit, "25");
    EXPECT_FALSE(creator->Model().result.valid);
    EXPECT_EQ(creator->CircLength->text(), "N/A");
    EXPECT_TRUE(HasRed(creator->PreviewImage()));
}

// An absolute time typed key by key and left: a comma, two points or an emptied box are refused
// with the reason and the time held stays, never the digits before the comma or 0; a point is
// taken.
TEST_F(TrackCreateWindow, AbsoluteTimeTypedIsTakenOrRefusedWithTheReason)
{
    auto creator = DemoCreator();
    creator->GetTLFrom->button(int(TrackLimitSource::AbsoluteTime))->click();
    Type(creator->LSTEdit, "5");
    Type(creator->LSEEdit, "20");
    // Qt gives keyboard focus only within the active window; without this, leaving a box by key
    // would not end its editing.
    QApplication::setActiveWindow(creator.get());
    const struct
    {
        const char* typed;
        const char* box; // nullptr: taken
        // The start held after the case, in milliseconds. A refused row repeats the time of the
        // last row taken, so the order of the rows matters: 7.5 gives 7500, and the two refusals
        // after it keep 7500.
        int32_t start;
    } cases[] = {
        {"12,5", "Start: \"12,5\" cannot be taken: A comma is not a decimal point", 5000},
        {"7.5", nullptr, 7500},
        {"1.2.3", "Start: \"1.2.3\" is not a number", 7500},
        {"", "Start: The box is empty", 7500},
        {"9", nullptr, 9000},
    };
    bool closed = false;
    // QDialog emits finished when it is accepted or rejected, so this also notices a Return that
    // reaches a default button.
    QObject::connect(creator.get(), &QDialog::finished, [&closed] { closed = true; });
    std::vector<QString> fileDialogs;
    // Records a file dialog and answers it as cancelled, so an unwanted Save cannot stop the test
    // to wait for a person. The hook refers to a local list and must be put back before that list
    // goes.
    const ui::FileDialogHook previous = ui::SetFileDialogHook(
        [&fileDialogs](ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
            fileDialogs.push_back(dialog.ShownTitle());
            return std::nullopt;
        });
    // Each left by Tab, then by Return, which takes the time there and presses no Save.
    for (const Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
        // The round before ends at 9 s, but the first row is a refusal that expects 5000, so each
        // round starts again from 5 s.
        Type(creator->LSTEdit, "5");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (leave == Qt::Key_Tab ? " Tab" : " Return"));
            boxes.Clear();
            creator->LSTEdit->setFocus();
            creator->LSTEdit->selectAll();
            // Empties the selected box by a key. The row with no text types nothing afterwards, so
            // this is what leaves its box empty.
            QTest::keyClick(creator->LSTEdit, Qt::Key_Backspace);
            QTest::keyClicks(creator->LSTEdit, QString::fromLatin1(c.typed));
            QTest::keyClick(creator->LSTEdit, leave);
            // Lets events queued by the key run before the results are read.
            QApplication::processEvents();
            EXPECT_FALSE(closed) << "Return closed the window";
            EXPECT_TRUE(fileDialogs.empty()) << "Return pressed Save";
            fileDialogs.clear();
            if (c.box) {
                ASSERT_EQ(boxes.Boxes().size(), 1u);
                // rfind with position 0 looks only at the beginning, so this checks that the box
                // starts with the expected words.
                EXPECT_EQ(boxes.Boxes()[0].text.rfind(c.box, 0), 0u) << boxes.Boxes()[0].text;
            } else {
                EXPECT_TRUE(boxes.Boxes().empty());
            }
            EXPECT_EQ(creator->Model().settings.input.start, c.start);
            EXPECT_EQ(creator->Model().settings.input.end, 20000);
            // A refusal also puts the held time back in the box: after "12,5" it reads 5 again, so
            // box and model agree.
            EXPECT_DOUBLE_EQ(creator->LSTEdit->text().toDouble(), c.start / 1000.0);
        }
    }
    ui::SetFileDialogHook(previous);
}

// The spins (lap markers, rotation, offset, multiplier) take the text typed whole when left by
// Tab, Return or a click: a key that makes no value of the range ("1500" where 1000 is the most,
// a comma, a fraction) stays as typed, then one box names the spin, what was typed and the range,
// and nothing is taken, not even the digits on the way ("150" of "1500"). Return ends the entry
// there: it never presses the window's default button (Save, which closes it).
TEST_F(TrackCreateWindow, ASpinTakesTheValueTypedOrSaysWhyAndTakesNothing)
{
    auto creator = DemoCreator();
    creator->GetTLFrom->button(int(TrackLimitSource::LapMarkers))->click();
    QApplication::setActiveWindow(creator.get());
    bool closed = false;
    QObject::connect(creator.get(), &QDialog::finished, [&closed] { closed = true; });
    std::vector<QString> fileDialogs;
    const ui::FileDialogHook previous = ui::SetFileDialogHook(
        [&fileDialogs](ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
            fileDialogs.push_back(dialog.ShownTitle());
            return std::nullopt;
        });
    const struct
    {
        // Points into the creator's window, which must outlive the table.
        QSpinBox* spin;
        const char* typed;
        const char* box; // the box's first words; nullptr: taken
    } cases[] = {
        {creator->yOff, "1500", "Offset: \"1500\" is out of range: the box takes -1000 to 1000"},
        {creator->yOff, "25", nullptr},
        {creator->yOff, "2,5", "Offset: "},
        {creator->yOff, "-30", nullptr},
        {creator->Rotate, "1500", "Rotate: \"1500\" is out of range"},
        {creator->Rotate, "45", nullptr},
        {creator->Rotate, "7.5", "Rotate: "},
        {creator->SkipBeacSel, "250", "Skip: \"250\" is out of range: the box takes 0 to 100"},
        {creator->SkipBeacSel, "3", nullptr},
        {creator->SkipBeacSel, "", "Skip: The box is empty"},
    };
    // Key_unknown is not sent as a key: it marks the round that leaves the spin by a mouse focus
    // change.
    for (const Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_unknown})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (leave == Qt::Key_Tab      ? " Tab"
                                                 : leave == Qt::Key_Return ? " Return"
                                                                           : " a click"));
            boxes.Clear();
            // The value to expect after a refusal. Taken values are put back at the end of a case,
            // so refusals are tried against the value the spin had at the start.
            const int before = c.spin->value();
            int changes = 0;
            // The connection is kept so that it can be cut within the same pass: the lambda writes
            // to this pass's own counter, which is gone in the next.
            const QMetaObject::Connection counted =
                QObject::connect(c.spin, &QSpinBox::valueChanged, [&changes] { ++changes; });
            c.spin->setFocus();
            c.spin->selectAll();
            // The selection is deleted first, so the typed text stands alone and the empty row
            // really leaves the spin empty.
            QTest::keyClick(c.spin, Qt::Key_Backspace);
            QTest::keyClicks(c.spin, QString::fromLatin1(c.typed));
            if (c.box) {
                EXPECT_EQ(c.spin->text().toStdString(), c.typed) << "the text stays as typed";
            }
            if (leave == Qt::Key_unknown)
                creator->CircuitName->setFocus(Qt::MouseFocusReason);
            else
                QTest::keyClick(c.spin, leave);
            QApplication::processEvents();
            QObject::disconnect(counted);
            // std::stoi is reached only for rows that are taken; on the empty text it would throw.
            const int expected = c.box ? before : std::stoi(c.typed);
            if (c.box) {
                ASSERT_EQ(boxes.Boxes().size(), 1u);
                EXPECT_EQ(boxes.Boxes()[0].text.rfind(c.box, 0), 0u) << boxes.Boxes()[0].text;
                EXPECT_EQ(changes, 0) << "a value nobody typed was taken on the way";
            } else {
                EXPECT_TRUE(boxes.Boxes().empty());
                // valueChanged is emitted only for a real change, so typing the present value
                // counts 0. For "25" the count must be 1: a spin that followed each key would
                // report 2 and then 25.
                EXPECT_EQ(changes, expected == before ? 0 : 1) << "taken once, whole";
            }
            EXPECT_EQ(c.spin->value(), expected);
            // After a refusal the text must also go back to the old value, not stay as typed.
            EXPECT_EQ(c.spin->text().toStdString(), std::to_string(expected));
            EXPECT_FALSE(closed) << "Return closed the window";
            EXPECT_TRUE(fileDialogs.empty()) << "Return pressed Save";
            fileDialogs.clear();
            // What the spins show is what the track is drawn with.
            EXPECT_DOUBLE_EQ(creator->Model().settings.input.offset,
                             creator->yOff->value() / 100.0);
            EXPECT_EQ(creator->Model().settings.input.rotation, creator->Rotate->value());
            // The value typed, taken, is put back for the next case.
            if (!c.box)
                c.spin->setValue(before);
        }
    ui::SetFileDialogHook(previous);
}

TEST_F(TrackCreateWindow, RotationWrapsInTheSpin)
{
    auto creator = DemoCreator();
    // One below 0 becomes 359 and one above 359 becomes 0. The model gets the wrapped angle, not
    // the number that was set.
    creator->Rotate->setValue(-1);
    EXPECT_EQ(creator->Rotate->value(), 359);
    EXPECT_EQ(creator->Model().settings.input.rotation, 359);
    creator->Rotate->setValue(360);
    EXPECT_EQ(creator->Rotate->value(), 0);
    creator->yOff->setValue(25);
    // The offset spin counts hundredths, so 25 is 0.25.
    EXPECT_DOUBLE_EQ(creator->Model().settings.input.offset, 0.25);
    creator->ymult->setValue(50);
    // The multiplier does not follow the offset's rule: a spin value of 50 gives 0.51, one
    // hundredth more than 50 / 100.
    EXPECT_DOUBLE_EQ(creator->Model().settings.input.multiplier, 0.51);
}

TEST_F(TrackCreateWindow, SegmentsGridEditsAndAutoCal)
{
    auto creator = DemoCreator();
    creator->PageControl->setCurrentIndex(1);
    // Delete with one segment does nothing.
    creator->DeleteBtn->click();
    EXPECT_EQ(creator->Track().SegCount, 1);
    // A 15-character name is stored as 12.
    creator->SegmentsGrid->FocusCell(1, 1);
    // Called directly so that the editor of the focused cell is in place; the check that follows
    // makes sure it is the name box before text goes into it.
    creator->SegmentsGridNewSelection();
    ASSERT_EQ(creator->SegmentsGrid->ActiveControl(), creator->SegName);
    Type(creator->SegName, "Fifteen chars!!");
    // The first twelve characters are kept, counting the space: seven of "Fifteen", the space and
    // "char". The box must show the shortened name as well.
    EXPECT_EQ(creator->Track().Segments[1].NameText(), "Fifteen char");
    EXPECT_EQ(creator->SegName->text(), "Fifteen char");
    // Insert up to 100 rows; one more does nothing.
    for (int i = 0; i < 120; ++i)
        creator->InsertBtn->click();
    // From one segment, 120 inserts would make 121, so the limit is really reached and then passed
    // by further clicks.
    EXPECT_EQ(creator->Track().SegCount, MaxTrackSegments);
    // One grid row more than there are segments, for the headings.
    EXPECT_EQ(creator->SegmentsGrid->RowCount(), MaxTrackSegments + 1);
    // "Auto Cal" on the demo circuit cuts it at its corners.
    creator->AutoCalBtn->click();
    const TTrackDef& track = creator->Track();
    EXPECT_GT(track.SegCount, 1);
    const QStringList rows = creator->GridTexts();
    EXPECT_EQ(rows[0], "Seg|Segment Name|Seg End/m");
    // Cells are joined by bars, and the name is padded to its stored width: "Seg. 1" has six
    // characters and six blanks follow, twelve in all.
    EXPECT_EQ(rows[1], "1|Seg. 1      |0");
    EXPECT_EQ(rows.size(), track.SegCount + 1);
    // A start typed out of order is sorted in.
    creator->SegmentsGrid->FocusCell(2, 1);
    creator->SegmentsGridNewSelection();
    ASSERT_EQ(creator->SegmentsGrid->ActiveControl(), creator->SegStart);
    Type(creator->SegStart, "999999");
    // Typed into row 1 but larger than the other starts, so the segment moves to the end. Segments
    // count from 1, which makes SegCount the index of the last one.
    EXPECT_EQ(creator->Track().Segments[size_t(track.SegCount)].Start, 999999);
    // Not an integer: the conversion error and the start unchanged.
    creator->SegmentsGrid->FocusCell(2, 1);
    creator->SegmentsGridNewSelection();
    // Read after the sort above, because row 1 now holds a different segment.
    const int32_t before = creator->Track().Segments[1].Start;
    Type(creator->SegStart, "12x");
    EXPECT_EQ(creator->Track().Segments[1].Start, before);
    // Stops the test if no box was raised, since back() on an empty list is undefined.
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_NE(boxes.Texts().back().find("not a valid integer"), std::string::npos);
    creator->update();
    WriteScreenshot(*creator, "TTrackCreate_Segments");
}

TEST_F(TrackCreateWindow, SavedTrackReadsBackAndAFailedSaveChangesNothing)
{
    auto creator = DemoCreator();
    creator->CircuitName->setText("A circuit name longer than 21");
    int saves = 0;
    TTrackDef current;
    // Runs inside SaveTo, so saves and current tell both how often a track was handed on and which
    // one. The lambda refers to locals of this test and must not be called after it ends.
    creator->SetOnSaved([&](const TTrackDef& track) { ++saves, current = track; });
    const std::string path = (folder / "made.trk").string();
    ASSERT_TRUE(creator->SaveTo(path));
    EXPECT_EQ(saves, 1);
    // The name is cut to 21 characters, which ends it exactly after "longer".
    EXPECT_EQ(current.NameText(), "A circuit name longer");
    TTrackDef read;
    std::string error;
    ASSERT_TRUE(ReadTrackFile(path, read, error)) << error;
    // Compares the whole track as read with the one in the window, so a field lost in writing or
    // reading shows up here.
    EXPECT_EQ(read, creator->Track());
    // 77 bytes hold the fixed part with the first segment, each further segment adds 16 and each
    // point 20. One segment with three points would take 77 + 0 + 60 = 137 bytes.
    EXPECT_EQ(std::filesystem::file_size(path),
              77u + 16u * (read.SegCount - 1) + 20u * read.PointCount);

    // A folder that cannot be written (here a file in its place, which holds for every user):
    // the system's text, nothing taken.
    const size_t shown = boxes.Boxes().size();
    EXPECT_FALSE(creator->SaveTo((folder / "made.trk" / "again.trk").string()));
    ASSERT_EQ(boxes.Boxes().size(), shown + 1);
    EXPECT_EQ(boxes.Boxes().back().caption, "Error");
    EXPECT_FALSE(boxes.Boxes().back().text.empty());
    EXPECT_EQ(saves, 1);
    // The path of the last good save stays, and the window stays open, so the track can still be
    // saved elsewhere.
    EXPECT_EQ(creator->SavedFile(), path);
    EXPECT_TRUE(creator->isVisible());
}

TEST_F(TrackCreateWindow, WizardPagesAndChoices)
{
    demo = OpenTree(samples::DemoRunTree(), samples::DemoRunName);
    logmodel::TDA* tda = Tda(demo);
    // Names are listed in channel order, so an index in the wizard's channel box is also the
    // channel number: choosing entry 2 gives rateChannel 2.
    std::vector<std::string> channels;
    for (int32_t c = 0; c < tda->ChannelCount; ++c)
        channels.push_back(tda->GetChannelName(c));
    TTrackWizard wizard(tda, channels, samples::DemoRunTime, 0, samples::DemoRunTime);
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Track creation wizard");
    EXPECT_EQ(wizard.Choices().limitSource, TrackLimitSource::LapMarkers);
    // The window title tells which page is shown, and the test follows the wizard by it.
    wizard.NextBtn->click();
    EXPECT_EQ(wizard.windowTitle(), "Select track type");
    // Page controls are found by object name. A renamed control gives a null pointer here, not a
    // failed check.
    wizard.findChild<QAbstractButton*>("Circuit")->click();
    EXPECT_EQ(wizard.Choices().type, TrackType::Circuit);
    wizard.NextBtn->click();
    // The speed choice is hidden at first and appears once the other sensor button below is
    // pressed.
    EXPECT_FALSE(wizard.findChild<QWidget*>("SpeedSel")->isVisible());
    wizard.findChild<QAbstractButton*>("g")->click();
    EXPECT_TRUE(wizard.findChild<QWidget*>("SpeedSel")->isVisible());
    wizard.findChild<QComboBox*>("RateSel")->setCurrentIndex(2);
    EXPECT_EQ(wizard.Choices().sensor, TrackSensor::G);
    EXPECT_EQ(wizard.Choices().rateChannel, 2);
    wizard.NextBtn->click();
    EXPECT_EQ(wizard.windowTitle(), "Set track limits");
    // Shown because lap markers are the limit source the wizard started with.
    EXPECT_TRUE(wizard.findChild<QWidget*>("LapSel")->isVisible());
    wizard.findChild<QAbstractButton*>("AbsoluteTime")->click();
    Type(wizard.findChild<QLineEdit*>("StartEdit"), "12.5");
    // The box takes seconds and the choice is kept in milliseconds: 12.5 becomes 12500.
    EXPECT_EQ(wizard.Choices().start, 12500);
    WriteScreenshot(wizard, "TTrackWizard_Limits");
    wizard.NextBtn->click();
    EXPECT_EQ(wizard.NextBtn->text(), "Finish");
    // Going back from the last page must give the button its old text again and keep the time
    // typed on the page.
    wizard.PrevBtn->click();
    EXPECT_EQ(wizard.NextBtn->text(), "&Next >>");
    EXPECT_EQ(wizard.findChild<QLineEdit*>("StartEdit")->text().toDouble(), 12.5);
    wizard.NextBtn->click();
    // The first click returned to the last page; this one presses Finish there and accepts the
    // wizard.
    wizard.NextBtn->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

// The wizard's lap, typed and left by Tab, a click or Return: the lap typed is taken whole, or
// one box names it and the laps there are, and nothing is taken (not the "2" of "25"). Return on
// a refused lap stays on the page; on a lap taken it goes on, as Next.
TEST_F(TrackCreateWindow, WizardLapTypedIsTakenOrRefusedWithTheReason)
{
    demo = OpenTree(samples::DemoRunTree(), samples::DemoRunName);
    logmodel::TDA* tda = Tda(demo);
    std::vector<std::string> channels;
    for (int32_t c = 0; c < tda->ChannelCount; ++c)
        channels.push_back(tda->GetChannelName(c));
    TTrackWizard wizard(tda, channels, samples::DemoRunTime, 0, samples::DemoRunTime);
    wizard.show();
    QApplication::setActiveWindow(&wizard);
    // Goes by the title and not by a number of clicks, so pages may be added before this one. If
    // the title changes it must change here too, or the loop does not find its end.
    while (wizard.windowTitle() != "Set track limits")
        wizard.NextBtn->click();
    // Looks the spin up afresh for each case, so the test does not rely on the page keeping the
    // same control when it is left and entered again.
    auto lapSpin = [&wizard] { return wizard.findChild<QSpinBox*>("LapSel"); };
    ASSERT_NE(lapSpin(), nullptr);
    const int laps = lapSpin()->maximum();
    // With three laps or more, the taken rows 1, 2 and the last lap are different numbers.
    ASSERT_GE(laps, 3) << "the demo run has laps";
    // Appending a 5 to the last lap makes a number above the range whose leading digits are a
    // valid lap: with 12 laps, "125" is refused and 12 must not be taken on the way.
    const std::string most = std::to_string(laps);
    const struct
    {
        std::string typed;
        const char* box; // nullptr: taken
    } cases[] = {
        {most + "5", "out of range"}, {"2", nullptr},  {"2,5", "comma"},
        {"0", "out of range"},        {"", "empty"},   {"1.5", "Whole numbers only"},
        {"0x2", "hexadecimal"},       {most, nullptr}, {"1", nullptr},
    };
    for (const Qt::Key leave : {Qt::Key_Tab, Qt::Key_unknown, Qt::Key_Return})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed + (leave == Qt::Key_Tab      ? " Tab"
                                    : leave == Qt::Key_Return ? " Return"
                                                              : " a click"));
            boxes.Clear();
            QSpinBox* lap = lapSpin();
            ASSERT_NE(lap, nullptr);
            // Cases follow on from each other without a reset, so the lap held is read anew: the
            // refusals after "2" must keep 2.
            const int before = wizard.Choices().lapNumber;
            int changes = 0;
            QObject::connect(lap, &QSpinBox::valueChanged, [&changes] { ++changes; });
            lap->setFocus();
            lap->selectAll();
            QTest::keyClick(lap, Qt::Key_Backspace);
            QTest::keyClicks(lap, QString::fromStdString(c.typed));
            if (c.box) {
                EXPECT_EQ(lap->text().toStdString(), c.typed) << "the text stays as typed";
            }
            // Focus moves to the button as if by the mouse, but the button is not pressed, so the
            // limit source is not chosen anew.
            if (leave == Qt::Key_unknown)
                wizard.findChild<QAbstractButton*>("LapMarkers")->setFocus(Qt::MouseFocusReason);
            else
                QTest::keyClick(lap, leave);
            QApplication::processEvents();
            if (c.box) {
                ASSERT_EQ(boxes.Boxes().size(), 1u);
                EXPECT_EQ(boxes.Boxes()[0].text.rfind("Lap: ", 0), 0u) << boxes.Boxes()[0].text;
                EXPECT_NE(boxes.Boxes()[0].text.find(c.box), std::string::npos)
                    << boxes.Boxes()[0].text;
                // The empty row has no typed text for the box to quote.
                if (!c.typed.empty()) {
                    EXPECT_NE(boxes.Boxes()[0].text.find("\"" + c.typed + "\""), std::string::npos)
                        << "names what was typed: " << boxes.Boxes()[0].text;
                }
                EXPECT_EQ(wizard.Choices().lapNumber, before);
                EXPECT_EQ(changes, 0) << "a lap nobody typed was taken on the way";
                // Matters most for Return, which would otherwise also act as Next and carry the
                // old lap to the following page.
                EXPECT_EQ(wizard.windowTitle(), "Set track limits") << "the page went on";
                EXPECT_EQ(lap->text().toStdString(), std::to_string(before));
            } else {
                EXPECT_TRUE(boxes.Boxes().empty());
                EXPECT_EQ(wizard.Choices().lapNumber, std::stoi(c.typed));
                if (leave == Qt::Key_Return) {
                    // Return, the wizard's Next, went on with the lap taken: back for the next.
                    EXPECT_EQ(wizard.NextBtn->text(), "Finish");
                    wizard.PrevBtn->click();
                    ASSERT_EQ(wizard.windowTitle(), "Set track limits");
                }
            }
        }
}

} // namespace
} // namespace qyr::graphs
