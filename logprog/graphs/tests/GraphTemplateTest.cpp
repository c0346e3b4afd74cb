/*
 * Turns graph plots into template windows, writes them to files, reads them back and applies them
 * to other data files. SavePlots replaces session numbers, which mean nothing in a later run, by
 * channel names and file references; BeginTemplate followed by ApplyPlots resolves these against a
 * new session and a list of chosen files. Several tests also go below the template structures and
 * read or write the numbered items directly. Items nest there: each OpenItem works inside the item
 * opened last and CloseItem steps back out, so the order of these calls decides which item a value
 * belongs to.
 */
#include "logprog/graphs/GraphTemplate.h"

#include "logprog/graphs/tests/GeneratedLogs.h"

#include "logprog/model/VelmoraImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qyr::graphs {
namespace {

namespace vlm = logmodel::vlm;

// Binary mode keeps line ends as they are, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GraphTemplateTest : public test::GeneratedLogs
{
protected:
    // Channels keep the order of the names, so a name's position is the channel index used in the
    // plots. The samples are all alike because these tests look at names and settings, not at
    // data.
    static samples::TestLogContents Contents(std::vector<std::string> names)
    {
        samples::TestLogContents c;
        for (const std::string& name : names) {
            samples::TestChannel ch;
            ch.name = name;
            ch.rateIndex = 6;
            ch.maximum = 1000;
            ch.raw.assign(100, 10);
            c.channels.push_back(ch);
        }
        return c;
    }
    int32_t File(const std::string& name, std::vector<std::string> channels)
    {
        return Open(Contents(std::move(channels)), name);
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // A graph on own.stf: plot 1 Speed with Throttle of a.stf, plot 2 Throttle with Speed of
    // b.stf then Throttle of a.stf, and choices on some of them.
    GraphState TwoPlotsWithOverlays()
    {
        // Throttle is channel 1 here but channel 0 in a.stf, so an index looked up in the wrong
        // file gives the wrong name.
        own = File("own.stf", {"Speed", "Throttle", "Gear"});
        a = File("a.stf", {"Throttle", "Speed"});
        b = File("b.stf", {"Speed"});
        GraphState s;
        s.Session = own;
        s.NumLines = 2;
        s.Plots[0] = {{own, 0}, {a, 0}};
        // The last entry, the own file's Gear, is an overlay too; it is saved with file reference
        // 0.
        s.Plots[1] = {{own, 1}, {b, 0}, {a, 0}, {own, 2}};
        // Speed occurs in two files with different colours: a choice belongs to name and session
        // together, not to the name alone.
        s.ColourChoices = {{"Speed", own, 4}, {"Speed", b, 9}};
        s.YLimits = {{"Throttle", own, -5, 105}};
        s.BoundaryLines = {{"Throttle", a, true, 20, false, 0}, {"Gear", own, false, 0, true, 6}};
        return s;
    }

    int32_t own = -1, a = -1, b = -1;
};

TEST_F(GraphTemplateTest, OtherFilesAreNumberedByFirstAppearance)
{
    const GraphState s = TwoPlotsWithOverlays();
    TemplateWindow w;
    SavePlots(s, *files, w);
    EXPECT_EQ(w.OtherFiles, 2);
    // Plots are walked in order, and entries within each plot: a comes up first in plot 1 and gets
    // reference 1, b in plot 2 gets 2, and a's second appearance keeps 1. Reference n is thus
    // found at index n - 1 of this list.
    EXPECT_EQ(OtherFileSessions(s), (std::vector<int32_t>{a, b}));
    ASSERT_EQ(w.Plots.size(), 2u);
    EXPECT_EQ(w.Plots[0].Base.Name, "Speed");
    EXPECT_EQ(w.Plots[0].Base.Colour, 4);
    ASSERT_EQ(w.Plots[0].Overlays.size(), 1u);
    EXPECT_EQ(w.Plots[0].Overlays[0].FileRef, 1);
    EXPECT_EQ(w.Plots[0].Overlays[0].Name, "Throttle");
    EXPECT_EQ(w.Plots[0].Overlays[0].Line1, 20.0);
    // A line that is switched off is saved as absent, not as a line at its stored value 0.
    EXPECT_FALSE(w.Plots[0].Overlays[0].Line2);
    const auto& o = w.Plots[1].Overlays;
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].FileRef, 2);
    EXPECT_EQ(o[0].Colour, 9);
    EXPECT_EQ(o[1].FileRef, 1);
    EXPECT_EQ(o[2].FileRef, 0);
    EXPECT_EQ(o[2].Line2, 6.0);
    // The limits were chosen for the own Throttle, which is the base of plot 2.
    EXPECT_EQ(w.Plots[1].Base.Lower, -5.0);
    EXPECT_EQ(w.Plots[1].Base.Upper, 105.0);

