/*
 * Checks how maths channels are calculated from logged channels and stored back in a run. Each
 * test builds a logger tree in memory, adds inputs with AddLogged and equations with AddMaths, and
 * has the fixture write it to a file and open that as a session. The evaluator then works on the
 * session, and the results are read through a TDA built afterwards, because one built earlier
 * would not know the new data. Besides values, the tests look at the channel's calculated flag,
 * its stored data items, the status texts and the message boxes. The library must be loaded before
 * the first session and freed after the last is closed, which the fixture sees to.
 */
#include "logprog/model/MathsEvaluator.h"

#include "logprog/model/ValidateSetup.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
using namespace samples;

// Equations written as words: input names (channels of the fixture), numbers (constants),
// operators and functions by their text, "#n" for a raw code.
const std::map<std::string, uint16_t> codes = {
    {"+", 1},       {"-", 2},       {"*", 3},       {"/", 4},       {"(", 5},     {")", 6},
    {"ARCCOS", 10}, {"ARCSIN", 11}, {"COS", 13},    {"EXP", 14},    {"LN", 15},   {"LOG", 16},
    {"PI", 17},     {"PWR", 18},    {"SIN", 19},    {"SQR", 20},    {"SQRT", 21}, {"HYP", 24},
    {"DIFF", 40},   {"INT", 41},    {"LAPINT", 42}, {"FILTER", 43},
};

// True only if strtod uses up the whole word, so "1e300", "0.5" and "-1" are numbers while "A" is
// not. An empty word is refused explicitly, because for it the end pointer would also equal the
// end of the text.
bool IsNumber(const std::string& word)
{
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size();
}

// The equation item and the maths channel using it; inputs are the named channels in the
// order of their first appearance.
void AddMaths(VlmNode& logger, const std::string& name, const std::vector<std::string>& words,
              std::optional<uint8_t> rate = {}, std::optional<std::pair<double, double>> fixed = {})
{
    VlmNode equation = Node(130, "equation:*EQ" + name);
    equation.Set(Text(1002, "*EQ" + name));
    // Setting 1082 to 0 turns the automatic range off, and 1087 and 1088 then supply the lower and
    // upper limit. Without fixed none of the three is written.
    if (fixed)
        equation.Set(U8(1082, 0)).Set(F64(1087, fixed->first)).Set(F64(1088, fixed->second));
    std::vector<std::string> inputs;
    for (const auto& word : words) {
        VlmNode token = Node(110);
        // The order of the tests matters: a lone "-" is found in the table as an operator, whereas
        // "-1" is not in it and becomes a constant. What is neither code, raw code nor number is
        // taken for a channel name.
        if (auto code = codes.find(word); code != codes.end())
            token.Set(U16(1055, code->second));
        else if (word[0] == '#')
            token.Set(U16(1055, uint16_t(std::stoi(word.substr(1)))));
        else if (IsNumber(word))
            token.Set(F64(1056, std::stod(word)));
        else {
            // An input token holds only the code 0 and no name. Which channel it means comes from
            // the references added below, so both must keep the same order; a name used twice gets
            // two references.
            token.Set(U16(1055, 0));
            inputs.push_back(word);
        }
        equation.Add(std::move(token));
    }
    logger.Add(std::move(equation));
    VlmNode channel = Node(107, "channel:" + name);
    channel.Set(Text(1002, name)).Set(U8(1086, 0));
    // Without a rate the value is left out altogether, and the evaluator then picks one from the
    // inputs.
    if (rate)
        channel.Set(U8(1050, *rate));
    // Reference 65 leads to the equation, and references 1, 2 and so on lead to the inputs. For C
    // / B + A they are 1 = C, 2 = B and 3 = A.
    channel.refs.push_back({65, "equation:*EQ" + name, 1002});
    // An equation of constants still needs an input to be calculated: A, unused.
    if (inputs.empty())
        inputs.push_back("A");
    for (size_t k = 0; k < inputs.size(); ++k)
        channel.refs.push_back({uint16_t(k + 1), "channel:" + inputs[k], 1002});
    logger.Add(std::move(channel));
}

