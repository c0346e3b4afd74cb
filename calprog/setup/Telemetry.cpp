/*
 * Reads the ECU's telemetry settings from a calibration by composing numbered option names, and
 * writes back only what an edit has changed. Each Build counts the slots or messages that exist
 * without a gap from 1 and returns either an object or the reason there is none; TelemetrySet
 * gathers the results for numbers 1 to 4. WriteTelemetryChanges compares an edited set with the
 * original through ChangeWriter, which counts the writes on their way to the caller's writer. Both
 * sets must come from the same calibration, because the indexes written to are those of the edited
 * one. The functions at the end convert parity modes and CAN identifiers between stored and
 * displayed forms.
 */
#include "calprog/setup/Telemetry.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/ViewRefresh.h"

#include <cmath>
#include <cstdio>

namespace qyr::setup {

namespace {

using qyr::model::Option;
using qyr::model::Stdcom;

// The "%.2d" in the callers' patterns pads to two digits, so stream 1 and slot 3 give "Tele1
// Data03". The option names depend on that zero. Text beyond 63 characters would be cut off.
std::string Format(const char* format, int a, int b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

const Option<Stdcom>* OptionAt(const model::CalibrationRef& calibration, int index)
{
    const auto* definition = calibration.Definition();
    return definition ? definition->GetOption(index) : nullptr;
}

// A missing definition gives -1, so callers treat it just like a name the definition lacks.
int Find(const model::CalibrationRef& calibration, const std::string& name)
{
    const auto* definition = calibration.Definition();
    return definition ? qyr::model::OptionIndexByName(*definition, name, true) : -1;
}

// A value that cannot be read comes back as 0 and cannot be told apart from a stored 0.
int RawOf(const model::CalibrationRef& calibration, int index)
{
    const Option<Stdcom>* option = OptionAt(calibration, index);
    const auto* image = calibration.Image();
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return 0;
    return raw;
}

int EngineeringOf(const model::CalibrationRef& calibration, int index)
{
    const Option<Stdcom>* option = OptionAt(calibration, index);
    // Truncates toward zero rather than rounding: a display value of 2.9 is held as 2.
    return option ? int(std::trunc(option->RawToDisplayValue(RawOf(calibration, index)))) : 0;
}

TeleOption Raw(const model::CalibrationRef& calibration, const std::string& name)
{
    const int index = Find(calibration, name);
    // A default TeleOption has index -1, so an option that was not found reports itself as not
    // present.
    return index >= 0 ? TeleOption{index, RawOf(calibration, index)} : TeleOption{};
}

TeleOption Engineering(const model::CalibrationRef& calibration, const std::string& name)
{
    const int index = Find(calibration, name);
    return index >= 0 ? TeleOption{index, EngineeringOf(calibration, index)} : TeleOption{};
}

// A choice among listed values: without its list the option is treated as absent.
TeleOption Listed(const model::CalibrationRef& calibration, TeleOption option)
{
    const Option<Stdcom>* item = OptionAt(calibration, option.index);
    return item && item->HasOptionList() && item->GetOptionList() ? option : TeleOption{};
}

} // namespace

// Only the count and the first data slot are required. Any other option the definition lacks is
// left absent, and the writer later skips it.
Built<SerialTelemetry> SerialTelemetry::Build(const model::CalibrationRef& calibration, int n)
{
    Built<SerialTelemetry> built;
    SerialTelemetry s;
    s.stream = n;
    const std::string tele = "Tele" + std::to_string(n);
    s.count = Raw(calibration, tele + " Count");
    if (!s.count.Present()) {
        built.failure = "No Tele Count";
        return built;
    }
    bool words = true;
    for (int mm = 1; mm <= MaxSlots; ++mm) {
        const std::string slot = Format("Tele%d Data%.2d", n, mm);
        const TeleOption data = Raw(calibration, slot);
        // The first gap ends the search: with Data01, Data02 and Data04 defined, slotCount is 2
        // and the fourth is never looked at.
        if (!data.Present())
            break;
        s.data[std::size_t(s.slotCount)] = data;
        if (words) {
            const TeleOption word = Engineering(calibration, slot + " Word");
            if (word.Present())
                s.words[std::size_t(s.slotCount)] = word;
            else
                words = false; // no later slot has a word flag
        }
        // Raised last, because until here slotCount is the index of the slot being filled.
        ++s.slotCount;
    }
    if (s.slotCount == 0) {
        built.failure = "No Tele Data";
        return built;
    }
    // Looking at the first flag is enough: the search for flags stops at the first one missing, so
    // without it there are none.
    s.hasWordFlags = s.words[0].Present();
    s.header = Raw(calibration, tele + " Header");
    s.baud = Listed(calibration, Engineering(calibration, tele + " Baud"));
    s.checksumInv = Engineering(calibration, tele + " Checksum Inv");
    s.mode9bit = Engineering(calibration, tele + " Mode 9bit");
    s.modeOdd = Engineering(calibration, tele + " Mode Odd");
    s.modeParity = Engineering(calibration, tele + " Mode Parity");
    s.channel = Listed(calibration, Engineering(calibration, tele + " Channel"));
    s.uartEnable = Engineering(calibration, tele + " UART Enable");
    built.object = s;
    return built;
}

// All four W options must exist, while a missing B option is just left absent. The identifier is
// not read here; it stays -1 until CANTelemetry::Build fills it in.
Built<CANTeleMsg> CANTeleMsg::Build(const model::CalibrationRef& calibration, int n, int mm)
{
    Built<CANTeleMsg> built;
    CANTeleMsg m;
    const std::string base = Format("CTele%d M%.2d", n, mm);
    for (int k = 0; k < 4; ++k) {
        m.w[std::size_t(k)] = Raw(calibration, base + "W" + std::to_string(k + 1));
        if (!m.w[std::size_t(k)].Present()) {
            built.failure = "No message";
            return built;
        }
        m.b[std::size_t(k)] = Raw(calibration, base + "B" + std::to_string(2 * k + 2));
    }
    m.ext = Engineering(calibration, Format("CTele%d ID%.2d Ext", n, mm));
    m.rate = Raw(calibration, Format("CTele%d Rate%.2d", n, mm));
    built.object = m;
    return built;
}

Built<CANTelemetry> CANTelemetry::Build(const model::CalibrationRef& calibration, int n)
{
    Built<CANTelemetry> built;
    CANTelemetry c;
    c.channel = n;
    bool leading = true;
    for (int mm = 1; mm <= Messages; ++mm) {
        c.messages[std::size_t(mm - 1)] = CANTeleMsg::Build(calibration, n, mm).object;
        // Once a message is missing, leading stays false and count stops growing, but later
        // messages are still stored. Messages 1, 2 and 4 give a count of 2 with messages[3]
        // filled.
        leading = leading && c.messages[std::size_t(mm - 1)].has_value();
        if (leading)
            c.count = mm;
    }
    if (c.count == 0) {
        built.failure = "No CAN Messages";
        return built;
    }
    const std::string tele = "CTele" + std::to_string(n);
    c.speed = Listed(calibration, Raw(calibration, tele + " Speed"));
    c.rate = Raw(calibration, tele + " Rate");
    c.enable = Raw(calibration, tele + " Enable");
    // Copying the telemetry object copies only this pointer, so all copies share one manager; it
    // is const because none of them may change it.
    c.ids = std::make_shared<const CANIDMgr>(calibration, n, true);
    // Runs over every stored message, not just the counted ones. The Ext option read by
    // CANTeleMsg::Build decides which kind of identifier is fetched.
    for (int m = 0; m < Messages; ++m)
        if (auto& message = c.messages[std::size_t(m)])
            message->id = message->Extended() ? c.ids->ReadExtended(m) : c.ids->ReadStandard(m);
    built.object = c;
    return built;
}

Built<CANRxTelemetry> CANRxTelemetry::Build(const model::CalibrationRef& calibration, int n)
{
    Built<CANRxTelemetry> built;
    CANRxTelemetry r;
    r.channel = n;
    bool leading = true;
    for (int mm = 1; mm <= Messages; ++mm) {
        CANRxMessage& message = r.messages[std::size_t(mm - 1)];
        // A receive message counts as defined when the lowest field of its identifier is, for
        // example "CAN1 RXID01 b10-03".
        leading = leading && Find(calibration, Format("CAN%d RXID%.2d b10-03", n, mm)) >= 0;
        if (leading)
            r.count = mm;
        // The flags are read for all messages, even beyond count, because ChangeWriter::Rx
        // compares them for all.
        message.idExt = Engineering(calibration, Format("CAN%d RXID%.2d Ext", n, mm));
        message.maskExt = Engineering(calibration, Format("CAN%d RXIDM%.2d Ext", n, mm));
    }
    if (r.count == 0) {
        built.failure = "No CAN Messages";
        return built;
    }
    r.ids = std::make_shared<const CANIDMgr>(calibration, n, false);
    // Messages beyond count keep -1 for identifier and mask, which the writer takes as nothing to
    // write.
    for (int m = 0; m < r.count; ++m) {
        r.messages[std::size_t(m)].id = r.ids->ReadStandard(m);
        r.messages[std::size_t(m)].mask = r.ids->ReadMask(m);
    }
    built.object = r;
    return built;
}

// Looks up names only and reads no values, so a calibration without an image can still pass. The
// names are the least that stream 1 or message 1 needs to be built.
bool HasTelemetrySetup(const model::CalibrationRef& calibration)
{
    if (Find(calibration, "Tele1 Count") >= 0 && Find(calibration, "Tele1 Data01") >= 0)
        return true;
    for (int k = 1; k <= 4; ++k)
        if (Find(calibration, "CTele1 M01W" + std::to_string(k)) < 0)
            return false;
    return true;
}

TelemetrySet TelemetrySet::Build(const model::CalibrationRef& calibration)
{
    TelemetrySet set;
    for (int n = 1; n <= 4; ++n) {
        // Only the object is kept; the reason for a failed build is dropped, and the entry stays
        // empty.
        set.serial[std::size_t(n - 1)] = SerialTelemetry::Build(calibration, n).object;
        set.can[std::size_t(n - 1)] = CANTelemetry::Build(calibration, n).object;
        set.rx[std::size_t(n - 1)] = CANRxTelemetry::Build(calibration, n).object;
    }
    return set;
}

bool TelemetrySet::Empty() const
{
    for (std::size_t i = 0; i < 4; ++i)
        if (serial[i] || can[i] || rx[i])
            return false;
    return true;
}

// A callback that is set replaces the default notification; it is not called in addition to it.
void TelemetryWriter::Changed(int optionIndex) const
{
    if (changed)
        changed(optionIndex);
    else
        qyr::model::OptionChanged(optionIndex);
}

namespace {

// One pass over the objects with a counting writer.
class ChangeWriter
{
public:
    // Both arguments are kept as references and must outlive this object. The callbacks capture
    // this, so the object must not be copied or moved.
    ChangeWriter(const model::CalibrationRef& calibration, const TelemetryWriter& writer)
        : calibration(calibration), writer(writer)
    {
        counted.write = [this](int option, int raw) {
            // Written with this-> because the constructor's parameter of the same name hides the
            // member, and the lambda captures only this.
            const bool ok = this->writer.Write(option, raw);
            // Counted whether or not the write succeeded, so the total is the number of attempts.
            ++writes;
            return ok;
        };
        counted.wait = [this] { this->writer.Wait(); };
    }

