// The dialogs around the connection, and the port list.

#include "calprog/link/tests/ConnectionTestSupport.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/link/ComList.h"
#include "calprog/link/ConnectPort.h"
#include "calprog/link/PasswordForm.h"
#include "calprog/link/RestartForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/WakeUpForm.h"

#include "platform/os/MessageRecorder.h"
#include "platform/os/SerialPort.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>
#include <pty.h>
#include <unistd.h>

using qyr::ui::test::WriteScreenshot;

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::os::RegistryValue;

namespace {

// Returns the texts in list order, so comparing the result with a vector checks the order of the
// items as well as their wording.
std::vector<std::string> Items(const QComboBox& box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i)
        items.push_back(box.itemText(i).toStdString());
    return items;
}

// A port map with COM3 and COM12 pointing at two devices elsewhere, and a device folder with
// ttyS0 and ttyUSB0 (COM1 and COM2).
struct PortFixture
{
    TestFolder folder{"qyr-ports"};
    PortFolders folders;
    fs::path target3, target12;

    // The three folders are made before anything is put in them. The map holds links named after
    // ports, the device folder holds plain files, and the link targets lie in neither, so a path
    // shown in a list tells which of the two it came from.
    PortFixture()
    {
        const fs::path map = folder.path / "map", dev = folder.path / "dev",
                       elsewhere = folder.path / "elsewhere";
        for (const auto& path : {map, dev, elsewhere})
            fs::create_directories(path);
        target3 = elsewhere / "ttyX3";
        target12 = elsewhere / "ttyX12";
        // The unnamed stream creates an empty file and closes it at once; without it the link made
        // below would point at nothing.
        std::ofstream(target3.string());
        std::ofstream(target12.string());
        fs::create_symlink(target3, map / "COM3");
        fs::create_symlink(target12, map / "COM12");
        std::ofstream((dev / "ttyS0").string());
        std::ofstream((dev / "ttyUSB0").string());
        folders = {map.string(), dev.string()};
    }
    std::string Dev(const char* name) const { return (fs::path(folders.devices) / name).string(); }
};

