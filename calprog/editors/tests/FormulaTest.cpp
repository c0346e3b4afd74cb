/*
 * Pins down the formula language of the editors, first through EvaluateFormula on whole texts,
 * then through the tokeniser and the number parser on their own. The tables pair an input with its
 * expected value, compared exactly, so fractions are written as floats. Error, the model's own
 * error value, marks a refused text.
 */
#include "calprog/editors/Formula.h"

#include "calprog/model/ComType.h"
#include "calprog/model/Stdcom.h"

#include <gtest/gtest.h>

#include <string>

using namespace qyr::editors;

namespace {
constexpr float Error = qyr::model::ComType<qyr::model::Stdcom>::ErrorValue;
}

TEST(EvaluateFormula, EvaluatesStrictlyLeftToRight)
{
    // An operator followed at once by another takes the running value as its operand: 10*-2 goes
    // 10*10 = 100, then 100-2 = 98, and 5--3 goes 5-5-3 = -3. Dividing by zero leaves the value as
    // it was. 16777217 is one more than 2 to the power 24, which a float cannot hold, so 16777216
    // comes back.
    const struct
    {
        const char* formula;
        float x;
        float result;
    } cases[] = {
        {"", 10, 0},           {";5", 10, 0},
        {"x", 3, 3},           {"x+1*2", 10, 22},
        {"2 mult x", 10, 20},  {"x*2;5", 10, 20},
        {"rpm * 2", 10, 20},   {"Value_1/4", 10, 2.5f},
        {"$1F", 0, 31},        {"$ff + 1", 0, 256},
        {"1.", 0, 1},          {"-5", 10, -5},
        {"(-x)", 10, -10},     {"{x+1}*2", 10, 22},
        {"10*-2", 0, 98},      {"5--3", 0, -3},
        {"x/0", 10, 10},       {"(x+1", 10, 11},
        {"x)+5", 10, 10},      {"2*(x-(1+1))", 10, 16},
        {"\t x \n* 3 ", 2, 6}, {"16777217", 0, 16777216},
        {"0.1", 0, 0.1f},      {"x+", 10, 10}, // an operand missing at the end leaves the result
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvaluateFormula(c.x, c.formula), c.result) << c.formula;
}

TEST(EvaluateFormula, RefusesWhatIsOutsideTheGrammar)
{
    // A leading minus is accepted but a leading plus is not, and an error deep inside brackets
    // must fail the entire text.
    const char* formulas[] = {"$",  "+5",   "x x", "2(x)", "x^2", "1.5e3", ".5",       "2 MULT x",
                              "*x", "(*2)", "x+)", "x 2",  "x.",  "é",     "(((x+$)))"};
    for (const char* f : formulas)
        EXPECT_EQ(EvaluateFormula(10, f), Error) << f;
}

TEST(EvaluateFormula, TakesIdentifiersOfAnyLengthAsX)
{
    EXPECT_EQ(EvaluateFormula(7, std::string(100, 'a')), 7);
    EXPECT_EQ(EvaluateFormula(7, std::string(100, 'a') + "*2"), 14);
}

TEST(EvaluateFormula, ReportsWhereItStopped)
{
    std::size_t end = 0;
    EXPECT_EQ(EvaluateFormula(10, "x*2;5", &end), 20);
    EXPECT_EQ(end, 3u);
    // The unmatched bracket is consumed, giving end 2, whereas the semicolon above is not, giving
    // its own index 3.
    EXPECT_EQ(EvaluateFormula(10, "x)+5", &end), 10);
    EXPECT_EQ(end, 2u);
    // A zero character ends the text.
    EXPECT_EQ(EvaluateFormula(10, std::string("x\0+5", 4), &end), 10);
    EXPECT_EQ(end, 1u);
}

TEST(EvaluateFormula, DeepNestingIsIllegalNotACrash)
{
    // The brackets stay unclosed on purpose: the end of the text closes them, as in (x+1 above.
    const std::string within = std::string(MaxFormulaNesting, '(') + "x";
    EXPECT_EQ(EvaluateFormula(3, within), 3);
    const std::string beyond = std::string(100000, '(') + "x";
    EXPECT_EQ(EvaluateFormula(3, beyond), Error);
}

TEST(EvaluateFormula, TokensAndNumbers)
{
    const struct
    {
        const char* text;
        FormulaToken token;
        std::size_t end;
    } cases[] = {
        {"", FormulaToken::End, 0},
        {"  ;x", FormulaToken::End, 2},
        {" {", FormulaToken::Open, 2},
        {"}", FormulaToken::Close, 1},
        {"$", FormulaToken::Number, 1},
        {"$1fz", FormulaToken::Number, 3},
        {"12.5.3", FormulaToken::Number, 4},
        {"mult", FormulaToken::Multiply, 4},
        {"multi", FormulaToken::Identifier, 5},
        {".", FormulaToken::Identifier, 0},
        {"a_1+", FormulaToken::Identifier, 3},
        {"-", FormulaToken::Subtract, 1},
        {"/", FormulaToken::Divide, 1},
    };
    for (const auto& c : cases) {
        // 99 matches no expected end, so a call that left end unwritten would fail.
        std::size_t end = 99;
        EXPECT_EQ(NextFormulaToken(c.text, 0, end), c.token) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }

    EXPECT_EQ(ParseFormulaNumber(""), 0);
    EXPECT_EQ(ParseFormulaNumber("  "), 0);
    EXPECT_EQ(ParseFormulaNumber("$"), Error);
    EXPECT_EQ(ParseFormulaNumber("x"), Error);
    EXPECT_EQ(ParseFormulaNumber(".5"), Error);
    EXPECT_EQ(ParseFormulaNumber(" 2.25"), 2.25f);
    EXPECT_EQ(ParseFormulaNumber("$A0"), 160);
}
