/*
 * Keeps named output groups in the logger item and builds the lists two editor pages show from
 * them. Members are stored as plain output names, so each list comes from reading the outputs and
 * matching names. The work goes through a cursor that belongs to the session: a helper opens a
 * child, runs a callback there and closes it, so the methods start and end on the logger item.
 * Entry numbers count "All" as 0, which makes entry n the stored child n - 1.
 */
#include "logprog/setup/SetupGroups.h"

#include <algorithm>
#include <functional>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// OpenItem given an index past the last child opens the last one, so this index reaches the child
// InsertItemBlocks has just appended.
constexpr int32_t AppendedChild = 65535;

// Runs with the cursor on child index of type, only when it exists (OpenItem past the last
// child would open the last one), and closes back.
bool InGroupChild(SessionHandle h, uint16_t type, int index, const std::function<void()>& work)
{
    // The count is taken under the item at the cursor, so nested calls reach a member inside a
    // group. The work must leave the cursor where it found it, or the CloseItem below closes the
    // wrong item.
    if (index < 0 || index >= vlm::GetItemCount(type, h) || !vlm::OpenItem(type, index, h))
        return false;
    work();
    vlm::CloseItem(h);
    return true;
}

std::string GroupItemName(SessionHandle h)
{
    std::string name;
    vlm::GetText(value::Name, name, h);
    return name;
}

// The member names of group number group, in stored order.
std::vector<std::string> Members(SessionHandle h, int group)
{
    // Stays empty for a group that does not exist. Unnamed members are kept as empty strings, so a
    // position here equals the child index, which Exclude and RenameInGroups rely on.
    std::vector<std::string> names;
    InGroupChild(h, item::Token, group, [&] {
        const int count = vlm::GetItemCount(item::Token, h);
        for (int m = 0; m < count; ++m)
            InGroupChild(h, item::Token, m, [&] { names.push_back(GroupItemName(h)); });
    });
    return names;
}

void SortNoCase(std::vector<std::string>& names)
{
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareNoCase(a, b) < 0;
    });
}

struct GroupOutput
{
    std::string name;
    // Stays NoRecord when the output holds no rate, since 0 is itself a rate, the fastest.
    int rate = NoRecord;
};

std::vector<GroupOutput> Outputs(SessionHandle h)
{
    std::vector<GroupOutput> outputs;
    const int count = vlm::GetItemCount(item::Output, h);
    for (int k = 0; k < count; ++k) {
        GroupOutput facts;
        InGroupChild(h, item::Output, k, [&] {
            facts.name = GroupItemName(h);
            uint8_t rate = 0;
            if (vlm::GetU8(value::Rate, rate, h))
                facts.rate = rate;
        });
        // Added whether or not the output could be read, so position k stays the output's child
        // index k.
        outputs.push_back(std::move(facts));
    }
    return outputs;
}

} // namespace

// First picks the rows by group and rate, then sorts them by a key for the chosen column. Each row
// carries its output's index, because sorting breaks the link between row and stored position.
RowList BuildOutputList(SetupModel& model)
{
    const SessionHandle h = model.H();
    const std::vector<GroupOutput> outputs = Outputs(h);
    RowList list;
    const auto keep = [&](int k) {
        return !model.HideNoRecord || outputs[size_t(k)].rate < NoRecord;
    };
    if (model.OutputGroup <= 0) {
        for (int k = 0; k < int(outputs.size()); ++k)
            if (keep(k))
                list.push_back({outputs[size_t(k)].name, k});
    } else {
        // Members name their outputs exactly here; a member of no output is not shown.
        for (const std::string& member : Members(h, model.OutputGroup - 1)) {
            // Of two outputs with the same name the first is taken; a name stored twice in the
            // group gives two rows.
            const auto at = std::find_if(outputs.begin(), outputs.end(),
                                         [&](const GroupOutput& o) { return o.name == member; });
            if (at == outputs.end())
                continue;
            const int k = int(at - outputs.begin());
            if (keep(k))
                list.push_back({member, k});
        }
    }
    // The sort key per row: the name, the source's or sensor's name, or the rate as a letter
    // ("A" fastest, "U" for none, so unrecorded outputs come last).
    std::vector<std::pair<std::string, RowEntry>> keyed;
    for (const RowEntry& entry : list) {
        std::string key = entry.text;
        switch (model.OutputSortColumn) {
        case 1:
        case 2:
            // ReferenceName searches under the item at the cursor, so the output must be open
            // while it runs. An output without that reference sorts under "?".
            InGroupChild(h, item::Output, entry.object, [&] {
                key = model.ReferenceName(model.OutputSortColumn == 1 ? SourceRef : SensorRef);
            });
            break;
        case 3: {
            const int rate = outputs[size_t(entry.object)].rate;
            // Rate 3 gives 65 + 3, "D"; no rate gives 65 + 20, "U". Rates written as digits would
            // sort 10 before 2.
            key = std::string(1, char(65 + (rate < NoRecord ? rate : 20)));
            break;
        }
        default:
            break;
        }
        keyed.emplace_back(std::move(key), entry);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return CompareNoCase(a.first, b.first) < 0;
    });
    list.clear();
    for (auto& [key, entry] : keyed)
        list.push_back(std::move(entry));
    return list;
}

