/*
 * Checks the tables that describe the main window's menus and toolbars, together with the item
 * states derived from them, without opening a window. The structural tests walk MainMenuItems()
 * and MainToolButtons() and hold entries to rules about names, parents, handlers and tags. The
 * state tests look up ItemStatesAfterStart() by item name, so they depend on the names being
 * unique across both tables. The help test joins captions, parents and states, and compares the
 * result in both directions with the help page read from the source tree.
 */
#include "calprog/shell/MainMenuLayout.h"
#include "calprog/shell/TMainForm.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qyr::shell;

TEST(MainMenuLayout, NamesAreUniqueAndParentsComeFirst)
{
    // One set serves both loops, so a tool button may not take the name of a menu item either.
    std::set<std::string> names;
    std::set<std::string> menus;
    for (const MenuItemEntry& entry : MainMenuItems()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // An empty parent marks a menu of the bar itself. An entry's own name goes into menus only
        // after this check, so a menu that names itself, or a parent that comes later in the list,
        // fails.
        if (*entry.parent) {
            EXPECT_TRUE(menus.count(entry.parent)) << entry.name << " in " << entry.parent;
        }
        if (entry.kind == ItemKind::Menu)
            menus.insert(entry.name);
    }
    for (const MenuItemEntry& entry : MainToolButtons()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // The parent is wrapped in a std::string so that the texts are compared and not two
        // addresses.
        EXPECT_TRUE(std::string(entry.parent) == MainToolBar ||
                    std::string(entry.parent) == ContextToolBar)
            << entry.name;
    }
}

TEST(MainMenuLayout, EveryHandlerIsAPublishedHandlerOfTheMainWindow)
{
    // The lists are taken by address, because an initializer list of the tables themselves would
    // copy them.
    for (const auto* list : {&MainMenuItems(), &MainToolButtons()})
        for (const MenuItemEntry& entry : *list) {
            if (entry.kind == ItemKind::Separator) {
                EXPECT_STREQ(entry.handler, "") << entry.name;
                continue;
            }
            if (entry.kind == ItemKind::Item) {
                EXPECT_STRNE(entry.handler, "") << entry.name;
            }
            // A menu may go without a handler, but if it names one, that handler has to be
            // registered like an item's.
            if (*entry.handler) {
                EXPECT_TRUE(TMainForm::Handlers().count(entry.handler)) << entry.handler;
            }
        }
}

TEST(MainMenuLayout, MenuBarStartsWithFileEcuEdit)
{
    std::vector<std::string> bar;
    for (const MenuItemEntry& entry : MainMenuItems())
        if (!*entry.parent)
            bar.push_back(entry.caption);
    // Stops a short bar here, before the indexing below reads past its end.
    ASSERT_GE(bar.size(), 3u);
    EXPECT_EQ(bar[0], "&File");
    EXPECT_EQ(bar[1], "&ECU");
    EXPECT_EQ(bar[2], "E&dit");
}

TEST(MainMenuLayout, BaudItemsCarryTheirRatesInOneGroup)
{
    std::vector<int> rates;
    // AutoBaudMenu lies in the same menu but stands for no fixed rate, so it is left out of the
    // rules on tag and name.
    for (const MenuItemEntry& entry : MainMenuItems())
        if (std::string(entry.parent) == "BaudRateSelector" && entry.kind == ItemKind::Item &&
            std::string(entry.name) != "AutoBaudMenu") {
            EXPECT_STREQ(entry.handler, "N9600Click") << entry.name;
            EXPECT_STREQ(entry.radioGroup, "Baud") << entry.name;
            // The name repeats the tag: the item with tag 9600 must be called N9600.
            EXPECT_EQ(std::string(entry.name), "N" + std::to_string(entry.tag));
            rates.push_back(entry.tag);
        }
    // Comparing the whole vector also catches a missing, doubled or misplaced rate.
    EXPECT_EQ(rates, (std::vector<int>{9600, 14400, 19200, 28800, 38400, 57600, 115200}));
}

