// Config > Options through the running main window: the dialog's first state, the line swaps,
// the store after OK and Cancel, and the colours handed to an open graph window.
#include "logprog/shell/TConfigForm.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/TVorn99Form.h"

#include "common/components/tests/Screenshot.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qyr::logshell;
using qyr::logmodel::ProgramName;

namespace {

// A graph window as far as the options reach it: it keeps what it was given.
class RecordingGraph : public QWidget, public GraphColourReceiver
{
public:
    // Appending rather than overwriting lets a test count the calls, so a colour set handed over
    // twice, or on Cancel, shows up in the size of received.
    void SetLineColours(const GraphColours& colours) override { received.push_back(colours); }
    std::vector<GraphColours> received;
};

// The main window is made in RunOptions rather than in SetUp, so a test can first put values into
// the store, as the Paper test does, or build the window itself and add a graph to it before the
// dialog opens.
class TConfigFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's folder.
        folder = fs::temp_directory_path() /
                 ("configform-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off earlier may have left a folder of the same name, and its files
        // would carry over into this test.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The saved hook goes back first, then the window goes, and the folder it was given is
        // deleted last.
        qyr::ui::SetModalHook(std::move(previous));
        window.reset();
        fs::remove_all(folder);
    }

    // Runs Config > Options with the dialog handled by work, which returns its result.
    void RunOptions(std::function<int(TConfigForm&)> work)
    {
        // A second call in the same test reuses the window, so its settings and open graphs carry
        // over from one dialog to the next.
        if (!window)
            window = std::make_unique<TVorn99Form>(folder.string(), nullptr);
        // The hook is given any modal dialog that opens, so one that is not the options form is
        // answered with Cancel and work does not see it.
        auto hook = [work](QDialog& dialog) {
            auto* form = dynamic_cast<TConfigForm*>(&dialog);
            return form ? work(*form) : int(qyr::ui::mrCancel);
        };
        auto old = qyr::ui::SetModalHook(hook);
        // The first call alone saves the hook it replaced. A second call gets back the first
        // call's own hook, and saving that would make TearDown restore a test hook. A flag is used
        // because the replaced hook may itself be empty.
        if (!previousSet) {
            previous = std::move(old);
            previousSet = true;
        }
        // The tests check store and settings right after RunOptions returns, so the dialog has to
        // be opened, handled and closed within this trigger call.
        window->Entry("ConfigOptions")->trigger();
    }
    std::vector<uint8_t> StoredLines()
    {
        // The 120 bytes are 15 lines of 8 bytes. The 0xEE fill matches no byte the tests expect,
        // so a read that brings nothing fails the comparison instead of passing on zeros. The
        // false at the end of the call reads; true, as in the Paper test, writes.
        std::vector<uint8_t> bytes(120, 0xEE);
        qyr::logmodel::RegBinary(ProgramName, "Settings\\Colours", "Lines", bytes.size(),
                                 bytes.data(), false);
        return bytes;
    }

    // Members are destroyed in reverse order, so the store and the message recorder, declared
    // before the window, outlive it.
    qyr::logmodel::test::LogTestStore store;
    qyr::os::MessageRecorder boxes;
    fs::path folder;
    std::unique_ptr<TVorn99Form> window;
    qyr::ui::ModalHook previous;
    bool previousSet = false;
};

// Order, names and ticks go into one list, so a single comparison covers all three: a ticked Red
// gives "Red+", an unticked Gray "Gray-".
QStringList Items(const QListWidget& list)
{
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.item(i)->text() + (list.item(i)->checkState() == Qt::Checked ? "+" : "-");
    return items;
}

} // namespace