// A logged 16-bit channel at a rate with the given samples, gain 1, the last held to the end of
// a run of that many ms (a block that ends early is left out of the run, and so of its maths).
void AddLogged(VlmNode& logger, const std::string& name, uint8_t rate, std::vector<int32_t> samples,
               bool isSigned = false, int32_t runTime = 1000)
{
    // Both ends of the run are sampled, hence the extra one: 1000 ms at 10 ms needs 101 samples. A
    // list that is already longer is kept whole. The list must not be empty, because its last
    // value is what gets repeated.
    const size_t count = size_t(runTime / RatePeriods[rate] + 1);
    if (samples.size() < count)
        samples.resize(count, samples.back());
    AddInput(logger, name + " In", rate, false, WordSamples(samples));
    logger.Add(LinearScaling(name, 1, 0, {}, isSigned));
    logger.Add(Channel(name, rate, name, "input:" + name + " In"));
}

// Inputs A = 1, B = 2, C = 3 at 10 ms, and a ramp R rising by 1 per 100 ms sample.
VlmNode Constants(int32_t runTime = 1000)
{
    VlmNode logger = LoggerNode(3, runTime);
    AddLogged(logger, "A", 3, {1}, false, runTime);
    AddLogged(logger, "B", 3, {2}, false, runTime);
    AddLogged(logger, "C", 3, {3}, false, runTime);
    // Eleven values, 0 to 10, cover 1000 ms at 100 ms with both ends. In a longer run R stays at
    // 10 after that.
    std::vector<int32_t> ramp;
    for (int i = 0; i < 11; ++i)
        ramp.push_back(i);
    AddLogged(logger, "R", 6, ramp, false, runTime);
    return logger;
}

// Keeps what the evaluator reports: each status text in order, but only the latest percentage,
// with -1 meaning none yet. Pump hands control to onPump in the middle of a calculation, which
// lets a test act there, for example to cancel.
class RecordingReport : public MathsReport
{
public:
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowProgress(int percent) override { last = percent; }
    void Pump() override
    {
        if (onPump)
            onPump();
    }
    std::vector<std::string> statuses;
    int last = -1;
    std::function<void()> onPump;
};

// Owns the library, a temporary folder and the sessions opened in it. The boxes member records
// message texts, so tests can compare them or require that there were none.
class MathsEvaluatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("logmodel_maths_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        // Sessions are closed while the library is still loaded, and the folder with their files
        // goes last.
        for (SessionHandle s : sessions)
            vlm::CloseSession(s);
        FreeVelmora();
        fs::remove_all(folder);
    }
    // Takes a logger tree by value, puts it under a root, writes it to a file of its own and
    // returns the session opened on it, placed at the root. The running file number lets one test
    // hold several sessions at once.
    SessionHandle Open(VlmNode logger)
    {
        VlmNode root = Node(0, "root");
        root.Add(std::move(logger));
        const std::string file = (folder / ("f" + std::to_string(files++) + ".stf")).string();
        EXPECT_TRUE(WriteVelmoraTree(root, file));
        SessionHandle session = -1;
        EXPECT_TRUE(vlm::OpenSession(file, session));
        sessions.push_back(session);
        vlm::GotoRoot(session);
        EXPECT_EQ(DataFileKind(session), 3);
        return session;
    }
    // Index of a channel item by name.
    int32_t Item(SessionHandle session, const std::string& name)
    {
        // Each item is closed again before the next is opened or the index returned, so the
        // session is back at the level it was on. A name that is not found gives -1.
        const uint16_t count = vlm::GetItemCount(107, session);
        for (uint16_t i = 0; i < count; ++i) {
            std::string text;
            vlm::OpenItem(107, i, session);
            vlm::GetText(1002, text, session);
            vlm::CloseItem(session);
            if (text == name)
                return i;
        }
        return -1;
    }
    // Calculates the named channels (in this order) and returns the run-data model after.
    TDA Run(SessionHandle session, const std::vector<std::string>& names,
            RecordingReport* report = nullptr, std::vector<std::string> recalculate = {})
    {
        // The evaluator works with item indexes, so names are looked up first and their order is
        // kept, as it decides the order of calculation within a pass.
        std::vector<int32_t> calc, recalc;
        for (const auto& n : names)
            calc.push_back(Item(session, n));
        for (const auto& n : recalculate)
            recalc.push_back(Item(session, n));
        MathsEvaluator evaluator(report);
        // Gives the report an empty hook if the test set none and leaves an existing one alone.
        if (report)
            report->onPump = report->onPump ? report->onPump : [] {};
        // The channels to recalculate come before those to calculate. The model is built only
        // after this call, so it includes the data just stored.
        evaluator.CalculateAll(session, recalc, calc);
        TDA tda(session);
        tda.BuildConversionTables();
        return tda;
    }
    std::vector<double> Values(const TDA& tda, const std::string& name, int32_t runTime = 1000)
    {
        // A channel that the model does not have gives an empty list, which is how a test tells
        // "not calculated" from a result of zeros.
        const int32_t c = tda.FindChannel(name);
        std::vector<double> values;
        if (c < 0)
            return values;
        // The end time is included, so 1000 ms gives 101 values at 10 ms and 11 at 100 ms.
        for (int32_t t = 0; t <= runTime; t += tda.GetRatePeriod(c))
            values.push_back(tda.GetRealValue(c, t));
        return values;
    }
    uint8_t Flag(SessionHandle session, const std::string& name)
    {
        // The start value 99 is neither 0 nor 1, so a flag that cannot be read does not pass for
        // either.
        uint8_t flag = 99;
        vlm::OpenItem(107, Item(session, name), session);
        vlm::GetU8(1086, flag, session);
        vlm::CloseItem(session);
        return flag;
    }
    // Counts the stored data items of this name and does not just look for one: 0 shows that
    // nothing was written, and 2 would show that a recalculation left the old result behind.
    int DataItems(SessionHandle session, const std::string& name)
    {
        int count = 0;
        const uint16_t items = vlm::GetItemCount(135, session);
        for (uint16_t i = 0; i < items; ++i) {
            std::string text;
            vlm::OpenItem(135, i, session);
            vlm::GetText(1002, text, session);
            vlm::CloseItem(session);
            count += text == name;
        }
        return count;
    }

    os::MessageRecorder boxes;
    fs::path folder;
    int files = 0;
    std::vector<SessionHandle> sessions;
};

