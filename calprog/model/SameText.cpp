/*
 * Compares Windows-1252 texts byte by byte after folding each byte to its small letter by a fixed
 * mapping, so the result does not depend on the process locale. Both comparisons share that
 * folding, which keeps equality and order in agreement.
 */
#include "calprog/model/SameText.h"

namespace qyr::model {

namespace {

unsigned char Fold(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    // Latin capitals with accents, except the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    // These capitals lie outside the regular ranges: 0x8A becomes 0x9A, while 0x9F needs a target
    // of its own.
    switch (c) {
    case 0x8A: // S caron
    case 0x8C: // OE
    case 0x8E: // Z caron
        return c + 0x10;
    case 0x9F: // Y diaeresis
        return 0xFF;
    default:
        return c;
    }
}

} // namespace

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int CompareText(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = Fold(static_cast<unsigned char>(a[i]));
        const int cb = Fold(static_cast<unsigned char>(b[i]));
        // Order is by folded byte value, so e acute (0xE9) sorts after z (0x7A).
        if (ca != cb)
            return ca - cb;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace qyr::model
