// The serial logger windows over a link of the test's own (the program's link is empty), and
// the card windows over a temporary card map.
#include "logprog/shell/LoggerCardWindows.h"
#include "logprog/shell/TDownload.h"
#include "logprog/shell/TISPUpld.h"

#include "common/components/tests/Screenshot.h"

#include "logprog/model/CommsLib.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/MemoryBlock.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/samples/DemoLogFiles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace qyr::logshell;
using qyr::os::MsgAnswer;

namespace {

// Records each call; InitComs answers initResult.
class FakeLink : public qyr::logmodel::CommsLib
{
public:
    // Only the port and the baud rate go into the record, so a test that compares calls pins those
    // two and leaves the other arguments open.
    int32_t InitComs(qyr::os::WindowHandle, int32_t, const std::string& port, int32_t baud, char,
                     int32_t, int32_t, const uint8_t*, int32_t, bool) override
    {
        calls.push_back("InitComs " + port + " " + std::to_string(baud));
        return initResult;
    }
    void CloseComs() override { calls.push_back("CloseComs"); }
    int32_t AddFlagData(qyr::os::WindowHandle, int32_t mask) override
    {
        calls.push_back("AddFlagData " + std::to_string(mask));
        return 0;
    }
    int32_t AddQuery(qyr::os::WindowHandle, const uint8_t*, int32_t, int32_t send, int32_t) override
    {
        calls.push_back("AddQuery " + std::to_string(send));
        return 0;
    }
    // Reads the first two bytes of the frame, so a frame must hold at least two. "Command 193 244
    // 244" is frame[0], frame[1] and then the key.
    int32_t AddCommandParameter(qyr::os::WindowHandle, const uint8_t* frame, int32_t key) override
    {
        calls.push_back("Command " + std::to_string(frame[0]) + " " + std::to_string(frame[1]) +
                        " " + std::to_string(key));
        return 0;
    }
    int32_t Dump(qyr::os::WindowHandle, int32_t selector, int32_t baud, int32_t, int32_t) override
    {
        calls.push_back("Dump " + std::to_string(selector) + " " + std::to_string(baud));
        return 0;
    }
    // Records the same text as Dump, so the tests accept a dump asked for with or without parity.
    int32_t DumpWithParity(qyr::os::WindowHandle, int32_t selector, int32_t baud, int32_t,
                           int32_t) override
    {
        calls.push_back("Dump " + std::to_string(selector) + " " + std::to_string(baud));
        return 0;
    }
    void AbortDump() override { calls.push_back("AbortDump"); }
    int32_t SetTimeOut(int32_t ms) override
    {
        calls.push_back("SetTimeOut " + std::to_string(ms));
        return 0;
    }
    int32_t ISP(qyr::os::WindowHandle, int32_t selector, int32_t blocks, int32_t baud, int32_t size,
                const uint8_t*) override
    {
        calls.push_back("ISP " + std::to_string(selector) + " " + std::to_string(blocks) + " " +
                        std::to_string(baud) + " " + std::to_string(size));
        return 0;
    }
    // Zero is what the tests over this link rely on: after it the windows go on to their queries,
    // dumps and uploads.
    int32_t initResult = 0;
    std::vector<std::string> calls;
};

class LoggerWindows : public ::testing::Test
{
protected:
    // The process id and the test name keep runs that go on side by side out of each other's
    // folder. Whatever an earlier run left under the same name is cleared before the fake link
    // goes in.
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("loggerwindows-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        qyr::logmodel::SetComms(&link);
    }
    void TearDown() override
    {
        // The link is a member of the fixture, so the global pointer to it has to be dropped
        // before the fixture is destroyed.
        qyr::logmodel::SetComms(nullptr);
        ::unsetenv("QYR_CARDS");
        fs::remove_all(folder);
    }
    std::vector<uint8_t> Bytes(const fs::path& file)
    {
        // A file that cannot be opened gives an empty vector rather than an error, so the tests
        // check the size before they index.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Posts and then drains the queue, so the window has handled the message by the time the next
    // expectation runs.
    void Post(qyr::os::WindowHandle window, uint32_t message, int64_t wParam, int64_t lParam)
    {
        qyr::os::PostMessage(window, message, qyr::os::WParam(wParam), qyr::os::LParam(lParam));
        qyr::ui::DrainPostedMessages();
    }
    // A finished dump of size bytes (byte i = i mod 251).
    void Done(qyr::os::WindowHandle window, size_t size)
    {
        // The block is handed on with the message and is not freed here. The message carries no
        // size beside it.
        void* block = qyr::os::MemBlockAlloc(size);
        // 251 does not divide 256, so equal offsets in neighbouring blocks differ: byte 0 is 0 but
        // byte 256 is 5. A block that is lost or shifted therefore shows in the bytes.
        for (size_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(block)[i] = uint8_t(i % 251);
        qyr::os::PostBlockMessage(window, qyr::link::WM_DUMPPROGRESS, qyr::link::DP_DONE, block);
        qyr::ui::DrainPostedMessages();
    }

    // A new fixture is made for each test, so the list of calls starts empty every time.
    FakeLink link;
    fs::path folder;
};

TEST_F(LoggerWindows, DownloadWithTheEmptyLinkSaysSoAndCancels)
{
    // Replaces the fake that SetUp installed with no link at all.
    qyr::logmodel::SetComms(nullptr);
    TDownload download;
    // Port number 7 comes out as COM4, whereas the 2 of the next test opens COM2.
    download.Setup(7, 38400, (folder / "out.bin").string());
    EXPECT_EQ(download.PortName(), "COM4");
    download.show();
    EXPECT_EQ(download.Info()->text(), "Error starting comms");
    // A failed start does not close the window at once: the text stays up until the abort timer
    // fires. The handler is then called directly to spare the wait.
    ASSERT_TRUE(download.AbortTimer()->isActive());
    download.AbortTimerTimer();
    EXPECT_EQ(download.result(), qyr::ui::mrCancel);
    EXPECT_FALSE(fs::exists(folder / "out.bin"));
}

TEST_F(LoggerWindows, DownloadWakesTheLoggerAsksForTheDumpAndWritesTheBlocks)
{
    const fs::path out = folder / "out.bin";
    TDownload download;
    download.Setup(2, 57600, out.string());
    download.show();
    qyr::ui::DrainPostedMessages();
    // Two wake-up polls, then the status flags a second later.
    EXPECT_EQ(link.calls,
              (std::vector<std::string>{"InitComs COM2 57600", "AddQuery 8", "AddQuery 8"}));
    // Called by hand instead of waiting for the timer. It must stop itself, or the flags would be
    // asked for again.
    download.OnlineTimerTimer();
    EXPECT_FALSE(download.OnlineTimer()->isActive());
    // Going online sends the command, and its completion starts the dump at the baud rate given to
    // Setup.
    Post(download.Handle(), qyr::link::WM_LINKSTATUS, qyr::link::LS_ONLINE, 0);
    EXPECT_EQ(download.Info()->text(), "Querying Logger");
    Post(download.Handle(), qyr::link::WM_COMMANDDONE, 0, 0);
    // A refused command names the baud it wants; one off the table starts nothing.
    Post(download.Handle(), qyr::link::WM_COMMANDFAILED, 0, 2);
    // Index 2 above restarted the dump at 38400. Index 6 must leave no further entry in the calls
    // compared next.
    Post(download.Handle(), qyr::link::WM_COMMANDFAILED, 0, 6);
    // Skips the three calls already compared above.
    EXPECT_EQ(std::vector<std::string>(link.calls.begin() + 3, link.calls.end()),
              (std::vector<std::string>{"AddFlagData 6", "Command 193 244 244", "Dump 67 57600",
                                        "Dump 67 38400"}));
    Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_COUNT, 3);
    EXPECT_EQ(download.Info()->text(), "Receiving 3 blocks.");
    Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_RECEIVED, 2);
    // 2 of 3 blocks is 66.7 percent, cut to 66.
    EXPECT_EQ(download.Gauge()->value(), 66);
    // The message itself carries 0; the text names block 3, the one after the two received.
    Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_RETRY, 0);
    EXPECT_EQ(download.Info()->text(), "Retrying block 3");
    WriteScreenshot(download, "TDownload");
    // A status that comes while downloading asks nothing again.
    const size_t calls = link.calls.size();
    Post(download.Handle(), qyr::link::WM_LINKSTATUS, qyr::link::LS_ONLINE, 0);
    EXPECT_EQ(link.calls.size(), calls);
    // 868 bytes arrive and 768 are kept: only whole blocks of 256 are written, so the last 100
    // bytes are dropped.
    Done(download.Handle(), 3 * 256 + 100);
    EXPECT_EQ(download.result(), qyr::ui::mrOk);
    EXPECT_EQ(link.calls.back(), "CloseComs");
    const std::vector<uint8_t> bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), 768u);
    // Byte 300 is 49, as it was sent: a complete download is written without changes to its second
    // block.
    EXPECT_EQ(bytes[300], 300 % 251);
}

