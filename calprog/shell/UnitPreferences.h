#pragma once

// The unit choices of the fixed user scalars, kept in the settings below
// "User Scalars2\<ECU type>\<scalar name>", one sub key per choice with "Enabled", "fp", "m",
// "o" and "Units". Choosing one marks it the only enabled choice and copies its values to the
// scalar's own key, which LoadUserScalarSettings applies. No choice is ever made here. The
// store's failures are swallowed: a choice that cannot be written stays as it was.
#include "calprog/model/Ini.h"
#include "calprog/model/RegFunc.h"

#include <string>
#include <utility>
#include <vector>

namespace qyr::shell {

class UnitPreferences
{
public:
    explicit UnitPreferences(std::string ecuType);

    // The definition's fixed scalars whose names can name a key, as (name, index) in index
    // order; none when the ECU type cannot name a key.
    std::vector<std::pair<std::string, int>>
    ListedScalars(const qyr::model::Ini<qyr::model::Stdcom>& definition) const;

    // Makes name the current scalar (its key is made when missing) and reads its choices in
    // the store's order; no choices for a name or type that cannot name a key.
    void SetScalar(const std::string& name);
    const std::vector<std::string>& Choices() const { return choices_; }
    // The scalar key below BaseKey; empty while no scalar is set.
    const std::string& ScalarKey() const { return scalarKey_; }

    // Choice i's "Enabled"; false when absent or of another kind.
    bool UnitSelected(int i);
    // Writes choice i's "Enabled"; when selected, copies its "fp", "m", "o" and "Units" to the
    // scalar key. A value the choice lacks, or holds as another kind, is left as it is.
    void SelectUnit(int i, bool selected);
    // The choice the list shows: the last one enabled; -1 when none is.
    int ShownChoice();
    // The list's click: the clicked choice becomes the only enabled one.
    void Choose(int clicked);

private:
    std::string ChoiceKey(int i) const;

    std::string ecuType_;
    std::string scalarKey_;
    std::vector<std::string> choices_;
    qyr::model::RegFunc registry_;
};

} // namespace qyr::shell
