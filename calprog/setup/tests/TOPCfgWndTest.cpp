/*
 * Drives an output set-up window the way a user would, over a small calibration built in memory,
 * and checks what reaches the option bytes, a recording link, the saved names and the settings
 * store. In each test, Outputs describes one output's options and loads their bytes, Open creates
 * the window on that calibration, and Select and Type stand for the user's choices and typing.
 * Without a link, edits show at once in the calibration's bytes; with a RecordingLink alive, they
 * are looked for in its queue instead. The host counts change notices and closes undo steps, so a
 * test can tell one real change from a mere redisplay.
 */
#include "calprog/setup/TOPCfgWnd.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/TestFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

using qyr::setup::TOPCfgWnd;

namespace {

class RecordingHost : public qyr::editors::EditorHost
{
public:
    // Enters itself as the program's editor host, which is how the window's context, built from
    // Hosts() in Open, leads back to this counter.
    RecordingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override
    {
        ++changed;
        // Ends the undo step at each notice, so that separate edits count as separate undo
        // changes. The check covers a notice that comes while no image is current.
        if (auto* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    int changed = 0;

private:
    qyr::model::ViewRegistration<qyr::editors::EditorHost> entry_;
};

// A settings store of the test's own ("ShowNamed", the saved names).
class TempRegistry
{
public:
    TempRegistry()
    {
        // mkdtemp writes the final name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/topcfgwnd-XXXXXX";
        path = mkdtemp(folder);
        setenv("QYR_REGISTRY", (path + "/registry.db").c_str(), 1);
    }
    ~TempRegistry()
    {
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(path);
    }
    std::string path;
};

// Low-side output 1 with its basic activation, switched output and function options, the
// switch inputs of "LS1 Switch" and the VTEC settings; every option in a byte of its own.
struct TOPCfgWndFixture : ::testing::Test
{
    // Gives the option the next free byte and notes its start value in `bytes`; nothing is stored
    // yet, as Outputs loads the values once all options exist. A nonzero mask makes it a bit
    // field. Example: the first call, "LS1 Alt", takes byte 0x10 and leaves `next` at 0x11.
    int Option(const std::string& name, int raw, uint32_t mask = 0, const char* units = "")
    {
        ComConst<Stdcom> c = fixture::Item(name, fixture::Byte(0, next));
        c.BitField = mask != 0;
        c.Mask = mask;
        c.Units = units;
        // Refers to list 0, which Outputs creates and links only after this option has been added.
        if (name == "LS1 Switch")
            c.OptionListIndex = 0;
        Cal().AddOption(std::make_unique<qyr::model::Option<Stdcom>>(c));
        bytes.emplace_back(next, raw);
        address[name] = next++;
        index[name] = Cal().d->OptionCount() - 1;
        return index[name];
    }
    void Outputs(bool roadSpeed = false)
    {
        Option("LS1 Alt", 1, 0x01);
        Option("LS1 Func Status", 1, 0x01);
        Option("LS1 AltSwt", 0, 0x01);
        Option("LS1 Cool", 80, 0, "C");
        Option("LS1 Cool Hi", 1, 0x01);
        Option("LS1 Load", 50);
        Option("LS1 Load Hi", 0, 0x01);
        Option("LS1 Speed", 30);
        Option("LS1 TP", 10);
        if (roadSpeed)
            Option("LS1 VS", 60);
        // 0xFF is -1 as a signed byte, the value that "Inverted" has in the list below.
        Option("LS1 Switch", 0xFF);
        auto list = std::make_unique<OptionList>();
        list->Add("None", 0);
        list->Add("Input A", 1);
        list->Add("Inverted", -1);
        Cal().d->SetOptionListCount(1);
        Cal().d->SetOptionList(0, std::move(list));
        // Finds "LS1 Switch" as the last option added, so this must run before the VTEC options
        // are appended.
        Cal().d->GetOption(Cal().d->OptionCount() - 1)->SetOptionList(Cal().d->GetOptionList(0));
        for (const char* name : {"VTEC Fuel", "VTEC Load OFF", "VTEC Load ON", "VTEC Spark",
                                 "VTEC Spd OFF", "VTEC Spd ON", "VTEC TPS OFF", "VTEC TPS ON"})
            Option(name, 5);
        Cal().Image();
        // Loads the start values byte by byte. This must not count as an undo change: a test below
        // expects exactly one after a single click.
        for (auto [low, raw] : bytes)
            Cal().SetByte(low, uint8_t(raw));
    }
    // at() throws for a name that was never added, where operator[] would quietly insert address
    // 0.
    uint8_t Byte(const std::string& name) { return Cal().ByteAt(address.at(name)); }

    std::unique_ptr<TOPCfgWnd> Open()
    {
        auto w = std::make_unique<TOPCfgWnd>(nullptr, qyr::model::CurrentCalibration(),
                                             qyr::services::SetupContextOf(qyr::services::Hosts()));
        w->SetEcuType("M4SPORT");
        w->show();
        return w;
    }
    // Labels keep their trailing space, and findText matches the whole text, so "LS1" without it
    // would not be found. Setting the index from code does not emit activated, hence the explicit
    // signal. A failed ASSERT leaves only this helper; the calling test goes on.
    static void Select(TOPCfgWnd& w, const QString& text)
    {
        const int index = w.OPCombo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        w.OPCombo->setCurrentIndex(index);
        emit w.OPCombo->activated(index);
    }
    static void Type(TOPCfgWnd& w, const QString& text)
    {
        // setText emits textChanged but not textEdited, so the signal for a user's typing is sent
        // by hand.
        w.VEdit->setText(text);
        emit w.VEdit->textEdited(text);
    }

    writes::Calibration& Cal() { return *cal; }
    // A new, empty current calibration (the old one released first: it is the current one).
    void Fresh()
    {
        cal.reset();
        cal = std::make_unique<writes::Calibration>();
        // `next` starts at 0x10 again, so entries kept from the last round would name bytes that
        // now belong to other options.
        bytes.clear();
        address.clear();
        index.clear();
        next = 0x10;
    }

    // Declared first, so the store is in place before the other members are built and is removed
    // after they are gone.
    TempRegistry registry;
    std::unique_ptr<writes::Calibration> cal = std::make_unique<writes::Calibration>();
    RecordingHost host;
    qyr::os::MessageRecorder boxes;
    int next = 0x10;
    std::vector<std::pair<int, int>> bytes;
    std::map<std::string, int> address;
    std::map<std::string, int> index;
};

} // namespace

TEST_F(TOPCfgWndFixture, TheActiveBoxesEnableTheGridAndTheFunctionControls)
{
    Outputs();
    auto w = Open();
    Select(*w, "LS1 ");
    EXPECT_TRUE(w->AltActive->isChecked());
    EXPECT_TRUE(w->BAGrid->isEnabled());
    EXPECT_TRUE(w->FunctionList->isEnabled());
    EXPECT_TRUE(w->AltSwtActive->isEnabled());
    EXPECT_FALSE(w->SwtOutCB->isEnabled()) << "the switched output is not active";

    w->AltActive->click();
    EXPECT_EQ(Byte("LS1 Alt"), 0);
    EXPECT_FALSE(w->BAGrid->isEnabled());
    EXPECT_FALSE(w->FuncActive->isEnabled());
    EXPECT_FALSE(w->FunctionList->isEnabled());
    EXPECT_FALSE(w->AltSwtActive->isEnabled());
    EXPECT_FALSE(w->SwtOutCB->isEnabled());
    EXPECT_EQ(host.changed, 1);

    // Showing another output sets the boxes from code: nothing is written.
    Select(*w, "LS2 ");
    // The reselection must show "LS1 Alt" as 0 without the box's handler taking it for a click;
    // otherwise the two counts below would rise.
    Select(*w, "LS1 ");
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(Cal().UndoChanges(), 1);
}

TEST_F(TOPCfgWndFixture, UncheckingActiveOnlineStartsTheOutputProgramming)
{
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        // The offline round leaves "LS1 Alt" at 0, so each round needs its own calibration for the
        // click to be an uncheck.
        Fresh();
        Outputs();
        std::unique_ptr<writes::RecordingLink> link;
        // Declared before the window, so the window is destroyed first and never outlives its
        // link.
        if (online)
            link = std::make_unique<writes::RecordingLink>();
        auto w = Open();
        Select(*w, "LS1 ");
        w->AltActive->click();
        if (online) {
            EXPECT_EQ(link->programmed, std::vector<int>{64});
            ASSERT_EQ(link->queue.size(), 1u);
            // Checking it again programs nothing.
            w->AltActive->click();
            EXPECT_EQ(link->programmed, std::vector<int>{64});
        } else {
            EXPECT_EQ(Byte("LS1 Alt"), 0);
        }
    }
}

TEST_F(TOPCfgWndFixture, TheRoadSpeedRowFollowsTheFirstListedLabel)
{
    for (const bool road : {false, true}) {
        Fresh();
        Outputs(road);
        auto w = Open();
        // The header and four conditions make 5 rows; "LS1 VS" adds a sixth, at row index 5. No
        // output has been selected yet, so the row count is already settled when the window opens.
        EXPECT_EQ(w->BAGrid->RowCount(), road ? 6 : 5) << road;
        EXPECT_EQ(w->BACellText(0, 5), road ? "Road Spd" : "") << road;
    }
}

TEST_F(TOPCfgWndFixture, DoubleClickOnTheConditionTogglesItsDirection)
{
    Outputs();
    auto w = Open();
    Select(*w, "LS1 ");
    // Cells are addressed as column, row, with row 0 the header. "LS1 Cool Hi" is 1 and reads "At
    // Least"; "LS1 Load Hi" is 0 and reads "Less Than".
    EXPECT_EQ(w->BACellText(1, 1), "At Least");
    EXPECT_EQ(w->BACellText(2, 1), "80");
    EXPECT_EQ(w->BACellText(3, 1), "C");
    EXPECT_EQ(w->BACellText(1, 2), "Less Than");
    EXPECT_EQ(w->BACellText(0, 0), "Name");

    w->BAGridDblClick(1, 1);
    EXPECT_EQ(Byte("LS1 Cool Hi"), 0);
    EXPECT_EQ(w->BACellText(1, 1), "Less Than");
    // Other columns and the header do nothing.
    w->BAGridDblClick(2, 1);
    w->BAGridDblClick(1, 0);
    EXPECT_EQ(host.changed, 1);
}

TEST_F(TOPCfgWndFixture, TheAltSwitchFunctionAndTheSwitchedOutputShareTheirOption)
{
    Outputs();
    auto w = Open();
    Select(*w, "LS1 ");
    EXPECT_FALSE(w->AltSwtActive->isChecked());
    w->FunctionList->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(Byte("LS1 AltSwt"), 1);
    EXPECT_EQ(w->FunctionList->item(1)->checkState(), Qt::Checked);
    // Selecting the output again reloads the check box from the option byte, which shows that both
    // controls use the same bit.
    Select(*w, "LS1 ");
    EXPECT_TRUE(w->AltSwtActive->isChecked());
    // The check toggles, whatever mark it is given.
    w->FunctionList->item(1)->setCheckState(Qt::PartiallyChecked);
    // The byte goes from 1 back to 0, and the partial mark is replaced by the one that matches the
    // byte.
    EXPECT_EQ(Byte("LS1 AltSwt"), 0);
    EXPECT_EQ(w->FunctionList->item(1)->checkState(), Qt::Unchecked);
}

TEST_F(TOPCfgWndFixture, TheValueEditCommitsOnEnterAndLeavingAndCancelsOnEscape)
{
    Outputs();
    // With a link present each committed value becomes one queue entry, so the queue size tells a
    // commit from a cancel.
    auto link = std::make_unique<writes::RecordingLink>();
    auto w = Open();
    Select(*w, "LS1 ");
    w->SelectBACell(2, 1);
    ASSERT_TRUE(w->VEdit->isVisible());
    EXPECT_EQ(w->VEdit->text(), "80");

    Type(*w, "42");
    QTest::keyClick(w->VEdit, Qt::Key_Escape);
    EXPECT_TRUE(link->queue.empty()) << "Escape writes nothing";
    EXPECT_EQ(w->VEdit->text(), "80");
    EXPECT_TRUE(w->isVisible()) << "Escape in the edit does not close the window";

    Type(*w, "42");
    QTest::keyClick(w->VEdit, Qt::Key_Return);
    ASSERT_EQ(link->queue.size(), 1u);
    EXPECT_EQ(link->queue.back().index, index.at("LS1 Cool"));
    EXPECT_EQ(link->queue.back().raw, 42);
    EXPECT_FALSE(w->VEdit->isVisible());
    EXPECT_TRUE(w->isVisible());

    // A key typed on the grid starts the edit.
    w->SelectBACell(2, 2);
    // The key replaces the cell's 50 instead of being appended to it.
    QTest::keyClick(w->BAGrid, Qt::Key_4);
    EXPECT_TRUE(w->VEdit->isVisible());
    EXPECT_EQ(w->VEdit->text(), "4");
    Type(*w, "42");
    // Sent straight to the edit, so the commit does not depend on the test window really holding
    // the focus.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(w->VEdit, &out);
    ASSERT_EQ(link->queue.size(), 2u);
    EXPECT_EQ(link->queue.back().index, index.at("LS1 Load"));
    EXPECT_EQ(link->queue.back().raw, 42);

    // Two refused entries, one left by moving to another cell and one by Return, yet just one
    // message box is expected in total.
    Type(*w, "abc");
    w->SelectBACell(2, 1);
    Type(*w, "abc");
    QTest::keyClick(w->VEdit, Qt::Key_Return);
    EXPECT_EQ(link->queue.size(), 2u) << "no number, nothing written";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid value"});
}

TEST_F(TOPCfgWndFixture, ShowNamedWithoutNamesFallsBackToShowAll)
{
    Outputs();
    auto w = Open();
    w->ShowNamed->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No names have been defined"});
    EXPECT_TRUE(w->ShowAllMode());
    EXPECT_TRUE(w->ShowAll->isChecked());
    EXPECT_TRUE(w->OPCombo->isEnabled());
    EXPECT_EQ(w->OPCombo->count(), 19) << "12 low-side, 4 high-side, FM and 2 PW";
}

TEST_F(TOPCfgWndFixture, NamingAnOutputKeepsItSelectedAndMarksTheCalibrationChanged)
{
    Outputs();
    // Names are stored under the output's label, trailing space included. An output without a name
    // gives back the label itself, as the check after ResetName relies on.
    CurrentIniMap()->SetString("LS1 ", "Pump");
    auto w = Open();
    w->ShowNamed->click();
    ASSERT_EQ(w->OPCombo->currentText(), "Pump (LS1 )");
    EXPECT_TRUE(w->ClearPanel->isVisibleTo(w.get()));
    w->ShowAll->click();
    Select(*w, "LS3 ");
    w->CNEdit->setText("Fan");
    emit w->CNEdit->editingFinished();
    EXPECT_EQ(CurrentIniMap()->LookupString("LS3 "), "Fan");
    EXPECT_EQ(host.changed, 1);
    w->ShowNamed->click();
    EXPECT_EQ(w->OPCombo->currentText(), "Fan (LS3 )");
    EXPECT_EQ(w->OPCombo->count(), 2);

    // Renaming in Show Named mode selects the same output again.
    w->CNEdit->setText("Fan2");
    // The list text changes from "Fan (LS3 )" to "Fan2 (LS3 )", so the selection has to be carried
    // over by label and not by the old text.
    emit w->CNEdit->editingFinished();
    EXPECT_EQ(w->OPCombo->currentText(), "Fan2 (LS3 )");
    EXPECT_EQ(host.changed, 2);
    // Leaving the edit unchanged marks nothing.
    emit w->CNEdit->editingFinished();
    EXPECT_EQ(host.changed, 2);

    w->ResetName->click();
    EXPECT_EQ(CurrentIniMap()->LookupString("LS3 "), "LS3 ");
    // With its name gone, "LS3 " has no entry among the named outputs, so the window returns to
    // all outputs to keep it selected, although "Pump" is still named.
    EXPECT_TRUE(w->ShowAllMode());
    EXPECT_EQ(w->SelectedLabel(), "LS3 ");
    EXPECT_EQ(host.changed, 3);
}

TEST_F(TOPCfgWndFixture, OnlyOkStoresTheShowNamedMode)
{
    Outputs();
    CurrentIniMap()->SetString("LS1 ", "Pump");
    {
        auto w = Open();
        w->ShowNamed->click();
        w->reject(); // the title bar's close
    }
    EXPECT_FALSE(qyr::setup::OutputModel::ReadShowNamed());
    {
        auto w = Open();
        EXPECT_TRUE(w->ShowAllMode());
        w->ShowNamed->click();
        w->OKBtn->click();
        EXPECT_EQ(w->result(), qyr::ui::mrOk);
    }
    EXPECT_TRUE(qyr::setup::OutputModel::ReadShowNamed());
    auto w = Open();
    EXPECT_FALSE(w->ShowAllMode());
    EXPECT_EQ(w->OPCombo->currentText(), "Pump (LS1 )");
}

TEST_F(TOPCfgWndFixture, TheSwitchInputComparesSignedBytes)
{
    Outputs();
    auto w = Open();
    ASSERT_EQ(w->SwtOutCB->count(), 3);
    Select(*w, "LS1 ");
    // Read as unsigned, the byte would be 255 and match no list entry; as signed it is -1.
    EXPECT_EQ(w->SwtOutCB->currentText(), "Inverted");
    Select(*w, "LS2 ");
    EXPECT_EQ(w->SwtOutCB->currentText(), "None") << "a missing option reads 0";
    Select(*w, "LS1 ");
    w->AltSwtActive->click();
    ASSERT_TRUE(w->SwtOutCB->isEnabled());
    // The box still stands at index 2, so the choice has to come from the signal's index: entry 1
    // is "Input A" with value 1, whereas the current entry would write 0xFF.
    emit w->SwtOutCB->activated(1);
    EXPECT_EQ(Byte("LS1 Switch"), 1);
}

TEST_F(TOPCfgWndFixture, TheFunctionComboChoosesTheSettingsRows)
{
    Outputs();
    auto w = Open();
    w->PageControl->setCurrentIndex(1);
    w->FunctionCombo->setCurrentIndex(4);
    emit w->FunctionCombo->activated(4);
    // One row for each VTEC option and no header, so row 0 is already "VTEC Fuel".
    EXPECT_EQ(w->FunctionRowCount(), 8);
    EXPECT_EQ(w->FunctionCellText(0, 0), "VTEC Fuel");
    EXPECT_EQ(w->FunctionCellText(1, 0), "5");
    EXPECT_EQ(w->FunctionCellText(3, 0), "-");
    w->SelectFunctionCell(1, 2);
    // The same edit serves both grids, here placed over a cell of the function grid.
    EXPECT_TRUE(w->VEdit->isVisible());
    WriteScreenshot(*w, "TOPCfgWnd-functions");
    w->PageControl->setCurrentIndex(0);
    Select(*w, "LS1 ");
    EXPECT_TRUE(w->AltSwtActive->isEnabled());
    WriteScreenshot(*w, "TOPCfgWnd");
    // A widget on a hidden page reports itself as not visible, so the checks below mean something
    // only with this page in front.
    w->PageControl->setCurrentIndex(1);

    w->FunctionCombo->setCurrentIndex(5);
    emit w->FunctionCombo->activated(5);
    EXPECT_EQ(w->FunctionRowCount(), 0);
    EXPECT_FALSE(w->FunctionGrid->isVisible());
    EXPECT_FALSE(w->VEdit->isVisible());
    EXPECT_FALSE(w->FuncCombo->isVisible());
}
