// The Sagem CAN setup editor offscreen: the slots after a load, choosing parameters and rates
// through the grid's choices, the CAN setup file and logger setup saves, the merge with an
// existing Zoki S setup and the alias display.
#include "logprog/setup/ui/TSagemSetupEditor.h"
#include "logprog/setup/ui/SagemSetupRunner.h"

#include "common/components/ControlGrid.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "logprog/setup/SetupModel.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/testsupport/KeyBurst.h"
#include "tools/samples/SagemSample.h"
#include "tools/samples/VelmoraTree.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::logsetup::test {
namespace {

namespace fs = std::filesystem;
namespace vlm = logmodel::vlm;

// Runs the Sagem CAN setup editor and its opener in a folder made for each test, with the file
// dialogs answered from a queue. A hook records each dialog's title, filter and extension and
// takes the next answer; an empty queue or an empty entry cancels. Loaded writes the sample
// parameter file and opens an editor on it, Focus and Choose act on the grid, and Cell reads a
// slot back from the setup behind it. The host and the editor link keep what they are given, so a
// test can see what the opener passed on after a save.
struct FolderHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return setupDir; }
    void SetSetupDir(const std::string& folder) override { setupDir = folder; }
    void SetSetupFile(const std::string& file) override { calls.push_back("file " + file); }
    void AddSetupMRU(const std::string& file) override { calls.push_back("mru " + file); }
    void SProgramExecute() override {}
    std::string setupDir;
    std::vector<std::string> calls;
};

struct RecordingEditors : SetupEditorLink
{
    void CreateSetup() override {}
    bool EditSetup(const std::string& file) override
    {
        edited.push_back(file);
        return true;
    }
    bool ViewSetup(logmodel::SessionHandle, const std::string&) override { return false; }
    std::vector<std::string> edited;
};

class TSagemSetupEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logmodel::LoadVelmora());
        // Process id and test name keep runs side by side apart; whatever an ended run with the
        // same id left behind is removed first.
        folder = fs::path(::testing::TempDir()) /
                 ("sagemui_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        host.setupDir = folder.string();
        // The previous hook is kept so that TearDown can put it back; this one captures the
        // fixture and must not outlive it.
        previousHook = ui::SetFileDialogHook([this](ui::FileDialog& d, QFileDialog&) {
            dialogs.push_back(d.Title().toStdString() + "|" + d.Filter().toStdString() + "|" +
                              d.DefaultExtension().toStdString());
            std::optional<QString> answer;
            if (!answers.empty()) {
                // An empty entry is used up like any other but leaves answer unset, which counts
                // as a cancel. So {source, ""} answers the open dialog and then cancels the save
                // dialog.
                if (!answers.front().empty())
                    answer = QString::fromStdString(answers.front());
                answers.pop_front();
            }
            return answer;
        });
    }
    void TearDown() override
    {
        editor.reset();
        ui::SetFileDialogHook(previousHook);
        fs::remove_all(folder);
        logmodel::FreeVelmora();
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    std::string ParameterFile()
    {
        const std::string file = Path("engine.txt");
        EXPECT_TRUE(samples::WriteSagemParameterFile(file, samples::SampleSagemParameters()));
        return file;
    }
    // Each call replaces the editor, so a reference from an earlier call is no longer valid. In a
    // loop this gives each case a new editor with empty slots.
    logsetup::TSagemSetupEditor& Loaded()
    {
        editor = std::make_unique<logsetup::TSagemSetupEditor>(host);
        EXPECT_TRUE(editor->LoadParameterFile(ParameterFile()));
        editor->show();
        QApplication::setActiveWindow(editor.get());
        return *editor;
    }
    // The choice over slot's cell in that column, as a click on the cell leaves it.
    void Focus(logsetup::TSagemSetupEditor& e, int col, int slot)
    {
        e.Pages->setCurrentIndex(1);
        e.CANGrid->FocusCell(col, slot);
        e.CANGridNewSelection();
    }
    // Focus comes first because it brings the combo onto the slot's cell, and setting the index
    // then writes to that slot. The name must belong to the current group, since a group narrows
    // this combo too.
    void Choose(logsetup::TSagemSetupEditor& e, int slot, const QString& name)
    {
        Focus(e, cancol::Parameter, slot);
        const int index = e.ParamCombo->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        e.ParamCombo->setCurrentIndex(index);
    }
    std::string Cell(int slot, int col) { return editor->Setup().CANCell(slot, col); }

    logmodel::test::LogTestStore store;
    os::MessageRecorder messages;
    FolderHost host;
    fs::path folder;
    ui::FileDialogHook previousHook;
    std::deque<std::string> answers; // "" cancels
    std::vector<std::string> dialogs;
    std::unique_ptr<logsetup::TSagemSetupEditor> editor;
};

