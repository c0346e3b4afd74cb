// QyrLog run as a process offscreen on the demo run: Analysis > XY Plot and Histogram with
// their options dialogs, File > Print of the plot, and qyrlogdata's xy and histogram commands.
#include "logprog/tests/QyrLogRunFixture.h"

#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::ReadFile;

namespace {

// Checks the same two analyses from two sides: scripts drive the dialogs and windows of the
// running program, and LogData calls the command-line tool on the same demo run. The scripted
// tests begin with Open(), then read the log for message boxes and the dump for windows and
// plotted values. The histogram test joins both sides by comparing the window's bars with the
// tool's listing. The command-line tests take one good call each and then a table of bad ones,
// which must leave no picture behind.
class XYHistogramRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        QyrLogRunFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the demo files would be written after a failed setup.
        if (HasFatalFailure())
            return;
        WriteDemo();
    }
    // The script lines that load the demo run and accept its graph setup. The text ends in a
    // newline, so a test can append its next command directly.
    std::string Open() const
    {
        return "trigger &File/&Open...\nfile " + run +
               "\nlet CalcMaths 20000\nform TGraphSetup OK\n";
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    void KeepPicture(const std::string& name) const
    {
        // With an error code the copy does not throw: a picture that cannot be kept leaves the
        // verdict to the test's own checks.
        std::error_code ignored;
        fs::copy_file(folder / name, fs::current_path() / name,
                      fs::copy_options::overwrite_existing, ignored);
    }
};

// A density plot of lateral g against speed: a limit typed with a decimal comma keeps the
// dialog from closing, with a box that says why; then the plot opens, is listed and prints.
TEST_F(XYHistogramRun, XYPlotOfTheDemoRunOpensAndPrints)
{
    ASSERT_EQ(RunScript(Open() +
                        "trigger &Analysis/&XY Plot...\n"
                        "form TXYOpt Mod1Check=1 Mod1Limit=12,5 OK\n"
                        "box OK\n"
                        "trigger &Analysis/&XY Plot...\n"
                        "form TXYOpt XChanCombo=Speed YChanCombo=\"Lateral G\" PCPointDensity=1 "
                        "OK\n"
                        "grab " +
                        Path("QyrLogXYPlot.png") +
                        "\n"
                        "trigger &File/&Print...\n"
                        "dump " +
                        Path("dump") + "\nquit\n"),
              0);
    KeepPicture("QyrLogXYPlot.png");
    const std::string log = ReadFile(folder / "log");
    // The first dialog stayed open on its limit, said why, and was cancelled by the script.
    EXPECT_NE(log.find("TXYOpt stayed open after OK"), std::string::npos) << log;
    const size_t refused = log.find(
        "box|XY Options|The limit: \"12,5\" cannot be taken: A comma is not a decimal point "
        "here: type a point (.) "
        "before the decimals. Nothing was taken.|Warning|OK|OK");
    // Comparing positions asks for more than presence: this refusal has to be the first box in the
    // log, since an earlier one would give a smaller position.
    EXPECT_EQ(log.find("box|"), refused) << log;
    // The other box: where the pages went.
    const size_t printed = log.find("box|", refused + 1);
    EXPECT_EQ(printed, log.find("box|Print|The pages were printed to the file " +
                                (folder / "print.pdf").string() + "|"))
        << log;
    EXPECT_EQ(log.find("box|", printed + 1), std::string::npos) << log;
    const auto windows = DumpLines("TXYPlot|");
    // One window from two dialogs: the refused one opened no plot.
    ASSERT_EQ(windows.size(), 1u) << ReadFile(folder / "dump");
    EXPECT_EQ(Fields(windows[0])[1], "XY Plot - DemoRun.stf");
    const auto plot = DumpLines("xyplot|");
    ASSERT_EQ(plot.size(), 1u);
    const auto fields = Fields(plot[0]);
    EXPECT_GT(std::stoi(fields[2]), 100) << plot[0];
    EXPECT_EQ(fields[5], "-2.000"); // Lateral G's display limits
    EXPECT_EQ(fields[6], "2.000");
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // "Speed: " is left open.
    EXPECT_EQ(fields[7].rfind("Speed: ", 0), 0u) << plot[0];
    ASSERT_TRUE(fs::exists(folder / "print.pdf"));
    EXPECT_EQ(ReadFile(folder / "print.pdf").rfind("%PDF", 0), 0u);
}