std::vector<std::string> SetupGroups::GroupNames()
{
    const SessionHandle h = model_.H();
    std::vector<std::string> names;
    const int count = vlm::GetItemCount(item::Token, h);
    for (int k = 0; k < count; ++k)
        InGroupChild(h, item::Token, k, [&] { names.push_back(GroupItemName(h)); });
    return names;
}

std::vector<std::string> SetupGroups::ListOutputNames()
{
    std::vector<std::string> names;
    for (const GroupOutput& output : Outputs(model_.H()))
        names.push_back(output.name);
    return names;
}

GroupsPageState SetupGroups::Show(int entry)
{
    GroupsPageState state;
    const std::vector<std::string> groups = GroupNames();
    // An entry past the last group shows "All" too. The enable flags stay false and the available
    // list stays empty there.
    if (entry <= 0 || entry > int(groups.size())) {
        state.groupName = "All";
        state.included = ListOutputNames();
        SortNoCase(state.included);
        return state;
    }
    state.groupName = groups[size_t(entry - 1)];
    state.available = ListOutputNames();
    // The page matches members without regard to case; a member of no output is passed over.
    for (const std::string& member : Members(model_.H(), entry - 1)) {
        const auto at =
            std::find_if(state.available.begin(), state.available.end(),
                         [&](const std::string& name) { return CompareNoCase(name, member) == 0; });
        if (at == state.available.end())
            continue;
        // The output's own spelling is listed, not the member's. Erasing it from the available
        // names keeps the lists apart and stops a repeated member from listing one output twice.
        state.included.push_back(*at);
        state.available.erase(at);
    }
    SortNoCase(state.available);
    SortNoCase(state.included);
    state.groupChosen = true;
    state.deleteEnabled = true;
    state.availableEnabled = !state.available.empty();
    state.includedEnabled = !state.included.empty();
    return state;
}

int SetupGroups::AddGroup()
{
    const SessionHandle h = model_.H();
    if (vlm::InsertItemBlocks(item::Token, 1, h) && vlm::OpenItem(item::Token, AppendedChild, h)) {
        vlm::PutText(value::Name, "New Group", h);
        vlm::CloseItem(h);
    }
    model_.Note(SetupEvent::CellEdited);
    // With "All" as entry 0, the number of groups is also the entry of the last one.
    return vlm::GetItemCount(item::Token, h);
}

void SetupGroups::RenameGroup(int entry, const std::string& name)
{
    const SessionHandle h = model_.H();
    // Entry 0 becomes index -1, which InGroupChild refuses, so "All" cannot be renamed.
    InGroupChild(h, item::Token, entry - 1, [&] { vlm::PutText(value::Name, name, h); });
    model_.Note(SetupEvent::CellEdited);
}

bool SetupGroups::DeleteGroup(int entry, int entries)
{
    if (entry < 1 || entries < 2 || entry > vlm::GetItemCount(item::Token, model_.H()))
        return false;
    return vlm::DeleteItem(item::Token, entry - 1, model_.H());
}

void SetupGroups::Include(int entry, const std::string& output)
{
    const SessionHandle h = model_.H();
    // With the group open, the same item type means its members and no longer the groups.
    InGroupChild(h, item::Token, entry - 1, [&] {
        if (vlm::InsertItemBlocks(item::Token, 1, h) &&
            vlm::OpenItem(item::Token, AppendedChild, h)) {
            vlm::PutText(value::Name, output, h);
            vlm::CloseItem(h);
        }
    });
    model_.Note(SetupEvent::CellEdited);
}

void SetupGroups::Exclude(int entry, const std::string& output)
{
    const SessionHandle h = model_.H();
    // The member the page matched: the first whose name equals the output's, case aside, so a
    // member listed as included can always be taken out again.
    const std::vector<std::string> members = Members(h, entry - 1);
    const auto at = std::find_if(members.begin(), members.end(), [&](const std::string& m) {
        return CompareNoCase(m, output) == 0;
    });
    // One member is removed; a second with the same name stays.
    if (at != members.end())
        InGroupChild(h, item::Token, entry - 1,
                     [&] { vlm::DeleteItem(item::Token, int32_t(at - members.begin()), h); });
    model_.Note(SetupEvent::CellEdited);
}

// Must run while the output still has its old name, the only link from the members to it. The
// match respects case, and an output that does not exist leaves the groups untouched.
void SetupGroups::RenameInGroups(const std::string& newName, int output)
{
    const SessionHandle h = model_.H();
    std::string oldName;
    if (!InGroupChild(h, item::Output, output, [&] { oldName = GroupItemName(h); }))
        return;
    const int groups = vlm::GetItemCount(item::Token, h);
    for (int k = 0; k < groups; ++k) {
        const std::vector<std::string> members = Members(h, k);
        const auto at = std::find(members.begin(), members.end(), oldName);
        // With OutputGroup 2 only the group at k = 1 can gain the name, and only when it had no
        // member to rename. With OutputGroup 0 no group gains one.
        InGroupChild(h, item::Token, k, [&] {
            if (at != members.end()) {
                InGroupChild(h, item::Token, int(at - members.begin()),
                             [&] { vlm::PutText(value::Name, newName, h); });
            } else if (model_.OutputGroup == k + 1 && vlm::InsertItemBlocks(item::Token, 1, h) &&
                       vlm::OpenItem(item::Token, AppendedChild, h)) {
                vlm::PutText(value::Name, newName, h);
                vlm::CloseItem(h);
            }
        });
    }
}

} // namespace qyr::logsetup
