// The data server: subscriptions of live parameters through the status window, against the
// simulated ECU (read cadence, keys, the library's limits) and against the scripted fake link
// (the online test, the PC logger's notifications).

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/DashFile.h"
#include "calprog/link/DashForm.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/StatusWnd.h"
#include "common/components/FrameRepaint.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/LinkRules.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <algorithm>
#include <map>
#include <memory>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::LoggedRequest;
using qyr::ecusim::SimRequest;
using qyr::model::Ini;
using qyr::model::Param;
using qyr::model::ParamConst;
using qyr::model::Stdcom;
using qyr::os::RegistryValue;

namespace {

const char kOverload[] = "Comms library overload -- cannot add parameter";
const char kFailure[] = "Comms library failure";

// The current definition with count one-byte parameters, parameter i at ECU address i + 0x100.
Ini<Stdcom>* MakeCurrentDefinition(int count)
{
    qyr::model::CreateCurrentDefinition();
    Ini<Stdcom>* definition = qyr::model::CurrentIni();
    EXPECT_TRUE(definition->SetParamCount(count));
    for (int i = 0; i < count; ++i) {
        const int address = i + 0x100;
        ParamConst<Stdcom> p;
        p.Com.Name = "P" + std::to_string(i);
        p.Com.Address = Stdcom(uint8_t(address / 256), uint8_t(address % 256), 0, 1, 0, 1);
        definition->SetParam(i, std::make_unique<Param<Stdcom>>(p));
    }
    return definition;
}

// The reads of one ECU address in the log, as positions in it.
std::vector<size_t> ReadsOf(const std::vector<LoggedRequest>& log, int address)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < log.size(); ++i) {
        const auto& r = log[i];
        if (r.kind == SimRequest::Read && r.bytes.size() == 2 &&
            (r.bytes[0] & 0x1F) * 256 + r.bytes[1] == address)
            at.push_back(i);
    }
    return at;
}

// The cycles from one read of the parameter to the next, over the next reads of it: with one
// parameter subscribed every other cycle is an idle poll, so a class-k parameter shows a
// gap of 2^k.
std::vector<size_t> ReadGaps(qyr::ecusim::EcuSimulator& ecu, int address, size_t reads)
{
    ecu.ClearRequests();
    EXPECT_TRUE(ecu.WaitFor([&](const auto& log) { return ReadsOf(log, address).size() > reads; },
                            std::chrono::seconds(30)));
    const auto log = ecu.Requests();
    const auto at = ReadsOf(log, address);
    std::vector<size_t> gaps;
    for (size_t i = 1; i < at.size() && gaps.size() < reads; ++i) {
        gaps.push_back(at[i] - at[i - 1]);
        for (size_t between = at[i - 1] + 1; between < at[i]; ++between)
            EXPECT_EQ(log[between].kind, SimRequest::IdlePoll) << "request " << between;
    }
    return gaps;
}

// A window that takes its live values as every receiver does, keeping the newest per key.
struct LiveWindow
{
    std::map<int, int32_t> values;
    qyr::ui::WindowOwner owner{[this](const qyr::os::WindowMessage& message) {
        if (message.message != WM_LIVEVALUE)
            return;
        for (const auto& v : qyr::model::DrainLiveValues(owner.Handle(), message))
            values[v.key] = v.value;
    }};
    qyr::os::WindowHandle Handle() const { return owner.Handle(); }
};

// Records what the PC logger is told and what the fake link had been asked by then.
class RecordingLogger : public PcLoggerReaders
{
public:
    // Enters itself as the logger the data server finds in slot, while it lives.
    RecordingLogger(FakeLink& fake, PcLoggerReaders*& slot) : fake_(fake), registration_(slot, this)
    {}

