/*
 * Builds the engine model's layout from an ECU definition by looking up live parameters and three
 * maps by name. Each item found becomes an address, a width and a pair of scaling functions, and a
 * map gets two axes besides. No ECU memory is read here: an axis kept in a table stays a reference
 * to its cells, which the model reads later. An item that isn't found leaves its place in the
 * layout empty.
 */
#include "tools/ecusim/EngineDefinition.h"

namespace qyr::ecusim {
namespace {

using Definition = model::Ini<model::Stdcom>;

// The item's place and scaling; the item belongs to the definition the cell keeps alive.
EngineCell CellOf(const std::shared_ptr<const Definition>& definition,
                  const model::ComType<model::Stdcom>& item)
{
    const auto* it = &item;
    EngineCell cell;
    cell.address = static_cast<uint16_t>(item.Address().Address());
    cell.word = item.IsWord();
    // Both lambdas capture the shared pointer by value beside the raw item pointer, so the item
    // outlives the caller's own hold on the definition.
    cell.toRaw = [definition, it](double value) { return it->ValueToRaw(float(value)); };
    cell.toValue = [definition, it](int raw) { return double(it->RawToValue(raw)); };
    return cell;
}

EngineAxis AxisOf(const std::shared_ptr<const Definition>& definition, bool fromTable,
                  int tableIndex, int count, double start, double step)
{
    EngineAxis axis;
    axis.count = count;
    axis.start = start;
    // A step of 0 would put every site at the same value and leave no interval to interpolate in.
    axis.step = step == 0 ? 1.0 : step;
    if (fromTable) {
        // A table index that finds nothing leaves axis.table empty with the full count, so the
        // sites then come from start and step. A shorter table lowers the count, which is how
        // MapOf notices the mismatch.
        if (const auto* table = definition->GetTable(tableIndex)) {
            axis.table = CellOf(definition, *table);
            axis.count = std::min<int>(count, table->Count());
        }
    }
    return axis;
}

std::optional<EngineMap> MapOf(const std::shared_ptr<const Definition>& definition,
                               const char* name)
{
    const int index = model::MapIndexByName(*definition, name);
    const auto* map = index >= 0 ? definition->GetMap(index) : nullptr;
    if (!map || map->XCount() <= 0 || map->YCount() <= 0)
        return std::nullopt;
    EngineMap result;
    result.cells = CellOf(definition, *map);
    result.x = AxisOf(definition, map->XAxisFromTable(), map->XAxisIndex(), map->XCount(),
                      map->XStart(), map->XStep());
    result.y = AxisOf(definition, map->YAxisFromTable(), map->YAxisIndex(), map->YCount(),
                      map->YStart(), map->YStep());
    // The cells are read with the map's own counts; an axis table shorter than the map leaves
    // the map unused rather than read past its sites.
    if (result.x.count != map->XCount() || result.y.count != map->YCount())
        return std::nullopt;
    return result;
}

} // namespace

EngineLayout EngineLayoutOf(std::shared_ptr<const Definition> definition,
                            std::vector<std::string>& missing)
{
    EngineLayout layout;
    layout.bigEndian = definition->BigEndian() != 0;
    for (size_t i = 0; i < kLiveCount; ++i) {
        const char* name = LiveName(static_cast<Live>(i));
        const int index = model::ParamIndexByName(*definition, name);
        if (const auto* param = index >= 0 ? definition->GetParam(index) : nullptr)
            layout.live[i] = CellOf(definition, *param);
        else if (i == size_t(Live::EngineSpeed) || i == size_t(Live::ManifoldPressure))
            missing.push_back(name);
    }
    layout.fuel = MapOf(definition, "Fuel");
    layout.lambdaTarget = MapOf(definition, "Lambda Target");
    layout.ignition = MapOf(definition, "Ignition");
    return layout;
}

} // namespace qyr::ecusim
