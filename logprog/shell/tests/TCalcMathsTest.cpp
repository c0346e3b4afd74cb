/*
 * Runs the maths evaluator window over a small log file and checks the order of its work, its
 * cancel and its error message. The fixture writes a run with one logged channel A and two maths
 * channels, M built on A and N built on M, and opens it as the session the tests share. A test
 * hands the window a list of channel items, follows the status texts or the message boxes, and
 * then reads each channel's flag: 0 before it is calculated, 1 afterwards. The session must stay
 * open until the window has finished.
 */
#include "logprog/graphs/TCalcMaths.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/DemoLogFiles.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qyr::graphs {
namespace {

namespace fs = std::filesystem;
using namespace samples;
using logmodel::SessionHandle;

class TCalcMathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) / ("logshell_maths_" + std::to_string(getpid()));
        fs::create_directories(folder);
        ASSERT_TRUE(logmodel::LoadVelmora());
        // A = 1 at 10 ms; M = A + 1 and N = M * 2 over a run of 100 s. A's samples fill the
        // run: a block that ends early is left out, and its maths with it.
        VlmNode logger = LoggerNode(3, 100000);
        // At a 10 ms period the count is 100000 / 10 + 1 = 10001, the last sample lying on the end
        // of the run.
        AddInput(
            logger, "A In", 3, false,
            WordSamples(std::vector<int32_t>(size_t(100000 / logmodel::RatePeriods[3] + 1), 1)));
        logger.Add(LinearScaling("A", 1, 0));
        logger.Add(Channel("A", 3, "A", "input:A In"));
        // The equation is a row of tokens: 0 stands for the channel, 1 for plus and 3 for times,
        // with the constant added as the last token. M becomes "A + 1" and N "M * 2".
        for (const auto& [name, words] :
             std::vector<std::pair<std::string, std::vector<int>>>{{"M", {0, 1}}, {"N", {0, 3}}}) {
            VlmNode equation = Node(130, "equation:*EQ" + name);
            equation.Set(Text(1002, "*EQ" + name));
            for (int code : words) {
                VlmNode token = Node(110);
                token.Set(U16(1055, uint16_t(code)));
                equation.Add(std::move(token));
            }
            VlmNode constant = Node(110);
            constant.Set(F64(1056, name == "M" ? 1 : 2));
            equation.Add(std::move(constant));
            logger.Add(std::move(equation));
            VlmNode channel = Node(107, "channel:" + name);
            channel.Set(Text(1002, name)).Set(U8(1086, 0));
            // The second reference names the channel that the equation reads. Through it N depends
            // on M.
            channel.refs = {{65, "equation:*EQ" + name, 1002},
                            {1, name == "M" ? "channel:A" : "channel:M", 1002}};
            logger.Add(std::move(channel));
        }
        VlmNode root = Node(0, "root");
        root.Add(std::move(logger));
        const std::string file = (folder / "run.stf").string();
        ASSERT_TRUE(WriteVelmoraTree(root, file));
        ASSERT_TRUE(logmodel::vlm::OpenSession(file, session));
        logmodel::vlm::GotoRoot(session);
        ASSERT_EQ(logmodel::DataFileKind(session), 3);
    }
    void TearDown() override
    {
        logmodel::vlm::CloseSession(session);
        logmodel::FreeVelmora();
        fs::remove_all(folder);
    }
    uint8_t Flag(int32_t item)
    {
        // Starts at a value that is neither 0 nor 1, so a read that stores nothing does not pass
        // for a real flag.
        uint8_t flag = 99;
        logmodel::vlm::OpenItem(107, item, session);
        logmodel::vlm::GetU8(1086, flag, session);
        logmodel::vlm::CloseItem(session);
        return flag;
    }

    fs::path folder;
    SessionHandle session = -1;
    os::MessageRecorder boxes;
};