    // Written and read back the same; written again, the same bytes.
    GraphTemplate t;
    // The fractions would show a place cut to whole percents on its way through the file.
    w.Place = {2, 1.5, 2.5, 60, 40};
    t.Windows.push_back(w);
    std::string error;
    ASSERT_TRUE(WriteGraphTemplate(Path("t.dgt"), t, error)) << error;
    GraphTemplate back;
    ASSERT_EQ(ReadGraphTemplate(Path("t.dgt"), back), TemplateRead::Ok);
    EXPECT_EQ(back, t);
    ASSERT_TRUE(WriteGraphTemplate(Path("t2.dgt"), back, error)) << error;
    // Catches differences in the file that comparing the structures would not see.
    EXPECT_EQ(Bytes(folder / "t.dgt"), Bytes(folder / "t2.dgt"));

    // The library sees 1041 = 2 and file references 1 and 2.
    logmodel::SessionHandle h = -1;
    ASSERT_TRUE(vlm::OpenSession(Path("t.dgt"), h));
    ASSERT_TRUE(vlm::OpenItem(139, 0, h));
    ASSERT_TRUE(vlm::OpenItem(140, 0, h));
    uint16_t count = 0;
    EXPECT_TRUE(vlm::GetU16(1041, count, h));
    EXPECT_EQ(count, 2);
    // Item 140 is still open, so this is the second plot of the first window; item 110 below is
    // then that plot's first overlay, the Speed of b.
    ASSERT_TRUE(vlm::OpenItem(141, 1, h));
    ASSERT_TRUE(vlm::OpenItem(110, 0, h));
    uint16_t ref = 0;
    EXPECT_TRUE(vlm::GetU16(1029, ref, h));
    EXPECT_EQ(ref, 2);
    vlm::CloseSession(h);
}

