// The internal log's setup in plain code over a definition built in code: the options found by
// name, the channels found from their log codes, the rate and run-time estimate and the notes.
#include "calprog/logging/IntLogSetup.h"

#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

using qyr::logging::ChannelLabel;
using qyr::logging::DuplicateWarnings;
using qyr::logging::EntryNotes;
using qyr::logging::IntLogChannels;
using qyr::logging::IntLogOptions;
using qyr::logging::IntLogRates;
using qyr::logging::LocateLogOptions;
using qyr::logging::LogCodeOf;
using qyr::logging::ParamOfLogCode;
using qyr::logging::SampleSize;
using qyr::logging::ShowEntryNotes;
using qyr::logging::ShowRates;
using writes::Byte;
using writes::Word;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts from the same four parameters
// and three options. The tests refer to them by position, so the order in the constructor matters:
// RPM is 0, Lambda 1, Lambda Raw 2, TPS 3.
class IntLogSetup : public ::testing::Test
{
protected:
    IntLogSetup()
    {
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 2048));
        AddParam("RPM", Word(0, 0x40));
        AddParam("Lambda", Byte(0, 0x42));
        AddParam("Lambda Raw", Byte(0, 0x42)); // the same address
        AddParam("TPS", Byte(1, 0x10));
        // One address serves all three, as the lookup tested here goes by name and answers with
        // the position in this list.
        for (const char* name : {"log code 1", "Log Rate", "Log Wrap"})
            cal.AddOption(std::make_unique<Option<Stdcom>>(fixture::Item(name, Byte(0, 0x80))));
        cal.Image();
    }
    void AddParam(const std::string& name, const Stdcom& at)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, at);
        // The old count is the new parameter's index; the count grows first so that slot n exists
        // when it is filled.
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    // Marks every channel as recording no parameter; a test then sets just the channels it needs.
    static std::array<int, IntLogChannels> Undefined()
    {
        std::array<int, IntLogChannels> params;
        params.fill(-1);
        return params;
    }

    writes::Calibration cal;
};

} // namespace

TEST_F(IntLogSetup, OptionsAreFoundByNameIgnoringCase)
{
    const IntLogOptions o = LocateLogOptions(*cal.d);
    // Indexes into the options are zero-based: "log code 1" belongs to channel 0, and an option
    // the definition lacks gives -1.
    EXPECT_EQ(o.logCode[0], 0);
    EXPECT_EQ(o.logCode[1], -1);
    EXPECT_EQ(o.rate, 1);
    EXPECT_EQ(o.onOff[2], 2); // "Log Wrap"
    EXPECT_EQ(o.onOff[0], -1);
    EXPECT_EQ(o.reset, -1);
}

TEST_F(IntLogSetup, AChannelRecordsTheFirstParameterOfItsLogCode)
{
    // Starts from Lambda Raw, parameter 2, so that an answer of 1 shows the search stopping at
    // Lambda.
    const auto code = LogCodeOf(cal.d->GetParam(2)->Address());
    ASSERT_TRUE(code);
    EXPECT_EQ(ParamOfLogCode(*cal.d, *code), 1) << "the first at that address";
    EXPECT_EQ(ParamOfLogCode(*cal.d, *LogCodeOf(cal.d->GetParam(3)->Address())), 3);
    EXPECT_NE(*LogCodeOf(cal.d->GetParam(3)->Address()), *code) << "the page counts";
    EXPECT_EQ(ParamOfLogCode(*cal.d, 0x7FFF), -1);
    EXPECT_EQ(SampleSize(*cal.d, 0), 2);
    EXPECT_EQ(SampleSize(*cal.d, 1), 1);
    // A channel without a parameter is counted as two bytes, like a word.
    EXPECT_EQ(SampleSize(*cal.d, -1), 2);
}

TEST_F(IntLogSetup, RatesAndRunTime)
{
    std::array<int, IntLogChannels> sizes;
    // With one-byte channels a block takes 7 x 8 fast and 8 slow bytes, 64 in all. 8192 blocks of
    // 328 ms last 2686.98 s, shown rounded as 44min 47sec. Rate 0 must give the same figures as
    // rate 10.
    sizes.fill(1);
    const struct
    {
        int rate;
        std::string fast, slow, runTime;
    } cases[] = {
        // p = 41 ms; 524288 / 64 blocks of 8 x 41 ms.
        {10, "Fast: 24.39 samples/sec", "Slow: 3.05 samples/sec", "Run time: 44min 47sec"},
        {0, "Fast: 24.39 samples/sec", "Slow: 3.05 samples/sec", "Run time: 44min 47sec"},
        {1, "Fast: 250.00 samples/sec", "Slow: 31.25 samples/sec", "Run time: 4min 22sec"},
    };
    for (const auto& c : cases) {
        const IntLogRates r = ShowRates(c.rate, sizes);
        EXPECT_EQ(r.fast, c.fast) << c.rate;
        EXPECT_EQ(r.slow, c.slow) << c.rate;
        EXPECT_EQ(r.runTime, c.runTime) << c.rate;
    }
    // Two-byte channels halve the blocks.
    sizes.fill(2);
    EXPECT_EQ(ShowRates(10, sizes).runTime, "Run time: 22min 23sec");
}

TEST_F(IntLogSetup, NotesNameTheChannelsOnOneAddress)
{
    auto params = Undefined();
    // Channels 0 and 14 share Lambda while channel 3 has RPM. The single warning expected below
    // also shows that the channels left at -1 don't count as duplicates of each other.
    params[0] = 1;
    params[14] = 1;
    params[3] = 0;
    const EntryNotes last = ShowEntryNotes(*cal.d, params, 14);
    ASSERT_FALSE(last.lines.empty());
    EXPECT_EQ(last.lines[0], "This entry is already selected for recording under channel fast 1");
    EXPECT_EQ(DuplicateWarnings(*cal.d, params),
              std::vector<std::string>{"Warning: Log parameters Fast 1, Slow 8 are the same"});

    // The second of two parameters at one address: the row records the first, both listed.
    auto second = Undefined();
    second[5] = 2;
    const EntryNotes notes = ShowEntryNotes(*cal.d, second, 5);
    EXPECT_EQ(notes.parameter, 1);
    EXPECT_EQ(notes.lines,
              (std::vector<std::string>{"The selected entry will record the following channels:",
                                        "\tLambda", "\tLambda Raw"}));
    EXPECT_TRUE(ShowEntryNotes(*cal.d, Undefined(), 2).lines.empty());
    // The first seven channels are fast, so the numbering starts again at index 7.
    EXPECT_EQ(ChannelLabel(6), "Fast 7");
    EXPECT_EQ(ChannelLabel(7), "Slow 1");
}
