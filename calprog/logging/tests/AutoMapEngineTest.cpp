// The demo's "Lambda Log" window auto-mapping the simulated engine in-process: the engine
// walks the fuel map ten times as fast as real time, the link's values are posted with their
// message times, and every correction the window writes is answered by the simulated ECU,
// whose engine then runs on the corrected map.
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/logging/AutoMap.h"
#include "calprog/logging/TLogForm.h"
#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "testsupport/TestFolder.h"
#include "tools/ecusim/CalibrationImage.h"
#include "tools/ecusim/EngineDefinition.h"
#include "tools/ecusim/EngineModel.h"
#include "tools/samples/DemoFiles.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

namespace fs = std::filesystem;
using qyr::logging::TLogForm;
using namespace qyr::model;

namespace {

// Agrees to every registration and starts nothing, so the form counts as subscribed while its live
// values come from the test's own posts.
class SilentReaders : public qyr::logging::LogLiveReaders
{
public:
    bool AddReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int, int, int) override
    {
        return true;
    }
    bool RemoveReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int, int, int) override
    {
        return true;
    }
};

// The main window's wait for the command queue: the ECU answers every queued command, its
// memory and the image take the value.
class AnsweringHost : public qyr::editors::EditorHost
{
public:
    AnsweringHost(writes::RecordingLink& link, qyr::ecusim::EcuSimulator& ecu)
        : link(link), ecu(ecu)
    {}
    bool CalibrationChanged() override
    {
        // Runs until the queue is empty, so each correction is answered before the window goes on
        // and no cell stays outstanding between samples.
        while (!link.queue.empty()) {
            // A copy, not a reference: CompleteNext() below takes the command off the queue.
            const writes::SentCommand c = link.queue.front();
            if (c.kind == "map") {
                const Map<Stdcom>& map = *CurrentIni()->GetMap(c.index);
                const auto& at = map.Address();
                const unsigned base = at.Page() * 256u + at.Low();
                // Cells lie one byte each, column after column. With 16 rows, site (2, 3) is 2 *
                // 16 + 3 = 35 bytes after the map's start. The simulator is written directly here;
                // CompleteNext() then brings the image to the same value.
                ecu.Poke(uint16_t(base + unsigned(c.x * map.YCount() + c.y)), uint8_t(c.raw));
                // The sampling loop of the test compares this count from pass to pass to notice
                // that a correction went out.
                ++answered;
            }
            link.CompleteNext();
        }
        return CurrentIniMap() != nullptr;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}

    int answered = 0;

private:
    writes::RecordingLink& link;
    qyr::ecusim::EcuSimulator& ecu;
};

} // namespace