TEST_F(GraphTemplateTest, AppliedToAnotherFileMissingNamesGetPlaceholders)
{
    const GraphState saved = TwoPlotsWithOverlays();
    TemplateWindow w;
    SavePlots(saved, *files, w);
    // The other file lacks Speed and Gear; its first other file is a, its second not chosen.
    const int32_t other = File("other.stf", {"Throttle", "Lambda"});
    GraphState s;
    s.Session = other;
    // Leftovers of earlier use. They have to be gone once the template is applied: the lists
    // checked below hold only what comes from the template.
    s.MissingChannels = {"left over"};
    s.ColourChoices = {{"Old", other, 1}};
    BeginTemplate(s);
    // The list is indexed by file reference - 1, so a answers reference 1, and the -1 says that no
    // file was chosen for reference 2.
    ApplyPlots(s, *files, w, {a, -1});
    EXPECT_EQ(s.NumLines, 2);
    // Plot 1's base is missing: placeholder -1; its overlay from a is found.
    EXPECT_EQ(s.Plots[0], (std::vector<PlotEntry>{{other, -1}, {a, 0}}));
    // Plot 2: Throttle found; b not chosen; a's Throttle; the own Gear missing (-2, no entry).
    EXPECT_EQ(s.Plots[1], (std::vector<PlotEntry>{{other, 0}, {a, 0}}));
    // Placeholder -1 stands for index 0 of this list and -2 for index 1. Gear is listed although
    // it got no entry, as only a missing base keeps its place in the plot.
    EXPECT_EQ(s.MissingChannels, (std::vector<std::string>{"Speed", "Gear"}));
    // Choices under (name, session); b's colour went with its file.
    ASSERT_EQ(s.ColourChoices.size(), 1u);
    EXPECT_EQ(s.ColourChoices[0].ChannelName, "Speed");
    EXPECT_EQ(s.ColourChoices[0].Session, other);
    ASSERT_EQ(s.YLimits.size(), 1u);
    EXPECT_EQ(s.YLimits[0].Lower, -5);
    // Throttle of a, which is in both plots but gets one choice, and Gear, whose choice is kept
    // although the channel is missing.
    ASSERT_EQ(s.BoundaryLines.size(), 2u);

    // Applied again: the same state, no second placeholder or choice.
    const GraphState first = s;
    BeginTemplate(s);
    ApplyPlots(s, *files, w, {a, -1});
    EXPECT_EQ(s.Plots, first.Plots);
    EXPECT_EQ(s.MissingChannels, first.MissingChannels);
    EXPECT_EQ(s.ColourChoices.size(), first.ColourChoices.size());
    EXPECT_EQ(s.YLimits.size(), first.YLimits.size());
    EXPECT_EQ(s.BoundaryLines.size(), first.BoundaryLines.size());

    // A file reference beyond the map is left out, not read past it.
    TemplateWindow bad = w;
    bad.Plots[0].Overlays[0].FileRef = 7;
    BeginTemplate(s);
    ApplyPlots(s, *files, bad, {a});
    // Reference 7 would need index 6 of a list with one file. Only the placeholder for the missing
    // base remains.
    EXPECT_EQ(s.Plots[0].size(), 1u);
}

TEST_F(GraphTemplateTest, PlacementsAndAnalysisWindows)
{
    GraphTemplate t;
    TemplateWindow graph;
    // State 0 is the maximised window, which is saved without a position.
    graph.Place = {0};
    graph.OtherFiles = 0;
    graph.Plots.resize(1);
    // A name of a single space has to come back as it is, not trimmed to nothing.
    graph.Plots[0].Base.Name = " ";
    TemplateWindow histogram;
    histogram.Kind = TemplateHistogram;
    histogram.Place = {2, 10, 20, 30, 40};
    histogram.Histogram.Channel = "Speed";
    histogram.Histogram.Conditions = {{"Throttle", true, 50, 0}, {"Gear", false, 3, 1}};
    histogram.Histogram.Bars = 10;
    histogram.Histogram.AutoRanges = false;
    // Ten bars have eleven edges, 0, 10 and so on to 100, hence <=.
    for (int i = 0; i <= 10; ++i)
        histogram.Histogram.Bounds.push_back(i * 10.0);
    TemplateWindow xy;
    xy.Kind = TemplateXYPlot;
    xy.Place = {1};
    xy.XY.HasChannels = true;
    xy.XY.X = "Speed";
    xy.XY.Y = "Throttle";
    xy.XY.Colour = "Gear";
    xy.XY.Radius = 2;
    TemplateWindow laps;
    laps.Kind = TemplateLapTimes;
    t.Windows = {graph, histogram, xy, laps};
    std::string error;
    ASSERT_TRUE(WriteGraphTemplate(Path("w.dgt"), t, error)) << error;
    GraphTemplate back;
    ASSERT_EQ(ReadGraphTemplate(Path("w.dgt"), back), TemplateRead::Ok);
    EXPECT_EQ(back, t);
    EXPECT_FALSE(back.Windows[2].XY.ColourMode) << "no 1034: point density when applied";

    logmodel::SessionHandle h = -1;
    ASSERT_TRUE(vlm::OpenSession(Path("w.dgt"), h));
    ASSERT_TRUE(vlm::OpenItem(139, 0, h));
    EXPECT_EQ(vlm::GetItemCount(140, h), 4);
    // Maximised: no position values.
    ASSERT_TRUE(vlm::OpenItem(140, 0, h));
    double left = 0;
    // The getter reports a value that is not in the file by returning false.
    EXPECT_FALSE(vlm::GetF64(1080, left, h));
    // Steps back to item 139. Without this the next OpenItem(140, 1) would look inside the first
    // window instead of beside it.
    vlm::CloseItem(h);
    // 10 manual bars: 11 items 110 with 1056.
    ASSERT_TRUE(vlm::OpenItem(140, 1, h));
    EXPECT_EQ(vlm::GetItemCount(110, h), 11);
    ASSERT_TRUE(vlm::OpenItem(110, 10, h));
    double bound = 0;
    EXPECT_TRUE(vlm::GetF64(1056, bound, h));
    EXPECT_EQ(bound, 100);
    vlm::CloseSession(h);
}

