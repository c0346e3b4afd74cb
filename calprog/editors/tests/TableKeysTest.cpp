/*
 * Checks the decisions behind the table keys with plain values, no window or calibration needed.
 * TableKeyFor gets a key code, the modifiers and the facts of the selected cell, and its action
 * and signed step are compared with a table of cases. HeldMinusFor gets the next key and whether a
 * minus is already waiting, and its three answers are compared the same way. Each case passes its
 * whole input in the call, the held state included, so no row relies on an earlier one.
 */
#include "calprog/editors/TableKeys.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/HeldMinus.h"

#include <gtest/gtest.h>

using qyr::editors::TableKeyAction;
using qyr::editors::TableKeyFacts;
using qyr::editors::TableKeyFor;

namespace {

// Builds the facts for one cell of a six-column table, so column 5 is the last. In the cases below
// row 0 holds the values and row 2 the axis. With all three flags false the axis comes from
// neither a table nor an option, which is why a digit on row 2 is then consumed.
TableKeyFacts At(int row, int column, bool axisFromTable = false, bool start = false,
                 bool step = false)
{
    TableKeyFacts f;
    f.row = row;
    f.column = column;
    f.columns = 6;
    f.axisFromTable = axisFromTable;
    f.startFromOption = start;
    f.stepFromOption = step;
    return f;
}

} // namespace

TEST(TableKeys, EveryKeyOfTheTableDecides)
{
    using namespace qyr::editors;
    // Bits, so that one case can hold several modifiers: Alt | Shift is 5, and the masks in the
    // loop split it into separate flags again.
    enum Mods
    {
        None = 0,
        Shift = 1,
        Ctrl = 2,
        Alt = 4
    };
    // An axis made from options is editable by column: column 0 needs the start option, column 1
    // the step option. With only the start option, '5' opens the editor at column 0 and is
    // consumed at column 1.
    const struct
    {
        int code;
        int mods;
        TableKeyFacts at;
        TableKeyAction action;
        // The sign is the direction and Ctrl makes it ten, as in -10 for Ctrl with the pad's
        // minus; actions that step nothing expect 0.
        int step;
    } cases[] = {
        {'Z', None, At(0, 0), TableKeyAction::ToggleNarrow, 0},
        {VkSpace, None, At(2, 0), TableKeyAction::ToggleFollow, 0},
        {'F', None, At(0, 0), TableKeyAction::TickFineAdjust, 0},
        {'R', None, At(0, 0), TableKeyAction::UntickFineAdjust, 0},
        {'S', None, At(2, 1), TableKeyAction::ShowGraph, 0},
        {VkRight, Alt, At(0, 2), TableKeyAction::AltCopy, 1},
        {VkLeft, Alt, At(0, 2), TableKeyAction::AltCopy, -1},
        {VkRight, Alt | Shift, At(0, 2), TableKeyAction::Move, 0},
        {VkRight, None, At(0, 2), TableKeyAction::Move, 0},
        {VkRight, Alt, At(2, 2, true), TableKeyAction::AltCopy, 1},
        {VkRight, Alt, At(2, 5, true), TableKeyAction::Move, 0}, // the last column
        {VkLeft, Alt, At(2, 0, true), TableKeyAction::Move, 0},  // the first
        {VkRight, Alt, At(2, 2), TableKeyAction::Move, 0},       // a computed axis
        {VkDown, None, At(0, 1), TableKeyAction::ToAxisRow, 0},
        {VkDown, None, At(0, 1, true), TableKeyAction::Consume, 0},
        {VkUp, None, At(2, 1, true), TableKeyAction::ToValuesRow, 0},
        {VkUp, None, At(0, 1), TableKeyAction::Pass, 0},
        {'5', None, At(0, 1), TableKeyAction::OpenEditor, 0},
        {VkPad0 + 5, None, At(0, 1), TableKeyAction::OpenEditor, 0},
        {VkDelete, None, At(0, 1), TableKeyAction::OpenEditor, 0},
        {'5', None, At(2, 0, false, true, false), TableKeyAction::OpenEditor, 0},
        {'5', None, At(2, 1, false, true, false), TableKeyAction::Consume, 0},
        {'5', None, At(2, 1, false, false, true), TableKeyAction::OpenEditor, 0},
        {'5', None, At(2, 0), TableKeyAction::Consume, 0},
        {'5', None, At(2, 3, true), TableKeyAction::OpenEditor, 0},
        {VkPlus, None, At(0, 1), TableKeyAction::StepValues, 1},
        {VkSubtractPad, Ctrl, At(0, 1), TableKeyAction::StepValues, -10},
        {VkAddPad, Ctrl, At(2, 1), TableKeyAction::StepAxis, 10},
        {VkMinus, None, At(2, 1), TableKeyAction::StepAxis, -1},
        {0, None, At(0, 1), TableKeyAction::Pass, 0},
    };
    for (const auto& c : cases) {
        const auto d = TableKeyFor(c.code, c.mods & Shift, c.mods & Ctrl, c.mods & Alt, c.at);
        EXPECT_EQ(d.action, c.action)
            << c.code << " mods " << c.mods << " row " << c.at.row << " col " << c.at.column;
        EXPECT_EQ(d.step, c.step) << c.code;
    }
    // Left on the axis row leaves following the ECU.
    EXPECT_TRUE(TableKeyFor(VkLeft, false, false, false, At(2, 3)).untickFollow);
    // The same key on the values row must leave following alone.
    EXPECT_FALSE(TableKeyFor(VkLeft, false, false, false, At(0, 3)).untickFollow);
}

// A minus on a grid of cells waits for the next key: a digit makes it the value's sign, any
// other key (or none) a step; with Ctrl it steps at once, and a modifier pressed alone decides
// nothing.
TEST(HeldMinus, ADigitMakesItASignAnythingElseAStep)
{
    using namespace qyr::editors;
    // The first four fields are the input, the last three the expected answer. A repeated minus
    // sets two answers at once: the waiting one becomes a step and the new one takes its place.
    const struct
    {
        bool held;
        int code;
        bool ctrl;
        bool modifierOnly;
        bool stepHeld;
        bool hold;
        bool sign;
    } cases[] = {
        {false, VkMinus, false, false, false, true, false},
        {false, VkSubtractPad, false, false, false, true, false},
        {false, VkMinus, true, false, false, false, false}, // Ctrl: the key steps by ten itself
        {true, '5', false, false, false, false, true},
        {true, VkPad0 + 5, false, false, false, false, true},
        {true, VkMinus, false, false, true, true, false}, // a repeat: one step, the next held
        {true, VkMinus, true, false, true, false, false},
        {true, VkRight, false, false, true, false, false},
        {true, VkPlus, false, false, true, false, false},
        {true, 0, false, true, false, false, false}, // Shift on its way to a digit
        {true, '5', true, false, true, false, false},
        {false, '5', false, false, false, false, false},
        {false, VkRight, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const HeldMinus d = HeldMinusFor(c.held, c.code, c.ctrl, c.modifierOnly);
        EXPECT_EQ(d.stepHeld, c.stepHeld) << c.held << " " << c.code << " " << c.ctrl;
        EXPECT_EQ(d.hold, c.hold) << c.held << " " << c.code << " " << c.ctrl;
        EXPECT_EQ(d.sign, c.sign) << c.held << " " << c.code << " " << c.ctrl;
    }
}
