// Command objects on a frame of the test's own and a program state of their own: what a command
// sets goes into the state, what it asks of the program goes to the frame, and no main window
// is made.
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/EcuMenuCommands.h"
#include "calprog/shell/LoggingMenuCommands.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/WindowMenuCommands.h"
#include "calprog/shell/tests/ShellTestApp.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/TestFolder.h"

#include <QAction>
#include <QMdiArea>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qyr::shell::CommandFrame;
using qyr::shell::ProgramState;

// Records what the commands ask of it; its items are checked as the test says.
class RecordingFrame : public CommandFrame
{
public:
    // The widget stays owned by the frame; callers get only its address.
    QWidget* Window() override { return &window; }
    void SetCaption(const std::string& text) override { caption = text; }
    void RedrawStatusPanels() override { calls.push_back("RedrawStatusPanels"); }
    QMdiArea* WorkArea() const override { return area; }
    // The parameter hides the member map of the same name, so the map is reached through this. A
    // later call for the same name overwrites the earlier one, so a test sees only the last
    // setting.
    void EnableItems(std::initializer_list<const char*> names, bool enabled) override
    {
        for (const char* name : names)
            this->enabled[name] = enabled;
    }
    bool ItemChecked(const char* name) const override
    {
        // Looked up with find because the method is const and operator[] would insert; a name the
        // test never set counts as unchecked.
        auto found = checked.find(name);
        return found != checked.end() && found->second;
    }
    void CloseFrame() override { calls.push_back("CloseFrame"); }
    const QAction* TriggeredItem() const override { return triggered; }

    void ClearCalibrationChanged() override { calls.push_back("ClearCalibrationChanged"); }
    void ResetStatusIndicators() override { calls.push_back("ResetStatusIndicators"); }
    void SetBaudRate(int rate) override { calls.push_back("SetBaudRate " + std::to_string(rate)); }

    // The interface wants a reference and there is none to give, so a command that reaches for one
    // of these three throws, and the test fails instead of going on with a made-up object.
    qyr::shell::ViewWindows& Views() override { throw std::logic_error("no views here"); }
    qyr::shell::TemplateWindows& TemplateRunWindows() override
    {
        throw std::logic_error("no template windows here");
    }
    qyr::shell::UserMenuBuilder& UserMenus() override
    {
        throw std::logic_error("no user menus here");
    }

    QWidget window;
    // Made as a child of window, which deletes it, so window has to be declared first and nothing
    // here may delete area.
    QMdiArea* area = new QMdiArea(&window);
    std::string caption;
    // Calls in the order they came, with the argument written into the text where there is one, so
    // a test can compare the whole sequence at once.
    std::vector<std::string> calls;
    std::map<std::string, bool> enabled;
    std::map<std::string, bool> checked;
    const QAction* triggered = nullptr;
};

class FileMenuCommands : public ::testing::Test
{
protected:
    // Runs after the fixture's members are constructed, so the variable is set for the test body
    // but not yet for their constructors.
    void SetUp() override
    {
        folder = FreshTestFolder("qyrframe");
        const std::string store = (folder / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    qyr::services::TestServices services;
    qyr::os::MessageRecorder boxes;
    std::filesystem::path folder;
    // The order of these members matters: state, windows and file are built from the ones above
    // them and are destroyed before them.
    RecordingFrame frame;
    ProgramState state{qyr::model::CurrentCalibration(), qyr::model::CompareCalibration(),
                       *services};
    qyr::shell::WindowMenuCommands windows{frame, state};
    qyr::shell::FileMenuCommands file{frame, state, windows};
};

} // namespace

TEST_F(FileMenuCommands, CloseWithNothingOpenResetsTheStateAndTheFrame)
{
    // Each starts at the opposite of what is expected below, so the checks can't pass on a close
    // that does nothing.
    state.Online = true;
    state.ProgramTitle = "Qyr Pro";
    frame.enabled["Save"] = true;

    EXPECT_TRUE(file.CloseCalibration(true));

    EXPECT_FALSE(state.Online);
    EXPECT_EQ(frame.caption, "Qyr Pro");
    EXPECT_FALSE(frame.enabled.at("Save"));
    // The test never put this name in the map, and at throws on a missing key, so the close itself
    // must have set it.
    EXPECT_FALSE(frame.enabled.at("ViewMenu"));
    EXPECT_TRUE(frame.enabled.at("DownloadLogData"));
    // Comparing the whole vector also fails on an extra, missing or reordered call.
    EXPECT_EQ(frame.calls,
              (std::vector<std::string>{"ClearCalibrationChanged", "ResetStatusIndicators",
                                        "RedrawStatusPanels"}));
}

// The ECU commands beside the file commands they close the calibration with.
class EcuMenuCommands : public FileMenuCommands
{
};

TEST_F(EcuMenuCommands, LinkSettingsGoToTheStateTheFrameAndTheSettings)
{
    qyr::shell::LoggingMenuCommands logging(&frame.window, state);
    qyr::shell::EcuMenuCommands ecu(frame, state, file, logging);

    frame.checked["AutoBaudMenu"] = true;
    ecu.AutoBaudMenuClick();
    EXPECT_TRUE(state.AutoBaud);
    // Both this and the value passed to the read are false, so true can only have come from the
    // settings.
    bool stored = false;
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteBool(qyr::model::RegLayout::Connect, qyr::model::RegLayout::AutoBaudRate, false,
                       &stored);
    EXPECT_TRUE(stored);

    // A rate item carries its rate; without an item that ran the handler nothing changes.
    ecu.N9600Click();
    QAction rate;
    // The rate comes from the item and not from the handler's name: N9600Click with a Tag of 19200
    // records "SetBaudRate 19200". The single entry expected below also shows that the first
    // click, with triggered still null, recorded nothing.
    rate.setProperty("Tag", 19200);
    frame.triggered = &rate;
    ecu.N9600Click();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"SetBaudRate 19200"});
}