TEST_F(LoggerWindows, CancelledDumpKeepsBlocksOnlyPastTenAndWhenAsked)
{
    struct Case
    {
        int received;
        MsgAnswer answer;
        bool written;
    };
    // Ten blocks are dropped without a question even though Yes stands ready; from eleven on the
    // answer decides.
    for (const Case& c : {Case{10, MsgAnswer::Yes, false}, Case{11, MsgAnswer::No, false},
                          Case{11, MsgAnswer::Yes, true}}) {
        // Both cases with eleven blocks use the name partial11.bin, so the No case has to come
        // before the Yes case. In the other order the file would already exist when No is checked.
        const fs::path out = folder / ("partial" + std::to_string(c.received) + ".bin");
        qyr::os::MessageRecorder boxes;
        boxes.Answer(c.answer);
        TDownload download;
        download.Setup(1, 38400, out.string());
        download.show();
        Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_COUNT, 40);
        Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_RECEIVED,
             c.received);
        // Cancel only asks for the end and starts the abort timer. The window stays open for the
        // closing message, which brings the blocks received so far.
        download.CancelBtn()->click();
        EXPECT_TRUE(download.AbortTimer()->isActive());
        Done(download.Handle(), size_t(c.received) * 256);
        EXPECT_EQ(boxes.Texts().size(), c.received > 10 ? 1u : 0u);
        EXPECT_EQ(fs::exists(out), c.written) << c.received;
        EXPECT_EQ(download.result(), c.written ? qyr::ui::mrOk : qyr::ui::mrCancel);
        if (!c.written)
            continue;
        EXPECT_EQ(boxes.Texts()[0], "Dump aborted. Save data already downloaded?");
        const std::vector<uint8_t> bytes = Bytes(out);
        ASSERT_EQ(bytes.size(), 11u * 256);
        // 11 * 256 + 8000 is 10816, stored in three bytes at the start of the second block. The
        // first counts 32768s, not 65536s: 10816 gives 0, then 42 (42 * 256 = 10752), then 64.
        // Byte 259 is again the 8 that was sent, so just these three are rewritten.
        const uint32_t length = 11 * 256 + 8000;
        EXPECT_EQ(bytes[256], length / 32768);
        EXPECT_EQ(bytes[257], length % 32768 / 256);
        EXPECT_EQ(bytes[258], length % 256);
        EXPECT_EQ(bytes[259], 259 % 251);
    }
}

