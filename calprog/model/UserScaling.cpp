#include "calprog/model/UserScaling.h"

#include "calprog/model/IniMap.h"

namespace qyr::model {

namespace {

// The engineering value of an option that feeds a variable scalar; 0 when it cannot be read.
double SourceValue(const Ini<Stdcom>& definition, const IniMap<Stdcom>* image, int option)
{
    const auto* item = definition.GetOption(option);
    int raw = 0;
    if (!item || !image || !image->ReadOption(*item, raw))
        return 0.0;
    return item->RawToDisplayValue(raw);
}

// gain x s, or gain / s with s = 0 read as 1, then the bias.
double Variable(double gain, double bias, bool product, double s)
{
    const double t = product ? gain * s : gain / (s == 0.0 ? 1.0 : s);
    return t + bias;
}

// A multiplier of 0 would flatten every sample into the offset: it is read as 1, as the
// internal-log conversion reads it.
double NonZero(double multiplier)
{
    return multiplier == 0.0 ? 1.0 : multiplier;
}

} // namespace

UserScaling PcUserScaling(const Ini<Stdcom>& definition, const IniMap<Stdcom>* image, int parameter)
{
    return UserScalingThrough(definition, parameter, [&](int option, int) {
        return SourceValue(definition, image, option);
    });
}

UserScaling UserScalingThrough(const Ini<Stdcom>& definition, int parameter,
                               const UserSourceValue& sourceValue)
{
    const auto* param = definition.GetParam(parameter);
    const model::User* user = param && param->HasUser() ? param->GetUser() : nullptr;
    if (!user)
        return {};
    if (!user->IsVariable())
        return {NonZero(user->Multiplier()), user->Offset()};
    int index = 0;
    while (index < definition.UserCount() && definition.GetUser(index) != user)
        ++index;
    UserScaling scaling{user->Multiplier(), user->Offset()};
    if (user->IsVariableMultiplier() && user->MultSource() >= 0)
        scaling.multiplier = Variable(user->MultGain(), user->MultBias(), user->MultProduct(),
                                      sourceValue(user->MultSource(), 2 * index));
    if (user->IsVariableOffset() && user->OffsetSource() >= 0)
        scaling.offset = Variable(user->OffsetGain(), user->OffsetBias(), user->OffsetProduct(),
                                  sourceValue(user->OffsetSource(), 2 * index + 1));
    scaling.multiplier = NonZero(scaling.multiplier);
    if (const model::User* chained = user->IsChained() ? user->Chain() : nullptr) {
        const double m = NonZero(chained->Multiplier());
        scaling.multiplier = m * scaling.multiplier;
        scaling.offset = scaling.offset * m + chained->Offset();
    }
    return scaling;
}

} // namespace qyr::model
