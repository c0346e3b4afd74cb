#include "logprog/setup/SetupModel.h"

#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace qyr::logsetup::test {

namespace fs = std::filesystem;
namespace vlm = logmodel::vlm;

// Extraction of a data file's setup, an operation of the setup model.
class SetupModelExtract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("logsetup_extract_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(logmodel::LoadVelmora());
    }
    void TearDown() override
    {
        for (SessionHandle s : sessions)
            vlm::CloseSession(s);
        logmodel::FreeVelmora();
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    // Writes a data file of that logger type, opens it and stands on its logger item.
    SessionHandle OpenDataFile(uint16_t type)
    {
        const std::string file = (folder / ("run" + std::to_string(type) + ".stf")).string();
        EXPECT_TRUE(samples::WriteDataFileWithSetup(file, type, "A test run"));
        return OpenSetup(file, type);
    }
    SessionHandle OpenSetup(const std::string& file, uint16_t itemType)
    {
        SessionHandle s = 0;
        EXPECT_TRUE(vlm::OpenSession(file, s)) << vlm::GetLastVEStr();
        sessions.push_back(s);
        EXPECT_TRUE(vlm::GotoRoot(s));
        EXPECT_TRUE(vlm::OpenItem(itemType, 0, s));
        return s;
    }
    std::vector<std::string> Names(uint16_t type, SessionHandle s)
    {
        std::vector<std::string> names;
        const int count = vlm::GetItemCount(type, s);
        for (int k = 0; k < count; ++k) {
            std::string name;
            vlm::OpenItem(type, k, s);
            vlm::GetText(value::Name, name, s);
            vlm::CloseItem(s);
            names.push_back(name);
        }
        return names;
    }

    fs::path folder;
    std::vector<SessionHandle> sessions;
    uint16_t loggerType = logger::Zoki;
    logsetup::SetupModel model{[this] { return loggerType; }};
    os::MessageRecorder messages;
};

TEST_F(SetupModelExtract, ExtractZokiDataFile)
{
    const SessionHandle source = OpenDataFile(logger::Zoki);
    const std::string out = (folder / "Ex run3.stu").string();
    std::string error;
    ASSERT_TRUE(model.ExtractSetup(out, source, &error)) << error;
    EXPECT_TRUE(messages.Texts().empty());

    // The source's cursor is back on its logger item.
    uint16_t type = 0;
    int32_t index = -1;
    ASSERT_TRUE(vlm::GetParentTID(type, index, source));
    EXPECT_EQ(type, logger::Zoki);

    const SessionHandle s = OpenSetup(out, logger::Zoki);
    // One of each fixed output (the defaults'), then the file's own outputs but the one that
    // went through the dropped equation.
    const std::vector<std::string> outputs = {"Logger Status", "ECU String 1", "ECU String 2",
                                              "ECU String 3",  "Engine Speed", "Water Temp",
                                              "Gear",          "Throttle"};
    EXPECT_EQ(Names(item::Output, s), outputs);
    for (int k = 0; k < int(outputs.size()); ++k) {
        ASSERT_TRUE(vlm::OpenItem(item::Output, k, s));
        uint8_t maths = 0;
        if (vlm::GetU8(value::MathsFlag, maths, s)) {
            EXPECT_EQ(maths, 0) << outputs[size_t(k)];
        }
        EXPECT_TRUE(vlm::GotoReference(SensorRef, s)) << outputs[size_t(k)];
        vlm::GotoRoot(s);
        vlm::OpenItem(logger::Zoki, 0, s);
    }
    // The run's items and the equations are gone; the sensors are the defaults' only.
    for (uint16_t dropped :
         {uint16_t(106), item::Equation, uint16_t(135), uint16_t(137), uint16_t(147)})
        EXPECT_EQ(vlm::GetItemCount(dropped, s), 0) << dropped;
    EXPECT_EQ(vlm::GetItemCount(item::StatusSensor, s), 1);
    EXPECT_EQ(vlm::GetItemCount(item::StringSensor, s), 1);
    EXPECT_EQ(Names(item::Scalar, s), std::vector<std::string>{"Engine Speed"});
    EXPECT_EQ(vlm::GetItemCount(item::FunctionTable, s), 1);
    EXPECT_EQ(vlm::GetItemCount(item::Bitmask, s), 1);
    ASSERT_TRUE(vlm::OpenItem(item::FunctionTable, 0, s));
    EXPECT_EQ(vlm::GetItemCount(item::TablePoint, s), 5);
    vlm::CloseItem(s);

    // The default inputs with the file's words and flags by position, and its flag byte.
    const auto inputs = Names(item::Input, s);
    ASSERT_EQ(inputs.size(), 154u);
    EXPECT_EQ(inputs[0], "Analogue 1");
    for (int n : {1, 40, 100, 154}) {
        ASSERT_TRUE(vlm::OpenItem(item::Input, n - 1, s));
        uint16_t word = 0;
        uint8_t flag = 9;
        EXPECT_TRUE(vlm::GetU16(value::InputWord, word, s));
        EXPECT_TRUE(vlm::GetU8(value::InputFlag, flag, s));
        EXPECT_EQ(word, samples::SetupFileInputWord(n)) << n;
        EXPECT_EQ(flag, samples::SetupFileInputFlag(n)) << n;
        vlm::CloseItem(s);
    }
    uint8_t flags = 0;
    EXPECT_TRUE(vlm::GetU8(value::Rate, flags, s));
    EXPECT_EQ(flags, 0x05);
    // The notes stay with the data file.
    vlm::GotoRoot(s);
    EXPECT_EQ(vlm::GetItemCount(item::Notes, s), 0);
}

