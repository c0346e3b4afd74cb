// Arbitrary token arrays (codes, constants, inputs) evaluated over a small fixed session:
// three constant inputs and a ramp, at a period and run time taken from the input. Nothing may
// crash or hang; an arithmetic fault or a refused window ends the equation as it would end
// the channel.
#include "fuzz/AsanOptions.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/MathsEvaluator.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoLogFiles.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace qyr::logmodel;
using namespace qyr::samples;

namespace {

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        file = base + "/mathsfuzz_" + std::to_string(getpid()) + ".stf";
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
        if (!LoadVelmora())
            Abort("cannot load the structured-file library");
        VlmNode logger = LoggerNode(3, 2000);
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            const std::string name = names[i];
            AddInput(logger, name + " In", 3, false, WordSamples({i + 1}));
            logger.Add(LinearScaling(name, 1, 0));
            logger.Add(Channel(name, 3, name, "input:" + name + " In"));
        }
        std::vector<int32_t> ramp;
        for (int i = 0; i < 200; ++i)
            ramp.push_back(i * 300 - 20000);
        AddInput(logger, "R In", 3, false, WordSamples(ramp));
        logger.Add(LinearScaling("R", 0.01, 0, {}, true));
        logger.Add(Channel("R", 3, "R", "input:R In"));
        VlmNode root = Node(0, "root");
        root.Add(std::move(logger));
        if (!WriteVelmoraTree(root, file) || !vlm::OpenSession(file, session))
            Abort("cannot write the fixed session");
        vlm::GotoRoot(session);
        DataFileKind(session);
        TDA tda(session);
        if (!tda.BuildConversionTables() || tda.ChannelCount != 4)
            Abort("the fixed session has no channels");
        inputs = tda.Outputs;
    }
    ~Setup() { std::remove(file.c_str()); }
    [[noreturn]] static void Abort(const char* what)
    {
        std::fprintf(stderr, "maths_tokens: %s\n", what);
        std::abort();
    }
    std::string file;
    SessionHandle session = -1;
    std::vector<TOutput> inputs;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

} // namespace

// Bytes: period index, run time / 10, then tokens: a kind byte (0 input, 1 constant with 8
// bytes, 2 small constant with 1 byte, anything else a code from the next byte).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    if (size < 2)
        return 0;
    const int32_t period = RatePeriods[data[0] % 8];
    const int32_t runTime = data[1] * 10;
    TEquation tokens;
    int32_t inputs = 0;
    for (size_t i = 2; i < size;) {
        const uint8_t kind = data[i++];
        if (kind == 0) {
            tokens.push_back({-(inputs++ % 5), 0});
        } else if (kind == 1 && i + 8 <= size) {
            uint64_t bits = 0;
            std::memcpy(&bits, data + i, 8);
            i += 8;
            tokens.push_back({MathsToken::Constant, std::bit_cast<double>(bits)});
        } else if (kind == 2 && i < size) {
            tokens.push_back({MathsToken::Constant, double(int8_t(data[i++]))});
        } else if (i < size) {
            tokens.push_back({data[i++], 0});
        }
    }
    MathsEvaluator evaluator;
    evaluator.Load(std::move(tokens), setup.inputs, period, runTime);
    volatile double sink = 0;
    for (int32_t t = 0; t <= runTime; t += period) {
        try {
            sink = sink + evaluator.Evaluate(t);
        } catch (...) {
            // An arithmetic fault or a refused window ends the channel.
            break;
        }
    }
    (void)sink;
    return 0;
}
