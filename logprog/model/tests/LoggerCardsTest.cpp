// The card drives through the card map, the SRAM driver stand-in, the card erase with its
// verification and the flash format's log file as long as the card's room.
#include "logprog/model/LoggerCards.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::logmodel;

namespace {

class LoggerCards : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("loggercards-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "map");
        fs::create_directories(folder / "cardE");
        fs::create_directory_symlink(folder / "cardE", folder / "map" / "E");
    }
    void TearDown() override { fs::remove_all(folder); }
    std::vector<uint8_t> Bytes(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path Card(size_t size)
    {
        const fs::path file = folder / "cardE" / ZokiCardFile;
        std::vector<char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + 1);
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(size));
        return file;
    }
    fs::path folder;
};

TEST_F(LoggerCards, DriveLettersReachTheirFoldersThroughTheCardMap)
{
    LogSettings settings;
    settings.cardMapping = "DE";
    settings.cardActive = 1;
    EXPECT_EQ(CardDrive(settings), 'E');
    const std::string map = (folder / "map").string();
    EXPECT_EQ(CardFileName('E', ZokiCardFile, map), (folder / "map" / "E" / ZokiCardFile).string());
    EXPECT_EQ(CardFileName('e', ZokiCardFile, map), CardFileName('E', ZokiCardFile, map));
    // An unmapped letter, or no map at all, is a card that is not present.
    EXPECT_EQ(CardFolder('D', map), "");
    EXPECT_EQ(CardFolder('E', ""), "");
    settings.cardActive = 2;
    EXPECT_EQ(CardDrive(settings), 0);
}

TEST_F(LoggerCards, SramErrorTextCoversTheListedCodes)
{
    struct Case
    {
        uint32_t code;
        const char* text;
    };
    for (const Case& c : {Case{0, "Success"}, Case{11, "Bad socket"}, Case{20, "Card not present"},
                          Case{26, "Card write protected"}, Case{240, "Not an SRAM card"},
                          Case{241, "Card battery dead or not present"},
                          Case{5, "Unknown error, code = 5"}, Case{99, "Unknown error, code = 99"}})
        EXPECT_EQ(SramErrorText(c.code), c.text) << c.code;
}

TEST_F(LoggerCards, SramStandInReadsSizesFromImagesAndFormatsThem)
{
    SramDriver driver;
    EXPECT_FALSE(OpenSramDriver(driver, (folder / "none").string()));
    ASSERT_TRUE(OpenSramDriver(driver, (folder / "map").string()));
    int code = -1;
    uint32_t error = 0;
    EXPECT_FALSE(SramGetCardSize(driver, 0, code, error));
    EXPECT_EQ(error, SramCardNotPresent);
    std::ofstream(SramImage(driver, 0)).close();
    fs::resize_file(SramImage(driver, 0), 1 << 20);
    ASSERT_TRUE(SramGetCardSize(driver, 0, code, error));
    EXPECT_EQ(SramSizeText(code), "1Mb");
    std::ofstream(SramImage(driver, 1)) << "odd";
    EXPECT_FALSE(SramGetCardSize(driver, 1, code, error));
    EXPECT_EQ(error, SramNotSramCard);

    ASSERT_TRUE(SramFormatCard(driver, 0, 3, error));
    EXPECT_EQ(fs::file_size(SramImage(driver, 0)), 2u << 20);
    ASSERT_TRUE(SramGetCardSize(driver, 0, code, error));
    EXPECT_EQ(code, 3);
    ::chmod(SramImage(driver, 0).c_str(), 0444);
    EXPECT_FALSE(SramFormatCard(driver, 0, 2, error));
    EXPECT_EQ(error, SramWriteProtected);
    EXPECT_EQ(fs::file_size(SramImage(driver, 0)), 2u << 20);
}

TEST_F(LoggerCards, EraseZeroesTheBodyKeepsTheTailAndReportsEachStep)
{
    const fs::path card = Card(4096);
    const std::vector<uint8_t> before = Bytes(card);
    std::vector<std::string> labels;
    std::vector<int> percents;
    const EraseOutcome outcome = EraseCardFile(card.string(), [&](const EraseStep& step) {
        if (!step.label.empty())
            labels.push_back(step.label);
        if (step.percent)
            percents.push_back(*step.percent);
    });
    ASSERT_TRUE(outcome.opened) << outcome.error;
    EXPECT_EQ(outcome.badBytes, 0u);
    EXPECT_EQ(EraseOutcomeText(outcome), "Card succesfully erased and verified.");
    EXPECT_EQ(labels, (std::vector<std::string>{"Erasing card", "Verifying...Pass 1",
                                                "Verifying...Pass 2"}));
    // Each pass steps the bar at the positions that are whole percents of S - 102 = 3994.
    EXPECT_EQ(percents, (std::vector<int>{0, 0, 0, 50, 100, 0, 0, 50, 100}));
    const std::vector<uint8_t> after = Bytes(card);
    ASSERT_EQ(after.size(), 4096u);
    EXPECT_EQ(std::string(after.begin() + 11, after.begin() + 15), "data");
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 11, before.begin()));
    EXPECT_TRUE(
        std::all_of(after.begin() + 21, after.begin() + 4017, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(after.begin() + 4017, after.end(), before.begin() + 4017));
}

