// The ECU menu: the port and rate settings, the password commands and their default, the
// checksums, the send command's cancelled end and the menu's check marks, on a main window with
// a settings store of its own and the model tests' recording link window.
#include "calprog/compare/TDifferenceForm.h"
#include "calprog/files/EcuPasswordFile.h"
#include "calprog/files/ZelkTemplate.h"
#include "calprog/shell/EcuMenu.h"
#include "calprog/shell/EcuMenuCommands.h"
#include "calprog/shell/TemplateWindows.h"

#include "calprog/link/ConnectForm.h"
#include "calprog/link/ConnectPort.h"
#include "calprog/link/ISP2Form.h"
#include "calprog/link/ISPForm.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/PasswordForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/VirtualPot.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "platform/os/Registry.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

using namespace qyr::shell;
using namespace qyr::files;
namespace RegLayout = qyr::model::RegLayout;

namespace {

const std::string ConnectKey = std::string(qyr::model::BaseKey) + "\\" + RegLayout::Connect;
const std::string DefaultsKey = std::string(qyr::model::BaseKey) + "\\" + RegLayout::Defaults;

// The password addresses of the test calibration: bytes 0x40 .. 0x45 of its one region.
constexpr int PasswordLow = 0x40;

// The password tests call this before they use a password command, as it sets the six addresses
// the bytes are written to, in order from 0x40 to 0x45.
void SetPasswordAddresses(writes::Calibration& cal)
{
    for (int i = 0; i < 6; ++i)
        cal.d->SetPasswordAddress(i, writes::Byte(0, PasswordLow + i));
}

// Read in binary so that the fill bytes come back as they are. A file that cannot be opened gives
// an empty string.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(EcuMenu, PortForDialogAndPasswordWrites)
{
    // An absent value gives port 1, while a value that is there but names no COM port gives 0. All
    // digits count: COM12 is 12 and not 1.
    const std::pair<std::optional<std::string>, int> ports[] = {
        {"COM3", 3}, {std::nullopt, 1}, {"CO", 0}, {"COM12", 12}, {"USB", 0}, {"", 0},
    };
    for (const auto& [stored, port] : ports)
        EXPECT_EQ(PortForDialog(stored), port) << stored.value_or("(absent)");

    writes::Calibration cal;
    SetPasswordAddresses(cal);
    std::vector<int> written;
    // -1 never equals the number of bytes written, so nothing is refused until the test sets a
    // position.
    int refuseAt = -1;
    auto write = [&](const qyr::model::Stdcom& address, uint8_t byte) {
        // A refused byte is not recorded, so the list holds only what was accepted. The address
        // check also proves the order: the nth byte must go to 0x40 + n.
        if (int(written.size()) == refuseAt)
            return false;
        EXPECT_EQ(address.Low(), PasswordLow + int(written.size()));
        written.push_back(byte);
        return true;
    };
    // A short password is filled up to six bytes with 0x14, so the places of a longer old one are
    // overwritten as well.
    EXPECT_TRUE(WritePasswordBytes(*cal.d, EcuPasswordFile::Padded("ab"), write));
    EXPECT_EQ(written, (std::vector<int>{0x61, 0x62, 0x14, 0x14, 0x14, 0x14}));
    // A refused write ends the command: the rest is not sent after it.
    written.clear();
    // The third write is refused after two were accepted, so exactly two 255s remain; a loop that
    // went on would offer more.
    refuseAt = 2;
    EXPECT_FALSE(WritePasswordBytes(*cal.d, ClearedPassword(), write));
    EXPECT_EQ(written, (std::vector<int>{255, 255}));
}

class TMainFormEcu : public MainFormFixture
{
protected:
    // The registry is opened on first use and then kept for the rest of the test.
    qyr::os::Registry& Store()
    {
        if (!registry)
            registry = std::make_unique<qyr::model::RegFunc>(qyr::model::BaseKey);
        return *registry->Registry();
    }
    // Gives nothing when the value is absent, which lets a test tell an unset value from an empty
    // one.
    std::optional<qyr::os::RegistryValue> Value(const std::string& key, const std::string& name)
    {
        return Store().ReadValue(key, name);
    }
    // Answers every modal dialog with run(dialog).
    void OnModal(std::function<int(QDialog&)> run) { qyr::ui::SetModalHook(std::move(run)); }
    // The test's own registry is let go before the base fixture takes down what it set up.
    void TearDown() override
    {
        registry.reset();
        MainFormFixture::TearDown();
    }