    bool Active() const override { return active; }
    void AddReader(qyr::os::WindowHandle window, int key, int parameter) override
    {
        told.push_back("add " + std::to_string(parameter) + " of " + std::to_string(window) + "/" +
                       std::to_string(key) + " after " +
                       std::to_string(fake_.Calls("AddReadParameter")) + " adds");
    }
    void RemoveReader(qyr::os::WindowHandle window, int key, int parameter) override
    {
        told.push_back("remove " + std::to_string(parameter) + " of " + std::to_string(window) +
                       "/" + std::to_string(key) + " after " +
                       std::to_string(fake_.Calls("ClearReadParameter")) + " clears");
    }

    bool active = true;
    std::vector<std::string> told;

private:
    FakeLink& fake_;
    qyr::model::ViewRegistration<PcLoggerReaders> registration_;
};

class DataServerTest : public ::testing::Test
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
    }
    void TearDown() override
    {
        status.reset();
        qyr::model::FreeDefinitionSlot(qyr::model::CalLoadFlags::Current);
        qyr::model::FreeDefinitionSlot(qyr::model::CalLoadFlags::Compare);
    }

    // Connects to the simulator, which answers as COM1 of a port map of the test's own at
    // the pace of a real line.
    void Connect()
    {
        sim.SetPacing(true);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        ASSERT_NE(status->LinkWindow(), nullptr);
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
    }

    TestFolder folder{"qyr-dataserver"};
    FakeMainWindow main;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
    std::unique_ptr<TStatusWnd> status;
    qyr::os::MessageRecorder boxes;
    // The PC logger the server finds while a test enters one.
    PcLoggerReaders* logger = nullptr;
    DataServer server{&main, [this] { return logger; }};
};

} // namespace

TEST_F(DataServerTest, TheFastestSubscriberSetsTheRateAndEachWindowGetsItsOwnKey)
{
    Ini<Stdcom>* definition = MakeCurrentDefinition(1);
    Connect();
    sim.Ecu().Poke(0x100, 0x5A);
    LiveWindow slow;
    LiveWindow fast;

    ASSERT_TRUE(server.AddReader(definition, slow.Handle(), 0, 3, 10));
    ASSERT_TRUE(server.AddReader(definition, fast.Handle(), 0, 1, 20));
    EXPECT_EQ(ReadGaps(sim.Ecu(), 0x100, 4), (std::vector<size_t>(4, 2)));
    ASSERT_TRUE(DrainUntil([&] { return slow.values.count(10) && fast.values.count(20); }));
    EXPECT_EQ(slow.values, (std::map<int, int32_t>{{10, 0x5A}}));
    EXPECT_EQ(fast.values, (std::map<int, int32_t>{{20, 0x5A}}));

    // The library matches the key exactly: another key removes nothing.
    EXPECT_FALSE(server.RemoveReader(definition, fast.Handle(), 0, 1, 21));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kFailure});
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    EXPECT_EQ(ReadGaps(sim.Ecu(), 0x100, 4), (std::vector<size_t>(4, 2)));

    // Without the class-1 subscriber the parameter falls back to class 3.
    EXPECT_TRUE(server.RemoveReader(definition, fast.Handle(), 0, 1, 20));
    EXPECT_EQ(ReadGaps(sim.Ecu(), 0x100, 3), (std::vector<size_t>(3, 8)));

    EXPECT_TRUE(server.RemoveReader(definition, slow.Handle(), 0, 3, 10));
    sim.Ecu().ClearRequests();
    ASSERT_TRUE(sim.Ecu().WaitFor([](const auto& log) { return log.size() >= 40; },
                                  std::chrono::seconds(30)));
    EXPECT_TRUE(ReadsOf(sim.Ecu().Requests(), 0x100).empty());
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(DataServerTest, TheLibrarysLimitsGiveTheOverloadBoxAndFalse)
{
    const int distinct = static_cast<int>(kCurrentRules.readParameters);
    const int perParameter = static_cast<int>(kCurrentRules.subscribersPerParameter);
    Ini<Stdcom>* definition = MakeCurrentDefinition(distinct + 1);
    Connect();
    // Never drained: the library's posts beyond the queue's limit are simply refused.
    const qyr::os::WindowHandle window = qyr::os::CreateWindowHandle();

    for (int key = 0; key < perParameter; ++key)
        ASSERT_TRUE(server.AddReader(definition, window, 0, 7, key)) << key;
    EXPECT_FALSE(server.AddReader(definition, window, 0, 7, perParameter));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kOverload});

    boxes.Clear();
    for (int parameter = 1; parameter < distinct; ++parameter)
        ASSERT_TRUE(server.AddReader(definition, window, parameter, 7, 0)) << parameter;
    EXPECT_FALSE(server.AddReader(definition, window, distinct, 7, 0));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kOverload});

    // A parameter the definition lacks is a frame the library refuses.
    boxes.Clear();
    EXPECT_FALSE(server.AddReader(definition, window, distinct + 5, 0, 0));
    EXPECT_FALSE(server.AddReader(definition, window, -1, 0, 0));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kFailure, kFailure}));

    // With the port closed nothing is subscribed and nothing is shown.
    boxes.Clear();
    ASSERT_TRUE(server.RemoveReader(definition, window, 1, 7, 0));
    status->CloseComs();
    EXPECT_FALSE(server.AddReader(definition, window, 1, 0, 0));
    const uint8_t frame[2] = {0xC1, 0x10};
    EXPECT_FALSE(server.AddFrameReader(window, frame, 0, 0));
    EXPECT_TRUE(boxes.Texts().empty());
    qyr::os::DestroyWindowHandle(window);
}

