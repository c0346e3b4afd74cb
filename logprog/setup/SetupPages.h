#pragma once

// Adding and deleting rows on the inputs, scalars, function-table and outputs pages, with the
// refusals that keep every reference of the setup resolvable. Plain C++: the window calls these
// on Insert, Delete and its pop-up menu and then redraws from the model's row lists.
#include "logprog/setup/SetupCells.h"
#include "logprog/setup/SetupRates.h"

#include <string>

namespace qyr::logsetup {

class SetupPages
{
public:
    SetupPages(SetupModel& model, SetupRates& rates) : model_(model), rates_(rates) {}

    // Appends an item with its defaults to the page; the grid row to select (the new last
    // row), or -1 when the page takes no rows or the library refused. tufoRateCode is the
    // record rate a new Tufo output gets (TufoRateCombo's entry + 3).
    int Add(SetupPage page, int tufoRateCode = 3);
    // Deletes the item of that grid row unless something still refers to it (an error box
    // says so). True when it was deleted.
    bool Delete(SetupPage page, int row);

    // The output's members leave every output group.
    void RemoveFromGroups(const std::string& output);

private:
    bool DeleteOutput(int index);

    SetupModel& model_;
    SetupRates& rates_;
};

} // namespace qyr::logsetup
