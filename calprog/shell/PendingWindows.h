#pragma once

// The windows and checks of the connection and compare work that the file commands
// already call. Each is the least that lets the commands run; the work that builds the real
// window replaces its entry here.
#include "calprog/compare/CompareWindows.h"
#include "calprog/link/BkgndForm.h"

#include <QWidget>

#include <string>
#include <vector>

namespace qyr::shell {

// The open compare windows: within one firmware version and across versions.
using qyr::compare::CompareXVerForms;
using qyr::compare::DifferenceForms;

// The background load of the calibration image lives with the connection windows.
using qyr::link::BkgndForm;
using qyr::link::CurrentImageSavable;
using qyr::link::TBkgndForm;

} // namespace qyr::shell
