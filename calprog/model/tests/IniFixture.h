/*
 * Builds small definition parts in code, so a test can set up a definition without reading one
 * from a file. Byte and Word make addresses, Item wraps an address in a named constant block, and
 * the Make functions fill such a block and hand the caller a new object it owns. MakeParam and
 * MakeRegion use the fixed address 0 where the tests need no real one.
 */
#pragma once

// Small definitions built in code for the definition, image and axis tests.
#include "calprog/model/Ini.h"

#include <memory>
#include <string>

using namespace qyr::model;

namespace fixture {

// The address is page * 256 + low, so Byte(1, 0x3F) is 0x13F. Both parts are cut to 8 bits, so a
// low of 0x100 would wrap to 0.
inline Stdcom Byte(int page, int low, int order = 1)
{
    return Stdcom(uint8_t(page), uint8_t(low), 0, 1, 0, uint8_t(order));
}

inline Stdcom Word(int page, int low, int order = 1)
{
    return Stdcom(uint8_t(page), uint8_t(low), 1, 1, 0, uint8_t(order));
}

inline ComConst<Stdcom> Item(const std::string& name, const Stdcom& address)
{
    ComConst<Stdcom> c;
    c.Name = name;
    c.Address = address;
    c.Address.SetByteOrder(address.ByteOrder());
    c.ReadOnly = 0;
    return c;
}

// A mask of 0 gives a plain value; a non-zero mask also turns the bit-field flag on.
inline std::unique_ptr<Option<Stdcom>> MakeOption(const std::string& name, const Stdcom& at,
                                                  uint32_t mask = 0)
{
    ComConst<Stdcom> c = Item(name, at);
    c.BitField = mask != 0;
    c.Mask = mask;
    return std::make_unique<Option<Stdcom>>(c);
}

inline std::unique_ptr<Param<Stdcom>> MakeParam(const std::string& name, int linkedMap = 0)
{
    ParamConst<Stdcom> p;
    p.Com = Item(name, Byte(0, 0));
    p.LinkedMap = int16_t(linkedMap);
    return std::make_unique<Param<Stdcom>>(p);
}

inline std::unique_ptr<Table<Stdcom>> MakeTable(const std::string& name, const Stdcom& at,
                                                int count, uint32_t mask = 0)
{
    TableConst<Stdcom> t;
    t.Com = Item(name, at);
    t.Com.BitField = mask != 0;
    t.Com.Mask = mask;
    t.Count = int16_t(count);
    return std::make_unique<Table<Stdcom>>(t);
}

inline std::unique_ptr<Map<Stdcom>> MakeMap(const std::string& name, const Stdcom& at, int x, int y,
                                            uint32_t mask = 0)
{
    MapConst<Stdcom> m;
    m.Com = Item(name, at);
    m.Com.BitField = mask != 0;
    m.Com.Mask = mask;
    m.XCount = x;
    m.YCount = y;
    return std::make_unique<Map<Stdcom>>(m);
}

inline std::unique_ptr<Log> MakeLog(const std::string& name, int mapIndex, bool extended)
{
    LogConst l;
    l.Name = name;
    l.MapIndex = mapIndex;
    l.Extended = extended ? 1 : 0;
    return std::make_unique<Log>(l);
}

// The size is cut to 16 bits, so 0x10000 would become 0.
inline std::unique_ptr<Region<Stdcom>> MakeRegion(int page, int low, int size)
{
    return std::make_unique<Region<Stdcom>>(uint16_t(size), Byte(page, low), Byte(0, 0), nullptr,
                                            0);
}

} // namespace fixture
