// Finding the ECU's calibration after a connect and the background load of the image, against
// the simulated ECU: the search of the calibrations folder, the work map's checksums, the load
// and its verify mode.

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/BkgndForm.h"
#include "calprog/link/ConnectForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "tools/ecusim/EcuSimRunner.h"
#include "tools/samples/ZinWriter.h"

#include <QCoreApplication>

#include <fstream>
#include <set>
#include <thread>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::AddressFilter;
using qyr::ecusim::Fault;
using qyr::ecusim::LoggedRequest;
using qyr::ecusim::SimRequest;
using qyr::os::RegistryValue;

namespace {

constexpr char kType[] = "QYRTEST1";
constexpr char kVersion[] = "V1.00";
constexpr char kEcuKey[] = "\\Software\\QYR\\QyrPro\\ECU";

// The fixture's regions: one of odd start (its first and last bytes are read alone), one
// empty, one of odd size (its last byte is read alone). Each keeps its checksum in its last
// byte. The calibration name lies in region 2.
struct RegionPlace
{
    uint16_t start, size;
};
// Region 0 covers 0x0101 to 0x0106 and region 2 covers 0x0300 to 0x0340, so the checksums lie at
// 0x0106 and 0x0340. Together they hold 6 + 0 + 65 = 71 bytes, which take 4 + 33 = 37 reads. The
// tests below state these numbers literally, so a change here must be carried into them.
constexpr RegionPlace kRegions[] = {{0x0101, 6}, {0x0200, 0}, {0x0300, 65}};
constexpr uint16_t kCalName = 0x0300;
constexpr uint16_t kCalNameLength = 8;

using Image = qyr::model::IniMap<qyr::model::Stdcom>;

// What the search and the load set and call of the main window.
class LoadMainWindow : public FakeMainWindow
{
public:
    bool CheckAllFilesEnabled() const override { return checkAllFiles; }
    std::string CalibrationFileName(const std::string& baseName) const override
    {
        // With no definition loaded the version part is empty. With the fixture's definition,
        // WORKMAP becomes WORKMAP.V1.00.cal in the test's folder.
        const auto* d = qyr::model::CurrentIni();
        return (folder / (baseName + "." + (d ? d->EcuVersion() : "") + ".cal")).string();
    }
    void SetCalFileName(const std::string& path) override { calFileName = path; }
    void SetCaption(const std::string& text) override { caption = text; }
    void ShowTransferProgress(double fraction) override { progress.push_back(fraction); }
    void EnableFileMenus() override { calls.push_back("EnableFileMenus"); }
    void LoadDefaultTemplate() override { calls.push_back("LoadDefaultTemplate"); }
    void EnableVerify() override { calls.push_back("EnableVerify"); }
    // Compares the copy kept before a read-back with the current image and notes each differing
    // byte by its ECU address: offset 16 of region 2 gives 0x0300 + 16 = 0x0310. The copy is used
    // up by this, as it is by DropVerifyCopy.
    void ShowVerifyDifferences() override
    {
        calls.push_back("ShowVerifyDifferences");
        const Image* image = qyr::model::CurrentIniMap();
        differences.clear();
        // Testing both pointers in the loop condition leaves differences empty when there is no
        // copy or no image. The index r also selects from kRegions, so the image must have its
        // regions in that order.
        for (int r = 0; verifyCopy && image && r < image->RegionBlockCount(); ++r) {
            const std::span<const uint8_t> kept = std::as_const(*verifyCopy).RegionData(r);
            const std::span<const uint8_t> read = image->RegionData(r);
            for (size_t i = 0; i < kept.size(); ++i)
                if (kept[i] != read[i])
                    differences.push_back(kRegions[r].start + int(i));
        }
        verifyCopy.reset();
    }
    void DropVerifyCopy() override
    {
        calls.push_back("DropVerifyCopy");
        verifyCopy.reset();
    }