TEST_F(DataServerTest, OnlyTheOnlineDefinitionCanBeSubscribedAndRefusalsShowNothing)
{
    FakeLink fake;
    status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main,
                                          FAKE_LINK_PATH);
    ASSERT_NE(status->LinkWindow(), nullptr);
    Ini<Stdcom>* current = MakeCurrentDefinition(2);
    qyr::model::CreateCompareDefinition();
    Ini<Stdcom>* compare = qyr::model::CompareIni();
    const qyr::os::WindowHandle window = 42;
    const uint8_t frame[2] = {0xC1, 0x10};

    const struct
    {
        const char* name;
        bool online;
        Ini<Stdcom>* definition;
    } cases[] = {
        {"offline, current", false, current},
        {"online, compare", true, compare},
        {"online, none", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main.online = c.online;
        EXPECT_FALSE(server.AddReader(c.definition, window, 0, 0, 0));
        EXPECT_FALSE(server.RemoveReader(c.definition, window, 0, 0, 0));
        if (!c.online) {
            EXPECT_FALSE(server.AddFrameReader(window, frame, 0, 0));
            EXPECT_FALSE(server.RemoveFrameReader(window, frame, 0, 0));
        }
    }
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(fake.Calls("AddReadParameter"), 0);
    EXPECT_EQ(fake.Calls("ClearReadParameter"), 0);

    // Online, the frame goes to the library unchanged; every refusal is false, boxes only for
    // the library's failure and its full tables.
    main.online = true;
    EXPECT_TRUE(server.AddFrameReader(window, frame, 0, 0));
    EXPECT_TRUE(server.RemoveFrameReader(window, frame, 0, 0));
    const struct
    {
        int32_t result;
        const char* box; // null: none
    } refusals[] = {
        {COMS_BAD_READ_ADDRESS, kFailure}, {COMS_SUBSCRIBERS_FULL, kOverload},
        {COMS_TABLE_FULL, kOverload},      {COMS_NOT_OPEN, nullptr},
        {COMS_READ_NOT_FOUND, nullptr},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.result);
        fake.SetReadResult(r.result);
        for (bool byFrame : {false, true}) {
            boxes.Clear();
            EXPECT_FALSE(byFrame ? server.AddFrameReader(window, frame, 0, 0)
                                 : server.AddReader(current, window, 1, 0, 0));
            EXPECT_EQ(boxes.Texts(),
                      r.box ? std::vector<std::string>{r.box} : std::vector<std::string>{});
        }
        // Any refusal of a removal is the library's failure.
        boxes.Clear();
        EXPECT_FALSE(server.RemoveReader(current, window, 1, 0, 0));
        EXPECT_FALSE(server.RemoveFrameReader(window, frame, 0, 0));
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kFailure, kFailure}));
    }

    // Without a status window there is no link to ask.
    fake.SetReadResult(COMS_OK);
    status.reset();
    boxes.Clear();
    EXPECT_FALSE(server.AddReader(current, window, 0, 0, 0));
    EXPECT_FALSE(server.RemoveReader(current, window, 0, 0, 0));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(DataServerTest, ThePcLoggerHearsOfASubscriptionAfterItAndOfARemovalBeforeIt)
{
    FakeLink fake;
    status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main,
                                          FAKE_LINK_PATH);
    Ini<Stdcom>* definition = MakeCurrentDefinition(4);
    RecordingLogger recording(fake, logger);
    const qyr::os::WindowHandle window = 42;

    EXPECT_TRUE(server.AddReader(definition, window, 3, 0, 7));
    EXPECT_TRUE(server.RemoveReader(definition, window, 3, 0, 7));
    fake.SetReadResult(COMS_SUBSCRIBERS_FULL);
    EXPECT_FALSE(server.AddReader(definition, window, 2, 0, 7));
    // A frame is no parameter: the logger is not told.
    fake.SetReadResult(COMS_OK);
    const uint8_t frame[2] = {0xC1, 0x10};
    EXPECT_TRUE(server.AddFrameReader(window, frame, 0, 1));
    EXPECT_TRUE(server.RemoveFrameReader(window, frame, 0, 1));
    EXPECT_EQ(recording.told, (std::vector<std::string>{"add 3 of 42/7 after 1 adds",
                                                        "remove 3 of 42/7 after 0 clears"}));

    // While no recording runs the logger hears nothing.
    recording.active = false;
    recording.told.clear();
    EXPECT_TRUE(server.AddReader(definition, window, 1, 0, 7));
    EXPECT_TRUE(server.RemoveReader(definition, window, 1, 0, 7));
    EXPECT_TRUE(recording.told.empty());
}

