// The card drives through the card map, the SRAM driver stand-in, the card erase with its
// verification and the flash format's log file as long as the card's room.
#include "logprog/model/LoggerCards.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::logmodel;

namespace {

// Gives each test a temporary folder holding one card, cardE, which the link map/E stands for.
// Tests lay files down through cardE, and the code under test finds them by drive letter through
// map, unless a test hands it a path directly.
class LoggerCards : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("loggercards-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder of this name can remain from an aborted run whose process id has come round
        // again, and its old files would change what a test finds.
        fs::remove_all(folder);
        fs::create_directories(folder / "map");
        fs::create_directories(folder / "cardE");
        fs::create_directory_symlink(folder / "cardE", folder / "map" / "E");
    }
    // remove_all deletes the link map/E itself and does not follow it, so the order in which map
    // and cardE go does not matter.
    void TearDown() override { fs::remove_all(folder); }
    std::vector<uint8_t> Bytes(const fs::path& file)
    {
        // A file that cannot be opened gives an empty vector and no error, so a caller that needs
        // the file to exist has to check the size as well.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path Card(size_t size)
    {
        const fs::path file = folder / "cardE" / ZokiCardFile;
        std::vector<char> bytes(size);
        // The bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, 256 bytes in a row hold each
        // value once, so just one of them is zero (first at i = 73, where 73 * 7 + 1 = 512). Zeros
        // left by an erase or a format therefore stand out.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + 1);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before its path is returned. Opening truncates, so a second call replaces the earlier
        // card.
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(size));
        return file;
    }
    fs::path folder;
};

TEST_F(LoggerCards, DriveLettersReachTheirFoldersThroughTheCardMap)
{
    LogSettings settings;
    settings.cardMapping = "DE";
    // The index counts from 0: 1 picks the second letter of "DE", while 2, further down, is past
    // the end and gives 0 instead of a letter.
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
    // Codes 5 and 99 have no text of their own and must fall through to the wording that carries
    // the number.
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
    // The driver folder exists but holds no image for socket 0 yet, which has to read as an empty
    // socket and not as a damaged card.
    EXPECT_FALSE(SramGetCardSize(driver, 0, code, error));
    EXPECT_EQ(error, SramCardNotPresent);
    std::ofstream(SramImage(driver, 0)).close();
    // Size is all that identifies an image here: 1 << 20 is 1048576 bytes, reported as "1Mb". The
    // three bytes written for socket 1 match no card size, hence the different error.
    fs::resize_file(SramImage(driver, 0), 1 << 20);
    ASSERT_TRUE(SramGetCardSize(driver, 0, code, error));
    EXPECT_EQ(SramSizeText(code), "1Mb");
    std::ofstream(SramImage(driver, 1)) << "odd";
    EXPECT_FALSE(SramGetCardSize(driver, 1, code, error));
    EXPECT_EQ(error, SramNotSramCard);

    // Formatting goes the other way, from a size code to a file length: code 3 makes the image
    // 2097152 bytes long, and reading the size back must return the same 3.
    ASSERT_TRUE(SramFormatCard(driver, 0, 3, error));
    EXPECT_EQ(fs::file_size(SramImage(driver, 0)), 2u << 20);
    ASSERT_TRUE(SramGetCardSize(driver, 0, code, error));
    EXPECT_EQ(code, 3);
    ::chmod(SramImage(driver, 0).c_str(), 0444);
    // Read-only permission plays the part of the card's write protection. The refused format must
    // leave the length as the earlier one set it.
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
    // A step may carry a label, a percentage or both, so the two are collected separately and an
    // absent one leaves no entry.
    const EraseOutcome outcome = EraseCardFile(card.string(), [&](const EraseStep& step) {
        if (!step.label.empty())
            labels.push_back(step.label);
        if (step.percent)
            percents.push_back(*step.percent);
    });
    ASSERT_TRUE(outcome.opened) << outcome.error;
    EXPECT_EQ(outcome.badBytes, 0u);
    EXPECT_EQ(EraseOutcomeText(outcome), "Card succesfully erased and verified.");
    // A position is a whole percent only where 3994 * p / 100 has no remainder. 3994 is 2 * 1997,
    // so p must be a multiple of 50, which is why just 0, 50 and 100 turn up.
    EXPECT_EQ(labels, (std::vector<std::string>{"Erasing card", "Verifying...Pass 1",
                                                "Verifying...Pass 2"}));
    // Each pass steps the bar at the positions that are whole percents of S - 102 = 3994.
    EXPECT_EQ(percents, (std::vector<int>{0, 0, 0, 50, 100, 0, 0, 50, 100}));
    const std::vector<uint8_t> after = Bytes(card);
    ASSERT_EQ(after.size(), 4096u);
    EXPECT_EQ(std::string(after.begin() + 11, after.begin() + 15), "data");
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 11, before.begin()));
    // The 4096 bytes are checked in parts: 0 to 10 unchanged, 11 to 14 "data", 21 to 4016 zero and
    // the last 79, from 4017, unchanged. Bytes 15 to 20 are not compared.
    EXPECT_TRUE(
        std::all_of(after.begin() + 21, after.begin() + 4017, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(after.begin() + 4017, after.end(), before.begin() + 4017));
}

TEST_F(LoggerCards, EraseOfAShortOrProtectedCardWritesNothing)
{
    // 102 bytes is the boundary: S - 102 is 0, so there is no body to clear. The outcome still
    // counts as opened and verified, with the file untouched.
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

    // An absent file also ends with opened false, but the error then holds the system's own text,
    // which is why only a part of it is matched.
    outcome = EraseCardFile((folder / "cardE" / "absent.stf").string());
    EXPECT_FALSE(outcome.opened);
    EXPECT_NE(outcome.error.find("No such file"), std::string::npos) << outcome.error;
}

