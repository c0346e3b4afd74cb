#pragma once

#include "calprog/model/ComType.h"
#include "calprog/model/Stdcom.h"

namespace qyr::model {

// After a value of the current calibration changed, these redraw every open window that shows
// it, shares its ECU bytes, takes an axis from it or depends on it through a user scalar.
// They work on CurrentIni() and CurrentIniMap() and the window tables of Views.h, write
// nothing into the image and do nothing while no definition is loaded.

// After option k changed: k and its neighbours at the same ECU address.
void OptionChanged(int optionIndex);
// After a table changed: its views, tables and maps that take an axis from it, and tables
// over the same bytes.
void RefreshTableViews(int tableIndex);
// After a map changed: its views and the value grids of maps over the same bytes.
void RefreshMapViews(int mapIndex);
// After user scalars or unit settings changed: new limits for every user-scaled item, then
// every open window.
void RefreshAllViews();
// An item shown through a user scalar gets its natural range in the scalar's units as its
// limits; other items are left alone.
void RecalcItemLimits(ComType<Stdcom>& item);

} // namespace qyr::model
