#pragma once

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

namespace qyr::ui {
class MultiTimer;
} // namespace qyr::ui

namespace qyr::shell {

using ui::MultiTimer;

// The help file of context help.
inline constexpr char ContextHelpFile[] = "KzLink.hlp";

// The help topic of an item: "IDH_INT_", the kind's prefix ("P_" parameter 0, "O_" option 1,
// "T_" table 2, "M_" map 3, none for any other kind) and the name, with every character a
// topic name cannot hold replaced by '_' and the whole in upper case.
std::string AutoHelpTopic(const std::string& itemName, int itemKind);

// The firmware version as a number from the version text after its first character ("2.13"
// of "V2.13"); nothing when it is not a decimal number.
std::optional<double> FirmwareVersionNumber(const std::string& versionText);

// Automatic context help: selecting an item in an editor opens its help topic once the
// selection has settled for 200 ms, while it is switched on and the firmware is 1.0 or later.
class AutoHelp
{
public:
    // The version text of the open definition ("V2.13"; empty when none).
    using VersionSource = std::function<std::string()>;
    // Runs a help macro on the help file.
    using HelpRunner = std::function<void(const std::string& file, const std::string& macro)>;

    // Without a version source the main window's definition is read; without a runner the
    // help viewer opens the topic and the main window comes back to the front.
    explicit AutoHelp(MultiTimer* timer, VersionSource version = {}, HelpRunner run = {});
    ~AutoHelp();
    AutoHelp(const AutoHelp&) = delete;
    AutoHelp& operator=(const AutoHelp&) = delete;

    void Enable(bool flag) { Enabled = flag; }
    // Called by the editors whenever the user selects an item; kind 0 parameter, 1 option,
    // 2 table, 3 map.
    void SelectItem(const std::string& name, int kind);
    // The multi-timer's handler: opens the last selection's topic.
    void ShowTopic();

    std::string ItemName;
    int ItemKind = -1;
    bool Enabled = true;

private:
    QPointer<MultiTimer> timer_;
    VersionSource version_;
    HelpRunner run_;
};

} // namespace qyr::shell
