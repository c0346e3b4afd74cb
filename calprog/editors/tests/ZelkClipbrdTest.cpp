#include "calprog/editors/ZelkClipbrd.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <optional>
#include <string>
#include <vector>

using namespace qyr::editors;

namespace {

// The clipboard as plain text held in the test.
struct TextClipboard : ClipboardTextPort
{
    // Keeps a reference, not a copy: the string must outlive this port, and a change the test
    // makes to it is what the next Text() returns.
    TextClipboard(std::optional<std::string>& text, char separator)
        : text(text), separator(separator)
    {}
    void SetText(const std::string& t) override { text = t; }
    std::optional<std::string> Text() const override { return text; }
    char DecimalSeparator() const override { return separator; }
    std::optional<std::string>& text;
    char separator;
};

// Joins a grid to the text its port refers to. The text is declared before the grid, so it is
// constructed first and destroyed last, and the port's reference holds for the grid's whole life.
struct Clipboard
{
    explicit Clipboard(char separator = '.')
        : grid(std::make_unique<TextClipboard>(text, separator))
    {}
    std::optional<std::string> text;
    ZelkClipbrd grid;
};

// Flattens the source row by row, row 0 first, the same order SetData takes. GetSource takes the
// column before the row.
std::vector<double> Source(const ZelkClipbrd& c)
{
    std::vector<double> values;
    for (uint32_t r = 0; r < c.SourceRows(); ++r)
        for (uint32_t col = 0; col < c.SourceColumns(); ++col)
            values.push_back(c.GetSource(col, r));
    return values;
}

} // namespace

TEST(ZelkClipbrd, WritesTheHighestRowFirstAndReadsItBack)
{
    Clipboard c;
    const double values[] = {1, 2, 3, 4}; // row 0 = (1, 2), row 1 = (3, 4)
    ASSERT_TRUE(c.grid.SetData(values, 2, 2));
    ASSERT_TRUE(c.grid.CopyToClipboard());
    EXPECT_EQ(c.text, "3\t4\r\n1\t2");

    // A 1 x 1 source first, so the 2 x 2 size checked below can come only from the read.
    c.grid.SetData(values, 1, 1); // replaced by the read
    ASSERT_TRUE(c.grid.ReadClipboard());
    EXPECT_EQ(c.grid.SourceColumns(), 2u);
    EXPECT_EQ(c.grid.SourceRows(), 2u);
    EXPECT_EQ(Source(c.grid), (std::vector<double>{1, 2, 3, 4}));

    // Written again, the same bytes.
    ASSERT_TRUE(c.grid.CopyToClipboard());
    EXPECT_EQ(c.text, "3\t4\r\n1\t2");
}