TEST_F(TConfigFormTest, EmptyStoreShowsTheDefaultColoursAndLines)
{
    RunOptions([](TConfigForm& form) {
        EXPECT_EQ(form.windowTitle(), "QyrLog Options");
        EXPECT_EQ(form.PCCombo->currentText(), "White");
        EXPECT_EQ(form.GCCombo->currentText(), "Silver");
        EXPECT_EQ(form.ACCombo->currentText(), "Silver");
        EXPECT_EQ(form.ALCombo->currentText(), "Black");
        // All 15 lines are listed, used or not: the first 13 are ticked, and Gray and White at the
        // end are not.
        EXPECT_EQ(
            Items(*form.LineColours),
            (QStringList{"Red+", "Green+", "Blue+", "Pink+", "Aqua+", "Yellow+", "Lime+", "Teal+",
                         "Purple+", "Olive+", "Navy+", "Maroon+", "Black+", "Gray-", "White-"}));
        // Only Graph Colours and Printing are offered.
        QTabWidget& pages = *form.GraphPC;
        // The index is looked up from the page widget, so the check does not depend on the order
        // of the tabs. The form is not shown yet, so the tab widget is asked about the tab instead
        // of the page about its own visibility.
        EXPECT_TRUE(pages.isTabVisible(pages.indexOf(form.ColourSheet)));
        EXPECT_TRUE(pages.isTabVisible(pages.indexOf(form.PrintSheet)));
        EXPECT_FALSE(pages.isTabVisible(pages.indexOf(form.ReadSheet)));
        EXPECT_FALSE(pages.isTabVisible(pages.indexOf(form.PCMCIASheet)));
        EXPECT_EQ(form.ASSlot0->text(), "Slot 0 (Drive D:)");
        EXPECT_TRUE(form.PPRight->isChecked());
        form.show();
        WriteScreenshot(form, "TConfigForm");
        pages.setCurrentWidget(form.PrintSheet);
        WriteScreenshot(form, "TConfigForm-Printing");
        return int(qyr::ui::mrCancel);
    });
}

TEST_F(TConfigFormTest, RedMovedDownOnceIsStoredInTheNewOrder)
{
    RunOptions([](TConfigForm& form) {
        form.LineColours->setCurrentRow(0);
        form.DPBtn->click();
        // The selection follows the moved colour from row 0 to row 1, so a second click would
        // carry Red on instead of swapping it back.
        EXPECT_EQ(form.LineColours->currentRow(), 1);
        EXPECT_EQ(form.LineColours->item(0)->text(), "Green");
        EXPECT_EQ(form.LineColours->item(1)->text(), "Red");
        return int(qyr::ui::mrOk);
    });
    const auto bytes = StoredLines();
    // A line takes 8 bytes: the colour with its low byte first, then the used flag as four bytes.
    // Green 0x008000 becomes 00 80 00 00, Red 0x0000FF becomes FF 00 00 00 and Blue 0xFF0000
    // becomes 00 00 FF 00, each followed by 1 0 0 0.
    const std::vector<uint8_t> start = {0x00, 0x80, 0x00, 0x00, 1, 0, 0, 0,
                                        0xFF, 0x00, 0x00, 0x00, 1, 0, 0, 0,
                                        0x00, 0x00, 0xFF, 0x00, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24), start);
    EXPECT_EQ(window->Settings().lines[0].colour, 0x008000u);
}

TEST_F(TConfigFormTest, UpAtTheFirstSlotAndDownAtTheLastDoNothing)
{
    RunOptions([](TConfigForm& form) {
        const QStringList before = Items(*form.LineColours);
        // Three cases must leave the list alone: up from row 0, down from row 14, the last of 15,
        // and down with no current row (-1).
        form.LineColours->setCurrentRow(0);
        form.IPBtn->click();
        form.LineColours->setCurrentRow(14);
        form.DPBtn->click();
        form.LineColours->setCurrentRow(-1);
        form.DPBtn->click();
        EXPECT_EQ(Items(*form.LineColours), before);
        // Unticking stores the used flag.
        form.LineColours->item(2)->setCheckState(Qt::Unchecked);
        // Values() already reflects the tick while the dialog is open, so it is checked here,
        // before the dialog is cancelled.
        EXPECT_FALSE(form.Values().lines[2].used);
        return int(qyr::ui::mrCancel);
    });
}

TEST_F(TConfigFormTest, AColourOutsideTheListShowsBlackAndIsKept)
{
    int32_t odd = 0x123456;
    // The value is written before RunOptions creates the window, so the window meets it as a
    // setting stored earlier.
    qyr::logmodel::RegInteger(ProgramName, "Settings\\Colours", "Paper", odd, true);
    RunOptions([](TConfigForm& form) {
        EXPECT_EQ(form.PCCombo->currentText(), "Black");
        return int(qyr::ui::mrOk);
    });
    int32_t paper = 0;
    qyr::logmodel::RegInteger(ProgramName, "Settings\\Colours", "Paper", paper, false);
    // Black is just what the combo shows for a value it cannot match. As the combo was not
    // touched, OK writes the old number back and not the 0 of Black.
    EXPECT_EQ(paper, 0x123456);
}

