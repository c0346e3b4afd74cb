// Pot boxes: the knob's steps and drawing, the stored settings, the set-up window taking the
// boxes' reports and saving its settings, and the background window following them. The
// connected cases run against the fake link library, whose pot-box results the test scripts.

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/ConfigPotForm.h"
#include "calprog/link/PotBox.h"
#include "calprog/link/PotBoxForm.h"
#include "calprog/link/PotBoxSettings.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include "calprog/model/tests/IniFixture.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::model::RegFunc;

namespace {

// "ECU TEST" V1.00 with five parameters; 1, 2 and 4 trim maps.
void MakeDefinition()
{
    using namespace qyr::model;
    // The definition is created first and then filled in place through CurrentIni(). Parameters
    // count from 0, so the stored values and channel numbers in the tests below are indexes into
    // this list: "Idle trim" is 4, not 5.
    CreateCurrentDefinition();
    Ini<Stdcom>* d = CurrentIni();
    d->SetEcuType("ECU TEST");
    d->SetEcuVersion("V1.00");
    d->SetParamCount(5);
    d->SetParam(0, fixture::MakeParam("Rpm"));
    d->SetParam(1, fixture::MakeParam("Fuel trim", 1));
    d->SetParam(2, fixture::MakeParam("Ign trim", 2));
    d->SetParam(3, fixture::MakeParam("Boost"));
    d->SetParam(4, fixture::MakeParam("Idle trim", 1));
}

// The key is made of the type and version MakeDefinition sets, so a change to either string must
// be made here too. The settings test checks that PotBoxKey builds the same one.
const std::string kKey = "ECU\\ECU TEST\\V1.00";

QColor Pixel(const QImage& image, double x, double y)
{
    // Layout coordinates are fractional, and flooring picks the pixel that contains the point: x =
    // 35.5 reads column 35.
    return image.pixelColor(int(std::floor(x)), int(std::floor(y)));
}

// Drawn black or white, give or take the edges' smoothing.
bool Dark(const QImage& image, double x, double y)
{
    // The limits 80 and 200 leave a gap between them, so a sample on a smoothed edge counts as
    // neither dark nor light and fails whichever check is made.
    return qGray(Pixel(image, x, y).rgb()) < 80;
}
bool Light(const QImage& image, double x, double y)
{
    return qGray(Pixel(image, x, y).rgb()) > 200;
}

// Each test gets a fresh definition, a registry file in its own folder and a recorder for message
// boxes. The forms are locals of the test bodies, so they are gone before TearDown releases the
// calibration they were given.
class TConfigPotFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeDefinition();
        // The variable must be set before a test stores a value or makes a form, or the settings
        // would be read and written outside the test's folder.
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
    }
    void TearDown() override { qyr::model::ReleaseCurrentCalibration(); }

    void Store(const std::string& name, int value)
    {
        // The fourth argument chooses the direction: true writes the value, false, as in Stored,
        // reads into it.
        RegFunc(qyr::model::BaseKey).ReadWriteInteger(kKey, name, true, &value);
    }
    std::optional<int> Stored(const std::string& name)
    {
        int value = 0;
        // A failed read becomes nullopt, which keeps "nothing stored" apart from a stored 0 or -1.
        // Several tests depend on that difference.
        if (!RegFunc(qyr::model::BaseKey).ReadWriteInteger(kKey, name, false, &value))
            return std::nullopt;
        return value;
    }
    void Post(TConfigPotForm& form, int knob, int lines)
    {
        // The report travels as a real message, with the knob in wParam and the line in lParam.
        // Draining the queue at once means the form has dealt with it when Post returns.
        qyr::os::PostMessage(form.Handle(), WM_POTBOX, knob, lines);
        qyr::ui::DrainPostedMessages();
    }

    // Members are destroyed in reverse order, so the folder outlives registryEnv, whose registry
    // path points into it.
    TestFolder folder{"qyr-potbox"};
    std::unique_ptr<ScopedEnv> registryEnv;
    qyr::os::MessageRecorder boxes;
};

} // namespace