// There is no precedence: A + B * C is (1 + 2) * 3 = 9, and only brackets make it 7. A leading
// operator works on 0, so "- A" is -1 and "PWR 3" is 0. Two values in a row leave the second,
// functions nest to the right, as in sin(cos 0) = sin 1, and dividing by 0 gives 0 without a
// fault.
TEST_F(MathsEvaluatorTest, EvaluatesStrictlyLeftToRight)
{
    const struct
    {
        std::vector<std::string> words;
        // NAN stands for a channel that must not be calculated at all; no case expects NaN as a
        // computed value.
        double value;
    } cases[] = {
        {{"A", "+", "B", "*", "C"}, 9},
        {{"A", "+", "(", "B", "*", "C", ")"}, 7},
        {{"2", "PWR", "3"}, 8},
        {{"PWR", "3"}, 0},
        {{"0", "PWR", "0"}, 1},
        {{"2", "PWR", "0.5"}, std::sqrt(2.0)},
        {{"A", "/", "0"}, 0},
        {{"PI"}, 3.141592653589793},
        {{"HYP", "A"}, 0},
        {{"LAPINT", "A"}, 0},
        {{"A", "B"}, 2},
        {{"-", "A"}, -1},
        {{"A", "*", "-", "B"}, -2},
        {{"SIN", "COS", "0"}, std::sin(1.0)},
        {{"(", ")"}, 0},
        {{"C", "/", "B", "+", "A"}, 2.5},
        {{"SQR", "C", "+", "SQRT", "4"}, 11},
        // A code that is no operation is stepped over as a 0, and a bracket that cannot be
        // paired is a 0 or ends the walk, but stored in a run each is an equation no writer
        // wrote, as is one without terms: the channel is not calculated (the open names it).
        {{"A", "+", ")", "B"}, NAN},
        {{"A", "+", "#7", "C"}, NAN},
        {{"(", "A", "#7", ")", "+", "B"}, NAN},
        {{"(", "(", "A"}, NAN},
        {{"A", "+"}, 0},
        {{}, NAN},
    };
    int n = 0;
    for (const auto& c : cases) {
        VlmNode logger = Constants();
        const std::string name = "M" + std::to_string(n++);
        AddMaths(logger, name, c.words);
        const SessionHandle session = Open(std::move(logger));
        TDA tda = Run(session, {name});
        const auto values = Values(tda, name);
        std::string line;
        for (const auto& w : c.words)
            line += w + " ";
        // NaN equals nothing, not even itself, so this case has to be told apart with isnan before
        // any comparison.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(values.empty()) << line;
            continue;
        }
        // No rate was given, so the result follows the inputs at 10 ms: 101 samples over 1000 ms.
        // Checking the first and the last is enough for inputs that stay constant.
        ASSERT_EQ(values.size(), 101u) << line;
        EXPECT_DOUBLE_EQ(values.front(), c.value) << line;
        EXPECT_DOUBLE_EQ(values.back(), c.value) << line;
    }
}

