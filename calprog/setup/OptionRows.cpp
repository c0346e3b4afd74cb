/*
 * Works out, without drawing anything, what an option list shows: its rows, the editor each option
 * gets, the column widths, the text of a value and the places of rows on printed pages.
 * BuildOptionRows takes names from the look-up that SettingsUserNames makes, and each row carries
 * the option's index, which OptionOf turns back into the option. OptionKindOf settles the editor
 * and, through OptionValueText, whether a value reads as a channel name. For printing,
 * PlanOptionPrint comes first and OptionPrintSpots places one page from that plan and the same
 * metrics.
 */
#include "calprog/setup/OptionRows.h"

#include "calprog/model/Param.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Region.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScalarSettings.h"

#include <algorithm>
#include <cstdio>

namespace qyr::setup {

using qyr::model::Stdcom;

OptionKind OptionKindOf(const OptionItem& option)
{
    // This test comes first, so an option with a parameter code gets the channel selector even if
    // it is also a single bit or has a list.
    if (option.ParamCode() != 0)
        return OptionKind::Channel;
    if (option.IsSingleBit())
        return OptionKind::OnOff;
    // Both checks are needed: an option that claims a list but returns a null one falls through to
    // Numeric.
    if (option.HasOptionList() && option.GetOptionList())
        return OptionKind::Enumerated;
    return OptionKind::Numeric;
}

bool EditsInHex(const OptionItem& option)
{
    return OptionKindOf(option) == OptionKind::Numeric && option.GetRadix() == 1;
}

const OptionItem* OptionOf(const model::CalibrationRef& calibration, int optionIndex)
{
    const Definition* definition = calibration.Definition();
    if (!definition || optionIndex < 0 || optionIndex >= definition->OptionCount())
        return nullptr;
    return definition->GetOption(optionIndex);
}

OptionRows BuildOptionRows(const Definition& definition, int group, bool sorted,
                           const UserNameLookup& userName)
{
    OptionRows result;
    result.caption = "Options";
    const qyr::model::Region<Stdcom>* region = nullptr;
    if (group >= 0) {
        region = group < definition.RegionCount() ? definition.GetRegion(group) : nullptr;
        // A template of another definition can name a region this one lacks: no rows.
        if (!region)
            return result;
        result.caption += " - " + region->Name();
    }
    for (int i = 0; i < definition.OptionCount(); ++i) {
        const OptionItem* option = definition.GetOption(i);
        if (!option)
            continue;
        if (region && !region->Contains(option->Address()))
            continue;
        std::string name = userName ? userName(option->Name()) : std::string();
        if (name.empty())
            name = option->Name();
        // The index i travels with the name, so sorting the rows below never loses which option a
        // row stands for.
        result.rows.push_back({std::move(name), i});
    }
    if (sorted)
        std::stable_sort(result.rows.begin(), result.rows.end(),
                         [](const OptionRow& a, const OptionRow& b) {
                             return qyr::model::CompareText(a.name, b.name) < 0;
                         });
    return result;
}

UserNameLookup SettingsUserNames(const Definition& definition)
{
    const std::string type(definition.EcuType());
    if (!qyr::model::IsSafeEcuTypeKey(type))
        return {};
    auto registry = std::make_shared<qyr::model::RegFunc>(qyr::model::BaseKey);
    // The look-up outlives this function, so it shares ownership of the registry object and holds
    // its own copy of the type; it keeps no reference to the definition.
    return [registry, type](const std::string& optionName) {
        // A name that would leave its key has no user name.
        if (optionName.empty() || optionName.find('\\') != std::string::npos)
            return std::string();
        const std::string key = std::string("OptionNames\\") + type + "\\" + optionName;
        // Reads make missing keys: ask first, so a look-up leaves the settings as they were.
        if (!registry->KeyExists(std::string(qyr::model::BaseKey) + "\\" + key))
            return std::string();
        std::string name;
        registry->ReadWriteString(key, "Name", false, &name);
        return name;
    };
}

bool ReadSortOptionList()
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    bool sorted = false;
    registry.ReadWriteBool(qyr::model::RegLayout::Defaults, qyr::model::RegLayout::SortOptionList,
                           false, &sorted);
    return sorted;
}

void WriteSortOptionList(bool sorted)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    registry.ReadWriteBool(qyr::model::RegLayout::Defaults, qyr::model::RegLayout::SortOptionList,
                           true, &sorted);
}

