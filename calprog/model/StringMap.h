#pragma once

#include <string>
#include <vector>

namespace qyr::model {

struct StringPair
{
    std::string key;
    std::string value;
};

// Ordered key/value texts kept with a calibration (output display names). Keys are unique
// and compared case-sensitively; entries keep the order they were added in, except that
// removing one moves the last entry into its place.
class StringMap
{
public:
    // Replaces the value of an existing key, else appends a new entry.
    void Set(const std::string& key, const std::string& value);
    // The empty text for a missing key.
    std::string Get(const std::string& key) const;
    void Remove(const std::string& key);
    void Clear();
    int Count() const { return static_cast<int>(entries.size()); }
    // The empty text for n outside 0 .. Count() - 1.
    std::string KeyAt(int n) const;
    std::string ValueAt(int n) const;

private:
    StringPair* Find(const std::string& key);

    std::vector<StringPair> entries;
};

} // namespace qyr::model
