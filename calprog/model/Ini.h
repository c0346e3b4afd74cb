#pragma once

#include "calprog/model/ComStr.h"
#include "calprog/model/DataStream.h"
#include "calprog/model/IdentByteCommand.h"
#include "calprog/model/Log.h"
#include "calprog/model/Map.h"
#include "calprog/model/Option.h"
#include "calprog/model/OptionList.h"
#include "calprog/model/Param.h"
#include "calprog/model/ParamTbl.h"
#include "calprog/model/Region.h"
#include "calprog/model/Stdcom.h"
#include "calprog/model/Table.h"
#include "calprog/model/User.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qyr::model {

class DLLInterface;

// A fixed-capacity list of owned items, held at indexes 0 to Count() - 1. A reader sets the
// count first and then places the items; an index at or above the count gives no item.
template <class T, std::size_t N> class IniList
{
public:
    static constexpr int Capacity = static_cast<int>(N);

    uint16_t Count() const { return count; }
    // False, count unchanged, above the capacity.
    bool SetCount(int n)
    {
        if (n < 0 || n > Capacity)
            return false;
        count = static_cast<uint16_t>(n);
        return true;
    }
    T* At(int i) const { return i >= 0 && i < count && i < Capacity ? items[i].get() : nullptr; }
    bool Place(int i, std::unique_ptr<T> item)
    {
        if (i < 0 || i >= count || i >= Capacity)
            return false;
        items[i] = std::move(item);
        return true;
    }

private:
    std::array<std::unique_ptr<T>, N> items;
    uint16_t count = 0;
};

