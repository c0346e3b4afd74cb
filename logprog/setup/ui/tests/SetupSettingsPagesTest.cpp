// The bitmask and integrator pages, the sorted row lists and the logger settings of the Inputs
// page (CAN speeds, loop logging, Tufo record rate, serial protocol), with the CAN-code check
// of a Zoki save; the clicks on a window offscreen.
#include "logprog/setup/ui/TSetupEditor.h"

#include "common/components/ControlGrid.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace qyr::logsetup::test {
namespace {

namespace vlm = logmodel::vlm;

// Drives the setup editor through its widgets or its cell layer and then checks the values stored
// in the setup session, the texts shown or the recorded messages. The fixture loads the library,
// opens an editor on a new setup and afterwards closes editor, sessions and library in that order.
// Values written straight to the session pass the editor by, so a test calls InputsShow, or
// RebuildLists and ShowPageGrids, before it expects the widgets to follow. The host cancels each
// save dialog and counts it.
struct SettingsHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override
    {
        ++dialogs;
        return std::nullopt;
    }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
    int dialogs = 0;
};

class SetupSettingsPages : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(logmodel::LoadVelmora()); }
    void TearDown() override
    {
        editor.reset();
        for (SessionHandle s : sessions)
            vlm::CloseSession(s);
        logmodel::FreeVelmora();
    }
    // A new setup of that logger type in an editor, shown unless asked not to.
    logsetup::TSetupEditor& Open(uint16_t type, bool show = true)
    {
        // Set before the editor is built: its callback reads this member, so NewSetup sees the
        // type asked for.
        loggerType = type;
        editor = std::make_unique<logsetup::TSetupEditor>([this] { return loggerType; }, host);
        editor->NewSetup();
        sessions.push_back(editor->Model().Session);
        if (show) {
            editor->show();
            QApplication::setActiveWindow(editor.get());
        }
        return *editor;
    }
    static void PutFlags(uint8_t flags) { ASSERT_TRUE(vlm::PutU8(value::Rate, flags, -1)); }
    // Reads the byte of whichever item is open: the logger itself after Open, or an output while a
    // test has one open. An absent value gives -1, which cannot be mistaken for a byte of 0 to
    // 255.
    static int Flags()
    {
        uint8_t flags = 0;
        return vlm::GetU8(value::Rate, flags, -1) ? flags : -1;
    }
    // The index counts from 0, one less than the grid row: row 85 is index 84. An item that does
    // not open gives 0.
    static uint16_t InputWord(int index)
    {
        uint16_t word = 0;
        if (vlm::OpenItem(item::Input, index, -1)) {
            vlm::GetU16(value::InputWord, word, -1);
            vlm::CloseItem(-1);
        }
        return word;
    }
    static void SetInputWord(int index, uint16_t word)
    {
        ASSERT_TRUE(vlm::OpenItem(item::Input, index, -1));
        vlm::PutU16(value::InputWord, word, -1);
        vlm::CloseItem(-1);
    }
    // Appends a named item and returns its index, the new count less one: the third bitmask added
    // gives 2. The editor's row lists do not know of it until they are rebuilt.
    static int Named(uint16_t type, const std::string& name)
    {
        EXPECT_TRUE(vlm::InsertItemBlocks(type, 1, -1));
        EXPECT_TRUE(vlm::OpenItem(type, 65535, -1));
        vlm::PutText(value::Name, name, -1);
        vlm::CloseItem(-1);
        return vlm::GetItemCount(type, -1) - 1;
    }

    logmodel::test::LogTestStore store;
    os::MessageRecorder messages;
    SettingsHost host;
    uint16_t loggerType = logger::Zoki;
    std::unique_ptr<logsetup::TSetupEditor> editor;
    std::vector<SessionHandle> sessions;
};