// Equal automatic bounds are refused with a message; valid ones open the histogram, whose
// bars equal qyrlogdata's over the whole run.
TEST_F(XYHistogramRun, HistogramRefusesEqualBoundsThenMatchesQyrLogData)
{
    // Both bounds at 100 bring up the message, which the box line answers. The dialog is then
    // opened again, and this time the script sets only the channel.
    ASSERT_EQ(RunScript(Open() +
                        "trigger &Analysis/&Histogram...\n"
                        "form THistoOpt ARStart=100 AREnd=100 OK\n"
                        "box OK\n"
                        "trigger &Analysis/&Histogram...\n"
                        "form THistoOpt BaseChanCombo=\"Engine Speed\" OK\n"
                        "grab " +
                        Path("QyrLogHistogram.png") +
                        "\n"
                        "dump " +
                        Path("dump") + "\nquit\n"),
              0);
    KeepPicture("QyrLogHistogram.png");
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("first and last bar bounds are equal"), std::string::npos) << log;
    const auto windows = DumpLines("THistogram|");
    ASSERT_EQ(windows.size(), 1u) << ReadFile(folder / "dump");
    EXPECT_EQ(Fields(windows[0])[1], "Histogram - DemoRun.stf");

    // The tool is given its span explicitly, from 0 to the demo run's full time, so that it covers
    // the same data as the window.
    const std::string listing = LogData({run, "histogram", "--channel", "Engine Speed", "--from",
                                         "0", "--to", std::to_string(qyr::samples::DemoRunTime)});
    std::vector<std::string> expected;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // Brings the tool's tab-separated rows into the dump's form: a row starting with 0.0000, a
        // tab and 2000 becomes histogram|0.0000|2000 and so on.
        std::replace(line.begin(), line.end(), '\t', '|');
        expected.push_back("histogram|" + line);
    }
    // No bar count was asked for on either side, and ten is what comes out. The check also keeps
    // the next comparison from passing on two empty lists.
    EXPECT_EQ(expected.size(), 10u);
    // Compared as text and in order, so the bars must agree in their printed digits as well as in
    // their values.
    EXPECT_EQ(DumpLines("histogram|"), expected);
}

TEST_F(XYHistogramRun, QyrLogDataXYDrawsAndRefusesBadInput)
{
    const std::string png = Path("xy.png");
    const std::string out = LogData({run, "xy", "--x", "Engine Speed", "--y", "Lateral G", "--when",
                                     "Throttle>50", "--size", "400x300", png});
    // The condition went in as Throttle>50 and is reported with spaces and two decimals, so it was
    // parsed and not just echoed.
    EXPECT_NE(out.find("with Throttle > 50.00"), std::string::npos) << out;
    // A file that is missing or cannot be decoded gives a null image of size 0x0, so the size
    // check also proves that the picture can be read.
    const QImage image(QString::fromStdString(png));
    EXPECT_EQ(image.size(), QSize(400, 300));
    KeepPicture("xy.png");

    // The bad cases share this output path, and nothing valid is written to it, so finding the
    // file after a case means a refused command still drew.
    const std::string bad = Path("bad.png");
    // Each row spoils one thing and keeps the rest usable: an unknown channel, a width of 0, a
    // width of 10001, a condition with =, a condition value that is no number, an unknown channel
    // in the condition, and last no output file at all.
    const struct
    {
        std::vector<std::string> args;
    } xyCases[] = {
        {{"--x", "Nope", "--y", "Lateral G", "--size", "400x300", bad}},
        {{"--x", "Engine Speed", "--y", "Lateral G", "--size", "0x300", bad}},
        {{"--x", "Engine Speed", "--y", "Lateral G", "--size", "10001x300", bad}},
        {{"--x", "Engine Speed", "--y", "Lateral G", "--size", "400x300", "--when", "Throttle=5",
          bad}},
        {{"--x", "Engine Speed", "--y", "Lateral G", "--size", "400x300", "--when", "Throttle>x",
          bad}},
        {{"--x", "Engine Speed", "--y", "Lateral G", "--size", "400x300", "--when", "Nope>1", bad}},
        {{"--x", "Engine Speed", "--y", "Lateral G", "--size", "400x300"}},
    };
    for (const auto& c : xyCases) {
        std::vector<std::string> args{run, "xy"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string text = LogData(args, 2, true);
        // One newline means one line of text: the refusal is neither silent nor spread over
        // several lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_FALSE(fs::exists(bad)) << text;
    }
}

TEST_F(XYHistogramRun, QyrLogDataHistogramPrintsBarsAndRefusesBadInput)
{
    // Six bounds enclose five bars, and their widths may differ: the first spans 0 to 2000, the
    // last two only 1000 each. Hence the five lines expected below.
    const std::string out = LogData({run, "histogram", "--channel", "Engine Speed", "--bounds",
                                     "0,2000,4000,6000,7000,8000", "--from", "0", "--to", "60000"});
    EXPECT_EQ(out.rfind("0.0000\t2000\t", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
    const std::string bad = Path("bad.png");
    // In turn: bounds that are all equal, 4 bars, 21 bars, an unknown channel, a bound that is no
    // number, and a start without an end.
    const std::vector<std::vector<std::string>> cases = {
        {"--channel", "Engine Speed", "--bounds", "5,5,5,5,5,5", "--from", "0", "--to", "10"},
        {"--channel", "Engine Speed", "--bars", "4", "--from", "0", "--to", "10"},
        {"--channel", "Engine Speed", "--bars", "21", "--from", "0", "--to", "10"},
        {"--channel", "Nope", "--from", "0", "--to", "10"},
        {"--channel", "Engine Speed", "--bounds", "1,x", "--from", "0", "--to", "10"},
        {"--channel", "Engine Speed", "--from", "0"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> args{run, "histogram"};
        args.insert(args.end(), cases[i].begin(), cases[i].end());
        // Every case also asks for a picture; otherwise the check that no file exists would hold
        // whatever the command did.
        args.insert(args.end(), {"--png", bad});
        const std::string text = LogData(args, 2, true);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_FALSE(fs::exists(bad)) << text;
    }
}

} // namespace