// Writes a template by hand, as another program (or a damaged file) might.
class HandWritten
{
public:
    HandWritten() { vlm::NewSession(h); }
    // Closes the session also when a failed ASSERT leaves the test early.
    ~HandWritten() { vlm::CloseSession(h); }
    logmodel::SessionHandle h = -1;
};

TEST_F(GraphTemplateTest, BadValuesAreHeldToTheirRanges)
{
    HandWritten f;
    const auto h = f.h;
    ASSERT_TRUE(vlm::InsertItemBlocks(139, 1, h) && vlm::OpenItem(139, 0, h));
    // A histogram of 50 bars with too few bounds, an XY plot of radius 1000 and colour mode 9,
    // a graph placed at -50 % and 400 % that counts 5 plots but holds 1; a lap times window
    // whose place is no number.
    ASSERT_TRUE(vlm::InsertItemBlocks(140, 4, h));
    ASSERT_TRUE(vlm::OpenItem(140, 0, h));
    // 1076 holds the kind of window and 1077 the state of its place, here and in the three windows
    // below.
    vlm::PutU16(1076, 3, h);
    vlm::PutU16(1077, 1, h);
    vlm::PutU16(1041, 50, h);
    vlm::PutU8(1082, 0, h);
    // The 50 bars are held to 20, which would need 21 bounds. With only 3 the reader drops them
    // all and falls back to automatic ranges.
    vlm::InsertItemBlocks(110, 3, h);
    vlm::CloseItem(h);
    ASSERT_TRUE(vlm::OpenItem(140, 1, h));
    vlm::PutU16(1076, 4, h);
    vlm::PutU16(1077, 0, h);
    vlm::PutU16(1044, 1000, h);
    vlm::PutU16(1034, 9, h);
    vlm::CloseItem(h);
    ASSERT_TRUE(vlm::OpenItem(140, 2, h));
    vlm::PutU16(1076, 0, h);
    vlm::PutU16(1077, 2, h);
    // The four values are left, top, width and height in percent. Left -50 is held to 0 and top
    // 400 to 100, while 50 and 30 are in range and stay.
    vlm::PutF64(1080, -50, h);
    vlm::PutF64(1081, 400, h);
    vlm::PutF64(1078, 50, h);
    vlm::PutF64(1079, 30, h);
    // The plots actually present decide, not this count: one is read.
    vlm::PutU16(1041, 5, h);
    vlm::InsertItemBlocks(141, 1, h);
    vlm::CloseItem(h);
    ASSERT_TRUE(vlm::OpenItem(140, 3, h));
    vlm::PutU16(1076, 1, h);
    vlm::PutU16(1077, 2, h);
    // A NaN compares false with both ends of a range, so plain clamping would let it through. The
    // reader gives such a window the state -1 instead.
    for (uint16_t id : {1080, 1081, 1078, 1079})
        vlm::PutF64(id, std::nan(""), h);
    // Two closes, one for the window and one for item 139, bring the session back to its top level
    // before it is saved.
    vlm::CloseItem(h);
    vlm::CloseItem(h);
    ASSERT_TRUE(vlm::SaveSession(Path("bad.dgt"), h));

    GraphTemplate t;
    ASSERT_EQ(ReadGraphTemplate(Path("bad.dgt"), t), TemplateRead::Ok);
    ASSERT_EQ(t.Windows.size(), 4u);
    EXPECT_EQ(t.Windows[3].Place.State, -1) << "left where it is";
    EXPECT_EQ(t.Windows[0].Histogram.Bars, 20);
    EXPECT_TRUE(t.Windows[0].Histogram.AutoRanges) << "3 bounds for 20 bars";
    EXPECT_TRUE(t.Windows[0].Histogram.Bounds.empty());
    EXPECT_EQ(t.Windows[1].XY.Radius, 5);
    EXPECT_EQ(t.Windows[1].XY.ColourMode, 2);
    EXPECT_EQ(t.Windows[2].Place, (TemplatePlacement{2, 0, 100, 50, 30}));
    EXPECT_EQ(t.Windows[2].Plots.size(), 1u);
}

