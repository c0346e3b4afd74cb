/*
 * Both directions share one 32-entry table: ToQString indexes it by byte, and FromQString searches
 * it in reverse through ToByte, so changing an entry alters reading and writing together.
 */
#include "platform/ui/Text.h"

#include <array>

namespace qyr::ui {
namespace {

constexpr char16_t kUndefined = 0xFFFD;

// 0x80 to 0x9F; 0xA0 to 0xFF are the same code points in Unicode.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,
};

char ToByte(char16_t unit)
{
    // U+0080 to U+009F fail this test and match no table entry, so they end as '?'.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    // Without this test U+FFFD would match the first gap and come out as byte 0x81.
    if (unit != kUndefined) {
        for (size_t i = 0; i < kHighControls.size(); ++i) {
            // For example, 0x2122 sits at index 25 and gives 0x99.
            if (kHighControls[i] == unit)
                return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

} // namespace

QString ToQString(std::string_view text)
{
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = result.data();
    // Unsigned, since a signed char would make bytes from 0x80 up negative and miss the table
    // range.
    for (unsigned char byte : text) {
        if (byte >= 0x80 && byte < 0xA0)
            *out++ = QChar(kHighControls[byte - 0x80]);
        else
            *out++ = QChar(byte);
    }
    return result;
}

std::string FromQString(const QString& text)
{
    std::string result;
    result.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the basic plane is one character, so one byte.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        // After a pair, c still holds the high half, so the pair gives one '?', as a lone
        // surrogate does.
        result.push_back(c.isSurrogate() ? '?' : ToByte(c.unicode()));
    }
    return result;
}

} // namespace qyr::ui