TEST(MainMenuLayout, StatesAfterStart)
{
    const auto states = ItemStatesAfterStart();
    // Enabled and visible are separate: BaudRateSelector is enabled yet hidden, while Save is
    // visible yet disabled.
    const struct
    {
        const char* name;
        bool enabled;
        bool visible;
        bool checked;
    } cases[] = {
        {"ContextSensitiveHelp", true, true, false},
        {"AutoBaudMenu", true, false, false},
        {"AutoBaudSeparator", true, false, false},
        {"SetupPotbox", false, false, false},
        {"DisableMenu", true, false, false},
        {"FoldersMenu", true, false, false},
        {"BkLoad", true, false, true},
        {"BaudRateSelector", true, false, false},
        {"Import1", true, false, false},
        {"COButton", false, true, false},
        {"QyrLogButton", true, true, false},
        {"Spacer4Button", true, true, false},
        {"ViewMenu", false, true, false},
        {"EditMenu", false, true, false},
        {"Templates", false, true, false},
        {"LoggingMenu", false, true, false},
        {"UndoButton", false, true, false},
        {"RedoButton", false, true, false},
        {"Save", false, true, false},
        {"ConfigureOutputs", true, false, false},
    };
    for (const auto& c : cases) {
        // at() throws for a name the map lacks, so a renamed item fails the test instead of being
        // compared with a default state.
        const ItemState& state = states.at(c.name);
        EXPECT_EQ(state.enabled, c.enabled) << c.name;
        EXPECT_EQ(state.visible, c.visible) << c.name;
        EXPECT_EQ(state.checked, c.checked) << c.name;
    }
    EXPECT_EQ(states.at("InSystemProgramming").caption, "Update EMS firmware...");
}

namespace {

// A caption as the help writes it: without its accelerator and its "...".
std::string Plain(std::string caption)
{
    // Turns "E&dit" into "Edit", and "Update EMS firmware..." into the same text without its dots.
    std::erase(caption, '&');
    if (caption.ends_with("..."))
        caption.resize(caption.size() - 3);
    return caption;
}

} // namespace

// The help's list of a menu names the commands that menu shows, as it names them, and all of
// them: it listed Background Load and Baud rate, which are hidden, and missed Set password,
// Clear password and Check all files.
TEST(MainMenuLayout, HelpListsTheCommandsEachMenuShows)
{
    const auto states = ItemStatesAfterStart();
    std::map<std::string, std::string> menuOf; // caption of a menu of the bar -> its name
    std::map<std::string, std::string> parentOf;
    for (const MenuItemEntry& e : MainMenuItems()) {
        parentOf[e.name] = e.parent;
        if (e.kind == ItemKind::Menu && std::string(e.parent).empty())
            menuOf[Plain(e.caption)] = e.name;
    }
    // An item shows when it and every menu above it do.
    auto shown = [&](std::string name) {
        // Climbs by parent names, and the empty parent of a bar menu ends the loop. A visible item
        // under a hidden menu therefore counts as not shown.
        for (; !name.empty(); name = parentOf[name])
            if (!states.at(name).visible)
                return false;
        return true;
    };

    QFile file(QStringLiteral(QYR_SOURCE_DIR "/calprog/help/QyrPro/index.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(file.readAll());
    // The dot has to match line breaks because a list item may span several lines, and the lazy
    // .*? keeps a match from running on into the next item.
    static const QRegularExpression item(QStringLiteral(R"(<li><b>([^<]+)</b>:(.*?)</li>)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression command(QStringLiteral(R"(<i>([^<]+)</i>)"));
    std::set<std::string> described;
    for (const auto& m : item.globalMatch(help)) {
        std::set<std::string> named;
        // simplified() folds a line break inside a command's name into one space, so that it can
        // equal a caption.
        for (const auto& c : command.globalMatch(m.captured(2)))
            named.insert(c.captured(1).simplified().toStdString());
        if (named.empty())
            continue; // a line that sums its menu up in words
        const std::string menu = m.captured(1).toStdString();
        // Stops at an unknown menu, since menuOf[menu] below would quietly add an empty name for
        // it.
        ASSERT_TRUE(menuOf.count(menu)) << "no menu " << menu;
        described.insert(menu);
        std::set<std::string> shownCaptions;
        for (const MenuItemEntry& e : MainMenuItems()) {
            std::string top = e.name;
            while (!parentOf[top].empty())
                top = parentOf[top];
            // The wider set takes in entries at any depth, so the help may name a command that
            // sits in a submenu.
            if (top == menuOf[menu] && top != e.name && e.kind != ItemKind::Separator &&
                shown(e.name))
                shownCaptions.insert(Plain(states.at(e.name).caption));
            // The other direction is narrower: the help must name the menu's direct entries, but
            // not those of its submenus.
            if (top == menuOf[menu] && e.parent == menuOf[menu] && e.kind != ItemKind::Separator &&
                shown(e.name)) {
                EXPECT_TRUE(named.count(Plain(states.at(e.name).caption)))
                    << menu << ": " << Plain(states.at(e.name).caption) << " not described";
            }
        }
        for (const std::string& name : named)
            EXPECT_TRUE(shownCaptions.count(name)) << menu << " shows no " << name;
    }
    // Guards against a page whose markup no longer matches the patterns, where the loop above
    // would check nothing and pass.
    for (const char* menu : {"File", "ECU", "Logging"})
        EXPECT_TRUE(described.count(menu)) << menu;
}
