/*
 * Checks the pop-up menus that AddEditActions builds, the ticking of one value view, and the
 * reading of a typed number by CommitTypedValue. A menu is flattened to text by Items and compared
 * whole. A typed number goes into a TVEdit inside a window, and the message of a refusal is caught
 * by a MessageRecorder instead of waiting for a click. The last test installs its own message
 * handler, because it has to destroy the window while the message is up.
 */
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/editors/EditorForms.h"
#include "calprog/editors/TypedValue.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/os/MessageRecorder.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

using namespace qyr::editors;

namespace {

// The pop-up as "name caption" lines, a separator as "-name".
std::string Items(const QMenu& menu)
{
    // Every action ends its own line, so a missing, extra or moved item changes the text. A hidden
    // separator called FuelViewBreak, for example, gives "-FuelViewBreak (hidden)".
    std::string items;
    for (const QAction* a : menu.actions()) {
        items += a->isSeparator() ? "-" + a->objectName().toStdString()
                                  : a->objectName().toStdString() + " " + a->text().toStdString();
        // This reads the action's own visible flag, so the menu need not be opened first.
        items += a->isVisible() ? "\n" : " (hidden)\n";
    }
    return items;
}

// The comparison is exact, down to the mnemonic ampersands and the case of letters. The kinds
// really differ there: the map table has "Calculate Ro&ws" where the map graph has "Calculate
// ro&ws", so the shared parts below can't be stretched over those lines.
TEST(EditorForms, EachKindOfPopupHasItsItemsInOrder)
{
    const std::string edits = "Change1 C&hange\nFunction1 &Function\nSetvalue1 &Set value\n"
                              "Percentchange1 P&ercent change\n";
    // Both map menus end with these items, and all of them must be hidden when the menu has just
    // been built. The plain table's menu has none of them.
    const std::string fuel =
        "-FuelViewBreak (hidden)\nViewRaw View raw (hidden)\n"
        "ViewPulseWidth View pulse width (hidden)\nViewDutyCycle View duty cycle (hidden)\n"
        "-OptViewBreak (hidden)\nRescaleFuelMap Rescale fuel map (hidden)\n"
        "OptimiseFuelMap Optimise fuel map (hidden)\n"
        "Injectors Change injectors/pressure (hidden)\n";
    const struct
    {
        EditMenuKind kind;
        std::string items;
    } cases[] = {
        {EditMenuKind::MapTable,
         "Copy &Copy\nPaste &Paste\nViewSessionChanges1 View Session Changes\n"
         "Calculate1 Ca&lculate\nCalculateRows Calculate Ro&ws\n"
         "CalculateColumns Calculate Colu&mns\n" +
             edits + "Resetstates1 &Reset selected states\nResetAllStates1 Reset &All states\n" +
             fuel},
        {EditMenuKind::MapGraph,
         "Copy &Copy\nPaste &Paste\n-N1\nCalculate1 Ca&lculate\n"
         "Calculaterows1 Calculate ro&ws\nCalculatecolumns1 Calculate colu&mns\n" +
             edits +
             "-M2\nResetstates1 &Reset selected states\n"
             "ResetAllStates1 Reset &All states\n" +
             fuel},
        {EditMenuKind::Table, "Copy &Copy\nPaste &Paste\n-N1\nCalculate1 Ca&lculate\n" + edits +
                                  "-N2\nResetstates1 &Reset selected states\n"
                                  "ResetAllStates1 Reset &All States\n"},
    };
    for (const auto& c : cases) {
        QMenu menu;
        const EditActions a = AddEditActions(menu, c.kind);
        EXPECT_EQ(Items(menu), c.items) << int(c.kind);
        // The pointer is tested before it is used, since the other two kinds must leave it null or
        // at least not checkable; both count as false here.
        EXPECT_EQ(a.viewSessionChanges && a.viewSessionChanges->isCheckable(),
                  c.kind == EditMenuKind::MapTable);
        // For a plain table viewRaw stays null, so code that handles all three kinds has to test
        // it before use.
        EXPECT_EQ(a.viewRaw != nullptr, c.kind != EditMenuKind::Table);
    }
}

TEST(EditorForms, TheEnginesValueViewIsTheOneTickedView)
{
    QMenu menu;
    const EditActions a = AddEditActions(menu, EditMenuKind::MapGraph);
    // Each step moves to a different view and the last one returns to the first, so a tick left
    // over from the step before would show up.
    for (int view : {2, 0, 1, 2}) {
        TickValueView(a.viewRaw, a.viewPulseWidth, a.viewDutyCycle, view);
        EXPECT_EQ(a.viewRaw->isChecked(), view == 0) << view;
        EXPECT_EQ(a.viewPulseWidth->isChecked(), view == 1) << view;
        EXPECT_EQ(a.viewDutyCycle->isChecked(), view == 2) << view;
    }
}

TEST(EditorForms, ATypedValueIsReadByTheBoxsRulesAndAnUnreadableOneKeptWithAMessage)
{
    // The box is a child of the window and is freed with it, so it needs no delete of its own.
    QWidget window;
    auto* box = new qyr::components::TVEdit(&window);
    box->SetEditType(qyr::components::etFloat);
    box->SetMin(0);
    box->SetMax(50);
    box->SetImposeLimits(true);
    window.show();
    // The recorder keeps adding to one list, which is why the expected count goes from 1 to 3
    // through the test. The size is asserted before a box is indexed, so a missing message ends
    // the test instead of reading past the list.
    qyr::os::MessageRecorder boxes;

    box->setText("42.5");
    EXPECT_EQ(CommitTypedValue(*box), 42.5);
    EXPECT_TRUE(boxes.Boxes().empty());

    // Beyond the box's limits: the limit is not the number typed, so nothing is taken.
    box->setText("72.5");
    EXPECT_EQ(CommitTypedValue(*box), std::nullopt);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "72.5 is out of range: the box takes 0 to 50. Nothing was written.");

