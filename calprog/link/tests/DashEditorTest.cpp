// The dash editor's decisions, without a window.
#include "calprog/link/DashEditor.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/Views.h"

#include "calprog/link/tests/DashTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qyr::link;

// In the 100 x 50 image 9 still grabs left or top and 10 does not; 91 grabs right and 90 does not,
// 41 grabs bottom and 40 does not. Opposite corners share a cursor.
TEST(DashEditor, EdgesAndCursorsFollowTheMouseInsideTheImage)
{
    const struct
    {
        int x, y;
        DashEdges edges;
        DashCursor cursor;
    } cases[] = {
        {9, 9, {.top = true, .left = true}, DashCursor::SizeNwse},
        {10, 10, {}, DashCursor::Default},
        {91, 41, {.bottom = true, .right = true}, DashCursor::SizeNwse},
        {90, 40, {}, DashCursor::Default},
        {95, 0, {.top = true, .right = true}, DashCursor::SizeNesw},
        {0, 45, {.bottom = true, .left = true}, DashCursor::SizeNesw},
        {50, 5, {.top = true}, DashCursor::SizeVertical},
        {50, 49, {.bottom = true}, DashCursor::SizeVertical},
        {3, 25, {.left = true}, DashCursor::SizeHorizontal},
        {99, 25, {.right = true}, DashCursor::SizeHorizontal},
    };
    for (const auto& c : cases) {
        const DashEdges e = EdgesAt(c.x, c.y, 100, 50);
        EXPECT_EQ(e, c.edges) << c.x << "," << c.y;
        EXPECT_EQ(CursorFor(e), c.cursor) << c.x << "," << c.y;
    }
}

TEST(DashEditor, EdgeDragsNeverMakeAnElement20PixelsOrLess)
{
    DashElementRecord r;
    r.x = 10, r.y = 10, r.width = 100, r.height = 100;
    // The top edge pulled down step by step stops at 21 pixels.
    for (int y = 5; y < 200; y += 7)
        DragElement(r, {.top = true}, 0, y % (r.height + 1), 0, 0);
    // The modulo keeps the mouse between 0 and the current height as the element shrinks. The
    // steps are coarse, so the height may come to rest above 21.
    EXPECT_GE(r.height, 21);
    // A top drag has to add to y what it takes off the height: 10 + 100 = 110 before and after.
    EXPECT_EQ(r.y + r.height, 110) << "the bottom stays where it was";

    DashElementRecord b;
    b.width = 100, b.height = 100;
    // The mouse position is the new size here. 20 is refused outright: the old 100 stays and is
    // not clamped to 21.
    DragElement(b, {.bottom = true, .right = true}, 20, 20, 0, 0);
    EXPECT_EQ(b.width, 100);
    EXPECT_EQ(b.height, 100);
    DragElement(b, {.bottom = true, .right = true}, 21, 150, 0, 0);
    EXPECT_EQ(b.width, 21);
    EXPECT_EQ(b.height, 150);
    // Moving the left edge in by 1 would leave 20, so the width does not change.
    DragElement(b, {.left = true}, 1, 0, 0, 0);
    EXPECT_EQ(b.width, 21) << "a left edge stops at 21 too";

    // Without an edge the element moves by the mouse's way from the press.
    DashElementRecord m;
    m.x = 50, m.y = 60, m.width = 80, m.height = 40;
    // The last two numbers are the press point. From (20, 20) to (30, 25) is 10 right and 5 down,
    // so (50, 60) becomes (60, 65).
    DragElement(m, {}, 30, 25, 20, 20);
    EXPECT_EQ(m.x, 60);
    EXPECT_EQ(m.y, 65);
    EXPECT_EQ(m.width, 80);
}

TEST(DashEditor, PlacingNeedsAToolAndDeletingTakesEverySelected)
{
    TDispList list;
    EXPECT_FALSE(PlaceElement(list, 0, 10, 10));
    EXPECT_EQ(list.Count(), 0);
    ASSERT_TRUE(PlaceElement(list, Value, 10, 20));
    ASSERT_TRUE(PlaceElement(list, BarTacho, 30, 40));
    EXPECT_FALSE(list.Element(0)->selected);
    EXPECT_TRUE(list.Element(1)->selected);
    EXPECT_EQ(list.Element(1)->fields.x, 30);
    EXPECT_EQ(list.Element(1)->fields.width, 250);
    ASSERT_TRUE(PlaceElement(list, Label, 0, 0));
    // Placing selects the new element and deselects the others. Selecting the first again leaves 0
    // and 2 selected with an unselected one between, so the deletion has to cope with indices that
    // shift.
    list.Element(0)->selected = true;
    EXPECT_EQ(DeleteSelected(list), 2);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Element(0)->fields.type, BarTacho);

    while (list.Count() < MaxDashElements)
        list.Add(DefaultDashElement(Label));
    EXPECT_FALSE(PlaceElement(list, Label, 0, 0)) << "the list is full";
}

