/*
 * Finds the options that hold pieces of CAN identifiers, puts the identifiers together and spreads
 * changed ones back. The manager's constructor parses each option's name and files its bits under
 * a message in the standard, extended or mask table. Reading moves each option's bits to their
 * place in the identifier and joins them with OR. Writing starts from the raw value in the
 * calibration's image, merges in the parts that share the same bytes and passes the result to an
 * OptionWriter.
 */
#include "calprog/setup/CANIDMgr.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/WriteServices.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace qyr::setup {

namespace {

using qyr::model::Option;
using qyr::model::Stdcom;

// Null when the calibration has no definition, so callers test the result before using it.
const Option<Stdcom>* OptionAt(const model::CalibrationRef& calibration, int index)
{
    const auto* definition = calibration.Definition();
    return definition ? definition->GetOption(index) : nullptr;
}

// The option's own bits; an option without a mask holds the low byte.
int OwnMask(const Option<Stdcom>& option)
{
    return option.Mask() ? option.Mask() : 0xFF;
}

// Without an image, or when the read fails, the result is 0, which a caller cannot tell from a
// stored 0.
int Raw(const model::CalibrationRef& calibration, const Option<Stdcom>& option)
{
    const auto* image = calibration.Image();
    int raw = 0;
    if (!image || !image->ReadOption(option, raw))
        return 0;
    return raw;
}

// Two decimal digits at position at (from 0) of the name.
std::optional<int> TwoDigits(const std::string& name, std::size_t at)
{
    // This check keeps both characters below inside the name; a name that ends early gives no
    // number.
    if (at + 2 > name.size())
        return std::nullopt;
    const char a = name[at];
    const char b = name[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return std::nullopt;
    return (a - '0') * 10 + (b - '0');
}

// The mask must not be 0, or the count would be 32 and too large a shift for the callers. OwnMask
// guarantees that by putting 0xFF in place of 0.
int TrailingZeros(int mask)
{
    return std::countr_zero(unsigned(mask));
}

} // namespace

bool OptionWriter::Write(int optionIndex, int raw) const
{
    return write ? write(optionIndex, raw) : qyr::model::WriteOptionValue(optionIndex, raw);
}

void OptionWriter::Wait() const
{
    if (wait)
        wait();
}

const Option<Stdcom>* CANIDBit::Item() const
{
    return OptionAt(calibration_, optionIndex_);
}

// With option mask 0xF0, shift 3 and raw value 0xA5, the masked 0xA0 moves down to 0xA and then up
// to 0x50, which is bits 6 to 3 of the identifier.
int CANIDBit::Read() const
{
    const Option<Stdcom>* option = Item();
    if (!option)
        return 0;
    const int mask = OwnMask(*option);
    const unsigned v = unsigned(Raw(calibration_, *option) & mask) >> TrailingZeros(mask);
    return int(v << shift_);
}

// The reverse of Read: with idMask 0x78, shift 3 and option mask 0xF0, id 0x50 becomes 0xA and
// then 0xA0, so a value of 0x05 turns into 0xA5. A missing option leaves value as it was.
int CANIDBit::Merge(int value, unsigned id) const
{
    const Option<Stdcom>* option = Item();
    if (!option)
        return value;
    const int mask = OwnMask(*option);
    const unsigned e = ((id & unsigned(idMask_)) >> shift_) << TrailingZeros(mask);
    // The second mask stops a run wider than the option's own field from spilling into
    // neighbouring bits.
    return (value & ~mask) | int(e & unsigned(mask));
}

bool CANIDBit::Write(unsigned id, const OptionWriter& writer) const
{
    const Option<Stdcom>* option = Item();
    if (!option)
        return false;
    const bool written = writer.Write(optionIndex_, Merge(Raw(calibration_, *option), id));
    // Waits even after a failed write; the result still reports the write itself.
    writer.Wait();
    return written;
}

int CANID::Read() const
{
    int id = 0;
    for (const CANIDBit& part : parts_)
        id |= part.Read();
    return id;
}

int CANID::Write(unsigned id, const OptionWriter& writer) const
{
    // Group the parts by the bytes their options occupy, in the order the parts stand.
    struct Group
    {
        const Option<Stdcom>* first = nullptr;
        model::CalibrationRef calibration;
        std::vector<const CANIDBit*> parts;
        std::vector<int> options;
        bool bitField = false;
    };
    std::vector<Group> groups;
    for (const CANIDBit& part : parts_) {
        const Option<Stdcom>* option = part.Item();
        if (!option)
            continue;
        Group* group = nullptr;
        // Both address and width must match, so a byte option and a word option at one address
        // stay in separate groups.
        for (Group& g : groups)
            if (g.first->Address() == option->Address() && g.first->IsWord() == option->IsWord())
                group = &g;
        if (!group) {
            groups.push_back({option, part.calibration_, {}, {}, false});
            // Taken after push_back, which may move the groups and leave older pointers dangling.
            group = &groups.back();
        }
        group->parts.push_back(&part);
        // Two parts may name the same option; listing it once avoids writing it twice.
        if (std::find(group->options.begin(), group->options.end(), part.OptionIndex()) ==
            group->options.end())
            group->options.push_back(part.OptionIndex());
        // One bit-field option is enough to have the whole group written option by option.
        group->bitField = group->bitField || option->IsBitField();
    }
    int writes = 0;
    for (const Group& group : groups) {
        // Read once through the group's first option, before any write, so every part merges into
        // the same starting value.
        int value = Raw(group.calibration, *group.first);
        for (const CANIDBit* part : group.parts)
            value = part->Merge(value, id);
        // A bit-field write keeps every bit outside its own option's mask, so options sharing
        // a byte each take the merged value; other options write their whole bytes at once.
        const std::size_t count = group.bitField ? group.options.size() : 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (writer.Write(group.options[i], value))
                ++writes;
            writer.Wait();
        }
    }
    return writes;
}

