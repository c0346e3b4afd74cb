#pragma once

// The settings store wrapper (common/core/RegFunc.h) and the layout of the calibration
// program's settings in it.
#include "common/core/RegFunc.h"

#include <cstddef>

namespace qyr::model {

using core::DoubleValue;
using core::ERegistryException;
using core::RegFunc;
using core::RegFuncBatch;

// The calibration program's key under the current user.
inline constexpr char BaseKey[] = "\\Software\\QYR\\QyrPro";
// The former program's key, read only to copy its settings into BaseKey once.
inline constexpr char LegacyBaseKey[] = "\\Software\\ZELK\\Zelkcom";

// The layout of the calibration program's settings below BaseKey: the names of keys and
// values, and the defaults that are not plain zero, false or empty.
namespace RegLayout {

// Values directly below BaseKey (Booleans).
inline constexpr char ConvertedCals[] = "ConvertedCals";
inline constexpr char ConvertedTemplates[] = "ConvertedTemplates";
inline constexpr char ConvertedDash[] = "ConvertedDash";
inline constexpr char ContextSensitiveHelp[] = "ContextSensitiveHelp";
inline constexpr char ShowNamed[] = "ShowNamed";

// Key "Defaults".
inline constexpr char Defaults[] = "Defaults";
inline constexpr char LastPos[] = "LastPos"; // binary main window placement
inline constexpr size_t LastPosSize = 44;
inline constexpr char LastZDF[] = "LastZDF";
inline constexpr char LastECU[] = "LastECU"; // 13-character identity
inline constexpr char SetCalName[] = "SetCalName";
inline constexpr char ShowWarning[] = "ShowWarning"; // default true
inline constexpr char CheckAllFiles[] = "CheckAllFiles";
inline constexpr char BackgroundRead[] = "Background read";
inline constexpr char Password[] = "Password";
inline constexpr size_t PasswordLength = 6;
inline constexpr char OpenLogOnSave[] = "OpenLogOnSave";
inline constexpr char FuelMapDefault[] = "FuelMapDefault";
inline constexpr char DutyCycleDefault[] = "DutyCycleDefault";
inline constexpr char SortOptionList[] = "SortOptionList";
inline constexpr char CANIDJust16[] = "CANIDJust16";
inline constexpr char CANIDJust32[] = "CANIDJust32";

// Key "Connect".
inline constexpr char Connect[] = "Connect";
inline constexpr char UseUSB[] = "UseUSB"; // 1 USB link library, 0 serial link
inline constexpr char Port[] = "Port";
inline constexpr char DefaultPort[] = "COM1";
inline constexpr char Baud[] = "Baud";
inline constexpr int DefaultBaud = 38400;
inline constexpr char AutoBaudRate[] = "AutoBaudRate";

// Twelve colour values.
inline constexpr char Colours[] = "Colours";

// Key "Reopen": values "Reopen1" to "Reopen10", newest first.
inline constexpr char Reopen[] = "Reopen";
inline constexpr int ReopenCount = 10;

// Key "Dir": the standard folders, each ending in "/".
inline constexpr char Dir[] = "Dir";
inline constexpr char DirTemplate[] = "Template";
inline constexpr char DirDash[] = "Dash";
inline constexpr char DirFin[] = "Fin";
inline constexpr char DirZin[] = "Zin";
// Conversion templates; without it they are looked for in the definitions folder.
inline constexpr char DirCvt[] = "cvt";
inline constexpr char DirCal[] = "Cal";
inline constexpr char DirLog[] = "Log";
inline constexpr char DirExport[] = "Export";

// Key "Logging": log-file naming.
inline constexpr char Logging[] = "Logging";
inline constexpr char LNType[] = "LNType"; // 0 no proposal, 1 date, 2 custom name
inline constexpr char CustomFName[] = "CustomFName";
inline constexpr char LastAFN[] = "LastAFN";

// Key "Startup": the resumable set-up chain.
inline constexpr char Startup[] = "Startup";
inline constexpr char RunWizard[] = "RunWizard";
inline constexpr char AutoISP[] = "AutoISP";
inline constexpr char AutoCal[] = "AutoCal";
inline constexpr char SetTPS[] = "SetTPS";
inline constexpr char SetIgn[] = "SetIgn";

// User menus: one key per ECU type below "Menus3"; the older keys are read only to convert.
inline constexpr char Menus3[] = "Menus3";
inline constexpr char OldMenus[] = "Menus";
inline constexpr char OldOptionMenu[] = "OptionMenu";
inline constexpr char OldParameterMenu[] = "ParameterMenu";

// Per ECU type and user scalar.
inline constexpr char UserScalars2[] = "User Scalars2";
inline constexpr char UserScalarEnabled[] = "Enabled";
inline constexpr char UserScalarFp[] = "fp";
inline constexpr char UserScalarUnits[] = "Units";
inline constexpr char UserScalarO[] = "o";
inline constexpr char UserScalarM[] = "m";

// Per ECU type and output.
inline constexpr char OptionNames[] = "OptionNames";
inline constexpr char OptionName[] = "Name";

// Per parameter.
inline constexpr char UpdateRates[] = "UpdateRates";

// Key "ECU": one key per ECU type (8 characters), one sub key per version (5 characters),
// each an installed definition.
inline constexpr char Ecu[] = "ECU";
inline constexpr char EcuFileName[] = "FileName";
inline constexpr char EcuTempFName[] = "TempFName"; // followed by 1 to 100
inline constexpr char EcuTempIcon[] = "TempIcon";   // followed by 1 to 100
inline constexpr int EcuTemplateButtons = 100;
inline constexpr char EcuTemplates[] = "Templates";
inline constexpr char EcuDash[] = "Dash";
inline constexpr char EcuKeyEvents[] = "KeyEvents";

} // namespace RegLayout

} // namespace qyr::model