TEST_F(TSagemSetupEditor, ALoadedParameterFileShowsEverySlotEmpty)
{
    auto& e = Loaded();
    EXPECT_EQ(e.windowTitle(), "Sagem CAN Setup Editor - From engine.txt");
    EXPECT_FALSE(e.LoggerSaved);
    EXPECT_EQ(e.ParamFolder, folder.string());
    std::string stored;
    logmodel::RegString(logmodel::ProgramName, "Dir", "Sagem", stored, false);
    EXPECT_EQ(stored, folder.string());
    // Slots count from 1, as row 0 of the grid is the header: the 65 rows checked below are the
    // header and 64 slots.
    for (int s = 1; s <= CANSlotCount; ++s) {
        EXPECT_EQ(Cell(s, cancol::Parameter), "NONE") << s;
        EXPECT_EQ(Cell(s, cancol::Address), "-") << s;
        EXPECT_EQ(Cell(s, cancol::Rate), "-") << s;
    }
    EXPECT_EQ(Cell(33, cancol::Port), "2");
    EXPECT_EQ(e.CANGrid->RowCount(), 65);
    ASSERT_EQ(e.ParameterGrid->rowCount(), 12);
    EXPECT_EQ(e.ParameterGrid->columnCount(), 9);
    EXPECT_EQ(e.ParameterGrid->horizontalHeaderItem(6)->text(), "Multiplier");
    // Sorted by name: B_LL first, a bit parameter.
    EXPECT_EQ(e.ParameterGrid->item(0, 2)->text(), "B_LL");
    EXPECT_EQ(e.ParameterGrid->item(0, 1)->text(), "3");
    EXPECT_EQ(e.ParameterGrid->item(0, 3)->text(), "u bool");
    EXPECT_EQ(e.GroupCombo->itemText(0), "All Parameters");
    EXPECT_EQ(e.GroupCombo->count(), 5);
    WriteScreenshot(e, "TSagemSetupEditor_Parameters");
    // A group narrows the list and the parameter choice.
    e.GroupCombo->setCurrentIndex(e.GroupCombo->findText("Fuel"));
    // "Fuel" leaves 3 of the 12 parameters, in the list as well as in the combo. The combo's index
    // is -1 because slot 1 still holds NONE, which is not among its entries.
    EXPECT_EQ(e.ParameterGrid->rowCount(), 3);
    Focus(e, cancol::Parameter, 1);
    EXPECT_EQ(e.ParamCombo->count(), 3);
    EXPECT_EQ(e.ParamCombo->currentIndex(), -1);
    // A file that is not a parameter file is refused.
    logsetup::TSagemSetupEditor other(host);
    EXPECT_FALSE(other.LoadParameterFile(Path("missing.txt")));
}

