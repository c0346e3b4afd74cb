#include "logprog/model/CsvImport.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
namespace di = dataitems;

CsvImportOptions Options(ImportKind kind = ImportKind::Integer, bool labels = true,
                         int32_t startRow = 1)
{
    CsvImportOptions options;
    options.kind = kind;
    options.labelRow = labels;
    options.startRow = startRow;
    return options;
}

TEST(CsvImport, FieldsAndColumns)
{
    EXPECT_EQ(SeparatorOf("a\tb,c"), ',');
    EXPECT_EQ(SeparatorOf("a\tb"), '\t');
    const struct
    {
        const char* row;
        int32_t columns;
    } counts[] = {{"t,a,b", 3}, {"t,a,b,", 3}, {"t,a,b, ", 4}, {"t", 1}, {"", 0}, {",", 1}};
    for (const auto& c : counts)
        EXPECT_EQ(CountColumns(c.row, ','), c.columns) << c.row;
    EXPECT_EQ(GetField("0,5,6", ',', 0), "0");
    EXPECT_EQ(GetField("0,5,6", ',', 2), "6");
    EXPECT_EQ(GetField("0,5,", ',', 2), "");
    // A row with fewer fields has none past its last, not its last again.
    EXPECT_EQ(GetField("0,5", ',', 1), "5");
    EXPECT_EQ(GetField("0,5", ',', 2), std::nullopt);
    EXPECT_EQ(GetField("0,5", ',', 4), std::nullopt);
}

