// Context help: topics, the settle time on a manual multi-timer, the firmware check, the Help
// menu's switch. The Qt application comes from TMainFormTest.cpp's environment.
#include "calprog/shell/Autohelp.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "testsupport/TestFolder.h"

#include <QAction>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace sh = qyr::shell;

namespace {

// A multi-timer on a manual source and a context help that records the macros it runs.
struct HelpRun
{
    HelpRun()
        : timer(nullptr, std::make_unique<sh::ManualTickSource>()),
          help(
              &timer, [this] { return version; },
              [this](const std::string& file, const std::string& macro) {
                  shown.push_back(file + " " + macro);
              })
    {}
    // One tick of the timer: its interval has passed.
    bool Tick() { return static_cast<sh::ManualTickSource&>(timer.Source()).Fire(); }

    // The order of the members matters: help keeps a pointer to timer, so timer is made before it
    // and destroyed after it.
    std::string version = "V2.13";
    sh::MultiTimer timer;
    sh::AutoHelp help;
    std::vector<std::string> shown;
};

std::string Jump(const char* topic)
{
    return std::string("KzLink.hlp JI(\"KzLink.hlp\",\"") + topic + "\")";
}

} // namespace

// Kinds 0 to 3 add P_, O_, T_ and M_; 7 and -1 add no letter. Each unfit character becomes one
// underscore, so the space and bracket in "Air [x]" give two. Dots stay, and the byte e9 is raised
// to c9 like a letter.
TEST(AutoHelp, TopicsReplaceWhatATopicCannotHoldAndAreUpperCase)
{
    const struct
    {
        const char* name;
        int kind;
        const char* topic;
    } cases[] = {
        {"Engine Speed", 0, "IDH_INT_P_ENGINE_SPEED"},
        {"Fuel/Air [x]", 3, "IDH_INT_M_FUEL_AIR__X_"},
        {"Idle Mode", 1, "IDH_INT_O_IDLE_MODE"},
        {"Cold start", 2, "IDH_INT_T_COLD_START"},
        {"Spare", 7, "IDH_INT_SPARE"},
        {"Spare", -1, "IDH_INT_SPARE"},
        {"a\\b/c:d*e?f#g=h+i%j!k@l[m]n>o\"p|q,r<s&t u", 0,
         "IDH_INT_P_A_B_C_D_E_F_G_H_I_J_K_L_M_N_O_P_Q_R_S_T_U"},
        {"../../etc/x.y", 0, "IDH_INT_P_.._.._ETC_X.Y"},
        {"d\xe9"
         "bit",
         0,
         "IDH_INT_P_D\xc9"
         "BIT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sh::AutoHelpTopic(c.name, c.kind), c.topic) << c.name;
}

// The first character is skipped whatever it is. A trailing space is accepted but a trailing
// letter is not, and text with nothing after the first character has no number.
TEST(AutoHelp, FirmwareVersionsAreNumbersFromTheSecondCharacter)
{
    const struct
    {
        const char* text;
        std::optional<double> number;
    } cases[] = {
        {"V2.13", 2.13},         {"V0.95", 0.95},         {"V1.00", 1.0},      {"V3.1 ", 3.1},
        {"Vx.yz", std::nullopt}, {"V2.1a", std::nullopt}, {"V", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sh::FirmwareVersionNumber(c.text), c.number) << c.text;
}

TEST(AutoHelp, OnlyTheLastSelectionOpensItsTopicOnceItHasSettled)
{
    HelpRun run;
    // The first selection starts the wait of 200; the second one replaces the waiting topic, so a
    // single tick opens only the second.
    run.help.SelectItem("Engine Speed", 0);
    EXPECT_TRUE(run.timer.Registered(sh::MultiTimerId::AutoHelp));
    EXPECT_EQ(run.timer.Source().Interval(), 200);
    run.help.SelectItem("Fuel/Air [x]", 3);
    EXPECT_TRUE(run.shown.empty());
    ASSERT_TRUE(run.Tick());
    EXPECT_EQ(run.shown, std::vector<std::string>{Jump("IDH_INT_M_FUEL_AIR__X_")});
    // The registration goes once the topic has opened, so an idle help takes no more ticks.
    EXPECT_FALSE(run.timer.Registered(sh::MultiTimerId::AutoHelp));

    // The same item again opens nothing; the same name of another kind opens again.
    run.help.SelectItem("Fuel/Air [x]", 3);
    EXPECT_FALSE(run.timer.Registered(sh::MultiTimerId::AutoHelp));
    run.help.SelectItem("Fuel/Air [x]", 2);
    run.Tick();
    run.help.SelectItem("Engine Speed", 0);
    run.Tick();
    // Three topics for four selections after the first: the repeated item added nothing.
    EXPECT_EQ(run.shown, (std::vector<std::string>{Jump("IDH_INT_M_FUEL_AIR__X_"),
                                                   Jump("IDH_INT_T_FUEL_AIR__X_"),
                                                   Jump("IDH_INT_P_ENGINE_SPEED")}));
}

TEST(AutoHelp, NoTopicForOldFirmwareAVersionThatIsNoNumberOrWhileOff)
{
    // A low version, one that does not parse and an empty one all stop the selection before it
    // registers with the timer.
    for (const char* version : {"V0.95", "Vx.yz", ""}) {
        HelpRun run;
        run.version = version;
        run.help.SelectItem("Engine Speed", 0);
        EXPECT_FALSE(run.timer.Registered(sh::MultiTimerId::AutoHelp)) << version;
        EXPECT_TRUE(run.shown.empty());
    }
    // A fresh run has version V2.13, which passes the check, so only the switch can hold the topic
    // back here.
    HelpRun run;
    run.help.Enable(false);
    run.help.SelectItem("Engine Speed", 0);
    EXPECT_FALSE(run.timer.Registered(sh::MultiTimerId::AutoHelp));

    // Switched off while a topic waits: the topic never opens.
    run.help.Enable(true);
    run.help.SelectItem("Engine Speed", 0);
    run.help.Enable(false);
    // Two ticks, so that a topic merely delayed by one would show up as well.
    run.Tick();
    run.Tick();
    EXPECT_TRUE(run.shown.empty());
}

TEST(AutoHelp, GoingAwayLeavesNoRegistrationBehind)
{
    // The timer outlives the help on purpose: a registration left behind would have it call an
    // object that is gone.
    sh::MultiTimer timer(nullptr, std::make_unique<sh::ManualTickSource>());
    {
        sh::AutoHelp help(
            &timer, [] { return std::string("V2.13"); },
            [](const std::string&, const std::string&) {});
        help.SelectItem("Engine Speed", 0);
        EXPECT_TRUE(timer.Registered(sh::MultiTimerId::AutoHelp));
    }
    EXPECT_FALSE(timer.Registered(sh::MultiTimerId::AutoHelp));
}

namespace {

// The main window on a settings store of its own, its help served from an empty help folder.
class ContextHelp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh folder means an empty store, so each test starts with no stored switch.
        folder = FreshTestFolder("qyrhelp");
        store = (folder / "registry.db").string();
        // The environment must be set before a test makes its main window, which takes its store
        // and program folder from it.
        setenv("QYR_REGISTRY", store.c_str(), 1);
        // Answers each modal dialog with Cancel, so that none waits for a user.
        previousModal = qyr::ui::SetModalHook([](QDialog&) { return int(qyr::ui::mrCancel); });
        // The main window looks for help in its program folder.
        setenv("QYR_PROGRAM_DIR", folder.c_str(), 1);
        // Which files were already reported is remembered outside the fixture, so it is cleared
        // here and again in TearDown.
        qyr::ui::ResetHelpNotices();
        previousRecorder =
            qyr::ui::SetHelpRecorder([this](const QString& file, const QString& request) {
                requests.push_back((file + "|" + request).toStdString());
            });
    }
    void TearDown() override
    {
        // The recorder captures this fixture, so the previous one must be back before the fixture
        // goes.
        qyr::ui::SetHelpRecorder(std::move(previousRecorder));
        qyr::ui::SetHelpFolder({});
        qyr::ui::ResetHelpNotices();
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(folder);
    }

    std::unique_ptr<sh::TMainForm> MainForm()
    {
        // Making a new form on the same store stands in for a restart; the manual source lets time
        // pass only when Tick is called.
        return std::make_unique<sh::TMainForm>(nullptr, std::make_unique<sh::ManualTickSource>());
    }
    std::optional<qyr::os::RegistryValue> StoredSwitch()
    {
        // Reads the store file directly, so the tests see what was really written; the result is
        // empty when the value is absent.
        qyr::os::Registry registry(store);
        return registry.ReadValue(qyr::model::BaseKey, "ContextSensitiveHelp");
    }
    static bool Tick()
    {
        // The cast holds only for a main window made by MainForm above, which supplies the manual
        // source.
        return static_cast<sh::ManualTickSource&>(sh::GlobalMultiTimer()->Source()).Fire();
    }

    std::filesystem::path folder;
    std::string store;
    qyr::os::MessageRecorder boxes;
    qyr::ui::ModalHook previousModal;
    qyr::ui::HelpRecorder previousRecorder;
    std::vector<std::string> requests;
};

} // namespace

TEST_F(ContextHelp, TheHelpSwitchIsStoredAndSurvivesARestart)
{
    {
        auto form = MainForm();
        ASSERT_NE(qyr::services::Hosts().autoHelp, nullptr);
        EXPECT_FALSE(form->Item("ContextSensitiveHelp")->isChecked());
        EXPECT_FALSE(qyr::services::Hosts().autoHelp->Enabled);
        // Starting with the switch off writes nothing; the value first appears when the user
        // triggers the item.
        EXPECT_FALSE(StoredSwitch());
        form->Item("ContextSensitiveHelp")->trigger();
        EXPECT_TRUE(qyr::services::Hosts().autoHelp->Enabled);
        EXPECT_EQ(StoredSwitch(), qyr::os::RegistryValue::Integer(1));
    }
    // The scope has destroyed the form by now, and it must have withdrawn its help from the hosts.
    EXPECT_EQ(qyr::services::Hosts().autoHelp, nullptr);
    {
        auto form = MainForm();
        EXPECT_TRUE(form->Item("ContextSensitiveHelp")->isChecked());
        EXPECT_TRUE(qyr::services::Hosts().autoHelp->Enabled);
        form->Item("ContextSensitiveHelp")->trigger();
        EXPECT_FALSE(qyr::services::Hosts().autoHelp->Enabled);
        EXPECT_EQ(StoredSwitch(), qyr::os::RegistryValue::Integer(0));
    }
    // The stored 0 has to be read back as off, just as an absent value is.
    auto form = MainForm();
    EXPECT_FALSE(form->Item("ContextSensitiveHelp")->isChecked());
    EXPECT_FALSE(qyr::services::Hosts().autoHelp->Enabled);
}

TEST_F(ContextHelp, AnAbsentHelpFileIsSaidOncePerRun)
{
    auto form = MainForm();
    form->Item("ContextSensitiveHelp")->trigger();
    // The 13 characters end in V2.13, which gives the firmware check its number; no NUL is copied.
    std::memcpy(form->State().EcuIdentity.data(), "QYRT0001V2.13", 13);
    // The start question's registration goes with its first tick.
    Tick();
    // Three different names, because repeating one would open nothing and Tick would have no topic
    // to wait for.
    for (const char* name : {"Engine Speed", "Boost", "Idle"}) {
        qyr::services::Hosts().autoHelp->SelectItem(name, 0);
        ASSERT_TRUE(Tick()) << name;
    }
    EXPECT_EQ(requests,
              (std::vector<std::string>{R"(KzLink.hlp|JI("KzLink.hlp","IDH_INT_P_ENGINE_SPEED"))",
                                        R"(KzLink.hlp|JI("KzLink.hlp","IDH_INT_P_BOOST"))",
                                        R"(KzLink.hlp|JI("KzLink.hlp","IDH_INT_P_IDLE"))"}));
    // Three requests were made, yet only the first brought up a message.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("\"KzLink.hlp\" is not installed"), std::string::npos);
    EXPECT_EQ(qyr::ui::HelpFolder().toStdString(), (folder / "help").string());
}

TEST_F(ContextHelp, ATopicOfAnInstalledHelpFileOpensItsPage)
{
    std::filesystem::create_directories(folder / "help" / "KzLink");
    // The page lies in a folder named after the help file without its suffix, and is itself named
    // after the topic.
    const auto page = folder / "help" / "KzLink" / "IDH_INT_M_FUEL_AIR__X_.html";
    // The temporary stream closes at the end of this statement, so the page is complete before
    // help looks for it.
    std::ofstream(page) << "<html><body>Fuel/Air</body></html>";
    std::vector<std::string> opened;
    auto previousOpener = qyr::ui::SetHelpOpener([&](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return true;
    });
    auto form = MainForm();
    form->Item("ContextSensitiveHelp")->trigger();
    std::memcpy(form->State().EcuIdentity.data(), "QYRT0001V2.13", 13);
    // Clears the start question's registration; the topic opens on the second tick.
    Tick();
    qyr::services::Hosts().autoHelp->SelectItem("Fuel/Air [x]", 3);
    Tick();
    // The opener refers to the local list, so it is taken out before that list goes.
    qyr::ui::SetHelpOpener(std::move(previousOpener));
    EXPECT_EQ(opened, std::vector<std::string>{page.string()});
    EXPECT_TRUE(boxes.Boxes().empty());
}