TEST_F(SetupModelExtract, ExtractZokiL2DataFileKeepsTheDefaultInputs)
{
    loggerType = logger::ZokiL2;
    const SessionHandle source = OpenDataFile(logger::ZokiL2);
    const std::string out = (folder / "Ex run12.stu").string();
    std::string error;
    ASSERT_TRUE(model.ExtractSetup(out, source, &error)) << error;
    const SessionHandle s = OpenSetup(out, logger::ZokiL2);
    const auto inputs = Names(item::Input, s);
    ASSERT_EQ(inputs.size(), 109u);
    EXPECT_EQ(inputs[0], "CAN1");
    EXPECT_EQ(inputs[108], "Logger CheckSum");
    for (int n = 1; n <= 109; ++n) {
        ASSERT_TRUE(vlm::OpenItem(item::Input, n - 1, s));
        uint16_t word = 0, code = 0;
        uint8_t flag = 9;
        vlm::GetU16(value::InputWord, word, s);
        vlm::GetU8(value::InputFlag, flag, s);
        vlm::GetU16(value::CommandCode, code, s);
        EXPECT_EQ(word, samples::SetupFileInputWord(n)) << n;
        EXPECT_EQ(flag, samples::SetupFileInputFlag(n)) << n;
        if (n == 106) {
            EXPECT_EQ(code, 0xDBD7);
        }
        vlm::CloseItem(s);
    }
    EXPECT_EQ(vlm::GetItemCount(item::Output, s), 8);
}

TEST_F(SetupModelExtract, ExtractOtherLoggerCopiesItsInputs)
{
    loggerType = logger::Sefa;
    const SessionHandle source = OpenDataFile(logger::Sefa);
    const std::string out = (folder / "Ex run1.stu").string();
    ASSERT_TRUE(model.ExtractSetup(out, source));
    const SessionHandle s = OpenSetup(out, logger::Sefa);
    const auto inputs = Names(item::Input, s);
    ASSERT_EQ(inputs.size(), 8u);
    EXPECT_EQ(inputs[7], "In 8");
    // No defaults: the file's own fixed outputs stay once each; the sensors they used are
    // dropped, so they go too.
    EXPECT_EQ(Names(item::Output, s),
              (std::vector<std::string>{"Engine Speed", "Water Temp", "Gear", "Throttle"}));
    uint8_t flags = 0;
    EXPECT_FALSE(vlm::GetU8(value::Rate, flags, s));
}

TEST_F(SetupModelExtract, FailedExtractionReportsAndLeavesNoFile)
{
    const SessionHandle source = OpenDataFile(logger::Zoki);
    // A folder that does not exist, and a read-only one (when permissions apply).
    const fs::path missing = folder / "no such folder" / "Ex run3.stu";
    std::string error;
    EXPECT_FALSE(model.ExtractSetup(missing.string(), source, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(missing));

    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const bool enforced = ::access(locked.c_str(), W_OK) != 0;
    if (enforced) {
        error.clear();
        EXPECT_FALSE(model.ExtractSetup((locked / "Ex run3.stu").string(), source, &error));
        EXPECT_NE(error.find("Error code"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_empty(locked));
    }
    fs::permissions(locked, fs::perms::owner_all);

    // A stale setup of the same name does not survive a failed extraction: a source without a
    // logger item under the cursor fails when no library is loaded.
    const fs::path stale = folder / "Ex stale.stu";
    std::ofstream(stale) << "old";
    logmodel::FreeVelmora();
    error.clear();
    EXPECT_FALSE(model.ExtractSetup(stale.string(), source, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(stale));
    ASSERT_TRUE(logmodel::LoadVelmora());
    EXPECT_TRUE(messages.Texts().empty());
}

} // namespace qyr::logsetup::test
