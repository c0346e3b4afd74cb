/*
 * Drives the injector window, the coil window and the ignition sync dialog against a small
 * calibration and checks the bytes they write. A test adds options by name, since the windows look
 * them up that way, sets the bytes and only then opens a window, because loading already reads
 * them and may correct a contradictory pair of bits. RecordingHost counts the CalibrationChanged
 * calls, RecordingReaders logs the requests for live values and the message recorder keeps the
 * boxes. These objects and the calibration have to exist before the window, which finds them
 * through Hosts() and CurrentCalibration().
 */
#include "calprog/setup/TFuelOpWnd.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TIgnSetup.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/ParamRows.h"
#include "platform/os/MessageRecorder.h"
#include "seriallink/SerialLink.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

using qyr::setup::TFuelOpWnd;
using qyr::setup::TIgnOpWnd;
using qyr::setup::TIgnSetup;

namespace {

// The main window as the windows see it: each CalibrationChanged is logged and ends the open
// undo step.
class RecordingHost : public qyr::editors::EditorHost
{
public:
    RecordingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override
    {
        ++changed;
        // There may be no current calibration between two of a test's calibrations, so the pointer
        // is checked first.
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

// Accepts every request for live values and logs its parameter, rate and key. The definition and
// the window handle are left out of the log.
class RecordingReaders : public qyr::setup::ParamReaders
{
public:
    RecordingReaders() : entry_(qyr::services::Hosts().paramReaders, this) {}
    bool AddReader(const qyr::setup::ParamDefinition*, qyr::os::WindowHandle, int parameter,
                   int rate, int key) override
    {
        log.push_back("add p" + std::to_string(parameter) + " r" + std::to_string(rate) + " k" +
                      std::to_string(key));
        return true;
    }
    bool RemoveReader(const qyr::setup::ParamDefinition*, qyr::os::WindowHandle, int parameter,
                      int rate, int key) override
    {
        log.push_back("remove p" + std::to_string(parameter) + " r" + std::to_string(rate) + " k" +
                      std::to_string(key));
        return true;
    }
    std::vector<std::string> log;

private:
    qyr::model::ViewRegistration<qyr::setup::ParamReaders> entry_;
};

// A window freed at the end of the test whatever happened to it.
template <class W> struct Open
{
    // The window receives the current calibration here, so options and bytes have to be set before
    // an Open is declared.
    Open()
        : window(new W(nullptr, qyr::model::CurrentCalibration(),
                       qyr::services::SetupContextOf(qyr::services::Hosts())))
    {
        window->show();
    }
    // The QPointer turns null when the window has already been destroyed, and deleting null does
    // nothing, so the window is never freed twice.
    ~Open() { delete window.data(); }
    W* operator->() const { return window.data(); }
    QPointer<W> window;
};

struct OptionsFixture : ::testing::Test
{
    // Adds an on/off option on the masked bits of one byte and returns its index. New options go
    // to the end, so the index is the count less one.
    int Bit(const std::string& name, int low, uint32_t mask)
    {
        Cal().AddOption(name, fixture::Byte(0, low), mask);
        return Cal().d->OptionCount() - 1;
    }
    // Adds a number shown as raw * scale + offset, on one byte or on a word of two, and returns
    // its index.
    int Number(const std::string& name, int low, float scale, float offset, bool word = false)
    {
        ComConst<Stdcom> c =
            fixture::Item(name, word ? fixture::Word(0, low) : fixture::Byte(0, low));
        c.Scale = scale;
        c.Offset = offset;
        Cal().AddOption(std::make_unique<Option<Stdcom>>(c));
        return Cal().d->OptionCount() - 1;
    }

    writes::Calibration& Cal() { return *cal; }
    // A new, empty current calibration.
    void Fresh()
    {
        // The old calibration has to go first. Assigning straight away would build the new one
        // while the old one still exists, and the two would overlap.
        cal.reset();
        cal = std::make_unique<writes::Calibration>();
    }

    std::unique_ptr<writes::Calibration> cal = std::make_unique<writes::Calibration>();
    RecordingHost host;
    qyr::os::MessageRecorder boxes;
};

// Injector 1: its bits in byte 0x10, the EGT number in 0x11.
struct TFuelOpWndFixture : OptionsFixture
{
    // The expected bytes in the tests are sums of these bits: 0x09, for example, is the injector
    // active (0x01) with the first oxygen option on (0x08). The arguments choose the other
    // spelling of that option's name and the conversion of the EGT number.
    void Injector(bool spaced = false, float egtScale = 1.0f, float egtOffset = 1.0f)
    {
        Bit("Injector #1", 0x10, 0x01);
        Bit("Fuel1 Knock1", 0x10, 0x02);
        Bit("Fuel1 Knock2", 0x10, 0x04);
        o2fb1 = Bit(spaced ? "Fuel1 O2 FB1" : "Fuel1 O2FB1", 0x10, 0x08);
        o2fb2 = Bit("Fuel1 O2FB2", 0x10, 0x10);
        Bit("Fuel1 Primary", 0x10, 0x20);
        Bit("Fuel1 Secondary", 0x10, 0x40);
        Number("Fuel1 EGT", 0x11, egtScale, egtOffset);
        Cal().Image();
    }
    int o2fb1 = -1;
    int o2fb2 = -1;
};

} // namespace

TEST_F(TFuelOpWndFixture, BothOxygenOptionsOnTurnTheSecondOffThroughTheWriteService)
{
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        Fresh();
        Injector();
        // 0x19 has both oxygen options on, a state the radio buttons cannot show. Loading clears
        // the second one, 0x10, which leaves 0x09.
        Cal().SetByte(0x10, 0x01 | 0x08 | 0x10);
        host.changed = 0;
        // Has to exist before the window opens, as the write happens while it loads. Being
        // declared first, it also outlives the window.
        std::unique_ptr<writes::RecordingLink> link;
        if (online)
            link = std::make_unique<writes::RecordingLink>();
        Open<TFuelOpWnd> w;
        if (online) {
            // Online, the correction goes out as a queued option write that carries the whole new
            // byte, and the image keeps 0x19 meanwhile. Offline, the image changes at once, as one
            // undo change.
            ASSERT_EQ(link->queue.size(), 1u);
            EXPECT_EQ(link->queue.front().kind, "option");
            EXPECT_EQ(link->queue.front().index, o2fb2);
            EXPECT_EQ(link->queue.front().raw, 0x09) << "the option's bit merged into its byte";
            EXPECT_EQ(Cal().ByteAt(0x10), 0x19) << "the image waits for the ECU";
        } else {
            EXPECT_EQ(Cal().ByteAt(0x10), 0x09);
            EXPECT_EQ(Cal().UndoChanges(), 1);
        }
        EXPECT_EQ(host.changed, 1);
        EXPECT_TRUE(w->O2FB1Radio->isChecked());
        EXPECT_FALSE(w->EGTSpin->isEnabled());
        // The byte holds 0 and the offset is 1, so the spin shows 1 even while it is disabled.
        EXPECT_EQ(w->EGTSpin->value(), 1);
    }
}

TEST_F(TFuelOpWndFixture, TheSpacedNameStandsInForOxygenFeedbackOne)
{
    Injector(true);
    Cal().SetByte(0x10, 0x01 | 0x08);
    Open<TFuelOpWnd> w;
    EXPECT_TRUE(w->O2FB1Radio->isChecked());
    EXPECT_TRUE(w->O2FB1Radio->isEnabled());
    // Clicking to and fro shows that the spaced name is used for writing as well as reading: the
    // first click has to clear its bit 0x08 and the second has to set it again.
    w->O2FB2Radio->click();
    EXPECT_EQ(Cal().ByteAt(0x10), 0x01 | 0x10);
    w->O2FB1Radio->click();
    EXPECT_EQ(Cal().ByteAt(0x10), 0x01 | 0x08);
}

TEST_F(TFuelOpWndFixture, TheEgtSpinWritesThroughTheOptionsConversion)
{
    // In the first case raw 2 shows as 3, and spinning to 4 stores 3. In the second raw 2 shows as
    // 4, and clicking the radio writes that number back as raw 2; storing the shown number
    // unconverted would leave 4. The o2 field holds the oxygen bits set beforehand.
    struct Case
    {
        const char* name;
        float scale, offset;
        uint8_t stored, o2;
        int click; // 0: spin to 4; 1: the "EGT" radio
        uint8_t expected;
    } cases[] = {
        {"raw + 1, shown 3, spin to 4", 1.0f, 1.0f, 2, 0, 0, 3},
        {"scale 2, shown 4, EGT radio clicked", 2.0f, 0.0f, 2, 0x08, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Injector(false, c.scale, c.offset);
        Cal().SetByte(0x10, 0x01 | c.o2);
        Cal().SetByte(0x11, c.stored);
        Open<TFuelOpWnd> w;
        if (c.click == 0) {
            EXPECT_EQ(w->EGTSpin->value(), 3);
            EXPECT_TRUE(w->EGTSpin->isEnabled());
            w->EGTSpin->setValue(4);
        } else {
            w->EGTRadio->click();
            EXPECT_EQ(w->EGTSpin->value(), 4);
            EXPECT_EQ(Cal().ByteAt(0x10), 0x01) << "both oxygen options off";
        }
        EXPECT_EQ(Cal().ByteAt(0x11), c.expected);
    }
}

TEST_F(TFuelOpWndFixture, ARadioWritesWithoutMarkingTheCalibrationChangedABoxMarksIt)
{
    Injector();
    // Active, the first oxygen option and Primary: one choice from each group of radios, so
    // loading finds no contradiction.
    Cal().SetByte(0x10, 0x01 | 0x08 | 0x20);
    Open<TFuelOpWnd> w;
    EXPECT_EQ(host.changed, 0) << "nothing to repair";
    EXPECT_TRUE(w->PrimaryRadio->isChecked());
    w->SecondaryRadio->click();
    EXPECT_EQ(Cal().ByteAt(0x10), 0x01 | 0x08 | 0x40);
    // Base has no bit of its own. It stands for Primary and Secondary both off, so the click only
    // clears 0x40.
    w->BaseRadio->click();
    EXPECT_EQ(Cal().ByteAt(0x10), 0x01 | 0x08);
    EXPECT_EQ(host.changed, 0);
    w->Knock1Box->click();
    EXPECT_EQ(Cal().ByteAt(0x10), 0x01 | 0x02 | 0x08);
    EXPECT_EQ(host.changed, 1);

    // "Active" off: the rest follow it.
    w->ActiveBox->click();
    // Only the active bit goes. The bits for Knock1 and the oxygen option stay stored although
    // their controls are now disabled.
    EXPECT_EQ(Cal().ByteAt(0x10), 0x02 | 0x08);
    for (QWidget* control : std::initializer_list<QWidget*>{
             w->Knock1Box, w->Knock2Box, w->O2FB1Radio, w->EGTRadio, w->PrimaryRadio})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
}

TEST_F(TFuelOpWndFixture, ANumberWithoutOptionsShowsOffAndWritesNothing)
{
    Injector();
    Cal().SetByte(0x10, 0x01 | 0x08);
    Open<TFuelOpWnd> w;
    // Injector 2 has no options in this calibration, so the window has nothing to read or write
    // for it.
    w->NumberSpin->setValue(2);
    EXPECT_FALSE(w->ActiveBox->isChecked());
    EXPECT_EQ(w->Prefix(), "Fuel2 ");
    // Enabled by hand because a disabled button ignores click(). The handlers themselves have to
    // cope with an option that does not exist.
    w->ActiveBox->setEnabled(true);
    w->ActiveBox->click();
    w->O2FB2Radio->setEnabled(true);
    w->O2FB2Radio->click();
    EXPECT_EQ(Cal().ByteAt(0x10), 0x01 | 0x08);
    EXPECT_EQ(Cal().UndoChanges(), 0);
}

// ---------------------------------------------------------------------------------------------

namespace {

struct TIgnOpWndFixture : OptionsFixture
{
    // Coils 1..count, each in its own byte from 0x30.
    void Coils(int count)
    {
        // Coil n uses byte 0x30 + n, so coil 1 is at 0x31 and coil 2 at 0x32.
        for (int n = 1; n <= count; ++n) {
            const std::string p = "Coil" + std::to_string(n) + " ";
            Bit("Coil #" + std::to_string(n), 0x30 + n, 0x01);
            Bit(p + "Knock1", 0x30 + n, 0x02);
            Bit(p + "Knock2", 0x30 + n, 0x04);
            Bit(p + "Lead", 0x30 + n, 0x08);
            Bit(p + "Trail", 0x30 + n, 0x10);
        }
        Cal().Image();
    }
};

} // namespace

TEST_F(TIgnOpWndFixture, TheNumberRunsToTheLastCoilNamedWithoutAGap)
{
    Coils(4);
    // Coil 5 is missing, so the count stops at 4 and coil 6 cannot be reached.
    Bit("Coil #6", 0x40, 0x01);
    Open<TIgnOpWnd> w;
    EXPECT_EQ(w->CoilCount(), 4);
    EXPECT_EQ(w->NumberSpin->maximum(), 4);
    EXPECT_TRUE(w->NumberSpin->isEnabled());
}

TEST_F(TIgnOpWndFixture, LoadingRepairsLeadAndTrail)
{
    Coils(2);
    // With neither bit set loading turns Lead on, and with both set it turns Trail off. Both bytes
    // therefore end as 0x09, with Lead as the default.
    Cal().SetByte(0x31, 0x01);               // neither
    Cal().SetByte(0x32, 0x01 | 0x08 | 0x10); // both
    Open<TIgnOpWnd> w;
    EXPECT_EQ(Cal().ByteAt(0x31), 0x01 | 0x08);
    EXPECT_TRUE(w->LeadRadio->isChecked());
    w->NumberSpin->setValue(2);
    EXPECT_EQ(Cal().ByteAt(0x32), 0x01 | 0x08);
    EXPECT_TRUE(w->LeadRadio->isChecked());
    EXPECT_FALSE(w->TrailRadio->isChecked());
    // One call for each corrected coil. The click on Trail below changes the byte but leaves the
    // count at 2, because a radio does not mark the calibration changed.
    EXPECT_EQ(host.changed, 2);
    w->TrailRadio->click();
    EXPECT_EQ(Cal().ByteAt(0x32), 0x01 | 0x10);
    EXPECT_EQ(host.changed, 2);
}

TEST_F(TIgnOpWndFixture, WithoutCoilOneEverythingIsOffAndNothingWritten)
{
    // An option for coil 2 alone does not count: numbering starts from the name Coil #1, so the
    // window has no coil to show.
    Bit("Coil2 Lead", 0x30, 0x08);
    Cal().Image();
    Open<TIgnOpWnd> w;
    EXPECT_EQ(w->CoilCount(), 0);
    EXPECT_FALSE(w->NumberSpin->isEnabled());
    // Goes through every button the window has, so one added later is covered as well.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_EQ(Cal().UndoChanges(), 0);
    EXPECT_EQ(host.changed, 0);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The sync (a word at 0x20), the spark teeth (0x22), the fixed-test switch (bit 0 of 0x23)
// and the fixed timing (0x24, half degrees from -10).
struct TIgnSetupFixture : OptionsFixture
{
    // Without teeth the tooth count is left undefined, which differs from a count of 0. syncScale
    // sets how many units one raw step of the sync is worth.
    void Ignition(bool teeth = true, float syncScale = 1.0f)
    {
        sync = Number("Ignition sync", 0x20, syncScale, 0.0f, true);
        if (teeth)
            Number("Spark Teeth", 0x22, 1.0f, 0.0f);
        fixedSwitch = Bit("Ignition Fixed", 0x23, 0x01);
        fixedTiming = Number("Ign Fixed", 0x24, 0.5f, -10.0f);
        Cal().Image();
    }
    // The word is stored high byte first: a sync of 300, or 0x012C, is 0x01 at 0x20 and 0x2C at
    // 0x21.
    int SyncRaw() { return Cal().ByteAt(0x20) << 8 | Cal().ByteAt(0x21); }
    void SetSync(int raw)
    {
        Cal().SetByte(0x20, uint8_t(raw >> 8));
        Cal().SetByte(0x21, uint8_t(raw));
    }
    int sync = -1;
    int fixedSwitch = -1;
    int fixedTiming = -1;
    RecordingReaders readers;
};

} // namespace

TEST_F(TIgnSetupFixture, AdvanceAndRetardWrapRoundOneTurnOfTeeth)
{
    // Advance subtracts and retard adds, by 20 raw steps when coarse and 2 when fine, modulo the
    // tooth count. With 60 teeth, 1 - 20 = -19 wraps to 41 and 59 + 20 = 79 wraps to 19. With 10
    // teeth, 5 + 20 = 25 passes round more than once and ends at 5 again, so adding or subtracting
    // the modulus a single time would not be enough.
    struct Case
    {
        int teeth, raw;
        bool coarse, advance;
        int expected;
    } cases[] = {
        {60, 1, true, true, 41},   {60, 59, true, false, 19}, {10, 5, true, false, 5},
        {60, 30, false, true, 28}, {60, 0, false, false, 2},
    };
    Ignition();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.teeth) + " " + std::to_string(c.raw));
        Cal().SetByte(0x22, uint8_t(c.teeth));
        SetSync(c.raw);
        host.changed = 0;
        TIgnSetup dialog(nullptr, qyr::model::CurrentCalibration(),
                         qyr::services::SetupContextOf(qyr::services::Hosts()));
        EXPECT_EQ(dialog.Modulus(), c.teeth);
        (c.coarse ? dialog.CoarseRadio : dialog.FineRadio)->click();
        (c.advance ? dialog.AdvanceButton : dialog.RetardButton)->click();
        EXPECT_EQ(SyncRaw(), c.expected);
        EXPECT_EQ(host.changed, 1);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TIgnSetupFixture, TheModulusComesFromTheTeethThroughTheSyncConversion)
{
    Ignition(false, 0.5f);
    TIgnSetup without(nullptr, qyr::model::CurrentCalibration(),
                      qyr::services::SetupContextOf(qyr::services::Hosts()));
    // The modulus counts raw sync steps, not teeth: 255 teeth at 0.5 a step make 510.
    EXPECT_EQ(without.Modulus(), 510) << "255 teeth when the count is not defined";

    Fresh();
    Ignition();
    SetSync(7);
    // Here the tooth count is defined but its byte is 0, so there is no turn to wrap round. The
    // step has to be refused with a warning before a division by that 0, leaving the sync at 7 and
    // nothing to undo.
    TIgnSetup none(nullptr, qyr::model::CurrentCalibration(),
                   qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_EQ(none.Modulus(), 0);
    none.AdvanceButton->click();
    EXPECT_EQ(SyncRaw(), 7);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The ignition sync cannot be stepped: the tooth count is 0.");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    EXPECT_EQ(Cal().UndoChanges(), 0);
}

TEST_F(TIgnSetupFixture, TheCompensatedTimingIsShownUnderTheIgnTimingWording)
{
    Ignition();
    ParamConst<Stdcom> p;
    // Ign Timing becomes parameter 0 and ADV (comp) parameter 1. The dialog has to follow the
    // second although its labels use the name of the first, which is why index 1 is expected
    // below.
    for (const char* name : {"Ign Timing", "ADV (comp)"}) {
        p.Com = fixture::Item(name, fixture::Byte(0x20, 0x30 + Cal().d->ParamCount()));
        p.Com.Scale = 0.5f;
        p.Com.Decimals = 1;
        const int n = Cal().d->ParamCount();
        // The list has to grow before the new last place, n, can be filled.
        Cal().d->SetParamCount(n + 1);
        Cal().d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    auto dialog =
        std::make_unique<TIgnSetup>(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_EQ(qyr::setup::IgnSetup(), dialog.get());
    EXPECT_EQ(dialog->TimingParameter(), 1);
    // The request is made by the constructor: the dialog has not been shown yet.
    EXPECT_EQ(readers.log, std::vector<std::string>{"add p1 r0 k0"});
    EXPECT_EQ(dialog->NameLabel->text(), "Ign Timing :");
    EXPECT_TRUE(dialog->InfoLabel->text().contains("'Ign Timing' for cylinder #1"));
    // A dash stands in the label until the first value arrives.
    EXPECT_EQ(dialog->ValueLabel->text(), "-");

    qyr::os::WindowMessage handled;
    handled.message = qyr::link::WM_LIVEVALUE;
    handled.wParam = 0;
    // Raw 10 at a scale of 0.5 is 5, written with two decimals although the item has one.
    handled.lParam = 10;
    dialog->OnLiveValue(handled);
    EXPECT_EQ(dialog->ValueLabel->text(), "5.00");
    // Posted messages only wait in the queue. The next call of the handler takes them all and
    // shows the newest, 44 * 0.5 = 22.00, so a slow window does not lag behind the values.
    for (int32_t value : {20, 30, 44})
        ASSERT_TRUE(qyr::os::PostMessage(dialog->Handle(), qyr::link::WM_LIVEVALUE, 0, value));
    dialog->OnLiveValue(qyr::os::WindowMessage{});
    EXPECT_EQ(dialog->ValueLabel->text(), "22.00");

    // Ends the request for values and clears the IgnSetup() pointer at once, although the dialog
    // object itself still exists.
    dialog->done(QDialog::Accepted);
    EXPECT_EQ(qyr::setup::IgnSetup(), nullptr);
    EXPECT_EQ(readers.log.back(), "remove p1 r0 k0");
}

TEST_F(TIgnSetupFixture, TheFixedTestIsSwitchedOffOnCloseAndTheEditAlwaysWrites)
{
    Ignition();
    TIgnSetup dialog(nullptr, qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    dialog.show();
    EXPECT_TRUE(dialog.FixedGroup->isEnabled());
    // The text is set before the box is ticked, so the test starts with this timing: (12 + 10) /
    // 0.5 = 44 raw.
    dialog.FixedEdit->setText("12");
    dialog.FixedBox->click();
    EXPECT_EQ(Cal().ByteAt(0x23), 0x01);
    EXPECT_EQ(Cal().ByteAt(0x24), 44);
    dialog.done(QDialog::Accepted);
    // Closing clears the switch so that the engine is not left running on the fixed timing.
    EXPECT_EQ(Cal().ByteAt(0x23), 0x00);

    TIgnSetup again(nullptr, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    again.show();
    again.FixedEdit->setText("-4");
    // Leaving the edit writes even though the box is not ticked: (-4 + 10) / 0.5 = 12 raw.
    again.FixedEditExit();
    EXPECT_EQ(Cal().ByteAt(0x24), 12);
    EXPECT_FALSE(again.FixedBox->isChecked());

    // A refused text is said once when the edit is left, which shows the timing held again;
    // ticking the box with it refused says so too and starts no test.
    const int undo = Cal().UndoChanges();
    for (const char* text : {"12.5x", "", "x"}) {
        again.FixedEdit->setText(text);
        again.FixedEditExit();
        EXPECT_EQ(again.FixedEdit->text(), "-4") << text;
        // The refused text has just been replaced by -4, so it has to be set again for the click
        // to meet it.
        again.FixedEdit->setText(text);
        again.FixedBox->click();
        EXPECT_FALSE(again.FixedBox->isChecked());
    }
    EXPECT_EQ(Cal().UndoChanges(), undo);
    // Three texts, each refused once on leaving the edit and once on ticking the box, make six
    // messages.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>(6, "Invalid value"));
    // A timing beyond the option, or a comma, is refused with the reason: never the nearest
    // limit, nor the digits around the comma.
    for (const auto& [text, why] : {std::pair{"200", "200 is out of range"},
                                    std::pair{"12,5", "A comma is not a decimal point here"}}) {
        // 200 would need raw (200 + 10) / 0.5 = 420, more than a byte holds. Each text is again
        // tried on leaving the edit and on ticking the box, hence two boxes.
        boxes.Clear();
        again.FixedEdit->setText(text);
        again.FixedEditExit();
        again.FixedEdit->setText(text);
        again.FixedBox->click();
        EXPECT_FALSE(again.FixedBox->isChecked());
        ASSERT_EQ(boxes.Texts().size(), 2u) << text;
        // rfind from position 0 tests whether the message begins with the reason; what follows it
        // is left open.
        EXPECT_EQ(boxes.Texts()[0].rfind(why, 0), 0u) << boxes.Texts()[0];
    }
    EXPECT_EQ(Cal().UndoChanges(), undo);
    EXPECT_EQ(Cal().ByteAt(0x24), 12);
    again.done(QDialog::Rejected);
}

TEST_F(TIgnSetupFixture, WithoutTheFixedTestOptionsTheGroupIsDisabled)
{
    Number("Ignition sync", 0x20, 1.0f, 0.0f, true);
    // The switch is defined but the timing, Ign Fixed, is not. The fixed test needs both, so one
    // alone leaves the group disabled.
    Bit("Ignition Fixed", 0x23, 0x01);
    Cal().Image();
    TIgnSetup dialog(nullptr, qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    dialog.show();
    EXPECT_FALSE(dialog.FixedGroup->isEnabled());
    dialog.done(QDialog::Accepted);
}

TEST_F(TIgnSetupFixture, Screenshots)
{
    Bit("Injector #1", 0x10, 0x01);
    Bit("Fuel1 O2FB1", 0x10, 0x08);
    Bit("Coil #1", 0x30, 0x01);
    Bit("Coil1 Lead", 0x30, 0x08);
    Ignition();
    // 0x09 is active with the first oxygen option for the injector, and active with Lead for the
    // coil, so neither window has anything to correct as it loads.
    Cal().SetByte(0x10, 0x09);
    Cal().SetByte(0x30, 0x09);
    {
        // The braces end each window's life before the next one opens.
        Open<TFuelOpWnd> w;
        WriteScreenshot(*w.window, "TFuelOpWnd");
    }
    {
        Open<TIgnOpWnd> w;
        WriteScreenshot(*w.window, "TIgnOpWnd");
    }
    TIgnSetup dialog(nullptr, qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    dialog.show();
    WriteScreenshot(dialog, "TIgnSetup");
    dialog.done(QDialog::Accepted);
}
