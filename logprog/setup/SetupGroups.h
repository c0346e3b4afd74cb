#pragma once

// Output groups of a logger setup and the Outputs page's row list. A group is an item 110 of
// the logger item named by 1002; its members are child items 110 naming outputs, by name only.
// The Groups page edits them (include and exclude lists); the Outputs page shows one group at a
// time, with or without the outputs that are not recorded, ordered by a column. Renaming and
// deleting outputs keep the members in step. Plain C++: the window copies the state it returns.
#include "logprog/setup/SetupModel.h"

#include <string>
#include <vector>

namespace qyr::logsetup {

// What the Groups page shows for its chosen entry (0 "All", k + 1 group k).
struct GroupsPageState
{
    std::string groupName;
    std::vector<std::string> available; // SrcList, sorted
    std::vector<std::string> included;  // DstList, sorted
    bool groupChosen = false;           // GroupName, DeleteGroup and the lists' own state
    bool availableEnabled = false;      // SrcList, ">" and ">>"
    bool includedEnabled = false;       // DstList, "<" and "<<"
    bool deleteEnabled = false;
    bool operator==(const GroupsPageState&) const = default;
};

// The Outputs page's rows for the model's group filter, "Hide NO RECORD" and sort column.
RowList BuildOutputList(SetupModel& model);

class SetupGroups
{
public:
    explicit SetupGroups(SetupModel& model) : model_(model) {}

    // The groups' names in stored order (GroupBox and OPGroupBox after "All").
    std::vector<std::string> GroupNames();
    // Every output's name in stored order (empty for an unnamed one).
    std::vector<std::string> ListOutputNames();

    // The page for entry; entries is GroupBox's entry count (DeleteGroup needs two).
    GroupsPageState Show(int entry);
    // Appends a group "New Group"; its entry.
    int AddGroup();
    // The chosen group takes the name (names need not be unique).
    void RenameGroup(int entry, const std::string& name);
    // Deletes the chosen group; false for "All" or when it is the only entry.
    bool DeleteGroup(int entry, int entries);
    // Moves an output's name into or out of the chosen group.
    void Include(int entry, const std::string& output);
    void Exclude(int entry, const std::string& output);

    // Before output index takes newName: its members take the new name; the group shown on the
    // Outputs page gains it when it lacks it.
    void RenameInGroups(const std::string& newName, int output);

private:
    SetupModel& model_;
};

} // namespace qyr::logsetup