TEST(DashEditor, PropertyChecksRunInOrderAndRefuseWhatCannotBeDrawn)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row gives the first complaint its numbers must raise. Blocks are (max - min) / size: 10
    // / 5 is 2, too few, and 10 / 0.05 is 200, too many for bars but not for a round dial. A tick
    // of -2 is invalid although it is a whole multiple of 1. For LimitMarks the block size is the
    // number of boxes, up to 20, and the minimum is the offset.
    const struct
    {
        int32_t type;
        float max, min, block, tick;
        const char* message; // null: accepted
    } cases[] = {
        {SquareBarVertical, 10, 0, 1, 1, nullptr},
        {SquareBarVertical, 0, 0, 1, 1, "Block maximum must be greater than block miniumum"},
        {SquareBarVertical, 10, 0, 0, 1, "Invalid block size"},
        {SquareBarVertical, 10, 0, 5, 1,
         "Must have more than 2 blocks -- increase the block maximum"},
        {SquareBarVertical, 10, 0, 0.05f, 1, "Too many blocks -- increase the block size"},
        {BarTacho, 10, 0, 0.05f, 1, "Too many blocks -- increase the block size"},
        {CircularTacho, 10, 0, 0.05f, 1, nullptr},
        {BarTacho, 10, 0, 1, 2.5f, "Tick size must be integer scalar of block size"},
        {CircularTacho, 10, 0, 1, 0, "Invalid tick size"},
        {BarTacho, 10, 0, 1, -2, "Invalid tick size"},
        {BarTacho, 10, 0, 1, 3, nullptr},
        {Value, 10, 0, 1, 2.5f, nullptr},
        // Beyond what the drawing lays out.
        {CircularTacho, 100000, 0, 0.5f, 1, "Too many blocks -- increase the block size"},
        {CircularTacho, 100, 0, 5, 0.005f, "Tick size must be integer scalar of block size"},
        {CircularTacho, 200, 0, 2, 0.01f, "Tick size must be integer scalar of block size"},
        {CircularTacho, 10, 0, 1, 0.00005f, "Too many blocks -- increase the block size"},
        {SquareBarVertical, inf, 0, 1, 1, "Invalid block size"},
        {SquareBarVertical, 10, 0, nan, 1, "Invalid block size"},
        {BarTacho, 10, 0, 1, inf, "Invalid block size"},
        {LimitMarks, 0, 5, 20, 0, nullptr},
        {LimitMarks, 0, 5, 21, 0, "Limit box has maximum of 20 blocks"},
        {LimitMarks, 0, 0, 5, 0, "Block offset must be positive"},
        {LimitMarks, inf, 5, 5, 0, "Invalid block size"},
    };
    for (const auto& c : cases) {
        // The type's defaults fill the fields outside the table, so a row differs from an ordinary
        // new element in these four numbers alone.
        DashElementRecord r = DefaultDashElement(DashElementType(c.type));
        r.blockMax = c.max, r.blockMin = c.min, r.blockSize = c.block, r.tickSize = c.tick;
        const auto message = CheckDashElement(r);
        const std::string where = std::to_string(c.type) + " " + std::to_string(c.max) + " " +
                                  std::to_string(c.block) + " " + std::to_string(c.tick);
        if (!c.message) {
            // The macro evaluates what is streamed into it only on failure, so the empty message
            // of an accepted record is not dereferenced.
            EXPECT_FALSE(message) << where << ": " << *message;
            // What passes draws its scale, not a bare frame.
            TDisplay d(r);
            EXPECT_TRUE(HasDrawableScale(d.Face(DashBlack))) << where;
        } else {
            EXPECT_EQ(message.value_or(""), c.message) << where;
        }
    }
}

