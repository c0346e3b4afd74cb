#pragma once

// What the options dialog edits, as plain values: the thirteen settings it carries, the named
// colours of its drop-down lists, the line-slot swaps and the slot captions, and the store of
// every value after OK. TConfigForm only shows and collects them.
#include "logprog/model/LogSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::logshell {

struct OptionValues
{
    uint32_t paperColour = 0xFFFFFF;
    uint32_t gridColour = 0xC0C0C0;
    uint32_t axisColour = 0xC0C0C0;
    uint32_t axisLabelColour = 0;
    std::array<logmodel::LineSlot, logmodel::LineSlotCount> lines = logmodel::DefaultLineColours();
    bool fileNamingByDate = false;
    bool forceRadioBeacons = false;
    std::string cardMapping = "DE";
    int32_t cardActive = 0;
    int32_t headerPos = 2;
    std::string headerLogo;
    bool headerDate = false;
    std::string headerText;
    bool operator==(const OptionValues&) const = default;
};

OptionValues OptionsFrom(const logmodel::LogSettings& settings);
void OptionsInto(const OptionValues& values, logmodel::LogSettings& settings);
// Writes every value the dialog edits, changed or not.
void StoreOptions(const OptionValues& values);

// The 120 bytes of "Lines": per slot the colour and the used flag, 32 bits each, least
// significant byte first.
std::vector<uint8_t>
EncodeLineSlots(const std::array<logmodel::LineSlot, logmodel::LineSlotCount>& lines);

// The colours of every colour drop-down list, in list order (colours as 0x00BBGGRR).
struct GraphColour
{
    const char* name;
    uint32_t value;
};
const std::array<GraphColour, 16>& GraphColourList();
// The list entry of a colour; "Black"'s for a colour outside the list.
int ColourIndex(uint32_t colour);
// The name of a line colour; empty for a colour outside the list.
std::string LineColourName(uint32_t colour);

// The up and down buttons of the line list: swap the selected slot with its neighbour and move
// the selection along. False (nothing changed) at the ends or without a selection (-1).
bool SwapLineUp(std::array<logmodel::LineSlot, logmodel::LineSlotCount>& lines, int& selected);
bool SwapLineDown(std::array<logmodel::LineSlot, logmodel::LineSlotCount>& lines, int& selected);

// "Slot 0 (Drive D:)" from the mapping's letter of the slot.
std::string ActiveSlotCaption(int slot, const std::string& mapping);
// The mapping with the slot's letter replaced by the drive's, in upper case.
std::string MappingWithDrive(const std::string& mapping, int slot, char drive);

} // namespace qyr::logshell
