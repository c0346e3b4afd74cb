/*
 * Opens the telemetry setup window over a calibration built in code, works its boxes and grids
 * through their handlers or key presses, and checks what OK leaves in the image. A test first adds
 * streams, messages and options to def, then Open fills the definition and loads the window from
 * it. Edits stay in the window's objects until OKButtonClick, whose effect shows in def.Raw, in
 * Written and in the host's change count. The fixture also gives each test its own settings store
 * and records message boxes, so a refused entry can be checked by its text.
 */
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/tests/TelemetryFixture.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/TTelemetryForm.h"
#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/TestFolder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using Form = qyr::setup::TTelemetryForm;
using telemetry::Definition;

namespace {

// Takes the place of the main window: it registers itself as the editor host for as long as it
// lives, counts the change notices and ends the open undo step at each one. The image is tested
// first because there may be no current calibration.
class RecordingHost : public qyr::editors::EditorHost
{
public:
    RecordingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override
    {
        ++changed;
        if (auto* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    int changed = 0;

private:
    qyr::model::ViewRegistration<qyr::editors::EditorHost> entry_;
};

// A settings store of the test's own (the identifier display form).
class TempRegistry
{
public:
    TempRegistry()
    {
        // mkdtemp writes the folder's final name over the six X's, so the template must be a
        // writable array and not a string literal. The result points into that local array and is
        // therefore copied to path.
        char folder[] = "/tmp/ttelemetryform-XXXXXX";
        path = mkdtemp(folder);
        setenv("QYR_REGISTRY", (path + "/registry.db").c_str(), 1);
    }
    ~TempRegistry()
    {
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(path);
    }
    std::string path;
};

// The members are built in this order and destroyed in reverse: registry comes first, so the
// settings variable is set before the other members exist and is cleared only after they have
// gone.
struct TelemetryFormFixture : ::testing::Test
{
    // Fills the definition before the window reads it, so a test adds its options first. FormShow
    // is called directly and loads the boxes without the window being put on the screen. A test
    // may call Open again to see what an earlier OK stored.
    std::unique_ptr<Form> Open()
    {
        def.Fill();
        auto form = std::make_unique<Form>(nullptr, qyr::model::CurrentCalibration(),
                                           qyr::services::SetupContextOf(qyr::services::Hosts()));
        form->FormShow();
        return form;
    }
    // A stream of eight parameters: 16-bit ones at even slots, 8-bit at odd.
    Definition::Stream EightParameterStream(int count = 6)
    {
        std::vector<int> codes;
        for (int i = 0; i < 8; ++i)
            codes.push_back(i % 2 ? def.Param("Byte " + std::to_string(i), 0x40 + i)
                                  : def.Param("Word " + std::to_string(i), 0x40 + i, true));
        return def.AddStream(1, count, codes, true);
    }
    // Moves the grid's focus and then runs the selection handler itself, so the parameter box
    // follows the row without depending on the grid to raise the event.
    void Select(Form& form, int row)
    {
        form.SerParamGrid->FocusCell(0, row);
        form.SerParamGridNewSelection();
    }

    TempRegistry registry;
    Definition def;
    RecordingHost host;
    qyr::os::MessageRecorder boxes;
};

// The suites carry the window's name.
struct TTelemetryForm : TelemetryFormFixture
{
};
struct TTelemetryFormCan : TelemetryFormFixture
{
};

TEST_F(TTelemetryForm, IndexMaximumFollowsTheHighestStream)
{
    for (int n = 1; n <= 3; ++n)
        def.AddStream(n, 2, {0, 0}, false);
    auto form = Open();
    EXPECT_EQ(form->IDSpin->maximum(), 3);
    EXPECT_FALSE(form->IDRow->isHidden());
    EXPECT_EQ(form->PageControl->count(), 1); // no CAN channel
    form->IDSpin->setValue(2);
    // The index box counts from 1 and CurrentStream from 0, so 2 in the box is stream 1 here.
    EXPECT_EQ(form->CurrentStream(), 1);
}

TEST_F(TTelemetryForm, StreamOneAloneHidesIndexAndTheCanPage)
{
    def.AddStream(1, 2, {0, 0}, false);
    auto form = Open();
    EXPECT_TRUE(form->IDRow->isHidden());
    EXPECT_EQ(form->PageControl->count(), 1);
    EXPECT_EQ(form->PageControl->tabText(0), "Serial");
    EXPECT_EQ(form->windowTitle(), "Telemetry Setup");
}

// The definition holds an option, but none for telemetry. OK must still run without a page, and
// must neither write nor notify the host.
TEST_F(TTelemetryForm, NoTelemetryShowsNoPageAndWritesNothing)
{
    def.Opt("Cylinders", 4);
    auto form = Open();
    EXPECT_EQ(form->PageControl->count(), 0);
    form->OKButtonClick();
    EXPECT_EQ(form->Written(), 0);
    EXPECT_EQ(def.UndoChanges(), 0);
    EXPECT_EQ(host.changed, 0);
}

TEST_F(TTelemetryForm, LoweredCountClearsTheSlotsBeyondIt)
{
    const auto stream = EightParameterStream(6);
    auto form = Open();
    EXPECT_EQ(form->SerCountSpin->value(), 6);
    EXPECT_EQ(form->SerParamGrid->RowCount(), 6);
    form->SerCountSpin->setValue(4);
    EXPECT_TRUE(form->Changed());
    // Read after the count was lowered but before OK: the slot still holds its code, so the edit
    // has not reached the image yet, and the zero found later is the work of OK.
    const int slot5 = def.Raw(stream.data[4]);
    ASSERT_NE(slot5, 0);
    form->OKButtonClick();
    EXPECT_EQ(def.Raw(stream.count), 4);
    EXPECT_EQ(def.Raw(stream.data[4]), 0);
    EXPECT_EQ(def.Raw(stream.data[5]), 0);
    EXPECT_NE(def.Raw(stream.data[3]), 0);
    EXPECT_EQ(host.changed, 1);
    // Three writes: the count and the data of slots 5 and 6. The word flags of the cleared slots
    // are not among them, and the host hears of all three writes in one notice.
    EXPECT_EQ(form->Written(), 3);
}

TEST_F(TTelemetryForm, OkWithoutAChangeWritesNothing)
{
    EightParameterStream();
    // A count beyond the slots shows capped and is not written back untouched.
    def.Opt("Tele2 Count", 40);
    def.Opt("Tele2 Data01", 0x7777, 0, true); // names no parameter
    def.AddMessage(1, 1, 0x7FF);
    def.AddReceive(1, 1, 0x321, 0x7F0);
    auto form = Open();
    // Going to stream 2 and then to the CAN page takes the window through values it cannot show as
    // stored: a count of 40 over one slot and a code without a parameter. Merely passing through
    // them must not turn into a write.
    form->IDSpin->setValue(2);
    EXPECT_EQ(form->SerCountSpin->value(), 1);
    form->PageControl->setCurrentWidget(form->CANTabSheet);
    form->OKButtonClick();
    EXPECT_EQ(form->Written(), 0);
    EXPECT_EQ(def.UndoChanges(), 0);
    EXPECT_EQ(host.changed, 0);
}

// Choice 1 sets all three options, 2 leaves out odd, 3 sets only the ninth bit, and 0 sets none.
// The cases share one definition, so each starts from what the one before wrote, and choice 0 at
// the end has to clear the ninth bit that choice 3 left set.
TEST_F(TTelemetryForm, ParityRoundTrip)
{
    def.AddStream(1, 1, {0}, false);
    const int nine = def.Opt("Tele1 Mode 9bit", 0, 0x01);
    const int odd = def.Opt("Tele1 Mode Odd", 0, 0x02);
    const int parity = def.Opt("Tele1 Mode Parity", 0, 0x04);
    const struct
    {
        int item;
        int nine, odd, parity;
    } cases[] = {{1, 1, 1, 1}, {2, 1, 0, 1}, {3, 1, 0, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        auto form = Open();
        form->ParityButtons->button(c.item)->click();
        form->OKButtonClick();
        EXPECT_EQ(def.Raw(nine) != 0, c.nine != 0) << c.item;
        EXPECT_EQ(def.Raw(odd) != 0, c.odd != 0) << c.item;
        EXPECT_EQ(def.Raw(parity) != 0, c.parity != 0) << c.item;
        auto again = Open();
        EXPECT_EQ(again->ParityButtons->checkedId(), c.item);
        // The value is 255 or 0 and not 1 or 0: with every bit set it fills whatever mask the
        // option has, here 0x02.
        EXPECT_EQ(qyr::setup::ParityValues(c.item).modeOdd, c.odd ? 255 : 0);
    }
}

TEST_F(TTelemetryForm, AChannelOptionHidesEnabled)
{
    def.AddStream(1, 1, {0}, false);
    def.Opt("Tele1 UART Enable", 1, 0x01);
    const int channel = def.Opt("Tele1 Channel", 1);
    def.List(channel, {"RS232", "CAN", "Aux"});
    auto form = Open();
    EXPECT_TRUE(form->EnabledRow->isHidden());
    ASSERT_TRUE(form->ChannelCombo());
    EXPECT_EQ(form->ChannelCombo()->currentText(), "CAN");
    // The list gives RS232, CAN and Aux the values 0, 1 and 2, so choosing "Aux" by its text must
    // store 2.
    form->ChannelCombo()->setCurrentIndex(form->ChannelCombo()->findText("Aux"));
    form->OKButtonClick();
    EXPECT_EQ(def.Raw(channel), 2);
}

TEST_F(TTelemetryForm, An8BitParameterClearsTheWordFlag)
{
    const auto stream = EightParameterStream();
    auto form = Open();
    Select(*form, 0); // a 16-bit parameter with its flag set
    EXPECT_EQ(form->ParamCB->currentText(), "Word 0");
    form->ParamCB->setCurrentIndex(form->ParamCB->findText("Byte 1"));
    form->ParamCBChange();
    EXPECT_EQ(form->Objects().serial[0]->words[0].value, 0);
    EXPECT_TRUE(form->Changed());
    // Picture 2 is the grey 8-bit box.
    QImage image(40, 18, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        form->SerParamGridDrawCell(&painter, 1, 0, QRect(0, 0, 18, 18), 0);
    }
    EXPECT_EQ(image.pixelColor(4, 4), QColor(0xC0, 0xC0, 0xC0));
    form->OKButtonClick();
    EXPECT_EQ(def.Raw(stream.words[0]), 0);
}

TEST_F(TTelemetryForm, DoubleClickTogglesTheWordFlag)
{
    const auto stream = EightParameterStream();
    auto form = Open();
    Select(*form, 2);
    EXPECT_FALSE(form->Changed());
    // Row 2 holds "Word 2" with its flag set, so the double click toggles it to 0. Selecting the
    // row beforehand had to leave Changed false, or the check after the click would prove nothing.
    form->SerParamGridDblClick();
    EXPECT_EQ(form->Objects().serial[0]->words[2].value, 0);
    EXPECT_TRUE(form->Changed());
    form->OKButtonClick();
    EXPECT_EQ(def.Raw(stream.words[2]), 0);
    EXPECT_EQ(host.changed, 1);
}

TEST_F(TTelemetryForm, LoadingAStreamIsNoEdit)
{
    def.AddStream(1, 2, {0, 0}, false);
    def.AddStream(2, 1, {0}, false);
    def.Opt("Tele2 Header", 0x55);
    def.Opt("Tele2 Checksum Inv", 1, 0x01);
    auto form = Open();
    EXPECT_FALSE(form->Changed());
    // Storing the boxes into the stream and showing them again must give the same values. If a
    // text came back in another form or a check box as another value, merely turning pages would
    // count as an edit.
    form->StoreSerialStream();
    form->ShowSerialStream();
    EXPECT_FALSE(form->Changed());
    form->IDSpin->setValue(2);
    EXPECT_EQ(form->SerHeaderEdit->text(), "0x55");
    EXPECT_TRUE(form->InvertCB->isChecked());
    form->StoreSerialStream();
    form->ShowSerialStream();
    form->OKButtonClick();
    EXPECT_EQ(form->Written(), 0);
}

TEST_F(TTelemetryForm, OnlineOkAfterOneChangeSendsOneCommand)
{
    const auto stream = EightParameterStream();
    auto form = Open();
    writes::RecordingLink link;
    // Slot 7 already holds a parameter, so raising the count from 6 to 7 changes a single option
    // and one command is enough. The link is created before OK, so its queue holds just what OK
    // sends.
    form->SerCountSpin->setValue(7);
    form->OKButtonClick();
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(link.queue.front().index, stream.count);
    EXPECT_EQ(link.queue.front().raw, 7);
}

// A header typed beyond a byte, with a point, or no number at all is refused with the reason:
// OK leaves the window open and writes nothing, never 0xFF for 0x1FF nor 0x1F8 for 0x1F.8. A
// legal header is written as typed.
TEST_F(TTelemetryForm, AHeaderThatIsNoByteIsRefusedAndOkWritesNothing)
{
    EightParameterStream(8);
    const int header = def.Opt("Tele1 Header", 0xA5);
    const struct
    {
        const char* typed;
        bool keys; // typed key by key, else set as a paste would
        const char* box;
    } refused[] = {
        {"0x1FF", false, "0x1FF is out of range: the box takes 0x00 to 0xFF. Nothing was written."},
        {"0x1F.8", true,
         // Named as the box showed it typed (in upper case), with the refused point.
         "\"0X1F.8\" cannot be taken: Whole hexadecimal numbers only: a point cannot be typed "
         "here. Nothing was written."},
        {"abc", false,
         "\"abc\" is no number: type a hexadecimal number (0x, then digits 0-9 and A-F) from "
         "0x00 to 0xFF. Nothing was written."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        // The recorder keeps its texts from case to case, so it is emptied for the check that
        // exactly one box appeared.
        boxes.Clear();
        auto form = Open();
        form->SerHeaderEdit->clear();
        // Key presses pass through the box's own filter, which refuses the point as it is typed,
        // while setText puts the whole text in past that filter. The two ways therefore end in
        // different messages.
        if (c.keys)
            QTest::keyClicks(form->SerHeaderEdit, c.typed);
        else
            form->SerHeaderEdit->setText(c.typed);
        // Qt does not emit textEdited for setText, so it is emitted here to make the text count as
        // the user's entry.
        emit form->SerHeaderEdit->textEdited(form->SerHeaderEdit->text());
        form->OKButtonClick();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], c.box);
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_EQ(form->Written(), 0);
        EXPECT_EQ(def.Raw(header), 0xA5);
        // The box shows the header it keeps, so a second OK writes nothing else.
        EXPECT_EQ(form->SerHeaderEdit->text(), "0xA5");
    }
    auto form = Open();
    form->SerHeaderEdit->setText("0x7E");
    emit form->SerHeaderEdit->textEdited("0x7E");
    form->OKButtonClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(def.Raw(header), 0x7E);
}

// Every box of the window typed into and Return, as the user does it on the shown window: a
// text the box cannot take (beyond a byte in hexadecimal, empty, unreadable) is refused with one
// box, the window stays open and nothing is written; neither the box's minimum nor its limit
// takes the typed text's place. A legal value goes through OK as typed.
TEST_F(TTelemetryForm, ReturnInABoxWritesTheValueTypedOrStaysOpenWithOneBox)
{
    EightParameterStream(8);
    const int header = def.Opt("Tele1 Header", 0xA5);
    def.AddMessage(1, 1, 0x100, false, false, 20);
    const int rate = def.Opt("CTele1 Rate", 50);
    struct Case
    {
        // The object name of the box, by which findChild looks it up in the opened window.
        const char* box;
        const char* typed;
        int raw; // -1: refused
    };
    const Case cases[] = {
        {"SerHeaderEdit", "0x1FF", -1},  {"SerHeaderEdit", "", -1},
        {"SerHeaderEdit", "0x", -1},     {"SerHeaderEdit", "0x100", -1},
        {"SerHeaderEdit", "0x7E", 0x7E}, {"GenCanRate", "", -1},
        {"GenCanRate", "-", -1},         {"GenCanRate", "70000", -1},
        {"GenCanRate", "1.2.3", -1},     {"GenCanRate", "60", 60},
        {"CANRateEdit", "", -1},         {"CANRateEdit", "-5", -1},
        {"CANIDEdit", "0x800", -1},      {"CANIDEdit", "", -1},
        {"CANIDEdit", "0x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        boxes.Clear();
        auto form = Open();
        form->show();
        // Key focus goes to a widget of the active window, so the window is activated before the
        // box gets the focus. A CAN box also needs its page in front, since a widget on a hidden
        // page cannot take the focus.
        QApplication::setActiveWindow(form.get());
        auto* edit = form->findChild<qyr::components::TVEdit*>(c.box);
        ASSERT_NE(edit, nullptr);
        if (std::string(c.box) != "SerHeaderEdit")
            form->PageControl->setCurrentWidget(form->CANTabSheet);
        // The values are read anew for each case because accepted ones stay in the definition:
        // after "0x7E" the header is 0x7E, no longer 0xA5, and later refusals must leave it at
        // that.
        const QString before = edit->text();
        const int headerBefore = def.Raw(header);
        const int rateBefore = def.Raw(rate);
        edit->setFocus();
        // Select all and Backspace empty the box first, so a case with an empty text really sends
        // Return from an empty box.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        if (c.raw < 0) {
            EXPECT_TRUE(form->isVisible()) << "the window closed";
            EXPECT_EQ(form->Written(), 0);
            EXPECT_EQ(def.Raw(header), headerBefore);
            EXPECT_EQ(def.Raw(rate), rateBefore);
            // The message text is built only when the check fails, and it may fail with no box at
            // all, so the list is tested before its first entry is read.
            EXPECT_EQ(boxes.Boxes().size(), 1u) << (boxes.Texts().empty() ? "" : boxes.Texts()[0]);
            // The box shows what it keeps, so the next key retypes it.
            EXPECT_EQ(edit->text(), before);
        } else {
            EXPECT_FALSE(form->isVisible());
            EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts()[0];
            EXPECT_EQ(def.Raw(std::string(c.box) == "SerHeaderEdit" ? header : rate), c.raw);
        }
    }
}

TEST_F(TTelemetryForm, SerialPageScreenshot)
{
    EightParameterStream(8);
    def.Opt("Tele1 Header", 0xA5);
    def.Opt("Tele1 Checksum Inv", 0, 0x01);
    // The options take one bit each and the value is given in place: 0x02 and 0x08 are set and
    // 0x04 is not, which is ninth bit and parity without odd, so choice 2 must be checked below.
    def.Opt("Tele1 Mode 9bit", 0x02, 0x02);
    def.Opt("Tele1 Mode Odd", 0, 0x04);
    def.Opt("Tele1 Mode Parity", 0x08, 0x08);
    def.Opt("Tele1 UART Enable", 0x10, 0x10);
    const int baud = def.Opt("Tele1 Baud", 2);
    def.List(baud, {"9600", "19200", "38400", "57600"});
    auto form = Open();
    form->show();
    EXPECT_EQ(form->SerHeaderEdit->text(), "0xA5");
    EXPECT_EQ(form->BaudCombo()->currentText(), "38400");
    EXPECT_EQ(form->ParityButtons->checkedId(), 2);
    EXPECT_FALSE(form->EnabledRow->isHidden());
    // Every caption of the stream's rows whole ("Parameter Count" is the widest).
    for (QLabel* label : form->SerialTabSheet->findChildren<QLabel*>())
        if (label->isVisible()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    WriteScreenshot(*form, "TTelemetryForm-serial");
}

// ---- the CAN page ----

TEST_F(TTelemetryFormCan, IdentifierForms)
{
    def.AddMessage(1, 1, 0x123, false, true);
    def.AddReceive(1, 1, 0x321, 0x7F0);
    auto form = Open();
    EXPECT_EQ(form->PageControl->currentWidget(), form->CANTabSheet);
    EXPECT_EQ(form->CANIDEdit->text(), "0x123");
    form->Bit16->click();
    // The 11-bit identifier is shown at the top of 16 bits, shifted left by 5: 0x123 becomes
    // 0x2460, and the receive identifier 0x321 becomes 0x6420.
    EXPECT_EQ(form->CANIDEdit->text(), "0x2460");
    EXPECT_EQ(form->CANRxIDEdit->text(), "0x6420");
    form->CANIDEdit->setText("0x2460");
    emit form->CANIDEdit->textEdited("0x2460");
    form->CANIDEditExit();
    form->CANExtCB->click(); // extended now: shown left-justified in 32 bits
    // The typed 0x2460 went back to 0x123 on leaving the box. An extended identifier has 29 bits
    // and is shifted by 3 to fill 32, so 0x123 now shows as 0x918 in eight digits.
    EXPECT_EQ(form->CANIDEdit->text(), "0x00000918");
    EXPECT_EQ(qyr::setup::IdText(0x1ABCDEF1u, true, true), "0xD5E6F788");
    // Reopened: the form chosen is kept.
    auto again = std::make_unique<Form>(nullptr, qyr::model::CurrentCalibration(),
                                        qyr::services::SetupContextOf(qyr::services::Hosts()));
    again->FormShow();
    // The choice was stored when the button was clicked, for OK was not pressed in the first
    // window.
    EXPECT_TRUE(again->Bit16->isChecked());
    form->Bit11->click();
    EXPECT_EQ(form->CANIDEdit->text(), "0x00000123");
    EXPECT_FALSE(Form::LoadIdJustification());
}

TEST_F(TTelemetryFormCan, TheLargestIdentifiersSurviveTheWordForm)
{
    def.AddMessage(1, 1, 0x7FF, false, true);
    // Stored before Open because the window reads the form as it loads. 0x7FF shifted by 5 is
    // 0xFFE0, which still fits 16 bits, so OK must find no difference and write nothing.
    Form::SaveIdJustification(true);
    auto form = Open();
    EXPECT_EQ(form->CANIDEdit->text(), "0xFFE0");
    form->OKButtonClick();
    EXPECT_EQ(form->Written(), 0);
    EXPECT_EQ(def.UndoChanges(), 0);

    auto typed = Open();
    typed->CANExtCB->click();
    // 0xFFFFFFF8 shifted back by 3 is 0x1FFFFFFF, the largest 29-bit identifier. The box's exit
    // handler is not called, so OK itself has to take in the typed text.
    typed->CANIDEdit->setText("0xFFFFFFF8");
    emit typed->CANIDEdit->textEdited("0xFFFFFFF8");
    typed->OKButtonClick();
    // Builds channel 1 afresh from the calibration, so the checks see what OK wrote and not the
    // window's own objects.
    const auto built = qyr::setup::CANTelemetry::Build(qyr::model::CurrentCalibration(), 1);
    ASSERT_TRUE(built.object);
    EXPECT_TRUE(built.object->messages[0]->Extended());
    EXPECT_EQ(built.object->messages[0]->id, 0x1FFFFFFF);
}

TEST_F(TTelemetryFormCan, ByteRowsAndTheClearButton)
{
    const int word = def.Param("Speed", 0x50, true);
    def.Param("Gear", 0x51);
    def.AddMessage(1, 1, 0x100, true);
    def.AddMessage(1, 2, 0x101, false);
    auto form = Open();
    EXPECT_FALSE(form->ParamRows[1]->isHidden());
    EXPECT_TRUE(form->ClearBytes[0]->isHidden());
    form->ParamCBs[0]->setCurrentIndex(form->ParamCBs[0]->findText("Speed"));
    form->ParamCBs[1]->setCurrentIndex(form->ParamCBs[1]->findText("Gear"));
    // The clear button is there only while the second byte has a parameter. Clicking it empties
    // that byte alone: the word parameter in the first row must still be written by OK.
    EXPECT_FALSE(form->ClearBytes[0]->isHidden());
    form->ClearBytes[0]->click();
    EXPECT_EQ(form->ParamCBs[1]->currentIndex(), -1);
    EXPECT_TRUE(form->ClearBytes[0]->isHidden());
    form->CANMsgSpin->setValue(2);
    EXPECT_TRUE(form->ParamRows[1]->isHidden()); // no B2 option
    form->OKButtonClick();
    const auto built = qyr::setup::CANTelemetry::Build(qyr::model::CurrentCalibration(), 1);
    EXPECT_EQ(built.object->messages[0]->w[0].value, word);
    EXPECT_EQ(built.object->messages[0]->b[0].value, 0);
}

TEST_F(TTelemetryFormCan, NoReceiveChannelHidesTheReceiveControls)
{
    def.AddMessage(1, 1, 0x100);
    auto form = Open();
    // The list type is spelled out because the controls are of different classes and the loop
    // needs them all as QWidget pointers.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->CANRxMsgSpin, form->RxLabel, form->RxMsgLabel,
                                         form->RxIDLabel, form->RxMaskLabel, form->CANRxIDEdit,
                                         form->CANRxMaskEdit, form->CANRxExtCB, form->CANRxMaskCB})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
}

TEST_F(TTelemetryFormCan, ARateWithoutANumberKeepsTheOldRate)
{
    def.AddMessage(1, 1, 0x100, false, false, 20);
    def.Opt("CTele1 Rate", 50);
    auto form = Open();
    EXPECT_EQ(form->GenCanRate->text(), "50");
    form->GenCanRate->setText("abc");
    form->GenCanRateExit();
    EXPECT_EQ(form->GenCanRate->text(), "50");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "\"abc\" is no number: CTele1 Rate takes a whole number "
                                     "from 0 to 255. Nothing was written.");
    // The message's rate is apart from the channel's rate refused above: after OK the message
    // holds 30 while the channel keeps its 50.
    form->CANRateEdit->setText("30");
    form->CANRateEditExit();
    form->OKButtonClick();
    const auto built = qyr::setup::CANTelemetry::Build(qyr::model::CurrentCalibration(), 1);
    EXPECT_EQ(built.object->rate.value, 50);
    EXPECT_EQ(built.object->messages[0]->rate.value, 30);
}

TEST_F(TTelemetryFormCan, ChannelEditsAreKeptAcrossIndex)
{
    def.AddMessage(1, 1, 0x100, false, false, 20);
    def.AddMessage(2, 1, 0x200, false, false, 40);
    auto form = Open();
    EXPECT_EQ(form->CANIDSpin->maximum(), 2);
    form->CANRateEdit->setText("25");
    // Changing the index has to store channel 1 before it shows channel 2. No exit handler ran for
    // the 25, so without that step the text would be lost and 20 would come back.
    form->CANIDSpin->setValue(2);
    EXPECT_EQ(form->CANRateEdit->text(), "40");
    EXPECT_EQ(form->CANIDEdit->text(), "0x200");
    form->CANIDSpin->setValue(1);
    EXPECT_EQ(form->CANRateEdit->text(), "25");
}

TEST_F(TTelemetryFormCan, CanPageScreenshot)
{
    def.Param("Engine Speed", 0x60, true);
    def.Param("Throttle", 0x61);
    def.AddMessage(1, 1, 0x123, true, true, 20);
    def.AddMessage(1, 2, 0x124, false, false, 100);
    def.Opt("CTele1 Rate", 50);
    def.Opt("CTele1 Enable", 1, 0x01);
    def.AddReceive(1, 1, 0x321, 0x7F0);
    auto form = Open();
    form->show();
    form->ParamCBs[0]->setCurrentIndex(form->ParamCBs[0]->findText("Engine Speed"));
    form->ParamCBs[1]->setCurrentIndex(form->ParamCBs[1]->findText("Throttle"));
    EXPECT_EQ(form->CANMsgSpin->maximum(), 2);
    EXPECT_FALSE(form->CANEnabledCB->isHidden());
    WriteScreenshot(*form, "TTelemetryForm-can");
}

} // namespace
