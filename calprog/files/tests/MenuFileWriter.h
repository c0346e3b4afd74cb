#pragma once

// Menu files byte by byte, for the reader's tests and the fuzz target's seeds: each field as
// the format lays it out, so a test can also write what the program never would.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace menufiles {

using Bytes = std::vector<uint8_t>;

inline void Int(Bytes& b, int32_t n)
{
    for (int shift = 0; shift < 32; shift += 8)
        b.push_back(uint8_t(uint32_t(n) >> shift));
}

inline void Raw(Bytes& b, std::string_view text)
{
    b.insert(b.end(), text.begin(), text.end());
}

inline void Str(Bytes& b, std::string_view text)
{
    Int(b, int32_t(text.size()));
    Raw(b, text);
}

// The header of the current form: magic, 8 type bytes, N.
inline Bytes Header(std::string_view magic, std::string_view type, int32_t keys)
{
    Bytes b;
    Raw(b, magic);
    std::string t(type);
    t.resize(8, '\0');
    Raw(b, t);
    Int(b, keys);
    return b;
}

struct Item
{
    std::string name;
    std::string data;
};

// One key record up to its sub-key count, which the caller writes before the sub keys.
inline void KeyStart(Bytes& b, std::string_view name, int32_t order, int32_t type, uint8_t hidden,
                     const std::vector<Item>& items)
{
    Str(b, name);
    Int(b, order);
    Int(b, type);
    b.push_back(hidden);
    Int(b, int32_t(items.size()));
    for (const Item& item : items) {
        Str(b, item.name);
        Str(b, item.data);
    }
}

// A whole key record without sub keys.
inline void Leaf(Bytes& b, std::string_view name, int32_t order, int32_t type, uint8_t hidden,
                 const std::vector<Item>& items)
{
    KeyStart(b, name, order, type, hidden, items);
    Int(b, 0);
}

// depth keys each holding the next, the last with none.
inline Bytes Nested(int depth)
{
    Bytes b = Header("MENU3", "ECU TEST", 1);
    for (int d = 1; d <= depth; ++d) {
        KeyStart(b, "L" + std::to_string(d), 0, 0, 0, {});
        Int(b, d < depth ? 1 : 0);
    }
    return b;
}

// A menu of the oldest form: its name and entries.
struct OldMenu
{
    std::string name;
    std::vector<std::string> entries;
};

inline void OldMenus(Bytes& b, const std::vector<OldMenu>& menus)
{
    Int(b, int32_t(menus.size()));
    for (const OldMenu& m : menus) {
        Str(b, m.name);
        Int(b, int32_t(m.entries.size()));
        for (const std::string& e : m.entries)
            Str(b, e);
    }
}

// An oldest-form file: menus, then, with flags, the groups the flags announce.
inline Bytes Oldest(const std::vector<OldMenu>& menus, bool flags = false,
                    const std::vector<OldMenu>* options = nullptr,
                    const std::vector<OldMenu>* params = nullptr)
{
    Bytes b;
    Raw(b, "ZMENU");
    OldMenus(b, menus);
    if (!flags)
        return b;
    b.push_back(options ? 1 : 0);
    b.push_back(params ? 1 : 0);
    if (options)
        OldMenus(b, *options);
    if (params)
        OldMenus(b, *params);
    return b;
}

} // namespace menufiles
