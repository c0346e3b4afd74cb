// The maths evaluator on a one-hour run with ten logged channels at 1 ms, over a library of
// five equations of about ten tokens (two with FILTER 5, one with DIFFERENTIATE 2), against a
// hand-written loop computing the same five results from the same samples. Prints both times,
// the ratio and the largest difference of the results. Aim: the whole run under 3 s and
// within 4 times the hand-written loop.
#include "logprog/model/DataAccess.h"
#include "logprog/model/MathsEvaluator.h"
#include "logprog/model/ValidateSetup.h"
#include "tools/samples/DemoLogFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace qyr::logmodel;
using namespace qyr::samples;

namespace {

constexpr int32_t RunTime = 3600 * 1000;
constexpr int Channels = 10;
constexpr int32_t Samples = RunTime + 1; // at 1 ms, sample k at k ms, the last at the run time

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_maths: %s\n", what);
    std::exit(1);
}

double Gain(int c)
{
    return 0.01 * (c + 1);
}

double Offset(int c)
{
    return -10.0 * c;
}

int32_t Raw(int c, int32_t k)
{
    return int32_t(30000 + 10000 * std::sin(k * 0.0007 * (c + 1)) + (k * 7 + c) % 13);
}

// Equations as (word) lists: "i<n>" input channel n, numbers, operators.
struct Equation
{
    const char* name;
    std::vector<std::string> words;
};

const std::vector<Equation> library = {
    {"Sum", {"i0", "+", "i1", "*", "2", "-", "i2", "/", "3", "+", "1"}},
    {"Smooth", {"FILTER", "5", "(", "i3", "*", "0.5", "+", "i4", ")"}},
    {"Temp", {"FILTER", "5", "i5", "*", "1.8", "+", "32"}},
    {"Rate", {"DIFF", "2", "i6", "*", "3.6", "+", "i7", "-", "i7"}},
    {"Norm", {"SQRT", "(", "i8", "*", "i8", "+", "i9", "*", "i9", ")"}},
};

std::string WriteRun()
{
    VlmNode logger = LoggerNode(3, RunTime);
    for (int c = 0; c < Channels; ++c) {
        const std::string name = "c" + std::to_string(c);
        std::vector<uint8_t> bytes(size_t(RunTime) * 2);
        for (int32_t k = 0; k < RunTime; ++k) {
            const int32_t raw = Raw(c, k);
            bytes[size_t(k) * 2] = uint8_t(raw >> 8);
            bytes[size_t(k) * 2 + 1] = uint8_t(raw);
        }
        AddInput(logger, name + " In", 0, false, std::move(bytes));
        logger.Add(LinearScaling(name, Gain(c), Offset(c)));
        logger.Add(Channel(name, 0, name, "input:" + name + " In"));
    }
    const std::map<std::string, uint16_t> codes = {{"+", 1},     {"-", 2},     {"*", 3},
                                                   {"/", 4},     {"(", 5},     {")", 6},
                                                   {"SQRT", 21}, {"DIFF", 40}, {"FILTER", 43}};
    for (const auto& eq : library) {
        VlmNode equation = Node(130, std::string("equation:") + eq.name);
        equation.Set(Text(1002, std::string("*EQ") + eq.name));
        VlmNode channel = Node(107, std::string("channel:") + eq.name);
        channel.Set(Text(1002, eq.name)).Set(U8(1086, 0));
        channel.refs.push_back({65, std::string("equation:") + eq.name, 1002});
        uint16_t input = 1;
        for (const auto& word : eq.words) {
            VlmNode token = Node(110);
            if (auto code = codes.find(word); code != codes.end()) {
                token.Set(U16(1055, code->second));
            } else if (word[0] == 'i') {
                token.Set(U16(1055, 0));
                channel.refs.push_back({input++, "channel:c" + word.substr(1), 1002});
            } else {
                token.Set(F64(1056, std::stod(word)));
            }
            equation.Add(std::move(token));
        }
        logger.Add(std::move(equation));
        logger.Add(std::move(channel));
    }
    VlmNode root = Node(0, "root");
    root.Add(std::move(logger));
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("maths_bench_" + std::to_string(getpid()) + ".stf"))
                                 .string();
    if (!WriteVelmoraTree(root, file))
        Fail("cannot write the one-hour run");
    return file;
}

