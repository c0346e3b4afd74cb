#pragma once

#include <string>
#include <string_view>

namespace qyr::components {

// What a numeric edit box holds and how it reads and writes its text, without the widget.
// Numbers are written in the C locale ('.' before the decimals) whatever the user's locale, so a
// value means the same on every machine; under a locale whose decimal separator is the comma a
// comma is read as the point too, since that is what such a user types.

enum TEditType
{
    etInteger,
    etFloat,
    etHex
};

// The outcome of a validation, reported with the validated signal.
enum TVEError
{
    veAccepted = 0,
    veRaisedToMin = 1,
    veLoweredToMax = 2,
    veUnreadable = 3
};

struct VEditSettings
{
    TEditType EditType = etInteger;
    double Min = 0;
    double Max = 100;
    bool ImposeLimits = false;
    int HexDigits = 2;
    bool HexPrefix = false;
    // The user's decimal separator: '.' or ','. A point is always read as one.
    char DecimalSeparator = '.';
};

struct VEditResult
{
    double Value = 0;
    std::string Text;
    TVEError Code = veAccepted;
};

// The user's decimal separator as the boxes read it: ',' under a comma-decimal locale (the C
// library's, which the program takes from the user's settings), else '.'.
char UserDecimalSeparator();

// Reads the text for the edit type, holds it to the limits and gives the text to show. An
// unreadable text gives Min and code 3; integers are held to 32 bits and hexadecimal values to
// 0..0xFFFFFFFF, so no text can overflow.
VEditResult ValidateText(const VEditSettings& settings, std::string_view text);

// Whether a typed printable character may go into the box. A comma that is the user's decimal
// separator goes in as the point (CharTyped).
bool CharAllowed(const VEditSettings& settings, char32_t c);

// What the box says when it refuses a typed character. Every refused character is said (a point
// in a whole-number box, a comma that is not the decimal separator, a letter in a decimal box, a
// minus or a G in a hexadecimal one): refused without a word, the digits typed after it would
// join the whole part unseen ("12.5" becoming 125, "0x10" becoming 010, read as ten).
std::string RefusalText(const VEditSettings& settings, char32_t c);
extern const char* const LetterRefusalText;
extern const char* const HexRefusalText;

// What a typed character allowed in the box puts there: the point for the user's decimal comma.
char32_t CharTyped(const VEditSettings& settings, char32_t c);

// Why a whole text that ValidateText cannot read is no number: a hexadecimal number in a decimal
// box, a comma where the comma is not the user's decimal separator, else "Invalid value".
std::string UnreadableText(const VEditSettings& settings, std::string_view text);

// The most characters the box takes from typing; 0 for no limit.
int MaxTextLength(const VEditSettings& settings);
// What the box says when a key would make its text longer than MaxTextLength.
std::string LengthRefusalText(const VEditSettings& settings);

// A whole value in upper-case hexadecimal with at least digits digits (negatives show as 0).
std::string HexText(double value, int digits, bool prefix);

// The text after the edit type changes from one type to another: the held value in
// hexadecimal when it becomes hexadecimal, the decimal integer of the hexadecimal digits when it
// stops being hexadecimal, else the text unchanged.
std::string TextForNewType(const VEditSettings& before, TEditType to, std::string_view text,
                           double value);

// The text after the hexadecimal prefix is switched on or off in a hexadecimal box.
std::string TextForHexPrefix(const VEditSettings& before, bool prefix, std::string_view text,
                             double value);

} // namespace qyr::components