TEST_F(GraphTemplateTest, FilesThatAreNoTemplate)
{
    GraphTemplate t;
    EXPECT_EQ(ReadGraphTemplate(Path("none.dgt"), t), TemplateRead::CannotOpen);
    File("data.stf", {"Speed"});
    // A well-formed structured file, but one holding data: it opens and is still told apart from a
    // template.
    EXPECT_EQ(ReadGraphTemplate(Path("data.stf"), t), TemplateRead::NotATemplate);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read.
    std::ofstream(folder / "text.dgt") << "not a structured file";
    EXPECT_EQ(ReadGraphTemplate(Path("text.dgt"), t), TemplateRead::NotATemplate);
    EXPECT_TRUE(t.Windows.empty());
    std::filesystem::create_directories(folder / "folder.dgt");
    EXPECT_EQ(ReadGraphTemplate(Path("folder.dgt"), t), TemplateRead::CannotOpen);
}

TEST_F(GraphTemplateTest, SaveIntoAnUnwritableFolderLeavesNoFile)
{
    // A folder that does not exist, and a name taken by a folder (root writes anywhere else).
    const std::filesystem::path taken = folder / "taken.dgt";
    std::filesystem::create_directories(taken);
    GraphTemplate t;
    t.Windows.resize(1);
    std::string error;
    EXPECT_FALSE(WriteGraphTemplate((folder / "missing" / "x.dgt").string(), t, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    // Cleared so that the second failure has to supply its own message.
    error.clear();
    EXPECT_FALSE(WriteGraphTemplate(taken.string(), t, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    // A failed write must not leave a partial file inside the folder that has the name.
    EXPECT_TRUE(std::filesystem::is_empty(taken));
}

TEST(GraphTemplate, PlacementInPercentAndPixels)
{
    // Client sizes that do not divide evenly, so the percentages are fractions (10 of 997 is about
    // 1.003) and have to round back to the same pixels.
    const TemplatePlacement p = PlacementOf(2, 10, 20, 300, 150, 997, 601);
    const PixelPlace back = PlaceInClient(p, 997, 601);
    EXPECT_EQ(back, (PixelPlace{10, 20, 300, 150}));
    // Rounds to the nearest pixel: 50 % of 801 is 400.5 and gives 401, 12.5 % is 100.125 and gives
    // 100.
    EXPECT_EQ(PlaceInClient({2, 50, 25, 12.5, 100}, 801, 400), (PixelPlace{401, 100, 100, 400}));
    EXPECT_EQ(PlacementOf(0, 10, 20, 30, 40, 100, 100), (TemplatePlacement{0}));
    // rfind from position 0 can match only at the start, so this checks how the text begins.
    EXPECT_EQ(OverlayFilesText(1).rfind("This template requires an additonal data file", 0), 0u);
    EXPECT_EQ(OverlayFilesText(3),
              "This template requires 3 additional data files to overlay. Select the files to "
              "add. If additional files are not specified, some overlays may not be drawn.");
}

} // namespace
} // namespace qyr::graphs