// Processor time of this thread: the machine is shared with builds, and wall-clock time
// would count their share too.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The same five results by hand, from the same sample bytes.
std::vector<std::vector<double>> ByHand(const TDA& tda)
{
    std::vector<const uint8_t*> data;
    for (int c = 0; c < Channels; ++c)
        data.push_back(tda.Outputs[size_t(c)].Data);
    auto x = [&](int c, int64_t k) {
        k = std::clamp<int64_t>(k, 0, RunTime - 1); // the last stored sample repeats
        const int32_t raw = data[size_t(c)][2 * k] << 8 | data[size_t(c)][2 * k + 1];
        return raw * Gain(c) + Offset(c);
    };
    std::vector<std::vector<double>> out(library.size(), std::vector<double>(size_t(Samples)));
    for (int64_t k = 0; k < Samples; ++k) {
        out[0][size_t(k)] = ((x(0, k) + x(1, k)) * 2 - x(2, k)) / 3 + 1;
        out[4][size_t(k)] = std::sqrt((x(8, k) * x(8, k) + x(9, k)) * x(9, k));
    }
    // Windows: times past the run repeat the sample at the run time, times before the start
    // the first sample.
    auto windowed = [&](auto value, int n, auto&& combine, std::vector<double>& result) {
        for (int64_t k = 0; k < Samples; ++k) {
            result[size_t(k)] = combine(
                [&](int64_t j) { return value(std::clamp<int64_t>(j, 0, Samples - 1)); }, k, n);
        }
    };
    auto mean = [](auto&& at, int64_t k, int n) {
        double sum = 0;
        for (int64_t j = k - n; j <= k + n; ++j)
            sum += at(j);
        return sum / (2 * n + 1);
    };
    windowed([&](int64_t j) { return x(3, j) * 0.5 + x(4, j); }, 5, mean, out[1]);
    windowed([&](int64_t j) { return x(5, j); }, 5, mean, out[2]);
    for (auto& v : out[2])
        v = v * 1.8 + 32;
    windowed([&](int64_t j) { return x(6, j); }, 2,
             [](auto&& at, int64_t k, int n) { return (at(k + n) - at(k - n)) / (0.001 * 2 * n); },
             out[3]);
    for (int64_t k = 0; k < Samples; ++k)
        out[3][size_t(k)] = out[3][size_t(k)] * 3.6 + x(7, k) - x(7, k);
    return out;
}

} // namespace

int main()
{
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    std::printf("writing a one-hour run at 1 ms (10 channels)...\n");
    const std::string file = WriteRun();
    SessionHandle session = -1;
    if (!vlm::OpenSession(file, session))
        Fail("cannot open the run");
    vlm::GotoRoot(session);
    DataFileKind(session);
    TDA tda(session);
    tda.BuildConversionTables();
    std::vector<int32_t> done, pending;
    tda.GetMathsChannels(done, pending);
    if (pending.size() != library.size())
        Fail("the equations are not all there");

    double start = CpuSeconds();
    MathsEvaluator evaluator;
    evaluator.CalculateAll(session, {}, pending);
    const double evaluated = CpuSeconds() - start;

    TDA after(session);
    after.BuildConversionTables();
    start = CpuSeconds();
    const auto expected = ByHand(after);
    const double byHand = CpuSeconds() - start;

    double worst = 0;
    for (size_t e = 0; e < library.size(); ++e) {
        const int32_t c = after.FindChannel(library[e].name);
        if (c < 0)
            Fail("a maths channel was not calculated");
        for (int32_t k = 0; k < Samples; k += 997)
            worst = std::max(worst, std::fabs(after.GetRealValue(c, k) - expected[e][size_t(k)]));
    }
    vlm::CloseSession(session);
    std::remove(file.c_str());
    std::printf("maths, 5 equations over 1 h at 1 ms (%d samples each):\n", Samples);
    std::printf("  evaluator (whole run)  %7.3f s of processor time\n", evaluated);
    std::printf("  hand-written loop      %7.3f s of processor time\n", byHand);
    std::printf("  ratio                  %7.2f (aim: under 3 s and at most 4)\n",
                evaluated / byHand);
    std::printf("  largest difference     %g\n", worst);
    FreeVelmora();
    return 0;
}
