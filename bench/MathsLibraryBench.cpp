// A maths library of 500 equations (eight elements each, three inputs) read into the library
// editor's rows and built and saved again through MathsLibrary, against, in the same run, the
// library's own OpenSession and SaveSession of the same file alone. Prints both (best of nine,
// processor time) and the ratio. Aim: at most 2 times.
#include "logprog/model/MathsEquation.h"
#include "logprog/model/MathsLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace qyr::logmodel;

namespace {

constexpr int Equations = 500;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_maths_library: %s\n", what);
    std::exit(1);
}

// Each row divides by the channel of the row before it, so the equations form a chain; row 0 has
// no predecessor and takes "Speed" instead. Row 3, for instance, gets AutoRange on (3 % 2 = 1),
// the range -3 to 30, the input "Channel 2" and a last constant of 1003.
std::vector<TMaths> Library()
{
    std::vector<TMaths> rows;
    for (int i = 0; i < Equations; ++i) {
        TMaths row;
        row.Name = "Channel " + std::to_string(i);
        row.AutoRange = i % 2;
        row.Minimum = -i;
        row.Maximum = i * 10.0;
        row.Elements = {
            TMathsItems::MakeToken(MathsToken::Filter),
            TMathsItems::MakeConstant(5),
            TMathsItems::MakeInput("Engine Speed"),
            TMathsItems::MakeToken(MathsToken::Times),
            TMathsItems::MakeInput("Throttle"),
            TMathsItems::MakeToken(MathsToken::Divide),
            TMathsItems::MakeInput(i > 0 ? "Channel " + std::to_string(i - 1) : "Speed"),
            TMathsItems::MakeConstant(1000 + i)};
        rows.push_back(std::move(row));
    }
    return rows;
}

// Processor time of this process: the machine's other work does not count.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs f nine times and keeps the smallest time, so f must leave nothing behind that would upset
// its next run. The start value of 1e9 seconds only has to exceed a real run.
template <typename F> double Best(F f)
{
    double best = 1e9;
    for (int run = 0; run < 9; ++run) {
        const double start = CpuSeconds();
        f();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

} // namespace

int main()
{
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    // The process id in the name keeps two benches running at once out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("maths_library_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "library.mth").string();
    const std::string copy = (folder / "copy.mth").string();
    SessionHandle session = -1;
    if (!BuildLibrary(Library(), session) || !vlm::SaveSession(file, session))
        Fail("cannot write the library");
    // The session is closed once saved, so both measurements start from the file and not from this
    // session.
    vlm::CloseSession(session);

    size_t rows = 0;
    // Every run opens its own session and closes it as soon as the rows are read, before the
    // second one is built from them. The row count goes to the outer variable so that it can be
    // checked after the timing.
    const double model = Best([&] {
        SessionHandle s = -1, built = -1;
        if (!vlm::OpenSession(file, s))
            Fail("cannot open the library");
        const auto read = ReadMathsLibrary(s);
        rows = read.size();
        vlm::CloseSession(s);
        if (!BuildLibrary(read, built) || !vlm::SaveSession(copy, built))
            Fail("cannot build the library again");
        vlm::CloseSession(built);
    });
    // The peer saves the opened session straight to the same copy, with no rows in between, so the
    // difference between the two times is the cost of reading and rebuilding.
    const double library = Best([&] {
        SessionHandle s = -1;
        if (!vlm::OpenSession(file, s) || !vlm::SaveSession(copy, s))
            Fail("cannot open and save the library");
        vlm::CloseSession(s);
    });
    // Guards the ratio: a read that dropped equations would have less to rebuild and look faster
    // than it is.
    if (rows != size_t(Equations))
        Fail("the rows did not all come back");
    std::filesystem::remove_all(folder);
    std::printf("maths library of %d equations (best of nine, processor time):\n", Equations);
    std::printf("  read, rebuilt and saved through MathsLibrary  %8.2f ms\n", model * 1e3);
    std::printf("  OpenSession and SaveSession alone              %8.2f ms\n", library * 1e3);
    std::printf("  ratio                                          %8.2f (aim: at most 2)\n",
                model / library);
    FreeVelmora();
    return 0;
}