    fs::path folder;
    bool checkAllFiles = false;
    std::string calFileName, caption;
    std::vector<double> progress;
    std::unique_ptr<Image> verifyCopy;
    std::vector<int> differences;
};

std::vector<uint8_t> Identity(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Writes a definition file whose regions mirror kRegions in order, which lets the helpers below
// use one index for both. With regions false it has none, and a calNameLength of 0 describes an
// ECU without a calibration name.
std::string WriteDefinition(const fs::path& path, uint8_t bigEndian, bool regions,
                            uint16_t calNameLength)
{
    ZinDefinition d;
    d.ecuType = kType;
    d.ecuVersion = kVersion;
    d.bigEndian = bigEndian;
    d.calName = {kCalName >> 8, kCalName & 0xFF, 0, 1, 1};
    d.calNameLength = calNameLength;
    for (const RegionPlace& place : kRegions) {
        if (!regions)
            break;
        ZinRegion region;
        region.size = place.size;
        region.name = "R" + std::to_string(d.regions.size());
        region.start = {uint16_t(place.start >> 8), uint16_t(place.start & 0xFF), 0, 1, 1};
        // The last byte of the region, such as 0x0101 + 6 - 1 = 0x0106. An empty region has no
        // last byte, so its start is used instead of the address before it.
        const uint16_t checksum = place.size ? place.start + place.size - 1 : place.start;
        region.checksum = {uint16_t(checksum >> 8), uint16_t(checksum & 0xFF), 0, 1, 1};
        d.regions.push_back(region);
    }
    ZinParam rpm;
    rpm.item.name = "RPM";
    // By the same high and low byte layout this is 0x0120, outside all the regions, so it adds
    // nothing to the reads counted in them.
    rpm.item.address = {1, 0x20, 1, 1, 1};
    d.params.push_back(rpm);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << WriteZin(d, 313);
    return path.string();
}

// Counts the reads that name exactly this address. A word read at 0x0300 also fetches 0x0301 but
// counts only for 0x0300.
size_t ReadsOf(const std::vector<LoggedRequest>& log, uint16_t address)
{
    return size_t(std::count_if(log.begin(), log.end(), [&](const LoggedRequest& r) {
        return r.kind == SimRequest::Read && r.bytes.size() == 2 &&
               ((r.bytes[0] & 0x1F) << 8 | r.bytes[1]) == address;
    }));
}

// The reads of a range as "address b|w" in order.
std::vector<std::string> ReadsIn(const std::vector<LoggedRequest>& log, uint16_t start,
                                 uint16_t size)
{
    std::vector<std::string> reads;
    for (const auto& r : log) {
        if (r.kind != SimRequest::Read || r.bytes.size() != 2)
            continue;
        // The low five bits of the first byte are the top of a 13-bit address and bit 0x20 marks a
        // word: 0x23 0x10 is a word read at 0x0310. The size test above keeps shorter requests
        // from being indexed.
        const int address = (r.bytes[0] & 0x1F) << 8 | r.bytes[1];
        if (address >= start && address < start + size) {
            char text[16];
            std::snprintf(text, sizeof text, "%04x%c", address, (r.bytes[0] & 0x20) ? 'w' : 'b');
            reads.push_back(text);
        }
    }
    return reads;
}

class BkgndFormTest : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    // Brings up a simulated ECU and a status window that is online with it. The registry, the port
    // folder and the ECU's memory are all prepared before the window is created, since creating it
    // starts the connection.
    void SetUp() override
    {
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        Store().WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        Store().WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        // The calibration is shared by the whole process, so anything an earlier test left is
        // released before the status window is given the current one.
        qyr::model::ReleaseCurrentCalibration();
        main.folder = folder.path / "cals";
        fs::create_directories(main.folder);

        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        // The registry names the port COM1, and the link of that name in the ports folder leads to
        // the simulator's own port.
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        // The identity is longer than type and version together, so the tests run with trailing
        // characters that belong to neither.
        sim.Ecu().SetIdentity(Identity(std::string(kType) + kVersion + "EXTRA"));
        sim.Ecu().SetBigEndian(false);
        // The empty region is left out, since its checksum address would come out as 0x0200 - 1 =
        // 0x01FF, outside the region.
        for (const RegionPlace& place : kRegions)
            if (place.size)
                sim.Ecu().AddRegion(
                    {place.start, place.size, uint16_t(place.start + place.size - 1)});
        // Neighbouring bytes differ by 7, modulo 256, so a byte stored one place off or a swapped
        // pair shows up in a comparison. The name is written afterwards because this loop covers
        // its address too.
        for (uint16_t a = 0x0100; a < 0x0400; ++a)
            sim.Ecu().Poke(a, uint8_t(a * 7 + 3));
        sim.Ecu().PokeBytes(kCalName, Identity("CALNAME1"));

        status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        ASSERT_NE(status->LinkWindow(), nullptr);
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
    }
    void TearDown() override
    {
        // A load can still be running when an assertion ended the test early. It goes first, then
        // the deletions still pending, while the status window and the calibration exist. Deleting
        // a null pointer does nothing.
        delete BkgndForm();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        status.reset();
        qyr::model::ReleaseCurrentCalibration();
    }

    // Tests that count reads: no answer of the simulator outlasts this reply time-out, however
    // loaded the machine, so nothing is read twice for the machine's sake.
    void PatientLink()
    {
        qyr::os::DynamicLibrary link(kSerialLinkLibrary);
        ASSERT_TRUE(link.IsLoaded());
        link.Function<int32_t (*)(int32_t)>("SetTimeOut")(10000);
    }

    // Opens the registry file on first use and keeps it for the test. SetUp points QYR_REGISTRY at
    // the same path, so values written here are the ones the program reads.
    qyr::os::Registry& Store()
    {
        if (!store)
            store = std::make_unique<qyr::os::Registry>((folder.path / "registry.db").string());
        return *store;
    }

    // A dialog of the connect operation that has identified the simulator and loaded the
    // definition, as the earlier steps leave it.
    std::unique_ptr<TConnectForm> IdentifiedDialog(uint8_t bigEndian = 0, bool regions = true,
                                                   uint16_t calNameLength = kCalNameLength)
    {
        const std::string file =
            WriteDefinition(folder.path / "test.zin", bigEndian, regions, calNameLength);
        Store().WriteValue(std::string(kEcuKey) + "\\" + kType + "\\" + kVersion, "FileName",
                           RegistryValue::Text(file));
        sim.Ecu().SetBigEndian(bigEndian != 0);
        auto form = std::make_unique<TConnectForm>(nullptr, ConnectOperation::Connect,
                                                   qyr::model::CurrentCalibration(), &main);
        // The 13 characters of type and version are put where the identification step would have
        // left them, without the simulator's trailing EXTRA.
        const std::string identity = std::string(kType) + kVersion;
        std::copy(identity.begin(), identity.end(), form->IdentBytes.begin());
        EXPECT_EQ(form->LoadDefinition(file), 3);
        QObject::connect(form.get(), &QDialog::finished, [this](int result) { finished = result; });
        // No dialog result is negative, as Rejected is 0 and Accepted is 1, so -1 means still open
        // and tests wait for finished >= 0. Setting it here also clears the result of an earlier
        // dialog in the same test.
        finished = -1;
        return form;
    }

    // Also returns true at once when no load was ever started, so a test that depends on one must
    // check BkgndForm() first or look at the results.
    bool LoadEnds(std::chrono::milliseconds ceiling = std::chrono::seconds(60))
    {
        return DrainUntil([] { return BkgndForm() == nullptr; }, ceiling);
    }

    // The image as the simulator holds it, saved under name in the calibrations folder.
    std::string SaveEcuImage(const std::string& name)
    {
        // Needs a definition with regions, so IdentifiedDialog must have run before. A new current
        // image is filled from the simulator's memory, saved with the definition's present version
        // and released again, so the code under test starts without an image.
        qyr::model::CreateCurrentImage();
        Image* image = qyr::model::CurrentIniMap();
        const auto memory = sim.Ecu().Memory();
        for (int r = 0; r < image->RegionBlockCount(); ++r) {
            auto data = image->RegionData(r);
            std::copy_n(memory.begin() + kRegions[r].start, data.size(), data.begin());
        }
        const std::string path = (main.folder / name).string();
        EXPECT_TRUE(qyr::model::SaveCalibrationFile(path));
        qyr::model::ReleaseCurrentImage();
        return path;
    }

    // Checks the bytes of each region against the simulator and that each byte's state is 0. An
    // ASSERT in here leaves only this helper; the calling test goes on, though it is marked as
    // failed.
    void ExpectImageEqualsEcu()
    {
        const Image* image = qyr::model::CurrentIniMap();
        ASSERT_NE(image, nullptr);
        const auto memory = sim.Ecu().Memory();
        for (int r = 0; r < image->RegionBlockCount(); ++r) {
            const auto data = image->RegionData(r);
            ASSERT_EQ(data.size(), kRegions[r].size);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin() + kRegions[r].start))
                << "region " << r;
            const auto states = image->RegionStates(r);
            EXPECT_TRUE(std::all_of(states.begin(), states.end(), [](uint8_t s) { return s == 0; }))
                << "region " << r;
        }
    }

    TestFolder folder{"qyr-bkgnd"};
    LoadMainWindow main;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv, portsEnv;
    std::unique_ptr<qyr::os::Registry> store;
    std::unique_ptr<TStatusWnd> status;
    int finished = -1;
};

} // namespace

