// The demo's "Lambda Log" window online against the simulated engine in-process: the engine
// warms up and walks the fuel map ten times as fast as real time, the link's values are posted
// with their message times, and the window gathers the engine's lambda onto the sites it dwelt
// on.
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/logging/TLogForm.h"
#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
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
#include <map>
#include <utility>

namespace fs = std::filesystem;
using qyr::logging::TLogForm;
using namespace qyr::model;

namespace {

class QuietReaders : public qyr::logging::LogLiveReaders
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

// What the engine gave at one site while the window could gather it.
struct Stay
{
    double lambdaSum = 0;
    int steps = 0;
    uint32_t longest = 0; // ms of message time at the site in one go
};

} // namespace

TEST(TLogFormEngine, TheEnginesLambdaIsGatheredOntoTheSitesItDweltOn)
{
    SetUiThread();
    setenv("QYR_REGISTRY", "memory:log-engine", 1);
    std::string pattern = qyr::os::TempFolder() + "/logengineXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const std::string definitionFile = (folder / qyr::samples::DemoDefinitionName).string();
    const std::string calibrationFile = (folder / qyr::samples::DemoCalibrationName).string();
    ASSERT_TRUE(qyr::samples::WriteDemoDefinition(definitionFile));
    ASSERT_TRUE(qyr::samples::WriteDemoCalibration(definitionFile, calibrationFile));

    qyr::ecusim::EcuSimulator ecu;
    std::shared_ptr<Ini<Stdcom>> simulated;
    std::string error;
    ASSERT_TRUE(qyr::ecusim::LoadCalibrationFiles(ecu, definitionFile, calibrationFile, error,
                                                  nullptr, &simulated))
        << error;
    // The program's side: the same files as the current calibration.
    CreateCurrentDefinition();
    ASSERT_TRUE(qyr::samples::ReadDefinitionFile(*CurrentIni(), definitionFile));
    CreateCurrentImage();
    ASSERT_TRUE(ReadVelmoraCal(*CurrentIniMap(), calibrationFile));

    std::vector<std::string> missing;
    const qyr::ecusim::EngineLayout layout = qyr::ecusim::EngineLayoutOf(simulated, missing);
    constexpr double Speed = 10;
    qyr::ecusim::EngineModel engine(
        ecu, layout, qyr::ecusim::BuiltInCycleFor(qyr::ecusim::FuelSitesOf(ecu, layout), Speed),
        11);

    int log = -1;
    for (int i = 0; i < CurrentIni()->LogCount(); ++i)
        if (CurrentIni()->GetLog(i)->Name() == "Lambda Log")
            log = i;
    ASSERT_GE(log, 0);
    writes::RecordingLink link; // online
    QuietReaders readers;
    {
        qyr::logging::LoggingContext context;
        context.readers = &readers;
        TLogForm form(log, nullptr, CurrentCalibration(), context);
        form.resize(720, 460);
        form.show();
        QApplication::processEvents();
        ASSERT_TRUE(form.Subscribed());
        const auto& setup = form.Setup();
        ASSERT_GE(setup.xParam, 0);
        ASSERT_GE(setup.yParam, 0);
        ASSERT_GE(setup.gateParam, 0);
        // A parameter's raw value as the link reads it from the ECU's memory.
        const auto raw = [&](int param) {
            const auto& at = CurrentIni()->GetParam(param)->Address();
            const unsigned a = at.Page() * 256u + at.Low();
            return at.IsWord() ? ecu.Peek(a) * 256 + ecu.Peek(a + 1) : int(ecu.Peek(a));
        };
        const std::pair<int, int> inputs[] = {
            {0, setup.xParam}, {1, setup.yParam}, {2, setup.loggedParam}, {3, setup.gateParam}};

        // Four minutes of the engine's time: the minute's warm-up, then the walk. The values are
        // read every 20 ms of its time, 2 ms of message time.
        const uint32_t t0 = 4000000000u; // the message clock wraps on the way
        std::map<std::pair<int, int>, Stay> stays;
        std::pair<int, int> at{-1, -1};
        uint32_t since = 0;
        for (int ms = 0; ms <= 240000; ms += 20) {
            const auto t = uint32_t(t0 + uint32_t(ms / Speed));
            for (const auto& [key, param] : inputs)
                ASSERT_TRUE(qyr::os::PostMessageAt(form.LiveHandle(), qyr::link::WM_LIVEVALUE,
                                                   qyr::os::WParam(key), raw(param), t));
            qyr::ui::DrainPostedMessages();
            const std::pair<int, int> site{form.LiveXSite(), form.LiveYSite()};
            if (!form.Sampler()->GateOpen() || site.first < 0 || site.second < 0) {
                at = {-1, -1};
            } else {
                if (site != at) {
                    at = site;
                    since = t;
                }
                Stay& stay = stays[site];
                stay.longest = std::max(stay.longest, t - since);
                // The same steps as the window's: after the settle time.
                if (t - since >= 200) {
                    stay.lambdaSum += engine.State().lambda;
                    ++stay.steps;
                }
            }
            engine.Advance(20);
        }

        const auto* lambda = CurrentIni()->GetParam(setup.loggedParam);
        int dwelt = 0;
        for (const auto& [site, stay] : stays) {
            if (stay.longest < 1000 || stay.steps == 0)
                continue; // passed through
            ++dwelt;
            float value = 0, weight = 0;
            ASSERT_TRUE(CurrentIniMap()->GetLogCell(log, unsigned(site.first),
                                                    unsigned(site.second), value, weight));
            EXPECT_GT(weight, 0.0f) << site.first << "," << site.second;
            const double expected = stay.lambdaSum / stay.steps;
            const double gathered = lambda->RawToValue(int(std::lround(value)));
            EXPECT_NEAR(gathered, expected, 0.02 * expected) << site.first << "," << site.second;
        }
        EXPECT_GE(dwelt, 8) << "the idle site and the walk's";
        EXPECT_NE(form.XMark().shape, qyr::editors::LiveMark::None);
        EXPECT_NE(form.YMark().shape, qyr::editors::LiveMark::None);
        EXPECT_TRUE(form.BullseyeX() && form.BullseyeY());
        WriteScreenshot(form, "log-map-engine");
        form.close();
    }
    ReleaseCurrentCalibration();
    qyr::tests::RemoveTestFolder(folder);
}