TEST_F(LoggerWindows, AShortDumpBlockIsWrittenAsReceivedAndSaidSo)
{
    qyr::os::MessageRecorder boxes;
    const fs::path out = folder / "short.bin";
    TDownload download;
    download.Setup(1, 38400, out.string());
    download.show();
    // Eight blocks are announced but two arrive, and nobody cancelled. The user is told of the gap
    // instead of being asked, and the 512 bytes are kept.
    Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_COUNT, 8);
    Done(download.Handle(), 2 * 256);
    EXPECT_EQ(fs::file_size(out), 512u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Download incomplete: 2 of 8 blocks"});
    // No block at all: the dump failed.
    TDownload failed;
    failed.Setup(1, 38400, (folder / "none.bin").string());
    failed.show();
    // Posted directly rather than through Done, so the closing message carries 0 in place of a
    // block.
    Post(failed.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_DONE, 0);
    EXPECT_EQ(failed.result(), qyr::ui::mrCancel);
    EXPECT_FALSE(fs::exists(folder / "none.bin"));
}

// A block the link could not place (a copy heard after a lost request or reply) is named
// before the file is kept: No writes nothing, Yes keeps the download; a download with every
// block placed asks nothing.
TEST_F(LoggerWindows, ADownloadWithABlockTheLinkCouldNotPlaceAsksBeforeItIsKept)
{
    const struct
    {
        // Block numbers as the link sends them, counted from 0; the text shown to the user counts
        // from 1.
        std::vector<int64_t> uncertain;
        MsgAnswer answer;
        bool written;
    } cases[] = {
        {{}, MsgAnswer::No, true},
        {{1}, MsgAnswer::No, false},
        {{1}, MsgAnswer::Yes, true},
        {{0, 2}, MsgAnswer::No, false},
    };
    for (const auto& c : cases) {
        // The count and the answer together give each case a file of its own, so no case finds the
        // file of another.
        const fs::path out = folder / ("uncertain" + std::to_string(c.uncertain.size()) +
                                       (c.answer == MsgAnswer::Yes ? "y" : "n") + ".bin");
        qyr::os::MessageRecorder boxes;
        boxes.Answer(c.answer);
        TDownload download;
        download.Setup(1, 38400, out.string());
        download.show();
        Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_COUNT, 3);
        for (const int64_t block : c.uncertain)
            Post(download.Handle(), qyr::link::WM_DUMPPROGRESS, qyr::link::DP_BLOCK_UNCERTAIN,
                 block);
        // All three announced blocks arrive, which keeps the message about an incomplete download
        // out of the recorded boxes.
        Done(download.Handle(), 3 * 256);
        EXPECT_EQ(fs::exists(out), c.written) << out;
        EXPECT_EQ(download.result(), c.written ? qyr::ui::mrOk : qyr::ui::mrCancel);
        if (c.uncertain.empty()) {
            EXPECT_TRUE(boxes.Texts().empty());
            continue;
        }
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], UncertainBlocksText({c.uncertain.begin(), c.uncertain.end()}));
    }
    // The loop compares the box with this same function, so the wording and the step from 0-based
    // to 1-based numbers are pinned here: 0, 2 and 5 become 1, 3 and 6.
    EXPECT_EQ(UncertainBlocksText({1}).substr(0, 40), "Block 2 of the download may be out of pl");
    EXPECT_EQ(UncertainBlocksText({0, 2, 5}).substr(0, 45),
              "Blocks 1, 3 and 6 of the download may each be");
}

