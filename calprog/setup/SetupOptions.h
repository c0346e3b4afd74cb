#pragma once

// What the injector, coil and ignition set-up windows decide without a display: options of
// the calibration they show found by name, their on/off state and number, the coil count and
// the ignition sync's wrap round one turn of teeth.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"

#include <optional>
#include <string>

namespace qyr::setup {

// The option of that name (any case) in the calibration's definition; -1 when there is none.
int CurrentOption(const model::CalibrationRef& calibration, const std::string& name);
// The first of the two names that the definition holds; -1 when neither.
int CurrentOption(const model::CalibrationRef& calibration, const std::string& name,
                  const std::string& fallback);
int CurrentParameter(const model::CalibrationRef& calibration, const std::string& name);

// The option's raw value in the calibration's image; 0 when it or the image is missing.
int CurrentOptionRaw(const model::CalibrationRef& calibration, int optionIndex);
// On when the option exists and its value text is exactly "ON".
bool CurrentOptionOn(const model::CalibrationRef& calibration, int optionIndex);
// The option's engineering value; 0 when missing.
float CurrentOptionNumber(const model::CalibrationRef& calibration, int optionIndex);

// The largest k such that "Coil #1" .. "Coil #k" all exist, at most 39.
int CountCoils(const qyr::model::Ini<qyr::model::Stdcom>& definition);

// The sync value r moved by delta and wrapped into 0 .. modulus - 1; nothing when the modulus
// is 0 or less (no turn to wrap round).
std::optional<int> WrapSync(int raw, int delta, int modulus);

} // namespace qyr::setup
