/*
 * Checks how typed text turns into an item's raw integer and whether the text counts as readable.
 * The fixture builds one item per kind from a common record, changing the display base, scale,
 * option list, user scalar or bit mask, and the tests pass texts to TextToRaw. The raw value and
 * the optional flag are checked separately, because unreadable text still yields a raw value.
 */
#include "calprog/model/ComType.h"
#include "calprog/model/Option.h"
#include "calprog/model/Stdcom.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

using namespace qyr::model;

namespace {

using Item = Option<Stdcom>;

// The kinds of item an editor reads typed text for, each an 8-bit unsigned item (raw 0..255)
// unless it says otherwise.
struct Items
{
    // The items are given pointers to the list and the two scalars, so these are declared first:
    // members are destroyed in reverse order, and the items go before what they point at.
    OptionList list;
    // With gain 1.8 and offset 32, a typed 212 becomes (212 - 32) / 1.8 = raw 100. The fifth
    // value, 1 here and 0 below, sets the enabled scalar apart from the disabled one.
    User enabled{"Temp", "degF", 1.8f, 32.0f, 1, 0, 0};
    User disabled{"Temp", "degF", 1.8f, 32.0f, 0, 0, 0};
    std::unique_ptr<Item> decimal, hexByWidth, binary, hex, decimals, options, enabledUser,
        disabledUser, singleBit;

    static ComConst<Stdcom> Record(int16_t displayBase, float scale = 1.0f)
    {
        ComConst<Stdcom> r;
        r.Name = "Item";
        r.Units = "ms";
        r.Address = Stdcom(1, 0x20, false, 1, 1, 1);
        r.Scale = scale;
        r.DisplayBase = displayBase;
        return r;
    }

    Items()
    {
        list.Add("Auto", 5);
        list.Add("Low", 3);
        decimal = std::make_unique<Item>(Record(0));
        hexByWidth = std::make_unique<Item>(Record(1));
        binary = std::make_unique<Item>(Record(2));
        hex = std::make_unique<Item>(Record(3));
        auto d = Record(0, 0.1f);
        d.Decimals = 1;
        decimals = std::make_unique<Item>(d);
        auto o = Record(0);
        o.OptionListIndex = 0;
        options = std::make_unique<Item>(o);
        options->SetOptionList(&list);
        // Both scalar items share this record with display base 1. That base makes 0x40 read as 64
        // once the scalar is disabled; the enabled scalar reads a plain number instead.
        auto u = Record(1);
        u.UserIndex = 0;
        enabledUser = std::make_unique<Item>(u);
        enabledUser->SetUser(&enabled);
        disabledUser = std::make_unique<Item>(u);
        disabledUser->SetUser(&disabled);
        auto b = Record(0);
        b.BitField = 1;
        b.Mask = 0x10;
        singleBit = std::make_unique<Item>(b);
    }
};

} // namespace

