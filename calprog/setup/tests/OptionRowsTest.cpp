/*
 * Checks how option rows are picked, captioned and sorted, which editor an option gets, and how
 * the list is laid out on screen and on paper. The row, editor and channel tests fill a small
 * calibration definition by hand and compare plain values. A row is tied to its option by the
 * index the definition gave it, so the order in which options are added decides the expected
 * numbers. The layout, font and print tests work from widths and heights alone.
 */
#include "calprog/setup/OptionRows.h"

#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

#include <map>

using qyr::setup::BuildOptionRows;

namespace {

// A region of 0x40 bytes; its name is a 20-byte field, padded with zeros.
std::unique_ptr<Region<Stdcom>> NamedRegion(const Stdcom& start, const std::string& name)
{
    // std::string::copy writes no terminator, so the zero fill is what ends a short name. A name
    // of 20 characters or more would leave no zero.
    char field[20] = {};
    name.copy(field, sizeof field);
    return std::make_unique<Region<Stdcom>>(0x40, start, fixture::Byte(0, 0), field, 0);
}

// Two regions: "Engine" holds 0x00..0x3F, "Outputs" 0x40..0x7F.
struct TwoRegions
{
    TwoRegions()
    {
        Ini<Stdcom>& d = *cal.d;
        d.SetRegionCount(2);
        d.SetRegion(0, NamedRegion(fixture::Byte(0, 0), "Engine"));
        d.SetRegion(1, NamedRegion(fixture::Byte(0, 0x40), "Outputs"));
        // Added in turn to one region and the other, so index order, name order and region give
        // different lists. The lower-case "alpha" shows that sorting ignores case: a plain byte
        // comparison would put it after "Zeta".
        cal.AddOption("Zeta", fixture::Byte(0, 0x10));
        cal.AddOption("alpha", fixture::Byte(0, 0x44));
        cal.AddOption("Beta", fixture::Byte(0, 0x11));
        cal.AddOption("Output 3", fixture::Byte(0, 0x45), 0x04);
    }
    writes::Calibration cal;
};

// Joins the shown name and the option index, so one comparison covers both the order and the link
// back to the definition.
std::vector<std::string> Names(const qyr::setup::OptionRows& rows)
{
    std::vector<std::string> names;
    for (const auto& row : rows.rows)
        names.push_back(row.name + "#" + std::to_string(row.option));
    return names;
}

} // namespace

TEST(OptionRows, ListsAllOrOneRegionSortedOrNot)
{
    TwoRegions f;
    const Ini<Stdcom>& d = *f.cal.d;
    const struct
    {
        int group;
        bool sorted;
        const char* caption;
        std::vector<std::string> names;
    } cases[] = {
        {-1, false, "Options", {"Zeta#0", "alpha#1", "Beta#2", "Output 3#3"}},
        {-1, true, "Options", {"alpha#1", "Beta#2", "Output 3#3", "Zeta#0"}},
        {0, false, "Options - Engine", {"Zeta#0", "Beta#2"}},
        {1, true, "Options - Outputs", {"alpha#1", "Output 3#3"}},
        // A region the definition lacks (a template of another definition): nothing.
        {7, true, "Options", {}},
    };
    for (const auto& c : cases) {
        const auto rows = BuildOptionRows(d, c.group, c.sorted);
        EXPECT_EQ(rows.caption, c.caption) << c.group;
        EXPECT_EQ(Names(rows), c.names) << c.group << " " << c.sorted;
    }
}

TEST(OptionRows, UserNameIsWhatRowShowsAndSortsBy)
{
    TwoRegions f;
    const std::map<std::string, std::string> user = {{"Output 3", "Fan"}};
    // An empty answer means there is no user name, and the row keeps the definition's.
    const auto rows = BuildOptionRows(*f.cal.d, -1, true, [&](const std::string& name) {
        const auto it = user.find(name);
        return it == user.end() ? std::string() : it->second;
    });
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"alpha#1", "Beta#2", "Fan#3", "Zeta#0"}));
}