    std::unique_ptr<qyr::model::RegFunc> registry;
};

TEST_F(TMainFormEcu, PortDialogOpensWithTheStoredPort)
{
    const std::pair<std::optional<std::string>, int> cases[] = {
        {"COM3", 3}, {std::nullopt, 1}, {"CO", 0}, {"ttyS0", 0}};
    for (const auto& [stored, expected] : cases) {
        // The value is deleted first, so the case without a stored port does not meet the one left
        // by the round before.
        Store().DeleteValue(ConnectKey, RegLayout::Port);
        if (stored)
            Store().WriteValue(ConnectKey, RegLayout::Port, qyr::os::RegistryValue::Text(*stored));
        // -1 is no port any case expects, so a dialog that never opened cannot pass.
        int opened = -1;
        OnModal([&](QDialog& dialog) {
            // Casting to a reference throws if some other dialog came up, which fails the test at
            // once.
            opened = dynamic_cast<qyr::link::TConnectPortForm&>(dialog).PortNumber;
            return int(qyr::ui::mrCancel);
        });
        form->Ecu().ConnectionPort1Click();
        EXPECT_EQ(opened, expected) << stored.value_or("(absent)");
    }
}

TEST_F(TMainFormEcu, ChoosingUsbDisablesTheRatesAndKeepsThePort)
{
    // Shown, as a hidden item reads disabled whatever its setting.
    form->Item("BaudRateSelector")->setVisible(true);
    // Choosing a serial port switches the rates on. This sets the state that the choice of USB has
    // to undo, and stores COM4.
    form->SetConnectionPort(4);
    EXPECT_TRUE(form->Item("BaudRateSelector")->isEnabled());
    OnModal([](QDialog& dialog) {
        auto& ports = dynamic_cast<qyr::link::TConnectPortForm&>(dialog);
        EXPECT_FALSE(ports.UsbChosen);
        ports.USBBtnClick();
        return int(qyr::ui::mrOk);
    });
    form->Ecu().ConnectionPort1Click();
    EXPECT_TRUE(form->UsesUsb());
    EXPECT_FALSE(form->Item("BaudRateSelector")->isEnabled());
    // USB is stored beside the port and does not replace it, so COM4 is still there for a return
    // to the serial link.
    EXPECT_EQ(Value(ConnectKey, RegLayout::UseUSB)->AsInteger(), 1);
    EXPECT_EQ(Value(ConnectKey, RegLayout::Port)->AsText(), "COM4");
    // The link windows ask the main window which library to load.
    ASSERT_TRUE(qyr::services::Hosts().linkHost);
    EXPECT_TRUE(qyr::services::Hosts().linkHost->UsesUsb());
}

TEST_F(TMainFormEcu, BaudRateItemsFollowTheRate)
{
    const char* rates[] = {"N9600", "N14400", "N19200", "N28800", "N38400", "N57600", "N115200"};
    // Reads the check marks afresh on each call and gives every checked name, so two marks at once
    // would show as well.
    auto checked = [&] {
        std::vector<std::string> names;
        for (const char* name : rates)
            if (form->Item(name)->isChecked())
                names.push_back(name);
        return names;
    };
    // 56000 has no menu item, so no item may stay checked, yet the rate is still taken and stored.
    form->SetBaudRate(56000);
    EXPECT_TRUE(checked().empty());
    EXPECT_EQ(Value(ConnectKey, RegLayout::Baud)->AsInteger(), 56000);
    EXPECT_EQ(form->State().BaudRate, 56000);

    form->Item("N57600")->trigger();
    EXPECT_EQ(checked(), std::vector<std::string>{"N57600"});
    EXPECT_EQ(Value(ConnectKey, RegLayout::Baud)->AsInteger(), 57600);
    // Clicking the checked rate again keeps it.
    form->Item("N57600")->trigger();
    // Triggering a checkable item flips its mark, so the command has to set it again, or no rate
    // would be marked.
    EXPECT_EQ(checked(), std::vector<std::string>{"N57600"});
    // Offline, the rate asked for is 9600, whatever was chosen: here 57600 is stored and marked.
    EXPECT_EQ(form->GetBaudRate(), 9600); // offline

    form->Item("AutoBaudMenu")->trigger();
    EXPECT_TRUE(form->State().AutoBaud);
    EXPECT_TRUE(qyr::services::Hosts().linkHost->AutoBaud());
    EXPECT_EQ(Value(ConnectKey, RegLayout::AutoBaudRate)->AsInteger(), 1);

    // A stored rate that is not a number is replaced at start.
    Store().WriteValue(ConnectKey, RegLayout::Baud, qyr::os::RegistryValue::Text("fast"));
    // The old window is destroyed before the new one is built, so there are never two at once. The
    // stored text is read when the new window starts.
    form.reset();
    form = std::make_unique<TMainForm>(nullptr, std::make_unique<ManualTickSource>());
    // This window was made by the test itself, so the test also drops its start entry, and no tick
    // can run it.
    Timer().Remove(MultiTimerId::Start);
    // The unusable text is not only passed over: 38400 is written back in its place and its item
    // marked.
    EXPECT_EQ(Value(ConnectKey, RegLayout::Baud)->AsInteger(), 38400);
    EXPECT_EQ(checked(), std::vector<std::string>{"N38400"});
}

// Follows a new password all the way: typed in the dialog, queued for the ECU as raw bytes,
// offered as the default, and kept in a file that later reads take it from.
TEST_F(TMainFormEcu, SetPasswordSendsItAndOffersItAsTheDefault)
{
    writes::Calibration cal;
    SetPasswordAddresses(cal);
    writes::RecordingLink link;
    form->State().Online = true;
    // Starts as true, so the check further down fails if the dialog never appeared.
    bool prefilled = true;
    OnModal([&](QDialog& dialog) {
        auto& password = dynamic_cast<qyr::link::TPasswordForm&>(dialog);
        prefilled = !password.PwdEdit->text().isEmpty();
        EXPECT_EQ(password.PwdEdit->echoMode(), QLineEdit::Password);
        EXPECT_NE(password.AgainEdit, nullptr) << "a new password is typed twice";
        password.PwdEdit->setText("ab");
        // The EXPECT above does not stop the hook, so the pointer is tested again before it is
        // used.
        if (password.AgainEdit)
            password.AgainEdit->setText("ab");
        return int(qyr::ui::mrOk);
    });
    boxes.Answer(qyr::os::MsgAnswer::Yes);
    form->Ecu().SetPasswordClick();

    EXPECT_FALSE(prefilled);
    // Online, the bytes go to the link as six raw commands, one for each address, in order and
    // with the fill bytes included.
    ASSERT_EQ(link.queue.size(), 6u);
    const int expected[] = {0x61, 0x62, 0x14, 0x14, 0x14, 0x14};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(link.queue[i].kind, "raw");
        EXPECT_EQ(link.queue[i].address.Low(), PasswordLow + i);
        EXPECT_EQ(link.queue[i].raw, expected[i]);
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Do you wish to set this password as the default?");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Default");
    // State 2 is the one the status bar shows as the closed padlock.
    EXPECT_EQ(form->State().PasswordState, 2);