TEST(DashEditor, FieldTextsFollowTheDialogsRules)
{
    EXPECT_EQ(EditedTitle(std::string(60, 'a')), std::string(60, 'a'));
    // One character too many cuts the title to 59, not to 60.
    EXPECT_EQ(EditedTitle(std::string(61, 'b')), std::string(59, 'b'));

    EXPECT_EQ(ParseDashNumber(" 2.5 "), 2.5);
    EXPECT_EQ(ParseDashNumber("-1e2"), -100);
    // The whole text has to be a plain decimal number; strtod alone would also take the hex, inf
    // and nan forms.
    for (const char* bad : {"abc", "", "1,5", "0x10", "inf", "nan", "2.5x"})
        EXPECT_FALSE(ParseDashNumber(bad)) << bad;
    EXPECT_EQ(DashNumberText(0.05f), "0.05");

    // The flag tells the upper limit from the lower. An empty field means no limit, and the way
    // back gives an empty text only when the sign fits the side.
    EXPECT_EQ(ParseDashLimit("", true), NoLimit);
    EXPECT_EQ(ParseDashLimit("", false), -NoLimit);
    EXPECT_EQ(DashLimitText(NoLimit, true), "");
    EXPECT_EQ(DashLimitText(-NoLimit, false), "");
    EXPECT_EQ(DashLimitText(NoLimit, false), "2.147484e+09");

    EXPECT_EQ(LimitFontSize(3), 8);
    EXPECT_EQ(LimitFontSize(1000), 100);
    EXPECT_EQ(LimitFontSize(40), 40);

    auto ini = dashtest::Definition(3);
    qyr::model::ParamConst<qyr::model::Stdcom> twin;
    twin.Com.Name = "P0";
    // The names are now P0, P1, P0, so a search that stops at the first match would answer 0.
    ini->SetParam(2, std::make_unique<qyr::model::Param<qyr::model::Stdcom>>(twin));
    EXPECT_EQ(ParamIndexByName(ini.get(), "P0"), 2) << "the last of equal names";
    EXPECT_EQ(ParamIndexByName(ini.get(), "none"), -1);
    EXPECT_EQ(SortedParamNames(ini.get()), (std::vector<std::string>{"P0", "P0", "P1"}));

    EXPECT_EQ(NeedleColour(StoredNeedleFill(0x123456, DashGreen), DashGreen), 0x123456);
}

namespace {

struct FakeDashWindow : qyr::model::DashWindow
{
    FakeDashWindow(const qyr::model::Ini<qyr::model::Stdcom>* d, std::string n)
        : definition(d), name(std::move(n)), entry(qyr::model::DashForms(), this)
    {}
    const qyr::model::Ini<qyr::model::Stdcom>* Definition() const override { return definition; }
    void Close() override {}
    std::string DashName() const override { return name; }
    void Reload() override { ++reloads; }

    const qyr::model::Ini<qyr::model::Stdcom>* definition;
    std::string name;
    int reloads = 0;
    // Declared last, so the window is registered after its definition and name are set, and the
    // entry is destroyed before them.
    qyr::model::ViewRegistration<qyr::model::DashWindow> entry;
};

} // namespace

TEST(DashEditor, ASaveReloadsOnlyTheWindowsOfThatFileAndDefinition)
{
    auto mine = dashtest::Definition();
    auto other = dashtest::Definition();
    // The second window differs from the save in its path, the third in its definition. Both
    // definitions come from the same call, so the object itself has to tell them apart, not its
    // content.
    FakeDashWindow same(mine.get(), "/d/a.DASHTEST.01.02.dsh");
    FakeDashWindow otherFile(mine.get(), "/d/b.DASHTEST.01.02.dsh");
    FakeDashWindow otherDefinition(other.get(), "/d/a.DASHTEST.01.02.dsh");
    const std::string saved = "/d/a.DASHTEST.01.02.dsh";
    EXPECT_EQ(DashWindowsToReload(mine.get(), mine.get(), true, saved),
              std::vector<qyr::model::DashWindow*>{&same});
    EXPECT_TRUE(DashWindowsToReload(mine.get(), mine.get(), false, saved).empty())
        << "no calibration loaded";
    // A window with this path and the other definition is open, yet nothing is returned while the
    // first two arguments differ.
    EXPECT_TRUE(DashWindowsToReload(mine.get(), other.get(), true, saved).empty())
        << "not the current definition";
}