// With a window of n, DIFF divides the difference of the samples n after and n before by 2n
// periods, repeating the end samples at the edges. R at sample 0 gives (1 - 0) / 0.2 s = 5, then
// (2 - 0) / 0.2 s = 10. A window of 0 takes the step from the previous sample, so it starts at 0
// and still gives 10 at the end.
TEST_F(MathsEvaluatorTest, SpecialFunctionWindows)
{
    const struct
    {
        const char* what;
        std::vector<std::string> words;
        std::vector<double> first; // samples 0, 1, 2
        double last;               // at the end of the run
    } cases[] = {
        // R rises by 1 per sample at 100 ms.
        {"differentiate", {"DIFF", "R"}, {5, 10, 10}, 5},
        {"differentiate 0", {"DIFF", "0", "R"}, {0, 10, 10}, 10},
        {"differentiate 2", {"DIFF", "2", "R"}, {5, 7.5, 10}, 5},
        {"integrate 1 at 100 ms", {"INT", "A"}, {0.1, 0.2, 0.3}, 1.1},
        // FILTER 5 averages 11 samples; near the ends the first and last repeat.
        {"filter",
         {"FILTER", "R"},
         {(0 * 6 + 1 + 2 + 3 + 4 + 5) / 11.0, (0 * 5 + 1 + 2 + 3 + 4 + 5 + 6) / 11.0, 28 / 11.0},
         (5 + 6 + 7 + 8 + 9 + 10 * 6) / 11.0},
        {"filter 2",
         {"FILTER", "2", "R"},
         {(0 * 3 + 1 + 2) / 5.0, (0 * 2 + 1 + 2 + 3) / 5.0, 2},
         (8 + 9 + 10 * 3) / 5.0},
        {"filter 0", {"FILTER", "0", "R"}, {0, 1, 2}, 10},
    };
    int n = 0;
    for (const auto& c : cases) {
        VlmNode logger = Constants();
        const std::string name = "S" + std::to_string(n++);
        AddMaths(logger, name, c.words, uint8_t(6));
        const SessionHandle session = Open(std::move(logger));
        TDA tda = Run(session, {name});
        const auto values = Values(tda, name);
        ASSERT_EQ(values.size(), 11u) << c.what;
        // Sums of tenths and elevenths are not exact in binary, so these are compared with a
        // tolerance and not for equality.
        for (size_t k = 0; k < c.first.size(); ++k)
            EXPECT_NEAR(values[k], c.first[k], 1e-12) << c.what << " sample " << k;
        EXPECT_NEAR(values.back(), c.last, 1e-12) << c.what;
    }

    // INTEGRATE of 1 at 10 ms: 0.01 x (k + 1).
    VlmNode logger = Constants();
    AddMaths(logger, "I", {"INT", "A"});
    const SessionHandle session = Open(std::move(logger));
    TDA tda = Run(session, {"I"});
    const auto values = Values(tda, "I");
    // The first sample already counts one full period, so the integral starts at 0.01 and not at
    // 0, and reaches 1.01 at sample 100.
    for (size_t k : {0u, 1u, 57u, 100u})
        EXPECT_NEAR(values[k], 0.01 * double(k + 1), 1e-12) << k;
}