// One ECU definition: the type and firmware version of an ECU, its special addresses, memory
// regions and the lists of its live parameters, options, tables, maps, text items, user
// scalars, option lists, internal-log channels and parameter lists. A reader fills an empty
// definition; everything else only reads it.
template <class AddressT> class Ini
{
public:
    static constexpr int MaxRegions = 10;
    static constexpr int MaxParams = 1024;
    static constexpr int MaxOptions = 2048;
    static constexpr int MaxTables = 128;
    static constexpr int MaxMaps = 32;
    static constexpr int MaxUsers = 32;
    static constexpr int MaxStrings = 128;
    static constexpr int MaxLogs = 32;
    static constexpr int MaxOptionLists = 64;
    static constexpr int MaxParamTbls = 32;
    static constexpr int PasswordBytes = 6;

    // type and version may be null (empty texts). The counts are only numbers: the lists
    // stay empty until a reader places items.
    Ini(const char* type, const char* version, uint16_t mapCount, uint16_t tableCount,
        uint16_t optionCount, uint16_t paramCount);
    Ini(const Ini&) = delete;
    Ini& operator=(const Ini&) = delete;

    const char* EcuType() const { return ecuType.data(); }
    const char* EcuVersion() const { return ecuVersion.data(); }
    // The first 8 (version: 5) characters; always true.
    bool SetEcuType(std::string_view text);
    bool SetEcuVersion(std::string_view text);

    // Special addresses. The setters take the address whole, byte order included.
    const AddressT& PctlAddress() const { return pctlAddress; }
    const AddressT& PackAddress() const { return packAddress; }
    const AddressT& Stat1Address() const { return stat1Address; }
    const AddressT& LogAddress() const { return logAddress; }
    const AddressT& TitleAddress() const { return titleAddress; }
    const AddressT& CalNameAddress() const { return calNameAddress; }
    const AddressT& AuthorAddress() const { return authorAddress; }
    const AddressT& SerialNoAddress() const { return serialNoAddress; }
    void SetPctlAddress(const AddressT& a) { Assign(pctlAddress, a); }
    void SetPackAddress(const AddressT& a) { Assign(packAddress, a); }
    void SetStat1Address(const AddressT& a) { Assign(stat1Address, a); }
    void SetLogAddress(const AddressT& a) { Assign(logAddress, a); }
    void SetTitleAddress(const AddressT& a) { Assign(titleAddress, a); }
    void SetCalNameAddress(const AddressT& a) { Assign(calNameAddress, a); }
    void SetAuthorAddress(const AddressT& a) { Assign(authorAddress, a); }
    void SetSerialNoAddress(const AddressT& a) { Assign(serialNoAddress, a); }

    uint16_t LogSlotCount() const { return logSlotCount; }
    void SetLogSlotCount(uint16_t n) { logSlotCount = n; }
    uint16_t CalNameLength() const { return calNameLength; }
    void SetCalNameLength(uint16_t n) { calNameLength = n; }

    uint16_t RegionCount() const { return regions.Count(); }
    uint16_t ParamCount() const { return params.Count(); }
    uint16_t OptionCount() const { return options.Count(); }
    uint16_t TableCount() const { return tables.Count(); }
    uint16_t MapCount() const { return maps.Count(); }
    uint16_t UserCount() const { return users.Count(); }
    uint16_t StringCount() const { return strings.Count(); }
    uint16_t LogCount() const { return logs.Count(); }
    uint16_t OptionListCount() const { return optionLists.Count(); }
    uint16_t ParamTblCount() const { return paramTbls.Count(); }

    // False, count unchanged, when n exceeds the list's capacity.
    bool SetRegionCount(int n) { return regions.SetCount(n); }
    bool SetParamCount(int n) { return params.SetCount(n); }
    bool SetOptionCount(int n) { return options.SetCount(n); }
    bool SetTableCount(int n) { return tables.SetCount(n); }
    bool SetMapCount(int n) { return maps.SetCount(n); }
    bool SetUserCount(int n) { return users.SetCount(n); }
    bool SetStringCount(int n) { return strings.SetCount(n); }
    bool SetLogCount(int n) { return logs.SetCount(n); }
    bool SetOptionListCount(int n) { return optionLists.SetCount(n); }
    bool SetParamTblCount(int n) { return paramTbls.SetCount(n); }

    // The item at index i, or null at or above the count.
    Region<AddressT>* GetRegion(int i) const { return regions.At(i); }
    Param<AddressT>* GetParam(int i) const { return params.At(i); }
    Option<AddressT>* GetOption(int i) const { return options.At(i); }
    Table<AddressT>* GetTable(int i) const { return tables.At(i); }
    Map<AddressT>* GetMap(int i) const { return maps.At(i); }
    User* GetUser(int i) const { return users.At(i); }
    // Null where the file gave no copy.
    User* GetDefaultUser(int i) const
    {
        return i >= 0 && i < MaxUsers ? defaultUsers[std::size_t(i)].get() : nullptr;
    }
    ComStr<AddressT>* GetString(int i) const { return strings.At(i); }
    Log* GetLog(int i) const { return logs.At(i); }
    OptionList* GetOptionList(int i) const { return optionLists.At(i); }
    ParamTbl<AddressT>* GetParamTbl(int i) const { return paramTbls.At(i); }

    // Places an item at index i below the count; false otherwise (the item is dropped).
    bool SetRegion(int i, std::unique_ptr<Region<AddressT>> r)
    {
        return regions.Place(i, std::move(r));
    }
    bool SetParam(int i, std::unique_ptr<Param<AddressT>> p)
    {
        return params.Place(i, std::move(p));
    }
    bool SetOption(int i, std::unique_ptr<Option<AddressT>> o)
    {
        return options.Place(i, std::move(o));
    }
    bool SetTable(int i, std::unique_ptr<Table<AddressT>> t)
    {
        return tables.Place(i, std::move(t));
    }
    bool SetMap(int i, std::unique_ptr<Map<AddressT>> m) { return maps.Place(i, std::move(m)); }
    bool SetUser(int i, std::unique_ptr<User> u) { return users.Place(i, std::move(u)); }
    // The copy of user scalar i as the definition file gave it; false for i outside 0..31.
    bool SetDefaultUser(int i, std::unique_ptr<User> u);
    bool SetString(int i, std::unique_ptr<ComStr<AddressT>> s)
    {
        return strings.Place(i, std::move(s));
    }
    bool SetLog(int i, std::unique_ptr<Log> l) { return logs.Place(i, std::move(l)); }
    bool SetOptionList(int i, std::unique_ptr<OptionList> l)
    {
        return optionLists.Place(i, std::move(l));
    }
    bool SetParamTbl(int i, std::unique_ptr<ParamTbl<AddressT>> p)
    {
        return paramTbls.Place(i, std::move(p));
    }

    bool TrimLinks() const { return trimLinks != 0; }
    void SetTrimLinks(uint8_t value) { trimLinks = value; }
    bool HasDataStream() const { return hasDataStream != 0; }
    void SetHasDataStream(uint8_t value) { hasDataStream = value; }
    DataStream<AddressT>* GetDataStream() const { return dataStream.get(); }
    void SetDataStream(std::unique_ptr<DataStream<AddressT>> stream)
    {
        dataStream = std::move(stream);
    }

    // The structured-file binding while the structured reader fills this definition.
    DLLInterface* ReaderBinding() const { return readerBinding; }
    void SetReaderBinding(DLLInterface* dll) { readerBinding = dll; }

    bool HasPassword() const { return hasPassword != 0; }
    void SetHasPassword(uint8_t value) { hasPassword = value; }
    // Byte i of the password; any i outside 0 to 5 gives byte 0's address.
    const AddressT& PasswordAddress(int i) const;
    bool SetPasswordAddress(int i, const AddressT& a);

    bool WordTransfer() const { return wordTransfer != 0; }
    void SetWordTransfer(uint8_t value) { wordTransfer = value; }
    // Non-zero: 16-bit values lie high byte first.
    uint8_t BigEndian() const { return bigEndian; }
    void SetBigEndian(uint8_t value) { bigEndian = value; }

    // The first region, in list order, that holds the address.
    bool FindRegion(const AddressT& address, int& index) const;

    // Gives parameters linked to a map their trim mode: 1 for the fuel maps, 2 otherwise.
    // Nothing unless the definition's map links apply.
    void MarkTrimModes();
    // Appends a log named "Log<n>" with default settings; false when the list is full.
    bool AddDefaultLog();

private:
    static void Assign(AddressT& to, const AddressT& from)
    {
        to = from;
        to.SetByteOrder(from.ByteOrder());
    }

    AddressT pctlAddress;
    AddressT packAddress;
    AddressT stat1Address;
    AddressT logAddress;
    uint16_t logSlotCount = 0;
    AddressT titleAddress;
    AddressT calNameAddress;
    AddressT authorAddress;
    AddressT serialNoAddress;
    uint16_t calNameLength = 0;
    std::array<char, 9> ecuType{};
    std::array<char, 6> ecuVersion{};
    IniList<Map<AddressT>, MaxMaps> maps;
    IniList<Table<AddressT>, MaxTables> tables;
    IniList<Option<AddressT>, MaxOptions> options;
    IniList<Param<AddressT>, MaxParams> params;
    IniList<Region<AddressT>, MaxRegions> regions;
    IniList<User, MaxUsers> users;
    std::array<std::unique_ptr<User>, MaxUsers> defaultUsers;
    IniList<ComStr<AddressT>, MaxStrings> strings;
    IniList<Log, MaxLogs> logs;
    IniList<OptionList, MaxOptionLists> optionLists;
    uint8_t trimLinks = 0;
    uint8_t hasDataStream = 0;
    std::unique_ptr<DataStream<AddressT>> dataStream;
    DLLInterface* readerBinding = nullptr;
    uint8_t hasPassword = 0;
    std::array<AddressT, PasswordBytes> passwordAddress;
    uint8_t wordTransfer = 0;
    uint8_t bigEndian = 1;
    IniList<ParamTbl<AddressT>, MaxParamTbls> paramTbls;
};

