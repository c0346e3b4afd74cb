#include "shell/MainMenuLayout.h"
#include "shell/TMainForm.h"

#include <gtest/gtest.h>

#include <set>

using namespace qyr::shell;

TEST(MainMenuLayout, NamesAreUniqueAndParentsComeFirst)
{
    std::set<std::string> names;
    std::set<std::string> menus;
    for (const MenuItemSpec& spec : MainMenuItems()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        if (*spec.parent) {
            EXPECT_TRUE(menus.count(spec.parent)) << spec.name << " in " << spec.parent;
        }
        if (spec.kind == ItemKind::Menu)
            menus.insert(spec.name);
    }
    for (const MenuItemSpec& spec : MainToolButtons()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        EXPECT_TRUE(std::string(spec.parent) == MainToolBar ||
                    std::string(spec.parent) == ContextToolBar)
            << spec.name;
    }
}

TEST(MainMenuLayout, EveryHandlerIsAPublishedHandlerOfTheMainWindow)
{
    for (const auto* list : {&MainMenuItems(), &MainToolButtons()})
        for (const MenuItemSpec& spec : *list) {
            if (spec.kind == ItemKind::Separator) {
                EXPECT_STREQ(spec.handler, "") << spec.name;
                continue;
            }
            if (spec.kind == ItemKind::Item) {
                EXPECT_STRNE(spec.handler, "") << spec.name;
            }
            if (*spec.handler) {
                EXPECT_TRUE(TMainForm::Handlers().count(spec.handler)) << spec.handler;
            }
        }
}

TEST(MainMenuLayout, MenuBarStartsWithFileEcuEdit)
{
    std::vector<std::string> bar;
    for (const MenuItemSpec& spec : MainMenuItems())
        if (!*spec.parent)
            bar.push_back(spec.caption);
    ASSERT_GE(bar.size(), 3u);
    EXPECT_EQ(bar[0], "&File");
    EXPECT_EQ(bar[1], "&ECU");
    EXPECT_EQ(bar[2], "E&dit");
}

TEST(MainMenuLayout, BaudItemsCarryTheirRatesInOneGroup)
{
    std::vector<int> rates;
    for (const MenuItemSpec& spec : MainMenuItems())
        if (std::string(spec.parent) == "BaudRateSelector" && spec.kind == ItemKind::Item &&
            std::string(spec.name) != "AutoBaudMenu") {
            EXPECT_STREQ(spec.handler, "N9600Click") << spec.name;
            EXPECT_STREQ(spec.radioGroup, "Baud") << spec.name;
            EXPECT_EQ(std::string(spec.name), "N" + std::to_string(spec.tag));
            rates.push_back(spec.tag);
        }
    EXPECT_EQ(rates, (std::vector<int>{9600, 14400, 19200, 28800, 38400, 57600, 115200}));
}

TEST(MainMenuLayout, StatesAfterStart)
{
    const auto states = ItemStatesAfterStart();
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
        const ItemState& state = states.at(c.name);
        EXPECT_EQ(state.enabled, c.enabled) << c.name;
        EXPECT_EQ(state.visible, c.visible) << c.name;
        EXPECT_EQ(state.checked, c.checked) << c.name;
    }
    EXPECT_EQ(states.at("InSystemProgramming").caption, "Update EMS firmware...");
}