TEST_F(MathsEvaluatorTest, RateResultSizeAndRange)
{
    VlmNode logger = Constants();
    AddLogged(logger, "Slow", 4, {1});
    AddLogged(logger, "Fast", 3, {1});
    AddMaths(logger, "Rate", {"Slow", "+", "Fast"});
    // The cast stores -5 as the 16-bit word 65531, which the signed scaling turns back into -5.
    AddLogged(logger, "Swing", 4, {uint16_t(-5), 3, 0}, true);
    // Values on both sides of zero get a range mirrored about it: -5 to 3 becomes -5 to 5. "Plain"
    // runs from 2 to 3 and keeps its own limits, while "Fixed" uses those given, whatever the
    // data.
    AddMaths(logger, "Symmetric", {"Swing"}, uint8_t(4));
    AddLogged(logger, "Up", 4, {2, 3});
    AddMaths(logger, "Plain", {"Up"}, uint8_t(4));
    AddMaths(logger, "Fixed", {"Up"}, uint8_t(4), std::make_pair(-1.0, 9.0));
    const SessionHandle session = Open(std::move(logger));
    TDA tda = Run(session, {"Rate", "Symmetric", "Plain", "Fixed"});

    const int32_t rate = tda.FindChannel("Rate");
    ASSERT_GE(rate, 0);
    // The inputs are logged at 20 ms and 10 ms, and the result takes the faster one, index 3.
    EXPECT_EQ(tda.Outputs[size_t(rate)].RateIndex, 3);
    const int32_t symmetric = tda.FindChannel("Symmetric");
    EXPECT_EQ(tda.GetMinimum(symmetric), -5);
    EXPECT_EQ(tda.GetMaximum(symmetric), 5);
    const int32_t plain = tda.FindChannel("Plain");
    EXPECT_EQ(tda.GetMinimum(plain), 2);
    EXPECT_EQ(tda.GetMaximum(plain), 3);
    const int32_t fixed = tda.FindChannel("Fixed");
    EXPECT_EQ(tda.GetMinimum(fixed), -1);
    EXPECT_EQ(tda.GetMaximum(fixed), 9);
    // 1000 ms at 20 ms: 51 samples in a blob of 8 x 1000 / 20 + 16 bytes, the padding zero.
    const TOutput& out = tda.Outputs[size_t(plain)];
    EXPECT_EQ(out.DataSize, 416);
    EXPECT_EQ(Values(tda, "Plain").size(), 51u);
    // The samples end at byte 51 * 8 = 408, so the last 8 of the 416 bytes are padding.
    for (int b = 51 * 8; b < 416; ++b)
        EXPECT_EQ(out.Data[b], 0) << b;
}

TEST_F(MathsEvaluatorTest, PassesReachChannelsThatUseLaterOnes)
{
    VlmNode logger = Constants();
    // "First" is listed ahead of the channel it needs, so the first pass can only calculate
    // "Second" = 1 + 2. The second pass considers just what is left and gets 3 * 2 = 6.
    AddMaths(logger, "First", {"Second", "*", "2"});
    AddMaths(logger, "Second", {"A", "+", "B"});
    const SessionHandle session = Open(std::move(logger));
    RecordingReport report;
    TDA tda = Run(session, {"First", "Second"}, &report);
    EXPECT_EQ(Values(tda, "First").front(), 6);
    EXPECT_EQ(report.statuses,
              (std::vector<std::string>{"Searching...", "Considering First", "Considering Second",
                                        "Calculating Second", "Searching...", "Considering First",
                                        "Calculating First"}));
    EXPECT_EQ(Flag(session, "First"), 1);

    // An empty list is one pass.
    RecordingReport empty;
    Run(session, {}, &empty);
    EXPECT_EQ(empty.statuses, std::vector<std::string>{"Searching..."});
}

// Unlike a division by 0, which gives 0, a fault here ends the whole run with a single message.
// The channel finished before it keeps its result, the faulty one stores nothing, and the one
// after it is not reached although its equation is sound.
TEST_F(MathsEvaluatorTest, ArithmeticFaultStopsTheRunAndWritesNothing)
{
    const struct
    {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"LN", "0"}, "Invalid floating point operation (maths channel Bad)"},
        {{"LOG", "-", "A"}, "Invalid floating point operation (maths channel Bad)"},
        {{"SQRT", "-", "A"}, "Invalid floating point operation (maths channel Bad)"},
        {{"ARCCOS", "B"}, "Invalid floating point operation (maths channel Bad)"},
        {{"-", "B", "PWR", "0.5"}, "Invalid floating point operation (maths channel Bad)"},
        {{"EXP", "1000"}, "Floating point overflow (maths channel Bad)"},
        {{"1e300", "*", "1e300"}, "Floating point overflow (maths channel Bad)"},
    };
    for (const auto& c : cases) {
        VlmNode logger = Constants();
        AddMaths(logger, "Good", {"A"});
        AddMaths(logger, "Bad", c.words);
        AddMaths(logger, "After", {"B"});
        const SessionHandle session = Open(std::move(logger));
        // The recorder lives as long as the test, so the message of the previous case has to go
        // first.
        boxes.Clear();
        TDA tda = Run(session, {"Good", "Bad", "After"});
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(Flag(session, "Good"), 1);
        EXPECT_EQ(Flag(session, "Bad"), 0);
        EXPECT_EQ(DataItems(session, "Bad"), 0);
        EXPECT_EQ(Flag(session, "After"), 0);
    }
}

