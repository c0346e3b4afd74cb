/*
 * Holds the state of one definition behind fixed-capacity lists and finds its items by name or
 * address. The constructor sets counts and texts, and a reader then places the items, so a slot
 * below its count can still be empty and the lookups test for null. The name lookups share one
 * linear scan that gives the first match or -1. MarkTrimModes needs parameters and maps in place,
 * because it follows links from one list to the other.
 */
#include "calprog/model/Ini.h"

#include "calprog/model/SameText.h"
#include "calprog/model/Stdcom.h"

#include <algorithm>

namespace qyr::model {

namespace {

// Zeroing first and copying at most N - 1 characters keeps the array NUL-terminated: ten
// characters into a 9-element array leave the first eight and a NUL.
template <std::size_t N> void CopyText(std::array<char, N>& to, std::string_view text)
{
    to.fill(0);
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, to.data());
}

// A string_view must not be built from a null pointer, so null becomes an empty view.
std::string_view TextOrEmpty(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

// Index of the first item below count whose name matches, -1 when none.
template <class Lookup>
int IndexByName(int count, Lookup at, std::string_view name, bool ignoreCase)
{
    for (int i = 0; i < count; ++i) {
        const auto* item = at(i);
        if (item && (ignoreCase ? SameText(item->Name(), name) : item->Name() == name))
            return i;
    }
    return -1;
}

} // namespace

// Without the cut, SetCount would refuse a number above the capacity and leave the list at 0: a
// mapCount of 40 becomes 32.
template <class AddressT>
Ini<AddressT>::Ini(const char* type, const char* version, uint16_t mapCount, uint16_t tableCount,
                   uint16_t optionCount, uint16_t paramCount)
{
    // The counts are only numbers here; one beyond a list's capacity is cut to it, so that
    // no lookup can reach past the list.
    maps.SetCount(std::min<int>(mapCount, MaxMaps));
    tables.SetCount(std::min<int>(tableCount, MaxTables));
    options.SetCount(std::min<int>(optionCount, MaxOptions));
    params.SetCount(std::min<int>(paramCount, MaxParams));
    CopyText(ecuType, TextOrEmpty(type));
    CopyText(ecuVersion, TextOrEmpty(version));
}

template <class AddressT> bool Ini<AddressT>::SetEcuType(std::string_view text)
{
    // A fixed-width file field may hold a NUL before its end; the text stops there. With no NUL,
    // find gives npos and substr keeps the whole view.
    CopyText(ecuType, text.substr(0, text.find('\0')));
    return true;
}

template <class AddressT> bool Ini<AddressT>::SetEcuVersion(std::string_view text)
{
    CopyText(ecuVersion, text.substr(0, text.find('\0')));
    return true;
}

template <class AddressT> bool Ini<AddressT>::SetDefaultUser(int i, std::unique_ptr<User> u)
{
    // The bound is the capacity, not UserCount, so a copy can be stored whatever the current count
    // is.
    if (i < 0 || i >= MaxUsers)
        return false;
    defaultUsers[std::size_t(i)] = std::move(u);
    return true;
}

template <class AddressT> const AddressT& Ini<AddressT>::PasswordAddress(int i) const
{
    return passwordAddress[i >= 0 && i < PasswordBytes ? std::size_t(i) : 0];
}

template <class AddressT> bool Ini<AddressT>::SetPasswordAddress(int i, const AddressT& a)
{
    if (i < 0 || i >= PasswordBytes)
        return false;
    Assign(passwordAddress[std::size_t(i)], a);
    return true;
}

template <class AddressT> bool Ini<AddressT>::FindRegion(const AddressT& address, int& index) const
{
    // Where regions overlap, the lowest index wins. On false, index keeps the caller's value.
    for (int i = 0; i < RegionCount(); ++i) {
        const Region<AddressT>* region = GetRegion(i);
        if (region && region->Contains(address)) {
            index = i;
            return true;
        }
    }
    return false;
}

template <class AddressT> void Ini<AddressT>::MarkTrimModes()
{
    if (!trimLinks)
        return;
    for (int i = 0; i < ParamCount(); ++i) {
        Param<AddressT>* param = GetParam(i);
        if (!param || param->LinkedMap() == 0)
            continue;
        // A linked map is numbered from 1, with 0 for none, so link 3 means GetMap(2). A link past
        // the last map gives null and leaves the parameter's mode as it was.
        const Map<AddressT>* map = GetMap(param->LinkedMap() - 1);
        if (!map)
            continue;
        const bool fuel = map->Name() == "Fuel" || map->Name() == "Fuel throttle";
        param->SetTrimMode(fuel ? 1 : 2);
    }
}

template <class AddressT> bool Ini<AddressT>::AddDefaultLog()
{
    const int n = LogCount();
    if (n >= MaxLogs)
        return false;
    auto log =
        std::make_unique<Log>("Log" + std::to_string(n), -1, -1, 0, 0, int16_t(100), int16_t(0), 0,
                              int16_t(0), -1, -2147483648.0, 2147483647.0, uint8_t(0));
    // The count has to grow before Place, which refuses an index at or above it. The first log
    // added to an empty list is "Log0" at index 0.
    logs.SetCount(n + 1);
    logs.Place(n, std::move(log));
    return true;
}

template <class AddressT>
int ParamIndexByName(const Ini<AddressT>& d, std::string_view name, bool ignoreCase)
{
    return IndexByName(
        d.ParamCount(), [&](int i) { return d.GetParam(i); }, name, ignoreCase);
}

template <class AddressT>
int OptionIndexByName(const Ini<AddressT>& d, std::string_view name, bool ignoreCase)
{
    auto lookup = [&](std::string_view n) {
        return IndexByName(
            d.OptionCount(), [&](int i) { return d.GetOption(i); }, n, ignoreCase);
    };
    // The name as given is tried first, so a real "MSPB" option wins over the fallbacks. The
    // fallback searches still follow ignoreCase.
    const int found = lookup(name);
    if (found >= 0 || !SameText(name, "MSPB"))
        return found;
    for (std::string_view fallback : MspbFallbackNames) {
        if (const int index = lookup(fallback); index >= 0)
            return index;
    }
    return -1;
}

template <class AddressT>
int TableIndexByName(const Ini<AddressT>& d, std::string_view name, bool ignoreCase)
{
    return IndexByName(
        d.TableCount(), [&](int i) { return d.GetTable(i); }, name, ignoreCase);
}

template <class AddressT>
int MapIndexByName(const Ini<AddressT>& d, std::string_view name, bool ignoreCase)
{
    return IndexByName(
        d.MapCount(), [&](int i) { return d.GetMap(i); }, name, ignoreCase);
}

template <class AddressT>
int LogIndexByName(const Ini<AddressT>& d, std::string_view name, bool ignoreCase)
{
    return IndexByName(
        d.LogCount(), [&](int i) { return d.GetLog(i); }, name, ignoreCase);
}

// The template bodies are in this source file, so other sources link against these instantiations.
// Another address type needs its own set of lines.
template class Ini<Stdcom>;
template int ParamIndexByName(const Ini<Stdcom>&, std::string_view, bool);
template int OptionIndexByName(const Ini<Stdcom>&, std::string_view, bool);
template int TableIndexByName(const Ini<Stdcom>&, std::string_view, bool);
template int MapIndexByName(const Ini<Stdcom>&, std::string_view, bool);
template int LogIndexByName(const Ini<Stdcom>&, std::string_view, bool);

} // namespace qyr::model