TEST_F(TConfigFormTest, OkWithoutChangesWritesEveryValue)
{
    RunOptions([](TConfigForm&) { return int(qyr::ui::mrOk); });
    // The form is left untouched, so values still at their defaults have to be written too, the
    // card and printing ones included.
    for (const auto& [section, value] :
         std::vector<std::pair<const char*, const char*>>{{"Settings\\Colours", "Paper"},
                                                          {"Settings\\Colours", "Grid"},
                                                          {"Settings\\Colours", "Axis"},
                                                          {"Settings\\Colours", "AxisLabel"},
                                                          {"Settings\\Colours", "Lines"},
                                                          {"Settings", "FNS"},
                                                          {"Settings", "FRB"},
                                                          {"Card", "Mapping"},
                                                          {"Card", "Active"},
                                                          {"Settings\\Printing", "HeaderPos"},
                                                          {"Settings\\Printing", "HeaderLogo"},
                                                          {"Settings\\Printing", "HeaderDate"},
                                                          {"Settings\\Printing", "HeaderText"}})
        EXPECT_TRUE(qyr::logmodel::RegValueExists(ProgramName, section, value)) << section << value;
}

TEST_F(TConfigFormTest, OkHandsTheColoursToOpenGraphsAndCancelChangesNothing)
{
    window = std::make_unique<TVorn99Form>(folder.string(), nullptr);
    // The sub-window takes the graph as its child, so the graph is deleted with the window and the
    // pointer holds until TearDown.
    auto* graph = new RecordingGraph;
    window->WorkArea().addSubWindow(graph)->show();

    // Both runs make the same edits. If Cancel left the line swap behind, the second run would
    // move Green instead of Red and the line checks at the end would fail.
    auto change = [](TConfigForm& form) {
        form.PCCombo->setCurrentIndex(2); // Blue
        // Qt sends activated for a choice by the user, not for setCurrentIndex, so the test emits
        // it itself.
        emit form.PCCombo->activated(2);
        form.LineColours->setCurrentRow(0);
        form.DPBtn->click();
        form.CaptionText->setText("Team");
        form.PPLeft->click();
    };
    RunOptions([&](TConfigForm& form) {
        change(form);
        return int(qyr::ui::mrCancel);
    });
    EXPECT_TRUE(graph->received.empty());
    EXPECT_FALSE(qyr::logmodel::RegValueExists(ProgramName, "Settings\\Colours", "Paper"));
    EXPECT_EQ(window->Settings().paperColour, 0xFFFFFFu);

    RunOptions([&](TConfigForm& form) {
        change(form);
        return int(qyr::ui::mrOk);
    });
    // A size of 1 means one call for one OK. The graph was open during the cancelled run as well,
    // so that run added nothing.
    ASSERT_EQ(graph->received.size(), 1u);
    // Colours keep red in the low byte, so Blue is 0xFF0000 here and Red, now on the second line,
    // is 0x0000FF.
    EXPECT_EQ(graph->received[0].paper, 0xFF0000u);
    EXPECT_EQ(graph->received[0].lines[0].colour, 0x008000u);
    EXPECT_EQ(graph->received[0].lines[1].colour, 0x0000FFu);
    EXPECT_EQ(window->Settings().headerText, "Team");
    EXPECT_EQ(window->Settings().headerPos, 0);
}

TEST(TConfigForm, PreviewShowsPaperGridAndSilver)
{
    QImage image(120, 90, QImage::Format_RGB32);
    DrawPaperPreview(image, 0xFF0000 /* blue */, 0x0000FF /* red */);
    EXPECT_EQ(image.pixelColor(0 + 2, 2), QColor(0xC0, 0xC0, 0xC0)); // corner, inside the dots
    EXPECT_EQ(image.pixelColor(119 - 2, 89 - 2), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(image.pixelColor(60 + 7, 45 + 7), QColor(0, 0, 0xFF)); // paper near the centre
    // Inner 110 x 80 from (5, 5): quarter lines at x 32, 60, 87 and y 25, 45, 65.
    for (int x : {5 + 110 / 4, 5 + 110 / 2, 5 + 110 * 3 / 4})
        EXPECT_EQ(image.pixelColor(x, 30), QColor(0xFF, 0, 0)) << x;
    for (int y : {5 + 80 / 4, 5 + 80 / 2, 5 + 80 * 3 / 4})
        EXPECT_EQ(image.pixelColor(20, y), QColor(0xFF, 0, 0)) << y;
    EXPECT_EQ(image.pixelColor(5, 30), QColor(0xFF, 0, 0)); // outline in the grid colour
}