// Bit 0 stands for CS1160, bit 1 for CS2160 and bit 2 for the loop log. So 5 (binary 101) checks
// CS1160, CS21M and LoopLog, and the click on CS2160 makes it 7.
TEST_F(SetupSettingsPages, CanSpeedAndLoopLogFollowTheFlagByte)
{
    auto& e = Open(logger::Zoki);
    EXPECT_TRUE(e.CSGB->isVisible());
    PutFlags(5);
    e.InputsShow();
    EXPECT_TRUE(e.CS1160->isChecked());
    EXPECT_TRUE(e.CS21M->isChecked());
    EXPECT_FALSE(e.CS2160->isChecked());
    EXPECT_TRUE(e.LoopLog->isChecked());
    e.Model().Saved = true;
    e.CS2160->click();
    EXPECT_EQ(Flags(), 7);
    EXPECT_TRUE(e.CS2160->isChecked());
    EXPECT_FALSE(e.Model().Saved);
    // 1 MHz on CAN 1 keeps only the other two bits, whatever else the byte held.
    PutFlags(0xFF);
    e.InputsShow();
    e.CS11M->click();
    EXPECT_EQ(Flags(), 6);
    e.LoopLog->click(); // unchecked now
    EXPECT_EQ(Flags(), 2);
    WriteScreenshot(e, "SetupSettingsPages_CanSpeed");
}

// The click writes bit 0 even though the window was never shown; what depends on the window being
// visible is the Saved mark.
TEST_F(SetupSettingsPages, ClickWhileHiddenLeavesSavedAlone)
{
    auto& e = Open(logger::Zoki, false);
    e.Model().Saved = true;
    e.CS1160->click();
    EXPECT_EQ(Flags(), 1);
    EXPECT_TRUE(e.Model().Saved);
    // A setup without the byte shows 1 MHz twice and gets the byte written as 0.
    vlm::DeleteValue(value::Rate, -1);
    e.InputsShow();
    // An absent value would read as -1 here, so 0 shows that InputsShow has written it.
    EXPECT_EQ(Flags(), 0);
    EXPECT_TRUE(e.CS11M->isChecked());
    EXPECT_TRUE(e.CS21M->isChecked());
}

// The byte is checked on the logger and inside each output. Choice 2, "20Hz", is stored as 5, so
// the value is not the combo's index.
TEST_F(SetupSettingsPages, TufoRateGoesOnTheLoggerAndEveryOutput)
{
    auto& e = Open(logger::Tufo);
    EXPECT_FALSE(e.CSGB->isVisible());
    EXPECT_TRUE(e.TufoRateCombo->isVisible());
    Named(item::Output, "A");
    Named(item::Output, "B");
    e.TufoRateCombo->setCurrentIndex(2);
    EXPECT_EQ(e.TufoRateCombo->currentText(), "20Hz");
    e.TufoRateComboChange();
    EXPECT_EQ(Flags(), 5);
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(vlm::OpenItem(item::Output, k, -1));
        EXPECT_EQ(Flags(), 5) << k;
        vlm::CloseItem(-1);
    }
    EXPECT_FALSE(e.Model().Saved);
}

// The check compares input words in groups of four. In the first bank the index is the CAN number
// plus 38, so CAN 1 is 39 and CAN 9 is 47; in the second it is the number plus 58, so CAN 41 is 99
// and CAN 45 is 103.
TEST_F(SetupSettingsPages, ZokiSaveWarnsOnceAboutSharedCanCodes)
{
    auto& e = Open(logger::Zoki, false);
    // The groups of inputs 39 (CAN 1..4) and 47 (CAN 9..12) carry equal words.
    for (int k = 47; k < 51; ++k)
        SetInputWord(k, InputWord(39));
    // A second pair later on is not reported: the check stops at the first.
    for (int k = 103; k < 107; ++k)
        SetInputWord(k, InputWord(99));
    e.Operations().SaveSetup();
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              "CAN channel group CAN 1 to CAN 4 are using the same CAN codes as channel group "
              "CAN 9 to CAN 12. Duplicate CAN codes can cause unpredicatable recording of CAN "
              "channels. You are advised to change the CAN code of one of these groups.");
    EXPECT_EQ(host.dialogs, 1); // the save went on

    // The second bank's groups are numbered from CAN 41; a fresh setup warns about nothing.
    for (int k = 47; k < 51; ++k)
        SetInputWord(k, 0x9580);
    // Reads the words afresh on each call: the same object first reports 41 and 45, then nothing
    // once 103 to 106 have changed.
    SetupSettings settings(e.Model());
    EXPECT_EQ(settings.DuplicateCanCodes(), DuplicateCanCodeText(41, 45));
    for (int k = 103; k < 107; ++k)
        SetInputWord(k, 0x9682);
    EXPECT_EQ(settings.DuplicateCanCodes(), std::nullopt);
}

