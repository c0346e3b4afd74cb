/*
 * Holds the UI-thread records that tie open dash windows and menu entries to calibrations, and
 * takes them down again. The current calibration has its own pair of records and the others sit in
 * fixed slots, so each operation compares with CurrentIni first and then searches the slots.
 * SetCalibrationMenu stores the entry and count that CloseCalibrationDashes later uses up. Taking
 * down clears the menu records but leaves the slot's definition in place.
 */
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/Views.h"

namespace qyr::model {

namespace {

// Deletes from the top, so the calibration's entries must still be the first children. A null item
// or a count of 0 deletes nothing.
void DeleteEntries(CalMenuItem* item, int n)
{
    if (!item)
        return;
    for (int i = 0; i < n; ++i)
        item->DeleteFirstChild();
}

} // namespace

std::vector<DashWindow*>& DashForms()
{
    AssertUiThread();
    static std::vector<DashWindow*> forms;
    return forms;
}

std::array<ExtraCalibration, ExtraCalibrationSlots>& ExtraCalibrations()
{
    AssertUiThread();
    static std::array<ExtraCalibration, ExtraCalibrationSlots> slots;
    return slots;
}

CalMenuRecord& CurrentDashboardsMenu()
{
    AssertUiThread();
    static CalMenuRecord record;
    return record;
}

CalObjectRecord& CurrentSecondMenu()
{
    AssertUiThread();
    static CalObjectRecord record;
    return record;
}

// Compares pointers, not contents. Unused slots hold null, so a null definition finds the first of
// them.
int ExtraCalibrationIndex(const Ini<Stdcom>* definition)
{
    const auto& slots = ExtraCalibrations();
    for (int s = 0; s < ExtraCalibrationSlots; ++s) {
        if (slots[std::size_t(s)].definition == definition)
            return s;
    }
    return -1;
}

bool SetCalibrationMenu(const Ini<Stdcom>* definition, CalMenuItem* item, int count)
{
    if (definition == CurrentIni()) {
        CurrentDashboardsMenu() = {item, count};
        return true;
    }
    const int s = ExtraCalibrationIndex(definition);
    if (s < 0)
        return false;
    ExtraCalibrations()[std::size_t(s)].dashboards = {item, count};
    return true;
}

bool CloseCalibrationDashes(const Ini<Stdcom>* definition)
{
    // Closing a window removes it from the list, so the same position is looked at again.
    std::vector<DashWindow*>& forms = DashForms();
    for (std::size_t i = 0; i < forms.size();) {
        DashWindow* form = forms[i];
        if (form->Definition() != definition) {
            ++i;
            continue;
        }
        form->Close();
        // A window that failed to leave the list is stepped over rather than closed again.
        if (i < forms.size() && forms[i] == form)
            ++i;
    }
    // The windows are closed by now, even if the definition turns out to have no record and the
    // result is false.
    CalMenuRecord* record = nullptr;
    if (definition == CurrentIni()) {
        record = &CurrentDashboardsMenu();
    } else {
        const int s = ExtraCalibrationIndex(definition);
        if (s < 0)
            return false;
        record = &ExtraCalibrations()[std::size_t(s)].dashboards;
    }
    // The entries go while the record still names them; clearing it afterwards makes a second call
    // delete nothing.
    DeleteEntries(record->item, record->count);
    *record = {};
    return true;
}

bool ReleaseExtraCalibration(const Ini<Stdcom>* definition)
{
    CalObjectRecord* record = nullptr;
    int extra = 0;
    if (definition == CurrentIni()) {
        record = &CurrentSecondMenu();
        // The current calibration's record takes one entry more than its count.
        extra = record->count != 0 ? 1 : 0;
    } else {
        const int s = ExtraCalibrationIndex(definition);
        if (s < 0)
            return false;
        record = &ExtraCalibrations()[std::size_t(s)].second;
    }
    // With a count of 3 the current calibration loses 4 entries and a slot loses 3; with 0 neither
    // loses one.
    DeleteEntries(record->item, record->count + extra);
    record->object.reset();
    record->item = nullptr;
    record->count = 0;
    return true;
}

} // namespace qyr::model
