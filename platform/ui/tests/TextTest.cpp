/*
 * Checks ToQString and FromQString against each other for Windows-1252 text: byte by byte, then
 * with chosen strings, then with characters that have no byte.
 */
#include "platform/ui/Text.h"

#include <gtest/gtest.h>

using namespace qyr::ui;

TEST(Text, EveryDefinedByteRoundTripsAndTheUndefinedShowAsReplacement)
{
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    const QString shown = ToQString(all);
    ASSERT_EQ(shown.size(), 255);
    const std::string back = FromQString(shown);
    ASSERT_EQ(back.size(), all.size());
    // Each byte gives one UTF-16 unit, so index i means the same character in all three strings:
    // 0xE9 returns unchanged, while 0x81 shows as U+FFFD and returns as '?'.
    for (size_t i = 0; i < all.size(); ++i) {
        const auto byte = static_cast<unsigned char>(all[i]);
        const bool undefined =
            byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
        EXPECT_EQ(shown.at(static_cast<qsizetype>(i)) == QChar(0xFFFD), undefined) << int(byte);
        EXPECT_EQ(back[i], undefined ? '?' : all[i]) << int(byte);
    }
}

TEST(Text, MapsTheWindowsCharactersBothWays)
{
    // The last case passes its length, 3, because a plain literal would end at the zero byte.
    const struct
    {
        std::string bytes;
        QString text;
    } cases[] = {
        {"\x80 5", QString::fromUtf8("€ 5")},
        {"\x93quoted\x94", QString::fromUtf8("“quoted”")},
        {"Caf\xE9", QString::fromUtf8("Café")},
        {"\x8A\x9F", QString::fromUtf8("ŠŸ")},
        {std::string("a\0b", 3), QString::fromUtf8("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToQString(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(FromQString(c.text), c.bytes) << c.bytes;
    }
}

// U+1F600 takes two UTF-16 units yet must yield a single '?'.
TEST(Text, CharactersWithoutAByteBecomeOneQuestionMarkEach)
{
    // A CJK character, a character outside the basic plane (a surrogate pair) and U+FFFD.
    EXPECT_EQ(FromQString(QString::fromUtf8("x\u4E2Dy\U0001F600z\uFFFD")), "x?y?z?");
    EXPECT_EQ(FromQString(QString(QChar(0xD800))), "?"); // a lone surrogate
}