    const EcuPasswordFile file;
    EXPECT_EQ(FileBytes(file.Path()), std::string("ab\x14\x14\x14\x14"));
    struct stat info
    {
    };
    ASSERT_EQ(stat(file.Path().c_str(), &info), 0);
    // Only the owner may read or write the file. A file open to others is not used when the
    // default is read back.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The password must not reach the settings store as well, since only the file has limited
    // access.
    EXPECT_FALSE(Value(DefaultsKey, RegLayout::Password).has_value());
    char stored[6];
    form->GetDefaultPassword(stored);
    // The buffer holds exactly six characters and no terminating zero, so the length has to be
    // given.
    EXPECT_EQ(std::string(stored, 6), std::string("ab\x14\x14\x14\x14"));

    // The same password again: it is the default already, so nothing is asked.
    boxes.Clear();
    // Nothing here answers the commands, so the first six would still be queued and spoil the
    // count of the second run.
    link.queue.clear();
    form->Ecu().SetPasswordClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    // Only the question is left out; the password itself is sent to the ECU again.
    EXPECT_EQ(link.queue.size(), 6u);
    form->State().Online = false;
}

// A new password typed differently in its two boxes, or longer than the ECU holds, is never
// sent: neither the first box nor its first six characters.
TEST_F(TMainFormEcu, SetPasswordSendsNothingForAPasswordTypedTwiceDifferentlyOrTooLong)
{
    writes::Calibration cal;
    SetPasswordAddresses(cal);
    writes::RecordingLink link;
    form->State().Online = true;
    // Starting from 1 shows that a rejected entry leaves the padlock as it was; a successful one
    // would set 2.
    form->SetPasswordState(1);
    // The first pair has the same length and differs in one letter, so comparing lengths would
    // miss it. The second pair agrees but has 8 characters, more than the 6 allowed.
    const struct
    {
        const char* typed;
        const char* again;
        const char* why;
    } cases[] = {{"secret", "secrat", "differ"}, {"secret12", "secret12", "at most 6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The hook is set anew in each round, as it types that round's pair.
        OnModal([&c](QDialog& dialog) {
            auto& password = dynamic_cast<qyr::link::TPasswordForm&>(dialog);
            password.PwdEdit->setText(c.typed);
            if (password.AgainEdit)
                password.AgainEdit->setText(c.again);
            return int(qyr::ui::mrOk);
        });
        boxes.Clear();
        form->Ecu().SetPasswordClick();
        // The entry must be judged before anything is queued: an empty queue shows that not even a
        // first part was sent.
        EXPECT_TRUE(link.queue.empty());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find(c.why), std::string::npos) << boxes.Boxes()[0].text;
        EXPECT_FALSE(std::filesystem::exists(EcuPasswordFile().Path()));
        // The refusal leaves no trace: no default file and the same padlock as before.
        EXPECT_EQ(form->State().PasswordState, 1);
    }
    form->State().Online = false;
}

