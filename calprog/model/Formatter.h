#pragma once

#include <string>

namespace qyr::model {

// The display format of an item or a user scalar, from a format text of at most 11
// characters: "#" an optional digit, "9" a digit always printed (zero padded), "0" a position
// rounded to 0, "5" a position that moves in steps of 5, "-" at the start a plus sign for
// values >= 0, "x" or "b" at the start hexadecimal or binary.
class Formatter
{
public:
    enum Kind
    {
        FixedPoint = 0,
        Hexadecimal = 1,
        Binary = 2,
    };

    // A malformed text leaves the formatter as parsed up to the offending character.
    explicit Formatter(const std::string& text);

    // False at the first character that breaks the format rules.
    bool Parse(const std::string& text);
    std::string Format(double value) const;

    Kind GetKind() const { return kind; }
    double Multiplier() const { return multiplier; }
    bool HasPoint() const { return point; }
    bool ShowsSign() const { return sign; }
    int IntegerWidth() const { return integerWidth; }
    int FractionDigits() const { return fractionDigits; }
    int FiveFactor() const { return fiveFactor; }

private:
    Kind kind = FixedPoint;
    double multiplier = 1.0; // display steps per unit
    bool point = false;
    bool sign = false;
    int integerWidth = 0;
    int fractionDigits = 0;
    int fiveFactor = 1;
};

} // namespace qyr::model
