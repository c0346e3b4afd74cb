// The calibration converter on the demo: the demo calibration (V2.10) converted to the demo's
// second version (V2.20) in-process, against the same item pairs copied raw, straight across:
//   convert   a new zeroed target image, Conversion with the name matching and comm-code pass
//             (engineering values, tables and maps resampled)
//   raw       a new zeroed target image and the same pairs' raw values written through the
//             same write services, cell for cell where the sizes agree
// prints the times (processor time of the running thread, the best of five repetitions of ten
// runs) and the ratio convert / raw. Aim: the conversion under 200 ms.
#include "bench/BenchClock.h"
#include "calprog/compare/Conversion.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "tools/samples/CompareSamples.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

using namespace qyr::model;

namespace {

using qyr::bench::ThreadMs;

// Per call, the best of five runs of ten calls.
double BestOf(const std::function<void()>& work)
{
    return qyr::bench::BestOf(work, 10);
}

struct Pair
{
    int kind;
    int to;
    int from;
};

// The pairs a conversion made, read back from its lists by name.
std::vector<Pair> PairsByName()
{
    std::vector<Pair> pairs;
    const Ini<Stdcom>& t = *CurrentIni();
    const Ini<Stdcom>& s = *CompareIni();
    auto find = [](int count, auto get, const std::string& key) {
        for (int j = 0; j < count; ++j)
            if (qyr::compare::SameKey(qyr::compare::NormaliseName(get(j)), key))
                return j;
        return -1;
    };
    for (int i = 0; i < t.OptionCount(); ++i)
        if (int j = find(
                s.OptionCount(), [&](int k) { return s.GetOption(k)->Name(); },
                qyr::compare::NormaliseName(t.GetOption(i)->Name()));
            j >= 0)
            pairs.push_back({0, i, j});
    for (int i = 0; i < t.TableCount(); ++i)
        if (int j = find(
                s.TableCount(), [&](int k) { return s.GetTable(k)->Name(); },
                qyr::compare::NormaliseName(t.GetTable(i)->Name()));
            j >= 0)
            pairs.push_back({1, i, j});
    for (int i = 0; i < t.MapCount(); ++i)
        if (int j = find(
                s.MapCount(), [&](int k) { return s.GetMap(k)->Name(); },
                qyr::compare::NormaliseName(t.GetMap(i)->Name()));
            j >= 0)
            pairs.push_back({2, i, j});
    return pairs;
}

void CopyRaw(const std::vector<Pair>& pairs)
{
    const Ini<Stdcom>& t = *CurrentIni();
    const Ini<Stdcom>& s = *CompareIni();
    const IniMap<Stdcom>& image = *CompareIniMap();
    for (const Pair& p : pairs) {
        int raw = 0;
        if (p.kind == 0) {
            image.ReadOption(*s.GetOption(p.from), raw);
            WriteOptionValue(p.to, raw);
        } else if (p.kind == 1) {
            const int n = std::min<int>(t.GetTable(p.to)->Count(), s.GetTable(p.from)->Count());
            for (int c = 0; c < n; ++c) {
                image.ReadTableCell(*s.GetTable(p.from), unsigned(c), raw);
                WriteTableCell(p.to, c, raw, 0);
            }
        } else {
            const auto& m = *s.GetMap(p.from);
            const int xs = std::min(t.GetMap(p.to)->XCount(), m.XCount());
            const int ys = std::min(t.GetMap(p.to)->YCount(), m.YCount());
            for (int y = 0; y < ys; ++y)
                for (int x = 0; x < xs; ++x) {
                    image.ReadMapCell(m, unsigned(x), unsigned(y), raw);
                    WriteMapCell(p.to, x, y, raw, 0);
                }
        }
    }
}

} // namespace

int main()
{
    std::string pattern = qyr::os::TempFolder() + "/convertbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string folder = pattern;
    const std::string registry = folder + "/registry.db";
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::os::MessageRecorder boxes;
    qyr::samples::DemoPaths demo;
    std::string definition, calibration;
    if (!qyr::samples::WriteDemoFiles(folder, registry, demo) ||
        !qyr::samples::WriteSecondVersion(folder, registry, definition, calibration))
        return 1;

    const std::string identity = std::string("QYR15M4S") + qyr::samples::SecondEcuVersion;
    std::vector<uint8_t> header(identity.begin(), identity.end());
    if (!LoadEcuDefinitionFor(header, CalLoadFlags::Current) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Compare))
        return 1;

    std::size_t left = 0;
    const double convert = BestOf([&] {
        CreateCurrentImage();
        qyr::compare::Conversion work(qyr::model::CurrentCalibration(),
                                      qyr::model::CompareCalibration());
        work.MatchByName();
        work.ConvertByComCode();
        left = work.TargetLines().size();
    });
    const std::vector<Pair> pairs = PairsByName();
    const double raw = BestOf([&] {
        CreateCurrentImage();
        CopyRaw(pairs);
    });
    std::printf("demo V2.10 to V2.20, %d options, %d tables, %d maps: convert %.3f ms (%zu left "
                "unset), raw copy of %zu pairs %.3f ms, ratio %.1f\n",
                CurrentIni()->OptionCount(), CurrentIni()->TableCount(), CurrentIni()->MapCount(),
                convert, left, pairs.size(), raw, convert / std::max(raw, 1e-6));
    std::printf("conversion under 200 ms: %s\n", convert < 200 ? "yes" : "no");
    ReleaseCurrentCalibration();
    ReleaseCompareCalibration();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
