/*
 * Carries the option values between LogSettings, the dialog and the stored settings, and holds the
 * small rules behind the dialog's controls. OptionsFrom copies the settings into an OptionValues,
 * OptionsInto copies one back, and StoreOptions writes one through the Reg functions. The last two
 * are independent, so a caller wanting both effects calls both. The colour, line and slot helpers
 * work only on their arguments and the fixed colour list. A new option needs a line in each of the
 * three copying functions.
 */
#include "logprog/shell/ConfigOptions.h"

#include "logprog/model/RegFunc.h"

#include <cctype>

namespace qyr::logshell {

using logmodel::ProgramName;

OptionValues OptionsFrom(const logmodel::LogSettings& s)
{
    OptionValues v;
    v.paperColour = s.paperColour;
    v.gridColour = s.gridColour;
    v.axisColour = s.axisColour;
    v.axisLabelColour = s.axisLabelColour;
    v.lines = s.lines;
    v.fileNamingByDate = s.fileNamingByDate;
    v.forceRadioBeacons = s.forceRadioBeacons;
    v.cardMapping = s.cardMapping;
    v.cardActive = s.cardActive;
    v.headerPos = s.headerPos;
    v.headerLogo = s.headerLogo;
    v.headerDate = s.headerDate;
    v.headerText = s.headerText;
    return v;
}

// Touches only the fields listed here, so the other settings in s keep their values.
void OptionsInto(const OptionValues& v, logmodel::LogSettings& s)
{
    s.paperColour = v.paperColour;
    s.gridColour = v.gridColour;
    s.axisColour = v.axisColour;
    s.axisLabelColour = v.axisLabelColour;
    s.lines = v.lines;
    s.fileNamingByDate = v.fileNamingByDate;
    s.forceRadioBeacons = v.forceRadioBeacons;
    s.cardMapping = v.cardMapping;
    s.cardActive = v.cardActive;
    s.headerPos = v.headerPos;
    s.headerLogo = v.headerLogo;
    s.headerDate = v.headerDate;
    s.headerText = v.headerText;
}

std::vector<uint8_t>
EncodeLineSlots(const std::array<logmodel::LineSlot, logmodel::LineSlotCount>& lines)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(logmodel::LineSlotBytes);
    // Shifting instead of copying memory fixes the byte order on any machine: colour 0x0000FF
    // becomes FF 00 00 00 and a set flag 01 00 00 00, 8 bytes a slot.
    auto put = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(value >> shift));
    };
    for (const auto& slot : lines) {
        put(slot.colour);
        put(slot.used ? 1 : 0);
    }
    return bytes;
}

void StoreOptions(const OptionValues& v)
{
    auto integer = [](const char* section, const char* name, int32_t value) {
        logmodel::RegInteger(ProgramName, section, name, value, true);
    };
    auto boolean = [](const char* section, const char* name, bool value) {
        logmodel::RegBool(ProgramName, section, name, value, true);
    };
    auto text = [](const char* section, const char* name, std::string value) {
        logmodel::RegString(ProgramName, section, name, value, true);
    };
    integer("Settings\\Colours", "Paper", int32_t(v.paperColour));
    integer("Settings\\Colours", "Grid", int32_t(v.gridColour));
    integer("Settings\\Colours", "Axis", int32_t(v.axisColour));
    integer("Settings\\Colours", "AxisLabel", int32_t(v.axisLabelColour));
    std::vector<uint8_t> lines = EncodeLineSlots(v.lines);
    logmodel::RegBinary(ProgramName, "Settings\\Colours", "Lines", lines.size(), lines.data(),
                        true);
    boolean("Settings", "FNS", v.fileNamingByDate);
    boolean("Settings", "FRB", v.forceRadioBeacons);
    text("Card", "Mapping", v.cardMapping);
    integer("Card", "Active", v.cardActive);
    integer("Settings\\Printing", "HeaderPos", v.headerPos);
    text("Settings\\Printing", "HeaderLogo", v.headerLogo);
    boolean("Settings\\Printing", "HeaderDate", v.headerDate);
    text("Settings\\Printing", "HeaderText", v.headerText);
}

// Positions matter as well as values, since ColourIndex returns them and its fallback relies on
// Black staying at index 1.
const std::array<GraphColour, 16>& GraphColourList()
{
    static const std::array<GraphColour, 16> colours = {{
        {"Aqua", 0xFFFF00},
        {"Black", 0},
        {"Blue", 0xFF0000},
        {"Gray", 0x808080},
        {"Green", 0x008000},
        {"Lime", 0x00FF00},
        {"Maroon", 0x000080},
        {"Navy", 0x800000},
        {"Olive", 0x008080},
        {"Pink", 0xFF00FF},
        {"Purple", 0x800080},
        {"Red", 0x0000FF},
        {"Teal", 0x808000},
        {"Yellow", 0x00FFFF},
        {"White", 0xFFFFFF},
        {"Silver", 0xC0C0C0},
    }};
    return colours;
}

int ColourIndex(uint32_t colour)
{
    const auto& list = GraphColourList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].value == colour)
            return int(i);
    return 1; // Black
}

// Unlike ColourIndex this has no fallback entry, so a caller can tell an unlisted colour from
// Black.
std::string LineColourName(uint32_t colour)
{
    for (const auto& entry : GraphColourList())
        if (entry.value == colour)
            return entry.name;
    return {};
}

bool SwapLineUp(std::array<logmodel::LineSlot, logmodel::LineSlotCount>& lines, int& selected)
{
    // Index 0 has no neighbour above and -1 is no selection. With 2 selected, slots 2 and 1 trade
    // places and selected becomes 1, still on the same line.
    if (selected <= 0 || selected >= int(lines.size()))
        return false;
    std::swap(lines[size_t(selected)], lines[size_t(selected - 1)]);
    --selected;
    return true;
}

bool SwapLineDown(std::array<logmodel::LineSlot, logmodel::LineSlotCount>& lines, int& selected)
{
    // The size is cast to int before the comparison, since -1 compared as unsigned would become a
    // huge number.
    if (selected < 0 || selected >= int(lines.size()) - 1)
        return false;
    std::swap(lines[size_t(selected)], lines[size_t(selected + 1)]);
    ++selected;
    return true;
}

std::string ActiveSlotCaption(int slot, const std::string& mapping)
{
    // A slot at or past the mapping's end gets no letter: slot 1 with the mapping "D" gives "Slot
    // 1 (Drive :)".
    const std::string letter = size_t(slot) < mapping.size() ? mapping.substr(size_t(slot), 1) : "";
    return "Slot " + std::to_string(slot) + " (Drive " + letter + ":)";
}

std::string MappingWithDrive(const std::string& mapping, int slot, char drive)
{
    std::string result = mapping;
    // Makes sure both positions exist before one is written. A missing letter copies the first, or
    // is D if there is none: "" becomes "DD" and "E" becomes "EE", which slot 1 with drive f then
    // turns into "EF".
    if (result.size() < 2)
        result.resize(2, result.empty() ? 'D' : result[0]);
    // Any slot other than 0 means the second letter. The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    result[size_t(slot == 0 ? 0 : 1)] = char(std::toupper(static_cast<unsigned char>(drive)));
    return result;
}

} // namespace qyr::logshell