    // setText bypasses the keyboard, so a lone minus sign gets in as half-typed text. It is quoted
    // back in the message, while an empty box has wording of its own.
    box->setText("-");
    EXPECT_EQ(CommitTypedValue(*box), std::nullopt);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "\"-\" is no number: type a number from 0 to 50, with a "
                                     "point (.) before any decimals. Nothing was written.");
    box->setText("");
    EXPECT_EQ(CommitTypedValue(*box), std::nullopt);
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].text, "The box is empty: type a number from 0 to 50, with a point "
                                     "(.) before any decimals. Nothing was written.");
}

// A hexadecimal number typed or pasted into a decimal box is refused with the reason, never read
// as another number ("0x10" losing its x would be 010, ten); in a hexadecimal box it is read as
// hexadecimal. The decimal look-alikes are taken as typed.
TEST(CommitTypedValue, HexIsReadAsHexOrRefusedNeverAsAnotherNumber)
{
    using namespace qyr::components;
    const std::string hex =
        "Decimal numbers only: a hexadecimal number cannot be typed here; type it in "
        "decimal.";
    const std::string letter = "Decimal numbers only: a letter cannot be typed here.";
    const std::string digits = "Hexadecimal digits only: type them without 0x.";
    // Not looked for in the message: this value marks the cases whose message says "is no number"
    // and names the form required.
    const std::string invalid = "Invalid value";
    const std::string space = "Numbers only: a space cannot be typed here.";
    // Typed, what the box said goes with " Nothing was written."; pasted, the text stays whole
    // and the reason is the one a text that reads as no number of the box gets.
    struct Outcome
    {
        // Empty when the entry must be refused; then why holds the reason. With a number here, why
        // stays empty and no message may appear.
        std::optional<double> taken;
        std::string why;
    };
    // The two ways of entry can differ for one text. "1e1" typed into a float box stops at the
    // letter, but pasted it reads as 10. " 0x1.8p1" typed stops at the space, while pasted it is
    // refused as hexadecimal. "010" is ten in a decimal box, never octal eight.
    const struct
    {
        TEditType type;
        // Whether a hexadecimal box takes a leading 0x: with it "0x10" is 16, without it the same
        // text is refused, though "10" is still 16.
        bool prefix;
        const char* text;
        Outcome typed;
        Outcome pasted;
    } cases[] = {
        {etInteger, false, "0x10", {std::nullopt, hex}, {std::nullopt, hex}},
        {etInteger, false, "0X1F", {std::nullopt, hex}, {std::nullopt, hex}},
        {etInteger, false, "-0x10", {std::nullopt, hex}, {std::nullopt, hex}},
        {etInteger, false, "1F", {std::nullopt, letter}, {std::nullopt, invalid}},
        {etInteger, false, "10h", {std::nullopt, letter}, {std::nullopt, invalid}},
        {etFloat, false, "0x10", {std::nullopt, hex}, {std::nullopt, hex}},
        {etFloat, false, " 0x1.8p1", {std::nullopt, space}, {std::nullopt, hex}},
        {etFloat, false, "1e1", {std::nullopt, letter}, {10, ""}},
        {etInteger, false, "010", {10, ""}, {10, ""}},
        {etInteger, false, "10", {10, ""}, {10, ""}},
        {etInteger, false, "16", {16, ""}, {16, ""}},
        {etFloat, false, "010", {10, ""}, {10, ""}},
        {etFloat, false, "16.5", {16.5, ""}, {16.5, ""}},
        {etHex, true, "0x10", {16, ""}, {16, ""}},
        {etHex, true, "0X1F", {31, ""}, {31, ""}},
        {etHex, false, "10", {16, ""}, {16, ""}},
        {etHex, false, "1F", {31, ""}, {31, ""}},
        {etHex, false, "0x10", {std::nullopt, digits}, {std::nullopt, invalid}},
    };
    for (const auto& c : cases) {
        for (const bool pasted : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (pasted ? " pasted" : " typed"));
            const Outcome& expected = pasted ? c.pasted : c.typed;
            QWidget window;
            auto* box = new TVEdit(&window);
            box->SetHexDigits(4);
            box->SetHexPrefix(c.prefix);
            box->SetEditType(c.type);
            box->SetKeepsTypedText(true); // read as typed by its window
            // insert() adds to what the box already holds, so it has to start empty.
            box->clear();
            window.show();
            // A new recorder for each pass, so the count of one below covers this entry alone.
            qyr::os::MessageRecorder boxes;
            // insert() sends no key events, so a check made on keystrokes never sees this text; it
            // has to be judged when the value is read.
            if (pasted)
                box->insert(c.text); // as the clipboard's text goes in
            else
                QTest::keyClicks(box, c.text);
            EXPECT_EQ(CommitTypedValue(*box), expected.taken);
            if (expected.taken) {
                EXPECT_TRUE(boxes.Texts().empty());
                // The rest of the pass concerns refusals: their message and the text left in the
                // box.
                continue;
            }
            ASSERT_EQ(boxes.Texts().size(), 1u);
            // Named with the text as typed, the refused part included, and the form required.
            const std::string form =
                c.type == etHex ? "a hexadecimal number (digits 0-9 and A-F)" : "a whole number";
            // Pasting "1F" into an integer box gives "is no number: type a whole number."; typing
            // it gives "cannot be taken:" and the letter reason. No float case here uses the first
            // wording, so form has no text for one.
            EXPECT_EQ(boxes.Texts()[0],
                      "\"" + std::string(c.text) + "\"" +
                          (expected.why == invalid ? " is no number: type " + form + "."
                                                   : " cannot be taken: " + expected.why) +
                          " Nothing was written.");
            // The box is left as the user left it: never a part of the entry ("0" of "0x10").
            EXPECT_EQ(box->text().toStdString(), c.text);
        }
    }
}

TEST(EditorForms, ABoxThatWentWithItsWindowDuringTheMessageIsLeftAlone)
{
    // On the heap because the handler below deletes it. The box goes with it as its child, so
    // CommitTypedValue must not touch the box once the message returns, and nothing after the call
    // may use it either.
    auto* window = new QWidget;
    auto* box = new qyr::components::TVEdit(window);
    box->setText("-");
    const qyr::os::MessageHandler previous =
        qyr::os::SetMessageHandler([&](const qyr::os::MessageBoxRequest& request) {
            delete window;
            return qyr::os::FirstButton(request.buttons);
        });
    EXPECT_EQ(CommitTypedValue(*box), std::nullopt);
    // The handler refers to a local of this test, so the previous one has to be back before the
    // test ends.
    qyr::os::SetMessageHandler(previous);
}

} // namespace
