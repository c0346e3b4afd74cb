/*
 * Keeps one current scalar and the names of its choices, and turns choice indexes into keys of the
 * settings store. SetScalar must come before the calls that take an index, since it sets both
 * scalarKey_ and choices_. Choose runs through SelectUnit for each choice, and ShownChoice reads
 * the result back through UnitSelected.
 */
#include "calprog/shell/UnitPreferences.h"

#include "calprog/model/UserScalarSettings.h"

#include <exception>

namespace qyr::shell {

namespace RegLayout = qyr::model::RegLayout;

UnitPreferences::UnitPreferences(std::string ecuType)
    : ecuType_(std::move(ecuType)), registry_(qyr::model::BaseKey)
{}

std::vector<std::pair<std::string, int>>
UnitPreferences::ListedScalars(const qyr::model::Ini<qyr::model::Stdcom>& definition) const
{
    std::vector<std::pair<std::string, int>> listed;
    if (!qyr::model::IsSafeEcuTypeKey(ecuType_))
        return listed;
    for (int i = 0; i < definition.UserCount(); ++i) {
        // The index kept is the definition's, not the position in the result: when scalars 0 and 2
        // pass and 1 does not, the pairs carry 0 and 2.
        const qyr::model::User* scalar = definition.GetUser(i);
        if (scalar && !scalar->IsVariable() && qyr::model::IsSafeUserScalarKey(scalar->Name()))
            listed.emplace_back(scalar->Name(), i);
    }
    return listed;
}

void UnitPreferences::SetScalar(const std::string& name)
{
    // Cleared before the checks, so a refused name leaves nothing of the previous scalar behind.
    choices_.clear();
    scalarKey_.clear();
    // Both names become parts of a key path, so both must pass before the path is put together.
    if (!qyr::model::IsSafeEcuTypeKey(ecuType_) || !qyr::model::IsSafeUserScalarKey(name))
        return;
    scalarKey_ = std::string(RegLayout::UserScalars2) + "\\" + ecuType_ + "\\" + name;
    qyr::os::Registry* store = registry_.Registry();
    if (!store)
        return;
    const std::string path = registry_.Base() + "\\" + scalarKey_;
    try {
        if (store->OpenKey(path, true))
            choices_ = store->SubKeyNames(path);
    } catch (const std::exception&) {
        choices_.clear();
    }
}

std::string UnitPreferences::ChoiceKey(int i) const
{
    // The index is not checked here; callers check it against choices_ first.
    return scalarKey_ + "\\" + choices_[size_t(i)];
}

bool UnitPreferences::UnitSelected(int i)
{
    if (i < 0 || size_t(i) >= choices_.size())
        return false;
    // Stays false when the read finds no usable value.
    bool enabled = false;
    registry_.ReadWriteBool(ChoiceKey(i), RegLayout::UserScalarEnabled, false, &enabled);
    return enabled;
}

void UnitPreferences::SelectUnit(int i, bool selected)
{
    if (i < 0 || size_t(i) >= choices_.size())
        return;
    const std::string choice = ChoiceKey(i);
    try {
        registry_.ReadWriteBool(choice, RegLayout::UserScalarEnabled, true, &selected);
        if (!selected)
            return;
        // Only what the choice holds is copied: a multiplier of 0 in its place would zero
        // every typed value.
        bool fp = false;
        if (registry_.ReadWriteBool(choice, RegLayout::UserScalarFp, false, &fp))
            registry_.ReadWriteBool(scalarKey_, RegLayout::UserScalarFp, true, &fp);
        for (const char* name : {RegLayout::UserScalarM, RegLayout::UserScalarO}) {
            double value = 0.0;
            if (registry_.ReadWriteFloat(choice, name, false, &value))
                registry_.ReadWriteFloat(scalarKey_, name, true, &value);
        }
        std::string units;
        if (registry_.ReadWriteString(choice, RegLayout::UserScalarUnits, false, &units))
            registry_.ReadWriteString(scalarKey_, RegLayout::UserScalarUnits, true, &units);
    } catch (const std::exception&) {
    }
}

int UnitPreferences::ShownChoice()
{
    int shown = -1;
    // The loop does not stop at the first hit, so the last enabled choice wins: with 0 and 2
    // enabled the result is 2.
    for (int i = 0; i < int(choices_.size()); ++i)
        if (UnitSelected(i))
            shown = i;
    return shown;
}

void UnitPreferences::Choose(int clicked)
{
    // With three choices and 1 clicked, "Enabled" is written as false, true, false, and only
    // choice 1 copies its values to the scalar key. An index outside the list disables them all.
    for (int i = 0; i < int(choices_.size()); ++i)
        SelectUnit(i, i == clicked);
}

} // namespace qyr::shell
