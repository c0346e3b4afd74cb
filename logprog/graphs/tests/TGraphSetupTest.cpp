/*
 * Tests the graph setup dialog against in-memory data files. The fixture gives one file three
 * channels and three plots, and each test builds a dialog on them, changes it through its handlers
 * or widgets, and reads the outcome back from the plot lists, the number of plots and the dialog
 * result.
 */
#include "logprog/graphs/TGraphSetup.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include "common/components/tests/Screenshot.h"
#include "platform/os/MessageRecorder.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using test::AddConstant;
using test::FakeDataFiles;

class TGraphSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The channels go in as Throttle, Engine Speed, boost, so a list in order of adding
        // differs from a sorted one. A sort that minds case would put "boost" last instead of
        // first.
        own = files.AddInMemory(1000, "own.stf");
        throttle = AddConstant(files, own, "Throttle", 3, 100);
        rpm = AddConstant(files, own, "Engine Speed", 3, 100);
        boost = AddConstant(files, own, "boost", 3, 100);
        // One entry per plot. Channel -1 in the third matches no channel of the file, which is the
        // case of a plot without a choice.
        plots = {{{{own, rpm}}, {{own, throttle}}, {{own, -1}}}};
    }

    QStringList Items(QComboBox& combo)
    {
        QStringList items;
        for (int i = 0; i < combo.count(); ++i)
            items << combo.itemText(i);
        return items;
    }

    FakeDataFiles files;
    int32_t own = -1, throttle = -1, rpm = -1, boost = -1;
    PlotLists plots;
};

TEST_F(TGraphSetupTest, ChoicesAreTheSortedChannelsOnEachPlotsFirstEntry)
{
    TGraphSetup setup(files, own, plots, 2);
    EXPECT_EQ(setup.windowTitle(), "Graph Setup");
    EXPECT_EQ(setup.NumLines(), 2);
    EXPECT_TRUE(setup.findChild<QRadioButton*>("GraphLinesTwo")->isChecked());
    for (int p = 0; p < PlotCount; ++p) {
        // Sorted without regard to case.
        EXPECT_EQ(Items(*setup.Combo(p)), (QStringList{"boost", "Engine Speed", "Throttle"}));
    }
    EXPECT_EQ(setup.Combo(0)->currentText(), "Engine Speed");
    EXPECT_EQ(setup.Combo(1)->currentText(), "Throttle");
    // A missing channel shows no choice at all.
    EXPECT_EQ(setup.Combo(2)->currentIndex(), -1);
    EXPECT_EQ(setup.Combo(2)->currentText(), "");
    WriteScreenshot(setup, "TGraphSetup");
}

TEST_F(TGraphSetupTest, ChoosingPlotTwoOrThreeRaisesTheNumberOfPlots)
{
    TGraphSetup setup(files, own, plots, 1);
    // The argument is an index into the sorted list: 0 is boost, although that channel was added
    // last.
    setup.GChan1Change(0);
    EXPECT_EQ(setup.Plots()[0][0], (PlotEntry{own, boost}));
    EXPECT_EQ(setup.NumLines(), 1);
    setup.GChan2Change(0);
    EXPECT_EQ(setup.NumLines(), 2);
    setup.SetNumLines(3);
    setup.GChan2Change(1); // never lowers
    EXPECT_EQ(setup.NumLines(), 3);
    setup.SetNumLines(1);
    setup.GChan3Change(2);
    EXPECT_EQ(setup.NumLines(), 3);
    EXPECT_EQ(setup.Plots()[1][0], (PlotEntry{own, rpm}));
    EXPECT_EQ(setup.Plots()[2][0], (PlotEntry{own, throttle}));
}

TEST_F(TGraphSetupTest, ComboChoiceByTheUserRunsItsHandler)
{
    TGraphSetup setup(files, own, plots, 1);
    QComboBox* combo = setup.findChild<QComboBox*>("GChan3");
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(1);
    // Qt sends activated only for a choice by the user, not for setCurrentIndex, so the test has
    // to emit it.
    emit combo->activated(1);
    EXPECT_EQ(setup.Plots()[2][0], (PlotEntry{own, rpm}));
    EXPECT_EQ(setup.NumLines(), 3);
}

TEST_F(TGraphSetupTest, OkAndCancelCloseWithTheirResults)
{
    TGraphSetup ok(files, own, plots, 1);
    ok.findChild<QPushButton*>("Draw")->click();
    EXPECT_EQ(ok.result(), QDialog::Accepted);
    TGraphSetup cancel(files, own, plots, 1);
    cancel.findChild<QPushButton*>("Cancel")->click();
    EXPECT_EQ(cancel.result(), QDialog::Rejected);
}

TEST_F(TGraphSetupTest, FileWithoutChannelsRefusesOk)
{
    const int32_t empty = files.AddInMemory(1000, "empty.stf");
    os::MessageRecorder boxes;
    TGraphSetup setup(files, empty, {}, 1);
    for (int p = 0; p < PlotCount; ++p)
        EXPECT_EQ(setup.Combo(p)->count(), 0);
    // -1 is neither Accepted nor Rejected, so finding it again proves that DrawClick set no
    // result.
    setup.setResult(-1);
    setup.DrawClick();
    EXPECT_EQ(setup.result(), -1); // not closed
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "This data file has no channels to plot.");
    EXPECT_EQ(boxes.Boxes()[0].icon, os::MsgIcon::Error);
}

} // namespace
} // namespace qyr::graphs