    // A value kept raw.
    bool Raw(const TeleOption& now, const TeleOption& was)
    {
        // The result tells whether a write was handed over, not whether it succeeded; callers use
        // it to decide whom to notify.
        if (!now.Present() || now.value == was.value)
            return false;
        counted.Write(now.index, now.value);
        return true;
    }
    // An on/off value: only a change of state is written (on as 255, every bit of its mask).
    bool Flag(const TeleOption& now, const TeleOption& was)
    {
        // Compares on and off, not the numbers: going from 1 to 255 is no change, going from 0 to
        // 1 writes 255.
        if (!now.Present() || (now.value != 0) == (was.value != 0))
            return false;
        counted.Write(now.index, now.value != 0 ? 255 : 0);
        return true;
    }
    // An engineering value, converted back to raw.
    bool Value(const TeleOption& now, const TeleOption& was)
    {
        const Option<Stdcom>* option = OptionAt(calibration, now.index);
        if (!option || now.value == was.value)
            return false;
        counted.Write(now.index, option->ValueToRaw(float(now.value)));
        return true;
    }

    // A word flag: 1 sends the slot's parameter as two bytes. In a bit field that is not bit 0
    // the value 1 would fall outside the mask, so there it is written as every bit of the mask.
    bool WordFlag(const TeleOption& now, const TeleOption& was)
    {
        const Option<Stdcom>* option = OptionAt(calibration, now.index);
        if (!option || (now.value != 0) == (was.value != 0))
            return false;
        const bool on = now.value != 0;
        counted.Write(now.index,
                      option->IsBitField() ? (on ? 255 : 0) : option->ValueToRaw(on ? 1.0f : 0.0f));
        return true;
    }

