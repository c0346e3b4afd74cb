#pragma once

// The Setup menu's commands beyond Create, Open and Extract: Edit and Print of the current
// setup, Program by logger type, and the Tufo logger's clock and firmware.
#include "logprog/shell/Vorn99Commands.h"

#include <string>

namespace qyr::logshell {

// Setup > Edit and Print: the editor on the current setup file.
void EditSetupCommand(Vorn99Frame& frame);
void PrintSetupCommand(Vorn99Frame& frame);
// Setup > Program: the current setup into the selected logger, with the hourglass.
void ProgramSetupCommand(Vorn99Frame& frame);
// "Set Tufo Date &Time..." and "Update Tufo Firmware...".
void TufoDateTimeCommand(Vorn99Frame& frame);
void TufoFirmwareCommand(Vorn99Frame& frame);
// The firmware confirmation, naming the file that will be sent when it is there.
std::string TufoFirmwareQuestion(const std::string& firmwareFile);

} // namespace qyr::logshell