// One choice on row 85 has to reach rows 80 to 99, which are indexes 79 to 98. Choice 3 goes into
// the bits from 11 up: 3 << 11 is 0x1800, and with 0x0035 the word is 0x1835 on each row.
TEST_F(SetupSettingsPages, SerialProtocolGoesOnEverySerialInput)
{
    auto& e = Open(logger::Zoki, false);
    SetInputWord(84, 0x0035); // row 85: pull-ups 3, Serial p1
    const auto entries = e.Cells().FillCombo(7);
    e.Cells().WriteCombo(SetupPage::Inputs, 85, 3, 3, entries);
    for (int row = 80; row <= 99; ++row)
        EXPECT_EQ(InputWord(row - 1), (3 << 11) | 0x0035) << row;
    // The CAN rows on either side keep their words.
    EXPECT_EQ(InputWord(78), 0xCFF0);
    EXPECT_EQ(InputWord(99), 0x9782);
    EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, 99, 3), "Motec 9600");
}

TEST_F(SetupSettingsPages, BitmaskAndIntegratorRows)
{
    auto& e = Open(logger::Zoki);
    auto& cells = e.Cells();
    // New rows: their defaults, the empty label gone, Delete enabled.
    e.SetupPC->setCurrentIndex(int(SetupPage::Bitmask));
    EXPECT_TRUE(e.EmptyLabels[size_t(SetupPage::Bitmask)]->isVisible());
    EXPECT_EQ(e.EmptyLabels[size_t(SetupPage::Bitmask)]->text(), "No Bitmasks have been added");
    EXPECT_FALSE(e.BitmaskDel->isEnabled());
    e.BitmaskIns->click();
    EXPECT_TRUE(e.BitmaskGrid->isVisible());
    EXPECT_TRUE(e.BitmaskDel->isEnabled());
    std::vector<std::string> row;
    for (int c = 0; c < 6; ++c)
        row.push_back(cells.CellText(SetupPage::Bitmask, 1, c));
    EXPECT_EQ(row, (std::vector<std::string>{"", "1", "1", "0", "0", "65535"}));
    e.SetupPC->setCurrentIndex(int(SetupPage::Integrators));
    e.IntAdd->click();
    row.clear();
    for (int c = 0; c < 5; ++c)
        row.push_back(cells.CellText(SetupPage::Integrators, 1, c));
    EXPECT_EQ(row, (std::vector<std::string>{"", "16 bit", "1", "0", "65535"}));
    EXPECT_EQ(e.IntegratorGrid->ActiveControl(), e.NameEdit);

    // Absent values: ERROR where the row cannot work without them, nothing for the limits.
    const int bare = Named(item::Bitmask, "Bare");
    e.Model().BitmaskList.push_back({"Bare", bare});
    EXPECT_EQ(cells.CellText(SetupPage::Bitmask, 2, 1), "ERROR");
    EXPECT_EQ(cells.CellText(SetupPage::Bitmask, 2, 2), "ERROR");
    EXPECT_EQ(cells.CellText(SetupPage::Bitmask, 2, 4), "");
    WriteScreenshot(e, "SetupSettingsPages_Integrators");
}