TEST_F(TMainFormEcu, RefusedPasswordWritesLeaveThePadlock)
{
    writes::Calibration cal;
    SetPasswordAddresses(cal);
    writes::RecordingLink link;
    // The link turns down every command, so a password command cannot complete its six writes.
    link.refuse = true;
    form->State().Online = true;
    // State 1 is the open padlock. A password that was never set must not show as closed.
    form->SetPasswordState(1);
    OnModal([](QDialog& dialog) {
        auto& password = dynamic_cast<qyr::link::TPasswordForm&>(dialog);
        password.PwdEdit->setText("ab");
        if (password.AgainEdit)
            password.AgainEdit->setText("ab");
        return int(qyr::ui::mrOk);
    });
    boxes.Answer(qyr::os::MsgAnswer::No); // not as the default
    for (auto command :
         {&EcuMenuCommands::SetPasswordClick, &EcuMenuCommands::ClearPasswordClick}) {
        (form->Ecu().*command)();
        ASSERT_FALSE(boxes.Boxes().empty());
        const auto box = boxes.Boxes().back();
        EXPECT_EQ(box.text, "The ECU did not accept the password change.");
        EXPECT_EQ(box.caption, "Qyr Pro");
        EXPECT_EQ(box.icon, qyr::os::MsgIcon::Warning);
        EXPECT_EQ(form->State().PasswordState, 1);
    }
    // Answered No: the default stays as it was.
    EXPECT_FALSE(std::filesystem::exists(EcuPasswordFile().Path()));
    form->State().Online = false;
}

// Clearing the password opens the calibration to anyone: asked first, and its end said. No
// writes nothing and leaves the padlock shut.
TEST_F(TMainFormEcu, ClearPasswordAsksWritesOnesAndOpensThePadlock)
{
    writes::Calibration cal;
    SetPasswordAddresses(cal);
    // The image has to exist before the command, since without a link the password bytes are
    // written into it.
    cal.Image();
    form->SetPasswordState(2);
    boxes.Answer(qyr::os::MsgAnswer::No);
    form->Ecu().ClearPasswordClick(); // offline: into the image
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Clear the password in this calibration? Anyone who "
                                     "connects to an ECU holding it can then change it.");
    EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::YesNo);
    // After the answer No, not one of the six bytes may be 255, the value a cleared password has.
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(cal.ByteAt(PasswordLow + i), 255) << i;
    EXPECT_EQ(form->State().PasswordState, 2);

    // The boxes are emptied so that the second run can be counted by itself: first the question,
    // then the message that ends it.
    boxes.Clear();
    boxes.Answer(qyr::os::MsgAnswer::Yes);
    form->Ecu().ClearPasswordClick();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cal.ByteAt(PasswordLow + i), 255) << i;
    // With the password gone the state falls from 2 to 1, the open padlock.
    EXPECT_EQ(form->State().PasswordState, 1);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "The password was cleared in this calibration.");
    EXPECT_EQ(boxes.Boxes()[1].icon, qyr::os::MsgIcon::Information);
}

