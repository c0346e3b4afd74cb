/*
 * Keeps value and text pairs in a vector and translates between them by linear search, so the
 * first of several duplicates wins. The lookups by value or text first find a position, then read
 * it through ValueAt or TextAt, which settle what a missing entry gives.
 */
#include "calprog/model/OptionList.h"

#include "calprog/model/detail/RealToInt.h"
#include "calprog/model/detail/StreamRead.h"

#include <algorithm>

namespace qyr::model {

void OptionList::Add(const std::string& text, int value)
{
    // Only the low 16 bits are kept: 65535 is stored as -1.
    entries.push_back({text, static_cast<int16_t>(value)});
}

bool OptionList::Read(std::istream& in)
{
    int16_t count = 0;
    if (!ReadLittleEndian(in, count))
        return false;
    // A count of zero or less reads no entries and still succeeds.
    for (int i = 0; i < count; ++i) {
        int16_t value = 0;
        int16_t length = 0;
        if (!ReadLittleEndian(in, value) || !ReadLittleEndian(in, length) || length < 0)
            return false;
        std::string text(static_cast<size_t>(length), '\0');
        if (!in.read(text.data(), length))
            return false;
        Add(text, value);
    }
    return true;
}

int OptionList::ValueAt(int position) const
{
    if (entries.empty())
        return 0;
    if (position < 0 || position >= Count())
        position = 0;
    return entries[position].value;
}

std::string OptionList::TextAt(int position) const
{
    if (position < 0 || position >= Count())
        return "-";
    return entries[position].text;
}

int OptionList::IndexOfValue(int value) const
{
    // Narrowed the same way as in Add, so 65535 finds an entry stored as -1.
    const auto wanted = static_cast<int16_t>(value);
    for (int i = 0; i < Count(); ++i)
        if (entries[i].value == wanted)
            return i;
    return -1;
}

int OptionList::IndexOfText(const std::string& text) const
{
    for (int i = 0; i < Count(); ++i)
        if (entries[i].text == text)
            return i;
    return -1;
}

std::string OptionList::TextOfValue(int value) const
{
    // An absent value gives position -1, which TextAt turns into "-".
    return TextAt(IndexOfValue(value));
}

int OptionList::ValueOfText(const std::string& text) const
{
    const int i = IndexOfText(text);
    return ValueAt(i < 0 ? 0 : i);
}

int OptionList::Step(int value, int n) const
{
    if (entries.empty())
        return value;
    const int i = IndexOfValue(value);
    if (i < 0)
        return entries[0].value;
    // The sum is 64-bit so that a large n cannot overflow. With three entries, position 1 and n =
    // 5 give 6, clamped to 2. The list is not empty here, so the upper bound is at least 0.
    const long long position = std::clamp<long long>(static_cast<long long>(i) + n, 0, Count() - 1);
    return entries[position].value;
}

int OptionList::MaxValue() const
{
    if (entries.empty())
        return 0;
    return std::max_element(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.value < b.value; })
        ->value;
}

int OptionList::MinValue() const
{
    if (entries.empty())
        return 0;
    return std::min_element(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.value < b.value; })
        ->value;
}

int OptionList::Truncate(double real)
{
    return TruncToInt(real);
}

} // namespace qyr::model
