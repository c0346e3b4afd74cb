/*
 * Keeps the user scalars of a definition in step with the registry and the calibration image, and
 * tells which tables and maps depend on them. LoadUserScalarSettings lays stored settings over the
 * fixed scalars, while the UpdateUserScalars functions feed option values from the image to the
 * variable ones. Both ways end in ApplyUserScalar, which sets the scalar again on the items shown
 * through it. RefreshUserScalarViews repaints just the tables and maps that the dependency tests
 * pick.
 */
#include "calprog/model/UserScalarSettings.h"

#include "calprog/model/AnsiToOem.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/detail/RealToInt.h"

#include <exception>
#include <optional>

namespace qyr::model {

namespace {

using Definition = Ini<Stdcom>;

// Items of each kind shown through scalar s take it again, which recomputes their limits.
template <class Item>
void Relink(const Definition& d, int count, Item* (Definition::*itemAt)(int) const, User* scalar)
{
    // itemAt is the definition's getter for one kind of item, so this loop serves parameters,
    // options, tables and maps alike.
    for (int i = 0; i < count; ++i) {
        Item* item = (d.*itemAt)(i);
        if (item && item->HasUser() && item->GetUser() == scalar)
            item->SetUser(scalar);
    }
}

// Gives nothing when the index names no option, there is no image or the read fails; the caller
// then keeps the source value it had.
std::optional<double> SourceValue(const Definition& d, const IniMap<Stdcom>* image, int index)
{
    const Option<Stdcom>* option = d.GetOption(index);
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    // As the option shows it: whole unless it shows decimals.
    return static_cast<float>(option->RawToDisplayValue(raw));
}

void UpdateVariableScalars(Definition& d, const IniMap<Stdcom>* image)
{
    for (int i = 0; i < d.UserCount(); ++i) {
        User* scalar = d.GetUser(i);
        if (!scalar || !scalar->IsVariable())
            continue;
        if (scalar->IsVariableMultiplier())
            if (const auto value = SourceValue(d, image, scalar->MultSource()))
                scalar->SetMultSourceValue(*value);
        if (scalar->IsVariableOffset())
            if (const auto value = SourceValue(d, image, scalar->OffsetSource()))
                scalar->SetOffsetSourceValue(*value);
        ApplyUserScalar(d, i);
    }
}

// Matching of items against scalar s (-1: any scalar).
bool Matches(bool has, int index, int s)
{
    return has && (s == -1 || index == s);
}

bool ValuesMatch(const ComType<Stdcom>* item, int s)
{
    return item && Matches(item->HasUser(), item->UserIndex(), s);
}

// The option an axis start or step field names when an option holds it; null for an index
// outside the options.
const Option<Stdcom>* FieldOption(const Definition& d, float field)
{
    return d.GetOption(TruncToInt(field));
}

bool HasUser(const ComType<Stdcom>* item)
{
    return item && item->HasUser();
}

// One axis of a map in plain fields, so that X and Y share the same tests. With fromTable set,
// tableIndex alone decides; otherwise start and step each hold a number or, with their FromOption
// flag, an option index kept as a float.
struct MapAxis
{
    bool fromTable;
    int tableIndex;
    bool startFromOption;
    float start;
    bool stepFromOption;
    float step;
    bool hasUser;
    int userIndex;
};

// The values fill MapAxis by position, so their order must follow its fields. The stored start and
// step are taken because, with the option flag set, they hold the option's index.
MapAxis XAxisOf(const Map<Stdcom>& m)
{
    return {m.XAxisFromTable(),  m.XAxisIndex(),  m.XStartFromOption(), m.StoredXStart(),
            m.XStepFromOption(), m.StoredXStep(), m.HasXAxisUser(),     m.XAxisUserIndex()};
}

MapAxis YAxisOf(const Map<Stdcom>& m)
{
    return {m.YAxisFromTable(),  m.YAxisIndex(),  m.YStartFromOption(), m.StoredYStart(),
            m.YStepFromOption(), m.StoredYStep(), m.HasYAxisUser(),     m.YAxisUserIndex()};
}

bool MapAxisDepends(const Definition& d, const MapAxis& axis, int s)
{
    if (axis.fromTable)
        return ValuesMatch(d.GetTable(axis.tableIndex), s);
    return (axis.startFromOption && ValuesMatch(FieldOption(d, axis.start), s)) ||
           (axis.stepFromOption && ValuesMatch(FieldOption(d, axis.step), s)) ||
           Matches(axis.hasUser, axis.userIndex, s);
}

// Judges start and step apart: one held by an option is shown through that option's scalar, a
// fixed one through the axis's own. A fixed step on an axis with a scalar is enough, even if the
// option for start has none.
bool MapAxisUses(const Definition& d, const MapAxis& axis)
{
    if (axis.fromTable)
        return HasUser(d.GetTable(axis.tableIndex));
    const bool start = axis.startFromOption ? HasUser(FieldOption(d, axis.start)) : axis.hasUser;
    const bool step = axis.stepFromOption ? HasUser(FieldOption(d, axis.step)) : axis.hasUser;
    return start || step;
}

const Map<Stdcom>* CurrentMap(int m)
{
    const Definition* d = CurrentIni();
    return d ? d->GetMap(m) : nullptr;
}

Table<Stdcom>* CurrentTable(int t)
{
    const Definition* d = CurrentIni();
    return d ? d->GetTable(t) : nullptr;
}

// Settings of one fixed scalar, read from its key; values that are absent leave the field.
void ReadSettings(RegFunc& registry, const std::string& key, User& scalar)
{
    const std::string path = registry.Base() + "\\" + key;
    qyr::os::Registry* store = registry.Registry();
    // Asked before each read, so that an absent value never reaches a setter as the 0 or false the
    // locals start with.
    auto exists = [&](const char* name) { return store->ReadValue(path, name).has_value(); };

    if (exists(RegLayout::UserScalarFp)) {
        bool fp = false; // a value of another type reads as false
        registry.ReadWriteBool(key, RegLayout::UserScalarFp, false, &fp);
        scalar.SetShowDecimals(fp ? 1 : 0);
    }
    std::string units;
    if (exists(RegLayout::UserScalarUnits) &&
        registry.ReadWriteString(key, RegLayout::UserScalarUnits, false, &units))
        scalar.SetUnits(AnsiToOem(units));
    if (exists(RegLayout::UserScalarO)) {
        double offset = 0.0;
        registry.ReadWriteFloat(key, RegLayout::UserScalarO, false, &offset);
        scalar.SetOffset(static_cast<float>(offset));
    }
    if (exists(RegLayout::UserScalarM)) {
        // The test below is made on the float, since a double such as 1e-60 is not 0 but becomes 0
        // when narrowed.
        double multiplier = 0.0;
        registry.ReadWriteFloat(key, RegLayout::UserScalarM, false, &multiplier);
        // A multiplier of 0 would turn every typed value into raw 0: keep the one in force.
        if (static_cast<float>(multiplier) != 0.0f)
            scalar.SetMultiplier(static_cast<float>(multiplier));
    }
}

// Reads and applies one fixed scalar; false when its key cannot be used, which leaves the
// scalar as it was.
bool LoadScalar(RegFunc& registry, Definition& d, const std::string& typeKey, int i)
{
    // The caller has checked that scalar i exists. A name with a backslash would lead to a deeper
    // key, so such a scalar is left alone.
    User* scalar = d.GetUser(i);
    if (!IsSafeUserScalarKey(scalar->Name()))
        return false;
    const std::string key = typeKey + "\\" + scalar->Name();
    qyr::os::Registry* store = registry.Registry();
    if (!store || !store->OpenKey(registry.Base() + "\\" + key, true))
        return false;
    ReadSettings(registry, key, *scalar);
    // Comes after the reading, so the items take their limits from the new multiplier and offset.
    ApplyUserScalar(d, i);
    return true;
}

} // namespace

// Accepts printable ASCII, 0x20 to 0x7E, without backslash, slash or colon: "AB 12" passes,
// "AB/12" and an empty type do not.
bool IsSafeEcuTypeKey(std::string_view type)
{
    if (type.empty())
        return false;
    for (const char c : type) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E || c == '\\' || c == '/' || c == ':')
            return false;
    }
    return true;
}

