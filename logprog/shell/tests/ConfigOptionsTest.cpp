// The options dialog's values without a window: named colours, line swaps, slot captions and
// the store of every value.
#include "logprog/shell/ConfigOptions.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"

#include <gtest/gtest.h>

using namespace qyr::logshell;
using qyr::logmodel::ProgramName;

// Looks colours up both ways: by value to a list index, and by value to a name.
TEST(ConfigOptions, ColourListAndIndexes)
{
    const char* names[] = {"Aqua",   "Black",  "Blue",  "Gray",  "Green",  "Lime",
                           "Maroon", "Navy",   "Olive", "Pink",  "Purple", "Red",
                           "Teal",   "Yellow", "White", "Silver"};
    const auto& list = GraphColourList();
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_STREQ(list[i].name, names[i]);
    EXPECT_EQ(ColourIndex(0xFFFFFF), 14);
    EXPECT_EQ(ColourIndex(0xC0C0C0), 15);
    // Red sits in the lowest byte, so 0x0000FF is Red at index 11 and not Blue.
    EXPECT_EQ(ColourIndex(0x0000FF), 11);
    EXPECT_EQ(ColourIndex(0x123456), 1); // outside the list: Black
    EXPECT_EQ(LineColourName(0x008000), "Green");
    // The name lookup has no fallback to Black: an unlisted colour gives an empty name.
    EXPECT_EQ(LineColourName(0x123456), "");
}

TEST(ConfigOptions, LineSwapsMoveTheSelectionAndStopAtTheEnds)
{
    auto lines = qyr::logmodel::DefaultLineColours();
    const auto before = lines;
    int selected = 0;
    EXPECT_FALSE(SwapLineUp(lines, selected));
    // The last of the 15 lines, which has none below it to swap with.
    selected = 14;
    EXPECT_FALSE(SwapLineDown(lines, selected));
    // With -1 no line is selected, and both directions must refuse.
    selected = -1;
    EXPECT_FALSE(SwapLineDown(lines, selected));
    EXPECT_FALSE(SwapLineUp(lines, selected));
    EXPECT_EQ(lines, before);

    // Going down and then up again must restore the original order, with the selection following
    // the moved line both times.
    selected = 0;
    ASSERT_TRUE(SwapLineDown(lines, selected));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(lines[0], before[1]);
    EXPECT_EQ(lines[1], before[0]);
    ASSERT_TRUE(SwapLineUp(lines, selected));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(lines, before);
}

// Each of the 15 lines takes 8 bytes, four for the colour and four for the used flag, which makes
// 120. Green, 0x008000, becomes 00 80 00 00.
TEST(ConfigOptions, LinesEncodeColourThenUsedFlagLeastSignificantFirst)
{
    auto lines = qyr::logmodel::DefaultLineColours();
    int selected = 0;
    // The swap puts two different lines at the front, so the bytes show that the current order is
    // encoded, not the default one.
    SwapLineDown(lines, selected); // green, red, blue, ...
    const auto bytes = EncodeLineSlots(lines);
    ASSERT_EQ(bytes.size(), 120u);
    const std::vector<uint8_t> start = {0x00, 0x80, 0x00, 0x00, 1, 0, 0, 0,
                                        0xFF, 0x00, 0x00, 0x00, 1, 0, 0, 0,
                                        0x00, 0x00, 0xFF, 0x00, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24), start);
    // Grey and white are unused.
    EXPECT_EQ(bytes[13 * 8 + 4], 0);
    EXPECT_EQ(bytes[14 * 8], 0xFF);
    EXPECT_EQ(bytes[14 * 8 + 4], 0);
}

TEST(ConfigOptions, SlotCaptionsAndDriveMapping)
{
    EXPECT_EQ(ActiveSlotCaption(0, "DE"), "Slot 0 (Drive D:)");
    EXPECT_EQ(ActiveSlotCaption(1, "DE"), "Slot 1 (Drive E:)");
    // The drive letter is given in lower case and stored in upper case; the other slot keeps its
    // letter.
    EXPECT_EQ(MappingWithDrive("DE", 0, 'f'), "FE");
    EXPECT_EQ(MappingWithDrive("DE", 1, 'g'), "DG");
    EXPECT_EQ(MappingWithDrive("", 1, 'g'), "DG");
}

// Only three values are set here, yet the whole list must be written, so options left at their
// defaults are stored too.
TEST(ConfigOptions, StoreWritesEveryValue)
{
    qyr::logmodel::test::LogTestStore store;
    OptionValues values;
    values.paperColour = 0x123456;
    values.headerText = "Team";
    values.cardMapping = "FG";
    StoreOptions(values);
    const std::pair<const char*, const char*> written[] = {
        {"Settings\\Colours", "Paper"},
        {"Settings\\Colours", "Grid"},
        {"Settings\\Colours", "Axis"},
        {"Settings\\Colours", "AxisLabel"},
        {"Settings\\Colours", "Lines"},
        {"Settings", "FNS"},
        {"Settings", "FRB"},
        {"Card", "Mapping"},
        {"Card", "Active"},
        {"Settings\\Printing", "HeaderPos"},
        {"Settings\\Printing", "HeaderLogo"},
        {"Settings\\Printing", "HeaderDate"},
        {"Settings\\Printing", "HeaderText"},
    };
    for (const auto& [section, value] : written)
        EXPECT_TRUE(qyr::logmodel::RegValueExists(ProgramName, section, value)) << section << value;
    // Starts at a value other than the expected one, so a read that finds nothing fails the
    // comparison.
    int32_t paper = 0;
    qyr::logmodel::RegInteger(ProgramName, "Settings\\Colours", "Paper", paper, false);
    EXPECT_EQ(paper, 0x123456);
    std::string mapping;
    qyr::logmodel::RegString(ProgramName, "Card", "Mapping", mapping, false);
    EXPECT_EQ(mapping, "FG");
}
