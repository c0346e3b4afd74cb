#pragma once

// The formula language of "Function on selection" and of conversion templates: numbers
// (decimal, "$" hexadecimal), x (any identifier), + - * / and "mult", brackets ( ) { },
// evaluated strictly from left to right in 32-bit floating point. Templates stored in files
// are evaluated by these rules, so their odd corners (10*-2 is 98, x/0 is x) stay as they are.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qyr::editors {

// The token kinds; the operator codes also serve as the pending operator.
enum class FormulaToken : uint8_t
{
    End = 0,
    Multiply = 1,
    Subtract = 2,
    Add = 3,
    Number = 4,
    Open = 6,
    Close = 7,
    Identifier = 8,
    Divide = 9,
};

// Brackets nested deeper than this make the formula illegal instead of exhausting the stack.
constexpr int MaxFormulaNesting = 256;

// The result for x; ComType<Stdcom>::ErrorValue when the formula is illegal. The text ends at
// its end, a zero character or ";". end (when given) receives the position where evaluation
// stopped.
float EvaluateFormula(float x, std::string_view text, std::size_t* end = nullptr);
// The kind of the token at pos after blanks; end receives the position behind it.
FormulaToken NextFormulaToken(std::string_view text, std::size_t pos, std::size_t& end);
// The value of the number at the start of the text ("$" hexadecimal or decimal digits with an
// optional "." part); ErrorValue when there is none, 0 for an empty or blank text.
float ParseFormulaNumber(std::string_view text);

} // namespace qyr::editors