// A dash window over the data server and the simulator: three elements follow what the ECU
// serves.
class TDashFormLive : public DataServerTest
{
protected:
    void SetUp() override { DataServerTest::SetUp(); }
};

TEST_F(TDashFormLive, ElementsShowTheValuesTheEcuServes)
{
    Ini<Stdcom>* definition = MakeCurrentDefinition(3);
    Connect();
    DashFile dash;
    for (int i = 0; i < 3; ++i) {
        DashElementRecord e = DefaultDashElement(Value);
        e.param = i;
        e.y = 100 * i;
        dash.elements.push_back(e);
    }
    dash.header.count = 3;
    const std::string path = (folder.path / "three.dsh").string();
    ASSERT_TRUE(WriteDashFile(path, dash));
    for (int i = 0; i < 3; ++i)
        sim.Ecu().Poke(uint16_t(0x100 + i), uint8_t(10 + i));

    auto* form = new TDashForm(path, nullptr, definition, {.host = &main, .server = &server});
    ASSERT_TRUE(form->Loaded());
    EXPECT_EQ(form->Subscriptions().size(), 3u);
    // Drawn at the frame's end.
    const auto shows = [form](int element, int raw) {
        form->Frame->Flush();
        return form->List().Element(element)->LastRaw() == raw;
    };
    ASSERT_TRUE(DrainUntil([&] { return shows(0, 10) && shows(1, 11) && shows(2, 12); }));
    sim.Ecu().Poke(0x101, 0x77);
    EXPECT_TRUE(DrainUntil([&] { return shows(1, 0x77); }));
    EXPECT_TRUE(shows(0, 10));
    form->close();
    EXPECT_TRUE(boxes.Texts().empty());
    delete form;
}
