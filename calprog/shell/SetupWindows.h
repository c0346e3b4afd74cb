#pragma once

// The windows of the ECU Setup menu and of the set-up chain, under the names the shell's
// callers use.
#include "calprog/model/Ini.h"
#include "calprog/model/Views.h"
#include "calprog/setup/TConfigWizard.h"
#include "calprog/setup/TFuelOpWnd.h"
#include "calprog/setup/TIgnSetup.h"
#include "calprog/setup/TOPCfgWnd.h"

#include <QDialog>
#include <QWidget>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;

namespace qyr::shell {

// The vehicle wizard, the injector and coil option windows and the ignition set-up live with the
// other set-up windows; the shell's callers keep their names.
using qyr::setup::FuelOpWnd;
using qyr::setup::IgnOpWnd;
using qyr::setup::IgnSetup;
using qyr::setup::TConfigWizard;
using qyr::setup::TFuelOpWnd;
using qyr::setup::TIgnOpWnd;
using qyr::setup::TIgnSetup;
using qyr::setup::TOPCfgWnd;

} // namespace qyr::shell