TEST(ZelkClipbrd, ReadsOnlyWholeGridsOfNumbers)
{
    const struct
    {
        std::string text;
        bool read;
        uint32_t columns, rows;
        std::vector<double> values; // row 0 first
    } cases[] = {
        {"1.5", true, 1, 1, {1.5}},
        {"1\t2\n3\t4", true, 2, 2, {3, 4, 1, 2}},       // LF only, as Linux programs write
        {"1\t2\r\n3\t4\r\n", true, 2, 2, {3, 4, 1, 2}}, // a final line end adds no row
        {"7 \t-8\x01\r\n1E-6\t+2.50  ", true, 2, 2, {1e-6, 2.5, 7, -8}}, // trailing junk goes
        {"5\n6\n", true, 1, 2, {6, 5}},
        {"1\t2\r\n3\r\n", false, 0, 0, {}},     // a short line
        {"1\n2\t3", false, 0, 0, {}},           // one-cell lines first: still unequal
        {"1\tabc", false, 0, 0, {}},            // a stray word
        {"rpm\tload\r\n1\t2", false, 0, 0, {}}, // a header line
        {"", false, 0, 0, {}},                  // empty text
        {"\n", false, 0, 0, {}},
        {"1\t\t2", false, 0, 0, {}}, // an empty cell
        {"1,5", false, 0, 0, {}},    // not the user's separator
        {"1e999", false, 0, 0, {}},  // beyond a double
        {"1\r2", false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        Clipboard clip;
        // An old source of one cell shows that a refused read also drops what was there: the size
        // must fall to 0 x 0, not stay 1 x 1.
        const double old[] = {9};
        clip.grid.SetData(old, 1, 1);
        clip.text = c.text;
        EXPECT_EQ(clip.grid.ReadClipboard(), c.read) << c.text;
        EXPECT_EQ(clip.grid.HasSource(), c.read) << c.text;
        EXPECT_EQ(clip.grid.SourceColumns(), c.columns) << c.text;
        EXPECT_EQ(clip.grid.SourceRows(), c.rows) << c.text;
        EXPECT_EQ(Source(clip.grid), c.values) << c.text;
    }
}

TEST(ZelkClipbrd, ReadClipboard_FailsWithoutTextAndOnLongText)
{
    Clipboard c;
    c.text = std::nullopt;
    EXPECT_FALSE(c.grid.ReadClipboard());

    // 8998 characters are read, 8999 are not.
    std::string text;
    // The text grows through odd lengths, 1, 3, 5 and so on, and stops at 8999. Cutting it to 8998
    // takes off the last digit and leaves a tab at the end, which would be an empty cell, so a 2
    // replaces it and the last cell reads 12.
    while (text.size() < 8998)
        text += text.empty() ? "1" : "\t1";
    text.resize(8998);
    if (text.back() == '\t')
        text.back() = '2';
    c.text = text;
    EXPECT_TRUE(c.grid.ReadClipboard());
    // The added digit makes the last cell 123, still a valid number, so the length alone is what
    // refuses this text.
    c.text = text + "3";
    EXPECT_FALSE(c.grid.ReadClipboard());
    EXPECT_FALSE(c.grid.HasSource());
    EXPECT_FALSE(c.grid.Resample(2, 2)); // nothing to resample after a failed read
}

TEST(ZelkClipbrd, WritesNumbersInTheGeneralForm)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {0.000001, "1E-6"},
        {1.0 / 3, "0.333333333333333"},
        {0, "0"},
        {-2.5, "-2.5"},
        {100, "100"},
        {0.00001, "0.00001"},
        {0.0000125, "0.0000125"},
        {0.0000099, "9.9E-6"},
        {123456789012345, "123456789012345"},
        {1e15, "1E15"},
        {-1.5e20, "-1.5E20"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {DBL_MAX, "1.7976931348623157E308"}, // 15 digits would round beyond a double
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeneralNumberText(c.value), c.text) << c.value;
        // Compared with the number in the text, not with the value written: 15 digits of 1/3 do
        // not read back as the same double.
        EXPECT_EQ(ParseGeneralNumber(c.text), std::stod(c.text)) << c.text;
    }
}

TEST(ZelkClipbrd, UsesTheUsersDecimalSeparatorBothWays)
{
    Clipboard c(',');
    const double values[] = {1.5, -0.25};
    c.grid.SetData(values, 2, 1);
    ASSERT_TRUE(c.grid.CopyToClipboard());
    EXPECT_EQ(c.text, "1,5\t-0,25");
    ASSERT_TRUE(c.grid.ReadClipboard());
    EXPECT_EQ(Source(c.grid), (std::vector<double>{1.5, -0.25}));
    // With a comma as separator the point is refused, just as 1,5 is refused where the separator
    // is a point.
    c.text = "1.5";
    EXPECT_FALSE(c.grid.ReadClipboard());

    // The separator is the one given, never the C library's locale (Qt sets it from the
    // environment at start).
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(GeneralNumberText(0.5), "0.5");
    EXPECT_EQ(ParseGeneralNumber("0.5"), 0.5);
    EXPECT_EQ(GeneralNumberText(0.5, ','), "0,5");
    // Restored before the skip below, which leaves the test at once and would otherwise pass the
    // locale on to later tests.
    std::setlocale(LC_ALL, before.c_str());
    if (!switched)
        GTEST_SKIP() << "no comma locale installed";
}