    // Sends the count first, then slots, header and settings. Notifications for everything but the
    // header are collected and sent at the end, once the writes have been waited for.
    void Serial(const SerialTelemetry& now, const SerialTelemetry& was)
    {
        std::vector<int> changed;
        auto note = [&](bool written, const TeleOption& o) {
            if (written)
                changed.push_back(o.index);
        };
        note(Raw(now.count, was.count), now.count);
        for (int j = 0; j < now.slotCount; ++j) {
            // A copy, since the edited set is const. Lowering the count from 6 to 4 zeroes the
            // copies for j = 4 and 5, while j = 6 is only written if it was edited.
            TeleOption slot = now.data[std::size_t(j)];
            // Slots the lowered count left behind are cleared; those already beyond it stay.
            if (j >= now.count.value && j < was.count.value)
                slot.value = 0;
            // Still compared with the original value, so a slot that already held 0 is cleared
            // without a write.
            note(Raw(slot, was.data[std::size_t(j)]), slot);
            note(WordFlag(now.words[std::size_t(j)], was.words[std::size_t(j)]),
                 now.words[std::size_t(j)]);
        }
        const bool header = Raw(now.header, was.header);
        // Unlike the count and slots, each changed setting is waited for before the next one is
        // sent.
        auto setting = [&](bool written, const TeleOption& o) {
            note(written, o);
            if (written)
                counted.Wait();
        };
        setting(Value(now.baud, was.baud), now.baud);
        setting(Flag(now.checksumInv, was.checksumInv), now.checksumInv);
        setting(Flag(now.mode9bit, was.mode9bit), now.mode9bit);
        setting(Flag(now.modeOdd, was.modeOdd), now.modeOdd);
        setting(Flag(now.modeParity, was.modeParity), now.modeParity);
        setting(Value(now.channel, was.channel), now.channel);
        setting(Flag(now.uartEnable, was.uartEnable), now.uartEnable);
        if (header)
            writer.Changed(now.header.index);
        // Skipped when the stream has no changes, so an untouched stream costs neither a write nor
        // a wait.
        if (header || !changed.empty())
            counted.Wait();
        for (int option : changed)
            writer.Changed(option);
    }

