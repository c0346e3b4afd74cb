// A generated Sagem parameter file of 20,000 lines read by ParseParameterFile against, in the
// same run, splitting the same bytes into lines and fields alone. Prints both (best of the
// rounds) and the ratio.
// Aim: within 2 times the split, under 50 ms.
#include "logprog/setup/SagemParameterFile.h"
#include "tools/samples/SagemSample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace qyr::logsetup;

namespace {

constexpr int Lines = 20000;
constexpr int Rounds = 20;

// Lines at LF, fields at tab, each field looked at once: the least any reader does.
size_t SplitOnly(std::string_view text)
{
    size_t fields = 0, bytes = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (true) {
            const size_t tab = line.find('\t');
            bytes += line.substr(0, tab).size();
            ++fields;
            if (tab == std::string_view::npos)
                break;
            line.remove_prefix(tab + 1);
        }
    }
    return fields + bytes;
}

} // namespace

int main()
{
    const std::string text = qyr::samples::SagemFileText(qyr::samples::ManySagemParameters(Lines));
    using Clock = std::chrono::steady_clock;
    // Best of the rounds: the machine is shared, and the least disturbed round is the cost.
    Clock::duration read = Clock::duration::max(), split = Clock::duration::max();
    size_t sink = 0;
    SagemParamList list;
    for (int r = 0; r < Rounds; ++r) {
        auto t0 = Clock::now();
        if (!ParseParameterFile(text, list) || list.size() != size_t(Lines)) {
            std::fprintf(stderr, "bench_sagem_parameter_file: the generated file was refused\n");
            return 1;
        }
        read = std::min(read, Clock::now() - t0);
        t0 = Clock::now();
        sink += SplitOnly(text);
        split = std::min(split, Clock::now() - t0);
    }
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf("ParseParameterFile over %d lines (%zu bytes): %.3f ms; splitting into lines and "
                "fields alone %.3f ms; ratio %.2f (aim: within 2 times, under 50 ms) [%zu]\n",
                Lines, text.size(), ms(read), ms(split), ms(read) / ms(split), sink % 10);
    return 0;
}