// Runs the whole loop of engine, window, link and ECU memory, then judges each cell three ways: it
// stays within the log's change limits, the ECU and the image agree, and a corrected cell has come
// near the engine's true need.
TEST(TLogFormEngine, AutoMappingCorrectsTheDemosFuelMapTowardsTheEnginesNeed)
{
    SetUiThread();
    std::string pattern = qyr::os::TempFolder() + "/automapengineXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // Set before the first RegFunc is made, so that the settings stored below land in the test's
    // own folder.
    setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
    const std::string definitionFile = (folder / qyr::samples::DemoDefinitionName).string();
    const std::string calibrationFile = (folder / qyr::samples::DemoCalibrationName).string();
    ASSERT_TRUE(qyr::samples::WriteDemoDefinition(definitionFile));
    ASSERT_TRUE(qyr::samples::WriteDemoCalibration(definitionFile, calibrationFile));

    qyr::ecusim::EcuSimulator ecu;
    std::shared_ptr<Ini<Stdcom>> simulated;
    std::string error;
    // The simulator and the current calibration are loaded from the same two files, so they start
    // out equal and can be compared byte by byte at the end.
    ASSERT_TRUE(qyr::ecusim::LoadCalibrationFiles(ecu, definitionFile, calibrationFile, error,
                                                  nullptr, &simulated))
        << error;
    CreateCurrentDefinition();
    ASSERT_TRUE(qyr::samples::ReadDefinitionFile(*CurrentIni(), definitionFile));
    CreateCurrentImage();
    ASSERT_TRUE(ReadVelmoraCal(*CurrentIniMap(), calibrationFile));

    std::vector<std::string> missing;
    const qyr::ecusim::EngineLayout layout = qyr::ecusim::EngineLayoutOf(simulated, missing);
    // The engine's cycle runs this many times faster, and the message times below are divided by
    // the same number.
    constexpr double Speed = 10;
    qyr::ecusim::EngineModel engine(
        ecu, layout, qyr::ecusim::BuiltInCycleFor(qyr::ecusim::FuelSitesOf(ecu, layout), Speed),
        11);

    int log = -1;
    for (int i = 0; i < CurrentIni()->LogCount(); ++i)
        if (CurrentIni()->GetLog(i)->Name() == "Lambda Log")
            log = i;
    // Still -1 if no log has that name; stopping here keeps it from being used as an index.
    ASSERT_GE(log, 0);
    const Map<Stdcom>& fuel = *CurrentIni()->GetMap(CurrentIni()->GetLog(log)->MapIndex());
    ASSERT_EQ(fuel.Name(), "Fuel");
    // Initialised as the dialog would: percentage, 200 samples, lambda within 0.01; a lean
    // reading (lambda above target) asks for more fuel.
    {
        qyr::logging::AutoMapSettings s;
        s.type = qyr::logging::Percentage;
        s.weight = 200;
        s.accuracy = 0.01;
        // The factor is negative because the error is target less reading. A reading of 1.10
        // against a target of 1.00 gives -0.10, and times -100 that is 10 percent more fuel.
        s.m = -100;
        s.c = 0;
        // Storing the settings also writes their limits into the log. Taking the log's own limits
        // first leaves them as the demo defines them, and the checks at the end rely on these.
        qyr::logging::TakeLimits(s, *CurrentIni()->GetLog(log));
        RegFunc registry(BaseKey);
        qyr::logging::StoreAutoMapSettings(registry, qyr::logging::AutoMapKeyOf(*CurrentIni(), log),
                                           *CurrentIni()->GetLog(log), s);
    }

    // Reads from the image as it is at the call, so the same helper serves for the values before
    // and after the run.
    const auto cellValue = [&](int x, int y) {
        int raw = 0;
        EXPECT_TRUE(CurrentIniMap()->ReadMapCell(fuel, unsigned(x), unsigned(y), raw));
        return double(fuel.RawToDisplayValue(raw));
    };
    const auto sites = qyr::ecusim::FuelSitesOf(ecu, layout);
    // The arrays, the loops and the address sum below are fixed at 16 by 16.
    ASSERT_EQ(sites.rpm.size(), 16u);
    ASSERT_EQ(sites.load.size(), 16u);
    // Taken before the window exists, so it holds the map that the change limits are measured
    // from.
    double before[16][16];
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            before[x][y] = cellValue(x, y);

    writes::RecordingLink link; // online
    SilentReaders readers;
    AnsweringHost host(link, ecu);
    qyr::os::MessageRecorder boxes;
    // A set, since a site may be corrected several times during the run.
    std::set<std::pair<int, int>> corrected;
    {
        // The form lives in this inner block and is destroyed before the link, the readers and the
        // host that it points to.
        qyr::logging::LoggingContext context;
        context.editorHost = &host;
        context.readers = &readers;
        TLogForm form(log, nullptr, CurrentCalibration(), context);
        form.resize(720, 460);
        form.show();
        QApplication::processEvents();
        ASSERT_TRUE(form.Subscribed());
        WriteScreenshot(form, "automap-engine-before");
        form.AutoMapClick();
        // If the start is refused, the text of the first message box is shown as the reason.
        ASSERT_TRUE(form.AutoMapping()) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
        const auto& setup = form.Setup();
        const auto raw = [&](int param) {
            const auto& at = CurrentIni()->GetParam(param)->Address();
            const unsigned a = at.Page() * 256u + at.Low();
            // Words are stored high byte first: the bytes 1 and 44 make 1 * 256 + 44 = 300.
            return at.IsWord() ? ecu.Peek(a) * 256 + ecu.Peek(a + 1) : int(ecu.Peek(a));
        };
        // Each pair is a message key and the parameter sent under it. The axes come first, so the
        // position is up to date when the logged value of the same pass arrives.
        const std::pair<int, int> inputs[] = {
            {0, setup.xParam}, {1, setup.yParam}, {2, setup.loggedParam}, {3, setup.gateParam}};
        // Ten minutes of the engine's time, read every 20 ms of it (2 ms of message time).
        const uint32_t t0 = 1000;
        int answered = 0;
        for (int ms = 0; ms <= 600000; ms += 20) {
            // For example, ms = 20 gives 1002 and the last pass, ms = 600000, gives 61000: ten
            // minutes of the engine pass in one minute of message time.
            const auto t = uint32_t(t0 + uint32_t(ms / Speed));
            for (const auto& [key, param] : inputs)
                ASSERT_TRUE(qyr::os::PostMessageAt(form.LiveHandle(), qyr::link::WM_LIVEVALUE,
                                                   qyr::os::WParam(key), raw(param), t));
            // Delivers the four values now, in the order posted; a correction they cause is
            // written and answered before this returns.
            qyr::ui::DrainPostedMessages();
            // The sampler still stands on the site just corrected, because no newer position has
            // been posted yet.
            if (host.answered != answered) {
                answered = host.answered;
                corrected.insert(
                    {form.Sampler()->XSite().value_or(-1), form.Sampler()->YSite().value_or(-1)});
            }
            // Advanced after the messages, so the next readings come from an engine that already
            // runs on the corrected map.
            engine.Advance(20);
        }
        EXPECT_TRUE(link.queue.empty());
        form.AutoMapClick();
        EXPECT_FALSE(form.AutoMapping());
        WriteScreenshot(form, "automap-engine-after");
        form.close();
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_GE(corrected.size(), 4u) << "sites corrected in ten minutes";

    const qyr::model::Log& lambdaLog = *CurrentIni()->GetLog(log);
    int checked = 0;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            const double now = cellValue(x, y);
            const double base = before[x][y];
            // Within the change limits around the map as it stood.
            EXPECT_LE(now, base + lambdaLog.MaxAbsoluteChange() + 1e-6) << x << "," << y;
            // MinAbsoluteChange is a positive distance below the starting value, hence the
            // subtraction.
            EXPECT_GE(now, base - lambdaLog.MinAbsoluteChange() - 1e-6) << x << "," << y;
            // The ECU's memory holds what the image holds.
            int stored = 0;
            ASSERT_TRUE(CurrentIniMap()->ReadMapCell(fuel, unsigned(x), unsigned(y), stored));
            const unsigned address = fuel.Address().Page() * 256u + fuel.Address().Low();
            // The same column-by-column address as in the answering host, here with 16 rows
            // written out.
            EXPECT_EQ(ecu.Peek(uint16_t(address + unsigned(x * 16 + y))), stored) << x << "," << y;
            // Sites never corrected have passed the limit and memory checks above; the closeness
            // to the need is asked of corrected ones alone.
            if (!corrected.count({x, y}))
                continue;
            ++checked;
            const double need =
                qyr::ecusim::TrueFuelNeed(sites.rpm[std::size_t(x)], sites.load[std::size_t(y)]);
            // Errors are relative to the need: a cell of 5.5 where 5.0 is needed is 0.10 off.
            const double demoError = std::fabs(base - need) / need;
            const double error = std::fabs(now - need) / need;
            // One raw step of the map (0.1 ms) may stand between it and the need.
            EXPECT_LE(error, demoError + 0.1 / need + 1e-9)
                << x << "," << y << " from " << base << " to " << now << ", need " << need;
            // A site that began at least 8 percent off must end within 3 percent plus half a raw
            // step. With a need of 5.0 that is 0.03 + 0.01 = 0.04, so a cell between 4.8 and 5.2
            // passes.
            if (demoError >= 0.08) {
                EXPECT_LE(error, 0.03 + 0.05 / need)
                    << x << "," << y << " from " << base << " to " << now << ", need " << need;
            }
            std::printf("site %d,%d: %.2f -> %.2f, need %.3f (%.1f%% -> %.1f%%)\n", x, y, base, now,
                        need, 100 * demoError, 100 * error);
        }
    // Counted apart from the size of the set, which could also hold a site noted as -1 while the
    // sampler had no position.
    EXPECT_GE(checked, 4);
    ReleaseCurrentCalibration();
    qyr::tests::RemoveTestFolder(folder);
}
