// The log map window's auto-mapping offscreen: the popup commands, the "Auto Mapping" dialog
// and its settings, the live correction through a recording link window, and "Program
// changes" over the map grid's selection.
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/TAutoMapForm.h"
#include "calprog/logging/TLogForm.h"
#include "calprog/logging/tests/LogFormStandIns.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "testsupport/TestFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using AmForm = qyr::logging::TLogForm;
using qyr::logging::AutoMapSettings;
using qyr::logging::TAutoMapForm;
using writes::Byte;

namespace {

namespace fs = std::filesystem;

// Stands in for the editors' host. It only counts change notices, so a test can read how often the
// logging window reported a changed calibration; notes lines and wizard requests are dropped.
class AmEditorHost : public qyr::editors::EditorHost
{
public:
    bool CalibrationChanged() override
    {
        ++changes;
        // The answer follows whether a current ini map exists, so the caller gets true only while
        // one is set.
        return qyr::model::CurrentIniMap() != nullptr;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    int changes = 0;
};

// The modal forms run: each is handed to answer, which sets it and gives the result.
class ModalAnswers
{
public:
    // SetModalHook returns the hook it replaces. Keeping that one lets the destructor put it back,
    // so nested or successive instances leave the hook as they found it.
    explicit ModalAnswers(std::function<int(QDialog&)> answer)
    {
        previous = qyr::ui::SetModalHook(std::move(answer));
    }
    ~ModalAnswers() { qyr::ui::SetModalHook(std::move(previous)); }

private:
    qyr::ui::ModalHook previous;
};

// The log "Lambda Log" (auto-mapping flag set) over the 4 x 4 map "Fuel" at 0x100 with axes
// from 0 by 10 on the parameters x and y; lambda raw 100 is 1.00, every target 1.00.
class TLogFormAutoMap : public ::testing::Test
{
protected:
    // Fresh services: their colours are handed in with the stand-ins below.
    qyr::services::TestServices services{"Qyr Pro"};

    // Builds the whole calibration before a test body runs: parameters first, then the map and the
    // log that refer to them by index, and last the cell contents.
    TLogFormAutoMap()
    {
        qyr::model::SetUiThread();
        // Process id and test name make the folder unique, so tests running side by side do not
        // share a registry file. A leftover from an earlier run with the same id is removed first.
        dir = fs::temp_directory_path() /
              ("logform-automap-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Points the registry at a file in this test's folder, so settings stored by one test are
        // not found by the next.
        setenv("QYR_REGISTRY", (dir / "registry.db").c_str(), 1);
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        // Type and version become parts of the registry key the tests read back,
        // "ECU\QYR15M4S\V2.10\Log0". Changing either means changing that key too.
        cal.d->SetEcuType("QYR15M4S");
        cal.d->SetEcuVersion("V2.10");
        // The order of these three calls fixes the indexes: X is 0, Y is 1 and Lambda is 2. The
        // axis indexes, SetValueParam(2) and the keys given to Post rely on it.
        AddParam("X", 1.0f);
        AddParam("Y", 1.0f);
        AddParam("Lambda", 0.01f);
        MapConst<Stdcom> m;
        m.Com = fixture::Item("Fuel", Byte(1, 0));
        m.Com.Decimals = 1;
        m.XCount = 4;
        m.YCount = 4;
        // Start 0 and step 10 put the four sites of an axis at 0, 10, 20 and 30, so a live value
        // of 10 on X is site 1 and 20 on Y is site 2.
        m.XAxisStart = 0;
        m.XAxisStep = 10;
        m.XAxisIndex = 0;
        m.YAxisStart = 0;
        m.YAxisStep = 10;
        m.YAxisIndex = 1;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        auto log = fixture::MakeLog("Lambda Log", 0, true);
        log->SetValueParam(2);
        log->SetFilterParam(-1);
        log->SetCaptureWidth(100);
        log->SetFullWeightWidth(50);
        cal.d->SetLogCount(1);
        cal.d->SetLog(0, std::move(log));
        cal.Image();
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                // Every cell starts at raw 50 with target raw 100. With the 0.01 scale, a reading
                // of 90 is then 0.90 against 1.00, an error of 0.10.
                SetMap(x, y, 50);
                cal.Image().SetLogTarget(0, unsigned(x), unsigned(y), 100);
            }
    }
    // Runs before the members are destroyed, so the forms go while the calibration, the hosts and
    // the readers they were handed still exist.
    ~TLogFormAutoMap() override
    {
        for (auto& form : forms)
            delete form.data();
        // Objects given to deleteLater are destroyed only when this event is delivered. It is
        // forced here, before the folder and the fixture's members go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qyr::tests::RemoveTestFolder(dir);
    }