// Channel items: 0 A, 1 M, 2 N.
TEST_F(TCalcMathsTest, RunsOnceWhenShownAndClosesWithOk)
{
    // N is listed first on purpose, although it cannot be calculated before M.
    TCalcMaths dialog(session, {}, {2, 1});
    EXPECT_EQ(dialog.windowTitle(), "Maths Evaluator");
    EXPECT_EQ(dialog.CancelBtn->text(), "Cancel");
    EXPECT_EQ(dialog.Progress->maximum(), 100);
    QStringList seen;
    bool shot = false;
    dialog.SetStatusObserver([&](const QString& text) {
        seen << text;
        if (text == "Calculating N" && !shot) {
            shot = true;
            dialog.Progress->setValue(40);
            WriteScreenshot(dialog, "TCalcMaths");
        }
    });
    dialog.FormActivate();
    // Activating twice, and once more by showing the window, must still give a single run.
    dialog.FormActivate();
    EXPECT_EQ(ui::ExecModal(dialog), ui::mrOk);
    // N is passed over while M is missing, M is calculated, and the search starts again from the
    // front of the list, where N can now be done.
    EXPECT_EQ(seen, (QStringList{"Searching...", "Considering N", "Considering M", "Calculating M",
                                 "Searching...", "Considering N", "Calculating N"}));
    EXPECT_TRUE(shot);
    EXPECT_EQ(Flag(1), 1);
    EXPECT_EQ(Flag(2), 1);
    EXPECT_EQ(dialog.Progress->value(), 100);

    // A later activation starts nothing.
    dialog.FormActivate();
    QApplication::processEvents();
    EXPECT_EQ(seen.size(), 7);
    EXPECT_TRUE(fs::exists("TCalcMaths.png"));
}

TEST_F(TCalcMathsTest, CancelEndsTheRunAndKeepsWhatWasDone)
{
    TCalcMaths dialog(session, {}, {1, 2});
    dialog.SetStatusObserver([&](const QString& text) {
        // The click comes after M is finished and before N is. M's result stays, N's flag remains
        // 0, and the window still closes with mrOk.
        if (text == "Calculating N")
            dialog.CancelBtn->click();
    });
    EXPECT_EQ(ui::ExecModal(dialog), ui::mrOk);
    EXPECT_EQ(Flag(1), 1);
    EXPECT_EQ(Flag(2), 0);
    EXPECT_FALSE(dialog.Running());
}

TEST_F(TCalcMathsTest, ArithmeticErrorIsShownAndTheWindowCloses)
{
    // Make M divide... by taking the logarithm of 0: LN (A - 1).
    logmodel::vlm::OpenItem(130, 0, session);
    for (int k = 0; k < 3; ++k)
        logmodel::vlm::DeleteItem(110, 0, session);
    // LN, opening bracket, channel, minus. The constant 1 and the closing bracket, code 6, follow
    // below; A is 1 throughout, so the logarithm is taken of 0.
    const uint16_t codes[] = {15, 5, 0, 2};
    for (uint16_t code : codes) {
        logmodel::vlm::InsertItemBlocks(110, 1, session);
        logmodel::vlm::OpenItem(110, 65535, session);
        logmodel::vlm::PutU16(1055, code, session);
        logmodel::vlm::CloseItem(session);
    }
    logmodel::vlm::InsertItemBlocks(110, 1, session);
    logmodel::vlm::OpenItem(110, 65535, session);
    logmodel::vlm::PutF64(1056, 1, session);
    logmodel::vlm::CloseItem(session);
    // The bracket closed: an equation left open is one no writer wrote, and is not calculated.
    logmodel::vlm::InsertItemBlocks(110, 1, session);
    logmodel::vlm::OpenItem(110, 65535, session);
    logmodel::vlm::PutU16(1055, 6, session);
    logmodel::vlm::CloseItem(session);
    logmodel::vlm::CloseItem(session);

    // The error does not change the result of the window. One message names M, and N stays
    // uncalculated because its input never came.
    EXPECT_EQ(RunMathsEvaluator(session, {}, {1, 2}), ui::mrOk);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Invalid floating point operation (maths channel M)"});
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Flag(2), 0);
}

} // namespace
} // namespace qyr::graphs
