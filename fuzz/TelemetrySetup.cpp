// Arbitrary bytes loaded as a serial (".sts") and as a CAN (".cts") telemetry setup into the
// telemetry objects of a small definition. Nothing may crash; a refused file changes nothing;
// a taken one leaves only codes of live parameters in the slots and a listed speed.
#include "calprog/model/DLLInterface.h"
#include "calprog/setup/ParamCodes.h"
#include "calprog/setup/TelemetryFiles.h"
#include "calprog/setup/tests/TelemetryFixture.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::setup;

namespace {

// Aborts on a broken rule, which libFuzzer reports as a crash and keeps the input for. Unlike
// assert, it still works in a build with NDEBUG.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "telemetry_setup: %s\n", what);
        std::abort();
    }
}

// Built once and then only read: the two telemetry objects are the baseline that each input starts
// from and that a refused load is compared with.
struct Setup
{
    Setup()
    {
        // The input file is rewritten for every run, so a folder in memory is preferred to one on
        // disk.
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        // The process id keeps fuzzers running side by side from overwriting each other's input.
        input = base + "/telefuzz" + std::to_string(getpid()) + ".sts";
        // Answers any message box with its first button, so that a load never waits for a user.
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
        const int word = def.Param("Boost", 0x40, true);
        const int byte = def.Param("Gear", 0x42);
        def.Param("Launch", 0x42); // a second parameter in Gear's byte
        def.AddStream(1, 3, {word, byte, word, byte}, true);
        const int baud = def.Opt("Tele1 Baud", 1);
        // Three entries, so a valid baud index is 0 to 2; the range check after the serial load
        // must change with this list.
        def.List(baud, {"9600", "19200", "38400"});
        def.Opt("Tele1 Header", 0x55);
        def.AddMessage(1, 1, 0x123, true, true, 10);
        def.AddMessage(1, 2, 0x321, false, false, 20);
        const int speed = def.Opt("CTele1 Speed", 1);
        // Four entries, so a valid speed index is 0 to 3, as the last check expects.
        def.List(speed, {"125 kHz", "500 kHz", "800 kHz", "1 MHz"});
        def.Opt("CTele1 Rate", 50);
        def.Opt("CTele1 Enable", 1, 0x01);
        def.Fill();
        serial = *SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
        can = *CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
        // The codes a slot may hold after a load. Zero is among them, so a slot holding 0 passes;
        // GetParam(2) is Launch, the third parameter added.
        codes = {0, word, byte, CommCode(*def.d->GetParam(2))};
    }
    // Runs at normal exit only: abort skips static destructors, so a failed check leaves the file
    // behind.
    ~Setup() { std::filesystem::remove(input); }

    bool Code(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

    // The library stays loaded for the whole run: its coverage counters go with it.
    qyr::model::DLLInterface library;
    // Declared after the library, so this and the telemetry objects are destroyed before it.
    telemetry::Definition def;
    std::string input;
    SerialTelemetry serial;
    CANTelemetry can;
    std::vector<int> codes;
};

bool SameSerial(const SerialTelemetry& a, const SerialTelemetry& b)
{
    for (std::size_t j = 0; j < SerialTelemetry::MaxSlots; ++j)
        if (a.data[j].value != b.data[j].value || a.words[j].value != b.words[j].value)
            return false;
    return a.count.value == b.count.value && a.baud.value == b.baud.value &&
           a.header.value == b.header.value;
}

bool SameCan(const CANTelemetry& a, const CANTelemetry& b)
{
    for (std::size_t m = 0; m < CANTelemetry::Messages; ++m) {
        if (a.messages[m].has_value() != b.messages[m].has_value())
            return false;
        // Presence already matched, so both messages are absent here and, past this line, both can
        // be dereferenced.
        if (!a.messages[m])
            continue;
        const CANTeleMsg& x = *a.messages[m];
        const CANTeleMsg& y = *b.messages[m];
        for (std::size_t k = 0; k < 4; ++k)
            if (x.w[k].value != y.w[k].value || x.b[k].value != y.b[k].value)
                return false;
        if (x.id != y.id || x.rate.value != y.rate.value || x.ext.value != y.ext.value)
            return false;
    }
    return a.speed.value == b.speed.value && a.rate.value == b.rate.value &&
           a.enable.value == b.enable.value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        // The inner block closes the stream, so the bytes are flushed before either loader opens
        // the file. Truncating drops the tail of a longer earlier input.
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // Loads into a copy, so one input cannot affect the next and the baseline stays fit for
    // comparison.
    SerialTelemetry s = setup.serial;
    const LoadOutcome serial =
        LoadSerialSetup(qyr::model::CurrentCalibration(), setup.library, s, setup.input);
    // Checks both directions: a taken file must give no error text, and a refused one must give
    // some.
    Check(serial.applied == serial.error.empty(), "an error text beside a serial load");
    if (!serial.applied)
        Check(SameSerial(s, setup.serial), "a refused serial file changed the stream");
    // Also runs after a refusal, so the baseline itself must satisfy these checks.
    for (std::size_t j = 0; j < SerialTelemetry::MaxSlots; ++j)
        Check(setup.Code(s.data[j].value) && (s.words[j].value == 0 || s.words[j].value == 1),
              "a serial slot holds no parameter's code");
    Check(s.baud.value >= 0 && s.baud.value <= 2, "a baud rate outside the list");

    // The same file, still named ".sts", goes to the CAN loader too, whatever the serial loader
    // made of it.
    CANTelemetry c = setup.can;
    const LoadOutcome can =
        LoadCANSetup(qyr::model::CurrentCalibration(), setup.library, c, setup.input);
    Check(can.applied == can.error.empty(), "an error text beside a CAN load");
    if (!can.applied)
        Check(SameCan(c, setup.can), "a refused CAN file changed the channel");
    for (const auto& m : c.messages)
        for (std::size_t k = 0; m && k < 4; ++k)
            Check(setup.Code(m->w[k].value) && setup.Code(m->b[k].value),
                  "a CAN slot holds no parameter's code");
    // For example, 3 selects "1 MHz" and 4 would be past the end of the list.
    Check(c.speed.value >= 0 && c.speed.value <= 3, "a CAN speed outside the list");
    return 0;
}
