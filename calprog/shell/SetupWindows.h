#pragma once

// The windows of the ECU Setup menu and of the set-up chain, each the least that lets the
// commands run: the vehicle wizard, the parameter window the throttle range reads from. The
// work that builds a real window replaces its class here.
#include "model/Ini.h"
#include "model/Views.h"
#include "setup/TFuelOpWnd.h"
#include "setup/TIgnSetup.h"
#include "setup/TOPCfgWnd.h"

#include <QDialog>
#include <QWidget>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;

namespace qyr::shell {

// "Vehicle Configuration Wizard": OK leaves the full paths of the three files the chosen vehicle
// needs. Choosing a vehicle is not here yet: the window says so and ends with Cancel.
class TConfigWizard : public QDialog
{
    Q_OBJECT

public:
    explicit TConfigWizard(QWidget* owner);

    std::string DefinitionPath;
    std::string FirmwarePath;
    std::string CalibrationPath;
};

// The injector and coil option windows and the ignition set-up live with the other set-up
// windows; the shell's callers keep their names.
using qyr::setup::FuelOpWnd;
using qyr::setup::IgnOpWnd;
using qyr::setup::IgnSetup;
using qyr::setup::TFuelOpWnd;
using qyr::setup::TIgnOpWnd;
using qyr::setup::TIgnSetup;
using qyr::setup::TOPCfgWnd;

} // namespace qyr::shell
