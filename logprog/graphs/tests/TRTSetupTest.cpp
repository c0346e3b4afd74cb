/*
 * Checks the channel lists behind the real-time plots, and the dialog that edits them. A list is a
 * plain array with its count in front, changed through free functions that keep its limits; the
 * dialog holds one list per plot and shows the overlays of the plot selected. Tests load the
 * dialog through its setters, call Init, then act on the controls and read the lists back.
 */
#include "logprog/graphs/TRTSetup.h"

#include "common/components/tests/Screenshot.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

std::vector<std::string> ChannelNames(int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("Channel " + std::to_string(i));
    return names;
}

struct SetupFixture
{
    // Init comes after the setters, so the controls are filled from complete data. The graphLines
    // argument is an index: 2 means three plots.
    explicit SetupFixture(std::array<RTChannelList, RTPlotCount> lists, int graphLines = 2)
    {
        dialog.SetChannelNames(ChannelNames(16));
        dialog.SetLists(lists);
        dialog.SetGraphLines(graphLines);
        dialog.SetPlotWidth(10);
        dialog.Init();
    }
    TRTSetup dialog;
};

TEST(RTSetupModel, OverlaysStopAtElevenAndRefuseTheMainChannelAndDuplicates)
{
    RTChannelList list{1, 5};
    EXPECT_FALSE(RTAddOverlay(list, 5)) << "main channel";
    EXPECT_TRUE(RTAddOverlay(list, 2));
    EXPECT_FALSE(RTAddOverlay(list, 2)) << "duplicate";
    // Overlay 2 is already in, so channels 6 to 15 add ten more and make eleven. With the main
    // channel the count in list[0] becomes 12.
    for (int32_t c = 6; RTCanAddOverlay(list); ++c)
        EXPECT_TRUE(RTAddOverlay(list, c));
    EXPECT_EQ(RTOverlayCount(list), RTMaxOverlays);
    EXPECT_EQ(list[0], 12);
    EXPECT_FALSE(RTAddOverlay(list, 15));
    // Removing the first moves the later ones up.
    EXPECT_TRUE(RTRemoveOverlay(list, 0));
    EXPECT_EQ(list[2], 6);
    EXPECT_EQ(list[0], 11);
    // Ten overlays are left, at positions 0 to 9, so position 10 is refused.
    EXPECT_FALSE(RTRemoveOverlay(list, 10));
    // A count from outside beyond the list is read within it.
    RTChannelList garbage{99, 0};
    // The count 99 is cut to what fits behind the count element, RTListSize - 1 channels; less the
    // main channel, that leaves RTListSize - 2 overlays.
    EXPECT_EQ(RTOverlayCount(garbage), RTListSize - 2);
    EXPECT_FALSE(RTAddOverlay(garbage, 3));
}

TEST(TRTSetup, ElevenOverlaysDisableAvailableUntilOneIsRemoved)
{
    SetupFixture f({RTChannelList{1, 0}, RTChannelList{1, 1}, RTChannelList{1, 2}});
    TRTSetup& d = f.dialog;
    EXPECT_TRUE(d.GChan[2]->isEnabled());
    // Rows start at 0 and match channel numbers; row 0 is plot 1's main channel, so overlays start
    // at row 1.
    for (int row = 1; row <= RTMaxOverlays; ++row) {
        ASSERT_TRUE(d.OrgChan->isEnabled()) << row;
        d.OrgChanClick(row);
    }
    EXPECT_EQ(d.OvrChan->count(), RTMaxOverlays);
    EXPECT_FALSE(d.OrgChan->isEnabled());
    EXPECT_EQ(d.Lists()[0][0], 12);
    d.OvrChanClick(3);
    EXPECT_TRUE(d.OrgChan->isEnabled());
    EXPECT_EQ(d.OvrChan->count(), RTMaxOverlays - 1);
    // Row 3 held channel 4, after channels 1, 2 and 3; once it is removed, channel 5 moves up into
    // that row.
    EXPECT_EQ(d.OvrChan->item(3)->text(), "Channel 5");

    // The main channel adds nothing, nor does a duplicate.
    d.OrgChanClick(0);
    d.OrgChanClick(1);
    EXPECT_EQ(d.OvrChan->count(), RTMaxOverlays - 1);

    // Plot 2 shows its own overlays; the main channel choice follows GChan2.
    d.PlotNum[1]->click();
    EXPECT_EQ(d.OvrChan->count(), 0);
    d.OrgChanClick(7);
    // Plots count from 1 here but from 0 in Lists, so plot 2 is Lists()[1]. Its main channel
    // changes and overlay 7 keeps its place.
    d.GChanChange(2, 4);
    EXPECT_EQ(d.Lists()[1][1], 4);
    EXPECT_EQ(d.Lists()[1][2], 7);
    WriteScreenshot(d, QStringLiteral("TRTSetup"));
}

TEST(TRTSetup, OnePlotKeepsTheOtherPlotsListsAndBothButtonsAccept)
{
    const RTChannelList plot2{3, 1, 4, 5};
    const RTChannelList plot3{2, 2, 6};
    for (const char* button : {"Draw", "Save"}) {
        SetupFixture f({RTChannelList{1, 0}, plot2, plot3});
        TRTSetup& d = f.dialog;
        d.GraphLines[0]->click();
        EXPECT_FALSE(d.GChan[1]->isEnabled());
        EXPECT_FALSE(d.GChan[2]->isEnabled());
        d.PW->setValue(42);
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.findChild<QPushButton*>(QLatin1String(button))->click();
        EXPECT_EQ(accepted.count(), 1) << button;
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.GraphLinesIndex(), 0);
        EXPECT_EQ(d.Lists()[1], plot2);
        EXPECT_EQ(d.Lists()[2], plot3);
        EXPECT_EQ(d.PlotWidth(), 42);
    }
}

TEST(TRTSetup, PlotWidthSpinRefusesOutOfRange)
{
    SetupFixture f({RTChannelList{1, 0}, RTChannelList{1, 0}, RTChannelList{1, 0}});
    QSpinBox* pw = f.dialog.PW;
    EXPECT_EQ(pw->minimum(), 1);
    EXPECT_EQ(pw->maximum(), 600);
    for (const char* typed : {"0", "601"}) {
        pw->setValue(10);
        // Selecting the old 10 makes the typed digits replace it. A refused digit may leave a
        // shorter number, so the checks ask only for a value in range that is not the one typed.
        pw->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(pw, QLatin1String(typed));
        QTest::keyClick(pw, Qt::Key_Enter);
        EXPECT_GE(pw->value(), 1) << typed;
        EXPECT_LE(pw->value(), 600) << typed;
        EXPECT_NE(pw->value(), QString::fromLatin1(typed).toInt()) << typed;
    }
}

} // namespace
} // namespace qyr::graphs