// For "CAN1 RXIDM01X b28-21" the prefix takes nine characters, M marks a mask, 01 gives message 0,
// X sets extended, and the bits are high 28, low 21.
std::optional<CANIDMgr::NamedBits> CANIDMgr::ParseName(const std::string& name,
                                                       const std::string& prefix, bool transmit)
{
    // Both prefixes are nine characters long when the channel has one digit, which the fixed
    // positions below rely on.
    if (name.substr(0, 9) != prefix)
        return std::nullopt;
    NamedBits bits;
    std::size_t at = 9;
    if (!transmit) {
        // Twelve characters cover the prefix, the M and a two-digit message, so name[9] exists.
        if (name.size() < 12)
            return std::nullopt;
        if (name[9] == 'M') {
            bits.mask = true;
            ++at;
        }
    }
    const auto message = TwoDigits(name, at);
    if (!message || *message < 1 || *message > Messages)
        return std::nullopt;
    bits.message = *message - 1;
    at += 2; // the letter X, when there is one
    if (at < name.size() && name[at] == 'X') {
        bits.extended = true;
        ++at;
    }
    // A blank and the letter b, then high "-" low.
    const auto high = TwoDigits(name, at + 2);
    const auto low = TwoDigits(name, at + 5);
    if (!high || !low)
        return std::nullopt;
    // A range that runs backwards or past bit 31 names no bits.
    if (*high < *low || *high > 31)
        return std::nullopt;
    bits.high = *high;
    bits.low = *low;
    return bits;
}

// Without a definition the tables stay empty; reads then give -1 and writes give false.
CANIDMgr::CANIDMgr(model::CalibrationRef calibration, int channel, bool transmit)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, transmit ? "CTele%d ID" : "CAN%d RXID", channel);
    const auto* definition = calibration.Definition();
    if (!definition)
        return;
    for (int i = 0; i < definition->OptionCount(); ++i) {
        const Option<Stdcom>* option = definition->GetOption(i);
        if (!option)
            continue;
        const auto bits = ParseName(option->Name(), prefix, transmit);
        if (!bits)
            continue;
        const unsigned width = unsigned(bits->high - bits->low + 1);
        // Shifting a 32-bit one by 32 is undefined, so a full b31-00 run gets its mask directly.
        // For b10-03 the width is 8, ones is 0xFF and the identifier mask 0x7F8.
        const unsigned ones = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        // Mask is tested first, so a name with both M and X goes into the mask table.
        Table& table = bits->mask ? mask_ : bits->extended ? extended_ : standard_;
        std::optional<CANID>& slot = table[std::size_t(bits->message)];
        if (!slot)
            slot.emplace();
        slot->Add(calibration, i, int(ones << bits->low), bits->low);
    }
}

int CANIDMgr::Read(const Table& table, int message)
{
    if (message < 0 || message >= Messages || !table[std::size_t(message)])
        return -1;
    return table[std::size_t(message)]->Read();
}

// The result says whether the message has an identifier here, not whether its writes succeeded.
bool CANIDMgr::Write(const Table& table, int message, unsigned id, const OptionWriter& writer)
{
    if (message < 0 || message >= Messages || !table[std::size_t(message)])
        return false;
    table[std::size_t(message)]->Write(id, writer);
    return true;
}

} // namespace qyr::setup
