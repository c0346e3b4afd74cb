// Opening a new Zoki setup: the setup model builds its default contents and numbers the
// slots, 1,000 times, against raw library calls building a session of the same items and
// values (inputs with name, command code, input word, slot address and mask; the two sensors;
// four outputs with two references each). Prints both times and the ratio. Aim: at most 1.5
// times the raw calls, under 5 ms per setup.
#include "logprog/setup/SetupModel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qyr::logsetup;
namespace vlm = qyr::logmodel::vlm;

namespace {

// The times are totals over all rounds, not a best round; dividing by this count gives the cost of
// one setup.
constexpr int Rounds = 1000;
constexpr int Inputs = 154;

// Stops with status 1 at the first failed step, since a ratio over incomplete setups would mean
// nothing.
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_setup_model: %s\n", what);
    std::exit(1);
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The model works in a session made here and closed here, so each round starts from an empty one
// and none pile up over the thousand rounds. The slots are numbered last, once the default inputs
// exist.
void ModelRound()
{
    SessionHandle s = 0;
    vlm::NewSession(s);
    SetupModel model([] { return logger::Zoki; }, s);
    if (!model.DefaultZokiSetup(s))
        Fail("default setup");
    model.AssignInputSlots();
    vlm::CloseSession(s);
}

// Every library call is chained through ok: after the first failure the rest are skipped and the
// check at the end stops the bench. The names come ready made, so building strings is not timed
// here.
void RawRound(const std::vector<std::string>& names)
{
    SessionHandle s = 0;
    vlm::NewSession(s);
    bool ok = vlm::InsertItemBlocks(3, 1, s) && vlm::OpenItem(3, 0, s) &&
              vlm::InsertItemBlocks(item::Input, Inputs, s) && vlm::OpenItem(item::Input, 0, s);
    // Moves from input to input with NextItem instead of closing and reopening. The last input has
    // no successor, so the step is skipped there and that input stays open for the CloseItem
    // below.
    for (int k = 0; ok && k < Inputs; ++k) {
        ok = vlm::PutText(value::Name, names[size_t(k)], s) &&
             vlm::PutU16(value::CommandCode, uint16_t(0xFC00 + 2 * k), s) &&
             vlm::PutU16(value::InputWord, 1, s);
        if (k + 1 < Inputs)
            ok = ok && vlm::NextItem(s);
    }
    ok = ok && vlm::CloseItem(s);
    // Filled by AddBookMark while the sensor or input is open, and used below as the targets of
    // the outputs' references; both must be set before the first output is written.
    int32_t sensor = -1, input = -1;
    ok = ok && vlm::InsertItemBlocks(item::StringSensor, 1, s) &&
         vlm::OpenItem(item::StringSensor, 0, s) && vlm::PutText(value::Name, "8 byte string", s) &&
         vlm::PutU16(value::StringLength, 8, s) && vlm::AddBookMark(sensor, s) && vlm::CloseItem(s);
    // This sensor is left open after its name is written, because the five tokens are inserted
    // inside it; it is closed after their loop.
    ok = ok && vlm::InsertItemBlocks(item::StatusSensor, 1, s) &&
         vlm::OpenItem(item::StatusSensor, 0, s) && vlm::PutText(value::Name, "Logger Status", s) &&
         vlm::InsertItemBlocks(item::Token, 5, s);
    for (int b = 0; ok && b < 5; ++b)
        ok = vlm::OpenItem(item::Token, b, s) && vlm::PutU16(value::StatusOrder, 1, s) &&
             vlm::PutU16(value::Mask, 1, s) && vlm::PutText(value::Text, "Card In", s) &&
             vlm::CloseItem(s);
    // Index 150 counts from zero, so it is the 151st input and needs Inputs to be at least 151.
    ok = ok && vlm::CloseItem(s) && vlm::OpenItem(item::Input, 150, s) &&
         vlm::AddBookMark(input, s) && vlm::CloseItem(s) &&
         vlm::InsertItemBlocks(item::Output, 4, s);
    for (int k = 0; ok && k < 4; ++k)
        ok = vlm::OpenItem(item::Output, k, s) && vlm::PutText(value::Name, names[size_t(k)], s) &&
             vlm::PutU16(value::ChannelFlag, 2, s) &&
             vlm::CreateReference(sensor, SensorRef, value::Name, s) &&
             vlm::CreateReference(input, SourceRef, value::Name, s) && vlm::CloseItem(s);
    // The slots.
    ok = ok && vlm::OpenItem(item::Input, 0, s);
    // Four inputs share one slot address, each with its own two bits of the mask. Input k = 5 gets
    // 0xB000 + 32 * 1 = 0xB020 and 3 << 2 = 0x0C; the highest mask, 3 << 6 = 0xC0, still fits the
    // byte.
    for (int k = 0; ok && k < Inputs; ++k) {
        ok = vlm::PutU16(value::SlotAddress, uint16_t(0xB000 + 32 * (k / 4)), s) &&
             vlm::PutU8(value::SlotMask, uint8_t(3 << (2 * (k % 4))), s);
        if (k + 1 < Inputs)
            ok = ok && vlm::NextItem(s);
    }
    if (!ok)
        Fail("raw calls");
    // Reached only when every call succeeded, so both bookmarks hold values the library gave out.
    // They are removed each round so they do not gather over the run.
    vlm::RemoveBookMark(sensor);
    vlm::RemoveBookMark(input);
    vlm::CloseSession(s);
}

} // namespace

int main()
{
    if (!qyr::logmodel::LoadVelmora())
        Fail("cannot load the structured-file library");
    std::vector<std::string> names;
    for (int k = 0; k < Inputs; ++k)
        names.push_back("Input " + std::to_string(k + 1));

    using Clock = std::chrono::steady_clock;
    // One untimed run of each side first, so that first-use costs such as cold caches do not fall
    // on the side timed first.
    ModelRound();
    RawRound(names);
    auto t0 = Clock::now();
    for (int r = 0; r < Rounds; ++r)
        ModelRound();
    const double model = Seconds(Clock::now() - t0);
    t0 = Clock::now();
    for (int r = 0; r < Rounds; ++r)
        RawRound(names);
    const double raw = Seconds(Clock::now() - t0);

    // Seconds * 1000 / Rounds is milliseconds per setup: 2 s over 1,000 rounds is 2 ms each.
    std::printf("new Zoki setup, %d rounds: model %.3f s (%.3f ms each), raw calls %.3f s, "
                "ratio %.2f (aim <= 1.5, < 5 ms each)\n",
                Rounds, model, model * 1000 / Rounds, raw, model / raw);
    qyr::logmodel::FreeVelmora();
    return 0;
}