TEST(ZelkClipbrd, ResamplesBilinearlyKeepingTheCorners)
{
    ZelkClipbrd grid;
    EXPECT_FALSE(grid.Resample(2, 2)); // no source yet
    EXPECT_EQ(grid.GetResampled(0, 0), 0);

    const double ends[] = {0, 10};
    grid.SetData(ends, 2, 1);
    // Five cells across two values step by (2 - 1) / (5 - 1) = 0.25 of a source cell, so cell 3
    // lies at 0.75 and gives 7.5.
    ASSERT_TRUE(grid.Resample(5, 1));
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(grid.GetResampled(i, 0), 2.5 * i);
    // A single target cell has no span to divide; it takes the first source value.
    ASSERT_TRUE(grid.Resample(1, 1));
    EXPECT_EQ(grid.GetResampled(0, 0), 0);

    const double corners[] = {1, 2, 7, 20};
    grid.SetData(corners, 2, 2);
    ASSERT_TRUE(grid.Resample(3, 3));
    // The middle of 3 x 3 lies half way in both directions, so the four corners weigh the same: 30
    // / 4 = 7.5.
    EXPECT_DOUBLE_EQ(grid.GetResampled(1, 1), (1 + 2 + 7 + 20) / 4.0);
    EXPECT_EQ(grid.GetResampled(0, 0), 1);
    EXPECT_EQ(grid.GetResampled(2, 0), 2);
    EXPECT_EQ(grid.GetResampled(0, 2), 7);
    EXPECT_EQ(grid.GetResampled(2, 2), 20);
    EXPECT_DOUBLE_EQ(grid.GetResampled(1, 0), 1.5);

    // Steps that do not divide evenly still end exactly on the last source values.
    const double row[] = {0, 1, 4, 9, 16, 25, 36};
    grid.SetData(row, 7, 1);
    // The step here is 6 / 9, which a double cannot hold exactly, yet the last cell must equal 36
    // without tolerance.
    ASSERT_TRUE(grid.Resample(10, 1));
    EXPECT_EQ(grid.GetResampled(9, 0), 36);
    EXPECT_EQ(grid.GetResampled(0, 0), 0);

    // A single source column repeats across.
    const double column[] = {3, 5};
    grid.SetData(column, 1, 2);
    ASSERT_TRUE(grid.Resample(3, 2));
    EXPECT_EQ(grid.GetResampled(2, 0), 3);
    EXPECT_EQ(grid.GetResampled(1, 1), 5);

    EXPECT_EQ(grid.GetResampled(3, 0), 0); // outside
    EXPECT_EQ(grid.GetResampled(0, 2), 0);
}

TEST(ZelkClipbrd, SettersTouchOnlyCellsInsideTheGrid)
{
    ZelkClipbrd grid;
    grid.SetSource(0, 0, 1); // no grid: nothing
    EXPECT_FALSE(grid.HasSource());
    EXPECT_FALSE(grid.CopyToClipboard()); // neither grid nor clipboard

    const double values[] = {1, 2};
    grid.SetData(values, 2, 1);
    grid.SetSource(1, 0, 7);
    grid.SetSource(2, 0, 8);
    grid.SetSource(0, 1, 8);
    EXPECT_EQ(grid.GetSource(1, 0), 7);
    EXPECT_EQ(grid.GetSource(2, 0), 0);
    // The same size gives the source back, 1 and 7, so the 4 read below comes from SetResampled.
    grid.Resample(2, 1);
    grid.SetResampled(0, 0, 4);
    grid.SetResampled(5, 5, 4);
    EXPECT_EQ(grid.GetResampled(0, 0), 4);
    // This time there is a source, so the missing clipboard alone makes the copy fail.
    EXPECT_FALSE(grid.CopyToClipboard()); // no clipboard to write to
}
