// Recording rates of outputs that feed each other, and the run time of the recorded outputs.
#include "logprog/setup/tests/SetupFixture.h"

namespace qyr::logsetup::test {

namespace vlm = logmodel::vlm;

// In this namespace the fixture's name hides the class under test, which is why the tests write
// logsetup::SetupRates in full.
class SetupRates : public SetupSessionTest
{
protected:
    logsetup::SetupRates& rates = cells.Rates();
};

TEST_F(SetupRates, RunTimeOfTheRecordedOutputs)
{
    New(logger::Zoki);
    EXPECT_EQ(rates.RunTimeMs(), 0); // the default outputs record nothing
    EXPECT_EQ(rates.RunTimeText(0), "N/A");
    Scalar("Temp", 0);
    Output("Oil", "Analogue 1", "Temp", 3, item::Input);
    // Run time is card bytes over bytes per sample, times the sample interval. Card 0 is 256k,
    // Temp takes two bytes and rate 3 is 10 ms, so 262144 / 2 * 10 = 1310720 ms. That is 1310.72
    // s, cut to 21m50s; card 2 has four times the bytes.
    EXPECT_EQ(rates.RunTimeMs(), 1310720);
    EXPECT_EQ(rates.RunTimeText(0), "21m50s");
    EXPECT_EQ(rates.RunTimeText(2), "1h27m22s"); // "1Mb"
    EXPECT_EQ(rates.StatusText(0), "Maximum run time = 21m50s");
    model.ReadOnly = true;
    EXPECT_EQ(rates.RunTimeText(0), "N/A");
    model.ReadOnly = false;
    // Outputs without a rate, without a sensor or with a bitmask add nothing.
    Append(item::Bitmask, "Bits");
    // Masked and Bare are given rate 0 and would shorten the time if counted; Idle has a sensor
    // but no rate. The total therefore has to stay as before.
    Append(item::Output, "Masked", {{SensorRef, item::Bitmask, "Bits"}});
    Put(item::Output, OutputIndex("Masked"), [] { vlm::PutU8(value::Rate, 0, -1); });
    Output("Bare", "Analogue 2", "", 0, item::Input);
    Output("Idle", "Analogue 3", "Temp", NoRecord, item::Input);
    EXPECT_EQ(rates.RunTimeMs(), 1310720);
}

// Exactly one hour is still written in minutes, 60m00s. In the hour form the minutes are not
// padded but the seconds are: 3661 s is 1h1m01s. Card -1 gives the same text as card 0.
TEST_F(SetupRates, RunTimeTexts)
{
    const struct
    {
        int64_t ms;
        int card;
        bool readOnly;
        const char* text;
    } cases[] = {
        {90000, 0, false, "1m30s"},
        {3600000, 0, false, "60m00s"},
        {3661000, 0, false, "1h1m01s"},
        {0, 0, false, "N/A"},
        {90000, 0, true, "N/A"},
        {1310720, 2, false, "1h27m22s"},
        {1310720, -1, false, "21m50s"},
        // One byte every 5 minutes on the biggest card: far beyond a 32-bit count (mend).
        {78643200000, 10, false, "22369621h20m00s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logsetup::SetupRates::RunTimeText(c.ms, c.card, c.readOnly), c.text) << c.ms;
    EXPECT_EQ(CardSizeText(0), "256k");
    EXPECT_EQ(CardSizeText(10), "256Mb");
}

// One byte per sample every 5 minutes: 262144 * 300000 ms = 78643200000 ms. Card 10 holds 1024
// times as much, which gives 22369621 hours and 20 minutes.
TEST_F(SetupRates, SlowestByteOutputOnTheBiggestCard)
{
    New(logger::Zoki);
    Scalar("Byte", 1);
    Output("Slow", "Analogue 1", "Byte", 16, item::Input);
    EXPECT_EQ(rates.RunTimeMs(), 78643200000);
    EXPECT_EQ(rates.RunTimeText(10), "22369621h20m00s");
}

// A lower number is a faster rate. A source slower than its output takes the output's rate: 5 with
// 4 gives 4. One whose interval does not divide the output's is made faster: 4 with 5 is 20 ms
// against 50 ms and gives 3, which is 10 ms.
TEST_F(SetupRates, SourceRateFor)
{
    const struct
    {
        int c, r, expected;
    } cases[] = {
        {5, 4, 4},  {4, 5, 3},  {3, 6, 3},    {4, 17, 4},
        {0, 16, 0}, {9, 10, 9}, {12, 13, 12}, {15, 16, 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logsetup::SetupRates::SourceRateFor(c.c, c.r), c.expected) << c.c << "," << c.r;
}

// Dependants have to be switched off before their source. Only recorded ones block and are named:
// Idle also reads Speed but is absent from the message, while FindReferencingOutputs still counts
// it, hence 2 at the end.
TEST_F(SetupRates, NoRecordRefusedWhileARecordedOutputUsesIt)
{
    New(logger::Zoki);
    Output("Speed", "Speed 1", "", 3, item::Input);
    Append(item::Output, "Doubled", {{SourceRef, item::Output, "Speed"}});
    Put(item::Output, OutputIndex("Doubled"), [] { vlm::PutU8(value::Rate, 3, -1); });
    Output("Idle", "Speed", "", NoRecord); // not recorded: does not block
    model.Saved = true;
    EXPECT_FALSE(rates.ChooseRate(OutputIndex("Speed"), NoRecord));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              "This output is required by other recorded outputs. To set this output to NO "
              "RECORD, the following outputs must be set to NO RECORD first: Doubled");
    EXPECT_EQ(RateOf("Speed"), 3);
    EXPECT_TRUE(model.Saved);

    EXPECT_TRUE(rates.ChooseRate(OutputIndex("Doubled"), NoRecord));
    EXPECT_TRUE(rates.ChooseRate(OutputIndex("Speed"), NoRecord));
    EXPECT_EQ(RateOf("Speed"), NoRecord);
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(rates.FindReferencingOutputs(OutputIndex("Speed")).size(), 2u);
    EXPECT_TRUE(rates.FindRecordedReferencingOutputs(OutputIndex("Speed")).empty());
}

// B takes A every 20 ms, so A at 50 ms would be too slow and is refused. A's sources are fitted
// even so, which is why Src ends at 5 although A keeps 3.
TEST_F(SetupRates, SlowerRateRefusedWhileADependantIsFaster)
{
    New(logger::Zoki);
    Output("A", "Analogue 1", "", 3, item::Input); // 10 ms
    Output("Src", "Analogue 2", "", NoRecord, item::Input);
    Append(item::Output, "B", {{SourceRef, item::Output, "A"}});
    Put(item::Output, OutputIndex("B"), [] { vlm::PutU8(value::Rate, 4, -1); }); // 20 ms
    // A's own source: still fitted to the refused 50 ms.
    Put(item::Output, OutputIndex("A"), [] {
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Reference, 1, -1));
        ASSERT_TRUE(vlm::OpenItem(item::Reference, 65535, -1));
        vlm::PutU16(value::ReferenceNo, 2, -1);
        vlm::PutU16(value::TargetType, item::Output, -1);
        vlm::PutText(value::Name, "Src", -1);
        vlm::CloseItem(-1);
    });
    EXPECT_FALSE(rates.ChooseRate(OutputIndex("A"), 5));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "Outputs B dependant on this output are recorded at a faster "
                                   "rate. Reduce the rate of these outputs before reducing the "
                                   "rate of this output");
    EXPECT_EQ(RateOf("A"), 3);
    EXPECT_EQ(RateOf("Src"), 5);
    // 20 ms is no faster than B: allowed.
    EXPECT_TRUE(rates.ChooseRate(OutputIndex("A"), 4));
    EXPECT_EQ(RateOf("A"), 4);
}