// Program Checksum without a link says why nothing is sent.
TEST_F(TMainFormEcu, ChecksumThatCannotBeSentSaysWhy)
{
    // There is a calibration but no link and the form is offline, so the missing connection is the
    // only reason left. Comparing the whole list also shows that no second box follows.
    writes::Calibration cal;
    form->Ecu().ChecksumClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The ECU is not connected: its "
                                                      "calibration checksum cannot be "
                                                      "programmed."});
}

TEST_F(TMainFormEcu, UnsafePasswordFileIsNotUsed)
{
    const EcuPasswordFile file;
    // Six characters fill the password exactly, so it comes back without any fill bytes.
    ASSERT_TRUE(file.Write("secret"));
    char stored[6];
    form->GetDefaultPassword(stored);
    EXPECT_EQ(std::string(stored, 6), "secret");
    // Only the access rights change, not the contents. With 0644 others could read the file, so it
    // is ignored and six fill bytes come back, the same as for an empty password.
    ASSERT_EQ(chmod(file.Path().c_str(), 0644), 0);
    form->GetDefaultPassword(stored);
    EXPECT_EQ(std::string(stored, 6), std::string(6, '\x14'));
}

TEST_F(TMainFormEcu, ConnectionServicesGiveTheFilePasswordAndKeepTheIdentity)
{
    // A value an older version left in the store is never what the unlock writes.
    Store().WriteValue(std::string(qyr::model::BaseKey) + "\\Defaults", "Password",
                       qyr::os::RegistryValue::Text("stale"));
    ASSERT_TRUE(EcuPasswordFile().Write("ab"));
    qyr::link::MainWindowServices* services = qyr::services::Hosts().linkHost;
    ASSERT_NE(services, nullptr);
    // The link windows get the password from the file and filled up to six bytes, so they need no
    // padding of their own.
    EXPECT_EQ(services->DefaultPassword(),
              (std::array<uint8_t, 6>{'a', 'b', 0x14, 0x14, 0x14, 0x14}));

    // Two calls carry the identity: one gives the text of the ECU, the other names the
    // calibration's origin. Both reach the main window's state.
    services->SetEcuIdentText("QYRTEST1V1.00");
    services->SetCalIdentity("QYRTEST1V1.00");
    EXPECT_EQ(form->State().ConnectedEcuIdentity, "QYRTEST1V1.00");
    EXPECT_EQ(form->State().EcuIdentityText(), "QYRTEST1V1.00");
    services->SetPasswordState(2);
    EXPECT_EQ(form->State().PasswordState, 2);
}