TEST(ComType, TextToRawReadsEveryKindOfItem)
{
    const Items items;
    // Unreadable rows check raw too, since the fallback depends on the kind: 0 for a bad number, 5
    // for an unknown option, 0x10 for an empty single-bit text. Decimal reading stops at the first
    // character that does not fit, so 12abc gives 12, while hex by width refuses the same text.
    // The enabled scalar reads 0x40 as 0, and (0 - 32) / 1.8 is negative, so it is held to 0.
    const struct
    {
        const char* kind;
        const Item* item;
        std::string text;
        int raw;
        bool readable;
    } cases[] = {
        {"binary", items.binary.get(), "0b101", 5, true},
        {"binary", items.binary.get(), "0b12", 2, true}, // the 2 counts as a zero bit
        {"binary", items.binary.get(), "0B11111111", 255, true},
        {"binary", items.binary.get(), "0b", 0, false},
        {"binary", items.binary.get(), "0x1F", 31, true}, // other texts as hex by width
        {"hex by width", items.hexByWidth.get(), "0x1F", 31, true},
        {"hex by width", items.hexByWidth.get(), "$1f", 31, true},
        {"hex by width", items.hexByWidth.get(), " X1f", 31, true},
        {"hex by width", items.hexByWidth.get(), "200", 200, true},
        {"hex by width", items.hexByWidth.get(), "0x1FF", 255, true}, // held to the item's max
        {"hex by width", items.hexByWidth.get(), "zz", 0, false},
        {"hex by width", items.hexByWidth.get(), "12abc", 0, false},
        {"hex by width", items.hexByWidth.get(), "0x", 0, false},
        {"hex by width", items.hexByWidth.get(), "99999999999", 0, false},
        {"decimal", items.decimal.get(), "12abc", 12, true},
        {"decimal", items.decimal.get(), "  +7.9", 7, true},
        {"decimal", items.decimal.get(), "-3", 0, true}, // held to the item's min
        {"decimal", items.decimal.get(), "99999999999", 255, true},
        {"decimal", items.decimal.get(), "", 0, false},
        {"decimal", items.decimal.get(), "abc", 0, false},
        {"own decimals", items.decimals.get(), "2.5", 25, true},
        {"own decimals", items.decimals.get(), "1e1x", 100, true},
        {"own decimals", items.decimals.get(), "-.", 0, false},
        {"own decimals", items.decimals.get(), "1e999", 255, true},
        {"option list", items.options.get(), "Low", 3, true},
        {"option list", items.options.get(), "Medium", 5, false}, // the first entry
        {"enabled scalar", items.enabledUser.get(), "212", 100, true},
        {"enabled scalar", items.enabledUser.get(), "0x40", 0, true},    // a real: the leading 0
        {"disabled scalar", items.disabledUser.get(), "0x40", 64, true}, // by the display base
        {"hex", items.hex.get(), "0x1F", 31, true},
        {"hex", items.hex.get(), "1f", 31, true},
        {"hex", items.hex.get(), "$10", 16, true},
        {"hex", items.hex.get(), "-1", 0, false},
        {"hex", items.hex.get(), "G", 0, false},
        {"single bit", items.singleBit.get(), "ON", 0x10, true},
        {"single bit", items.singleBit.get(), "1", 0x10, true},
        {"single bit", items.singleBit.get(), "off", 0, true},
        {"single bit", items.singleBit.get(), "OFF", 0, true}, // what the item shows
        {"single bit", items.singleBit.get(), "", 0x10, false},
        {"single bit", items.singleBit.get(), "No", 0, true},
        {"single bit", items.singleBit.get(), "0", 0, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a TextToRaw that leaves the flag
        // unwritten fails the check.
        bool readable = !c.readable;
        EXPECT_EQ(c.item->TextToRaw(c.text, &readable), c.raw) << c.kind << " '" << c.text << "'";
        EXPECT_EQ(readable, c.readable) << c.kind << " '" << c.text << "'";
        EXPECT_EQ(c.item->TextToRaw(c.text), c.raw) << c.kind << " '" << c.text << "'";
    }
}

TEST(ComType, TextToRawReadsOnlyTheTextsBytesInTheCLocale)
{
    const Items items;
    // A NUL inside the text ends the number but not the text.
    EXPECT_EQ(items.decimal->TextToRaw(std::string("12\0"
                                                   "9",
                                                   4)),
              12);
    bool readable = true;
    // The hex item judges the string's whole length, so what follows the 1 makes the text
    // unreadable, where the decimal item kept its 12.
    EXPECT_EQ(items.hex->TextToRaw(std::string("1\0"
                                               "2",
                                               3),
                                   &readable),
              0);
    EXPECT_FALSE(readable);
    // Long texts saturate or are refused instead of overflowing.
    EXPECT_EQ(items.decimal->TextToRaw(std::string(10000, '9')), 255);
    EXPECT_EQ(items.decimals->TextToRaw("0." + std::string(10000, '0') + "1"), 0);
    EXPECT_EQ(items.hexByWidth->TextToRaw("0x" + std::string(10000, 'F'), &readable), 0);
    EXPECT_FALSE(readable);
    // The expected -1 is an int with all its bits set: binary text is not held to the item's
    // 0..255 range.
    EXPECT_EQ(items.binary->TextToRaw("0b" + std::string(10000, '1')), -1);
    EXPECT_EQ(items.decimal->TextToRaw(std::string(1, '\xff')), 0);

    // A comma-decimal locale changes nothing: "2.5" is still two and a half.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // setlocale returns null when the system lacks this locale, and both checks are then skipped.
    // Stopping at the point would give 2 / 0.1 = 20 instead of 25.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        EXPECT_EQ(items.decimals->TextToRaw("2.5"), 25);
        EXPECT_EQ(items.enabledUser->TextToRaw("33.8"), 1);
    }
    // The locale is process-wide, so it is put back for later tests. Its name was copied into a
    // string because another setlocale call may overwrite the returned buffer.
    std::setlocale(LC_ALL, before.c_str());
}

TEST(ComType, RadixUnitsAndCarrier)
{
    const Items items;
    EXPECT_EQ(items.decimal->GetRadix(), 0);
    EXPECT_EQ(items.hexByWidth->GetRadix(), 1);
    EXPECT_EQ(items.binary->GetRadix(), 2);
    EXPECT_EQ(items.hex->GetRadix(), 3);

    // An enabled scalar replaces the item's units with its own; a disabled one leaves the item's
    // ms.
    EXPECT_EQ(items.enabledUser->GetUnits(), "degF");
    EXPECT_EQ(items.disabledUser->GetUnits(), "ms");
    EXPECT_EQ(items.decimal->GetUnits(), "ms");

    const ObjVal<int> carrier(42);
    EXPECT_EQ(carrier.Value, 42);
}
