// Builds and saves the log of a long PC recording with the log layout: 40 sources holding one
// hour of 20 ms samples each (180,000 one-byte samples a source, 7.2 MB), with their scaling
// and channel items, stamps and notes. In the same run it saves a session of the same items,
// values and blob sizes made with plain binding calls, the floor the layout stands on. Prints
// both times and their ratio. The aim: under 1 s, and a ratio of at most 1.2.
#include "calprog/logging/LogLayout.h"
#include "calprog/model/DLLInterface.h"
#include "platform/os/TempFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::model;
using namespace qyr::logging;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Sources = 40;
// One hour in milliseconds over the 20 ms interval: 3,600,000 / 20 = 180,000. The interval is
// written out here, in the Rate20ms passed to Build and in the run time, so a change of rate must
// reach all three.
constexpr int Samples = 3600 * 1000 / 20;
constexpr int Rounds = 5;
constexpr int32_t Newest = 65535;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Names, scale and offset here are repeated by hand in Plain::Run. Change one side and the two
// runs no longer save the same items.
std::unique_ptr<Ini<Stdcom>> Definition()
{
    auto ini = std::make_unique<Ini<Stdcom>>("QYRBENCH", "V1.00", 0, 0, 0, Sources);
    ini->SetParamCount(Sources);
    for (int i = 0; i < Sources; ++i) {
        ParamConst<Stdcom> p;
        p.Com.Name = "Channel " + std::to_string(i);
        p.Com.Address = Stdcom(0, uint8_t(i), 0, 1, 0, 1);
        p.Com.Scale = 0.5f;
        p.Com.Offset = -10.0f;
        ini->SetParam(i, std::make_unique<Param<Stdcom>>(p));
    }
    return ini;
}

StampTime Clock0()
{
    // The same fields as Plain::Stamp writes one by one; its bytes 0xEA, 0x07 are 2026, low byte
    // first.
    return {0, 0, 7, 9, 5, 3, 2026};
}

bool WithLayout(DLLInterface& dll, const Ini<Stdcom>& definition,
                const std::vector<std::vector<uint8_t>>& samples, const std::string& file)
{
    std::vector<LogSource> sources;
    // Pushed in index order, so i picks the same channel here, in the definition and in
    // StoreSamples below.
    for (int i = 0; i < Sources; ++i)
        sources.push_back({i, Rate20ms});
    LogLayout layout(dll);
    if (!layout.Build(definition, sources) || !layout.AddTimeStamp(Clock0(), PowerUpStamp, 0))
        return false;
    for (int i = 0; i < Sources; ++i) {
        if (!layout.StoreSamples(i, samples[std::size_t(i)]))
            return false;
    }
    // The first sample stands at 0 ms, so the last of 180,000 stands at 179,999 * 20 = 3,599,980
    // ms, one interval short of the hour.
    const uint32_t runTime = (Samples - 1) * 20;
    return layout.SetRunTime(runTime) && layout.AddTimeStamp(Clock0(), PowerUpStamp, runTime) &&
           layout.AddNotes("QYRBENCH", "V1.00", Clock0(), "Bench") && layout.Save(file);
}

// The same items and values through the binding alone: references as the reference items the
// library would make.
class Plain
{
public:
    explicit Plain(DLLInterface& dll) : dll(dll) {}