OptionListLayout LayoutForWidth(int clientWidth, int scrollBarWidth, int gridLine)
{
    OptionListLayout layout;
    clientWidth = std::max(clientWidth, 0);
    // Worked example: a client width of 300, a scroll bar of 15 and a grid line of 1 give a row
    // height of 20, 285 usable, a name width of 114, a units width of 37, a value width of 285 -
    // 114 - 37 - 4 - 4 = 126 and a font height of 19.
    layout.rowHeight = clientWidth / 15;
    const int usable = std::max(clientWidth - scrollBarWidth, 0);
    layout.nameWidth = int(usable * 0.4);
    layout.unitsWidth = int(usable * 0.13);
    layout.valueWidth =
        std::max(usable - layout.nameWidth - layout.unitsWidth - 4 * gridLine - 4, 0);
    layout.fontHeight = layout.rowHeight * 19 / 20;
    return layout;
}

int FittedFontHeight(int start, int cellWidth, const std::function<int(int height)>& widthAt)
{
    int height = start;
    // A start of 7 or less comes back unchanged and unmeasured.
    while (height > 7 && widthAt(height) > cellWidth - 4)
        --height;
    return height;
}

int ParamCode(const qyr::model::Param<Stdcom>& param)
{
    uint8_t command[4] = {};
    param.ReadCommand(command);
    return (command[0] << 8) | command[1];
}

std::vector<ChannelEntry> ChannelEntries(const Definition& definition)
{
    std::vector<ChannelEntry> entries;
    for (int i = 0; i < definition.ParamCount(); ++i)
        if (const auto* param = definition.GetParam(i))
            entries.push_back({param->Name(), ParamCode(*param)});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ChannelEntry& a, const ChannelEntry& b) {
                         return qyr::model::CompareText(a.name, b.name) < 0;
                     });
    // Put in after the sort, so that it stays first whatever the parameters are called.
    entries.insert(entries.begin(), ChannelEntry{"------", 0});
    return entries;
}

std::string ChannelText(const Definition& definition, int raw)
{
    // Codes are 16 bits wide, so a sign-extended raw value is cut before comparing: -32750 matches
    // code 0x8012. The first parameter with the code wins. Without a match the uncut value is
    // printed.
    const int code = raw & 0xFFFF;
    for (int i = 0; i < definition.ParamCount(); ++i)
        if (const auto* param = definition.GetParam(i); param && ParamCode(*param) == code)
            return param->Name();
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(raw));
    return text;
}

std::string OptionValueText(const Definition& definition, const OptionItem& option, int raw)
{
    if (OptionKindOf(option) == OptionKind::Channel)
        return ChannelText(definition, raw);
    return option.ValueText(raw);
}

OptionPrintPlan PlanOptionPrint(const OptionPrintMetrics& m, int rows)
{
    OptionPrintPlan plan;
    plan.blockWidth = m.nameWidth + m.valueWidth + m.unitsWidth + 2 * m.spaceWidth;
    const int step = std::max(plan.blockWidth + m.gapWidth, 1);
    // Example: a page of 1000, margins of 30, blocks of 310 and gaps of 60 give (1000 - 60 - 310 -
    // 1) / 370 + 1 = 2 blocks. The - 1 means that a block ending exactly on the right margin is
    // not counted.
    plan.blocks = std::max((m.pageWidth - 2 * m.marginWidth - plan.blockWidth - 1) / step + 1, 1);
    plan.lineHeight = std::max(m.textHeight + m.dpiY / 10, 1);
    plan.linesPerPage = m.pageHeight / plan.lineHeight;
    // Seven lines go to the title and headings; a page too small for them still takes a line.
    plan.rowsPerPage = std::max(plan.linesPerPage - 7, 1) * plan.blocks;
    // Rounds up: with 80 rows to a page, 80 rows take one page and 81 take two. An empty list
    // still has one page.
    plan.pages = rows > 0 ? (rows - 1) / plan.rowsPerPage + 1 : 1;
    return plan;
}

std::vector<OptionPrintSpot> OptionPrintSpots(const OptionPrintMetrics& m,
                                              const OptionPrintPlan& plan, int rows, int page)
{
    std::vector<OptionPrintSpot> spots;
    const int first = page * plan.rowsPerPage;
    const int onPage = std::min(plan.rowsPerPage, rows - first);
    if (onPage <= 0)
        return spots;
    // Rounded up, so a short page is spread over the blocks instead of filling the first: 5 rows
    // in 2 blocks fall as 3 and 2.
    const int perBlock = (onPage - 1) / plan.blocks + 1;
    for (int j = 0; j < plan.blocks; ++j)
        for (int i = 0; i < perBlock; ++i) {
            const int local = j * perBlock + i;
            if (local >= onPage)
                break;
            // Rows start five lines down, below the title and headings. Of the seven lines the
            // plan sets aside, the other two stay free at the foot.
            spots.push_back({first + local, m.marginWidth + j * (plan.blockWidth + m.gapWidth),
                             (i + 5) * plan.lineHeight});
        }
    return spots;
}

} // namespace qyr::setup
