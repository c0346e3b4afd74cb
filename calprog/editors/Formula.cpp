/*
 * Evaluates a formula text in a single pass, without building a tree. EvaluateFormula cuts the
 * text and calls Evaluate, which takes operand and operator in turn from NextFormulaToken, applies
 * each operator at once and calls itself for a bracket. The tokenizer keeps no state: the caller
 * passes a position in and gets the next one back. Errors travel as the value ErrorValue, together
 * with the position where reading stopped.
 */
#include "calprog/editors/Formula.h"

#include "calprog/model/ComType.h"
#include "calprog/model/HexDigit.h"
#include "calprog/model/Stdcom.h"

#include <charconv>

namespace qyr::editors {

namespace {

constexpr float ErrorValue = model::ComType<model::Stdcom>::ErrorValue;

bool IsBlank(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return qyr::model::HexDigit(c) >= 0;
}

bool IsIdentifierChar(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

char At(std::string_view text, std::size_t pos)
{
    // The zero returned past the end belongs to no character class, so the scanning loops stop
    // there without a bounds test of their own.
    return pos < text.size() ? text[pos] : '\0';
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    return pos;
}

float Apply(FormulaToken op, float result, float operand)
{
    switch (op) {
    case FormulaToken::Multiply:
        return operand * result;
    case FormulaToken::Subtract:
        return result - operand;
    case FormulaToken::Divide:
        // A zero divisor is replaced by 1, so 6/0 gives 6.
        return result / (operand == 0.0f ? 1.0f : operand);
    default:
        return operand + result;
    }
}

float Evaluate(float x, std::string_view text, std::size_t pos, std::size_t& end, int depth)
{
    float result = 0;
    float operand = 0;
    // Starting with 0 and a pending Add makes the first operand the first result.
    FormulaToken op = FormulaToken::Add;
    while (true) {
        std::size_t next = pos;
        switch (NextFormulaToken(text, pos, next)) {
        // An operand missing at the end is no error: "3+" gives 3 and an empty text 0.
        case FormulaToken::End:
            end = next;
            return result;
        // In 10*-2 the pending * runs again with the operand 10 and gives 100; the "-" then takes
        // 2 off, leaving 98.
        case FormulaToken::Subtract:
            // Nothing is read: the pending operator runs again with the last operand and the
            // "-" is then read as an operator, so a leading "-" negates.
            break;
        case FormulaToken::Number:
            operand = ParseFormulaNumber(text.substr(pos));
            pos = next;
            break;
        case FormulaToken::Open: {
            // The outermost call has depth 0, so 256 nested brackets are accepted and the 257th is
            // refused.
            if (depth >= MaxFormulaNesting) {
                end = next;
                return ErrorValue;
            }
            std::size_t inner = next;
            operand = Evaluate(x, text, next, inner, depth + 1);
            if (operand == ErrorValue) {
                end = inner;
                return ErrorValue;
            }
            pos = inner;
            break;
        }
        case FormulaToken::Identifier:
            operand = x;
            pos = next;
            break;
        default: // an operator or a closing bracket where an operand belongs
            end = next;
            return ErrorValue;
        }
        // There is no precedence: 2+3*4 goes 2, 5, 20.
        result = Apply(op, result, operand);

        switch (const FormulaToken token = NextFormulaToken(text, pos, next)) {
        case FormulaToken::End:
            end = next;
            return result;
        // The bracket's shape and depth are not compared. At the outermost level "2+3)*4" stops
        // with 5 and end at 4, just behind the bracket.
        case FormulaToken::Close:
            end = next;
            return result;
        case FormulaToken::Multiply:
        case FormulaToken::Subtract:
        case FormulaToken::Add:
        case FormulaToken::Divide:
            op = token;
            pos = next;
            break;
        default: // two operands in a row, or a character outside the grammar
            end = next;
            return ErrorValue;
        }
    }
}

} // namespace

FormulaToken NextFormulaToken(std::string_view text, std::size_t pos, std::size_t& end)
{
    pos = SkipBlanks(text, pos);
    end = pos;
    const char c = At(text, pos);
    switch (c) {
    case '\0':
    case ';':
        // end stays on the terminator, so reading again from there gives End again.
        return FormulaToken::End;
    case '(':
    case '{':
        end = pos + 1;
        return FormulaToken::Open;
    case ')':
    case '}':
        end = pos + 1;
        return FormulaToken::Close;
    case '*':
        end = pos + 1;
        return FormulaToken::Multiply;
    case '+':
        end = pos + 1;
        return FormulaToken::Add;
    case '/':
        end = pos + 1;
        return FormulaToken::Divide;
    case '-':
        end = pos + 1;
        return FormulaToken::Subtract;
    case '$':
        for (end = pos + 1; IsHexDigit(At(text, end)); ++end) {
        }
        return FormulaToken::Number;
    default:
        break;
    }
    if (IsDigit(c)) {
        for (end = pos; IsDigit(At(text, end)); ++end) {
        }
        if (At(text, end) == '.')
            for (++end; IsDigit(At(text, end)); ++end) {
            }
        return FormulaToken::Number;
    }
    // Any other character starts an identifier, which may be empty (a "." or punctuation).
    for (end = pos; IsIdentifierChar(At(text, end)); ++end) {
    }
    // The whole identifier must match, in lower case: "mult2" or "Mult" stands for x. A lone "."
    // gives an empty identifier, taken first as x without moving on, then refused where an
    // operator belongs.
    if (text.substr(pos, end - pos) == "mult")
        return FormulaToken::Multiply;
    return FormulaToken::Identifier;
}

float ParseFormulaNumber(std::string_view text)
{
    std::size_t pos = SkipBlanks(text, 0);
    if (At(text, pos) == '\0')
        return 0;
    if (text[pos] == '$') {
        float value = 0;
        bool any = false;
        // For "$1F" value goes 0, 1, 1 * 16 + 15 = 31.
        for (++pos; IsHexDigit(At(text, pos)); ++pos, any = true)
            value = value * 16.0f + float(qyr::model::HexDigit(text[pos]));
        return any ? value : ErrorValue;
    }
    const std::size_t start = pos;
    while (IsDigit(At(text, pos)))
        ++pos;
    if (pos == start)
        return ErrorValue;
    if (At(text, pos) == '.')
        for (++pos; IsDigit(At(text, pos)); ++pos) {
        }
    // Always "." whatever the user's locale; converted in double, then rounded to 32 bits.
    double value = 0;
    std::from_chars(text.data() + start, text.data() + pos, value);
    return float(value);
}

// Only the tail is cut off, so end still counts from the start of the caller's text.
float EvaluateFormula(float x, std::string_view text, std::size_t* end)
{
    // The formula ends at a zero character, as a zero-terminated text would.
    text = text.substr(0, text.find('\0'));
    std::size_t stop = 0;
    const float result = Evaluate(x, text, 0, stop, 0);
    if (end)
        *end = stop;
    return result;
}

} // namespace qyr::editors