TEST_F(SetupRates, SourcesSpeedUpForTheirDependants)
{
    New(logger::Zoki);
    Output("Fast src", "Analogue 1", "", 4, item::Input); // 20 ms
    Output("Slow src", "Analogue 2", "", 5, item::Input); // 50 ms
    Output("X", "Fast src", "", NoRecord);
    Output("Y", "Slow src", "", NoRecord);
    Output("Z", "Y", "", NoRecord);
    // 50 ms on a 20 ms source: 50 is no multiple of 20, so the source goes to 10 ms.
    EXPECT_TRUE(rates.ChooseRate(OutputIndex("X"), 5));
    EXPECT_EQ(RateOf("Fast src"), 3);
    // 20 ms on Z: Y (unrecorded) takes 20 ms, and Y's 50 ms source follows.
    EXPECT_TRUE(rates.ChooseRate(OutputIndex("Z"), 4));
    EXPECT_EQ(RateOf("Y"), 4);
    EXPECT_EQ(RateOf("Slow src"), 4);
    // A source change fits the new source to the output's rate.
    Relist();
    int row = 0;
    for (size_t k = 0; k < model.OutputList.size(); ++k)
        if (model.OutputList[k].text == "Z")
            row = int(k) + 1;
    const auto sources = cells.FillCombo(1);
    // Z runs at 20 ms and X was left at 50 ms by the first step, so becoming Z's source takes X
    // from 5 to 4.
    cells.WriteCombo(SetupPage::Outputs, row, 1,
                     logsetup::SetupCells::SelectComboText(sources, "X"), sources);
    EXPECT_EQ(RateOf("X"), 4);
}

// P reads R, Q reads P and R reads Q. Speeding up R asks the same of Q, then P, then R again; a
// walk with no end condition would not return, so getting past the call is itself a check.
TEST_F(SetupRates, CircularReferencesEnd)
{
    New(logger::Zoki);
    Output("P", "R", "", 9);
    Output("Q", "P", "", 8);
    Output("R", "Q", "", NoRecord);
    EXPECT_TRUE(rates.ChooseRate(OutputIndex("R"), 5));
    for (const char* name : {"P", "Q", "R"})
        EXPECT_LE(RateOf(name), 5) << name;
    rates.PropagateRate(OutputIndex("P"), 2);
    for (const char* name : {"P", "Q", "R"})
        EXPECT_LE(RateOf(name), 5) << name;
    EXPECT_EQ(RateOf("R"), 2);
}

} // namespace qyr::logsetup::test