// The parser table: each text parsed with its options, then checked.
TEST(CsvImport, ParsesByTheRules)
{
    const struct
    {
        const char* what;
        std::string text;
        CsvImportOptions options;
        std::function<void(const CsvImport&)> check;
    } cases[] = {
        {"trailing comma on every row", "Time,A,B,\n0,1,2,\n0.01,3,4,\n", Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ColumnCount(), 3);
             EXPECT_EQ(c.ChannelNames(), (std::vector<std::string>{"A", "B"}));
             EXPECT_EQ(c.RowRaw(1), (std::vector<uint16_t>{2, 4}));
         }},
        // A label row ending in a separator: an empty last label where the rows hold a value
        // under it, only a trailing separator where they do not.
        {"an empty last label", "Time,,Chan 2,x,\n0,1,2,3,4\n0.1,5,6,7,8\n", Options(),
         [](const CsvImport& c) {
             ASSERT_EQ(c.ColumnCount(), 5);
             EXPECT_EQ(c.ChannelNames(),
                       (std::vector<std::string>{"Chan 1", "Chan 2", "x", "Chan 4"}));
             EXPECT_EQ(c.RowRaw(3), (std::vector<uint16_t>{4, 8}));
         }},
        {"an empty last label, start row 2 and a blank line", "notes\nTime\tA\t\n\n0\t1\t2\n",
         Options(ImportKind::Float, true, 2),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ChannelNames(), (std::vector<std::string>{"A", "Chan 2"}));
             EXPECT_EQ(c.RowCount(), 1u);
         }},
        {"a trailing separator on the labels only", "Time,A,B,\n0,1,2\n0.01,3,4,\n", Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ColumnCount(), 3);
             EXPECT_EQ(c.ChannelNames(), (std::vector<std::string>{"A", "B"}));
             EXPECT_EQ(c.RowRaw(1), (std::vector<uint16_t>{2, 4}));
         }},
        // Under a label row's last separator the first row has no value, later rows do: the
        // column is kept from there, its first value standing for the rows before.
        {"a column that starts late", "Time,a,b,\n0.00,0,1\n0.1,1,2,3\n0.2,2,3,4\n", Options(),
         [](const CsvImport& c) {
             ASSERT_EQ(c.ColumnCount(), 4);
             EXPECT_EQ(c.ChannelNames(), (std::vector<std::string>{"a", "b", "Chan 3"}));
             EXPECT_EQ(c.RowRaw(2), (std::vector<uint16_t>{3, 3, 4}));
             EXPECT_EQ(c.RowRaw(1), (std::vector<uint16_t>{1, 2, 3}));
             EXPECT_EQ(c.Notice(), "Line 3, column 4: the first value of \"Chan 3\", which the "
                                   "rows before leave empty; it stands for the 1 row before it");
         }},
        {"a float column that starts late after rows ending in a separator",
         "Time\tA\t\n0\t1\t\n\n0.1\t2\t\n0.2\t3\t-7.5\n0.3\t4\t8\n", Options(ImportKind::Float),
         [](const CsvImport& c) {
             ASSERT_EQ(c.ColumnCount(), 3);
             EXPECT_EQ(c.ChannelNames(), (std::vector<std::string>{"A", "Chan 2"}));
             EXPECT_EQ(c.Scale(1).minimum, -7.5);
             EXPECT_EQ(c.Scale(1).maximum, 8);
             EXPECT_EQ(c.RowRaw(1), (std::vector<uint16_t>{0, 0, 0, 65535}));
             EXPECT_EQ(c.Notice(), "Line 5, column 3: the first value of \"Chan 2\", which the "
                                   "rows before leave empty; it stands for the 2 rows before it");
         }},
        // Without a slot in the label row, values past its columns cannot be a column: they are
        // left out, and said to be, with the first row and column.
        {"values past the columns", "Time,A\n0,1\n0.1,2,,9\n0.2,3,5\n", Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ColumnCount(), 2);
             EXPECT_EQ(c.RowRaw(0), (std::vector<uint16_t>{1, 2, 3}));
             EXPECT_EQ(c.Notice(), "Line 3, column 4: values past the table's 2 columns are left "
                                   "out");
         }},
        {"no label option", "0,1,2\r\n0.01,3,4\r\n", Options(ImportKind::Integer, false),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ChannelNames(), (std::vector<std::string>{"Chan 1", "Chan 2"}));
             EXPECT_EQ(c.RowCount(), 2u);
             EXPECT_EQ(c.RowRaw(0), (std::vector<uint16_t>{1, 3}));
         }},
        {"TAB-separated", "Time\tRPM\n0\t1000\n0.5\t2000\n", Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.Separator(), '\t');
             EXPECT_EQ(c.ChannelNames(), std::vector<std::string>{"RPM"});
             EXPECT_EQ(c.RowRaw(0), (std::vector<uint16_t>{1000, 2000}));
         }},
        {"the last line cut short is left out", "Time,A,B,C\n0,5,6,7\n0.1,5\n", Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.RowCount(), 1u);
             EXPECT_EQ(c.RowRaw(2), std::vector<uint16_t>{7});
             EXPECT_EQ(c.Notice(), "Line 3: 2 fields where the table has 4 columns: the last "
                                   "line, cut short, is left out");
         }},
        {"start row 3, blanks around numbers", "header\nnotes\nTime, A ,B\n 0 , 7,+8\n\n1,1,1\n",
         Options(ImportKind::Integer, true, 3),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ChannelNames(), (std::vector<std::string>{"A", "B"}));
             EXPECT_EQ(c.RowRaw(1), (std::vector<uint16_t>{8, 1}));
             EXPECT_EQ(c.TimesMs(), (std::vector<int64_t>{0, 1000}));
         }},
        {"repeated and empty names", "Time,A,A,,A\n0,1,2,3,4\n", Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ChannelNames(),
                       (std::vector<std::string>{"A", "A (2)", "Chan 3", "A (3)"}));
         }},
        // A name given to another column already, by its label or as a repeat, is passed over.
        {"repeats meeting labels of their form",
         "Time,A,A (2),A,A,A (2),Chan 7, \n0,1,2,3,4,5,6,7\n", Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.ChannelNames(),
                       (std::vector<std::string>{"A", "A (2)", "A (3)", "A (4)", "A (2) (2)",
                                                 "Chan 7", "Chan 7 (2)"}));
         }},
        {"times rounded to ms", "0.0004,1\n0.0126,1\n1.99951,1\n",
         Options(ImportKind::Integer, false),
         [](const CsvImport& c) {
             EXPECT_EQ(c.TimesMs(), (std::vector<int64_t>{0, 13, 2000}));
             EXPECT_EQ(c.SmallestStepMs(), 13);
             EXPECT_EQ(c.RunTime(), 2000);
         }},
        {"float column constant 7.5", "Time,X,Y\n0,7.5,1e3\n0.1,7.5,-2.5\n",
         Options(ImportKind::Float),
         [](const CsvImport& c) {
             EXPECT_EQ(c.Scale(0).minimum, 6.5);
             EXPECT_EQ(c.Scale(0).maximum, 8.5);
             EXPECT_EQ(c.RowRaw(0), (std::vector<uint16_t>{32768, 32768}));
             EXPECT_EQ(c.Scale(1).minimum, -2.5);
             EXPECT_EQ(c.Scale(1).maximum, 1000);
             EXPECT_DOUBLE_EQ(c.Scale(1).gain, 1002.5 / 65535);
             EXPECT_EQ(c.RowRaw(1), (std::vector<uint16_t>{65535, 0}));
         }},
        {"integers outside 0 to 65535", "Time,A,B,C\n0,70000,1,2\n0.1,-1,1,3\n0.2,5,1,99999\n",
         Options(),
         [](const CsvImport& c) {
             EXPECT_EQ(c.OutsideCount(), 3);
             EXPECT_EQ(c.OutsideColumns(), (std::vector<std::string>{"A", "C"}));
             EXPECT_EQ(c.OutsideQuestion(),
                       "3 values in A, C are outside 0 to 65535. Import them clamped, or "
                       "cancel and use Float Import?");
             EXPECT_EQ(c.RowRaw(0), (std::vector<uint16_t>{65535, 0, 5}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CsvImport csv;
        csv.SetText(c.text);
        ASSERT_TRUE(csv.Parse(c.options)) << csv.Error();
        c.check(csv);
    }
}

TEST(CsvImport, RefusesWithTheLineAndColumn)
{
    const struct
    {
        std::string text;
        CsvImportOptions options;
        const char* error;
    } cases[] = {
        {"Time,A,B\n0,1,2\n0.1,1,2\n0.2,1,2\n0.3,1.2.3,2\n", Options(ImportKind::Float),
         "Line 5, column 2: '1.2.3' is not a number"},
        // A number Integer Import does not read is named as one, with the choice that reads it.
        {"Time,A\n0,1\n0.1,1.5\n", Options(),
         "Line 3, column 2: '1.5' is a number with a point or an exponent, and Integer Import "
         "reads whole numbers only: choose Float Import to import this table"},
        {"Time,A,B,C,D\n0.00,3000,63,3,1.0000\n", Options(),
         "Line 2, column 5: '1.0000' is a number with a point or an exponent, and Integer "
         "Import reads whole numbers only: choose Float Import to import this table"},
        {"Time,A\n0,99999999999999999999\n", Options(),
         "Line 2, column 2: '99999999999999999999' is a number too large for Integer Import: "
         "choose Float Import to import this table"},
        {"Time,A\nzero,1\n", Options(), "Line 2, column 1: 'zero' is not a number"},
        {"Time,A\n0,nan\n", Options(ImportKind::Float), "Line 2, column 2: 'nan' is not a number"},
        // An empty field takes its column's value; a column with none has nothing to give.
        {"Time,A\n0,\n", Options(),
         "Line 2, column 2: '' is not a number, and no row holds a number in this column"},
        {"Time,A,B\n0,1,\n0.1,2, \n0.2,3,\"\"\n", Options(ImportKind::Float),
         "Line 2, column 3: '' is not a number, and no row holds a number in this column"},
        // Text where a number belongs, quoted or not, a separator inside the quotes or not.
        {"Time,A,B\n0,1,2\n0.1,\"105,5\",3\n", Options(ImportKind::Float),
         "Line 3, column 2: '105,5' is not a number"},
        {"Time,A,B\n0,1,\n0.1,2,ERR\n0.2,3,4\n", Options(),
         "Line 3, column 3: 'ERR' is not a number"},
        // A last line that ends before the unnamed column is whole in the named ones.
        {"Time,A,\n0,1,5\n0.1,x\n", Options(), "Line 3, column 2: 'x' is not a number"},
        {"0,1\n0.02,1\n0.01,1\n", Options(ImportKind::Integer, false),
         "Line 3: time goes backwards"},
        {"Time,A\n", Options(), "No data rows to import"},
        {"Time,A\n\n\n", Options(), "No data rows to import"},
        {"Time\n0\n", Options(), "No channels to import"},
        {"Time,A\n", Options(ImportKind::Integer, true, 5), "No channels to import"},
        {"Time,A\n3e9,1\n", Options(), "Line 2: time out of range"},
    };
    for (const auto& c : cases) {
        CsvImport csv;
        csv.SetText(c.text);
        EXPECT_FALSE(csv.Parse(c.options)) << c.text;
        EXPECT_EQ(csv.Error(), c.error) << c.text;
    }
}

// Quoted fields are read as the common writers of tables put them, in the label row and in the
// data: separators inside the quotes are text, a doubled quote is a quote.
TEST(CsvImport, ReadsQuotedFields)
{
    EXPECT_EQ(SeparatorOf("Time\t\"Speed, front\"\tB"), '\t');
    EXPECT_EQ(SeparatorOf("Time\t\"Speed, front\"\tB,C"), ',');
    EXPECT_EQ(SeparatorOf("Time,\"Speed\tfront\""), ',');
    EXPECT_EQ(CountColumns("t,\"a,b\",c", ','), 3);
    EXPECT_EQ(CountColumns("t,\"a,b\",\"\"", ','), 3);
    EXPECT_EQ(CountColumns("t,\"a,b\",", ','), 2);
    EXPECT_EQ(GetField("0,\"5,5\",\"say \"\"hi\"\"\",6", ',', 1), "5,5");
    EXPECT_EQ(GetField("0,\"5,5\",\"say \"\"hi\"\"\",6", ',', 2), "say \"hi\"");
    EXPECT_EQ(GetField("0,\"5,5\",\"say \"\"hi\"\"\",6", ',', 3), "6");
    EXPECT_EQ(GetField("0,\"5,5\",6", ',', 3), std::nullopt);
    // A quote inside a field that does not start with one is text.
    EXPECT_EQ(GetField("0,12\" wheel,6", ',', 1), "12\" wheel");
    EXPECT_EQ(GetField("0, \"open", ',', 1), "open");

    const struct
    {
        const char* what;
        std::string text;
        CsvImportOptions options;
        std::vector<std::string> names;
        std::vector<std::vector<uint16_t>> columns;
    } cases[] = {
        {"labels holding separators and quotes",
         "Time,\"Speed, front\",\"Say \"\"hi\"\"\",Plain\n0,1,2,3\n0.1,4,5,6\n",
         Options(),
         {"Speed, front", "Say \"hi\"", "Plain"},
         {{1, 4}, {2, 5}, {3, 6}}},
        {"quoted numbers and times",
         "\"Time\",\"A\",\"B\"\n\"0\",\"1\", \"2\" \n\"0.1\",3,\"4\"\n",
         Options(),
         {"A", "B"},
         {{1, 3}, {2, 4}}},
        {"TABs with commas inside quotes",
         "Time\t\"a,b\"\tC\n0\t1\t2\n0.1\t3\t4\n",
         Options(),
         {"a,b", "C"},
         {{1, 3}, {2, 4}}},
        {"a quoted label over rows ending in the separator",
         "Time,\"A, left\",\n0,1,\n0.1,2,\n",
         Options(),
         {"A, left"},
         {{1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CsvImport csv;
        csv.SetText(c.text);
        ASSERT_TRUE(csv.Parse(c.options)) << csv.Error();
        EXPECT_EQ(csv.ChannelNames(), c.names);
        ASSERT_EQ(csv.ChannelNames().size(), c.columns.size());
        for (size_t k = 0; k < c.columns.size(); ++k)
            EXPECT_EQ(csv.RowRaw(k), c.columns[k]) << k;
        EXPECT_EQ(csv.Notice(), "");
    }
}

// An empty field takes the value before it in its column, or the first after it where the
// column starts empty, and the import says how many were filled and where the first lies. The
// column under the label row's last separator, which it leaves unnamed, is kept from its first
// value to the table's end (a sensor that starts late and stops early), and left out, with a
// word, when it holds a value that is not a number.
TEST(CsvImport, FillsEmptyFieldsFromTheirColumn)
{
    const std::string filled1 = ": an empty field, which takes the value before it in its column "
                                "(or the first after it, where the column starts empty); ";
    const auto filledAt = [&](int line, int column, int count) {
        return "Line " + std::to_string(line) + ", column " + std::to_string(column) + filled1 +
               std::to_string(count) +
               (count == 1 ? " field was filled so"
                           : " fields were "
                             "filled so");
    };
    const auto late = [](int line, int column, const char* name, int rows) {
        return "Line " + std::to_string(line) + ", column " + std::to_string(column) +
               ": the first value of \"" + name +
               "\", which the rows before leave empty; it stands for the " + std::to_string(rows) +
               (rows == 1 ? " row" : " rows") + " before it";
    };
    const auto leftOut = [](int line, int column, const char* field, const char* name) {
        return "Line " + std::to_string(line) + ", column " + std::to_string(column) + ": '" +
               field + "' is not a number: \"" + name +
               "\", the column the label row leaves unnamed, is left out";
    };
    const struct
    {
        const char* what;
        std::string text;
        CsvImportOptions options;
        std::vector<std::string> names;
        std::vector<std::vector<uint16_t>> columns;
        std::string notice;
    } cases[] = {
        {"a sensor that starts late and stops",
         "Time,A,\n0,1\n0.1,2,5\n0.2,3,6\n0.3,4\n0.4,5,\n",
         Options(),
         {"A", "Chan 2"},
         {{1, 2, 3, 4, 5}, {5, 5, 6, 6, 6}},
         late(3, 3, "Chan 2", 1) + "\n" + filledAt(5, 3, 2)},
        {"a late column whose first value is text",
         "Time,A,\n0,1\n0.1,2,ERR\n0.2,3,6\n",
         Options(),
         {"A"},
         {{1, 2, 3}},
         leftOut(3, 3, "ERR", "Chan 2")},
        {"a late column with text after its numbers",
         "Time,A,\n0,1\n0.1,2,70000\n0.2,3,x\n0.3,4\n",
         Options(),
         {"A"},
         {{1, 2, 3, 4}},
         leftOut(4, 3, "x", "Chan 2")},
        {"a late column whose first value is quoted",
         "Time,A,\n0,1\n0.1,2,\"7\"\n0.2,3,8\n",
         Options(),
         {"A", "Chan 2"},
         {{1, 2, 3}, {7, 7, 8}},
         late(3, 3, "Chan 2", 1)},
        {"a late column holding a quoted separator",
         "Time,A,\n0,1\n0.1,2,\"105,5\"\n0.2,3,8\n0.3,4,9\n",
         Options(ImportKind::Float),
         {"A"},
         {{0, 21845, 43690, 65535}},
         leftOut(3, 3, "105,5", "Chan 2")},
        {"an unnamed column from the first row, text later",
         "Time,A,\n0,1,5\n0.1,2,n/a\n",
         Options(),
         {"A"},
         {{1, 2}},
         leftOut(3, 3, "n/a", "Chan 2")},
        {"a named last column empty in the first row",
         "Time,A,B\n0,1,\n0.1,2,7\n0.2,3,8\n",
         Options(),
         {"A", "B"},
         {{1, 2, 3}, {7, 7, 8}},
         filledAt(2, 3, 1)},
        {"gaps blank, empty and quoted empty",
         "Time,A,B\n0,1,2\n0.1,,3\n0.2, ,4\n0.3,\"\",5\n"
         "0.4,9,6\n",
         Options(),
         {"A", "B"},
         {{1, 1, 1, 1, 9}, {2, 3, 4, 5, 6}},
         filledAt(3, 2, 3)},
        {"gaps in a float table, TAB-separated",
         "Time\tA\tB\n0\t\t2\n0.1\t1\t\n0.2\t3\t4\n",
         Options(ImportKind::Float),
         {"A", "B"},
         {{0, 0, 65535}, {0, 0, 65535}},
         filledAt(2, 2, 2)},
        {"the filled last line cut short is left out",
         "Time,A,B\n0,1,\n0.1,2,3\n0.2,,\n0.3,5\n",
         Options(),
         {"A", "B"},
         {{1, 2, 2}, {3, 3, 3}},
         filledAt(2, 3, 3) + "\nLine 5: 2 fields where the table has 3 columns: the last line, "
                             "cut short, is left out"},
        {"empty fields in the middle and at the end, integer",
         "Time,A,B\n0,,1\n0.5,2,\n",
         Options(),
         {"A", "B"},
         {{2, 2}, {1, 1}},
         filledAt(2, 2, 2)},
        // A last line that ends before the unnamed column right after a value there was cut
        // short; after the column ended, it is whole.
        {"a last line cut before the late column",
         "Time,A,\n0,1\n0.1,2,5\n0.2,3\n",
         Options(),
         {"A", "Chan 2"},
         {{1, 2}, {5, 5}},
         late(3, 3, "Chan 2", 1) + "\nLine 4: 2 fields where the table has 3 columns: the last "
                                   "line, cut short, is left out"},
        {"a last line after the late column ended",
         "Time,A,\n0,1\n0.1,2,5\n0.2,3,\n0.3,4\n",
         Options(),
         {"A", "Chan 2"},
         {{1, 2, 3, 4}, {5, 5, 5, 5}},
         late(3, 3, "Chan 2", 1) + "\n" + filledAt(4, 3, 2)},
        {"a blank under the last separator in the first row",
         "Time,A,\n0,1, \n0.1,2,6\n",
         Options(),
         {"A", "Chan 2"},
         {{1, 2}, {6, 6}},
         late(3, 3, "Chan 2", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CsvImport csv;
        csv.SetText(c.text);
        ASSERT_TRUE(csv.Parse(c.options)) << csv.Error();
        EXPECT_EQ(csv.ChannelNames(), c.names);
        ASSERT_EQ(csv.ChannelNames().size(), c.columns.size());
        for (size_t k = 0; k < c.columns.size(); ++k)
            EXPECT_EQ(csv.RowRaw(k), c.columns[k]) << k;
        EXPECT_EQ(csv.Notice(), c.notice);
        EXPECT_EQ(csv.OutsideCount(), 0);
        EXPECT_TRUE(csv.OutsideColumns().empty());
    }
}

// A generated table of table shapes: columns that start late, end early or have gaps, quoted
// labels and values, separators and doubled quotes inside quotes, empty first-row cells, text
// cells, short rows and last lines cut short. Each draw is written with what it must give (the
// values row by row, or a refusal), worked out apart from the import.
struct Shape
{
    std::string text;
    bool floats = false;
    // Refused when empty.
    std::vector<std::string> names;
    std::vector<std::vector<int>> values;
    bool refused = false;
};

Shape DrawShape(uint32_t seed)
{
    std::mt19937 rng(seed);
    const auto chance = [&](double q) {
        return std::uniform_real_distribution<double>(0, 1)(rng) < q;
    };
    const auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    Shape d;
    const char sep = chance(0.6) ? ',' : '\t';
    const std::string S(1, sep);
    d.floats = chance(0.5);
    const int n = pick(1, 4);
    const auto R = size_t(pick(3, 9));
    // A separator after the last label: the unnamed column a sensor that starts late fills.
    const bool slot = chance(0.5);
    std::string labels = chance(0.2) ? "\"Time\"" : "Time";
    for (int k = 0; k < n; ++k) {
        const std::string c = "C" + std::to_string(k);
        // A lone empty label leaves no channel column at all ("Time,").
        switch (n == 1 ? pick(0, 4) : pick(0, 5)) {
        case 0:
        case 1:
            labels += S + c;
            d.names.push_back(c);
            break;
        case 2:
            labels += S + "\"" + c + "\"";
            d.names.push_back(c);
            break;
        case 3: {
            const std::string inner = sep == '\t' && chance(0.5) ? "," : S;
            labels += S + "\"" + c + inner + " x\"";
            d.names.push_back(c + inner + " x");
            break;
        }
        case 4:
            labels += S + "\"" + c + " \"\"q\"\"\"";
            d.names.push_back(c + " \"q\"");
            break;
        default:
            labels += S;
            d.names.push_back("Chan " + std::to_string(k + 1));
            break;
        }
    }
    if (slot)
        labels += S;
    // Per cell: a value, Empty or Text; the unnamed column's cells may also be Missing.
    constexpr int Empty = -1, Text = -2;
    std::vector<std::vector<int>> cells(static_cast<size_t>(n), std::vector<int>(R));
    std::vector<std::vector<std::string>> written(static_cast<size_t>(n),
                                                  std::vector<std::string>(R));
    const bool gaps = chance(0.5);
    for (size_t k = 0; k < size_t(n); ++k) {
        const bool allEmpty = chance(0.03);
        for (size_t r = 0; r < R; ++r) {
            int v = pick(0, 1000);
            std::string w = std::to_string(v);
            if (allEmpty || (gaps && chance(0.2)) || (r == 0 && chance(0.15))) {
                v = Empty;
                const int e = pick(0, 2);
                w = e == 0 ? "" : e == 1 ? " " : "\"\"";
            } else if (chance(0.02)) {
                v = Text;
                w = chance(0.5) ? "x" : "\"1" + S + "5\"";
            } else if (chance(0.1)) {
                w = "\"" + w + "\"";
            }
            cells[k][r] = v;
            written[k][r] = w;
        }
    }
    // The unnamed column: values from row s to row e (not included), text maybe.
    size_t s = R, e = R;
    std::vector<int> slotCells(R, Empty);
    std::vector<std::string> slotWritten(R);
    std::vector<bool> slotMissing(R, false);
    bool slotText = false;
    if (slot) {
        if (chance(0.8)) {
            s = size_t(pick(0, int(R) - 1));
            e = chance(0.5) ? size_t(pick(int(s) + 1, int(R))) : R;
        }
        const int textAt = s < R && chance(0.3) ? pick(int(s), int(e) - 1) : -1;
        for (size_t r = 0; r < R; ++r) {
            if (r < s || r >= e) {
                slotMissing[r] = chance(0.5);
            } else if (int(r) == textAt) {
                slotText = true;
                const int kind = pick(0, 2);
                slotWritten[r] = kind == 0 ? "ERR" : kind == 1 ? "\"105" + S + "5\"" : "\"on\"";
            } else if (r == s || !chance(0.15)) {
                const int v = pick(0, 1000);
                slotCells[r] = v;
                slotWritten[r] = chance(0.15) ? "\"" + std::to_string(v) + "\"" : std::to_string(v);
            }
        }
    }
    // A last column of an empty label reads as the unnamed one: a row may end before it.
    const bool lastEmpty = !slot && d.names.back() == "Chan " + std::to_string(n);
    const int named = lastEmpty ? n - 1 : n;
    const bool trailing = !slot && !lastEmpty && chance(0.2);
    const int shortRow = chance(0.08) ? pick(0, int(R) - 2) : -1;
    const bool cutLast = chance(0.1);
    std::string text = labels + (chance(0.3) ? "\r\n" : "\n");
    for (size_t r = 0; r < R; ++r) {
        const std::string time = std::to_string(r) + ".1";
        std::string row = chance(0.1) ? "\"" + time + "\"" : time;
        const bool cut = int(r) == shortRow;
        for (size_t k = 0; k < size_t(cut ? named - 1 : n); ++k)
            row += S + written[k][r];
        if (!cut && slot && !slotMissing[r])
            row += S + slotWritten[r];
        if (trailing && !cut)
            row += S;
        text += row + "\n";
    }
    if (cutLast)
        text += std::to_string(R) + ".1\n";
    d.text = text;

    // What it must give. Text in a named column and a short row that is not the last are
    // refused.
    d.refused = shortRow >= 0;
    for (size_t k = 0; k < size_t(named); ++k) {
        for (size_t r = 0; r < R; ++r)
            d.refused = d.refused || cells[k][r] == Text;
    }
    // A last line lacking the unnamed column after a line with a value there is cut short.
    const size_t rows =
        !cutLast && slot && !slotText && slotMissing[R - 1] && slotCells[R - 2] >= 0 ? R - 1 : R;
    // A column's empty cells take the value before them, or the first after where it starts
    // empty; none when it holds no value.
    const auto fill = [&](std::vector<int> column) {
        column.resize(rows);
        const auto first = std::find_if(column.begin(), column.end(), [](int v) { return v >= 0; });
        if (first == column.end())
            return std::vector<int>();
        int last = *first;
        for (int& v : column) {
            if (v >= 0)
                last = v;
            v = last;
        }
        return column;
    };
    for (size_t k = 0; k < size_t(named) && !d.refused; ++k) {
        d.values.push_back(fill(cells[k]));
        d.refused = d.values.back().empty();
    }
    // The unnamed column (or the last of an empty label) is kept from its first value when it
    // holds no text.
    if (lastEmpty) {
        std::vector<int> column = cells[size_t(n - 1)];
        const auto first =
            std::find_if(column.begin(), column.end(), [](int v) { return v != -1; });
        if (first != column.end() && std::find(first, column.end(), Text) == column.end())
            d.values.push_back(fill(column));
        else
            d.names.pop_back();
    }
    if (slot && s < R && !slotText) {
        d.names.push_back("Chan " + std::to_string(n + 1));
        d.values.push_back(fill(slotCells));
    }
    if (d.refused) {
        d.names.clear();
        d.values.clear();
    }
    return d;
}

// Every draw gives what it must: the values row by row, or a refusal that names a line. The
// draws span every shape the last builds imported in part.
TEST(CsvImport, GeneratedShapesImportAsTheirValuesSay)
{
    int imported = 0;
    for (uint32_t seed = 1; seed <= 4000; ++seed) {
        const Shape d = DrawShape(seed);
        SCOPED_TRACE("draw " + std::to_string(seed) + (d.floats ? " (float)\n" : " (integer)\n") +
                     d.text);
        CsvImport csv;
        csv.SetText(d.text);
        const bool parsed = csv.Parse(Options(d.floats ? ImportKind::Float : ImportKind::Integer));
        ASSERT_EQ(parsed, !d.refused) << csv.Error();
        if (!parsed) {
            EXPECT_EQ(csv.Error().rfind("Line ", 0), 0u) << csv.Error();
            continue;
        }
        ++imported;
        ASSERT_EQ(csv.ChannelNames(), d.names);
        for (size_t c = 0; c < d.values.size(); ++c) {
            ASSERT_EQ(csv.RowRaw(c).size(), d.values[c].size()) << c;
            for (size_t r = 0; r < d.values[c].size(); ++r) {
                const double value =
                    d.floats ? csv.Scale(c).minimum + csv.RowRaw(c)[r] * csv.Scale(c).gain
                             : csv.RowRaw(c)[r];
                ASSERT_NEAR(value, d.values[c][r], d.floats ? csv.Scale(c).gain : 0)
                    << "column " << c << ", row " << r;
            }
        }
    }
    // Most draws import: the refusals are the few with text in a named column, a short row
    // or a column without a number.
    EXPECT_GT(imported, 2400);
}

// A row with fewer fields than the table's columns is refused by its line, as other malformed
// rows are, never filled from its last number; a table whose text this import cannot read as
// it stands (UTF-16, line ends of CR alone, fields separated by ';') is named as such, not by
// a symptom; a field a message quotes is cut to its start.
TEST(CsvImport, RefusesMalformedTablesByTheirCause)
{
    const std::string crLf = ": save the table with CR LF or LF line ends to import it";
    const std::string semicolons =
        ": the fields are separated by ';': save the table with commas or TABs between its "
        "fields (and points in its numbers) to import it";
    const std::string utf16 =
        "The table is UTF-16 text: save it as ANSI or UTF-8 text to import it";
    const auto wide = [](const std::string& text, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char ch : text)
            out += bigEndian ? std::string{'\0', ch} : std::string{ch, '\0'};
        return out;
    };
    const std::string huge(3 << 20, '7');
    const struct
    {
        const char* what;
        std::string text;
        CsvImportOptions options;
        std::string error;
    } cases[] = {
        {"a short row between whole ones", "Time,A,B,C\n0,1,2,3\n0.1,5\n0.2,1,2,3\n", Options(),
         "Line 3: 2 fields where the table has 4 columns"},
        {"a short row of reals", "Time,X,Y\n0,1.5,2\n0.1,2.5\n0.2,1,2\n",
         Options(ImportKind::Float), "Line 3: 2 fields where the table has 3 columns"},
        {"a short row whose time goes back", "Time,A,B\n0,1,2\n0.1,1,2\n0\n0.2,1,2\n", Options(),
         "Line 4: 1 field where the table has 3 columns"},
        {"a short row before blank lines and a row", "0,1,2\n0.1,3\n\n\n0.2,1,2\n",
         Options(ImportKind::Integer, false), "Line 2: 2 fields where the table has 3 columns"},
        {"CR line ends", "Time,A\r0,1\r0.1,2\r", Options(),
         "The table's lines end in CR alone" + crLf},
        {"CR line ends without labels", "0,1\r0.1,2\r", Options(ImportKind::Float, false),
         "The table's lines end in CR alone" + crLf},
        {"a CR line end among LF ones", "Time,A\r\n0,1\r\n0.1,2\r0.2,3\r\n", Options(),
         "Line 3: a line ending in CR alone runs into it, where the table's other lines end in "
         "LF" +
             crLf},
        {"a CR line end after the labels", "Time,A\r0,1\n0.1,2\n", Options(),
         "Line 1: a line ending in CR alone runs into it, where the table's other lines end in "
         "LF" +
             crLf},
        {"UTF-16 with its mark", wide("Time,A\r\n0,1\r\n", false, true), Options(), utf16},
        {"UTF-16, high byte first", wide("Time,A\r\n0,1\r\n", true, true), Options(), utf16},
        {"UTF-16 without a mark", wide("Time,A\n0,1\n", false, false), Options(), utf16},
        {"UTF-16 without a mark, high byte first", wide("0,1\n", true, false),
         Options(ImportKind::Float, false), utf16},
        {"';' between the fields", "Time;RPM;TPS\n0;1000;5\n0.02;1100;6\n", Options(),
         "Line 1" + semicolons},
        {"';' and decimal commas", "Time;Lambda\n0,00;0,98\n0,02;1,01\n",
         Options(ImportKind::Float), "Line 1" + semicolons},
        {"';' and decimal commas without labels", "0,00;1500;3,5\n0,02;1600;3,6\n",
         Options(ImportKind::Float, false), "Line 1" + semicolons},
        {"';' in the rows only", "Time,RPM\n0,1000\n0.02;1100\n", Options(), "Line 3" + semicolons},
        {"a field of 3 MiB", "Time,A\n0,1\n0.1," + huge + "x\n", Options(),
         "Line 3, column 2: '" + huge.substr(0, 40) + "...' (3145729 characters) is not a number"},
        {"a time of 3 MiB", "Time,A\n" + huge + "x,1\n", Options(),
         "Line 2, column 1: '" + huge.substr(0, 40) + "...' (3145729 characters) is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CsvImport csv;
        csv.SetText(c.text);
        EXPECT_FALSE(csv.Parse(c.options));
        EXPECT_EQ(csv.Error(), c.error);
        EXPECT_TRUE(csv.Notice().empty());
    }
}

// A last line cut short (an interrupted copy or export) is left out with a word naming it;
// nothing of it reaches the columns, their ranges, the step or the values outside the range.
// Tables that look alike but are whole read as they stand.
TEST(CsvImport, LeavesOutALastLineCutShort)
{
    const struct
    {
        const char* what;
        std::string text;
        CsvImportOptions options;
        std::string notice; // empty: nothing left out
        std::function<void(const CsvImport&)> check;
    } cases[] = {
        {"cut in its second field", "Time,RPM,Gear,Lambda\n39.96,3900,4,0.98\n39.98,392",
         Options(ImportKind::Float),
         "Line 3: 2 fields where the table has 4 columns: the last line, cut short, is left out",
         [](const CsvImport& c) {
             EXPECT_EQ(c.RowCount(), 1u);
             EXPECT_EQ(c.Scale(1).maximum, 5);
             EXPECT_EQ(c.Scale(2).maximum, 0.98 + 1.0);
             EXPECT_EQ(c.RunTime(), 39960);
         }},
        {"cut with a line end and blank lines after it", "Time,A,B\n0,1,2\n0.1,3,4\n0.2,5\n\n\r\n",
         Options(),
         "Line 4: 2 fields where the table has 3 columns: the last line, cut short, is left out",
         [](const CsvImport& c) {
             EXPECT_EQ(c.RowCount(), 2u);
             EXPECT_EQ(c.RowRaw(1), (std::vector<uint16_t>{2, 4}));
         }},
        {"cut in its time, going back", "0,1,2\n39.96,1,2\n39", Options(ImportKind::Integer, false),
         "Line 3: 1 field where the table has 3 columns: the last line, cut short, is left out",
         [](const CsvImport& c) {
             EXPECT_EQ(c.TimesMs(), (std::vector<int64_t>{0, 39960}));
             EXPECT_EQ(c.SmallestStepMs(), 39960);
         }},
        {"its step the smallest", "0,1,2\n0.1,3,4\n0.11,5", Options(ImportKind::Integer, false),
         "Line 3: 2 fields where the table has 3 columns: the last line, cut short, is left out",
         [](const CsvImport& c) { EXPECT_EQ(c.SmallestStepMs(), 100); }},
        {"its value outside the range", "Time,A,B\n0,1,2\n0.1,70000", Options(),
         "Line 3: 2 fields where the table has 3 columns: the last line, cut short, is left out",
         [](const CsvImport& c) {
             EXPECT_EQ(c.OutsideCount(), 0);
             EXPECT_TRUE(c.OutsideColumns().empty());
         }},
        {"another value outside before it", "Time,A,B\n0,70000,2\n0.1,70000", Options(),
         "Line 3: 2 fields where the table has 3 columns: the last line, cut short, is left out",
         [](const CsvImport& c) {
             EXPECT_EQ(c.OutsideCount(), 1);
             EXPECT_EQ(c.OutsideColumns(), std::vector<std::string>{"A"});
         }},
        // Look-alikes.
        {"whole, with trailing separators", "Time,A,B,\n0,1,2,\n0.1,3,4,", Options(), "",
         [](const CsvImport& c) { EXPECT_EQ(c.RowCount(), 2u); }},
        {"more fields than columns", "Time,A\n0,1,2\n0.1,3,4\n", Options(),
         "Line 2, column 3: values past the table's 2 columns are left out",
         [](const CsvImport& c) {
             EXPECT_EQ(c.RowRaw(0), (std::vector<uint16_t>{1, 3}));
         }},
        {"CR LF ends, a blank line of CR LF", "Time,A\r\n0,1\r\n\r\n0.1,2\r\n", Options(), "",
         [](const CsvImport& c) { EXPECT_EQ(c.RowCount(), 2u); }},
        {"';' in a label of a TAB table", "Time\tA;B\n0\t1\n", Options(), "",
         [](const CsvImport& c) { EXPECT_EQ(c.ChannelNames(), std::vector<std::string>{"A;B"}); }},
        {"';' in a label of a comma table", "Time,RPM;avg,TPS\n0,1,2\n", Options(), "",
         [](const CsvImport& c) { EXPECT_EQ(c.ColumnCount(), 3); }},
        {"a NUL in a label", std::string("Time,A\0B,C\n0,1,2\n", 17), Options(), "",
         [](const CsvImport& c) { EXPECT_EQ(c.ChannelNames()[0], "A"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CsvImport csv;
        csv.SetText(c.text);
        ASSERT_TRUE(csv.Parse(c.options)) << csv.Error();
        EXPECT_EQ(csv.Notice(), c.notice);
        for (size_t k = 0; k < csv.ChannelNames().size(); ++k)
            EXPECT_EQ(csv.RowRaw(k).size(), csv.RowCount());
        c.check(csv);
    }
    // A field of 40 characters is quoted whole.
    const std::string forty(40, 'x');
    CsvImport csv;
    csv.SetText("Time,A\n0," + forty + "\n");
    EXPECT_FALSE(csv.Parse(Options()));
    EXPECT_EQ(csv.Error(), "Line 2, column 2: '" + forty + "' is not a number");
}

TEST(CsvImport, ResamplesAtTheRateBelowTheSmallestStep)
{
    const struct
    {
        const char* what;
        std::string text;
        int32_t rateIndex;
        std::vector<uint16_t> samples;
    } cases[] = {
        // Period 10 ms: five samples at 0, 10, 20, 30, 40 ms, the last past the last row.
        {"smallest step 12 ms", "0,1\n0.012,2\n0.024,3\n0.036,4\n", 3, {1, 2, 3, 4, 4}},
        {"one data row", "0,9\n", 16, {9}},
        {"step of exactly 20 ms takes 10", "0,1\n0.02,2\n", 3, {1, 2, 2}},
        {"equal times take 1 ms", "0,1\n0,2\n0.002,3\n", 0, {1, 3, 3}},
        {"a start after zero repeats the first row", "0.1,5\n0.3,6\n", 6, {5, 5, 6, 6}},
        // The first two rows are 100 ms apart, the last two 30: the period is 20 ms, not 50.
        {"smallest step after the first rows",
         "0,1\n0.1,2\n0.2,3\n0.23,4\n",
         4,
         {1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4}},
    };
    for (const auto& c : cases) {
        CsvImport csv;
        csv.SetText(c.text);
        ASSERT_TRUE(csv.Parse(Options(ImportKind::Integer, false))) << c.what;
        ASSERT_TRUE(csv.Resample()) << c.what;
        EXPECT_EQ(csv.RateIndex(), c.rateIndex) << c.what;
        EXPECT_EQ(csv.Samples(0), c.samples) << c.what;
        EXPECT_EQ(csv.SampleCount(), int64_t(c.samples.size())) << c.what;
    }
}

TEST(CsvImport, LiteralGrowthGivesTheSameRows)
{
    std::string text = "Time,A,B\n";
    for (int r = 0; r < 2500; ++r)
        text += std::to_string(r * 0.005) + "," + std::to_string(r * 7 % 65536) + "," +
                std::to_string(r % 3) + "\n";
    CsvImport quick, literal;
    quick.SetText(text);
    literal.SetText(text);
    CsvImportOptions options = Options();
    ASSERT_TRUE(quick.Parse(options));
    options.literalGrowth = true;
    ASSERT_TRUE(literal.Parse(options));
    EXPECT_EQ(quick.TimesMs(), literal.TimesMs());
    EXPECT_EQ(quick.RowRaw(0), literal.RowRaw(0));
    ASSERT_TRUE(quick.Resample());
    // 5 ms steps: 2 ms, 12,495 ms / 2 + 1 rounded up.
    EXPECT_EQ(quick.RateIndex(), 1);
    EXPECT_EQ(quick.SampleCount(), 6249);
}

// Numbers as they stand in most tables are read where they stand; every other field by the
// general rules. Both give what the rules give, field by field.
TEST(CsvImport, ReadsEveryFieldByTheSameRules)
{
    const struct
    {
        const char* field;
        int64_t integer; // -1: not a whole number
        double real;     // NAN: not a number
    } cases[] = {
        {"0", 0, 0},
        {"-0", 0, 0},
        {"007", 7, 7},
        {"65535", 65535, 65535},
        {"-5", 0, -5},
        {"70000", 65535, 70000},
        // 18 digits, then 19 and 20: clamped alike, however long.
        {"999999999999999999", 65535, 999999999999999999.0},
        {"1000000000000000000", 65535, 1e18},
        {"-9223372036854775808", 0, -9223372036854775808.0},
        // Past what a whole number holds: not one.
        {"99999999999999999999", -1, 99999999999999999999.0},
        {" 12", 12, 12},
        {"12 ", 12, 12},
        {"+8", 8, 8},
        {"2.5", -1, 2.5},
        {"1e3", -1, 1000},
        {"-", -1, NAN},
        {"--1", -1, NAN},
        {"1-2", -1, NAN},
        {"0x10", -1, NAN},
        {"inf", -1, NAN},
        {"12a", -1, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("field '") + c.field + "'");
        for (const char separator : {',', '\t'}) {
            // The field in the middle of a row and at its end.
            const std::string sep(1, separator);
            const std::string text = "Time" + sep + "A" + sep + "B\n0" + sep + c.field + sep +
                                     "1\n0.5" + sep + "2" + sep + c.field + "\n";
            for (const ImportKind kind : {ImportKind::Integer, ImportKind::Float}) {
                CsvImport csv;
                csv.SetText(text);
                const bool number =
                    kind == ImportKind::Integer ? c.integer >= 0 : !std::isnan(c.real);
                ASSERT_EQ(csv.Parse(Options(kind)), number) << csv.Error();
                if (!number) {
                    // A number Integer Import does not read is named as one.
                    const bool named = kind == ImportKind::Integer && !std::isnan(c.real);
                    const std::string field = c.field;
                    const std::string why =
                        !named ? "is not a number"
                        : field.find_first_of(".e") != std::string::npos
                            ? "is a number with a point or an exponent, and Integer Import reads "
                              "whole numbers only: choose Float Import to import this table"
                            : "is a number too large for Integer Import: choose Float Import to "
                              "import this table";
                    EXPECT_EQ(csv.Error(), "Line 2, column 2: '" + field + "' " + why);
                    continue;
                }
                if (kind == ImportKind::Integer) {
                    EXPECT_EQ(csv.RowRaw(0), (std::vector<uint16_t>{uint16_t(c.integer), 2}));
                    EXPECT_EQ(csv.RowRaw(1), (std::vector<uint16_t>{1, uint16_t(c.integer)}));
                } else {
                    // A column's extremes are its scale's: the value read is one of them.
                    EXPECT_EQ(csv.Scale(0).minimum, std::min(c.real, 2.0));
                    EXPECT_EQ(csv.Scale(1).maximum, std::max(c.real, 1.0));
                }
            }
        }
    }
    // Times read either way.
    CsvImport csv;
    csv.SetText("Time,A\n 0.5 ,1\n+1,2\n1.25,3\n2e0,4\n");
    ASSERT_TRUE(csv.Parse(Options())) << csv.Error();
    EXPECT_EQ(csv.TimesMs(), (std::vector<int64_t>{500, 1000, 1250, 2000}));
}

// The row buffers are sized from the first rows' length: a table whose later rows are shorter
// holds more rows than that foretold, and still comes out whole, as does one whose later rows
// are longer.
TEST(CsvImport, ReadsRowsShorterOrLongerThanTheFirst)
{
    for (const bool shorter : {true, false}) {
        SCOPED_TRACE(shorter ? "later rows shorter" : "later rows longer");
        std::string text = "Time,A,B\n";
        constexpr int Rows = 6000;
        for (int r = 0; r < Rows; ++r) {
            const bool padded = shorter == (r < 1500);
            text += std::to_string(r) + (padded ? ".000000000000," : ",") +
                    (padded ? "000000000" : "") + std::to_string(r % 65536) + "," +
                    std::to_string(r % 7) + (r % 5 ? "\n" : "\r\n\n");
        }
        CsvImport csv;
        csv.SetText(text);
        ASSERT_TRUE(csv.Parse(Options())) << csv.Error();
        ASSERT_EQ(csv.RowCount(), size_t(Rows));
        for (int r : {0, 1023, 1024, 1499, 1500, Rows - 1}) {
            EXPECT_EQ(csv.TimesMs()[size_t(r)], int64_t(r) * 1000) << r;
            EXPECT_EQ(csv.RowRaw(0)[size_t(r)], r % 65536) << r;
            EXPECT_EQ(csv.RowRaw(1)[size_t(r)], r % 7) << r;
        }
    }
}

TEST(CsvImport, RefusesARunTooLongForOneDataFile)
{
    // 1 ms steps at the start, 2,000,000 s at the end: 2e9 samples per channel.
    CsvImport csv;
    csv.SetText("0,1\n0.001,1\n2000000,1\n");
    ASSERT_TRUE(csv.Parse(Options(ImportKind::Integer, false)));
    EXPECT_FALSE(csv.Resample());
    EXPECT_NE(csv.Error().find("Too many samples"), std::string::npos);
}

class CsvImportFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("csvimport_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        if (session != DefaultSession)
            vlm::CloseSession(session);
        FreeVelmora();
        fs::remove_all(folder);
    }

    // Imports the text, saves it, opens the file again and stands on its setup item.
    void ImportAndOpen(const std::string& text, ImportKind kind)
    {
        const fs::path source = folder / "in.csv";
        std::ofstream(source, std::ios::binary) << text;
        ASSERT_TRUE(csv.Load(source.string()));
        ASSERT_TRUE(csv.Parse(Options(kind))) << csv.Error();
        ASSERT_TRUE(csv.Resample());
        SessionHandle built = DefaultSession;
        ASSERT_TRUE(csv.Build(built)) << csv.Error();
        const std::string file = (folder / "out.stf").string();
        ASSERT_TRUE(vlm::SaveSession(file, built)) << vlm::GetLastVEStr();
        vlm::CloseSession(built);
        ASSERT_TRUE(vlm::OpenSession(file, session)) << vlm::GetLastVEStr();
        vlm::GotoRoot(session);
        ASSERT_EQ(DataFileKind(session), 3);
    }

    std::string Text(uint16_t id)
    {
        std::string value;
        EXPECT_TRUE(vlm::GetText(id, value, session)) << id;
        return value;
    }
    double Real(uint16_t id)
    {
        double value = -1;
        EXPECT_TRUE(vlm::GetF64(id, value, session)) << id;
        return value;
    }
    int32_t Byte(uint16_t id)
    {
        uint8_t value = 99;
        EXPECT_TRUE(vlm::GetU8(id, value, session)) << id;
        return value;
    }

    fs::path folder;
    CsvImport csv;
    SessionHandle session = DefaultSession;
};

// Rows at 20 ms with a gap; the values at the row times come back through the run-data model.
const std::string Rows = "Time,RPM,Gear,Temp\n"
                         "0,1000,1,20.25\n"
                         "0.02,1500,1,20.5\n"
                         "0.04,2500,2,21\n"
                         "0.1,65535,3,-5.125\n"
                         "0.12,0,3,80\n";

TEST_F(CsvImportFile, IntegerImportReadsBackExactly)
{
    ASSERT_NO_FATAL_FAILURE(ImportAndOpen("Time,RPM,Gear\n0,1000,1\n0.02,1500,1\n0.04,2500,2\n"
                                          "0.1,65535,3\n0.12,0,3\n",
                                          ImportKind::Integer));
    TDA tda(session);
    ASSERT_TRUE(tda.BuildConversionTables());
    ASSERT_EQ(tda.ChannelCount, 2);
    const int32_t rpm = tda.FindChannel("RPM");
    ASSERT_GE(rpm, 0);
    EXPECT_EQ(tda.GetRatePeriod(rpm), 10);
    const std::vector<std::pair<int32_t, int32_t>> rows = {
        {0, 1000}, {20, 1500}, {40, 2500}, {100, 65535}, {120, 0}};
    for (const auto& [t, value] : rows) {
        EXPECT_EQ(tda.GetRawValue(rpm, t), value) << t;
        EXPECT_EQ(tda.GetRealValue(rpm, t), value) << t;
    }
    EXPECT_EQ(tda.GetRealValue(tda.FindChannel("Gear"), 100), 3);
}

TEST_F(CsvImportFile, FloatImportReadsBackWithinHalfARawStep)
{
    ASSERT_NO_FATAL_FAILURE(ImportAndOpen(Rows, ImportKind::Float));
    TDA tda(session);
    ASSERT_TRUE(tda.BuildConversionTables());
    ASSERT_EQ(tda.ChannelCount, 3);
    const int32_t temp = tda.FindChannel("Temp");
    const double halfStep = (80 + 5.125) / 65535 / 2;
    const std::vector<std::pair<int32_t, double>> rows = {
        {0, 20.25}, {20, 20.5}, {40, 21}, {100, -5.125}, {120, 80}};
    for (const auto& [t, value] : rows)
        EXPECT_NEAR(tda.GetRealValue(temp, t), value, halfStep) << t;
    EXPECT_EQ(tda.GetMinimum(temp), -5.125);
    EXPECT_EQ(tda.GetMaximum(temp), 80);
    EXPECT_NEAR(tda.GetRealValue(tda.FindChannel("RPM"), 40), 2500, 65535.0 / 65535 / 2);
}

// The items of the file, item by item as the format asks.
TEST_F(CsvImportFile, ItemsMatchTheFormat)
{
    ASSERT_NO_FATAL_FAILURE(ImportAndOpen(Rows, ImportKind::Float));
    int32_t runTime = 0;
    ASSERT_TRUE(vlm::GetI32(di::Time, runTime, session));
    EXPECT_EQ(runTime, 120);
    ASSERT_EQ(vlm::GetItemCount(di::Linear, session), 4);
    for (uint16_t type : {di::Input, di::Channel, di::RateGroup, di::Data})
        ASSERT_EQ(vlm::GetItemCount(type, session), 3) << type;

    ASSERT_TRUE(vlm::OpenItem(di::Linear, 0, session));
    EXPECT_EQ(Text(di::Name), "Raw 16");
    EXPECT_EQ(Byte(di::ByteSelect), 0);
    EXPECT_EQ(Real(di::Gain), 1.0);
    EXPECT_EQ(Real(di::Offset), 0.0);
    EXPECT_EQ(Real(di::Minimum), 0.0);
    EXPECT_EQ(Real(di::Maximum), 65535.0);
    vlm::CloseItem(session);
    ASSERT_TRUE(vlm::OpenItem(di::Linear, 3, session));
    EXPECT_EQ(Text(di::Name), "Temp");
    EXPECT_EQ(Real(di::Gain), 85.125 / 65535);
    EXPECT_EQ(Real(di::Offset), -5.125);
    EXPECT_EQ(Real(di::Minimum), -5.125);
    EXPECT_EQ(Real(di::Maximum), 80);
    vlm::CloseItem(session);

    const char* names[] = {"RPM", "Gear", "Temp"};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(names[c]);
        ASSERT_TRUE(vlm::OpenItem(di::Input, c, session));
        EXPECT_EQ(Text(di::Name), names[c]);
        vlm::CloseItem(session);
        ASSERT_TRUE(vlm::OpenItem(di::Channel, c, session));
        EXPECT_EQ(Text(di::Name), names[c]);
        uint16_t kind = 0;
        EXPECT_TRUE(vlm::GetU16(1040, kind, session));
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(Byte(di::Rate), 3);
        ASSERT_TRUE(vlm::GotoReference(di::SourceRef, session));
        EXPECT_EQ(Text(di::Name), names[c]);
        vlm::CloseItem(session);
        ASSERT_TRUE(vlm::OpenItem(di::Channel, c, session));
        ASSERT_TRUE(vlm::GotoReference(di::ScalingRef, session));
        EXPECT_EQ(Text(di::Name), names[c]);
        EXPECT_EQ(Real(di::Offset), csv.Scale(size_t(c)).minimum);
        vlm::CloseItem(session);
        ASSERT_TRUE(vlm::OpenItem(di::RateGroup, c, session));
        EXPECT_EQ(Text(di::Name), names[c]);
        EXPECT_EQ(Byte(di::Rate), 3);
        EXPECT_EQ(Byte(di::ByteSelect), 0);
        vlm::CloseItem(session);
        ASSERT_TRUE(vlm::OpenItem(di::Data, c, session));
        EXPECT_EQ(Text(di::Name), names[c]);
        vlm::CloseItem(session);
    }
}

TEST_F(CsvImportFile, IntegerChannelsShareRaw16)
{
    ASSERT_NO_FATAL_FAILURE(ImportAndOpen("Time,A,B\n0,1,2\n", ImportKind::Integer));
    ASSERT_EQ(vlm::GetItemCount(di::Linear, session), 1);
    ASSERT_TRUE(vlm::OpenItem(di::Channel, 1, session));
    EXPECT_EQ(Byte(di::Rate), 16);
    ASSERT_TRUE(vlm::GotoReference(di::ScalingRef, session));
    EXPECT_EQ(Text(di::Name), "Raw 16");
}

// A line longer than any table needs is refused by its number as soon as it is met, from a
// text and from a file, with or without a line end after it; one just within the limit is read.
TEST(CsvImport, RefusesALineTooLongByItsNumber)
{
    const std::string tooLong(CsvLineLimit + 1, '7');
    const std::string refusal =
        "Line 3: longer than " + std::to_string(CsvLineLimit) + " characters";
    const fs::path file =
        fs::path(::testing::TempDir()) / ("long_line_" + std::to_string(getpid()) + ".csv");
    const struct
    {
        const char* what;
        std::string text;
        CsvImportOptions options;
    } cases[] = {
        {"last line, no line end", "Time,A\n0,1\n0.1," + tooLong, Options()},
        {"then more rows", "Time,A\n0,1\n0.1," + tooLong + "\r\n0.2,3\n", Options()},
        {"before the start row", "x\ny\n" + tooLong + "\nTime,A\n0,1\n",
         Options(ImportKind::Float, true, 4)},
        {"the start row", "x\ny\n" + tooLong + "\n0,1\n", Options(ImportKind::Integer, false, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool literal : {false, true}) {
            CsvImportOptions options = c.options;
            options.literalGrowth = literal;
            CsvImport text;
            text.SetText(c.text);
            EXPECT_FALSE(text.Parse(options));
            EXPECT_EQ(text.Error(), refusal);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
            CsvImport read;
            ASSERT_TRUE(read.Load(file.string())) << read.Error();
            EXPECT_FALSE(read.Parse(options));
            EXPECT_EQ(read.Error(), refusal);
        }
    }
    // At the limit, a CR LF end included, the line is a row.
    std::string longest = "0," + std::string(CsvLineLimit - 2, '0');
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "Time,A\r\n"
                                                            << longest << "\r\n0.1,2\r\n";
    CsvImport read;
    ASSERT_TRUE(read.Load(file.string()));
    ASSERT_TRUE(read.Parse(Options())) << read.Error();
    EXPECT_EQ(read.RowRaw(0), (std::vector<uint16_t>{0, 2}));
    // The preview shows the lines before it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "Time,A\n0,1\n" << tooLong;
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadPreviewLines(file.string(), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"Time,A", "0,1"}));
    fs::remove(file);
}

// Rows that span the reader's buffer come out whole and in order.
TEST(CsvImport, ReadsAFileAsItsText)
{
    std::string text = "Time,A,B\n";
    for (int r = 0; r < 40000; ++r)
        text += std::to_string(r) + ".000," + std::to_string(r % 65536) + "," +
                std::to_string(r * 3 % 1000) + (r % 2 ? "\r\n" : "\n") + (r % 7 ? "" : "\n");
    const fs::path file =
        fs::path(::testing::TempDir()) / ("as_text_" + std::to_string(getpid()) + ".csv");
    std::ofstream(file, std::ios::binary) << text;
    CsvImport read, given;
    ASSERT_TRUE(read.Load(file.string()));
    given.SetText(text);
    ASSERT_TRUE(read.Parse(Options())) << read.Error();
    ASSERT_TRUE(given.Parse(Options())) << given.Error();
    fs::remove(file);
    EXPECT_EQ(read.RowCount(), 40000u);
    EXPECT_EQ(read.TimesMs(), given.TimesMs());
    EXPECT_EQ(read.RowRaw(0), given.RowRaw(0));
    EXPECT_EQ(read.RowRaw(1), given.RowRaw(1));
    EXPECT_EQ(read.RowRaw(1)[39999], 39999 * 3 % 1000);
}

TEST(CsvImportPreview, ReadsTheFirstTenLines)
{
    const fs::path file =
        fs::path(::testing::TempDir()) / ("preview_" + std::to_string(getpid()) + ".csv");
    std::ofstream(file, std::ios::binary) << "a\r\nb\nc";
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadPreviewLines(file.string(), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += std::to_string(i) + "\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << many;
    ASSERT_TRUE(ReadPreviewLines(file.string(), lines));
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.back(), "9");
    fs::remove(file);
    EXPECT_FALSE(ReadPreviewLines(file.string(), lines));
    CsvImport csv;
    EXPECT_FALSE(csv.Load(file.string()));
}

} // namespace
} // namespace qyr::logmodel