TEST(OptionRows, EditorKindByFirstTestThatHolds)
{
    writes::Calibration cal;
    auto& numeric = cal.AddOption("n", fixture::Byte(0, 1));
    auto& bit = cal.AddOption("b", fixture::Byte(0, 2), 0x04);
    auto listed = fixture::Item("e", fixture::Byte(0, 3));
    listed.OptionListIndex = 0;
    auto& enumerated = cal.AddOption(std::make_unique<Option<Stdcom>>(listed));
    // The definition must own the list before the option points to it: the move empties the local
    // pointer, so the address is fetched back with GetOptionList(0).
    auto list = std::make_unique<OptionList>();
    list->Add("A", 0);
    cal.d->SetOptionListCount(1);
    cal.d->SetOptionList(0, std::move(list));
    enumerated.SetOptionList(cal.d->GetOptionList(0));
    auto channel = fixture::Item("c", fixture::Word(0, 4));
    channel.ParamCode = 1;
    channel.BitField = 1;
    channel.Mask = 0x01; // the channel mark decides before the single bit
    auto& selector = cal.AddOption(std::make_unique<Option<Stdcom>>(channel));
    auto hex = fixture::Item("h", fixture::Word(0, 6));
    hex.DisplayBase = 1;
    auto& hexOption = cal.AddOption(std::make_unique<Option<Stdcom>>(hex));

    using qyr::setup::OptionKind;
    EXPECT_EQ(qyr::setup::OptionKindOf(numeric), OptionKind::Numeric);
    EXPECT_EQ(qyr::setup::OptionKindOf(bit), OptionKind::OnOff);
    EXPECT_EQ(qyr::setup::OptionKindOf(enumerated), OptionKind::Enumerated);
    EXPECT_EQ(qyr::setup::OptionKindOf(selector), OptionKind::Channel);
    EXPECT_TRUE(qyr::setup::EditsInHex(hexOption));
    EXPECT_FALSE(qyr::setup::EditsInHex(numeric));
}

TEST(OptionRows, LayoutScalesWithWidth)
{
    const auto layout = qyr::setup::LayoutForWidth(600, 0);
    EXPECT_EQ(layout.rowHeight, 40);
    EXPECT_EQ(layout.nameWidth, 240);
    EXPECT_EQ(layout.unitsWidth, 78);
    EXPECT_EQ(layout.fontHeight, 38);
    // The value column takes what is left, here 274.
    EXPECT_EQ(layout.valueWidth, 600 - 240 - 78 - 8);
    // The scroll bar's width comes off before the columns are shared out.
    EXPECT_EQ(qyr::setup::LayoutForWidth(620, 20).nameWidth, 240);
}

TEST(OptionRows, FittedTextShrinksOneUnitAtATimeNotBelowSeven)
{
    // A fake measurer: 10 characters, each as wide as half the font height.
    const auto width = [](int height) { return 10 * height / 2; };
    int measured = 0;
    const auto counting = [&](int height) {
        ++measured;
        return width(height);
    };
    EXPECT_EQ(qyr::setup::FittedFontHeight(38, 400, counting), 38); // fits at once
    EXPECT_EQ(measured, 1);
    // Height 21 measures 105 and is refused; 20 measures exactly the 100 allowed.
    EXPECT_EQ(qyr::setup::FittedFontHeight(38, 104, width), 20); // 100 <= 104 - 4
    // Height 7 still measures 35 against the 6 allowed: the floor wins over the fit.
    EXPECT_EQ(qyr::setup::FittedFontHeight(38, 10, width), 7);   // never below 7
}

TEST(OptionRows, ChannelTextNamesParameterOrShowsHexCode)
{
    writes::Calibration cal;
    ParamConst<Stdcom> p;
    p.Com = fixture::Item("RPM", fixture::Byte(0x20, 0x34));
    cal.d->SetParamCount(1);
    cal.d->SetParam(0, std::make_unique<Param<Stdcom>>(p));
    // Taken from ParamCode() instead of written out, so the test doesn't depend on how a code is
    // built.
    const int code = qyr::setup::ParamCode(*cal.d->GetParam(0));
    EXPECT_EQ(qyr::setup::ChannelText(*cal.d, code), "RPM");
    EXPECT_EQ(qyr::setup::ChannelText(*cal.d, 0x1234), "0x1234");
    EXPECT_EQ(qyr::setup::ChannelText(*cal.d, 0x12), "0x0012");
    const auto entries = qyr::setup::ChannelEntries(*cal.d);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "------");
    EXPECT_EQ(entries[0].code, 0);
    EXPECT_EQ(entries[1].code, code);
}

