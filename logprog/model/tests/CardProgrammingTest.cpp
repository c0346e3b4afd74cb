// Programming a logger setup onto a card of the temporary card map (and into the Ruvo program
// file) through the structured-file library, with the setups the samples generate.
#include "logprog/model/CardProgramming.h"
#include "logprog/model/LoggerCards.h"
#include "logprog/model/VelmoraImport.h"

#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace qyr::logmodel;

namespace {

// Gives each test a card map of its own: "map" holds a link D to the folder "card", and QYR_CARDS
// points the code under test at the map. Tests put files in "card" and look there for the result.
class CardProgramming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("cardprogramming-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "map");
        fs::create_directories(folder / "card");
        // The link stands for a drive, so a card can be emptied or remade without touching the
        // map.
        fs::create_directory_symlink(folder / "card", folder / "map" / "D");
        ::setenv("QYR_CARDS", (folder / "map").c_str(), 1);
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        // The variable is cleared before the folder goes, so later tests in the process do not
        // find a map that no longer exists.
        FreeVelmora();
        ::unsetenv("QYR_CARDS");
        fs::remove_all(folder);
    }
    // The logger type is part of the file name, so setups for different types can lie side by
    // side.
    std::string Setup(uint16_t loggerType)
    {
        const std::string file =
            (folder / ("setup" + std::to_string(loggerType) + ".stf")).string();
        EXPECT_TRUE(qyr::samples::WriteDataFileWithSetup(file, loggerType, "card test"));
        return file;
    }
    fs::path Card(const char* name) const { return folder / "card" / name; }
    // A file of zeros under the card's name is enough to count as a formatted card; no header is
    // needed.
    void FormatCard(const char* name, size_t size = 64 * 1024)
    {
        std::ofstream(Card(name), std::ios::binary) << std::string(size, '\0');
    }

    fs::path folder;
    LogSettings settings;
};

// The same call is made twice, on an empty card and on a formatted one, so the card file is the
// one thing that differs.
TEST_F(CardProgramming, ZokiCardMustBeThereAndTakesTheSetup)
{
    const std::string setup = Setup(3);
    {
        // Has its own scope so that the recorder below starts empty and its single text belongs to
        // the second attempt.
        qyr::os::MessageRecorder boxes;
        EXPECT_FALSE(ProgramZokiCard(settings, setup));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Card not present or not formatted for Zoki.\rFormat cards in data logger or use "
                  "File | Format before programming.");
        EXPECT_EQ(boxes.Boxes()[0].helpContext, 4);
    }
    FormatCard(ZokiCardFile);
    qyr::os::MessageRecorder boxes;
    // Kept in a variable so the box count is checked first and a failure can print the text shown.
    const bool programmed = ProgramZokiCard(settings, setup);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(programmed) << boxes.Texts()[0];
    // rfind from position 0 tests for a prefix; the checksum that follows is left open.
    EXPECT_EQ(boxes.Texts()[0].rfind("Card succesfully programmed. Check sum is ", 0), 0u)
        << boxes.Texts()[0];
}

TEST_F(CardProgramming, AZokiCardProgrammedForXuneOrYabeTakesTheirName)
{
    struct Case
    {
        int32_t loggerType;
        const char* cardName;
    };
    for (const Case& c : {Case{14, XuneCardFile}, Case{15, YabeCardFile}}) {
        // The card is remade for each type, or the file renamed in the first round would still lie
        // there in the second.
        fs::remove_all(folder / "card");
        fs::create_directories(folder / "card");
        FormatCard(ZokiCardFile);
        qyr::os::MessageRecorder boxes;
        // Both rounds use the setup for type 14; the last argument alone chooses the card's new
        // name, so 15 gives the Yabe file.
        const bool programmed = ProgramXuneCard(settings, Setup(14), c.loggerType);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_TRUE(programmed) << boxes.Texts()[0];
        EXPECT_EQ(boxes.Texts()[0], "Card succesfully programmed.");
        EXPECT_FALSE(fs::exists(Card(ZokiCardFile)));
        // The export replaced the renamed file with the setup image.
        ASSERT_TRUE(fs::exists(Card(c.cardName))) << c.loggerType;
        // The formatted file had 65,536 bytes, so this size shows that its content was replaced
        // and not just its name.
        EXPECT_EQ(fs::file_size(Card(c.cardName)), 4598u);
    }
    // An empty card again: without a formatted file the call must fail with one message.
    fs::remove_all(folder / "card");
    fs::create_directories(folder / "card");
    qyr::os::MessageRecorder boxes;
    EXPECT_FALSE(ProgramYabeCard(settings, Setup(2)));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Card not present or not formatted for Yabe.\rFormat cards "
                                       "in data logger before programming."});
}

TEST_F(CardProgramming, RuvoProgramFileIsUploadedAndTheChecksumShown)
{
    // The Ruvo takes the Zoki flash image.
    const std::string setup = Setup(3);
    std::vector<std::string> uploaded;
    qyr::os::MessageRecorder boxes;
    // The callback stands in for the transfer: it notes the file it is handed and reports success.
    // Comparing the whole list below also proves it was called exactly once.
    const bool programmed = ProgramRuvo(folder.string(), setup, [&](const std::string& file) {
        uploaded.push_back(file);
        return true;
    });
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(programmed) << boxes.Texts()[0];
    EXPECT_EQ(uploaded, std::vector<std::string>{(folder / RuvoProgramFile).string()});
    EXPECT_GT(fs::file_size(folder / RuvoProgramFile), 0u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Setup uploaded OK. Checksum is ", 0), 0u);
    // A failed upload says nothing more.
    boxes.Clear();
    // The callback's false becomes the result, and no box is shown, not even one for the checksum.
    EXPECT_FALSE(ProgramRuvo(folder.string(), setup, [](const std::string&) { return false; }));
    EXPECT_TRUE(boxes.Texts().empty());
}

} // namespace