TEST_F(TMainFormEcu, UpdateChecksumsWritesEachRegionsSum)
{
    {
        writes::Calibration cal;
        // The calibration is in a block of its own, so it is gone before the next one takes its
        // place as the current one.
        cal.d->SetRegionCount(0);
        form->UpdateChecksums(); // no region, no image: nothing to do
        EXPECT_EQ(cal.d->RegionCount(), 0);
    }
    writes::Calibration cal;
    // One region of four bytes from byte 0, with its checksum going into byte 3.
    cal.d->SetRegion(0, std::make_unique<qyr::model::Region<qyr::model::Stdcom>>(
                            uint16_t(4), writes::Byte(0, 0), writes::Byte(0, 3), nullptr, 0));
    cal.Image();
    cal.SetByte(0, 0x80);
    cal.SetByte(1, 0x90);
    cal.SetByte(2, 0x01);
    // The old checksum byte must stay out of the sum. Counted in, 0x77 would turn the result into
    // 0x88.
    cal.SetByte(3, 0x77);
    form->UpdateChecksums();
    // The full sum is 0x111, of which only the low byte 0x11 is kept.
    EXPECT_EQ(cal.ByteAt(3), 0x11); // 0x80 + 0x90 + 0x01, 8 bits
    EXPECT_EQ(cal.StateAt(3), 2);
    EXPECT_EQ(cal.ByteAt(0), 0x80);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TMainFormEcu, SendCalibration)
{
    // The path names no file in the test's own folder, so no link library can be loaded and no
    // link window comes up by itself.
    form->State().LinkLibrary = (folder / "no-such-link.so").string();
    {
        // No link window came up.
        writes::Calibration cal;
        form->Ecu().Upload1Click();
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Failure connecting to ECU"});
        EXPECT_EQ(qyr::link::StatusWnd(), nullptr);
    }
    boxes.Clear();
    // A link window, and the send cancelled: no current calibration, indications reset.
    writes::Calibration cal;
    cal.Image();
    // Once a link window exists the command uses it, so the library that cannot be loaded no
    // longer matters.
    writes::RecordingLink link;
    // Every indication is given a value other than 0, or finding it at 0 afterwards would not show
    // that it was reset.
    form->State().ChangedBlink = 1;
    form->State().OfflineBlink = 1;
    form->State().KeyModeShown = 1;
    form->State().AutoMappingCount = 2;
    form->State().PcLogging = 1;
    form->State().TransferProgress = 0.5;
    std::vector<std::string> shown;
    OnModal([&](QDialog& dialog) {
        shown.push_back(dialog.objectName().toStdString());
        return int(qyr::ui::mrCancel);
    });
    form->Ecu().Upload1Click();
    // The connect dialog is the only one to appear; its Cancel ends the send without any message
    // box.
    EXPECT_EQ(shown, std::vector<std::string>{"ConnectForm"});
    EXPECT_TRUE(boxes.Boxes().empty());
    // A cancelled send takes down the current calibration, its image and the link window together,
    // so nothing half-connected stays behind.
    EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
    EXPECT_EQ(qyr::model::CurrentIniMap(), nullptr);
    EXPECT_EQ(qyr::link::StatusWnd(), nullptr);
    EXPECT_FALSE(form->State().Online);
    EXPECT_EQ(form->State().ChangedBlink + form->State().OfflineBlink + form->State().KeyModeShown +
                  form->State().PcLogging,
              0);
    EXPECT_EQ(form->State().AutoMappingCount, 0);
    EXPECT_EQ(form->State().TransferProgress, 0);
}

TEST_F(TMainFormEcu, SendCalibrationThatSucceedsOffersTheFileAndOnlineCommands)
{
    writes::Calibration cal;
    cal.d->SetRegionCount(1);
    cal.d->SetRegion(0, std::make_unique<qyr::model::Region<qyr::model::Stdcom>>(
                            uint16_t(4), writes::Byte(0, 0), writes::Byte(0, 3), nullptr, 0));
    cal.Image();
    writes::RecordingLink link;
    const char* sentOnly[] = {"Save",           "SaveAs", "Export", "Print",
                              "SaveToolButton", "Verify", "Pause",  "LoggingMenu"};
    // The items are switched off first, so finding them enabled can only come from the send.
    for (const char* name : sentOnly)
        form->Item(name)->setEnabled(false);
    OnModal([&](QDialog&) { return int(qyr::ui::mrOk); });
    form->Ecu().Upload1Click();
    EXPECT_TRUE(form->State().Online);
    // The streamed text is evaluated only if the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts().front();
    for (const char* name : sentOnly)
        EXPECT_TRUE(form->Item(name)->isEnabled()) << name;
}

TEST_F(TMainFormEcu, CheckItemsFlipTheirDefaults)
{
    // The two items start out differently, one off and one on, so the loop compares with the mark
    // it finds and not with a fixed value.
    EXPECT_FALSE(form->CheckAllFilesEnabled());
    EXPECT_TRUE(form->BackgroundLoadEnabled());
    const std::pair<const char*, const char*> items[] = {
        {"BkLoad", RegLayout::BackgroundRead}, {"CheckAllFiles", RegLayout::CheckAllFiles}};
    for (const auto& [name, value] : items) {
        QAction* item = form->Item(name);
        const bool before = item->isChecked();
        // Two triggers lead away from the default and back to it, with mark and stored value
        // compared each time. An item that starts checked stores 0 and then 1.
        item->trigger();
        EXPECT_NE(item->isChecked(), before) << name;
        EXPECT_EQ(Value(DefaultsKey, value)->AsInteger(), before ? 0 : 1) << name;
        item->trigger();
        EXPECT_EQ(item->isChecked(), before) << name;
        EXPECT_EQ(Value(DefaultsKey, value)->AsInteger(), before ? 1 : 0) << name;
    }
    // Left switched on, unlike its default, so the new window below can only have it from the
    // store.
    form->Item("CheckAllFiles")->trigger();
    EXPECT_TRUE(form->CheckAllFilesEnabled());
    // A new main window starts with the stored check mark.
    form.reset();
    form = std::make_unique<TMainForm>(nullptr, std::make_unique<ManualTickSource>());
    Timer().Remove(MultiTimerId::Start);
    EXPECT_TRUE(form->Item("CheckAllFiles")->isChecked());
}