    // Appends one parameter: the old count is the new one's index, and the count has to grow
    // before the slot is filled.
    void AddParam(const std::string& name, float scale)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, Byte(0, 0));
        p.Com.Scale = scale;
        p.Com.Decimals = 1;
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    // Returns void because ASSERT_TRUE leaves its function with a plain return. A failure ends
    // only this helper, and the calling test runs on.
    void SetMap(int x, int y, int raw)
    {
        ASSERT_TRUE(
            cal.Image().WriteMapCell(*cal.d->GetMap(0), unsigned(x), unsigned(y), raw, 0, -1));
    }
    int MapAt(int x, int y)
    {
        int raw = 0;
        EXPECT_TRUE(cal.Image().ReadMapCell(*cal.d->GetMap(0), unsigned(x), unsigned(y), raw));
        return raw;
    }
    qyr::logging::LoggingContext Context() { return logtest::HandedIn(&host, &mapping, &readers); }
    // The form has no parent, so the fixture owns it and deletes it at the end. Processing events
    // once lets the show take effect before the test uses the window.
    AmForm& Open()
    {
        auto* form = new AmForm(0, nullptr, qyr::model::CurrentCalibration(), Context());
        forms.emplace_back(form);
        form->resize(561, 356);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // The dialog confirmed with these entries.
    void Initialise(AmForm& form, const char* type, const char* weight, const char* accuracy,
                    const char* m, const char* absolute = "10")
    {
        ModalAnswers answers([&](QDialog& dialog) {
            // The cast to a reference throws if InitMapClick ever runs some other dialog, so the
            // wrong form cannot be filled in unnoticed.
            auto& d = dynamic_cast<TAutoMapForm&>(dialog);
            d.ModByCombo->setCurrentIndex(std::stoi(type));
            d.WeightEdit->setText(weight);
            d.AccEdit->setText(accuracy);
            d.MEdit->setText(m);
            d.AbsEdit->setText(absolute);
            d.OkButtonClick();
            return d.result();
        });
        form.InitMapClick();
    }
    // Weight starts at -1, so a failed read that leaves it alone cannot pass for an empty site's
    // 0.
    float Weight(int x, int y)
    {
        float value = 0, weight = -1;
        EXPECT_TRUE(cal.Image().GetLogCell(0, unsigned(x), unsigned(y), value, weight));
        return weight;
    }
    // Only queues a live value for the parameter with index key. The form sees it when the test
    // calls DrainPostedMessages.
    void Post(const AmForm& form, int key, int32_t raw, uint32_t time)
    {
        ASSERT_TRUE(qyr::os::PostMessageAt(form.LiveHandle(), qyr::link::WM_LIVEVALUE,
                                           qyr::os::WParam(key), raw, time));
    }

    fs::path dir;
    writes::Calibration cal;
    AmEditorHost host;
    logtest::MappingHost mapping;
    logtest::RecordingReaders readers;
    qyr::os::MessageRecorder boxes;
    // QPointer turns null when a form is deleted elsewhere, so the destructor's delete then does
    // nothing instead of freeing it twice.
    std::vector<QPointer<AmForm>> forms;
};

} // namespace

TEST_F(TLogFormAutoMap, TheDialogShowsDefaultsAndOkStoresTheNineValuesAndTheLimits)
{
    // An odd value, unlike the limits in the other boxes, shows that the dialog takes this one
    // from the log.
    cal.d->GetLog(0)->SetMaxAbsoluteChange(7);
    {
        TAutoMapForm dialog(0, qyr::model::CurrentCalibration());
        EXPECT_EQ(dialog.windowTitle(), "Auto Mapping");
        const AutoMapSettings s = dialog.Entered();
        EXPECT_EQ(s.accuracy, 100);
        EXPECT_EQ(s.m, 1);
        EXPECT_EQ(s.c, 0);
        // No type is chosen yet: -1 is also the combo's index while nothing is selected.
        EXPECT_EQ(s.type, -1);
        EXPECT_EQ(s.weight, 1000);
        EXPECT_EQ(s.maxAbsolute, 7);
        EXPECT_EQ(s.minPercent, 50);
        EXPECT_EQ(dialog.ModByCombo->currentIndex(), -1);
        EXPECT_EQ(dialog.ModByCombo->itemText(0), "Percentage");
        EXPECT_EQ(dialog.ModByCombo->itemText(1), "Addition");
        dialog.grab().save("TAutoMapForm.png");
    }
    AmForm& form = Open();
    Initialise(form, "0", "200", "0.01", "-100", "3");
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    const std::string key = "ECU\\QYR15M4S\\V2.10\\Log0";
    double value = 0;
    int type = -1;
    ASSERT_TRUE(registry.ReadWriteFloat(key, "Weight", false, &value));
    EXPECT_EQ(value, 200);
    ASSERT_TRUE(registry.ReadWriteFloat(key, "Accuracy", false, &value));
    // Compared as doubles, so the typed 0.01 must not pass through a float on its way to the
    // registry and back.
    EXPECT_EQ(value, 0.01);
    ASSERT_TRUE(registry.ReadWriteFloat(key, "M", false, &value));
    EXPECT_EQ(value, -100);
    ASSERT_TRUE(registry.ReadWriteFloat(key, "C", false, &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(registry.ReadWriteInteger(key, "Type", false, &type));
    EXPECT_EQ(type, 0);
    // Only MaxAbsoluteChange was typed, as 3. The other three are the dialog's own defaults, which
    // OK stores as well.
    for (auto [name, expected] :
         {std::pair{"MaxAbsoluteChange", 3.0}, std::pair{"MaxPercentChange", 50.0},
          std::pair{"MinAbsoluteChange", 10.0}, std::pair{"MinPercentChange", 50.0}}) {
        ASSERT_TRUE(registry.ReadWriteFloat(key, name, false, &value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    // OK also updates the log in memory, from 7 to 3, not just the registry.
    EXPECT_EQ(cal.d->GetLog(0)->MaxAbsoluteChange(), 3);
    // Shown again, the dialog holds what was stored.
    TAutoMapForm again(0, qyr::model::CurrentCalibration());
    EXPECT_EQ(again.Entered().weight, 200);
    EXPECT_EQ(again.ModByCombo->currentIndex(), 0);
}

// OK stores none of the settings while one box holds no number read whole: not the box's 0 for
// a typo, nor 12 for "12,5". The box says why and the dialog stays.
TEST_F(TLogFormAutoMap, OkRefusesASettingThatIsNoNumberAndStoresNothing)
{
    const std::string key = "ECU\\QYR15M4S\\V2.10\\Log0";
    for (const char* typed : {"abc", "12,5", "1.2.3"}) {
        SCOPED_TRACE(typed);
        boxes.Clear();
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        double before = -1;
        // If nothing is stored, before keeps its -1. Comparing both the return value and the
        // number afterwards catches a new entry as well as a changed one.
        const bool stored = registry.ReadWriteFloat(key, "Weight", false, &before);
        TAutoMapForm dialog(0, qyr::model::CurrentCalibration());
        dialog.WeightEdit->setText(typed);
        dialog.OkButtonClick();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0],
                  "\"" + std::string(typed) +
                      (std::string(typed) == "12,5"
                           ? "\" cannot be taken: A comma is not a decimal point here: type a "
                             "point (.) before the decimals."
                           : "\" is no number: type a number, with a point (.) before any "
                             "decimals.") +
                      " Nothing was written.");
        // The click is called directly, without a modal run, so the result shows whether the
        // dialog accepted the entry.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        double after = -1;
        EXPECT_EQ(registry.ReadWriteFloat(key, "Weight", false, &after), stored);
        EXPECT_EQ(after, before);
    }
}

TEST_F(TLogFormAutoMap, StartWithoutSettingsTellsAndStartStopSwitchTheMenuAndTheMainWindow)
{
    writes::RecordingLink link;
    AmForm& form = Open();
    EXPECT_TRUE(form.AutoMap->isVisible());
    EXPECT_TRUE(form.InitMap->isVisible());
    form.AutoMapClick();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Initialise the auto mapping before attempting to auto map.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    EXPECT_FALSE(form.AutoMapping());
    EXPECT_TRUE(mapping.calls.empty());

    Initialise(form, "1", "1", "0.01", "100");
    // Changed after the settings are stored but before the start, so a baseline of 40 proves that
    // the snapshot is taken by the start and not by Initialise.
    SetMap(2, 2, 40);
    form.AutoMapClick();
    EXPECT_TRUE(form.AutoMapping());
    EXPECT_EQ(form.AutoMap->text(), "Stop auto mapping");
    EXPECT_EQ(form.Baseline().raw.At(2, 2), 40) << "taken at the start";
    form.AutoMapClick();
    EXPECT_FALSE(form.AutoMapping());
    EXPECT_EQ(form.AutoMap->text(), "Start auto mapping");
    // Initialise stops a running auto-mapping before the dialog.
    form.AutoMapClick();
    Initialise(form, "1", "1", "0.01", "100");
    EXPECT_FALSE(form.AutoMapping());
    // Start, stop, start, then the stop made by Initialise. The refused first start left no entry,
    // since the main window is told only of real switches.
    EXPECT_EQ(mapping.calls, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Online through the recording link: the engine sits at site (1, 2) with lambda 0.90.
TEST_F(TLogFormAutoMap, TheLiveCorrectionWritesOnceAndWaitsForTheEcu)
{
    writes::RecordingLink link;
    AmForm& form = Open();
    Initialise(form, "1", "3", "0.01", "100", "15");
    form.AutoMapClick();
    ASSERT_TRUE(form.AutoMapping());
    // The axis values come first, so that the lambda samples have a site to fall on: 10 on X and
    // 20 on Y give site (1, 2).
    Post(form, 0, 10, 1000);
    Post(form, 1, 20, 1000);
    qyr::ui::DrainPostedMessages();
    // Each sample exactly on the site adds weight 1. Two samples give 2, still below the required
    // 3, and the third, at 1300, triggers the write.
    for (uint32_t t : {1100u, 1200u}) {
        Post(form, 2, 90, t);
        qyr::ui::DrainPostedMessages();
    }
    EXPECT_TRUE(link.queue.empty()) << "W' below the weight";
    EXPECT_EQ(Weight(1, 2), 2.0f);
    Post(form, 2, 90, 1300);
    qyr::ui::DrainPostedMessages();
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(link.queue[0].kind, "map");
    EXPECT_EQ(link.queue[0].x, 1);
    EXPECT_EQ(link.queue[0].y, 2);
    // Addition adds error times M plus C: (1.00 - 0.90) * 100 + 0 = 10, so 50 becomes 60, within
    // the limit of 15.
    EXPECT_EQ(link.queue[0].raw, 60);
    EXPECT_EQ(link.queue[0].state, 1);
    // The grid shows the highest y site on top, so y site 2 of 4 is row 3 - 2 = 1.
    EXPECT_EQ(form.MapCellAt(1, 1).text, "-") << "the site starts again from weight 0";
    EXPECT_EQ(form.Sampler()->SiteChangeTime(), 1300u);
    EXPECT_EQ(MapAt(1, 2), 50) << "the views show the old value until the ECU answers";
    EXPECT_GE(host.changes, 1);

    // Gathered again past the weight while the write is queued: no second write.
    for (uint32_t t : {1400u, 1500u, 1600u, 1700u}) {
        Post(form, 2, 90, t);
        qyr::ui::DrainPostedMessages();
    }
    EXPECT_EQ(link.queue.size(), 1u);
    // Plays the ECU's answer to the queued write. Only then does the image take the 60, and the
    // site may be corrected again.
    link.CompleteNext();
    EXPECT_EQ(MapAt(1, 2), 60);
    Post(form, 2, 90, 1800);
    qyr::ui::DrainPostedMessages();
    ASSERT_EQ(link.queue.size(), 1u);
    // The error is still 0.10, so 60 + 10 would give 70. The limit counts from the baseline taken
    // at the start, not from the last value, so repeated corrections cannot creep past 65.
    EXPECT_EQ(link.queue[0].raw, 65) << "baseline 50 + MaxAbsoluteChange 15";
    EXPECT_EQ(form.AutoMapWrites(), 2);
}

TEST_F(TLogFormAutoMap, ProgramChangesCorrectsTheSelectionTopRowFirst)
{
    AmForm& form = Open();
    Initialise(form, "1", "5", "0.01", "100");
    // Grid rows 0..1 are y sites 3 and 2; the sites have gathered lambda 0.90 with weight 5,
    // but (2, 3) only 4.
    for (int x = 1; x <= 2; ++x)
        for (int y = 2; y <= 3; ++y)
            cal.Image().SetLogCell(0, unsigned(x), unsigned(y), 90.0f, 5.0f, 1);
    // Overwrites one site of the block with a weight just under the required 5, so the selection
    // holds three sites to correct and one to skip.
    cal.Image().SetLogCell(0, 2, 3, 90.0f, 4.0f, 1);
    // Columns 1 to 2 and rows 0 to 1, that is x sites 1 and 2 with y sites 3 and 2.
    form.MapGrid->SetSelection({1, 0, 2, 1});
    // Cleared so that the count below covers only the notices from ProgramChangesClick.
    host.changes = 0;
    form.ProgramChangesClick();
    // 50 + (1.00 - 0.90) * 100 = 60, a change of 10 that just meets the absolute limit of 10. No
    // recording link is set up here, and the new value can be read at once.
    EXPECT_EQ(MapAt(1, 3), 60);
    EXPECT_EQ(MapAt(1, 2), 60);
    EXPECT_EQ(MapAt(2, 2), 60);
    EXPECT_EQ(MapAt(2, 3), 50) << "below the weight";
    EXPECT_EQ(MapAt(0, 3), 50) << "outside the selection";
    EXPECT_EQ(host.changes, 4) << "one per written site and one at the end";
    EXPECT_EQ(form.MapCellAt(1, 0).text, "-");
    // A skipped site keeps what it has gathered, while a corrected one starts again from 0,
    // because its samples belong to the old map value.
    EXPECT_EQ(Weight(2, 3), 4.0f);
    EXPECT_EQ(Weight(1, 3), 0.0f);
    form.grab().save("TLogFormAutoMap.png");
}