TEST(PotBoxKnob, StepsGoRoundTheDialBothWays)
{
    // The dial has 24 positions, 0 to 23. A large step back must be folded properly: 5 - 30 = -25,
    // and -25 + 48 = 23, whereas a plain % 24 in C++ would give -1.
    const struct
    {
        int position, steps, expected;
    } cases[] = {
        {18, 3, 21}, {0, -1, 23}, {23, 1, 0}, {5, -30, 23}, {0, 48, 0}, {12, -12, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepKnobPosition(c.position, c.steps), c.expected)
            << c.position << " " << c.steps;
}

TEST(PotBoxKnob, PointerAndLampLieWhereTheDialSays)
{
    // A wide picture: knob in the upper part, lamp in the bottom quarter.
    KnobGeometry up = KnobLayout(71, 104, 18);
    // Here the height sets the size, as the radius of 32.5 is less than half the width, 35.5. The
    // lamp is 0.8 of the radius, 26, and stands on the bottom edge: 104 - 26 = 78.
    EXPECT_DOUBLE_EQ(up.centreX, 35.5);
    EXPECT_DOUBLE_EQ(up.centreY, 32.5);
    EXPECT_DOUBLE_EQ(up.radius, 32.5);
    EXPECT_NEAR(up.pointerX, up.centreX, 1e-9);
    EXPECT_NEAR(up.pointerY, up.centreY - 26, 1e-9) << "18 points straight up";
    EXPECT_DOUBLE_EQ(up.buttonSize, 26);
    EXPECT_DOUBLE_EQ(up.buttonTop, 78);

    // One position is 360 / 24 = 15 degrees, counted clockwise from 0 at the right. Position 21 is
    // three past straight up, so 45 degrees, and the pointer's length of 26 splits into 26 /
    // sqrt(2) each way. Image y grows downwards, hence the minus sign.
    const KnobGeometry half = KnobLayout(71, 104, 21);
    EXPECT_NEAR(half.pointerX - half.centreX, 26 / std::sqrt(2.0), 1e-9) << "half past one";
    EXPECT_NEAR(half.pointerY - half.centreY, -26 / std::sqrt(2.0), 1e-9);
    const KnobGeometry right = KnobLayout(71, 104, 0);
    EXPECT_NEAR(right.pointerX, right.centreX + 26, 1e-9);
    EXPECT_NEAR(right.pointerY, right.centreY, 1e-9);

    // A tall picture: the knob fills the width at the top, the lamp sits at the bottom.
    const KnobGeometry tall = KnobLayout(40, 100, 18);
    // Now the width is the limit: the radius is 40 / 2 = 20, the lamp 0.8 * 20 = 16, and its top
    // 100 - 16 = 84.
    EXPECT_DOUBLE_EQ(tall.centreY, 20);
    EXPECT_DOUBLE_EQ(tall.radius, 20);
    EXPECT_DOUBLE_EQ(tall.buttonSize, 16);
    EXPECT_DOUBLE_EQ(tall.buttonTop, 84);
}

TEST(PotBoxKnob, ReportsNameAKnobAndWhatItDid)
{
    const struct
    {
        intptr_t wParam, lParam;
        int knob;
        PotBoxAction action;
    } cases[] = {
        {3, 3, 3, PotBoxAction::StepOn}, {0, 2, 0, PotBoxAction::StepBack},
        {7, 1, 7, PotBoxAction::Press},  {5, 0, 5, PotBoxAction::None},
        {8, 3, -1, PotBoxAction::None},  {-1, 3, -1, PotBoxAction::None},
    };
    for (const auto& c : cases) {
        const PotBoxReport report = DecodePotBoxReport(c.wParam, c.lParam);
        EXPECT_EQ(report.knob, c.knob) << c.wParam << " " << c.lParam;
        EXPECT_EQ(report.action, c.action) << c.wParam << " " << c.lParam;
    }
}

TEST(TPotBox, DrawsThePointerAndLightsTheLampForOneTick)
{
    TPotBox knob(nullptr);
    knob.resize(81, 145);
    knob.Resize(); // a hidden widget gets its resize event only when shown
    ASSERT_EQ(knob.Position(), kKnobStartPosition);
    // The reference is kept over the redraws, so the checks further down see what ChangePosition
    // and SetButton have drawn without fetching the bitmap again.
    const QImage& bitmap = knob.Bitmap();
    // The picture is 10 narrower than the box, 81 - 10 = 71, and takes the height that the list
    // and 20 more leave over.
    ASSERT_EQ(bitmap.size(), QSize(71, 145 - knob.List->height() - 20));
    // Worked out once for the starting position. The later checks use only the centre, radius and
    // lamp, which do not move when the knob turns.
    KnobGeometry g = KnobLayout(bitmap.width(), bitmap.height(), knob.Position());
    // A third of the radius lies well within the pointer, which reaches 0.8 of the radius, and
    // clear of the rim, so one sample tells whether the pointer goes that way.
    const double mid = g.radius / 3;
    EXPECT_TRUE(Dark(bitmap, g.centreX, g.centreY - mid)) << "pointer up";
    EXPECT_TRUE(Light(bitmap, g.centreX + mid, g.centreY));

    knob.ChangePosition(6); // 24 = 0: to the right, and the old pointer is gone
    EXPECT_EQ(knob.Position(), 0);
    EXPECT_TRUE(Light(bitmap, g.centreX, g.centreY - mid));
    EXPECT_TRUE(Dark(bitmap, g.centreX + mid, g.centreY));
    EXPECT_TRUE(Dark(bitmap, g.centreX, g.centreY - g.radius + 2)) << "rim";

    const double lampX = g.buttonLeft + g.buttonSize / 2;
    const double lampY = g.buttonTop + g.buttonSize / 2;
    EXPECT_EQ(Pixel(bitmap, lampX, lampY), QColor(Qt::white));
    knob.SetButton();
    EXPECT_EQ(Pixel(bitmap, lampX, lampY), QColor(Qt::red));
    EXPECT_TRUE(knob.Timer->isActive());
    EXPECT_EQ(knob.Timer->interval(), 100);
    EXPECT_TRUE(knob.grab().save(QDir::current().filePath("TPotBox.png")));
    // The tick is called by hand, as no event loop runs here to fire the 100 ms timer.
    knob.timerTimer();
    EXPECT_EQ(Pixel(bitmap, lampX, lampY), QColor(Qt::white));
    EXPECT_FALSE(knob.Timer->isActive());
}

TEST(PotBoxSettings, ChannelsAndSelectionsFollowTheDefinition)
{
    // This test does not use the fixture, so it makes the definition itself and has to release it
    // at the end.
    MakeDefinition();
    const std::vector<int> channels = PotBoxChannels(qyr::model::CurrentIni());
    // A row of a knob's list is an index into this vector. Row 0 holds -1, shown as "None", and
    // the trimming parameters follow in order, so row 3 stands for parameter 4.
    EXPECT_EQ(channels, (std::vector<int>{-1, 1, 2, 4}));
    EXPECT_EQ(PotBoxChannels(nullptr), std::vector<int>{-1});
    const struct
    {
        std::optional<int> stored;
        int selection;
    } cases[] = {
        {std::nullopt, -1}, {-1, 0}, {1, 1}, {4, 3}, {3, 0}, {99, 0},
    };
    // Absent and unusable values differ: nothing stored selects no row (-1), while 3, which trims
    // no map, and 99, which does not exist, fall back to row 0. The -99 only labels a failure.
    for (const auto& c : cases)
        EXPECT_EQ(PotBoxSelection(channels, c.stored), c.selection) << c.stored.value_or(-99);
    EXPECT_EQ(PotBoxKey(*qyr::model::CurrentIni()), kKey);
    qyr::model::ReleaseCurrentCalibration();
}

TEST_F(TConfigPotFormTest, AbsentSettingsGiveTheDefaultsAndCloseSavesTheChoices)
{
    TConfigPotForm form(nullptr, qyr::model::CurrentCalibration());
    EXPECT_EQ(form.windowTitle().toStdString(), "Pot box configuration");
    EXPECT_TRUE(form.CheckBox1->isChecked()) << "Do not use potboxes";
    EXPECT_TRUE(form.CheckBox2->isChecked()) << "Show this screen every time";
    for (int n = 0; n < kPotBoxKnobs; ++n) {
        QComboBox* list = form.Knob(n)->List;
        ASSERT_EQ(list->count(), 4);
        EXPECT_EQ(list->currentIndex(), -1) << "no stored value, no selection";
        EXPECT_EQ(form.Knob(n)->Position(), kKnobStartPosition);
    }
    EXPECT_EQ(form.Knob(0)->List->itemText(0).toStdString(), "None");
    EXPECT_EQ(form.Knob(0)->List->itemText(3).toStdString(), "Idle trim");
    EXPECT_TRUE(form.grab().save(QDir::current().filePath("TConfigPotForm.png")));

    form.CheckBox1->setChecked(false);
    form.CheckBox2->setChecked(false);
    // Row 2 is parameter 2, and row 0 on the sixth knob is "None", stored as -1. Knobs count from
    // 0 but the value names from 1, so Knob(5) is saved as POTBOX6.
    form.Knob(0)->List->setCurrentIndex(2);
    form.Knob(5)->List->setCurrentIndex(0);
    form.Button1->click();
    EXPECT_EQ(form.result(), 1);
    // The check box says "do not use" while the stored value says "use", so clearing it saves 1.
    EXPECT_EQ(Stored("USE_POTBOX"), 1);
    EXPECT_EQ(Stored("CONFIG_POTBOX"), 0);
    EXPECT_EQ(Stored("POTBOX1"), 2);
    EXPECT_EQ(Stored("POTBOX6"), -1);
    EXPECT_EQ(Stored("POTBOX2"), std::nullopt) << "a knob without a selection keeps nothing";
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TConfigPotFormTest, AStoredParameterThatNoLongerTrimsShowsNoneAndSavesMinusOne)
{
    int use = 1;
    RegFunc(qyr::model::BaseKey).ReadWriteInteger(kKey, "USE_POTBOX", true, &use);
    Store("POTBOX1", 4);
    Store("POTBOX2", 3); // "Boost" trims no map
    Store("POTBOX3", -1);
    Store("POTBOX4", 7); // beyond the definition
    Store("POTBOX8", 99);
    TConfigPotForm form(nullptr, qyr::model::CurrentCalibration());
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_EQ(form.Knob(0)->List->currentText().toStdString(), "Idle trim");
    // The stored index 3 is valid in the definition but not among the channels, so the knob falls
    // back to row 0. Closing then writes that row's -1 over the old value, though nobody touched
    // the list.
    EXPECT_EQ(form.Knob(1)->List->currentText().toStdString(), "None");
    EXPECT_EQ(form.Knob(2)->List->currentIndex(), 0);
    EXPECT_EQ(form.Knob(3)->List->currentIndex(), 0);
    EXPECT_EQ(form.Knob(4)->List->currentIndex(), -1);
    // QDialog's own reject closes with 0, so this stands for leaving without the button. The
    // settings must be saved on this path as well.
    form.done(0);
    EXPECT_EQ(form.result(), 1) << "every way out closes with OK";
    EXPECT_EQ(Stored("POTBOX1"), 4);
    EXPECT_EQ(Stored("POTBOX2"), -1);
    EXPECT_EQ(Stored("POTBOX4"), -1);
    EXPECT_EQ(Stored("POTBOX8"), -1);
    EXPECT_EQ(Stored("POTBOX5"), std::nullopt);
}

TEST_F(TConfigPotFormTest, ReportsTurnTheKnobsAndPressTheirButtons)
{
    TConfigPotForm form(nullptr, qyr::model::CurrentCalibration());
    for (int i = 0; i < 3; ++i)
        Post(form, 3, 3);
    // Three steps on from the start at 18.
    EXPECT_EQ(form.Knob(3)->Position(), 21);
    Post(form, 2, 2);
    EXPECT_EQ(form.Knob(2)->Position(), 17);
    Post(form, 9, 3); // names no knob
    Post(form, 0, 0); // no line change
    // The knobs that no valid report named must stand still, which also shows that knob 9 was not
    // folded onto another one.
    for (int n : {0, 1, 4, 5, 6, 7})
        EXPECT_EQ(form.Knob(n)->Position(), kKnobStartPosition) << n;

    Post(form, 6, 1);
    EXPECT_TRUE(form.Knob(6)->Timer->isActive()) << "the lamp is lit for one tick";
    EXPECT_FALSE(form.Knob(5)->Timer->isActive());
    form.Knob(6)->timerTimer();
    EXPECT_FALSE(form.Knob(6)->Timer->isActive());
}

TEST_F(TConfigPotFormTest, RegistersWithTheLinkOnlyWhileConnected)
{
    FakeLink fake;
    {
        // Not connected: no status window, so nothing to register with; the settings still save.
        TConfigPotForm form(nullptr, qyr::model::CurrentCalibration());
        form.Button1->click();
        // The sum covers both calls at once: neither a registration nor a removal may be tried
        // without a connection.
        EXPECT_EQ(fake.Calls("AddPotBox") + fake.Calls("DelPotBox"), 0);
        EXPECT_EQ(Stored("USE_POTBOX"), 0);
    }
    FakeMainWindow main;
    // Making the status window is what connects. From here on StatusWnd() is set, and the forms
    // made below find it and register.
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main, FAKE_LINK_PATH);
    ASSERT_EQ(StatusWnd(), &status);
    {
        TConfigPotForm form(nullptr, qyr::model::CurrentCalibration());
        EXPECT_EQ(fake.Calls("AddPotBox"), 1);
        form.Button1->click();
        EXPECT_EQ(fake.Calls("DelPotBox"), 1);
    }
    // The form was already closed by its button, so its destructor must not take the registration
    // back a second time.
    EXPECT_EQ(fake.Calls("DelPotBox"), 1) << "closed once";
    EXPECT_TRUE(boxes.Texts().empty());

    // Refusals are said, and the window stays usable.
    fake.SetPotBoxResult(COMS_POTBOX_NOT_FOUND);
    TConfigPotForm form(nullptr, qyr::model::CurrentCalibration());
    form.Knob(0)->List->setCurrentIndex(1);
    form.Button1->click();
    EXPECT_EQ(Stored("POTBOX1"), 1);
    const auto shown = boxes.Boxes();
    // An assertion rather than an expectation, because the lines below index the list.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Failed adding potbox request");
    EXPECT_EQ(shown[0].caption, "Qyr Pro");
    EXPECT_EQ(shown[1].text, "Failed removing potbox request");
    EXPECT_EQ(shown[1].icon, qyr::os::MsgIcon::Warning);
}

