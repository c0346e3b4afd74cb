// The equation editor's model: 500 elements typed one key at a time (a digit, an operator, an
// input, in turn), the display text read after each key, against, in the same run, joining the
// same element texts afresh after each key. Prints both (best of five) and the ratio. Aim:
// under 1 ms per key.
#include "logprog/model/EquationText.h"
#include "logprog/model/MathsEquation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace qyr::logmodel;

namespace {

constexpr int Keys = 500;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One key of the sequence: digits build constants between the operators and inputs.
void Press(EquationText& e, int k)
{
    switch (k % 4) {
    case 0:
        e.TypeChar(char('1' + k % 9));
        break;
    case 1:
        e.InsertToken(MathsToken::Plus);
        break;
    case 2:
        e.InsertInput("Engine Speed");
        break;
    default:
        e.InsertToken(MathsToken::Times);
        break;
    }
}

size_t Typed()
{
    EquationText e;
    size_t total = 0;
    for (int k = 0; k < Keys; ++k) {
        Press(e, k);
        total += e.Text().size();
    }
    return total;
}

size_t Joined()
{
    EquationText e;
    size_t total = 0;
    for (int k = 0; k < Keys; ++k) {
        Press(e, k);
        std::string text;
        for (const auto& item : e.Elements())
            text += ElementText(item);
        total += text.size();
    }
    return total;
}

template <typename F> double Best(F f, size_t& result)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        result = f();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

} // namespace

int main()
{
    size_t typed = 0, joined = 0;
    const double editor = Best(Typed, typed);
    const double join = Best(Joined, joined);
    if (typed != joined) {
        std::fprintf(stderr, "bench_equation_text: the texts differ\n");
        return 1;
    }
    std::printf("equation editor, %d keys (best of five):\n", Keys);
    std::printf("  EquationText, text kept up to date  %8.3f ms  (%.4f ms per key)\n", editor * 1e3,
                editor * 1e3 / Keys);
    std::printf("  keys plus joining the texts afresh  %8.3f ms  (%.4f ms per key)\n", join * 1e3,
                join * 1e3 / Keys);
    std::printf("  ratio                               %8.2f (aim: under 1 ms per key)\n",
                editor / join);
    return 0;
}
