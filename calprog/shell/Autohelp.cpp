#include "calprog/shell/Autohelp.h"

#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"

#include "platform/ui/Help.h"
#include "platform/ui/Text.h"

#include <charconv>
#include <cstring>

namespace qyr::shell {

namespace {

constexpr int SettleMs = 200;
// Characters a help topic name cannot hold.
constexpr char NotInTopics[] = "\\/:*?#=+%!@[]>\"|,<& ";

std::string MainFormVersion()
{
    TMainForm* form = MainForm();
    if (!form)
        return {};
    // The identity is the 8-character type followed by the 5-character version.
    const char* version = form->State().EcuIdentity.data() + 8;
    return std::string(version, strnlen(version, 5));
}

void OpenInViewer(const std::string& file, const std::string& macro)
{
    const bool opened = ui::RunHelp(ui::ToQString(file), ui::ToQString(macro));
    // The viewer takes the front; the user goes on working in the editor.
    if (opened && MainForm())
        ui::BringBackToFront(*MainForm());
}

} // namespace

std::string AutoHelpTopic(const std::string& itemName, int itemKind)
{
    static const char* const prefixes[] = {"P_", "O_", "T_", "M_"};
    std::string topic = "IDH_INT_";
    if (itemKind >= 0 && itemKind < 4)
        topic += prefixes[itemKind];
    topic += itemName;
    for (char& c : topic)
        if (c != '\0' && std::strchr(NotInTopics, c))
            c = '_';
    return ui::FromQString(ui::ToQString(topic).toUpper());
}

std::optional<double> FirmwareVersionNumber(const std::string& versionText)
{
    if (versionText.size() < 2)
        return std::nullopt;
    std::string number = versionText.substr(1);
    while (!number.empty() && number.back() == ' ')
        number.pop_back();
    double value = 0;
    const char* end = number.data() + number.size();
    const auto [at, error] = std::from_chars(number.data(), end, value);
    if (error != std::errc() || at != end || number.empty())
        return std::nullopt;
    return value;
}

AutoHelp::AutoHelp(MultiTimer* timer, VersionSource version, HelpRunner run)
    : timer_(timer), version_(std::move(version)), run_(std::move(run))
{
    if (!version_)
        version_ = MainFormVersion;
    if (!run_)
        run_ = OpenInViewer;
}

AutoHelp::~AutoHelp()
{
    // The registration calls back into this object.
    if (timer_)
        timer_->Remove(MultiTimerId::AutoHelp);
}

void AutoHelp::SelectItem(const std::string& name, int kind)
{
    if (!Enabled || !timer_)
        return;
    // Older firmware has no topics; a version that is no number has none either (this is
    // called at every selection, so it must not complain).
    const auto firmware = FirmwareVersionNumber(version_());
    if (!firmware || *firmware < 1.0)
        return;
    if (kind == ItemKind && name == ItemName)
        return;
    timer_->Remove(MultiTimerId::AutoHelp);
    ItemName = name;
    ItemKind = kind;
    // A further selection within the wait starts it again: only the last one opens a topic.
    timer_->Add(SettleMs, MultiTimerId::AutoHelp, 0, [this](MultiTimer&) { ShowTopic(); });
}

void AutoHelp::ShowTopic()
{
    if (!Enabled)
        return;
    if (timer_)
        timer_->Remove(MultiTimerId::AutoHelp);
    const std::string topic = AutoHelpTopic(ItemName, ItemKind);
    run_(ContextHelpFile, ui::FromQString(ui::JumpMacro(ContextHelpFile, ui::ToQString(topic))));
}

} // namespace qyr::shell
