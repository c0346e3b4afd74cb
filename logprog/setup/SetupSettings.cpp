/*
 * Reads and changes settings kept as values on the logger item or as words on input rows found by
 * position. The cursor must stand on the logger item on entry, because its values are read and
 * written in place and the item loops open inputs and outputs from there, closing each again.
 * Changes are reported to the model as events.
 */
#include "logprog/setup/SetupSettings.h"

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

// Setting a bit keeps the rest of the byte, while clearing one keeps only the other two named
// flags. From 5, CS11M gives 5 & 6 = 4, and unchecking LoopLog gives 5 & 3 = 1.
uint8_t FlagAfterClick(uint8_t flags, FlagControl control, bool checked)
{
    switch (control) {
    case FlagControl::CS1160:
        return flags | flagbit::Can1At160k;
    case FlagControl::CS11M:
        return flags & (flagbit::Can2At160k | flagbit::LoopLog);
    case FlagControl::CS2160:
        return flags | flagbit::Can2At160k;
    case FlagControl::CS21M:
        return flags & (flagbit::Can1At160k | flagbit::LoopLog);
    case FlagControl::LoopLog:
        return checked ? flags | flagbit::LoopLog
                       : flags & (flagbit::Can1At160k | flagbit::Can2At160k);
    }
    return flags;
}

std::string DuplicateCanCodeText(int first, int second)
{
    return "CAN channel group CAN " + std::to_string(first) + " to CAN " +
           std::to_string(first + 3) + " are using the same CAN codes as channel group CAN " +
           std::to_string(second) + " to CAN " + std::to_string(second + 3) +
           ". Duplicate CAN codes can cause unpredicatable recording of CAN channels. You are "
           "advised to change the CAN code of one of these groups.";
}

bool SetupSettings::HasFlagByte() const
{
    const uint16_t type = model_.LoggerType();
    return model_.LoggerItemType() == logger::Zoki || type == logger::ZokiL1 ||
           type == logger::ZokiL2 || type == logger::ZokiS;
}

// An empty result means the value is missing, which InputsShow must tell apart from a stored 0.
std::optional<uint8_t> SetupSettings::FlagByte()
{
    uint8_t flags = 0;
    if (!vlm::GetU8(value::Rate, flags, model_.H()))
        return std::nullopt;
    return flags;
}

CanSpeedState SetupSettings::InputsShow()
{
    // Other loggers must leave before the write below: TufoRateChange keeps a rate code in this
    // same value.
    if (!HasFlagByte())
        return {};
    const auto flags = FlagByte();
    if (!flags) {
        vlm::PutU8(value::Rate, 0, model_.H());
        return {};
    }
    return {(*flags & flagbit::Can1At160k) != 0, (*flags & flagbit::Can2At160k) != 0,
            (*flags & flagbit::LoopLog) != 0};
}

uint8_t SetupSettings::Click(FlagControl control, bool checked, bool showing)
{
    // A missing byte counts as 0, so a click also creates it.
    const uint8_t flags = FlagAfterClick(FlagByte().value_or(0), control, checked);
    vlm::PutU8(value::Rate, flags, model_.H());
    if (showing)
        model_.Note(SetupEvent::CellEdited);
    return flags;
}

void SetupSettings::TufoRateChange(int entry)
{
    const SessionHandle h = model_.H();
    const uint8_t code = uint8_t(entry + 3);
    vlm::PutU8(value::Rate, code, h);
    const int outputs = vlm::GetItemCount(item::Output, h);
    for (int k = 0; k < outputs; ++k) {
        if (!vlm::OpenItem(item::Output, k, h))
            continue;
        // Written to outputs that had no rate value as well; entry 0 stores code 3 on all that
        // open.
        vlm::PutU8(value::Rate, code, h);
        vlm::CloseItem(h);
    }
    model_.Note(SetupEvent::RateChanged);
}

// Rows count from 1: the twenty serial rows are 104 to 123 on a ZokiS and 80 to 99 otherwise.
int SetupSettings::FirstSerialRow() const
{
    return model_.LoggerType() == logger::ZokiS ? 104 : 80;
}

void SetupSettings::SetSerialProtocol(uint16_t word)
{
    const SessionHandle h = model_.H();
    // OpenItem past the last item would open the last: a short setup has fewer serial rows.
    const int inputs = vlm::GetItemCount(item::Input, h);
    for (int row = FirstSerialRow(); row < FirstSerialRow() + 20 && row <= inputs; ++row) {
        if (!vlm::OpenItem(item::Input, row - 1, h))
            continue;
        vlm::PutU16(value::InputWord, word, h);
        vlm::CloseItem(h);
    }
    model_.Note(SetupEvent::CellEdited);
}

// Compares the word of each group's first input with those of the later groups in its bank, and
// reports the first equal pair.
std::optional<std::string> SetupSettings::DuplicateCanCodes()
{
    const SessionHandle h = model_.H();
    const int inputs = vlm::GetItemCount(item::Input, h);
    const auto word = [h, inputs](int index) -> std::optional<uint16_t> {
        uint16_t w = 0;
        if (index >= inputs || !vlm::OpenItem(item::Input, index, h))
            return std::nullopt;
        const bool has = vlm::GetU16(value::InputWord, w, h);
        vlm::CloseItem(h);
        return has ? std::optional<uint16_t>(w) : std::nullopt;
    };
    // Two banks of ten groups of four; an input missing or without a word compares with none.
    for (int base : {38, 98}) {
        for (int g = 1; g <= 33; g += 4) {
            const auto first = word(base + g);
            // Without this skip, two missing words would compare as equal and be reported as
            // duplicates.
            if (!first)
                continue;
            for (int other = g + 4; other <= 37; other += 4) {
                if (word(base + other) != first)
                    continue;
                // The second bank's channels are numbered from 41, so its groups starting at 5 and
                // 13 are reported as CAN 45 to CAN 48 and CAN 53 to CAN 56.
                const int shift = base == 38 ? 0 : 40;
                return DuplicateCanCodeText(g + shift, other + shift);
            }
        }
    }
    return std::nullopt;
}

} // namespace qyr::logsetup