// A bitmask or integrator is in use when an output holds a reference with its type and name. One
// output points at each of the two here, and each refused delete must give its own text and leave
// the count at 1.
TEST_F(SetupSettingsPages, DeleteRefusesABitmaskOrIntegratorInUse)
{
    auto& e = Open(logger::Zoki);
    Named(item::Bitmask, "Gear");
    Named(item::Integrator, "Fuel Used");
    for (const auto& [name, type, sensor] :
         {std::tuple{"Gear Out", item::Bitmask, "Gear"},
          std::tuple{"Fuel Out", item::Integrator, "Fuel Used"}}) {
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Output, 1, -1));
        ASSERT_TRUE(vlm::OpenItem(item::Output, 65535, -1));
        vlm::PutText(value::Name, name, -1);
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Reference, 1, -1));
        ASSERT_TRUE(vlm::OpenItem(item::Reference, 0, -1));
        vlm::PutU16(value::ReferenceNo, SensorRef, -1);
        vlm::PutU16(value::TargetType, type, -1);
        vlm::PutText(value::Name, sensor, -1);
        vlm::CloseItem(-1);
        vlm::CloseItem(-1);
    }
    // The items went into the session directly, so lists and grids are refreshed before a button
    // acts on a row.
    e.Operations().RebuildLists();
    e.ShowPageGrids();
    e.SetupPC->setCurrentIndex(int(SetupPage::Bitmask));
    e.BitmaskDel->click();
    e.SetupPC->setCurrentIndex(int(SetupPage::Integrators));
    e.IntDel->click();
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"This sensor is currently in use and cannot be deleted",
                                        "This integrator is currently in use and cannot be "
                                        "deleted"}));
    EXPECT_EQ(vlm::GetItemCount(item::Bitmask, -1), 1);
    EXPECT_EQ(vlm::GetItemCount(item::Integrator, -1), 1);
    // Unused, the last one goes and the page says so.
    Named(item::Integrator, "Spare");
    e.Operations().RebuildLists();
    e.ShowPageGrids();
    // Column 0, row 2: the list is sorted by name, so "Fuel Used" is row 1 and "Spare" row 2.
    e.IntegratorGrid->FocusCell(0, 2);
    e.IntDel->click();
    EXPECT_EQ(vlm::GetItemCount(item::Integrator, -1), 1);
    EXPECT_EQ(e.Model().IntegratorList.size(), 1u);
}

// An entry's object is the item's index in the session, not its place in the list: "A" was added
// second, so it sorts first and still carries 1.
TEST_F(SetupSettingsPages, RowListsSortWithoutRegardToCase)
{
    auto& e = Open(logger::Zoki, false);
    for (const char* name : {"b", "A", "c"})
        Named(item::Bitmask, name);
    e.Operations().RebuildLists();
    std::vector<std::pair<std::string, int>> rows;
    for (const RowEntry& entry : e.Model().BitmaskList)
        rows.emplace_back(entry.text, entry.object);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"A", 1}, {"b", 0}, {"c", 2}}));
    // In Latin-1, 0xC4 and 0xE4 are one letter in two cases and compare equal; 0xD7 and 0xF7 also
    // lie 0x20 apart but are the multiplication and division signs, so they must stay different.
    // "Zeta" after "alpha" rules out plain byte order, where Z (0x5A) precedes a (0x61).
    const struct
    {
        const char *a, *b;
        int sign;
    } cases[] = {{"abc", "ABD", -1}, {"Zeta", "alpha", 1}, {"\xC4pfel", "\xE4pfel", 0},
                 {"a", "ab", -1},    {"", "A", -1},        {"x\xD7", "x\xF7", -1}};
    for (const auto& c : cases) {
        const int r = CompareNoCase(c.a, c.b);
        // Only the sign counts: (r > 0) - (r < 0) turns 32 into 1 and -7 into -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

} // namespace
} // namespace qyr::logsetup::test