TEST(BkgndForm, RefusesTheConstructorWithoutAMode)
{
    try {
        TBkgndForm form(nullptr);
        FAIL() << "constructed";
    } catch (const std::runtime_error& error) {
        // A constructor that throws never has its own destructor run, so the form must not have
        // entered itself as BkgndForm() before throwing. The last check would find such a dangling
        // pointer.
        EXPECT_STREQ(error.what(), "Bad constructor");
    }
    EXPECT_EQ(BkgndForm(), nullptr);
}

TEST_F(BkgndFormTest, ReadsEveryRegionIntoTheImageInTheEcusByteOrder)
{
    PatientLink();
    for (uint8_t bigEndian : {0, 1}) {
        SCOPED_TRACE(int(bigEndian));
        // The second pass needs a fresh definition, since the byte order is part of it; recorded
        // calls and progress are cleared so that each pass is judged alone.
        qyr::model::ReleaseCurrentCalibration();
        main.calls.clear();
        main.progress.clear();
        auto dialog = IdentifiedDialog(bigEndian);
        // 0x1234 at offset 16 of region 2.
        sim.Ecu().PokeWord(0x0310, 0x1234);
        sim.Ecu().ClearRequests();
        dialog->StartDownload();
        EXPECT_EQ(finished, QDialog::Accepted);
        EXPECT_EQ(dialog->ShownTexts().back(), "Background loading from ECU...");
        ASSERT_NE(BkgndForm(), nullptr);
        EXPECT_EQ(BkgndForm()->windowTitle(), "BkgndForm");
        EXPECT_FALSE(BkgndForm()->isVisible());
        EXPECT_EQ(BkgndForm()->TotalBytes, 71);
        // The load stops being BkgndForm() when it ends, but the object itself goes later through
        // a deferred deletion. The guarded pointer turns null at that point, which the end of the
        // loop checks after flushing those deletions.
        const QPointer<TBkgndForm> load(BkgndForm());
        std::string why;
        EXPECT_FALSE(CurrentImageSavable(qyr::model::CurrentCalibration(), why));
        EXPECT_EQ(why, kImageStillReading);

        ASSERT_TRUE(LoadEnds());
        ExpectImageEqualsEcu();
        const auto word = qyr::model::CurrentIniMap()->RegionData(2).subspan(16, 2);
        EXPECT_EQ(word[0], bigEndian ? 0x12 : 0x34);
        EXPECT_EQ(word[1], bigEndian ? 0x34 : 0x12);
        EXPECT_TRUE(CurrentImageSavable(qyr::model::CurrentCalibration(), why));

        const auto log = sim.Ecu().Requests();
        // The odd start costs a byte read, after which the addresses are even and words can be
        // used until the single byte at 0x0106 remains.
        EXPECT_EQ(ReadsIn(log, 0x0101, 6),
                  (std::vector<std::string>{"0101b", "0102w", "0104w", "0106b"}));
        const auto region2 = ReadsIn(log, 0x0300, 65);
        // 65 bytes from an even start are 32 words and one last byte at 0x0340, which makes 33
        // reads.
        ASSERT_EQ(region2.size(), 33u);
        EXPECT_EQ(region2.front(), "0300w");
        EXPECT_EQ(region2.back(), "0340b");
        EXPECT_TRUE(ReadsIn(log, 0x0200, 0x100).empty());

        EXPECT_EQ(main.calFileName, (main.folder / "WORKMAP.V1.00.cal").string());
        EXPECT_EQ(main.calls, (std::vector<std::string>{"EnableFileMenus", "LoadDefaultTemplate",
                                                        "EnableVerify"}));
        ASSERT_FALSE(main.progress.empty());
        EXPECT_EQ(main.progress.back(), 0.0);
        // The final 0.0 clears the display and is left out; before it, progress may stand still
        // but never go back.
        EXPECT_TRUE(std::is_sorted(main.progress.begin(), main.progress.end() - 1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(load.isNull());
    }
}

TEST_F(BkgndFormTest, KeepsTwoReadsQueuedAndNeverMore)
{
    PatientLink();
    // On a line paced at 38400 baud, where a reply takes more than a millisecond.
    sim.SetPacing(true);
    auto dialog = IdentifiedDialog();
    sim.Ecu().ClearRequests();
    dialog->StartDownload();
    ASSERT_NE(BkgndForm(), nullptr);
    int most = 0;
    const QPointer<TBkgndForm> load(BkgndForm());
    ASSERT_TRUE(DrainUntil([&] {
        // The peak is sampled on each turn of the wait, because the form may be deleted as soon as
        // the load ends; the guarded pointer keeps the last turn from touching it.
        if (load)
            most = std::max(most, load->MostOutstanding);
        return BkgndForm() == nullptr;
    }));
    EXPECT_EQ(most, TBkgndForm::QueuedReads);
    // The line carried no idle poll between the reads.
    const auto log = sim.Ecu().Requests();
    size_t polls = 0, reads = 0;
    for (const auto& r : log) {
        // Requests that are not two bytes long get -1, which lies outside the range tested next.
        const int address = r.bytes.size() == 2 ? (r.bytes[0] & 0x1F) << 8 | r.bytes[1] : -1;
        if (r.kind == SimRequest::Read && address >= 0x0100 && address < 0x0400)
            ++reads;
        else if (r.kind == SimRequest::IdlePoll && reads > 0 && reads < 37)
            ++polls;
    }
    EXPECT_EQ(reads, 37u);
    // One read at a time gives an idle poll after every read.
    EXPECT_LT(polls, reads / 2) << "idle polls between the reads";
}

TEST_F(BkgndFormTest, AnswersBringTheNextReadsWhileThisThreadIsBusy)
{
    PatientLink();
    sim.SetPacing(true);
    auto dialog = IdentifiedDialog();
    sim.Ecu().ClearRequests();
    dialog->StartDownload();
    const QPointer<TBkgndForm> load(BkgndForm());
    ASSERT_FALSE(load.isNull());

    // Nothing handled here: the first region's last two reads follow its first two answers.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeping without handling events is the point: a drain here would let this thread send the
    // reads itself. The ten-second limit turns a stalled load into a failed comparison instead of
    // a hang.
    while (ReadsIn(sim.Ecu().Requests(), 0x0101, 6).size() < 4 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto log = sim.Ecu().Requests();
    EXPECT_EQ(ReadsIn(log, 0x0101, 6),
              (std::vector<std::string>{"0101b", "0102w", "0104w", "0106b"}));
    EXPECT_TRUE(ReadsIn(log, 0x0300, 65).empty()) << "the next region waits for this thread";

    ASSERT_TRUE(LoadEnds());
    ExpectImageEqualsEcu();
    // The answers that piled up while this thread slept must not cause any address to be read
    // again.
    EXPECT_EQ(ReadsIn(sim.Ecu().Requests(), 0x0300, 65).size(), 33u) << "each read once";
}

TEST_F(BkgndFormTest, WithoutRegionsOnlyTheWorkMapPathIsSet)
{
    auto dialog = IdentifiedDialog(0, /*regions=*/false);
    sim.Ecu().ClearRequests();
    dialog->StartDownload();
    EXPECT_EQ(finished, QDialog::Accepted);
    EXPECT_EQ(BkgndForm(), nullptr);
    EXPECT_EQ(main.calFileName, (main.folder / "WORKMAP.V1.00.cal").string());
    // Covers every address below 0x1F00, so a stray read outside the fixture's regions would show
    // too.
    EXPECT_EQ(ReadsIn(sim.Ecu().Requests(), 0, 0x1F00).size(), 0u);
}

TEST_F(BkgndFormTest, GivesUpOnASilentRegionAndLeavesAnImageThatCannotBeSaved)
{
    qyr::os::MessageRecorder boxes;
    qyr::os::DynamicLibrary link(kSerialLinkLibrary);
    ASSERT_TRUE(link.IsLoaded());
    // A short reply time-out, so that the many resends of a silent read run out quickly.
    link.Function<int32_t (*)(int32_t)>("SetTimeOut")(100);
    auto dialog = IdentifiedDialog();
    sim.Ecu().ClearRequests();
    // Region 2 answers its first four reads only.
    sim.Ecu().InjectFault(Fault::Silence, 0, SimRequest::Read, AddressFilter{0x0300, 65, 4});
    dialog->StartDownload();
    ASSERT_TRUE(LoadEnds(std::chrono::seconds(120)));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Multiple command failure"});
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");

    const Image* image = qyr::model::CurrentIniMap();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->Incomplete());
    std::string why;
    EXPECT_FALSE(CurrentImageSavable(qyr::model::CurrentCalibration(), why));
    EXPECT_EQ(why, kImageIncomplete);
    EXPECT_EQ(main.progress.back(), 0.0);
    // A failed load still enables verify, but unlike a complete one it neither enables the file
    // menus nor loads the default template.
    EXPECT_EQ(main.calls, std::vector<std::string>{"EnableVerify"});
    EXPECT_NE(main.calFileName, "") << "the work map's name stays, the file is not written";

    // Each silent read went out 22 times at most, and the load sent nothing after it gave up.
    // The ECU counts what reached it: on a busy machine a resend can still be on the line,
    // unread, when the link clears the line for the next one, so it may count a few fewer.
    const auto log = sim.Ecu().Requests();
    EXPECT_LE(ReadsOf(log, 0x0308), 22u);
    EXPECT_GE(ReadsOf(log, 0x0308), 12u) << "the read was tried again, not given up at once";
    EXPECT_LE(ReadsOf(log, 0x030A), 22u);
    EXPECT_EQ(ReadsOf(log, 0x030C), 0u);
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(BkgndFormTest, VerifyReportsExactlyTheBytesTheEcuChanged)
{
    auto dialog = IdentifiedDialog();
    // This first load supplies the image that the copy is taken from, so it must end before the
    // ECU's bytes are changed.
    dialog->StartDownload();
    // The changes add up to 1 + 1 - 2 = 0. A change with another sum would alter the checksum byte
    // at 0x0340 as well, and that address would join the differences.
    ASSERT_TRUE(LoadEnds());
    // Changes that leave the region's checksum as it was, so exactly these bytes differ.
    for (auto [address, delta] : {std::pair{0x0310, 1}, {0x0320, 1}, {0x0330, -2}})
        sim.Ecu().Poke(uint16_t(address), uint8_t(sim.Ecu().Peek(uint16_t(address)) + delta));
    // A failed read-back shows nothing and drops the copy.
    main.verifyCopy = std::make_unique<Image>(qyr::model::CurrentIniMap());
    main.calls.clear();
    // Nothing here deletes the form: it removes itself when the read-back ends. It overwrites the
    // current image, which is why the copy had to be made first.
    new TBkgndForm(TBkgndForm::VerifyImage, nullptr, qyr::model::CurrentCalibration(), &main);
    ASSERT_TRUE(LoadEnds());
    EXPECT_EQ(main.calls, std::vector<std::string>{"ShowVerifyDifferences"});
    EXPECT_EQ(main.differences, (std::vector<int>{0x0310, 0x0320, 0x0330}));
    ExpectImageEqualsEcu();
}

TEST_F(BkgndFormTest, AFailedReadBackShowsNoDifferences)
{
    qyr::os::MessageRecorder boxes;
    qyr::os::DynamicLibrary link(kSerialLinkLibrary);
    link.Function<int32_t (*)(int32_t)>("SetTimeOut")(100);
    auto dialog = IdentifiedDialog();
    dialog->StartDownload();
    ASSERT_TRUE(LoadEnds());
    main.verifyCopy = std::make_unique<Image>(qyr::model::CurrentIniMap());
    main.calls.clear();
    // Set only after the first load, which has to succeed. With a count of 0 no read of region 0
    // is answered, so the read-back fails in its first region.
    sim.Ecu().InjectFault(Fault::Silence, 0, SimRequest::Read, AddressFilter{0x0101, 6, 0});
    new TBkgndForm(TBkgndForm::VerifyImage, nullptr, qyr::model::CurrentCalibration(), &main);
    ASSERT_TRUE(LoadEnds(std::chrono::seconds(120)));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Multiple command failure"});
    EXPECT_EQ(main.calls, std::vector<std::string>{"DropVerifyCopy"});
    EXPECT_EQ(main.verifyCopy, nullptr);
    std::string why;
    EXPECT_TRUE(CurrentImageSavable(qyr::model::CurrentCalibration(), why))
        << "the image was complete before the read-back";
}

// Each case prepares the calibrations folder, starts the search at the calibration name and checks
// which file was taken and what was read from the ECU. The caption changes only when a file of the
// folder is adopted, which tells that outcome from the other two.
TEST_F(BkgndFormTest, FindsTheEcusCalibrationInTheFolderOrTheWorkMapOrReadsIt)
{
    enum Outcome
    {
        Adopted,  // the file, without reading the regions
        WorkMap,  // the work map after its checksums
        Download, // a background load
    };
    const struct
    {
        const char* name;
        std::vector<std::string> matching; // files equal to the ECU
        std::vector<std::string> other;    // of another version, else equal
        bool workMap;
        uint16_t calNameLength;
        Outcome outcome;
        const char* file; // the file taken
    } cases[] = {
        {"a match", {"match.cal"}, {}, false, kCalNameLength, Adopted, "match.cal"},
        {"the work map is no candidate",
         {},
         {},
         true,
         kCalNameLength,
         WorkMap,
         "WORKMAP.V1.00.cal"},
        {"another version is passed over",
         {},
         {"older.cal"},
         false,
         kCalNameLength,
         Download,
         "WORKMAP.V1.00.cal"},
        {"the first by name", {"m2.cal", "m1.cal"}, {}, false, kCalNameLength, Adopted, "m1.cal"},
        {"no calibration name", {"match.cal"}, {}, true, 0, WorkMap, "WORKMAP.V1.00.cal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed EXPECT in the case before may have left a load running; it goes before the
        // calibration is released.
        delete BkgndForm();
        qyr::model::ReleaseCurrentCalibration();
        fs::remove_all(main.folder);
        fs::create_directories(main.folder);
        main.checkAllFiles = true;
        main.caption.clear();
        main.calFileName.clear();
        // The definition has to be loaded before any image can be saved, so the dialog is made
        // before the files.
        auto dialog = IdentifiedDialog(0, true, c.calNameLength);
        for (const auto& name : c.matching)
            SaveEcuImage(name);
        if (c.workMap)
            SaveEcuImage("WORKMAP.V1.00.cal");
        for (const auto& name : c.other) {
            // The bytes equal the ECU's and only the version differs while this file is saved. It
            // is put back afterwards, because the search compares with the definition's version.
            qyr::model::CurrentIni()->SetEcuVersion("V2.00");
            SaveEcuImage(name);
            qyr::model::CurrentIni()->SetEcuVersion(kVersion);
        }
        sim.Ecu().ClearRequests();
        dialog->ReadCalibrationName();
        ASSERT_TRUE(DrainUntil([&] { return finished >= 0; })) << c.name;
        EXPECT_EQ(finished, QDialog::Accepted);
        EXPECT_EQ(main.calFileName, (main.folder / c.file).string());
        const auto log = sim.Ecu().Requests();
        const auto& shown = dialog->ShownTexts();
        const bool readName = std::find(shown.begin(), shown.end(),
                                        "Reading calibration name from ECU...") != shown.end();
        EXPECT_EQ(readName, c.calNameLength != 0);
        // A load reads region 2 by words at even addresses, so a read at 0x0301 can come only from
        // fetching the name byte by byte. The count therefore holds in the download case too.
        EXPECT_EQ(ReadsOf(log, kCalName + 1), c.calNameLength ? 1u : 0u);
        switch (c.outcome) {
        case Adopted:
            EXPECT_EQ(main.caption, "Qyr Pro - " + fs::path(c.file).stem().string());
            EXPECT_EQ(BkgndForm(), nullptr);
            ExpectImageEqualsEcu();
            // The ranges are 0x0101 to 0x0105 and 0x0308 to 0x033F. They leave out the name and
            // both checksum bytes, which may be read while a file is being matched.
            EXPECT_EQ(ReadsIn(log, 0x0101, 5).size() + ReadsIn(log, 0x0308, 56).size(), 0u)
                << "no region read";
            break;
        case WorkMap:
            EXPECT_EQ(main.caption, "");
            EXPECT_EQ(BkgndForm(), nullptr);
            EXPECT_EQ(dialog->ShownTexts().back(), "Reading checksums from ECU...");
            ExpectImageEqualsEcu();
            break;
        case Download:
            EXPECT_EQ(main.caption, "");
            EXPECT_NE(BkgndForm(), nullptr);
            ASSERT_TRUE(LoadEnds());
            ExpectImageEqualsEcu();
            break;
        }
    }
}

TEST_F(BkgndFormTest, TheWorkMapIsTakenOnlyWhenEveryChecksumEqualsTheEcus)
{
    auto dialog = IdentifiedDialog();
    SaveEcuImage("WORKMAP.V1.00.cal");
    sim.Ecu().ClearRequests();
    dialog->UseWorkMap();
    ASSERT_TRUE(DrainUntil([&] { return finished >= 0; }));
    EXPECT_EQ(finished, QDialog::Accepted);
    EXPECT_EQ(BkgndForm(), nullptr);
    auto log = sim.Ecu().Requests();
    // One checksum read per region with bytes.
    EXPECT_EQ(ReadsOf(log, 0x0106), 1u);
    EXPECT_EQ(ReadsOf(log, 0x0340), 1u);
    // Five bytes stop just before the checksum at 0x0106, so this shows that none of the region's
    // other bytes was read.
    EXPECT_EQ(ReadsIn(log, 0x0101, 5).size(), 0u);

    // One byte of region 2 differs: its checksum is read 17 times, then the ECU is read.
    qyr::model::ReleaseCurrentImage();
    // The file keeps the old bytes while the simulator's checksum follows the change, so the two
    // no longer agree.
    sim.Ecu().Poke(0x0320, uint8_t(sim.Ecu().Peek(0x0320) + 1));
    dialog = IdentifiedDialog();
    sim.Ecu().ClearRequests();
    dialog->UseWorkMap();
    ASSERT_TRUE(DrainUntil([&] { return finished >= 0; }));
    EXPECT_EQ(finished, QDialog::Accepted);
    ASSERT_NE(BkgndForm(), nullptr);
    ASSERT_TRUE(LoadEnds());
    log = sim.Ecu().Requests();
    // The load's own read is the odd last byte of region 2, which is the checksum's address.
    EXPECT_EQ(ReadsOf(log, 0x0340), 17u + 1u) << "17 checksum reads and the load's own";
    ExpectImageEqualsEcu();
}

TEST_F(BkgndFormTest, ChecksumReadsThatKeepFailingEndTheConnection)
{
    qyr::os::DynamicLibrary link(kSerialLinkLibrary);
    ASSERT_TRUE(link.IsLoaded());
    link.Function<int32_t (*)(int32_t)>("SetTimeOut")(50);
    auto dialog = IdentifiedDialog();
    SaveEcuImage("WORKMAP.V1.00.cal");
    // Silences a single address, the checksum of region 0, which is the first one asked for.
    sim.Ecu().InjectFault(Fault::Silence, 0, SimRequest::Read, AddressFilter{0x0106, 1, 0});
    dialog->UseWorkMap();
    // The dialog stays open to show the failure and finished never fires, so the wait watches the
    // shown text instead.
    ASSERT_TRUE(DrainUntil(
        [&] {
            return !dialog->ShownTexts().empty() &&
                   dialog->ShownTexts().back().starts_with("Communications");
        },
        std::chrono::seconds(120)))
        << dialog->FailureCount << " " << ::testing::PrintToString(dialog->ShownTexts());
    EXPECT_EQ(dialog->ShownTexts().back(),
              "Communications library failure - Multiple failure requesting checksum in "
              "CommandFailure");
    EXPECT_EQ(dialog->FailureCount, 130);
    // The definition and the image taken from the work map are both released, so nothing
    // unconfirmed stays loaded.
    EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
    EXPECT_EQ(qyr::model::CurrentIniMap(), nullptr);
    EXPECT_EQ(finished, -1);
    EXPECT_EQ(BkgndForm(), nullptr);
}
