#pragma once

// The equation as the maths editors hold it: a sequence of elements (tokens, typed constants
// and named inputs) and, for the equation editor, the display text with one span per element
// and a cursor. Every editing rule lives here; the window only maps keys and clicks onto it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logmodel {

struct TMathsItems
{
    enum : uint8_t
    {
        TokenKind = 0,
        ConstantKind = 1,
        InputKind = 2,
    };
    uint8_t Kind = TokenKind;
    uint16_t Token = 0; // TokenKind
    double Value = 0;   // ConstantKind
    std::string Text;   // the constant as typed, or the input channel's name

    static TMathsItems MakeToken(uint16_t code) { return {TokenKind, code, 0, {}}; }
    static TMathsItems MakeConstant(double value); // text: the value's shortest text
    static TMathsItems MakeInput(std::string name) { return {InputKind, 0, 0, std::move(name)}; }
    bool operator==(const TMathsItems&) const = default;
};

// One equation of the library editor.
struct TMaths
{
    std::string Name;
    std::vector<TMathsItems> Elements;
    uint8_t AutoRange = 1;
    double Minimum = 0;
    double Maximum = 0;
    bool operator==(const TMaths&) const = default;
};

// The equation editor's result taken into a row: the limits only when auto range is off, so a
// row keeps its earlier limits under auto range.
void TakeEditedEquation(TMaths& row, const TMaths& edited);

// The value's shortest text that reads back to the same value ("12.5", "0.1", "1e+20").
std::string ShortestNumberText(double value);
// The whole text as a number in the C locale; nothing for anything else ("1.2.3", "", ".").
std::optional<double> NumberOfText(std::string_view text);

// The functions the editor offers, in list order: name (without the blank), token code,
// description and usage line (empty for none).
struct MathsFunction
{
    const char* name;
    uint16_t code;
    const char* description;
    const char* usage;
};
const std::array<MathsFunction, 19>& MathsFunctions();
// The token code of a function name as the list shows it (trailing blank allowed); 1 for a
// name that is not in the list.
uint16_t FunctionCode(std::string_view name);

// The display text of one element: a token's MathsTokenText, a constant's text, an input's name.
std::string ElementText(const TMathsItems& item);
// The library table's text of an equation: tokens in their short form, constants in the
// shortest general format, inputs by name.
std::string EquationCellText(const std::vector<TMathsItems>& elements);

class EquationText
{
public:
    struct Span
    {
        int start = 0;
        int length = 0;
    };

    explicit EquationText(std::vector<TMathsItems> elements = {});

    // Replaces the elements; the cursor goes left of element 0.
    void SetElements(std::vector<TMathsItems> elements);
    const std::vector<TMathsItems>& Elements() const { return elements_; }
    std::vector<TMathsItems>& MutableElements() { return elements_; }

    const std::string& Text() const { return text_; }
    const std::vector<Span>& Spans() const { return spans_; }
    // The display text and spans built afresh from the elements (what Text() keeps up to date).
    void Rebuild();

    int Current() const { return current_; }
    int Position() const { return position_; }
    bool RightSide() const { return right_; }
    // The caret's offset in the display text.
    int Caret() const;
    // "Selected is Right of 2 NP=0"
    std::string CursorCaption() const;

    // Places the cursor for a click at that offset of the display text.
    void ClickAt(int offset);
    // False, with nothing changed, while the cursor is strictly inside a constant.
    bool InsertToken(uint16_t code);
    bool InsertInput(const std::string& name);
    // A digit or "."; false for any other character.
    bool TypeChar(char c);
    void Delete();
    void Backspace();
    void Left();
    void Right();
    void Home();
    void End();
    // Puts the cursor at the start of an element (to show it).
    void SelectElement(int index);

    // Converts every constant's text to its value. The index of the first constant whose text
    // is no number (nothing converted then), or -1.
    int ConvertConstants();

private:
    bool IsConstant(int index) const
    {
        return index >= 0 && index < Count() &&
               elements_[size_t(index)].Kind == TMathsItems::ConstantKind;
    }
    int Count() const { return static_cast<int>(elements_.size()); }
    int Length(int index) const { return spans_[size_t(index)].length; }
    bool StrictlyInsideConstant() const;
    bool AtEnd() const;
    void InsertElement(TMathsItems item);
    void InsertIntoConstant(int index, int at, char c);
    void RemoveElement(int index);
    void ShiftSpans(int from, int by);
    // Puts the cursor at that caret offset, inside a constant where one covers it.
    void PlaceAt(int caret, bool preferRight);

    std::vector<TMathsItems> elements_;
    std::string text_;
    std::vector<Span> spans_;
    int current_ = 0;
    int position_ = 0;
    bool right_ = false;
};

} // namespace qyr::logmodel