// Choosing a parameter also fills in the slot's address and a first rate, 10 Hz for N; the rate
// can then be changed on its own and the parameter stays.
TEST_F(TSagemSetupEditor, ChoosingParametersAndRatesThroughTheGrid)
{
    auto& e = Loaded();
    Choose(e, 5, "N");
    EXPECT_EQ(Cell(5, cancol::Parameter), "N");
    EXPECT_EQ(Cell(5, cancol::Address), "10:C000");
    EXPECT_EQ(Cell(5, cancol::Rate), "10 Hz");
    EXPECT_EQ(e.CANGrid->ActiveControl(), e.ParamCombo);

    // The same parameter on slot 9 is refused and the choice shows the slot's own again.
    Choose(e, 9, "N");
    ASSERT_EQ(messages.Boxes().size(), 1u);
    EXPECT_EQ(messages.Boxes()[0].text, "This parameter is already assigned to channel 5.");
    EXPECT_EQ(messages.Boxes()[0].caption, "QyrLog");
    EXPECT_EQ(Cell(9, cancol::Parameter), "NONE");
    EXPECT_EQ(e.ParamCombo->currentIndex(), -1);

    // A key typed on the grid goes to the column's choice: "T" picks the first T name.
    Focus(e, cancol::Parameter, 33);
    e.CANGrid->setFocus();
    // The key goes to the grid and not to the combo. Events are processed before the check, so
    // that whatever the grid has queued for the combo is delivered.
    QTest::keyClick(e.CANGrid, Qt::Key_T, Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_EQ(Cell(33, cancol::Parameter), "TANS");
    EXPECT_EQ(Cell(33, cancol::Port), "2");
    // Enter in the choice gives the focus back to the grid.
    QTest::keyClick(e.ParamCombo, Qt::Key_Return);
    EXPECT_TRUE(e.CANGrid->hasFocus());

    // The rate column hosts the rate choice; in the others keys are dropped.
    Focus(e, cancol::Rate, 5);
    EXPECT_EQ(e.CANGrid->ActiveControl(), e.RateCombo);
    EXPECT_EQ(e.RateCombo->currentText(), "10 Hz");
    e.RateCombo->setCurrentIndex(e.RateCombo->findText("2 sec"));
    EXPECT_EQ(Cell(5, cancol::Rate), "2 sec");
    // No combo sits on the port column, so the A typed next has nowhere to go and slot 5 keeps N.
    Focus(e, cancol::Port, 5);
    EXPECT_EQ(e.CANGrid->ActiveControl(), nullptr);
    QTest::keyClick(e.CANGrid, Qt::Key_A, Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_EQ(Cell(5, cancol::Parameter), "N");
    WriteScreenshot(e, "TSagemSetupEditor");
}

// T alone would pick TANS, as the test above shows. TI and TMOT come out only if the second letter
// is added to the first and does not start a new search, and TM is enough to find TMOT.
TEST_F(TSagemSetupEditor, KeysTypedInOneBurstAreWrittenAsTyped)
{
    // Each letter narrows the choice's search: "TI" is not the first T name.
    const struct
    {
        const char* typed;
        const char* chosen;
    } cases[] = {{"TI\r", "TI"}, {"TM\r", "TMOT"}, {"TA\r", "TANS"}};
    for (const auto& c : cases) {
        auto& e = Loaded();
        Focus(e, cancol::Parameter, 3);
        e.CANGrid->setFocus();
        ui::test::TypeBurst(e, c.typed);
        QApplication::processEvents();
        EXPECT_EQ(Cell(3, cancol::Parameter), c.chosen) << c.typed;
        EXPECT_TRUE(e.CANGrid->hasFocus()) << c.typed;
    }
}

// The CAN setup file carries the parameters as well as the slots: the second editor is given no
// parameter file, yet its parameters, source name and title match the first one's.
TEST_F(TSagemSetupEditor, SaveAndLoadACANSetup)
{
    auto& e = Loaded();
    Choose(e, 2, "TI");
    Choose(e, 40, "VFZG");
    Focus(e, cancol::Rate, 40);
    e.RateCombo->setCurrentIndex(1);
    const std::string cst = Path("sub/slots.cst");
    fs::create_directories(folder / "sub");
    answers = {cst};
    e.SaveCANClick();
    ASSERT_EQ(dialogs.size(), 1u);
    // Title, filter and default extension are joined by |, and the filter has its own | inside, so
    // only the first and last parts stand alone.
    EXPECT_EQ(dialogs[0], "Save CAN Setup|CAN Setup Files (*.cst)|*.cst|All Files (*.*)|*.*|cst");
    EXPECT_TRUE(e.isVisible()); // the window stays open
    // The save hands the folder of the chosen file to the host, which held the test's own folder
    // before.
    EXPECT_EQ(host.setupDir, (folder / "sub").string());

    logsetup::TSagemSetupEditor again(host);
    ASSERT_TRUE(again.LoadCANSetup(cst));
    EXPECT_EQ(again.Setup().Data().Slots, e.Setup().Data().Slots);
    EXPECT_EQ(again.Setup().Params(), e.Setup().Params());
    EXPECT_EQ(again.Setup().SourceFileName(), "engine.txt");
    EXPECT_EQ(again.windowTitle(), "Sagem CAN Setup Editor - From engine.txt");
    EXPECT_EQ(again.Setup().CANCell(40, cancol::Rate), "500 Hz");
    // The temporary stream is destroyed at the end of the statement, so the text is in the file
    // before the load. A file with this one line and nothing after it is refused.
    std::ofstream(Path("bad.cst")) << "CST V1.00 file";
    EXPECT_FALSE(again.LoadCANSetup(Path("bad.cst")));
}

// A cancelled save changes nothing and can be tried again. The save that succeeds sets LoggerSaved
// and LoggerFileName and closes the window with Accepted.
TEST_F(TSagemSetupEditor, SaveLoggerSetupClosesWithTheFile)
{
    auto& e = Loaded();
    Choose(e, 1, "N");
    answers = {""};
    e.SaveLoggerClick();
    EXPECT_FALSE(e.LoggerSaved);
    EXPECT_TRUE(e.isVisible()); // a cancel keeps the window
    const std::string file = Path("built.stu");
    answers = {file};
    e.SaveLoggerClick();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1], "Save Vorn99 Setup|Logger Setups (*.stu)|*.stu|All Files (*.*)|*.*|stu");
    EXPECT_TRUE(e.LoggerSaved);
    EXPECT_EQ(e.LoggerFileName, file);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::exists(file));
}

