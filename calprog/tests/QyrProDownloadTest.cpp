// QyrPro's log download through the running program, on a line that loses a request: the
// simulated ECU never hears one 'G' of the dump.
#include "testsupport/ProgramProcess.h"
#include "testsupport/TestFolder.h"

#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using qyr::tests::Fields;
using qyr::tests::ReadFile;
using qyr::tests::RunDemoScript;

namespace {

class QyrProRun : public ::testing::Test
{
protected:
    qyr::tests::TestFolder own{"qyrpro"};
    fs::path bin = qyr::os::ProgramFolder();
    fs::path folder = own.Path();
};

std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    if (hex == "-")
        return bytes;
    std::istringstream in(hex);
    for (unsigned value = 0; in >> std::hex >> value;)
        bytes.push_back(uint8_t(value));
    return bytes;
}

// What the simulated ECU's request log says it sent: the dump's block count, and the blocks
// its 'G's answered in turn (without their sums) since the last selection; the 'G's it never
// heard, and the times the dump was selected (more than once where the link read it again).
struct EcuDump
{
    size_t blocks = 0;
    std::vector<uint8_t> data;
    int lostGoes = 0;
    int selections = 0;
};

EcuDump ReadEcuDump(const fs::path& path)
{
    EcuDump dump;
    std::istringstream log(ReadFile(path));
    for (std::string line; std::getline(log, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() < 4)
            continue;
        const auto reply = Bytes(f[3]);
        if (f[1] == "dump selector" && f[2] == "43" && reply.size() == 4) {
            const EcuDump before = dump;
            dump = {};
            dump.lostGoes = before.lostGoes;
            dump.selections = before.selections + 1;
            dump.blocks = size_t(reply[1]) << 16 | size_t(reply[2]) << 8 | reply[3];
        } else if (f[1] == "dump step" && f[2] == "47") {
            if (reply.empty())
                ++dump.lostGoes;
            else if (reply.size() == 257)
                dump.data.insert(dump.data.end(), reply.begin(), reply.end() - 1);
        }
    }
    return dump;
}

} // namespace

// ECU > Download log data with the 10th 'G' of the dump lost on the line: the request is given
// up, the ECU asked again, and the log saved is the ECU's log exactly, with nothing asked.
TEST_F(QyrProRun, DownloadLogDataKeepsTheLogExactWhenARequestIsLost)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = folder / "internal.stf";
    // The demo's run logs every request the simulated ECU takes.
    const fs::path ecuLog = demo / "ecusim-requests.log";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\nwait 3000\n"
           "trigger &ECU/&Download log data...\nlet TConnectForm\nfile "
        << saved.string()
        << "\nform TNotes Notes=\"from the ECU\" OK\nform TWarnForm OK\nlet TConnectForm\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo, {"QYR_ECUSIM_OPTIONS=--lose-dump-go 10"}), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    // No question: the scripted UI logs every message box.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(Fields(line)[0], "box") << line;

    const EcuDump ecu = ReadEcuDump(ecuLog);
    EXPECT_EQ(ecu.lostGoes, 1);
    EXPECT_LE(ecu.selections, 2) << "read more than twice";
    ASSERT_GT(ecu.blocks, 10u) << "the 10th 'G' falls inside the log";
    ASSERT_GE(ecu.data.size(), ecu.blocks * 256);
    const std::vector<uint8_t> sent(ecu.data.begin(), ecu.data.begin() + long(ecu.blocks * 256));
    const std::string file = ReadFile(demo / "program" / "QyrRawLog.bin");
    const std::vector<uint8_t> raw(file.begin(), file.end());
    EXPECT_EQ(raw.size() / 256, ecu.blocks);
    EXPECT_TRUE(raw == sent)
        << "first block out of place: "
        << (std::mismatch(raw.begin(), raw.end(), sent.begin(), sent.end()).first - raw.begin()) /
               256;
    EXPECT_TRUE(fs::exists(saved)) << log;
}
