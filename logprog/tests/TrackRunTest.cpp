// QyrLog run as a process offscreen on the demo files: Track > Open with the demo circuit's
// track (which shows the map), the graph's zoom range and cursor on the map, and Track > Print.
#include "logprog/tests/QyrLogRunFixture.h"

#include "tools/samples/DemoTrack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using qyr::tests::ReadFile;

namespace {

std::string Repeat(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

class TrackRun : public qyr::tests::QyrLogRunFixture
{
protected:
    // The dump's track line's field that starts with name= ("" when none).
    std::string MapField(const std::string& name) const
    {
        const auto lines = Lines("track");
        if (lines.empty())
            return "";
        for (const auto& field : lines.back())
            if (field.rfind(name + "=", 0) == 0)
                return field.substr(name.size() + 1);
        return "";
    }
};

TEST_F(TrackRun, OpenShowZoomAndPrintTheDemoCircuit)
{
    WriteDemo();
    const std::string track = (folder / "demo" / qyr::samples::DemoTrackName).string();
    ASSERT_TRUE(fs::exists(track));
    std::ofstream(folder / "bad.trk") << "not a track definition at all";
    ASSERT_EQ(RunScript("trigger TrackOpen\nfile " + (folder / "bad.trk").string() +
                        "\nbox OK\n"
                        "trigger TrackOpen\nfile " +
                        track +
                        // Open shows the map with the track it read.
                        "\n"
                        "trigger &File/&Open...\nfile " +
                        run +
                        "\nlet CalcMaths 20000\nform TGraphSetup OK\n"
                        "dump " +
                        (folder / "opened").string() +
                        "\n"
                        "type GPaper " +
                        Repeat("\\{Shift+Right}", 15) +
                        "\n"
                        "trigger TrackPrint1\nform QPrintDialog OK\n"
                        "grab " +
                        (folder / "main.png").string() +
                        "\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("Invalid File"), std::string::npos) << log;
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;

    // Moving the graph's cursor into the first lap moved the cursor mark along the map.
    const auto opened = Lines("track", "opened");
    ASSERT_EQ(opened.size(), 1u);
    const std::string openedCursor = opened[0].back();

    // The map is open on the demo track, its client keeping the track's proportions.
    const std::string dump = ReadFile(folder / "dump");
    EXPECT_NE(dump.find("TTrackForm|Demo Club Circuit"), std::string::npos) << dump;
    const auto lines = Lines("track");
    ASSERT_EQ(lines.size(), 1u) << dump;
    EXPECT_EQ(lines[0][1], "Demo Club Circuit");
    RecordProperty("map", ReadFile(folder / "dump").substr(dump.find("track|")));
    // The main window as it stood, for a person to look at.
    fs::copy_file(folder / "main.png", fs::current_path() / "TrackRun_MainWindow.png",
                  fs::copy_options::overwrite_existing);
    const qyr::graphs::TTrackDef demo = qyr::samples::DemoTrack();
    EXPECT_EQ(MapField("points"), std::to_string(demo.PointCount));
    const std::string client = MapField("client");
    const size_t x = client.find('x');
    ASSERT_NE(x, std::string::npos) << dump;
    const double width = std::stod(client.substr(0, x)), height = std::stod(client.substr(x + 1));
    EXPECT_NEAR(width / height, demo.Aspect, 1.0 / height + 0.01) << client;
    // The graph's zoom window (the whole run) is the whole track, and the cursor is marked on it.
    EXPECT_EQ(MapField("range"), "1," + std::to_string(demo.PointCount)) << dump;
    EXPECT_NE(MapField("cursor").rfind("-1,", 0), 0u) << dump;
    EXPECT_NE("cursor=" + MapField("cursor"), openedCursor) << dump;

    // Track > Print: the map on a page.
    std::ifstream pdf(folder / "print.pdf", std::ios::binary);
    std::string head(4, '\0');
    pdf.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
}

} // namespace

namespace {

// Track > Create on the demo run: the wizard stepped through (circuit, the yaw channel, the
// fastest lap), then the creation window named and saved; the file reads back and becomes the
// current track, so Track > Show is enabled and the map shows it.
TEST_F(TrackRun, CreateATrackThroughTheWizardAndSaveIt)
{
    WriteDemo();
    const std::string saved = (folder / "Created.trk").string();
    ASSERT_EQ(RunScript("trigger &File/&Open...\nfile " + run +
                        "\nlet CalcMaths 20000\nform TGraphSetup OK\n"
                        "trigger TrackCreator\n"
                        "form TTrackWizard NextBtn=click Circuit=1 NextBtn=click "
                        "RateSel=\"Yaw Rate\" NextBtn=click NextBtn=click NextBtn=click OK\n"
                        "form TTrackCreate CircuitName=\"Made here\" SaveBtn=click OK\n"
                        "file " +
                        saved +
                        "\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TTrackWizard|Finished|OK"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TTrackCreate|"), std::string::npos) << log;

    qyr::graphs::TTrackDef track;
    std::string error;
    ASSERT_TRUE(qyr::graphs::ReadTrackFile(saved, track, error)) << error << log;
    EXPECT_EQ(track.NameText(), "Made here");
    EXPECT_GT(track.PointCount, 100);
    EXPECT_EQ(fs::file_size(saved), 77u + 16u * (track.SegCount - 1) + 20u * track.PointCount);
    const std::string dump = ReadFile(folder / "dump");
    const auto show = DumpLines("TrackShow|");
    ASSERT_EQ(show.size(), 1u) << dump;
    EXPECT_NE(show[0].find("|enabled=1|"), std::string::npos) << show[0];
    EXPECT_NE(dump.find("TTrackForm|Made here"), std::string::npos) << dump;
}

} // namespace