// A logger setup of that type with an output on "Analogue 3" and one on "CAN 5".
void WriteMergeSource(const std::string& file, uint16_t type)
{
    using namespace samples;
    // Oil and CanOut differ only in name and source; both also refer to the scalar Shared. That
    // lets a merge show which of the two sources it carries over.
    VlmNode root = Node(0, "root");
    VlmNode lg = Node(type, "logger");
    for (const std::string& name : ZokiSInputNames())
        lg.Add(Node(item::Input, name).Set(Text(value::Name, name)));
    lg.Add(Node(item::Scalar, "Shared").Set(Text(value::Name, "Shared")));
    for (auto [name, input] : {std::pair{"Oil", "Analogue 3"}, {"CanOut", "CAN 5"}}) {
        VlmNode output = Node(item::Output, name);
        output.Set(Text(value::Name, name));
        output.refs.push_back({SourceRef, input, value::Name});
        output.refs.push_back({SensorRef, "Shared", value::Name});
        lg.Add(std::move(output));
    }
    root.Add(std::move(lg));
    ASSERT_TRUE(WriteVelmoraTree(root, file));
}

// The type is checked before the save dialog comes up: only one dialog is recorded, the second
// answer is not used and out.stu is not written.
TEST_F(TSagemSetupEditor, MergeRefusesWhatIsNotAZokiSSetup)
{
    auto& e = Loaded();
    const std::string zoki = Path("zoki.stu");
    WriteMergeSource(zoki, logger::Zoki);
    answers = {zoki, Path("out.stu")};
    e.MergeLoggerClick();
    ASSERT_EQ(messages.Boxes().size(), 1u);
    EXPECT_EQ(messages.Boxes()[0].text, "This file does not contain a  ZokiS setup");
    EXPECT_EQ(dialogs.size(), 1u); // no save dialog
    EXPECT_FALSE(fs::exists(Path("out.stu")));
    EXPECT_TRUE(e.isVisible());
    answers = {Path("missing.stu")};
    e.MergeLoggerClick();
    ASSERT_EQ(messages.Boxes().size(), 2u);
    EXPECT_EQ(messages.Boxes()[1].text, "Error opening setup to merge");
}