    // Compares channel settings first and then the counted messages. It makes no Changed calls
    // itself.
    void Can(const CANTelemetry& now, const CANTelemetry& was)
    {
        Raw(now.speed, was.speed);
        Raw(now.rate, was.rate);
        Flag(now.enable, was.enable);
        for (int m = 0; m < now.count; ++m) {
            const auto& message = now.messages[std::size_t(m)];
            const auto& before = was.messages[std::size_t(m)];
            // Both sides are optional, and without an original there is nothing to compare with.
            if (!message || !before)
                continue;
            for (std::size_t k = 0; k < 4; ++k) {
                Raw(message->w[k], before->w[k]);
                Raw(message->b[k], before->b[k]);
            }
            Flag(message->ext, before->ext);
            // An identifier of -1 was never read and must not be written, as the cast would turn
            // it into 0xFFFFFFFF. A change of kind alone also counts: 0x123 switched from standard
            // to extended keeps its number but has to be stored through the other set of fields.
            if (message->id >= 0 &&
                (message->id != before->id || message->Extended() != before->Extended())) {
                if (message->Extended())
                    now.ids->WriteExtended(m, unsigned(message->id), counted);
                else
                    now.ids->WriteStandard(m, unsigned(message->id), counted);
            }
            Raw(message->rate, before->rate);
        }
    }

