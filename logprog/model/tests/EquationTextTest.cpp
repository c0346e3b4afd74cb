/*
 * Exercises the equation editor model through its public calls: a test builds an EquationText from
 * a list of elements, moves the cursor, edits, then compares text, elements and caret. The cursor
 * is held as an element index, a side flag and, within constants, a character position, while the
 * caret is the matching offset in the joined text. After many of the edits a shared helper checks
 * that text and spans still agree with the element list. The last tests cover the function table,
 * number conversion and copying an edited row back.
 */
#include "logprog/model/EquationText.h"

#include "logprog/model/MathsEquation.h"
#include "logprog/model/Vorn99Procs.h"

#include <gtest/gtest.h>

namespace qyr::logmodel {
namespace {

using Items = std::vector<TMathsItems>;
namespace token = MathsToken;

TMathsItems Constant(const std::string& text)
{
    // Holds only typed text and leaves the numeric value at zero, as a constant stands before
    // ConvertConstants has run; MakeConstant starts from a number instead.
    return {TMathsItems::ConstantKind, 0, 0, text};
}

// The element texts, for compact comparisons.
std::vector<std::string> Texts(const EquationText& e)
{
    std::vector<std::string> texts;
    for (const auto& item : e.Elements())
        texts.push_back(ElementText(item));
    return texts;
}

// The spans always match a rebuild from the elements.
void ExpectConsistent(const EquationText& e)
{
    EquationText rebuilt(e.Elements());
    EXPECT_EQ(e.Text(), rebuilt.Text());
    // The size check must stop the helper, since the loop indexes both span lists with one
    // counter. ASSERT returns from this function only, so the calling test carries on.
    ASSERT_EQ(e.Spans().size(), rebuilt.Spans().size());
    for (size_t i = 0; i < e.Spans().size(); ++i) {
        EXPECT_EQ(e.Spans()[i].start, rebuilt.Spans()[i].start) << i;
        EXPECT_EQ(e.Spans()[i].length, rebuilt.Spans()[i].length) << i;
    }
    // Only the bounds of the caret are checked here; a test that cares about the exact offset must
    // compare it itself.
    EXPECT_GE(e.Caret(), 0);
    EXPECT_LE(e.Caret(), static_cast<int>(e.Text().size()));
}

TEST(EquationText, TypingDigitsBuildsOneConstant)
{
    EquationText e;
    for (char c : std::string("12.5"))
        EXPECT_TRUE(e.TypeChar(c));
    // Four accepted characters must merge into one element rather than four, which puts the caret
    // at offset 4.
    EXPECT_EQ(Texts(e), (std::vector<std::string>{"12.5"}));
    EXPECT_EQ(e.Elements()[0].Kind, TMathsItems::ConstantKind);
    EXPECT_EQ(e.Caret(), 4);
    EXPECT_FALSE(e.TypeChar('x'));
    ExpectConsistent(e);
}

TEST(EquationText, InsertingFollowsTheCursorAndRefusesInsideAConstant)
{
    EquationText inside(Items{Constant("123")});
    // Offset 1 lies between "1" and "2", so an insertion there would have to split the number.
    inside.ClickAt(1);
    EXPECT_FALSE(inside.InsertToken(token::Plus));
    EXPECT_FALSE(inside.InsertInput("Speed"));
    EXPECT_EQ(inside.Text(), "123");

    EquationText atEnd(Items{Constant("123")});
    atEnd.End();
    EXPECT_TRUE(atEnd.InsertToken(token::Plus));
    EXPECT_EQ(atEnd.Text(), "123+ ");
    // The caret moves past the new token: three digits plus the two characters of "+ " give 5.
    EXPECT_EQ(atEnd.Caret(), 5);
    ExpectConsistent(atEnd);

    // Left of an element the new one goes before it and the cursor stays left of it.
    EquationText before(Items{TMathsItems::MakeInput("A")});
    before.Home();
    EXPECT_TRUE(before.InsertToken(token::Minus));
    EXPECT_EQ(before.Text(), "- A");
    // The new token takes index 0 and pushes the input to index 1, so the cursor still refers to
    // the same input, now starting at offset 2.
    EXPECT_EQ(before.Current(), 1);
    EXPECT_FALSE(before.RightSide());
    EXPECT_EQ(before.Caret(), 2);
    ExpectConsistent(before);
}

TEST(EquationText, DigitRightOfATokenGoesInFrontOfTheFollowingConstant)
{
    EquationText e(
        Items{TMathsItems::MakeInput("A"), TMathsItems::MakeToken(token::Plus), Constant("5")});
    // "A" covers offset 0 and "+ " covers 1 to 3, so offset 2 is the token's midpoint and counts
    // as its right half.
    e.ClickAt(2); // right half of "+ "
    EXPECT_EQ(e.Current(), 1);
    EXPECT_TRUE(e.RightSide());
    e.TypeChar('7');
    EXPECT_EQ(Texts(e), (std::vector<std::string>{"A", "+ ", "75"}));
    // The digit joins the existing "5" instead of forming a second constant, and the caret sits
    // after the "7": 1 + 2 + 1 = 4.
    EXPECT_EQ(e.Caret(), 4);
    ExpectConsistent(e);
}

TEST(EquationText, DeleteAndBackspace)
{
    const Items abc{TMathsItems::MakeInput("A"), TMathsItems::MakeToken(token::Plus),
                    TMathsItems::MakeInput("B")};
    EquationText first(abc);
    first.Home();
    // Nothing lies left of the caret, so the equation must stay unchanged.
    first.Backspace();
    EXPECT_EQ(first.Text(), "A+ B");

    EquationText last(abc);
    last.End();
    // With the caret behind the last element, Delete still removes that element, here "B", and the
    // caret falls back to 3.
    last.Delete();
    EXPECT_EQ(Texts(last), (std::vector<std::string>{"A", "+ "}));
    EXPECT_EQ(last.Caret(), 3);
    ExpectConsistent(last);

    // Inside a constant one character goes; an emptied constant goes as a whole.
    EquationText constant(Items{Constant("42"), TMathsItems::MakeToken(token::Times)});
    constant.Home();
    constant.Delete();
    EXPECT_EQ(constant.Text(), "2* ");
    constant.Delete();
    EXPECT_EQ(Texts(constant), (std::vector<std::string>{"* "}));
    EXPECT_EQ(constant.Caret(), 0);
    ExpectConsistent(constant);

    // Backspace takes what is left of the caret.
    EquationText back(Items{Constant("12"), TMathsItems::MakeToken(token::Minus)});
    back.End();
    // The token goes as a whole, both characters at once, which leaves the cursor at the end of
    // "12" so that the next Backspace takes just the "2".
    back.Backspace();
    EXPECT_EQ(back.Text(), "12");
    back.Backspace();
    EXPECT_EQ(back.Text(), "1");
    ExpectConsistent(back);

    EquationText empty;
    empty.Delete();
    empty.Backspace();
    EXPECT_TRUE(empty.Elements().empty());
}

TEST(EquationText, ArrowsStepElementsAndCharactersOfConstants)
{
    // "SIN " "12" "+ "
    EquationText e(Items{TMathsItems::MakeToken(token::Sin), Constant("12"),
                         TMathsItems::MakeToken(token::Plus)});
    std::vector<int> carets;
    for (int i = 0; i < 5; ++i) {
        e.Right();
        carets.push_back(e.Caret());
    }
    // Tokens are crossed in one step and constants digit by digit: 4 after "SIN ", 5 and 6 within
    // "12", 8 after "+ ". The fifth step has nowhere to go and stays at 8.
    EXPECT_EQ(carets, (std::vector<int>{4, 5, 6, 8, 8}));
    carets.clear();
    for (int i = 0; i < 5; ++i) {
        e.Left();
        carets.push_back(e.Caret());
    }
    // The way back visits the same stops in reverse, and the extra step at the start stays at 0.
    EXPECT_EQ(carets, (std::vector<int>{6, 5, 4, 0, 0}));
    e.End();
    EXPECT_EQ(e.Caret(), 8);
    e.Home();
    EXPECT_EQ(e.Caret(), 0);
}

TEST(EquationText, ClicksPlaceTheCursor)
{
    // "12" "SIN " "(" "X"
    EquationText e(Items{Constant("12"), TMathsItems::MakeToken(token::Sin),
                         TMathsItems::MakeToken(token::Open), TMathsItems::MakeInput("X")});
    const struct
    {
        int offset;
        int current;
        bool right;
        int position;
        int caret;
    } cases[] = {
        {1, 0, false, 1, 1}, // inside the constant
        {3, 0, true, 2, 2},  // left half of "SIN " after a constant: the constant's end
        {5, 1, true, 0, 6},  // right half of "SIN "
        {99, 3, true, 0, 8}, // past the end: a one-character element keeps the side flag
    };
    // One object serves every row, so each click must set index, side and position afresh,
    // whatever the previous row left. The streamed offset names the row that failed.
    for (const auto& c : cases) {
        e.ClickAt(c.offset);
        EXPECT_EQ(e.Current(), c.current) << c.offset;
        EXPECT_EQ(e.RightSide(), c.right) << c.offset;
        EXPECT_EQ(e.Position(), c.position) << c.offset;
        EXPECT_EQ(e.Caret(), c.caret) << c.offset;
    }
    e.ClickAt(3);
    EXPECT_EQ(e.CursorCaption(), "Selected is Right of 0 NP=2");
}

TEST(EquationText, FunctionsAndInputs)
{
    // The lookup text carries the trailing space that the token's display text also has.
    EXPECT_EQ(FunctionCode("FILTER "), 43);
    EXPECT_EQ(FunctionCode("LAP INTEGRATE "), 42);
    // An unknown name yields 1 rather than a negative or zero result, so callers can't detect a
    // miss by testing the sign.
    EXPECT_EQ(FunctionCode("NOPE"), 1);
    // Table names are stored without the trailing space, and the display text adds it; this loop
    // holds the two in step for each function in the table.
    for (const auto& f : MathsFunctions())
        EXPECT_EQ(MathsTokenText(f.code), std::string(f.name) + " ") << f.name;

    EquationText e;
    e.InsertToken(FunctionCode("FILTER "));
    e.InsertInput("Speed");
    ASSERT_EQ(e.Elements().size(), 2u);
    EXPECT_EQ(e.Elements()[0].Token, 43);
    EXPECT_EQ(e.Elements()[1].Kind, TMathsItems::InputKind);
    EXPECT_EQ(e.Text(), "FILTER Speed");
}

TEST(EquationText, ConstantsConvertOnlyWhenAllAreNumbers)
{
    EquationText good(Items{Constant("12.5"), TMathsItems::MakeToken(token::Plus), Constant(".5")});
    // -1 means that all constants were converted; a failure returns the index of the offending
    // element instead.
    EXPECT_EQ(good.ConvertConstants(), -1);
    EXPECT_DOUBLE_EQ(good.Elements()[0].Value, 12.5);
    EXPECT_DOUBLE_EQ(good.Elements()[2].Value, 0.5);

    EquationText bad(Items{Constant("2"), TMathsItems::MakeToken(token::Plus), Constant("1.2.3")});
    // Index 2 is the malformed "1.2.3". The valid "2" before it must keep its zero value, so all
    // constants have to be checked before one is written.
    EXPECT_EQ(bad.ConvertConstants(), 2);
    EXPECT_EQ(bad.Elements()[0].Value, 0); // nothing converted
    EXPECT_EQ(bad.Elements()[2].Text, "1.2.3");

    EXPECT_EQ(ShortestNumberText(0.1), "0.1");
    EXPECT_EQ(ShortestNumberText(5), "5");
    // Only the function brings its own space; constants and inputs are joined without a separator,
    // hence "7Speed".
    EXPECT_EQ(EquationCellText({TMathsItems::MakeToken(token::Filter), TMathsItems::MakeConstant(7),
                                TMathsItems::MakeInput("Speed")}),
              "FILTER 7Speed");
}

TEST(EquationText, TakeEditedEquationKeepsLimitsUnderAutoRange)
{
    TMaths row{"X", {}, 0, 1, 2};
    TMaths edited{"X", {TMathsItems::MakeConstant(3)}, 1, 7, 8};
    // With auto range on, the elements and the flag are taken over but the row keeps its limits 1
    // and 2, not the edited 7 and 8.
    TakeEditedEquation(row, edited);
    EXPECT_EQ(row.AutoRange, 1);
    EXPECT_EQ(row.Minimum, 1);
    EXPECT_EQ(row.Maximum, 2);
    EXPECT_EQ(row.Elements.size(), 1u);
    // Switching auto range off in the edited copy makes the same call take over its limits as
    // well.
    edited.AutoRange = 0;
    TakeEditedEquation(row, edited);
    EXPECT_EQ(row.Minimum, 7);
    EXPECT_EQ(row.Maximum, 8);
}

} // namespace
} // namespace qyr::logmodel
