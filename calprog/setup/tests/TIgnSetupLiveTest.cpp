// The ignition set-up connected to the simulated ECU in-process: the timing label follows what
// the ECU serves and each Advance writes the sync option to the ECU once.
#include "calprog/link/tests/ConnectionTestSupport.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/setup/ParamRows.h"
#include "calprog/setup/TIgnSetup.h"

#include "calprog/link/DataServer.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/IniFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::os::RegistryValue;
using qyr::setup::TIgnSetup;

namespace {

// The program's data server as the set-up windows reach it.
class ServerReaders : public qyr::setup::ParamReaders
{
public:
    explicit ServerReaders(DataServer& server)
        : server(server), entry_(qyr::services::Hosts().paramReaders, this)
    {}
    bool AddReader(const qyr::setup::ParamDefinition* d, qyr::os::WindowHandle window,
                   int parameter, int rate, int key) override
    {
        return server.AddReader(d, window, parameter, rate, key);
    }
    bool RemoveReader(const qyr::setup::ParamDefinition* d, qyr::os::WindowHandle window,
                      int parameter, int rate, int key) override
    {
        return server.RemoveReader(d, window, parameter, rate, key);
    }

private:
    DataServer& server;

private:
    qyr::model::ViewRegistration<qyr::setup::ParamReaders> entry_;
};

// One region at 0x0800: the sync at 0x08C0, the spark teeth at 0x08C1; the timing parameter
// "Ign Timing" at 0x0100, half degrees from -10.
class TIgnSetupLive : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services;

    void SetUp() override
    {
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        qyr::os::Registry registry((folder.path / "registry.db").string());
        registry.WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        main.online = true;

        qyr::model::CreateCurrentDefinition();
        Ini<Stdcom>& d = *qyr::model::CurrentIni();
        d.SetRegionCount(1);
        d.SetRegion(0, fixture::MakeRegion(0x08, 0, 256));
        d.SetOptionCount(2);
        d.SetOption(0, fixture::MakeOption("Ignition sync", fixture::Byte(0x08, 0xC0)));
        d.SetOption(1, fixture::MakeOption("Spark Teeth", fixture::Byte(0x08, 0xC1)));
        ParamConst<Stdcom> p;
        p.Com = fixture::Item("Ign Timing", fixture::Byte(0x01, 0x00));
        p.Com.Scale = 0.5f;
        p.Com.Offset = -10.0f;
        p.Com.Decimals = 1;
        d.SetParamCount(1);
        d.SetParam(0, std::make_unique<Param<Stdcom>>(p));
        qyr::model::CreateCurrentImage();
        auto& image = *qyr::model::CurrentIniMap();
        image.WriteOption(*d.GetOption(0), 30, -1);
        image.WriteOption(*d.GetOption(1), 60, -1);
        services->dataServer = &server;
    }
    void TearDown() override
    {
        status.reset();
        qyr::model::ReleaseCurrentCalibration();
    }
    void Connect()
    {
        sim.SetPacing(true);
        sim.Ecu().Poke(0x08C0, 30);
        sim.Ecu().Poke(0x08C1, 60);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        ASSERT_NE(status->LinkWindow(), nullptr);
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
    }

    TestFolder folder{"qyr-ignsetup"};
    FakeMainWindow main;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
    std::unique_ptr<TStatusWnd> status;
    qyr::os::MessageRecorder boxes;
    DataServer server{&main, {}};
    ServerReaders readers{server};
};

} // namespace

TEST_F(TIgnSetupLive, AdvanceWritesTheSyncOncePerClickAndTheTimingFollowsTheEngine)
{
    Connect();
    sim.Ecu().Poke(0x0100, 50);
    auto dialog =
        std::make_unique<TIgnSetup>(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    dialog->show();
    ASSERT_TRUE(DrainUntil([&] { return dialog->ValueLabel->text() == "15.00"; }))
        << dialog->ValueLabel->text().toStdString();
    sim.Ecu().Poke(0x0100, 60);
    EXPECT_TRUE(DrainUntil([&] { return dialog->ValueLabel->text() == "20.00"; }))
        << dialog->ValueLabel->text().toStdString();
    // While the link has lost the ECU the timing read last is not shown as the engine's; it is
    // once the ECU answers again. (Values still on their way when it was lost are not shown.)
    qyr::model::SetLiveLinkLost(true);
    EXPECT_EQ(dialog->ValueLabel->text(), "");
    sim.Ecu().Poke(0x0100, 62);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(dialog->ValueLabel->text(), "");
    qyr::model::SetLiveLinkLost(false);
    EXPECT_TRUE(DrainUntil([&] { return dialog->ValueLabel->text() == "21.00"; }))
        << dialog->ValueLabel->text().toStdString();

    // Coarse: 30 - 20 = 10, then 10 - 20 wraps to 50 of the 60 teeth.
    for (int expected : {10, 50}) {
        dialog->AdvanceButton->click();
        EXPECT_TRUE(DrainUntil([&] {
            int raw = 0;
            qyr::model::CurrentIniMap()->ReadOption(*qyr::model::CurrentIni()->GetOption(0), raw);
            return raw == expected;
        })) << expected;
        EXPECT_EQ(sim.Ecu().Peek(0x08C0), expected);
    }
    dialog->done(0);
    dialog.reset();
    EXPECT_TRUE(boxes.Texts().empty());
}
