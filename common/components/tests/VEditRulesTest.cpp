/*
 * Pins down, mostly with tables of input and expected result, the rules of a number box, called as
 * plain functions on a settings record without a widget. ValidateText reads, rounds and limits a
 * whole text; CharAllowed, MaxTextLength and RefusalText govern typing; TextForNewType and
 * TextForHexPrefix rewrite the text when a setting changes. Typing is stricter than validation: a
 * decimal box refuses the keys e and space, yet validation reads 1e3 and a -7 with blanks around
 * it.
 */
#include "common/components/VEditRules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace qyr::components;

namespace {

// Min and Max keep their defaults, which the limited rows below show to be 0 and 100. The prefix
// may be set for a type other than hexadecimal, where it matters once the type changes.
VEditSettings Settings(TEditType type, bool limits = false, bool prefix = false, int digits = 2)
{
    VEditSettings s;
    s.EditType = type;
    s.ImposeLimits = limits;
    s.HexPrefix = prefix;
    s.HexDigits = digits;
    return s;
}

} // namespace

TEST(VEditRules, ValidateReadsRoundsAndLimitsEveryType)
{
    // With HexPrefix set, text without 0x is read as decimal, so 10 gives 0x0A; without it the
    // digits are hexadecimal and 0x1F is unreadable. HexDigits pads but never cuts: 5 becomes 05,
    // while 1000 needs three digits and shows 3E8. In an integer box 1e400, too large for a
    // double, still ends at 2147483647, though the word inf is unreadable.
    const struct
    {
        VEditSettings settings;
        const char* text;
        const char* shown;
        double value;
        // Tells apart results that look alike: with limits on, -5 and abc both show 0, but the
        // first was raised to Min and the second could not be read. Holding a value to the 32-bit
        // range is not reported: 99999999999 becomes 2147483647 with veAccepted.
        TVEError code;
    } cases[] = {
        {Settings(etInteger), "2.5", "2", 2, veAccepted}, // halves to even
        {Settings(etInteger), "3.5", "4", 4, veAccepted},
        {Settings(etInteger), " -7 ", "-7", -7, veAccepted},
        {Settings(etInteger), "1e3", "1000", 1000, veAccepted},
        {Settings(etInteger, true), "150", "100", 100, veLoweredToMax},
        {Settings(etInteger, true), "-5", "0", 0, veRaisedToMin},
        {Settings(etInteger, true), "abc", "0", 0, veUnreadable},
        {Settings(etInteger), "", "0", 0, veUnreadable},
        {Settings(etInteger), "12abc", "0", 0, veUnreadable},
        {Settings(etInteger), "inf", "0", 0, veUnreadable},
        {Settings(etInteger), "99999999999", "2147483647", 2147483647, veAccepted},
        {Settings(etInteger), "-99999999999", "-2147483648", -2147483648.0, veAccepted},
        {Settings(etInteger), "1e400", "2147483647", 2147483647, veAccepted},
        {Settings(etFloat), "2.5", "2.5", 2.5, veAccepted},
        {Settings(etFloat), "0.1", "0.1", 0.1, veAccepted},
        {Settings(etFloat, true), "100.5", "100", 100, veLoweredToMax},
        {Settings(etFloat, true), "-0.5", "0", 0, veRaisedToMin},
        {Settings(etFloat), "2,5", "0", 0, veUnreadable},
        {Settings(etHex), "ff", "FF", 255, veAccepted},
        {Settings(etHex), "3E8", "3E8", 1000, veAccepted}, // more digits than HexDigits
        {Settings(etHex), "5", "05", 5, veAccepted},
        {Settings(etHex), "0x1F", "00", 0, veUnreadable}, // no prefix expected
        {Settings(etHex), "", "00", 0, veUnreadable},
        {Settings(etHex), "FFFFFFFFFFFF", "FFFFFFFF", 4294967295.0, veAccepted},
        {Settings(etHex, true), "FF", "64", 100, veLoweredToMax},
        {Settings(etHex, false, true), "0x1F", "0x1F", 31, veAccepted},
        {Settings(etHex, false, true), "0X1f", "0x1F", 31, veAccepted},
        {Settings(etHex, false, true), "10", "0x0A", 10, veAccepted},
        {Settings(etHex, false, true), "-3", "0x00", 0, veAccepted},
        {Settings(etHex, false, true), "0x", "0x00", 0, veUnreadable},
    };
    for (const auto& c : cases) {
        const VEditResult r = ValidateText(c.settings, c.text);
        EXPECT_EQ(r.Text, c.shown) << c.settings.EditType << " '" << c.text << "'";
        EXPECT_DOUBLE_EQ(r.Value, c.value) << c.settings.EditType << " '" << c.text << "'";
        EXPECT_EQ(r.Code, c.code) << c.settings.EditType << " '" << c.text << "'";
    }
}