    // Flags are compared for all messages, identifiers and masks only for the counted ones. Within
    // a message the mask goes out before the identifier, each preceded by its Ext flag.
    void Rx(const CANRxTelemetry& now, const CANRxTelemetry& was)
    {
        std::vector<int> changed;
        for (int m = 0; m < CANRxTelemetry::Messages; ++m) {
            const CANRxMessage& message = now.messages[std::size_t(m)];
            const CANRxMessage& before = was.messages[std::size_t(m)];
            if (Flag(message.maskExt, before.maskExt))
                changed.push_back(message.maskExt.index);
            if (m < now.count && message.mask >= 0 && message.mask != before.mask)
                now.ids->WriteMask(m, unsigned(message.mask), counted);
            if (Flag(message.idExt, before.idExt))
                changed.push_back(message.idExt.index);
            if (m < now.count && message.id >= 0 && message.id != before.id)
                now.ids->WriteStandard(m, unsigned(message.id), counted);
        }
        // Only flag changes are collected, so a pass that wrote nothing but identifiers or masks
        // ends here.
        if (changed.empty())
            return;
        counted.Wait();
        for (int option : changed)
            writer.Changed(option);
    }

    int writes = 0;

private:
    const model::CalibrationRef& calibration;
    const TelemetryWriter& writer;
    OptionWriter counted;
};

} // namespace

// Three separate loops keep the order across all numbers: every serial stream goes before the
// first transmit channel. An object missing from either set is skipped.
int WriteTelemetryChanges(const model::CalibrationRef& calibration, const TelemetrySet& edited,
                          const TelemetrySet& original, const TelemetryWriter& writer)
{
    ChangeWriter pass(calibration, writer);
    for (std::size_t i = 0; i < 4; ++i)
        if (edited.serial[i] && original.serial[i])
            pass.Serial(*edited.serial[i], *original.serial[i]);
    for (std::size_t i = 0; i < 4; ++i)
        if (edited.can[i] && original.can[i])
            pass.Can(*edited.can[i], *original.can[i]);
    for (std::size_t i = 0; i < 4; ++i)
        if (edited.rx[i] && original.rx[i])
            pass.Rx(*edited.rx[i], *original.rx[i]);
    return pass.writes;
}

} // namespace qyr::setup

namespace qyr::setup {

// The 9-bit mode decides first: when it is 0, the other two are ignored. Any nonzero value counts
// as on, so (255, 0, 255) gives 2 and (1, 1, 1) gives 1.
int ParityItem(int mode9bit, int modeOdd, int modeParity)
{
    if (mode9bit == 0)
        return 0;
    if (modeParity == 0)
        return 3;
    return modeOdd != 0 ? 1 : 2;
}

// Uses 255 for on, as ChangeWriter::Flag does. ParityItem turns each of these triples back into
// its item; an item outside 1 to 3 is treated as 0.
ParityModes ParityValues(int item)
{
    switch (item) {
    case 1:
        return {255, 255, 255};
    case 2:
        return {255, 0, 255};
    case 3:
        return {255, 0, 0};
    default:
        return {0, 0, 0};
    }
}

// The shift fills up the word: 29 + 3 = 32 bits extended, 11 + 5 = 16 bits standard. The maxima
// become 0xFFFFFFF8 and 0xFFE0; the u suffix keeps the larger shift within unsigned range.
IdFieldForm IdForm(bool extended, bool form16)
{
    // Left-justified, the largest identifier is the whole field less the shift's bits.
    if (extended)
        return form16 ? IdFieldForm{8, double(0x1FFFFFFFu << 3), 3} : IdFieldForm{8, 0x1FFFFFFF, 0};
    return form16 ? IdFieldForm{4, double(0x7FF << 5), 5} : IdFieldForm{3, 0x7FF, 0};
}

// Standard identifier 0x123 is shown as "0x123", or left-justified as 0x123 << 5, "0x2460". The
// extended form pads to eight digits, "0x00000123".
std::string IdText(unsigned v, bool extended, bool form16)
{
    const IdFieldForm form = IdForm(extended, form16);
    char text[32];
    std::snprintf(text, sizeof text, "0x%.*X", form.digits, unsigned(v << form.shift));
    return text;
}

// Reverses IdText: 9312, which is 0x2460, shifted right by 5 gives 0x123 again. Bits below the
// shift are lost, so 0x2461 gives the same identifier. Negative input becomes 0, but a value too
// large for unsigned would make the conversion undefined, hence the need to stay within the
// maximum.
unsigned IdFromTyped(double typed, bool extended, bool form16)
{
    const unsigned value = typed <= 0 ? 0u : unsigned(std::trunc(typed));
    return value >> IdForm(extended, form16).shift;
}

} // namespace qyr::setup