TEST_F(MathsEvaluatorTest, CancelKeepsEarlierChannelsOnly)
{
    // 100000 ms at 10 ms makes 10001 samples per channel, enough for the progress to be reported
    // in steps and the hook to act partway.
    VlmNode logger = Constants(100000);
    AddMaths(logger, "Early", {"A"});
    AddMaths(logger, "Late", {"B"});
    const SessionHandle session = Open(std::move(logger));
    RecordingReport report;
    MathsEvaluator evaluator(&report);
    // The evaluator is made here and not through Run, because the hook has to reach it while it
    // calculates. The status is tested as well as the percentage, since "Early" also passes 30.
    report.onPump = [&] {
        if (report.statuses.back() == "Calculating Late" && report.last >= 30)
            evaluator.Cancel();
    };
    evaluator.CalculateAll(session, {}, {Item(session, "Early"), Item(session, "Late")});
    EXPECT_EQ(Flag(session, "Early"), 1);
    EXPECT_EQ(Flag(session, "Late"), 0);
    EXPECT_EQ(DataItems(session, "Late"), 0);
    // No further progress after 30 shows that the cancel takes effect before the next step, and
    // not only once the channel is complete.
    EXPECT_EQ(report.last, 30);
}

TEST_F(MathsEvaluatorTest, RecalculationReplacesTheOldResult)
{
    VlmNode logger = Constants();
    AddMaths(logger, "M", {"A", "+", "B"});
    const SessionHandle session = Open(std::move(logger));
    Run(session, {"M"});
    ASSERT_EQ(DataItems(session, "M"), 1);
    RecordingReport report;
    // "M" is only in the list to recalculate and the other list is empty, so that list alone must
    // both delete the old result and calculate a new one.
    TDA tda = Run(session, {}, &report, {"M"});
    EXPECT_EQ(report.statuses.front(), "Deleting existing maths...");
    EXPECT_EQ(DataItems(session, "M"), 1);
    EXPECT_EQ(Values(tda, "M").back(), 3);
}

