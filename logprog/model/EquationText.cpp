/*
 * Keeps an equation as a list of elements beside the one string a window shows, and edits both
 * through a text-like cursor. The list is the source; the joined text and one span per element are
 * built from it once and then patched in step by each edit. The cursor is an element index with
 * either a character position, inside a constant, or a left/right side, for other elements, so
 * digits are edited singly while functions and inputs go in and out whole. Typed constants are
 * only text until ConvertConstants gives them their values, which has to happen before those
 * values are used.
 */
#include "logprog/model/EquationText.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <charconv>

namespace qyr::logmodel {

// Text and value agree from the start here, unlike a constant typed by hand, whose value stays 0
// until ConvertConstants.
TMathsItems TMathsItems::MakeConstant(double value)
{
    return {ConstantKind, 0, value, ShortestNumberText(value)};
}

// Copies only the elements and the range setting; the other fields of row stay. With AutoRange
// nonzero the row keeps its earlier limits, so the edited ones are dropped.
void TakeEditedEquation(TMaths& row, const TMaths& edited)
{
    row.Elements = edited.Elements;
    row.AutoRange = edited.AutoRange;
    if (edited.AutoRange == 0) {
        row.Minimum = edited.Minimum;
        row.Maximum = edited.Maximum;
    }
}

// std::to_chars without a precision writes the fewest digits that read back as the same double,
// and takes no notice of the locale. Such a text for a double is at most 24 characters, so the
// buffer cannot run out and the error code is not looked at.
std::string ShortestNumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text must be one number: "1.2.3" stops at the second point and gives nothing, as do
// "." and a leading space or plus sign. A value beyond the range of double also gives nothing.
std::optional<double> NumberOfText(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Built on the first call and alive until the program ends, so references and entries may be kept.
// The order follows neither the codes nor strictly the names, so look entries up by a scan, as
// FunctionCode does.
const std::array<MathsFunction, 19>& MathsFunctions()
{
    static const std::array<MathsFunction, 19> functions = {{
        {"ABS", 23, "ABS removes the sign from a number or input. eg ABS -1 = 1, ABS 1 = 1",
         "Usage: ABS X"},
        {"ARCCOS", 10, "ARCCOS calculates the inverse Cosine of the given number or input",
         "Usage: ARCCOS X"},
        {"ARCSIN", 11, "ARCSIN calculates the inverse Sine of the given number or input",
         "Usage: ARCSIN X"},
        {"ARCTAN", 12, "ARCTAN calculates the inverse Tangent of the given number or input",
         "Usage: ARCTAN X"},
        {"COS", 13, "COS calculates the Cosine of the given number or input", "Usage: COS X"},
        {"DIFFERENTIATE", 40,
         "DIFFERENTIATE calculates the rate of change (per second) of the given input. The range "
         "used by the calculation is t-n to t+n. n is 1 by default",
         "Usage: DIFFERENTIATE n X"},
        {"EXP", 14, "EXP calculates the exponential of the given number or input", "Usage: EXP X"},
        {"FILTER", 43,
         "FILTER applies an averaging filter to the data. The number of points to average over is "
         "specified after the input. The default value for n is 5",
         "Usage: FILTER n X"},
        {"HYP", 24, "HYP calculates the hypotenuse of the given number or input", "Usage: HYP X"},
        {"LN", 15, "LN calculates the natural logarithm of the given number or input",
         "Usage: LN X"},
        {"LOG", 16, "LOG calculates the base 10 logarithm of the given number or input",
         "Usage: LOG X"},
        {"INTEGRATE", 41, "INTEGRATE integrates the given input", "Usage: INTEGRATE X"},
        {"LAP INTEGRATE", 42,
         "LAP INTEGRATE integrates the given input. The integrator is reset at the start of every "
         "lap",
         "Usage: LAP INTEGRATE X"},
        {"PI", 17, "PI returns the constant pi (3.1412.......)", ""},
        {"PWR", 18, "PWR raises the given number or input to the power n", "Usage: X PWR n"},
        {"SIN", 19, "SIN calculates the Sine of the given number or input", "Usage: SIN X"},
        {"SQR", 20, "SQR calculates the square of the given number or input", "Usage: SQR X"},
        {"SQRT", 21, "SQRT calculates the square root of the given number or input",
         "Usage: SQRT X"},
        {"TAN", 22, "TAN calculates the Tangent of the given number or input", "Usage: TAN X"},
    }};
    return functions;
}

// Trailing spaces are ignored, but the match is otherwise exact and case-sensitive: "SIN " gives
// 19, "sin" gives 1. No table entry has code 1, so it marks an unknown or empty name.
uint16_t FunctionCode(std::string_view name)
{
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    for (const auto& f : MathsFunctions())
        if (name == f.name)
            return f.code;
    return 1;
}

std::string ElementText(const TMathsItems& item)
{
    switch (item.Kind) {
    case TMathsItems::TokenKind:
        return MathsTokenText(item.Token);
    case TMathsItems::ConstantKind:
    case TMathsItems::InputKind:
        return item.Text;
    }
    return {};
}

// Constants are written from Value, not from the typed text, so run ConvertConstants first; a
// constant just typed as "5" would otherwise come out as 0.
std::string EquationCellText(const std::vector<TMathsItems>& elements)
{
    std::string text;
    for (const auto& item : elements) {
        if (item.Kind == TMathsItems::TokenKind)
            text += MathsTokenText(item.Token, true);
        else if (item.Kind == TMathsItems::ConstantKind)
            text += ShortestNumberText(item.Value);
        else
            text += item.Text;
    }
    return text;
}

EquationText::EquationText(std::vector<TMathsItems> elements)
{
    SetElements(std::move(elements));
}

void EquationText::SetElements(std::vector<TMathsItems> elements)
{
    elements_ = std::move(elements);
    Rebuild();
    Home();
}

// Sets the rule the edits keep: the spans lie end to end, each starting where the previous one
// stops, and text_ is the pieces joined. Pieces of length 2, 1 and 3 give starts 0, 2 and 3.
void EquationText::Rebuild()
{
    text_.clear();
    spans_.clear();
    spans_.reserve(elements_.size());
    for (const auto& item : elements_) {
        const std::string piece = ElementText(item);
        spans_.push_back({static_cast<int>(text_.size()), static_cast<int>(piece.size())});
        text_ += piece;
    }
}

// Turns the cursor into an offset in text_. In a constant only position_ counts; elsewhere only
// the side does. One offset can therefore belong to two cursors, right of one element or left of
// the next.
int EquationText::Caret() const
{
    if (elements_.empty())
        return 0;
    const Span& span = spans_[size_t(current_)];
    if (IsConstant(current_))
        return span.start + position_;
    return right_ ? span.start + span.length : span.start;
}

std::string EquationText::CursorCaption() const
{
    return std::string("Selected is ") + (right_ ? "Right" : "Left") + " of " +
           std::to_string(current_) + " NP=" + std::to_string(position_);
}

// The two ends of a constant count as outside. In "12" only position 1 is inside, and there a
// token or input is refused, since it would split the number.
bool EquationText::StrictlyInsideConstant() const
{
    return IsConstant(current_) && position_ > 0 && position_ < Length(current_);
}

bool EquationText::AtEnd() const
{
    return !elements_.empty() && Caret() == static_cast<int>(text_.size());
}

// from may equal the number of spans, after a change to the last element; nothing moves then.
void EquationText::ShiftSpans(int from, int by)
{
    for (size_t i = size_t(from); i < spans_.size(); ++i)
        spans_[i].start += by;
}

// The caret must not be strictly inside a constant: the element goes before or after the current
// one, while its text goes in at the caret, and the two places agree only at an element's edge.
void EquationText::InsertElement(TMathsItems item)
{
    // The piece and the caret are taken before anything changes, because item is moved from below
    // and Caret reads the spans.
    const std::string piece = ElementText(item);
    const int length = static_cast<int>(piece.size());
    const int caret = Caret();
    int index = 0;
    bool after = true;
    if (!elements_.empty()) {
        after = IsConstant(current_) ? position_ > 0 : (right_ || AtEnd());
        index = after ? current_ + 1 : current_;
    }
    const bool constant = item.Kind == TMathsItems::ConstantKind;
    elements_.insert(elements_.begin() + index, std::move(item));
    text_.insert(size_t(caret), piece);
    spans_.insert(spans_.begin() + index, Span{caret, length});
    ShiftSpans(index + 1, length);
    if (after || constant) {
        // The caret is past the new element; a new constant takes further digits.
        current_ = index;
        right_ = true;
        position_ = constant ? length : 0;
    } else {
        // Still left of the element it was left of.
        current_ = index + 1;
        right_ = false;
        position_ = 0;
    }
}

bool EquationText::InsertToken(uint16_t code)
{
    if (StrictlyInsideConstant())
        return false;
    InsertElement(TMathsItems::MakeToken(code));
    return true;
}

bool EquationText::InsertInput(const std::string& name)
{
    if (StrictlyInsideConstant())
        return false;
    InsertElement(TMathsItems::MakeInput(name));
    return true;
}

// Changes the element, the joined text and the spans together. Typing 2 at position 1 of "15"
// gives "125" with the caret at 2 and right_ false; only a character added at the end sets right_.
void EquationText::InsertIntoConstant(int index, int at, char c)
{
    elements_[size_t(index)].Text.insert(size_t(at), 1, c);
    text_.insert(size_t(spans_[size_t(index)].start + at), 1, c);
    ++spans_[size_t(index)].length;
    ShiftSpans(index + 1, 1);
    current_ = index;
    position_ = at + 1;
    right_ = position_ == Length(index);
}

// A digit or point joins a constant that holds or touches the caret, and starts a new one only
// when there is none. Several points are accepted while typing; ConvertConstants finds such a text
// later. The neighbour tests may ask about index -1 or Count(), so IsConstant has to answer false
// outside the list.
bool EquationText::TypeChar(char c)
{
    if (!((c >= '0' && c <= '9') || c == '.'))
        return false;
    if (IsConstant(current_)) {
        InsertIntoConstant(current_, position_, c);
    } else if (!elements_.empty() && (right_ || AtEnd()) && IsConstant(current_ + 1)) {
        InsertIntoConstant(current_ + 1, 0, c);
    } else if (!elements_.empty() && !right_ && IsConstant(current_ - 1)) {
        // Left of this element is the end of the constant before it.
        InsertIntoConstant(current_ - 1, Length(current_ - 1), c);
    } else {
        InsertElement(TMathsItems{TMathsItems::ConstantKind, 0, 0, std::string(1, c)});
    }
    return true;
}

void EquationText::RemoveElement(int index)
{
    const Span span = spans_[size_t(index)];
    text_.erase(size_t(span.start), size_t(span.length));
    spans_.erase(spans_.begin() + index);
    elements_.erase(elements_.begin() + index);
    // After the erase, index is the element that followed the removed one, so the shift starts
    // there and not at index + 1.
    ShiftSpans(index, -span.length);
}

void EquationText::Delete()
{
    if (elements_.empty())
        return;
    int target = 0;
    // Inside or at the left end of a constant one character goes, and the element stays while it
    // has text left.
    if (IsConstant(current_) && position_ < Length(current_)) {
        auto& item = elements_[size_t(current_)];
        item.Text.erase(size_t(position_), 1);
        text_.erase(size_t(spans_[size_t(current_)].start + position_), 1);
        --spans_[size_t(current_)].length;
        ShiftSpans(current_ + 1, -1);
        if (!item.Text.empty()) {
            right_ = position_ == Length(current_);
            return;
        }
        target = current_;
        // The span's length is already 0 here, so this drops the empty element without touching
        // the text or moving a span.
        RemoveElement(target);
    } else {
        target = right_ ? current_ + 1 : current_;
        // Right of the last element, Delete takes the last element.
        target = std::min(target, Count() - 1);
        RemoveElement(target);
    }
    // The caret goes left of the element that took the removed one's place, or to the end when the
    // last one went.
    if (target < Count()) {
        current_ = target;
        right_ = false;
        position_ = 0;
    } else {
        End();
    }
}

void EquationText::Backspace()
{
    if (Caret() == 0)
        return;
    // Left puts the caret before the preceding character or whole element, which is then what
    // Delete removes. With "12" and the caret at 2, Left gives position 1 and Delete leaves "1".
    Left();
    Delete();
}

// The element that holds the character at offset (one with text), or -1.
void EquationText::PlaceAt(int caret, bool preferRight)
{
    // Takes the last span that starts at or before the offset. Left passes the offset before the
    // caret and lands in front of what is there; Right passes the caret itself and lands behind
    // it. A three-character input is crossed in one step, a constant digit by digit.
    auto it = std::upper_bound(spans_.begin(), spans_.end(), caret,
                               [](int offset, const Span& s) { return offset < s.start; });
    // Elements without text share their start with a neighbour and hold no character, so they are
    // stepped over.
    int index = static_cast<int>(it - spans_.begin()) - 1;
    while (index >= 0 && spans_[size_t(index)].length == 0)
        --index;
    if (index < 0)
        return;
    const Span& span = spans_[size_t(index)];
    if (caret >= span.start + span.length)
        return;
    current_ = index;
    if (IsConstant(index)) {
        position_ = caret - span.start + (preferRight ? 1 : 0);
        right_ = position_ == span.length;
    } else {
        position_ = 0;
        right_ = preferRight;
    }
}

void EquationText::Left()
{
    const int caret = Caret();
    if (caret == 0)
        return;
    PlaceAt(caret - 1, false);
}

void EquationText::Right()
{
    const int caret = Caret();
    if (caret >= static_cast<int>(text_.size()))
        return;
    PlaceAt(caret, true);
}

// Also the cursor of an empty equation: current_ is then 0 with no element behind it, so code that
// uses it as an index must check for an empty list first.
void EquationText::Home()
{
    current_ = 0;
    position_ = 0;
    right_ = false;
}

void EquationText::End()
{
    if (elements_.empty()) {
        Home();
        return;
    }
    current_ = Count() - 1;
    right_ = true;
    position_ = IsConstant(current_) ? Length(current_) : 0;
}

// An index outside the list leaves the cursor as it was.
void EquationText::SelectElement(int index)
{
    if (index < 0 || index >= Count())
        return;
    current_ = index;
    position_ = 0;
    right_ = false;
}

// An offset on the border of two elements belongs to the right-hand one. In a constant the caret
// goes to the exact character; a longer element is split at its middle, so with length 5 an inside
// offset of 2 goes left and 3 goes right.
void EquationText::ClickAt(int offset)
{
    if (elements_.empty()) {
        Home();
        return;
    }
    offset = std::clamp(offset, 0, static_cast<int>(text_.size()));
    auto it = std::upper_bound(spans_.begin(), spans_.end(), offset,
                               [](int o, const Span& s) { return o < s.start; });
    const int index = std::max(0, static_cast<int>(it - spans_.begin()) - 1);
    const Span& span = spans_[size_t(index)];
    const int inside = offset - span.start;
    current_ = index;
    position_ = 0;
    if (IsConstant(index)) {
        position_ = std::min(inside, span.length);
        right_ = position_ == span.length;
        return;
    }
    if (span.length < 2)
        return; // one character: the side flag stays as it was
    if (2 * inside < span.length) {
        right_ = false;
        // The left edge of this element is the same offset as the end of the constant before it,
        // so the cursor is given to the constant.
        if (IsConstant(index - 1)) {
            current_ = index - 1;
            position_ = Length(index - 1);
            right_ = true;
        }
        return;
    }
    right_ = true;
}

// Returns -1 when every constant was read, otherwise the index of the first one that is no number.
// Values are stored only after all have been read, so a failure leaves the old ones in place.
int EquationText::ConvertConstants()
{
    std::vector<std::pair<size_t, double>> values;
    for (size_t i = 0; i < elements_.size(); ++i) {
        if (elements_[i].Kind != TMathsItems::ConstantKind)
            continue;
        const auto value = NumberOfText(elements_[i].Text);
        if (!value)
            return static_cast<int>(i);
        values.emplace_back(i, *value);
    }
    for (const auto& [i, value] : values)
        elements_[i].Value = value;
    return -1;
}

} // namespace qyr::logmodel
