// QyrLog run as a process offscreen on the demo run: the graph popup's "Auto Expand All" and
// the tape measure with its reference line.
#include "logprog/tests/QyrLogRunFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using qyr::tests::ReadFile;

namespace {

// Runs the program on a graph of two plots and judges the display in two ways: by the fields of
// the text dump and by the pixels of grabbed pictures. Open builds the script lines with a choice
// of second channel, and the tests append their own commands, placing dumps and grabs at the
// moments they compare. One picture from each test is also copied to the working directory.
class GraphDisplayRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        QyrLogRunFixture::SetUp();
        if (HasFatalFailure())
            return;
        WriteDemo();
    }
    std::string Open(const std::string& second = "Throttle") const
    {
        return "trigger &File/&Open...\nfile " + run +
               "\nlet CalcMaths 20000\n"
               "form TGraphSetup GraphLinesTwo=1 GChan1=\"Engine Speed\" GChan2=\"" +
               second + "\" OK\n";
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    void KeepPicture(const std::string& name) const
    {
        // The error goes into a variable that is not read, so a failed copy neither throws nor
        // fails the test.
        std::error_code ignored;
        fs::copy_file(folder / name, fs::current_path() / name,
                      fs::copy_options::overwrite_existing, ignored);
    }
};

// The columns of a picture that are magenta over most of a long run of rows.
int MagentaColumns(const QImage& picture)
{
    int columns = 0;
    for (int x = 0; x < picture.width(); ++x) {
        int run = 0, longest = 0;
        for (int y = 0; y < picture.height(); ++y) {
            // Any other pixel sets the run back to 0, so 40 matching pixels must stand together: a
            // column with runs of 25 and 39 and a gap between them does not count.
            run = picture.pixelColor(x, y) == QColor(255, 0, 255) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        columns += longest >= 40 ? 1 : 0;
    }
    return columns;
}

TEST_F(GraphDisplayRun, AutoExpandAllNarrowsEachPlotToItsTrace)
{
    ASSERT_EQ(RunScript(Open("Water Temp") + "trigger AutoExpandAll\ndump " + Path("dump") +
                        "\ngrab " + Path("autoexpand.png") + "\nquit\n"),
              0);
    KeepPicture("autoexpand.png");
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const auto graphs = Lines("graph");
    ASSERT_EQ(graphs.size(), 1u) << ReadFile(folder / "dump");
    // A field like "plot1=Engine Speed y=12.5..87.5" gives 12.5 and 87.5. regex_match needs the
    // complete field to fit, so the other fields of the graph line are passed over.
    const std::regex range(R"(plot\d=.* y=(-?[0-9.e+-]+)\.\.(-?[0-9.e+-]+))");
    int plots = 0;
    for (const std::string& field : graphs[0]) {
        std::smatch m;
        if (!std::regex_match(field, m, range))
            continue;
        ++plots;
        const double low = std::stod(m[1]), high = std::stod(m[2]);
        EXPECT_LT(low, high) << field;
        // At least one end must have moved: 0..87 passes, the unexpanded 0..100 does not.
        EXPECT_TRUE(low > 0 || high < 100) << field;
        EXPECT_GE(low, 0) << field;
        EXPECT_LE(high, 100) << field;
    }
    // Without this count the test would pass if no field matched the expression.
    EXPECT_EQ(plots, 2);
    EXPECT_FALSE(QImage(Path("autoexpand.png").c_str()).isNull());
}

TEST_F(GraphDisplayRun, TapeMeasureShowsItsLineUntilClosed)
{
    // The cursor away from the paper's left edge; after the tape measure opens it moves on,
    // so the reference line no longer meets the cursor line.
    std::string keys;
    for (int i = 0; i < 8; ++i)
        keys += "\\{Shift+Right}";
    // The first dump is taken before the keys move the cursor, so the differences in it are still
    // 0; the picture is taken after them. Closing comes before the second picture and dump.
    ASSERT_EQ(RunScript(Open() + "click GPaper 300 150\ntrigger TapeMeasure\ndump " + Path("dump") +
                        "\ntype GPaper " + keys + "\ngrab " + Path("tape.png") +
                        "\ntrigger MeasureClose\ngrab " + Path("closed.png") + "\ndump " +
                        Path("closed") + "\nquit\n"),
              0);
    KeepPicture("tape.png");
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const std::string dump = ReadFile(folder / "dump");
    EXPECT_NE(dump.find("TMeasure|Measure"), std::string::npos) << dump;
    const auto measure = Lines("measure");
    ASSERT_EQ(measure.size(), 1u) << dump;
    ASSERT_GE(measure[0].size(), 3u);
    EXPECT_EQ(measure[0][1], "Time=0:00.000");
    // Right after opening every difference is 0.
    EXPECT_EQ(measure[0][2], "Engine Speed=0.0000");
    EXPECT_EQ(measure[0][3], "Throttle=0.0000");

    const QImage open(Path("tape.png").c_str());
    const QImage closed(Path("closed.png").c_str());
    ASSERT_FALSE(open.isNull());
    ASSERT_FALSE(closed.isNull());
    // The line may be more than one column wide, so one is the least expected. None left after
    // closing shows that the magenta belongs to the tape measure and not to a trace.
    EXPECT_GE(MagentaColumns(open), 1);
    EXPECT_EQ(MagentaColumns(closed), 0);
    EXPECT_EQ(ReadFile(folder / "closed").find("TMeasure|"), std::string::npos);
}

} // namespace