TEST_F(TMainFormEcu, VerifyDifferencesTakeTheReadBack)
{
    writes::Calibration cal;
    cal.Image();
    form->State().VerifyImage =
        std::make_unique<qyr::model::IniMap<qyr::model::Stdcom>>(&cal.Image());
    // The region's checksum byte (at its first byte in this calibration) differs.
    form->State().VerifyImage->RegionData(0)[0] = uint8_t(cal.ByteAt(0) + 1);
    form->ShowVerifyDifferences();
    // The image read back has been given to the difference window, which holds it from now on, so
    // the state must no longer have it.
    EXPECT_EQ(form->State().VerifyImage, nullptr);
    auto* differences = form->findChild<qyr::compare::TDifferenceForm*>("DifferenceForm");
    ASSERT_NE(differences, nullptr);
    EXPECT_NE(differences->CompareImage(), nullptr);
    EXPECT_EQ(differences->CurrentLabel(), "ECU");
    // One changed byte gives exactly one entry.
    EXPECT_EQ(differences->EntryCodes(), std::vector<int32_t>{1});
    differences->grab().save("TDifferenceForm.png");
    // The window belongs to the main window, which outlives this test's calibration, so it is
    // deleted while the calibration still exists.
    delete differences;
}

TEST_F(TMainFormEcu, CommandsOpenTheirWindows)
{
    form->State().LinkLibrary = (folder / "no-such-link.so").string();
    std::vector<std::string> shown;
    OnModal([&](QDialog& dialog) {
        shown.push_back(dialog.objectName().toStdString());
        if (dialog.objectName() == "WakeUpForm") { // the link is up meanwhile
            // Checked from inside the dialog, since the link window is gone again by the time the
            // command returns.
            EXPECT_NE(qyr::link::StatusWnd(), nullptr);
        }
        return int(qyr::ui::mrCancel);
    });
    const std::pair<const char*, const char*> commands[] = {
        {"Wakeup1Click", "WakeUpForm"},
        {"InSystemProgrammingClick", "ISP2Form"},
        {"SetupPotboxClick", "ConfigPotForm"},
    };
    for (const auto& [command, window] : commands) {
        shown.clear();
        // The commands are looked up by name in the handler table, so a missing entry fails as
        // well: at() throws for a name it does not know.
        TMainForm::Handlers().at(command)(*form);
        EXPECT_EQ(shown, std::vector<std::string>{window}) << window;
        // Each command has to close the link it opened, so the next one starts without a link
        // window.
        EXPECT_EQ(qyr::link::StatusWnd(), nullptr) << window;
    }

    // Without a link the download says so and shows nothing more.
    shown.clear();
    form->Ecu().DownloadLogDataClick();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Failure connecting to ECU"});
    EXPECT_EQ(qyr::link::StatusWnd(), nullptr);

    // While the PC logger records, the download asks first; Cancel stops it.
    form->State().PcLogging = 1;
    shown.clear();
    boxes.Clear();
    boxes.Answer(qyr::os::MsgAnswer::Cancel);
    form->Ecu().DownloadLogDataClick();
    EXPECT_TRUE(shown.empty());
    // The question is the only box. The connection failure seen above does not follow it, so
    // Cancel ended the command before it tried to connect.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "PC-based logging is currently running - stop and save the log?"});
    form->State().PcLogging = 0;
}

