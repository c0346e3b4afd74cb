#pragma once

#include "calprog/model/Ini.h"

#include <cstdint>
#include <string>

namespace qyr::model {

// The breakpoints of table and map axes: their values, their texts for the cross-version
// compare, the live parameter that positions each axis and the live position on it. An axis
// takes its breakpoints from a start and a step (constants or options) or from the cells of
// an axis table. Operations that take only an index work on the current definition and
// image; the texts take the definition whose item is meant and read the current image.
//
// An index that names no item (table, axis table, option, parameter) gives no value: the
// error value for a breakpoint value, the text "Error", -1 for a parameter and no position.

// The position index of an axis that has none (a step of 0).
constexpr int32_t NoAxisPosition = INT32_MIN;

// The engineering value of x breakpoint n of a map of the current definition.
double MapXAxisValue(int mapIndex, int n);

// The axis table index arguments are the item's own axis index fields, read only when the
// axis comes from a table.
std::string TableAxisText(const Ini<Stdcom>* definition, int tableIndex, int n, int axisTableIndex);
std::string MapXAxisText(const Ini<Stdcom>* definition, int mapIndex, int xIndex, int yIndex,
                         int xAxisTableIndex, int yAxisTableIndex);
std::string MapYAxisText(const Ini<Stdcom>* definition, int mapIndex, int xIndex, int yIndex,
                         int xAxisTableIndex, int yAxisTableIndex);

// The live parameter that positions an axis, -1 when there is none.
int TableAxisParam(int tableIndex);
int MapXAxisParam(int mapIndex);
int MapYAxisParam(int mapIndex);

// The breakpoint nearest the live raw value of the axis's live parameter and the signed
// fraction of a breakpoint spacing by which the value lies beside it.
void TableAxisPosition(int tableIndex, int raw, int32_t& index, float& fraction);
void MapXAxisPosition(int mapIndex, int raw, int32_t& index, float& fraction);
void MapYAxisPosition(int mapIndex, int raw, int32_t& index, float& fraction);
// Only for a table whose axis comes from a table; for any other it writes nothing.
void TableAxisTablePosition(int tableIndex, int raw, int32_t& index, float& fraction);
// An axis table's live value among its own cells, the breakpoints it gives the items over it
// (its live parameter positions it, not its own axis).
void AxisTableOwnPosition(int tableIndex, int raw, int32_t& index, float& fraction);

// Whether some table or map of the current definition takes its axis from the table at
// index. An axis table's own axis is positioned by a parameter, not by a table, so the
// table's own kind word takes no part.
bool IsAxisTable(int32_t index);

} // namespace qyr::model