TEST_F(LoggerWindows, ReadFromLoggerShowsTheDownloadAndReturnsFalse)
{
    qyr::logmodel::SetComms(nullptr);
    std::vector<std::string> labels;
    // The hook answers in place of a modal loop, so the test does not wait for a user. Dialogs of
    // another kind are cancelled unseen.
    auto old = qyr::ui::SetModalHook([&](QDialog& dialog) {
        auto* download = dynamic_cast<TDownload*>(&dialog);
        if (!download)
            return int(qyr::ui::mrCancel);
        // The port is tried when the window is shown, so the hook has to show it before it reads
        // the text.
        dialog.show();
        labels.push_back(download->PortName() + " " + download->Info()->text().toStdString());
        return int(qyr::ui::mrCancel);
    });
    EXPECT_FALSE(ReadFromLogger(nullptr, folder.string()));
    // The hook refers to locals of this test and must be gone before they are.
    qyr::ui::SetModalHook(std::move(old));
    EXPECT_EQ(labels, std::vector<std::string>{"COM1 Error starting comms"});
    EXPECT_FALSE(fs::exists(folder / "QyrDownload.bin"));
}

TEST_F(LoggerWindows, RuvoUploadSendsPaddedBlocksAndReportsTheOutcome)
{
    const fs::path program = folder / "RuvoProgFile.fin";
    // The temporary stream closes at the end of the statement, so all 100 bytes are on disk before
    // the upload reads them.
    std::ofstream(program, std::ios::binary) << std::string(100, 'x');
    {
        qyr::logmodel::SetComms(nullptr);
        qyr::os::MessageRecorder boxes;
        TISPUpld upload(3);
        upload.FileName = program.string();
        upload.show();
        // Lets events queued by the showing run before the outcome is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error initialising com port."});
        EXPECT_EQ(upload.result(), qyr::ui::mrCancel);
        // Puts the fake back for the cases below, which compare its calls.
        qyr::logmodel::SetComms(&link);
    }
    struct Case
    {
        int outcome;
        int result;
        std::vector<std::string> boxes;
    };
    // Outcome 10 counts as success and closes without a box; outcome 2 is reported by its number
    // and cancels.
    for (const Case& c :
         {Case{10, qyr::ui::mrOk, {}}, Case{2, qyr::ui::mrCancel, {"Failure: 2"}}}) {
        // The link outlives each pass, so the calls of the pass before must go.
        link.calls.clear();
        qyr::os::MessageRecorder boxes;
        // Port number 9 opens COM1.
        TISPUpld upload(9);
        upload.FileName = program.string();
        upload.show();
        QCoreApplication::processEvents();
        // 100 bytes are padded to the next multiple of 64, which is 128. That makes the 2 blocks
        // of 64 seen in the progress maximum and in the ISP call.
        EXPECT_EQ(upload.ImageSize(), 128u);
        EXPECT_EQ(upload.ProgressBar()->maximum(), 2);
        EXPECT_EQ(link.calls, (std::vector<std::string>{"InitComs COM1 9600", "SetTimeOut 100",
                                                        "ISP 88 2 9600 64"}));
        Post(upload.Handle(), qyr::link::WM_ISPPROGRESS, qyr::link::IP_STARTED, 0);
        EXPECT_EQ(upload.InfoLab()->text(), "ISP Initialised");
        Post(upload.Handle(), qyr::link::WM_ISPPROGRESS, qyr::link::IP_BLOCK, 1);
        EXPECT_EQ(upload.InfoLab()->text(), "Sending block 1");
        Post(upload.Handle(), qyr::link::WM_ISPPROGRESS, qyr::link::IP_OUTCOME, c.outcome);
        EXPECT_EQ(upload.result(), c.result);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        EXPECT_EQ(link.calls.back(), "CloseComs");
    }
}