TEST_F(TMainFormEcu, TemplatesOpenTheTrimControlInTheWorkAreaAndCloseIt)
{
    writes::Calibration cal;
    // Two parameters, of which the trim window takes only the second, so its count below is 1.
    cal.d->SetParamCount(2);
    cal.d->SetParam(0, fixture::MakeParam("Rpm"));
    cal.d->SetParam(1, fixture::MakeParam("Fuel trim", 1));
    TemplateType entry;
    entry.kind = 'V';
    TemplateWindows& windows = form->TemplateRunWindows();
    const TemplateWindowId id = windows.Open(entry, cal.d);
    ASSERT_NE(id, NoTemplateWindow);
    qyr::link::TVirtualPotForm* trim = qyr::link::VirtualPotForm();
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->Count(), 1);
    // Qt puts a window in an MDI area inside a QMdiSubWindow frame. Had the window opened on its
    // own, the cast would give null.
    auto* frame = qobject_cast<QMdiSubWindow*>(trim->parentWidget());
    ASSERT_NE(frame, nullptr) << "in the work area";
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Opening it twice must not make a second window: the id is valid, the window is the same
    // object, and the list of open entries below holds it once.
    EXPECT_NE(windows.Open(entry, cal.d), NoTemplateWindow) << "the open one is handed again";
    EXPECT_EQ(qyr::link::VirtualPotForm(), trim);
    const auto entries = windows.OpenEntries(cal.d);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const TemplateType& e) { return e.kind == 'V'; }),
              1);

    // Closing goes by the entry's kind, not by the id that Open() returned.
    windows.Close('V', -1, cal.d);
    EXPECT_EQ(qyr::link::VirtualPotForm(), nullptr);
    windows.EndRun();
}

TEST(NoticeDialog, WindowsNotYetBuiltSayWhatIsMissing)
{
    // The forms take this flag by reference and clear it when they cannot go ahead. It is set to
    // true again before the second form, so each result stands by itself.
    bool ready = true;
    // A firmware file that does not exist is refused before anything opens.
    const uint8_t none[4] = {};
    qyr::link::TISPForm firmware(nullptr, nullptr, none, none, ready, false, false, "ecu.hex");
    EXPECT_FALSE(ready);
    ready = true;
    qyr::link::TISPForm calibration(nullptr, ready, std::vector<uint8_t>{1, 2, 3});
    EXPECT_FALSE(ready);
    EXPECT_TRUE(calibration.CalibrationMode());
    qyr::link::TConnectForm connect(nullptr, qyr::link::ConnectOperation::SendCalibration,
                                    qyr::model::CurrentCalibration(), nullptr);
    // The dialog makes itself known as the current connect form while it is being built, before it
    // is shown.
    EXPECT_EQ(qyr::link::ConnectForm(), &connect);
    EXPECT_FALSE(connect.BlockTransfer);

    const std::pair<QDialog*, const char*> windows[] = {
        {&calibration, "In System Programming"},
        {&connect, "Connecting..."},
    };
    for (const auto& [window, caption] : windows) {
        EXPECT_EQ(window->windowTitle().toStdString(), caption);
        // Its one button ends it with Cancel, which every caller takes as "nothing done".
        auto* button = window->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr) << caption;
        window->show();
        // The button is pressed directly with no modal loop running, so the result can be read
        // right after the click.
        button->click();
        EXPECT_EQ(window->result(), QDialog::Rejected) << caption;
        window->grab().save("T" + window->objectName() + ".png");
    }
}

// The connected ECU's type and version replace the header a file opened before left, so the
// calibration that follows is taken for that ECU's (a compare of a file of its version).
TEST_F(TMainFormEcu, TheConnectedEcusIdentityHeadsTheCalibration)
{
    qyr::link::MainWindowServices* services = qyr::services::Hosts().linkHost;
    ASSERT_NE(services, nullptr);
    // All 256 bytes are filled with x, so anything the new identity fails to overwrite shows up in
    // the comparison.
    std::array<uint8_t, 256> stale{};
    std::fill(stale.begin(), stale.end(), uint8_t('x'));
    form->State().Current.SetHeader(stale);
    services->SetCalIdentity("QYRTEST1V1.00");
    // Starts as zeros: the 13 characters of the identity go in front, and the other 243 bytes must
    // be 0 and not the old x.
    std::array<uint8_t, 256> expected{};
    const std::string identity = "QYRTEST1V1.00";
    std::copy(identity.begin(), identity.end(), expected.begin());
    EXPECT_EQ(form->State().Current.Header(), expected);
}