TEST_F(MathsEvaluatorTest, ChannelsThatCannotBeCalculatedKeepTheirFlag)
{
    VlmNode logger = Constants();
    // An input marked calculated without its data, auto range 0 without limits, no rate.
    VlmNode ghost = Node(107, "channel:Ghost");
    ghost.Set(Text(1002, "Ghost")).Set(U8(1086, 1)).Set(U8(1050, 3));
    logger.Add(std::move(ghost));
    AddMaths(logger, "UsesGhost", {"Ghost"});
    AddMaths(logger, "NoLimits", {"A"});
    AddMaths(logger, "Itself", {"Itself", "+", "A"});
    // Only constants and no input reference.
    AddMaths(logger, "NoInputs", {"1"});
    // AddMaths gives an equation of constants a reference to A. It is dropped here to leave the
    // channel with no input at all.
    FindNode(logger, "channel:NoInputs")->DropRef(1);
    AddInput(logger, "Unrated", 3, false, WordSamples({1}));
    // Taking the rate from the input leaves "NoRate" without one to follow, as it has none of its
    // own either.
    FindNode(logger, "rate:Unrated")->DropValue(1050);
    logger.Add(LinearScaling("U", 1, 0));
    logger.Add(Channel("U", 3, "U", "input:Unrated"));
    AddMaths(logger, "NoRate", {"U"});
    VlmNode& equation = *FindNode(logger, "equation:*EQNoLimits");
    // This switches the automatic range off without supplying 1087 and 1088, so there are no
    // limits to store with the result.
    equation.Set(U8(1082, 0));
    const SessionHandle session = Open(std::move(logger));
    TDA tda = Run(session, {"UsesGhost", "NoLimits", "Itself", "NoInputs", "NoRate"});
    for (const char* name : {"UsesGhost", "NoLimits", "Itself", "NoInputs", "NoRate"}) {
        EXPECT_EQ(Flag(session, name), 0) << name;
        EXPECT_EQ(DataItems(session, name), 0) << name;
    }
    // These channels are passed over in silence, in contrast to an exceeded limit or an arithmetic
    // fault, which each bring up a message.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MathsEvaluatorTest, RefusesRunsAndWindowsBeyondTheLimits)
{
    // Seven days, the input at 1 s.
    constexpr int32_t Week = 7 * 24 * 3600 * 1000;
    VlmNode logger = LoggerNode(3, Week);
    AddLogged(logger, "A", 9, {1}, false, Week);
    AddMaths(logger, "Week", {"A"}, uint8_t(0));
    AddMaths(logger, "Wide", {"FILTER", "20000", "A"}, uint8_t(9));
    AddMaths(logger, "Negative", {"DIFF", "-1", "A"}, uint8_t(9));
    AddMaths(logger, "Fine", {"A"}, uint8_t(16));
    // The inner window gets a state of its own for every value of the outer one at the start.
    AddMaths(logger, "Nested", {"FILTER", "3000", "FILTER", "3000", "A"}, uint8_t(16));
    AddMaths(logger, "Shallow", {"FILTER", "2", "DIFF", "A"}, uint8_t(16));
    const SessionHandle session = Open(std::move(logger));
    Run(session, {"Week", "Wide", "Negative", "Fine", "Nested", "Shallow"});

    // At a run time of 0 every window is filled at time 0, at every level: 6 to the power 25.
    VlmNode instant = LoggerNode(3, 0);
    AddLogged(instant, "A", 3, {1});
    // The last of the 25 FILTER tokens is then turned into the code 0 of an input. It reads A, to
    // which AddMaths adds a reference when no word names an input.
    AddMaths(instant, "Chain", std::vector<std::string>(25, "FILTER"));
    FindNode(instant, "equation:*EQChain")->children.back().Set(U16(1055, 0));
    const SessionHandle second = Open(std::move(instant));
    Run(second, {"Chain"});
    // The recorder is not cleared between the two runs, so the messages of both sessions appear
    // here in order of calculation.
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "Maths channel Week would have 604800001 samples; at most 250000000 can be "
                  "calculated.",
                  "The window of FILTER in maths channel Wide must be 0 to 10000 samples; it is "
                  "20000.",
                  "The window of DIFFERENTIATE in maths channel Negative must be 0 to 10000 "
                  "samples; it is -1.000.",
                  "The special functions of maths channel Nested are nested too deeply to be "
                  "calculated.",
                  "The special functions of maths channel Chain are nested too deeply to be "
                  "calculated."}));
    // A refusal concerns only its own channel: "Fine" and "Shallow" come after refused ones in the
    // list and are still calculated.
    EXPECT_EQ(Flag(session, "Shallow"), 1);
    EXPECT_EQ(Flag(session, "Nested"), 0);
    EXPECT_EQ(Flag(session, "Week"), 0);
    EXPECT_EQ(Flag(session, "Wide"), 0);
    EXPECT_EQ(Flag(session, "Fine"), 1);
}

TEST_F(MathsEvaluatorTest, DemoSpeedFromDistance)
{
    const SessionHandle session = Open(DemoRunTree().children[1]);
    TDA before(session);
    ASSERT_TRUE(before.BuildConversionTables());
    std::vector<int32_t> calculated, pending;
    // The model sorts the maths channels into those already calculated and those pending, and only
    // the pending ones go to the evaluator.
    ASSERT_TRUE(before.GetMathsChannels(calculated, pending));
    MathsEvaluator evaluator;
    evaluator.CalculateAll(session, {}, pending);
    // A second model is needed, because the first was built before the speed had any data.
    TDA tda(session);
    ASSERT_TRUE(tda.BuildConversionTables());
    const int32_t speed = tda.FindChannel("Speed");
    ASSERT_GE(speed, 0);
    EXPECT_EQ(tda.GetRatePeriod(speed), 50);
    // km/h on the straights and in the corners of the demo circuit.
    const double middle = tda.GetRealValue(speed, 120000);
    EXPECT_GT(middle, 40);
    EXPECT_LT(middle, 250);
}

} // namespace
} // namespace qyr::logmodel
