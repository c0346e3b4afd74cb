/*
 * Checks the text helpers (file titles, hex words, maths tokens, numbers and lap times) and the
 * naming of new run files. The text tests are tables of inputs and expected strings. The naming
 * tests replace the clock and the beep, because the name depends on the day and a damaged counter
 * is heard, not returned. The last name given is kept in the settings, so successive calls within
 * a test build on each other.
 */
#include "logprog/model/Vorn99Procs.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace qyr::logmodel {
namespace {

TEST(Vorn99Procs, FormatsTexts)
{
    EXPECT_EQ(FileTitle("C:/a/run1.stf"), "run1");
    EXPECT_EQ(FileTitle("C:\\a\\run1.stf"), "run1");
    EXPECT_EQ(FileTitle("run"), "run");
    EXPECT_EQ(FileTitle("/data/a.b.stf"), "a.b");
    // Only the low 16 bits are shown: 65546 is 0x1000A and gives 000A.
    EXPECT_EQ(WordToHex(65546), "000A");
    EXPECT_EQ(WordToHex(255), "00FF");
    EXPECT_EQ(WordToHex(-1), "FFFF");

    const struct
    {
        uint32_t code;
        bool shortForm;
        // The codes on either side of a gap are tried: 24 and 43 still have a text, 25 and 44 do
        // not.
        const char* text;
    } tokens[] = {
        {0, true, "&"},         {0, false, "Input "},   {1, false, "+ "},
        {4, false, "/ "},       {5, false, "("},        {6, false, ") "},
        {7, false, "!ERROR!"},  {10, false, "ARCCOS "}, {17, false, "PI "},
        {24, false, "HYP "},    {25, false, "!ERROR!"}, {40, false, "DIFFERENTIATE "},
        {43, false, "FILTER "}, {44, false, "!ERROR!"}, {255, false, "!ERROR!"},
    };
    for (const auto& c : tokens)
        EXPECT_EQ(MathsTokenText(c.code, c.shortForm), c.text) << c.code;
}

TEST(Vorn99Procs, FormatRealChoosesDecimalsByMagnitudeInAnyLocale)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5000"},     {999.99, "1000.0"}, {-1234.5, "-1235"}, {1234.5, "1235"},
        {0, "0.0000"},       {9.9995, "10.000"}, {12.345, "12.35"},  {-0.00004, "0.0000"},
        {0.00005, "0.0001"}, {1e6, "1000000"},   {-5.25, "-5.250"},
    };
    // The comma locale of a setup must not change the separator.
    const char* comma = std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const auto& c : cases)
        EXPECT_EQ(FormatReal(c.value), c.text) << c.value;
    // Null means the locale is not installed; nothing was changed then, and the cases ran in the
    // current one.
    if (comma)
        std::setlocale(LC_ALL, "C");
}

TEST(Vorn99Procs, LapTimeTexts)
{
    const struct
    {
        int32_t ms;
        bool trim;
        // Trimming drops trailing zeros, and the point too when no digit is left, but keeps the
        // inner zero of 1:05.05. Minutes do not roll over into hours: 3723000 ms is 62:03.
        const char* text;
    } cases[] = {
        {65123, false, "1:05.123"},    {65123, true, "1:05.123"}, {65500, true, "1:05.5"},
        {65500, false, "1:05.500"},    {65000, true, "1:05"},     {65050, true, "1:05.05"},
        {3723000, false, "62:03.000"}, {0, false, "0:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MsToLapTimeText(c.ms, c.trim), c.text) << c.ms;
    // Halves to even.
    EXPECT_EQ(SecondsToLapTimeText(65.1235, false), "1:05.124");
    // 0.5 ms goes down to 0 and 1.5 ms up to 2, the even neighbour in both cases.
    EXPECT_EQ(SecondsToLapTimeText(0.0005, false), "0:00.000");
    EXPECT_EQ(SecondsToLapTimeText(0.0015, false), "0:00.002");
    EXPECT_EQ(SecondsToLapTimeText(65.5, true), "1:05.5");
}

// Holds the naming of run files still: a fixed day, a counted beep and a folder of its own.
class Vorn99ProcsRunName : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            std::filesystem::temp_directory_path() / ("logmodel_rfn_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        SetDay(3, 7, 2026);
        SetBeepHandler([this] { ++beeps; });
    }
    void TearDown() override
    {
        SetRunFileClock({});
        // The handler refers to this fixture, so it must be taken out before the fixture is
        // destroyed.
        SetBeepHandler({});
        std::filesystem::remove_all(folder);
    }
    void SetDay(int day, int month, int year)
    {
        std::tm local{};
        local.tm_mday = day;
        local.tm_mon = month - 1;
        local.tm_year = year - 1900;
        // Noon, with daylight saving left for mktime to work out, keeps a shift of an hour from
        // moving the date.
        local.tm_hour = 12;
        local.tm_isdst = -1;
        const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
        SetRunFileClock([when] { return when; });
    }
    std::string Next() { return NextRunFileName(folder.string()); }
    void Store(const std::string& last)
    {
        // RegString takes a string it can also write to, hence the copy; the final true stores the
        // value, where false reads it.
        std::string value = last;
        RegString(ProgramName, "Settings", "LastRFN", value, true);
    }

    test::LogTestStore store;
    std::filesystem::path folder;
    int beeps = 0;
};

TEST_F(Vorn99ProcsRunName, CountsWithinADayAndRestartsTheNext)
{
    // The name is day, month and two-digit year, then a counter from 000; the call also stores it
    // as the last one given.
    EXPECT_EQ(Next(), "030726_000");
    EXPECT_EQ(Next(), "030726_001");
    EXPECT_EQ(Next(), "030726_002");
    std::string last;
    RegString(ProgramName, "Settings", "LastRFN", last, false);
    EXPECT_EQ(last, "030726_002");
    SetDay(4, 7, 2026);
    EXPECT_EQ(Next(), "040726_000");
    EXPECT_EQ(beeps, 0);
}

TEST_F(Vorn99ProcsRunName, CountsPast999)
{
    Store("030726_999");
    // Three digits are a minimum width, and the longer counter must be read back correctly for the
    // next call.
    EXPECT_EQ(Next(), "030726_1000");
    EXPECT_EQ(Next(), "030726_1001");
}

TEST_F(Vorn99ProcsRunName, DamagedCounterBeepsAndRestarts)
{
    Store("030726_00x");
    // The unreadable counter is taken as 0 and then counted up, so the result is 001 and not 000.
    EXPECT_EQ(Next(), "030726_001");
    EXPECT_EQ(beeps, 1);
}

TEST_F(Vorn99ProcsRunName, PassesOverANameWhoseFileExists)
{
    Store("030726_004");
    std::ofstream(folder / "030726_005.stf") << "x";
    std::ofstream(folder / "030726_006.stf") << "x";
    // The stored 004 leads to 005, but 005 and 006 exist as .stf files, so the count goes on to
    // 007.
    EXPECT_EQ(Next(), "030726_007");
    SetDay(4, 7, 2026);
    // The first name of a new day is checked against the folder as well.
    std::ofstream(folder / "040726_000.stf") << "x";
    EXPECT_EQ(Next(), "040726_001");
}

} // namespace
} // namespace qyr::logmodel