// One editor goes through a failed copy, a cancelled save and a merge that completes. The first
// two must leave the window open and LoggerSaved false, so that the user can try again.
TEST_F(TSagemSetupEditor, MergeEitherCompletesOrWritesNothing)
{
    auto& e = Loaded();
    Choose(e, 5, "N");
    const std::string source = Path("source.stu");
    WriteMergeSource(source, logger::ZokiS);
    const std::string file = Path("merged.stu");

    // The library fails during the copy: nothing written, the window still open.
    e.CopyBlocks = [](SessionHandle, SessionHandle) { return false; };
    answers = {source, file};
    e.MergeLoggerClick();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(e.LoggerSaved);
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(messages.Boxes().size(), 1u);

    // A cancelled save dialog keeps the window.
    e.CopyBlocks = vlm::CopyBlocks;
    answers = {source, ""};
    e.MergeLoggerClick();
    EXPECT_TRUE(e.isVisible());
    EXPECT_FALSE(e.LoggerSaved);

    answers = {source, file};
    e.MergeLoggerClick();
    EXPECT_TRUE(e.LoggerSaved);
    EXPECT_EQ(e.LoggerFileName, file);
    EXPECT_FALSE(e.isVisible());
    SessionHandle s = -2;
    ASSERT_TRUE(vlm::OpenSession(file, s));
    ASSERT_TRUE(vlm::GotoRoot(s) && vlm::OpenItem(logger::ZokiS, 0, s));
    std::vector<std::string> outputs;
    for (int k = 0; k < vlm::GetItemCount(item::Output, s); ++k) {
        std::string name;
        vlm::OpenItem(item::Output, k, s);
        vlm::GetText(value::Name, name, s);
        vlm::CloseItem(s);
        outputs.push_back(name);
    }
    // Four fixed outputs come first, then N from slot 5, then Oil from the merged setup. CanOut is
    // left out: its source was CAN 5, while Oil's was Analogue 3.
    EXPECT_EQ(outputs, (std::vector<std::string>{"Logger Status", "ECU String 1", "ECU String 2",
                                                 "ECU String 3", "N", "Oil"}));
    vlm::CloseSession(s);
}

// Each bad parameter file and CAN setup gets the opener's own text with the file and the
// reason in one box; no editor runs and the current setup is not replaced.
TEST_F(TSagemSetupEditor, ABadDefinitionIsNamedWithTheReason)
{
    const std::string cst = Path("good.cst");
    // A good CAN setup is saved first, because the bad ones are made from its bytes; the bad
    // parameter files are made from the sample in the same way.
    ASSERT_TRUE(Loaded().Setup().SaveCANSetup(cst));
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const struct
    {
        SagemSource source;
        std::string good;
        const char* extension;
    } sources[] = {{SagemSource::ParameterFile, bytes(ParameterFile()), ".txt"},
                   {SagemSource::CANSetup, bytes(cst), ".cst"}};
    RecordingEditors editors;
    for (const auto& s : sources) {
        for (const auto& bad :
             badfiles::MakeBadFiles(folder / "bad", "definition", s.extension, s.good)) {
            SCOPED_TRACE(bad.what + s.extension);
            messages.Clear();
            answers = {bad.path};
            OpenSagemDefinition(s.source, host, editors);
            ASSERT_EQ(messages.Texts().size(), 1u);
            const std::string box = messages.Texts()[0];
            // The box must start with the load error of this kind of source and a line break; the
            // file and the reason are looked for from that break on.
            EXPECT_EQ(box.rfind(SagemLoadError(s.source) + "\n", 0), 0u) << box;
            EXPECT_TRUE(badfiles::NamesFileAndReason(box.substr(box.find('\n')), bad.path));
        }
    }
    EXPECT_TRUE(editors.edited.empty());
    EXPECT_TRUE(host.calls.empty());
}