TEST_F(LoggerCards, EraseOfAShortOrProtectedCardWritesNothing)
{
    const fs::path card = Card(102);
    const std::vector<uint8_t> before = Bytes(card);
    EraseOutcome outcome = EraseCardFile(card.string());
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(EraseOutcomeText(outcome), "Card succesfully erased and verified.");
    EXPECT_EQ(Bytes(card), before);

    const fs::path large = Card(1000);
    const std::vector<uint8_t> kept = Bytes(large);
    ::chmod(large.c_str(), 0444);
    outcome = EraseCardFile(large.string());
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(EraseOutcomeText(outcome), "Card write protected");
    EXPECT_EQ(Bytes(large), kept);

    outcome = EraseCardFile((folder / "cardE" / "absent.stf").string());
    EXPECT_FALSE(outcome.opened);
    EXPECT_NE(outcome.error.find("No such file"), std::string::npos) << outcome.error;
}

TEST_F(LoggerCards, BadBytesAreCountedWithTheFirstPosition)
{
    EraseOutcome outcome;
    outcome.opened = true;
    outcome.badBytes = 3;
    outcome.firstBad = 40;
    EXPECT_EQ(EraseOutcomeText(outcome),
              "Card erased but errors found on card. Total number of bad bytes found: 3. Data "
              "recorded after byte 40 may have erroneous data points.");
}

TEST_F(LoggerCards, FlashFormatMakesTheLogFileAsLongAsTheCardsRoom)
{
    const std::string map = (folder / "map").string();
    const fs::path file = folder / "cardE" / ZokiCardFile;
    Card(4096); // an old log file whose room the new one takes as well
    struct statvfs room
    {
    };
    ASSERT_EQ(::statvfs((folder / "cardE").c_str(), &room), 0);
    const uint64_t before = uint64_t(room.f_bavail) * room.f_frsize;

    std::string message;
    ASSERT_TRUE(FormatFlashCard('E' - 'A', message, map)) << message;
    const uint64_t length = fs::file_size(file);
    EXPECT_EQ(message, FlashFormatMessage(length));
    // Others write on the same file system meanwhile: the length is the room, give or take.
    const uint64_t slack = uint64_t(64) << 20;
    EXPECT_GT(length + slack, before);
    EXPECT_LT(length, before + 4096 + slack);
    // The old contents are gone; the last byte is the one written.
    std::ifstream in(file, std::ios::binary);
    char first = 1;
    in.read(&first, 1);
    EXPECT_EQ(first, 0);
    in.seekg(std::streamoff(length - 1));
    char last = 1;
    in.read(&last, 1);
    EXPECT_TRUE(in);
    EXPECT_EQ(last, 0);
    fs::remove(file);

    // A letter the map does not reach, or no map: nothing formatted, nothing written.
    for (const auto& [drive, mapFolder] :
         {std::pair{int('F' - 'A'), map}, std::pair{int('E' - 'A'), std::string()},
          std::pair{-1, map}, std::pair{26, map}}) {
        EXPECT_FALSE(FormatFlashCard(drive, message, mapFolder)) << drive;
        EXPECT_EQ(message, "Error formatting the drive");
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LoggerCards, FlashFormatMessageGivesMegabytesAndTheRestInHundredsOfKilobytes)
{
    const struct
    {
        uint64_t size;
        const char* text;
    } cases[] = {
        {0, "Card formatted succesfuly to 0.0Mb"},
        {1048576, "Card formatted succesfuly to 1.0Mb"},
        {1048576 + 99 * 1024, "Card formatted succesfuly to 1.0Mb"},
        {1048576 + 512 * 1024, "Card formatted succesfuly to 1.5Mb"},
        {1048576 + 1023 * 1024 + 1023, "Card formatted succesfuly to 1.10Mb"},
        {uint64_t(64) * 1048576 + 1000 * 1024, "Card formatted succesfuly to 64.10Mb"},
        {uint64_t(8) << 30, "Card formatted succesfuly to 8192.0Mb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashFormatMessage(c.size), c.text) << c.size;
}

} // namespace
