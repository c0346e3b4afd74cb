// Arbitrary bytes as a logging setup file (".lsf"): read whole or refused, and a taken file
// matched against a small definition as the setup window's Load does. A refused file must give
// nothing but the one error text with the file's name; a taken one holds eleven settings, its
// writes name options of the definition with raw values inside their limits, and written again and
// read back it gives the same setup.
#include "calprog/logging/LogSetupFile.h"
#include "calprog/model/DLLInterface.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::logging;
using namespace qyr::model;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "log_setup_file: %s\n", what);
        std::abort();
    }
}

std::unique_ptr<Option<Stdcom>> MakeOption(const std::string& name, int low, bool word, double min,
                                           double max, float scale)
{
    ComConst<Stdcom> c;
    c.Name = name;
    c.Address = Stdcom(0, uint8_t(low), word ? 1 : 0, 1, 0, 1);
    c.ReadOnly = 0;
    c.Min = min;
    c.Max = max;
    c.Scale = scale;
    return std::make_unique<Option<Stdcom>>(c);
}

// The rate, two on/off options, a scaled threshold, the switch input and three channels; two
// parameters share an address, one name differs from another only in case.
struct Definition
{
    Definition() : d(nullptr, nullptr, 0, 0, 0, 0)
    {
        std::vector<std::unique_ptr<Option<Stdcom>>> options;
        options.push_back(MakeOption("Log Rate", 0x10, false, 1, 255, 1));
        options.push_back(MakeOption("Log Always", 0x11, false, 0, 1, 1));
        options.push_back(MakeOption("Log Wrap", 0x12, false, 0, 1, 1));
        options.push_back(MakeOption("Log Load", 0x13, false, 0, 100, 0.5f));
        options.push_back(MakeOption("Log Switch Input", 0x14, false, -127, 128, 1));
        for (int n = 1; n <= 3; ++n)
            options.push_back(
                MakeOption("Log Code " + std::to_string(n), 0x20 + 2 * n, true, 0, 65535, 1));
        d.SetOptionCount(int(options.size()));
        for (std::size_t i = 0; i < options.size(); ++i)
            d.SetOption(int(i), std::move(options[i]));
        const char* names[] = {"RPM", "Lambda", "lambda", "TPS"};
        const int lows[] = {0x40, 0x42, 0x42, 0x44};
        d.SetParamCount(4);
        for (int i = 0; i < 4; ++i) {
            ParamConst<Stdcom> p;
            p.Com.Name = names[i];
            p.Com.Address = Stdcom(0, uint8_t(lows[i]), i == 0 ? 1 : 0, 1, 0, 1);
            d.SetParam(i, std::make_unique<Param<Stdcom>>(p));
        }
    }
    Ini<Stdcom> d;
};

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        input = base + "/lsffuzz" + std::to_string(getpid()) + ".lsf";
        again = base + "/lsffuzz" + std::to_string(getpid()) + "b.lsf";
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
    }
    ~Setup()
    {
        std::filesystem::remove(input);
        std::filesystem::remove(again);
    }

    DLLInterface library;
    Definition definition;
    std::string input;
    std::string again;
};

bool Same(const LogSetup& a, const LogSetup& b)
{
    if (a.channels != b.channels || a.settings.size() != b.settings.size())
        return false;
    for (std::size_t i = 0; i < a.settings.size(); ++i) {
        const auto &x = a.settings[i], &y = b.settings[i];
        // NaN is kept bit for bit but never equals itself.
        const bool sameValue =
            x.value.has_value() == y.value.has_value() &&
            (!x.value || *x.value == *y.value || (std::isnan(*x.value) && std::isnan(*y.value)));
        if (x.name != y.name || !sameValue)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    LogSetupFile file(setup.library);
    const auto read = file.Read(setup.input);
    if (!read) {
        Check(file.Error() == std::string(LogSetupNotAFile) + "\n" + setup.input,
              "a refusal without its text and the file");
        return 0;
    }
    Check(file.Error().empty(), "an error text with a setup");
    Check(read->settings.size() == LogSetupSettings, "not eleven settings");

    const Ini<Stdcom>& d = setup.definition.d;
    const LogSetupPlan plan = MatchLogSetup(d, *read);
    for (const LogSetupWrite& w : plan.settings) {
        const Option<Stdcom>* o = d.GetOption(w.option);
        Check(o != nullptr, "a setting written into no option");
        const float value = o->RawToValue(w.raw);
        Check(value >= o->MinValue() - 1 && value <= o->MaxValue() + 1,
              "a setting outside its option's limits");
    }
    for (const LogSetupWrite& w : plan.codes) {
        Check(d.GetOption(w.option) != nullptr, "a channel written into no option");
        Check(w.raw >= 0 && w.raw <= 0xFFFF, "a log code beyond two bytes");
        Check(ParamOfLogCode(d, w.raw) >= 0, "a log code of no parameter");
    }

    // Names longer than a short text holds cannot be written again; the rest must come back.
    bool writable = true;
    for (const auto& s : read->settings)
        writable = writable && s.name.size() < 254;
    for (const auto& c : read->channels)
        writable = writable && c.size() < 254;
    if (!writable)
        return 0;
    Check(file.Write(*read, setup.again), "a setup read cannot be written");
    const auto back = file.Read(setup.again);
    Check(back && Same(*back, *read), "written again, the setup reads back otherwise");
    return 0;
}
