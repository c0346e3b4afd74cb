/*
 * Looks up options and parameters by name in the calibration's definition and reads option values
 * from its image. The index from CurrentOption feeds the three readers, which fetch definition and
 * image afresh on each call; an option the definition does not return reads as 0, off or 0.0.
 */
#include "calprog/setup/SetupOptions.h"

#include "calprog/model/IniMap.h"

namespace qyr::setup {

int CurrentOption(const model::CalibrationRef& calibration, const std::string& name)
{
    const auto* definition = calibration.Definition();
    return definition ? qyr::model::OptionIndexByName(*definition, name, true) : -1;
}

int CurrentOption(const model::CalibrationRef& calibration, const std::string& name,
                  const std::string& fallback)
{
    const int index = CurrentOption(calibration, name);
    return index >= 0 ? index : CurrentOption(calibration, fallback);
}

int CurrentParameter(const model::CalibrationRef& calibration, const std::string& name)
{
    const auto* definition = calibration.Definition();
    return definition ? qyr::model::ParamIndexByName(*definition, name, true) : -1;
}

int CurrentOptionRaw(const model::CalibrationRef& calibration, int optionIndex)
{
    const auto* definition = calibration.Definition();
    const auto* image = calibration.Image();
    const auto* option = definition ? definition->GetOption(optionIndex) : nullptr;
    // Zero also stands for a failed read, so callers cannot tell it from a stored 0.
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return 0;
    return raw;
}

bool CurrentOptionOn(const model::CalibrationRef& calibration, int optionIndex)
{
    const auto* definition = calibration.Definition();
    const auto* option = definition ? definition->GetOption(optionIndex) : nullptr;
    return option && option->ValueText(CurrentOptionRaw(calibration, optionIndex)) == "ON";
}

float CurrentOptionNumber(const model::CalibrationRef& calibration, int optionIndex)
{
    const auto* definition = calibration.Definition();
    const auto* option = definition ? definition->GetOption(optionIndex) : nullptr;
    return option ? option->RawToDisplayValue(CurrentOptionRaw(calibration, optionIndex)) : 0.0f;
}

int CountCoils(const qyr::model::Ini<qyr::model::Stdcom>& definition)
{
    int count = 0;
    // Stops at the first gap: with Coil #1, #2 and #4 defined the count is 2.
    while (count < 39 && qyr::model::OptionIndexByName(
                             definition, "Coil #" + std::to_string(count + 1), true) >= 0)
        ++count;
    return count;
}

std::optional<int> WrapSync(int raw, int delta, int modulus)
{
    if (modulus <= 0)
        return std::nullopt;
    // The sum is taken in 64 bits so that it cannot overflow, and the second modulus lifts a
    // negative remainder: raw 2 moved by -5 with modulus 60 gives -3, then 57.
    const long long m = modulus;
    return int(((raw + static_cast<long long>(delta)) % m + m) % m);
}

} // namespace qyr::setup
