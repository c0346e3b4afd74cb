#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qyr::model {

// The named values of an enumerated option, in file order. Duplicate values and texts are
// allowed; every lookup finds the first. An empty list answers every query harmlessly.
class OptionList
{
public:
    void Add(const std::string& text, int value);

    // Appends the entries of a binary definition stream: i16 count, then per entry i16 value,
    // i16 text length and the text bytes. False at the first short read (entries read before
    // stay) or at a negative text length.
    bool Read(std::istream& in);

    int Count() const { return static_cast<int>(entries.size()); }
    // A position outside the list reads entry 0; an empty list gives 0.
    int ValueAt(int position) const;
    // "-" outside the list.
    std::string TextAt(int position) const;
    // First position with that value (compared as 16-bit numbers), -1 when absent.
    int IndexOfValue(int value) const;
    // First position whose text equals the given one exactly, -1 when absent.
    int IndexOfText(const std::string& text) const;
    // The text of the first entry with that value, "-" when absent.
    std::string TextOfValue(int value) const;
    // The value of the first entry with that text; the first entry's value when absent.
    int ValueOfText(const std::string& text) const;
    // The value n entries after (n < 0: before) the first entry holding value, clamped to the
    // list; the first entry's value when value is absent; value itself for an empty list.
    int Step(int value, int n) const;
    int MaxValue() const;
    int MinValue() const;
    static int Truncate(double real);

private:
    struct Entry
    {
        std::string text;
        int16_t value;
    };
    std::vector<Entry> entries;
};

} // namespace qyr::model