// The program's own link: the upload window says the port did not start, and no success
// follows the export.
TEST_F(LoggerWindows, RuvoProgrammingWithTheEmptyLinkEndsAtThePort)
{
    qyr::logmodel::SetComms(nullptr);
    ASSERT_TRUE(qyr::logmodel::LoadVelmora());
    const std::string setup = (folder / "ruvo.stf").string();
    ASSERT_TRUE(qyr::samples::WriteDataFileWithSetup(setup, 3, "ruvo"));
    qyr::logmodel::LogSettings settings;
    // The exported program file is written to this folder.
    settings.programDir = folder.string();
    settings.comPort = 2;
    qyr::os::MessageRecorder boxes;
    EXPECT_FALSE(ProgramRuvo(nullptr, settings, setup));
    qyr::logmodel::FreeVelmora();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error initialising com port."});
    // The export comes before the port is tried, so its file is there although the programming
    // failed.
    EXPECT_GT(fs::file_size(folder / "RuvoProgFile.fin"), 0u);
}

TEST_F(LoggerWindows, FormatCardDetectsTheSizeAndFormatsTheImage)
{
    {
        // Without QYR_CARDS there is no card map, and the failure is reported as a driver that did
        // not load.
        qyr::os::MessageRecorder boxes;
        TFCForm form;
        EXPECT_FALSE(form.Prepare(0));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Failed to load ZELKSRAM.vxd"});
    }
    ::setenv("QYR_CARDS", folder.c_str(), 1);
    {
        qyr::os::MessageRecorder boxes;
        TFCForm form;
        // The map folder exists now but holds no image for slot 0. The driver was opened to find
        // that out, so it must be closed again on this failure.
        EXPECT_FALSE(form.Prepare(0));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Card not present"});
        EXPECT_FALSE(form.DriverOpen());
    }
    const fs::path image = folder / "SRAM0.img";
    std::ofstream(image).close();
    // The length of the image is what the form takes for the card size: 1 << 20 bytes is read as
    // 1Mb.
    fs::resize_file(image, 1 << 20);
    qyr::os::MessageRecorder boxes;
    TFCForm form;
    ASSERT_TRUE(form.Prepare(0));
    EXPECT_EQ(form.FormatMsg()->text(),
              "Card in slot 0 is apparently 1Mb. If this card size is not correct, select the "
              "correct card size below.");
    EXPECT_EQ(form.SizeCombo()->currentText(), "1Mb");
    form.show();
    WriteScreenshot(form, "TFCForm");
    // Entry 3 is 2Mb, deliberately not the detected size, so the message about re-inserting the
    // card is due.
    form.SizeCombo()->setCurrentIndex(3);
    form.FormatBtn()->click();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "Card has been formatted to 2Mb. This is different to the size detected by "
                  "windows. \rFor windows to recognise the new card size, remove then re-insert "
                  "the card."});
    // Formatting resizes the image to the chosen size, 2097152 bytes.
    EXPECT_EQ(fs::file_size(image), 2u << 20);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.DriverOpen());
}

TEST_F(LoggerWindows, EraseCardShowsItsStepsAndTheOutcome)
{
    const fs::path card = folder / "ZokiLog.stf";
    // Filled with a letter rather than zeros, so that erased bytes can be told from untouched
    // ones.
    std::ofstream(card, std::ios::binary) << std::string(4096, 'z');
    qyr::os::MessageRecorder boxes;
    TEraseCard window;
    window.show();
    EXPECT_TRUE(EraseCard(window, card.string()));
    // The window keeps the text of its last step after the erase returns.
    EXPECT_EQ(window.Whappenin()->text(), "Verifying...Pass 2");
    EXPECT_EQ(window.ProgressBar()->value(), 100);
    WriteScreenshot(window, "TEraseCard");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Card succesfully erased and verified."});
    const std::vector<uint8_t> bytes = Bytes(card);
    // Bytes 21 and 4016 are zeroed while 4017 keeps its letter: the erase stops short of the end
    // of this 4096-byte file.
    EXPECT_EQ(bytes[21], 0);
    EXPECT_EQ(bytes[4016], 0);
    EXPECT_EQ(bytes[4017], 'z');
}

} // namespace
