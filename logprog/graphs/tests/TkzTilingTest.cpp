/*
 * Tests the tiling choice, first as plain functions and then through the dialog that shows it. A
 * layout is a style, a side and a percentage; the functions make stored numbers valid, work out
 * which picture goes in which pane, and turn a dragged splitter back into a percentage. The dialog
 * tests expect the same pixel sizes from the real splitter.
 */
#include "logprog/graphs/TkzTiling.h"

#include "common/components/tests/Screenshot.h"

#include <QLabel>
#include <QRadioButton>
#include <QSplitter>

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

TEST(TilingLayout, StoredGarbageBecomesASoundLayout)
{
    const struct
    {
        int style, side, percent;
        int soundStyle, soundSide, soundPercent;
    } cases[] = {{7, 9, 150, 0, 0, 99}, {-1, -1, 0, 0, 0, 1}, {2, 3, 30, 2, 3, 30}};
    // A style or side out of range falls back to 0, while the percentage is clamped to 1..99.
    for (const auto& c : cases) {
        const TilingLayout layout = SoundTilingLayout(c.style, c.side, c.percent);
        EXPECT_EQ(layout.style, c.soundStyle) << c.style;
        EXPECT_EQ(layout.side, c.soundSide) << c.side;
        EXPECT_EQ(layout.percent, c.soundPercent) << c.percent;
    }
}

// The percentage belongs to picture 1, which sides 0 and 1 put in the second pane. Image1 then
// gets the rest: 280 x 70 / 100 = 196. On sides 2 and 3 it gets the share itself: 95 x 30 / 100 =
// 28, rounded down.
TEST(TilingLayout, PicturesFollowTheSideTable)
{
    // Box 285 x 100, splitter 5: usable 280 wide or 95 high.
    const struct
    {
        int side;
        bool vertical;
        int picture1, picture2, image1Size;
    } cases[] = {
        {0, false, 0, 1, 196}, {1, true, 0, 1, 66}, {2, false, 1, 0, 84}, {3, true, 1, 0, 28}};
    for (const auto& c : cases) {
        const TilingPictures p = LayoutTilingPictures({2, c.side, 30}, 285, 100);
        EXPECT_TRUE(p.sidesEnabled);
        EXPECT_EQ(p.vertical, c.vertical) << c.side;
        EXPECT_EQ(p.picture1, c.picture1) << c.side;
        EXPECT_EQ(p.picture2, c.picture2) << c.side;
        EXPECT_EQ(p.image1Size, c.image1Size) << c.side;
    }
    const TilingPictures own = LayoutTilingPictures({0, 1, 50}, 285, 100);
    EXPECT_FALSE(own.sidesEnabled);
    EXPECT_EQ(own.picture1, 0);
    EXPECT_EQ(own.picture2, -1);
    EXPECT_EQ(LayoutTilingPictures({1, 0, 50}, 285, 100).picture1, 1);
    // Dragged to the far edge, Image1 keeps its minimum.
    EXPECT_EQ(TilingPercentAfterDrag(0, 0, 285, 100), (280 - 25) * 100 / 280);
    // The minimum height is 20, not the 25 of the width.
    EXPECT_EQ(TilingPercentAfterDrag(3, 0, 285, 100), 20 * 100 / 95);
    EXPECT_EQ(TilingPercentAfterDrag(2, 140, 285, 100), 50);
}

TEST(TkzTiling, SetLayoutChecksTheSideAndShowsThePictures)
{
    TkzTiling dialog;
    // Shown first, so that the splitter is laid out and its sizes are real pixels.
    dialog.show();
    dialog.SetLayout(2, 3, 30);
    EXPECT_TRUE(dialog.Bottom->isChecked());
    EXPECT_TRUE(dialog.Bottom->isEnabled());
    EXPECT_EQ(dialog.Splitter1->orientation(), Qt::Vertical);
    EXPECT_EQ(dialog.Splitter1->sizes().value(0), 28) << "the server picture on top, 30%";
    EXPECT_TRUE(dialog.Image2->isVisibleTo(&dialog));

    dialog.SetLayout(0, 1, 50);
    EXPECT_TRUE(dialog.Top->isChecked());
    // With a single picture the side stays checked but cannot be changed.
    for (QRadioButton* side : {dialog.Top, dialog.Left, dialog.Right, dialog.Bottom})
        EXPECT_FALSE(side->isEnabled());
    EXPECT_FALSE(dialog.Image2->isVisibleTo(&dialog));

    dialog.SetLayout(7, 9, 150);
    EXPECT_TRUE(dialog.Style[0]->isChecked());
    EXPECT_TRUE(dialog.Left->isChecked());
    EXPECT_EQ(dialog.Layout().percent, 99);

    // Tiled, side left, 30%; a drag to the far edge leaves Image1 its 25 pixels.
    dialog.SetLayout(2, 0, 30);
    dialog.Style[2]->click();
    EXPECT_EQ(dialog.Splitter1->sizes().value(0), 196);
    WriteScreenshot(dialog, QStringLiteral("TkzTiling"));
    // QSplitter sends no splitterMoved for setSizes, so the handler is called by hand below.
    dialog.Splitter1->setSizes({0, 280});
    EXPECT_GE(dialog.Splitter1->sizes().value(0), 25);
    dialog.SplitterMoved(dialog.Splitter1->sizes().value(0));
    EXPECT_EQ(dialog.Layout().percent, (280 - dialog.Splitter1->sizes().value(0)) * 100 / 280);
}

} // namespace
} // namespace qyr::graphs