TEST(VEditRules, UnreadableTextTakesMinAndIntegerLimitsAreRounded)
{
    VEditSettings s = Settings(etInteger, true);
    s.Min = 2.5; // rounds to 2, so 2 is accepted
    s.Max = 7.5; // rounds to 8
    EXPECT_EQ(ValidateText(s, "2").Code, veAccepted);
    EXPECT_EQ(ValidateText(s, "8").Code, veAccepted);
    const VEditResult bad = ValidateText(s, "x");
    EXPECT_EQ(bad.Text, "2");
    EXPECT_EQ(bad.Code, veUnreadable);

    // Limits are off here, yet unreadable text still falls back to Min, which a real box shows
    // unrounded.
    s = Settings(etFloat);
    s.Min = -1.25;
    const VEditResult badFloat = ValidateText(s, "?");
    EXPECT_EQ(badFloat.Text, "-1.25");
    EXPECT_EQ(badFloat.Code, veUnreadable);
}

TEST(VEditRules, NumbersIgnoreTheUsersLocale)
{
    // A later setlocale call may overwrite the string this one points to, so the name is copied
    // before the locale changes.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/setup";
    // The locale belongs to the whole process, so both results are taken first and it is put back
    // before they are checked.
    const VEditResult integer = ValidateText(Settings(etInteger), "2.5");
    const VEditResult real = ValidateText(Settings(etFloat), "2.5");
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(integer.Text, "2");
    EXPECT_EQ(integer.Code, veAccepted);
    EXPECT_EQ(real.Text, "2.5");
}

TEST(VEditRules, TypingFilterAndLengthLimit)
{
    const struct
    {
        VEditSettings settings;
        const char* allowed;
        const char* refused;
        // 0 means no limit, as in a box with a prefix. Otherwise a hexadecimal box takes HexDigits
        // characters, for typing only: validation accepts 3E8 with HexDigits at 2.
        int maxLength;
    } cases[] = {
        {Settings(etInteger), "0123456789-", ".,+eaxX ", 0},
        {Settings(etFloat), "0123456789-.", ",+eaxX ", 0},
        {Settings(etHex), "0123456789abcdefABCDEF", "-.xXgG ", 2},
        {Settings(etHex, false, true), "0123456789abcdefABCDEFxX", "-.gG ", 0},
        {Settings(etHex, false, false, 4), "F", "", 4},
    };
    for (const auto& c : cases) {
        for (const char* p = c.allowed; *p; ++p)
            EXPECT_TRUE(CharAllowed(c.settings, char32_t(*p))) << c.settings.EditType << " " << *p;
        for (const char* p = c.refused; *p; ++p)
            EXPECT_FALSE(CharAllowed(c.settings, char32_t(*p))) << c.settings.EditType << " " << *p;
        EXPECT_FALSE(CharAllowed(c.settings, U'\u00e9'));
        EXPECT_EQ(MaxTextLength(c.settings), c.maxLength);
        // A character the box refuses is never dropped without a word: the digits around it
        // would join into another number.
        for (char32_t ch = 0x20; ch < 0x7F; ++ch) {
            // The loop covers printable ASCII, from space to tilde, so a newly refused character
            // without a message fails here.
            if (!CharAllowed(c.settings, ch)) {
                EXPECT_FALSE(RefusalText(c.settings, ch).empty())
                    << c.settings.EditType << " " << char(ch);
            }
        }
        EXPECT_FALSE(RefusalText(c.settings, U'\u00e9').empty());
    }
}

TEST(VEditRules, TypeAndPrefixChangesRewriteTheText)
{
    // The settings are those before the change; the new type, the text and the held value follow.
    // A negative value becomes 0 in hexadecimal, so -4 gives 00, and a change between decimal
    // types leaves the text alone.
    EXPECT_EQ(TextForNewType(Settings(etInteger), etHex, "1000", 1000), "3E8");
    EXPECT_EQ(TextForNewType(Settings(etInteger, false, true), etHex, "10", 10), "0x0A");
    EXPECT_EQ(TextForNewType(Settings(etFloat), etHex, "-4", -4), "00");
    EXPECT_EQ(TextForNewType(Settings(etHex), etInteger, "1F", 31), "31");
    EXPECT_EQ(TextForNewType(Settings(etHex, false, true), etFloat, "0x1F", 31), "31");
    EXPECT_EQ(TextForNewType(Settings(etHex), etInteger, "?", 5), "?"); // left to validation
    EXPECT_EQ(TextForNewType(Settings(etInteger), etFloat, "12", 12), "12");

    // The flag is the new prefix state, while the settings still hold the old one. An integer box
    // keeps its text.
    EXPECT_EQ(TextForHexPrefix(Settings(etHex), true, "1F", 31), "0x1F");
    EXPECT_EQ(TextForHexPrefix(Settings(etHex, false, true), false, "0x1F", 31), "1F");
    EXPECT_EQ(TextForHexPrefix(Settings(etInteger), true, "12", 12), "12");
    EXPECT_EQ(HexText(1000, 2, false), "3E8");
    // Asking for zero digits still yields one, so the value 0 does not end up as a bare 0x.
    EXPECT_EQ(HexText(0, 0, true), "0x0");
}