// The alias changes the names shown and with them the sorting: AirTemp now stands in the first
// row, where B_LL was. Slot 3 keeps GANG although Gear was chosen, while the saved logger setup
// names the output Gear.
TEST_F(TSagemSetupEditor, AliasDisplay)
{
    auto& e = Loaded();
    e.AliasBtn->setChecked(true);
    EXPECT_TRUE(e.Setup().Alias());
    EXPECT_EQ(e.GroupCombo->currentText(), "All Parameters");
    EXPECT_EQ(e.GroupCombo->itemText(1), "Fahrwerk");
    EXPECT_EQ(e.ParameterGrid->item(0, 2)->text(), "AirTemp");
    EXPECT_EQ(e.ParameterGrid->item(0, 8)->text(), "Motor");
    Choose(e, 3, "Gear");
    EXPECT_EQ(Cell(3, cancol::Parameter), "GANG"); // the grid keeps the standard name
    const std::string file = Path("alias.stu");
    answers = {file};
    e.SaveLoggerClick();
    ASSERT_TRUE(e.LoggerSaved);
    SessionHandle s = -2;
    ASSERT_TRUE(vlm::OpenSession(file, s));
    ASSERT_TRUE(vlm::GotoRoot(s) && vlm::OpenItem(logger::ZokiS, 0, s));
    std::string name;
    // Index 4 is the first output after the four fixed ones at 0 to 3, so it belongs to the only
    // slot in use.
    vlm::OpenItem(item::Output, 4, s);
    vlm::GetText(value::Name, name, s);
    EXPECT_EQ(name, "Gear");
    vlm::CloseSession(s);
}

TEST_F(TSagemSetupEditor, OpenerFollowsUpOnAWrittenSetup)
{
    const std::string params = ParameterFile();
    const std::string file = Path("opened.stu");
    // The editor runs modally: the hook saves a logger setup the way the button does.
    const ui::ModalHook previous = ui::SetModalHook([&](QDialog& dialog) {
        auto& e = dynamic_cast<logsetup::TSagemSetupEditor&>(dialog);
        EXPECT_EQ(e.windowTitle(), "Sagem CAN Setup Editor - From engine.txt");
        // The open dialog has used up the first answer by now, so the queue is filled again for
        // the save dialog.
        answers = {file};
        e.SaveLoggerClick();
        // Accepted after a successful save; it is returned in place of the result a modal run
        // would have given.
        return int(e.result());
    });
    RecordingEditors editors;
    answers = {params};
    OpenSagemDefinition(SagemSource::ParameterFile, host, editors);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"file " + file, "mru " + file}));
    EXPECT_EQ(editors.edited, std::vector<std::string>{file});
    // A file that does not load: the error box, no editor.
    answers = {Path("missing.cst")};
    OpenSagemDefinition(SagemSource::CANSetup, host, editors);
    // Put back before the ASSERT below, which leaves the test at once when it fails, and before
    // the locals that the hook refers to are gone.
    ui::SetModalHook(previous);
    ASSERT_FALSE(messages.Boxes().empty());
    EXPECT_EQ(messages.Boxes().back().text, "Error opening Sagem CAN setup\n" +
                                                Path("missing.cst") +
                                                ": No such file or directory");
    EXPECT_EQ(editors.edited.size(), 1u);
    // The open dialog is given no default extension, so the entry ends with a bare separator,
    // unlike those of the save dialogs.
    EXPECT_EQ(dialogs.front(),
              "Open Sagem Parameter Definition|Export Files (*.txt)|*.txt|All Files "
              "(*.*)|*.*|");
}

} // namespace
} // namespace qyr::logsetup::test
