#pragma once

#include "calprog/model/Ini.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qyr::model {

// Services of the shell and the connection windows that the definition's calibration menus
// act on; the windows implement them.

// A menu entry with entries below it (the Dashboards menu).
class CalMenuItem
{
public:
    virtual ~CalMenuItem() = default;
    virtual void DeleteFirstChild() = 0;
};

// Something a calibration's second menu record owns.
class CalMenuObject
{
public:
    virtual ~CalMenuObject() = default;
};

// An open dash window, showing the calibration of one definition. Close() removes the
// window from DashForms() before it returns.
class DashWindow
{
public:
    virtual ~DashWindow() = default;
    virtual const Ini<Stdcom>* Definition() const = 0;
    virtual void Close() = 0;
    // The file the window shows, as its dash was found; the editor's save compares it with
    // the name it saved to.
    virtual std::string DashName() const { return {}; }
    // Reads the window's dash file again and redraws.
    virtual void Reload() {}
};

// The open dash windows, in opening order; each enters through a ViewRegistration.
std::vector<DashWindow*>& DashForms();

// The Dashboards menu record of a calibration: the parent entry and the number of entries
// for the calibration at its top.
struct CalMenuRecord
{
    CalMenuItem* item = nullptr;
    int count = 0;
};

// The second menu record: a parent entry, an owned object and an entry count.
struct CalObjectRecord
{
    CalMenuItem* item = nullptr;
    std::unique_ptr<CalMenuObject> object;
    int count = 0;
};

// Calibrations besides the current one: 32 slots, each with its definition (not owned) and
// the two menu records. The current calibration has its own two records.
struct ExtraCalibration
{
    Ini<Stdcom>* definition = nullptr;
    CalMenuRecord dashboards;
    CalObjectRecord second;
};

constexpr int ExtraCalibrationSlots = 32;

std::array<ExtraCalibration, ExtraCalibrationSlots>& ExtraCalibrations();
CalMenuRecord& CurrentDashboardsMenu();
CalObjectRecord& CurrentSecondMenu();

// The first slot holding the definition, -1 when none.
int ExtraCalibrationIndex(const Ini<Stdcom>* definition);
// Records the Dashboards menu of the calibration; false when it is neither the current one
// nor in a slot.
bool SetCalibrationMenu(const Ini<Stdcom>* definition, CalMenuItem* item, int count);
// Closes the calibration's dash windows and removes its Dashboards entries.
bool CloseCalibrationDashes(const Ini<Stdcom>* definition);
// Removes the second menu record's entries and destroys its object.
bool ReleaseExtraCalibration(const Ini<Stdcom>* definition);

} // namespace qyr::model
