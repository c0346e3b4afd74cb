#pragma once

#include "calprog/model/IniMap.h"

#include <string>
#include <string_view>

namespace qyr::model {

// The user's unit settings for the fixed user scalars, kept per ECU type in the registry
// below BaseKey\User Scalars2\<ECU type>\<scalar name>, their application to the items shown
// through a scalar, the recomputation of the variable scalars from their source options,
// and the tests that find which table and map views depend on a scalar.

// Enables scalar i of the definition and recomputes the limits of every item shown through
// it; nothing for an index outside the scalars.
void ApplyUserScalar(Ini<Stdcom>& definition, int scalarIndex);

// Recomputes every variable scalar of the current definition from the current image and
// applies it. Without an image the source values stay as they are.
void UpdateUserScalars();
// The same, then RefreshAllViews when the definition has user scalars.
void UpdateUserScalarsAndRefresh();
// The same for another pair (the compare windows'); nothing when either is missing.
void UpdateUserScalarsOf(Ini<Stdcom>* definition, const IniMap<Stdcom>* image);

// Reads the registry settings of every fixed scalar of the current definition, making the
// scalar's key when missing, and applies each scalar.
void LoadUserScalarSettings();

// The table and map views that depend on scalar s.
void RefreshUserScalarViews(int scalarIndex);

// Whether a table's or map's values or axes are shown through scalar s (-1: any scalar).
bool TableDependsOnUserScalar(int tableIndex, int scalarIndex);
bool MapDependsOnUserScalar(int mapIndex, int scalarIndex);
// Whether values or an axis are shown through any user scalar, for the views' titles.
bool TableUsesUserScalar(int tableIndex);
bool TableAxisUsesUserScalar(int tableIndex);
bool MapUsesUserScalar(int mapIndex);
bool MapXAxisUsesUserScalar(int mapIndex);
bool MapYAxisUsesUserScalar(int mapIndex);

// Whether an ECU type from a file may name a registry key: printable bytes only and none of
// '\', '/' and ':'.
bool IsSafeEcuTypeKey(std::string_view type);
// Whether a user scalar's name may name a registry key: not empty, no '\' and no NUL.
bool IsSafeUserScalarKey(std::string_view name);

} // namespace qyr::model