// Looser than the test for the type: slash, colon and bytes above 0x7E may stay. A backslash
// separates registry keys and a NUL ends a C string, so these two are refused.
bool IsSafeUserScalarKey(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Has to follow a change of a scalar's conversion, or the items keep limits worked out with the
// old one. Enabling comes first, because a disabled scalar hands values back unconverted.
void ApplyUserScalar(Ini<Stdcom>& definition, int scalarIndex)
{
    User* scalar = definition.GetUser(scalarIndex);
    if (!scalar)
        return;
    scalar->SetEnabled(1);
    Relink(definition, definition.ParamCount(), &Definition::GetParam, scalar);
    Relink(definition, definition.OptionCount(), &Definition::GetOption, scalar);
    Relink(definition, definition.TableCount(), &Definition::GetTable, scalar);
    Relink(definition, definition.MapCount(), &Definition::GetMap, scalar);
    // An axis can have a scalar of its own, apart from the one for the table's values, so axes are
    // matched separately.
    for (int t = 0; t < definition.TableCount(); ++t) {
        Table<Stdcom>* table = definition.GetTable(t);
        if (table && table->HasAxisUser() && table->AxisUser() == scalar)
            table->SetAxisUser(scalar);
    }
    for (int m = 0; m < definition.MapCount(); ++m) {
        Map<Stdcom>* map = definition.GetMap(m);
        if (map && map->HasXAxisUser() && map->XAxisUser() == scalar)
            map->SetXAxisUser(scalar);
        if (map && map->HasYAxisUser() && map->YAxisUser() == scalar)
            map->SetYAxisUser(scalar);
    }
}

void UpdateUserScalars()
{
    if (Ini<Stdcom>* d = CurrentIni())
        UpdateVariableScalars(*d, CurrentIniMap());
}

void UpdateUserScalarsAndRefresh()
{
    Ini<Stdcom>* d = CurrentIni();
    if (!d)
        return;
    UpdateVariableScalars(*d, CurrentIniMap());
    if (d->UserCount() > 0)
        RefreshAllViews();
}

// Works on the given pair without repainting. Unlike UpdateUserScalars, it does nothing at all
// without an image, so the scalars are not enabled either.
void UpdateUserScalarsOf(Ini<Stdcom>* definition, const IniMap<Stdcom>* image)
{
    if (definition && image)
        UpdateVariableScalars(*definition, image);
}

void LoadUserScalarSettings()
{
    Ini<Stdcom>* d = CurrentIni();
    if (!d)
        return;
    const std::string type = d->EcuType();
    // A type that cannot name a key leaves every scalar as the definition gave it.
    if (!IsSafeEcuTypeKey(type))
        return;
    const std::string typeKey = std::string(RegLayout::UserScalars2) + "\\" + type;
    RegFunc registry(BaseKey);
    for (int i = 0; i < d->UserCount(); ++i) {
        const User* scalar = d->GetUser(i);
        // A variable scalar takes no stored settings, not even units.
        if (!scalar || scalar->IsVariable())
            continue;
        // A registry failure costs this scalar its settings, not the others theirs.
        try {
            LoadScalar(registry, *d, typeKey, i);
        } catch (const std::exception&) {
        }
    }
}

void RefreshUserScalarViews(int scalarIndex)
{
    const Definition* d = CurrentIni();
    if (!d)
        return;
    for (int t = 0; t < d->TableCount(); ++t)
        if (TableDependsOnUserScalar(t, scalarIndex))
            RefreshTableViews(t);
    for (int m = 0; m < d->MapCount(); ++m)
        if (MapDependsOnUserScalar(m, scalarIndex))
            RefreshMapViews(m);
}

// Tests the scalar of the values first, then the axis. An axis taken from another table depends
// only on that table's scalar. Otherwise start and step are tested one by one: with start fixed
// and step from option 4, either the axis's own scalar or that of option 4 makes a match.
bool TableDependsOnUserScalar(int tableIndex, int s)
{
    const Definition* d = CurrentIni();
    Table<Stdcom>* table = CurrentTable(tableIndex);
    if (!table)
        return false;
    if (ValuesMatch(table, s))
        return true;
    if (table->AxisFromTable())
        return ValuesMatch(d->GetTable(table->AxisIndex()), s);
    const bool axisMatches = Matches(table->HasAxisUser(), table->AxisUserIndex(), s);
    if (table->StartFromOption()) {
        if (table->Start() >= 0 && ValuesMatch(FieldOption(*d, table->StoredStart()), s))
            return true;
    } else if (axisMatches) {
        return true;
    }
    if (!table->StepFromOption())
        return axisMatches;
    return table->Step() >= 0 && ValuesMatch(FieldOption(*d, table->StoredStep()), s);
}

bool MapDependsOnUserScalar(int mapIndex, int s)
{
    const Map<Stdcom>* map = CurrentMap(mapIndex);
    if (!map)
        return false;
    const Definition& d = *CurrentIni();
    return ValuesMatch(map, s) || MapAxisDepends(d, XAxisOf(*map), s) ||
           MapAxisDepends(d, YAxisOf(*map), s);
}

bool TableUsesUserScalar(int tableIndex)
{
    return HasUser(CurrentTable(tableIndex));
}

// One of start and step is enough, each judged by its option's scalar or by the axis's own. A
// field held by an option does not count while Start() or Step() is negative.
bool TableAxisUsesUserScalar(int tableIndex)
{
    Table<Stdcom>* table = CurrentTable(tableIndex);
    if (!table)
        return false;
    const Definition& d = *CurrentIni();
    if (table->AxisFromTable())
        return HasUser(d.GetTable(table->AxisIndex()));
    const bool start = table->StartFromOption()
                           ? table->Start() >= 0 && HasUser(FieldOption(d, table->StoredStart()))
                           : table->HasAxisUser();
    const bool step = table->StepFromOption()
                          ? table->Step() >= 0 && HasUser(FieldOption(d, table->StoredStep()))
                          : table->HasAxisUser();
    return start || step;
}

bool MapUsesUserScalar(int mapIndex)
{
    return HasUser(CurrentMap(mapIndex));
}

bool MapXAxisUsesUserScalar(int mapIndex)
{
    const Map<Stdcom>* map = CurrentMap(mapIndex);
    // The test for map comes first: without a current definition it is null, and CurrentIni is not
    // dereferenced.
    return map && MapAxisUses(*CurrentIni(), XAxisOf(*map));
}

bool MapYAxisUsesUserScalar(int mapIndex)
{
    const Map<Stdcom>* map = CurrentMap(mapIndex);
    return map && MapAxisUses(*CurrentIni(), YAxisOf(*map));
}

} // namespace qyr::model