// A pseudo-terminal whose far end the test keeps.
struct Pty
{
    // -1 marks an end that was never opened, which the destructor leaves alone.
    int master = -1, slave = -1;
    std::string path;
    Pty()
    {
        char name[256] = {};
        // openpty writes the device path of the slave end into name. On failure path stays empty,
        // which a test can check before it links to it.
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

} // namespace

// The mapped ports come first, in number order (3 before 12, though a text sort would put COM12
// first), each with the target of its link. The device folder's ports follow, numbered from 1.
// Nothing is selected until ShowSelection is called.
TEST(TConnectPortForm, ListsEveryPortWithItsDeviceAndReturnsTheChosenNumber)
{
    PortFixture ports;
    TConnectPortForm form(nullptr, ports.folders);
    EXPECT_EQ(form.windowTitle(), "Select Connection Port");
    EXPECT_EQ(Items(*form.COMListBox),
              (std::vector<std::string>{
                  "COM3: " + ports.target3.string(), "COM12: " + ports.target12.string(),
                  "COM1: " + ports.Dev("ttyS0"), "COM2: " + ports.Dev("ttyUSB0")}));
    EXPECT_EQ(form.COMListBox->currentIndex(), -1);
    EXPECT_TRUE(form.SerialBtn->isChecked());

    // The argument is a port number, not a position: COM12 is the second item, so the index
    // becomes 1.
    form.ShowSelection(12, false);
    EXPECT_EQ(form.COMListBox->currentIndex(), 1);
    form.ShowSelection(99, false);
    EXPECT_EQ(form.COMListBox->currentIndex(), -1) << "no item for a port that is not there";
    // Asking for port 99 cleared the selection, so 12 is chosen again; OK without a port would be
    // refused.
    form.ShowSelection(12, false);
    WriteScreenshot(form, "TConnectPortForm");
    qyr::os::MessageRecorder boxes;
    form.IK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.SelectedPort(), 12);
    EXPECT_FALSE(form.UsbSelected());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The first form has neither a port nor USB, so OK raises one message and does not accept. The
// second has no port either but USB chosen, and is accepted without a message.
TEST(TConnectPortForm, RefusesOkWithoutAPortUnlessUsbIsChosen)
{
    PortFixture ports;
    qyr::os::MessageRecorder boxes;
    {
        TConnectPortForm form(nullptr, ports.folders);
        form.ShowSelection(0, false);
        form.IK->click();
        EXPECT_NE(form.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Must select a port...");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error - No port");
        EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::Ok);
    }
    // The recorder outlives the first form, so its message is dropped here; otherwise the final
    // check for no boxes would count it.
    boxes.Clear();
    TConnectPortForm form(nullptr, ports.folders);
    form.ShowSelection(0, true);
    EXPECT_TRUE(form.USBBtn->isChecked());
    EXPECT_FALSE(form.SerialBtn->isChecked());
    EXPECT_TRUE(form.COMListBox->isEnabled()) << "enabled until a button is clicked";
    form.SerialBtn->click();
    EXPECT_TRUE(form.COMListBox->isEnabled());
    EXPECT_FALSE(form.UsbSelected());
    // Choosing USB greys the port list, and the OK that follows passes although no port was ever
    // selected.
    form.USBBtn->click();
    EXPECT_FALSE(form.COMListBox->isEnabled());
    form.IK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(form.UsbSelected());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The number is read between "COM" and the colon, so "COM12: /dev/ttyUSB0" gives 12 and the device
// text plays no part. Text without a number there, or with another prefix, gives 0, which
// therefore stands for no port.
TEST(ComList, ReadsThePortNumberOfAnItem)
{
    const struct
    {
        const char* item;
        int32_t number;
    } cases[] = {
        {"COM12: /dev/ttyUSB0", 12},
        {"COM7:", 7},
        {"COM7: x", 7},
        {"COM255: y", 255},
        {"COM", 0},
        {"COMx:", 0},
        {"LPT1: z", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortNumberOfItem(c.item), c.number) << c.item;
}

TEST(ComList, APortExistsOnlyWhenListed)
{
    PortFixture ports;
    // 1 and 2 come from the device folder, 3 and 12 from the map. The numbers refused below
    // include the neighbours 4, 11 and 13, so a match must be exact.
    for (int n : {1, 2, 3, 12})
        EXPECT_TRUE(ComPortExists(n, ports.folders)) << n;
    for (int n : {0, -1, 4, 11, 13, 256})
        EXPECT_FALSE(ComPortExists(n, ports.folders)) << n;
}

TEST(ComList, ProbingCountsAPortHeldByAnotherAsPresent)
{
    TestFolder folder("qyr-probe");
    const fs::path map = folder.path / "map", dev = folder.path / "dev";
    fs::create_directories(map);
    fs::create_directories(dev);
    Pty held, free, gone;
    ASSERT_FALSE(held.path.empty());
    fs::create_symlink(held.path, map / "COM5");
    fs::create_symlink(free.path, map / "COM6");
    // The target is never created, so COM7 is a link that leads nowhere.
    fs::create_symlink(folder.path / "nothing", map / "COM7");
    std::ofstream((map / "COM8").string()) << "not a serial line";
    // The holder stays open until the test ends, so COM5 is in use while the ports are probed.
    auto holder = qyr::os::OpenSerialPort((map / "COM5").string());
    ASSERT_TRUE(holder);

    ComPortNumbers numbers{};
    // Filling with 99 shows that the 0 after the last port is written by the probe and not left
    // over. COM5 and COM6 take the first two places; COM7, whose link is broken, and COM8, a plain
    // file, are left out.
    numbers.fill(99);
    EXPECT_TRUE(ProbeComPorts(numbers, {map.string(), dev.string()}));
    EXPECT_EQ(numbers[0], 5);
    EXPECT_EQ(numbers[1], 6);
    EXPECT_EQ(numbers[2], 0);

    // Without folders to read the list falls back to probing.
    ComPortDescriptions descriptions;
    // Neither folder exists, so the call returns false and probing finds no port either; the first
    // entry goes from 5 to 0.
    EXPECT_FALSE(
        EnumComPortsSetupApi(numbers, descriptions,
                             {(folder.path / "none").string(), (folder.path / "none2").string()}));
    EXPECT_EQ(numbers[0], 0);
}

// A password is already stored when the form opens, so the empty edit box shows that the form does
// not fill it in.
TEST(TPasswordForm, OpensEmptyAndHidesWhatIsTyped)
{
    TestFolder folder("qyr-password");
    // Set after the folder is made and restored before it is removed, since locals are destroyed
    // in reverse order.
    ScopedEnv store("QYR_REGISTRY", (folder.path / "registry.db").string());
    {
        // The block closes this registry object before the form is built.
        qyr::os::Registry registry((folder.path / "registry.db").string());
        registry.WriteValue("\\Software\\QYR\\QyrPro\\Defaults", "Password",
                            RegistryValue::Text("SECRET"));
    }
    TPasswordForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "Access");
    EXPECT_TRUE(form.PwdEdit->text().isEmpty());
    EXPECT_EQ(form.PwdEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.AgainEdit, nullptr) << "the password held is typed once";
    EXPECT_NE(form.PromptLabel->text().indexOf("at most 6 characters"), -1);
    // Six characters is exactly the stated limit and is accepted.
    form.PwdEdit->setText("123456");
    WriteScreenshot(form, "TPasswordForm");
    form.OkButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    TPasswordForm cancelled(nullptr);
    cancelled.CancelButton->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// A new password says its limit where it is typed, is typed twice, and OK takes it only when
// both boxes hold the same password of at most six characters: "secret12" is refused with its
// length, not set as "secret", and a typo in either box is refused, the dialog staying open.
TEST(TPasswordForm, ANewPasswordIsTypedTwiceAndRefusedRatherThanCut)
{
    // One recorder serves every case, so it is cleared just before each click on OK; the count of
    // one box then belongs to that case alone.
    qyr::os::MessageRecorder boxes;
    const struct
    {
        // In the first case both boxes agree, so only the length can refuse it. In the second both
        // have six characters, so only the difference can. The last case shows that an empty new
        // password is accepted when both boxes are empty.
        const char* typed;
        const char* again;
        const char* why; // nullptr: taken
    } cases[] = {
        {"secret12", "secret12", "has 8 characters; an ECU password has at most 6"},
        {"secret", "secrat", "differ"},
        {"secret", "", "differ"},
        {"secret", "secret", nullptr},
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.again);
        TPasswordForm form(nullptr, TPasswordForm::Purpose::Set);
        ASSERT_NE(form.AgainEdit, nullptr);
        EXPECT_EQ(form.AgainEdit->echoMode(), QLineEdit::Password);
        EXPECT_NE(form.PromptLabel->text().indexOf("at most 6 characters"), -1);
        form.show();
        form.PwdEdit->insert(c.typed); // as typed
        EXPECT_EQ(form.PwdEdit->text(), c.typed) << "nothing typed is dropped";
        form.AgainEdit->insert(c.again);
        boxes.Clear();
        form.OkButton->click();
        if (!c.why) {
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_TRUE(boxes.Boxes().empty());
            continue;
        }
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_TRUE(form.isVisible());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find(c.why), std::string::npos) << boxes.Boxes()[0].text;
        // An empty string is found at position 0 of any text, so npos can be expected only when
        // something was typed.
        EXPECT_EQ(boxes.Boxes()[0].text.find(c.typed), c.typed[0] ? std::string::npos : 0)
            << "the reason never shows the password";
    }
}