TEST_F(TConfigPotFormTest, TheBackgroundWindowFollowsTheSetUpWindow)
{
    FakeLink fake;
    FakeMainWindow main;
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main, FAKE_LINK_PATH);
    // The status window has to exist first, or the background window would find nothing to
    // register with.
    TPotBoxForm background(qyr::model::CurrentCalibration(), nullptr);
    ASSERT_EQ(PotBoxForm(), &background);
    // Absent values: pot boxes used, set-up shown, no channels; used means registered.
    EXPECT_FALSE(background.PotBoxesOff);
    EXPECT_TRUE(background.ShowSetup);
    EXPECT_EQ(background.Channels[0], -1);
    EXPECT_EQ(fake.Calls("AddPotBox"), 1);
    {
        // While this form lives the background window is told that set-up is going on. The mark
        // goes when the form closes, and the new settings are read then.
        TConfigPotForm form(nullptr, qyr::model::CurrentCalibration());
        EXPECT_TRUE(background.Configuring);
        form.CheckBox1->setChecked(true);
        form.Knob(7)->List->setCurrentIndex(3);
        form.Button1->click();
    }
    EXPECT_FALSE(background.Configuring);
    EXPECT_FALSE(background.ShowSetup) << "once set up, not shown again in this session";
    EXPECT_TRUE(background.PotBoxesOff);
    // Row 3 of the list stands for parameter 4, and the reload has fetched the stored number, not
    // the row.
    EXPECT_EQ(background.Channels[7], 4);
    // The reload gave up the old registration and, with pot boxes off, made none.
    EXPECT_EQ(fake.Calls("AddPotBox"), 2);
    // The additions are the background window's at its start and the form's. The removals are the
    // form's as it closes and the background window's as it reloads.
    EXPECT_EQ(fake.Calls("DelPotBox"), 2);
}