// Lookups by name, the first match in definition order; -1 when nothing matches. Names are
// compared ignoring letter case as SameText does, or exactly when ignoreCase is false.
template <class AddressT>
int ParamIndexByName(const Ini<AddressT>& definition, std::string_view name, bool ignoreCase);
// Older definitions call the fuel map's scaling option by other names: a lookup of "MSPB" (in
// any letter case, whatever ignoreCase says) that finds nothing tries these in turn.
inline constexpr std::array<std::string_view, 2> MspbFallbackNames = {"Microsec/bit",
                                                                      "Inj MicroSec/Bit"};
template <class AddressT>
int OptionIndexByName(const Ini<AddressT>& definition, std::string_view name, bool ignoreCase);
template <class AddressT>
int TableIndexByName(const Ini<AddressT>& definition, std::string_view name, bool ignoreCase);
template <class AddressT>
int MapIndexByName(const Ini<AddressT>& definition, std::string_view name, bool ignoreCase);
template <class AddressT>
int LogIndexByName(const Ini<AddressT>& definition, std::string_view name, bool ignoreCase);

// The same, ignoring letter case; overloads rather than a default, so that callers can take
// their address as a plain two-argument lookup.
template <class AddressT>
int ParamIndexByName(const Ini<AddressT>& definition, std::string_view name)
{
    return ParamIndexByName(definition, name, true);
}
template <class AddressT>
int OptionIndexByName(const Ini<AddressT>& definition, std::string_view name)
{
    return OptionIndexByName(definition, name, true);
}
template <class AddressT>
int TableIndexByName(const Ini<AddressT>& definition, std::string_view name)
{
    return TableIndexByName(definition, name, true);
}
template <class AddressT> int MapIndexByName(const Ini<AddressT>& definition, std::string_view name)
{
    return MapIndexByName(definition, name, true);
}
template <class AddressT> int LogIndexByName(const Ini<AddressT>& definition, std::string_view name)
{
    return LogIndexByName(definition, name, true);
}

// The addressing scheme of the definitions, 1 (Stdcom) for the whole run; the slots below
// give null under any other.
extern int32_t EcuKind;

// The current definition (the calibration being edited or the connected ECU's) and the
// compare definition; null when empty.
Ini<Stdcom>* CurrentIni();
Ini<Stdcom>* CompareIni();
// A new empty definition in the slot. An image still held for the slot's old definition is
// destroyed first, since it cannot outlive its definition.
void CreateCurrentDefinition();
void CreateCompareDefinition();

// The identification read [0xDF, n] under the run's addressing scheme.
inline bool IdentByteCommand(uint8_t* out, int n)
{
    return IdentByteCommand(out, n, EcuKind);
}

} // namespace qyr::model