    bool Run(const std::vector<std::vector<uint8_t>>& samples, const std::string& file)
    {
        // The type 3 item opened here stays open through the loop, so the items of all sources are
        // inserted while it is the current one; GotoRoot leaves it before the type 138 item is
        // added.
        if (!dll.NewSession(&session) || !dll.SetDefaultSession(session) || !Open(3))
            return false;
        // Carries the first failure: each later step sits behind an && and is skipped, yet control
        // still reaches CloseSession.
        bool ok = true;
        for (int i = 0; ok && i < Sources; ++i) {
            const std::string name = "Channel " + std::to_string(i);
            const std::string source = name + "_SRC";
            const std::vector<uint8_t>& data = samples[std::size_t(i)];
            // Types 100, 135 and 133 share the "_SRC" name and 101 has the "_SC" one; item 107
            // points at 100 and 101 by those names. The limits follow from the scaling of a byte:
            // 0 * 0.5 - 10 = -10 and 255 * 0.5 - 10 = 117.5.
            ok = Open(100) && Text(1002, source) && Bytes(1015, {uint8_t(i), 0xC0}) && Close() &&
                 Open(135) && Text(1002, source) &&
                 dll.InsertData(int32_t(data.size()), data.data(), session) && Close() &&
                 Open(133) && Text(1002, source) && Bytes(1050, {4}) && Bytes(1010, {1}) &&
                 Close() && Open(101) && Text(1002, name + "_SC") && Real(1011, 0.5) &&
                 Real(1012, -10.0) && Real(1005, -10.0) && Real(1006, 117.5) && Bytes(1009, {0}) &&
                 Bytes(1010, {1}) && Close() && Open(107) && Text(1002, name) && Bytes(1050, {4}) &&
                 Reference(1, 100, source) && Reference(65, 101, name + "_SC") && Close();
        }
        const uint8_t runTime[4] = {0xEC, 0xEE, 0x36, 0x00};
        ok = ok && dll.InsertValue(1018, runTime, session) && Stamp(0) && Stamp(1) &&
             dll.GotoRoot(session) && Open(138) &&
             Text(1135, "PC log of ECU type 'QYRBENCH' version 'V1.00'") && Close() &&
             dll.SaveSession(file, session);
        dll.CloseSession(session);
        return ok;
    }

private:
    // Inserts one item and steps into it, so each Open needs its own Close, or the next item would
    // be inserted inside this one.
    bool Open(uint16_t type)
    {
        return dll.InsertItemBlocks(type, 1, session) && dll.OpenItem(type, Newest, session);
    }
    bool Close() { return dll.CloseItem(session); }
    bool Text(uint16_t id, const std::string& text)
    {
        return dll.InsertValue(id, text.c_str(), session);
    }
    // InsertValue is given no length, so the caller must supply as many bytes as the value id
    // takes.
    bool Bytes(uint16_t id, std::vector<uint8_t> bytes)
    {
        return dll.InsertValue(id, bytes.data(), session);
    }
    bool Real(uint16_t id, double value) { return dll.InsertValue(id, &value, session); }
    // Adds a type 112 item inside the item still open, so it has to be called before that item's
    // Close.
    bool Reference(uint16_t number, uint16_t type, const std::string& key)
    {
        const uint16_t numberBytes[1] = {number};
        const uint16_t typeBytes[1] = {type};
        return Open(112) && dll.InsertValue(1052, numberBytes, session) &&
               dll.InsertValue(1024, typeBytes, session) && Text(1002, key) && Close();
    }
    bool Stamp(int)
    {
        return Open(137) && Bytes(1067, {0, 0}) && Bytes(1068, {0}) && Bytes(1069, {7}) &&
               Bytes(1070, {9}) && Bytes(1071, {5}) && Bytes(1072, {3}) &&
               Bytes(1073, {0xEA, 0x07}) && Bytes(1074, {0}) && Bytes(1018, {0, 0, 0, 0}) &&
               Close();
    }

    DLLInterface& dll;
    int32_t session = -1;
};

} // namespace

int main()
{
    std::string pattern = qyr::os::TempFolder() + "/loglayoutbenchXXXXXX";
    // mkdtemp writes the real name over the X's in place, so pattern is the folder's path only
    // after this call.
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    const auto definition = Definition();
    std::vector<std::vector<uint8_t>> samples(Sources);
    for (int i = 0; i < Sources; ++i) {
        samples[std::size_t(i)].resize(Samples);
        // Filled before any timing starts. The value steps once every 7 samples and is shifted by
        // 13 a source: sample 14 of source 2 is 14 / 7 + 26 = 28. The modulus keeps it within a
        // byte.
        for (int s = 0; s < Samples; ++s)
            samples[std::size_t(i)][std::size_t(s)] = static_cast<uint8_t>((s / 7 + i * 13) % 251);
    }

    DLLInterface dll;
    double layout = 1e300;
    double plain = 1e300;
    bool failed = false;
    for (int round = 0; round < Rounds; ++round) {
        // Alternating which goes first, so neither always meets a cold or a warm cache.
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            // Round 0 runs plain then layout, round 1 the reverse; over five rounds plain leads
            // three times.
            if ((round + turn) % 2 == 0) {
                // The run stands to the right of |=, so it executes even after an earlier failure,
                // and its time still enters the minimum; the printed note and the exit code tell
                // of it.
                failed |= !Plain(dll).Run(samples, (root / "plain.stf").string());
                plain = std::min(plain, Since(start));
            } else {
                failed |= !WithLayout(dll, *definition, samples, (root / "layout.stf").string());
                layout = std::min(layout, Since(start));
            }
        }
    }
    // file_size throws for a missing file, so a layout that was never saved is reported as 0 MB.
    const auto size = fs::exists(root / "layout.stf") ? fs::file_size(root / "layout.stf") : 0;
    std::printf("%d sources of %d one-byte samples (%.1f MB file), best of %d runs:\n", Sources,
                Samples, double(size) / 1e6, Rounds);
    std::printf("  plain binding calls  %8.1f ms\n", plain);
    std::printf("  log layout           %8.1f ms  ratio %.2f  (aim under 1000 ms: %s, ratio at "
                "most 1.2: %s)%s\n",
                layout, layout / plain, layout < 1000 ? "yes" : "no",
                layout / plain <= 1.2 ? "yes" : "no", failed ? "  [a run failed]" : "");
    fs::remove_all(root);
    // Only a failed run sets the exit code; a missed aim shows as "no" in the printed lines.
    return failed ? 1 : 0;
}