TEST_F(LoggerCards, BadBytesAreCountedWithTheFirstPosition)
{
    // The outcome is filled in by hand, since a file on a working disk reads back what was written
    // and would not yield bad bytes.
    EraseOutcome outcome;
    outcome.opened = true;
    outcome.badBytes = 3;
    outcome.firstBad = 40;
    EXPECT_EQ(EraseOutcomeText(outcome),
              "Card erased but errors found on card. Total number of bad bytes found: 3. Data "
              "recorded after byte 40 may have erroneous data points.");
}

// Runs body in a child process with a private mount namespace (as root, or inside a user
// namespace of its own) in which a tmpfs of size bytes is mounted on folder: a card of a fixed
// room that nothing else writes to, whatever room the host's disk has. body's failures as text,
// "" when none, or "skip: <why>" where no such card can be made.
std::string OnCardOfItsOwn(const fs::path& folder, uint64_t size,
                           const std::function<std::string()>& body)
{
    int out[2];
    if (::pipe(out) != 0)
        return "skip: no pipe";
    // The ids are read before the namespace changes: inside a new user namespace without mappings
    // they would read as the overflow id, and the maps below need the outer ones.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return "skip: no child process";
    if (pid == 0) {
        ::close(out[0]);
        // Sends the answer and ends the child, so it does not return to its caller. The checks
        // below rely on that: after a "skip: " answer no later step runs.
        const auto write = [&](const std::string& text) {
            (void)!::write(out[1], text.data(), text.size());
            // _exit leaves out the exit handlers and the flushing of stdio buffers copied by fork,
            // which would otherwise repeat the parent's pending output.
            _exit(0);
        };
        // The kernel accepts or refuses these files at the write itself, so the result is taken
        // after the flush; before it the text may still sit in the stream's buffer.
        const auto writeFile = [](const char* path, const std::string& text) {
            std::ofstream file(path);
            file << text;
            return bool(file.flush());
        };
        // Root may mount once it has a mount namespace. Other users need a user namespace too, in
        // which they hold that right. There setgroups must be denied before gid_map can be
        // written, and a map such as "0 1000 1" makes outer id 1000 the inner id 0.
        if (uid == 0) {
            if (::unshare(CLONE_NEWNS) != 0)
                write("skip: no mount namespace");
        } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
                   !writeFile("/proc/self/setgroups", "deny") ||
                   !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                   !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            write("skip: no user namespace to mount a card in");
        }
        const std::string options = "size=" + std::to_string(size);
        // The mount tree is made private first, as a shared one would pass the tmpfs on to the
        // host. The mount then vanishes with the child's namespace and needs no unmounting.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qyrcard", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            write("skip: no tmpfs for the card (" + std::string(std::strerror(errno)) + ")");
        // The child is a copy of the test process, so a failed expectation in body would be lost
        // with it. That is why body returns its failures as text.
        write(body());
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    // The loop ends when the last write end closes, which is why the parent closed its own copy.
    // Reading comes before waitpid, as a child with more text than the pipe holds would block for
    // ever.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? text : "the child ended without an answer";
}

// The format's log file takes the card's whole room, the old log file's with it: on a card of a
// room of its own the length is that room exactly.
TEST_F(LoggerCards, FlashFormatMakesTheLogFileAsLongAsTheCardsRoom)
{
    const std::string map = (folder / "map").string();
    const fs::path file = folder / "cardE" / ZokiCardFile;
    constexpr uint64_t kCard = uint64_t(6) << 20;
    const std::string result = OnCardOfItsOwn(folder / "cardE", kCard, [&]() -> std::string {
        Card(4096); // an old log file whose room the new one takes as well
        std::string message;
        if (!FormatFlashCard('E' - 'A', message, map))
            return "not formatted: " + message;
        std::ostringstream failures;
        const uint64_t length = fs::file_size(file);
        if (length != kCard)
            failures << "length " << length << ", not the card's room " << kCard << "\n";
        if (message != FlashFormatMessage(kCard))
            failures << "message " << message << "\n";
        // The old contents are gone; the last byte is the one written.
        std::ifstream in(file, std::ios::binary);
        // Both bytes start as 1, so a read that delivers nothing cannot pass for a zero. The old
        // file's first byte was 1 too.
        char first = 1;
        in.read(&first, 1);
        in.seekg(std::streamoff(length - 1));
        char last = 1;
        in.read(&last, 1);
        if (!in || first != 0 || last != 0)
            failures << "the file is not the zeros written\n";
        return failures.str();
    });
    if (result.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << result;
    EXPECT_EQ(result, "");

    // A letter the map does not reach, or no map: nothing formatted, nothing written.
    std::string message;
    // Drive numbers count from 0 for A. F is a valid number without a link, E is tried with no
    // map, and -1 and 26 lie just outside the range of letters.
    for (const auto& [drive, mapFolder] :
         {std::pair{int('F' - 'A'), map}, std::pair{int('E' - 'A'), std::string()},
          std::pair{-1, map}, std::pair{26, map}}) {
        EXPECT_FALSE(FormatFlashCard(drive, message, mapFolder)) << drive;
        EXPECT_EQ(message, "Error formatting the drive");
    }
    // The child wrote its files on the tmpfs, which this process does not see, so cardE must still
    // be empty here unless a refused format left something.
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
    // The figure after the point is the rest in whole units of 100 * 1024 bytes, so it runs from 0
    // to 10: 99 KB gives 0, 512 KB gives 5 and 1023 KB gives 10, hence "1.10". The last case is
    // past 32 bits.
    for (const auto& c : cases)
        EXPECT_EQ(FlashFormatMessage(c.size), c.text) << c.size;
}

} // namespace