TEST(OptionRows, PrintPlanOverPagesAndMetrics)
{
    qyr::setup::OptionPrintMetrics m;
    m.pageWidth = 2400;
    m.pageHeight = 3300;
    m.nameWidth = m.valueWidth = 240;
    m.unitsWidth = 100;
    m.gapWidth = 120;
    m.spaceWidth = 20;
    m.marginWidth = 60;
    m.textHeight = 40;
    m.dpiY = 300;
    const struct
    {
        int width, height, textHeight, rows;
        int blocks, lineHeight, rowsPerPage, pages;
        // The rows of the last page are shared among the blocks, each filled downwards. With 250
        // rows the third page holds 240 to 249, four lines to a block: 240-243, 244-247, 248-249.
        // Row 249 is thus the second line of the third block, at x = 60 + 2 * 740 = 1540 and y =
        // 350 + 70 = 420.
        qyr::setup::OptionPrintSpot first, last; // of the last page
    } cases[] = {
        // B = 620, C = (2400 - 120 - 621) / 740 + 1 = 3, L = 70, H = 47, P = 120.
        {2400, 3300, 40, 250, 3, 70, 120, 3, {240, 60, 350}, {249, 1540, 420}},
        {2400, 3300, 40, 120, 3, 70, 120, 1, {0, 60, 350}, {119, 1540, 39 * 70 + 350}},
        {2400, 3300, 60, 1, 3, 90, 3 * 29, 1, {0, 60, 450}, {0, 60, 450}},
        // Narrower than a block: still one block; lower than the headings: one line a page.
        {300, 100, 40, 3, 1, 70, 1, 3, {2, 60, 350}, {2, 60, 350}},
        {0, 0, 0, 5, 1, 30, 1, 5, {4, 60, 150}, {4, 60, 150}},
    };
    for (const auto& c : cases) {
        m.pageWidth = c.width;
        m.pageHeight = c.height;
        m.textHeight = c.textHeight;
        const auto plan = qyr::setup::PlanOptionPrint(m, c.rows);
        EXPECT_EQ(plan.blocks, c.blocks) << c.width;
        EXPECT_EQ(plan.lineHeight, c.lineHeight) << c.width;
        // Seven lines of the page hold no rows: 47 lines give 3 * 40 = 120. A page of one line
        // would come out negative, so a block keeps at least one row.
        EXPECT_EQ(plan.rowsPerPage, c.rowsPerPage) << c.width;
        // Asserted, not just expected: pages - 1 picks the page asked for next, and front() and
        // back() need a spot on it.
        ASSERT_EQ(plan.pages, c.pages) << c.width;
        const auto spots = qyr::setup::OptionPrintSpots(m, plan, c.rows, plan.pages - 1);
        ASSERT_FALSE(spots.empty());
        EXPECT_EQ(spots.front().row, c.first.row);
        EXPECT_EQ(spots.front().x, c.first.x);
        EXPECT_EQ(spots.front().y, c.first.y);
        EXPECT_EQ(spots.back().row, c.last.row) << c.width;
        EXPECT_EQ(spots.back().x, c.last.x) << c.width;
        EXPECT_EQ(spots.back().y, c.last.y) << c.width;
    }
    // No rows: one page of headings, no row spots.
    m.pageWidth = 2400;
    // Just the page size is set back; textHeight is still 0 from the last case.
    m.pageHeight = 3300;
    const auto empty = qyr::setup::PlanOptionPrint(m, 0);
    EXPECT_EQ(empty.pages, 1);
    EXPECT_TRUE(qyr::setup::OptionPrintSpots(m, empty, 0, 0).empty());
}
