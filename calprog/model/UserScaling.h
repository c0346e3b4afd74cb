#pragma once

// A parameter's user scalar as a log folds it into the parameter's scaling: the PC logger's
// channels, the internal log dump and the telemetry setup files compute it alike.
#include "calprog/model/Ini.h"

#include <functional>

namespace qyr::model {

template <class AddressT> class IniMap;

// A user scaling folded into the scaling items written for a parameter: value x multiplier
// + offset.
struct UserScaling
{
    double multiplier = 1.0;
    double offset = 0.0;
};

// The multiplier and offset a parameter's user scalar folds into its log scaling items; the
// option values of a variable scalar come from image (none: they read as 0).
UserScaling PcUserScaling(const Ini<Stdcom>& definition, const IniMap<Stdcom>* image,
                          int parameter);
// The same with the source options' values from elsewhere: sourceValue(option, slot) gives
// the engineering value of the option feeding slot 2u (multiplier) or 2u + 1 (offset) of
// user scalar u.
using UserSourceValue = std::function<double(int option, int slot)>;
UserScaling UserScalingThrough(const Ini<Stdcom>& definition, int parameter,
                               const UserSourceValue& sourceValue);

} // namespace qyr::model