TEST(TRestartForm, MinimisingItMinimisesTheProgramInstead)
{
    QWidget program;
    program.show();
    TRestartForm form(&program);
    EXPECT_EQ(form.windowTitle(), "Paused...");
    EXPECT_TRUE(form.RestartButton->isDefault());
    form.show();
    WriteScreenshot(form, "TRestartForm");
    // The dialog is asked to minimise, but the state ends up on its parent window, and the dialog
    // itself stays unminimised.
    form.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(program.isMinimized());
    form.RestartButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // A second form is needed because the first already holds the result Accepted.
    TRestartForm other(&program);
    other.Button2->click();
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

class TWakeUpFormTest : public ::testing::Test
{
protected:
    // Each test gets a fresh recorder. Its timers map shows whether a form's poll is registered,
    // and Fire runs that poll by hand, as no clock drives it.
    FakeMainWindow main;
};

// Three forms are ended in three ways: by destruction, by the button and by closing the window.
// After each the poll must be gone from the timers.
TEST_F(TWakeUpFormTest, ShowsTheStatusWindowsOnlineStateAndEndsItsPollHoweverItEnds)
{
    TestFolder folder("qyr-wakeup");
    ScopedEnv store("QYR_REGISTRY", (folder.path / "registry.db").string());
    qyr::ecusim::EcuSimRunner sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    fs::create_directories(folder.path / "ports");
    // COM1 leads to the simulator's port, and QYR_PORTS names the folder that holds the link. Both
    // are in place before the status window is created.
    fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
    ScopedEnv ports("QYR_PORTS", (folder.path / "ports").string());

    {
        // Without a status window nothing changes.
        TWakeUpForm form(nullptr, &main);
        ASSERT_TRUE(main.Fire(LinkTimerId::WakeUpPoll));
        EXPECT_EQ(form.StatusLabel->text(), "Initialising...");
        EXPECT_EQ(form.Button->text(), "Cancel");
    }
    EXPECT_FALSE(main.timers.count(LinkTimerId::WakeUpPoll));

    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main);
    ASSERT_NE(status.LinkWindow(), nullptr);
    {
        TWakeUpForm form(nullptr, &main);
        EXPECT_EQ(form.windowTitle(), "Wake up");
        // AddTimer keeps the first registration of an id, so a poll left behind by the earlier
        // form would have kept this form's own method out.
        ASSERT_EQ(main.timers.count(LinkTimerId::WakeUpPoll), 1u);
        EXPECT_EQ(main.timers[LinkTimerId::WakeUpPoll].first, 200);
        // The online state arrives through posted messages, so they are drained until it holds.
        // The label changes when the poll is fired afterwards.
        ASSERT_TRUE(DrainUntil([&] { return status.Online(); }));
        main.Fire(LinkTimerId::WakeUpPoll);
        EXPECT_EQ(form.StatusLabel->text(), "Online");
        EXPECT_EQ(form.Button->text(), "Ok");
        WriteScreenshot(form, "TWakeUpForm");

        // With the simulator silent the status window drops offline after a while, and the next
        // poll shows "Offline" rather than the initial text.
        sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0);
        ASSERT_TRUE(DrainUntil([&] { return !status.Online(); }));
        main.Fire(LinkTimerId::WakeUpPoll);
        EXPECT_EQ(form.StatusLabel->text(), "Offline");
        EXPECT_EQ(form.Button->text(), "Cancel");

        // The button accepts the dialog even while it reads "Cancel". The poll is removed by the
        // click, as the form is still alive at the check below.
        form.Button->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(main.timers.count(LinkTimerId::WakeUpPoll));
    }
    TWakeUpForm closed(nullptr, &main);
    EXPECT_TRUE(main.timers.count(LinkTimerId::WakeUpPoll));
    // QDialog turns a close into a rejection only while it is visible, so the form is shown first.
    closed.show();
    closed.close(); // the system menu's close
    EXPECT_EQ(closed.result(), QDialog::Rejected);
    EXPECT_FALSE(main.timers.count(LinkTimerId::WakeUpPoll));
}
