#pragma once

// The target grid windows, per internal-log channel as the log map windows of Views.h: they
// show the same map's axes, so a change of an axis made elsewhere repaints them too.
#include "calprog/model/Views.h"

#include <array>

namespace qyr::model {

std::array<LogMapView*, LogViewSlots>& TargetForms();

} // namespace qyr::model
