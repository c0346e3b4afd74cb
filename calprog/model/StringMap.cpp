/*
 * Keeps the pairs in a vector and looks keys up by linear search. Set and Remove work through the
 * entry pointer that Find returns and finish with it before the vector changes size, since growth
 * could invalidate it.
 */
#include "calprog/model/StringMap.h"

namespace qyr::model {

StringPair* StringMap::Find(const std::string& key)
{
    for (StringPair& entry : entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

void StringMap::Set(const std::string& key, const std::string& value)
{
    if (StringPair* entry = Find(key)) {
        entry->value = value;
        return;
    }
    entries.push_back({key, value});
}

std::string StringMap::Get(const std::string& key) const
{
    for (const StringPair& entry : entries) {
        if (entry.key == key)
            return entry.value;
    }
    return {};
}

void StringMap::Remove(const std::string& key)
{
    StringPair* entry = Find(key);
    if (!entry)
        return;
    // Filling the gap from the end avoids shifting the rest: removing a from a, b, c leaves c, b,
    // so an index may name another entry afterwards.
    if (entry != &entries.back())
        *entry = std::move(entries.back());
    entries.pop_back();
    if (entries.empty())
        entries.shrink_to_fit();
}

void StringMap::Clear()
{
    entries.clear();
    entries.shrink_to_fit();
}

std::string StringMap::KeyAt(int n) const
{
    // Both bounds are tested before the cast, which would turn -1 into a huge index.
    return n >= 0 && n < Count() ? entries[std::size_t(n)].key : std::string();
}

std::string StringMap::ValueAt(int n) const
{
    return n >= 0 && n < Count() ? entries[std::size_t(n)].value : std::string();
}

} // namespace qyr::model
