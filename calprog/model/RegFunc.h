#pragma once

#include "os/Registry.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace qyr::model {

// The registry error: a write that the registry refused. Nothing in the program catches it;
// the application's exception hook shows its message.
class ERegistryException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The calibration program's key under the current user.
inline constexpr char BaseKey[] = "\\Software\\QYR\\QyrPro";
// The former program's key, read only to copy its settings into BaseKey once.
inline constexpr char LegacyBaseKey[] = "\\Software\\ZELK\\Zelkcom";

// A floating-point setting as ReadWriteFloat stores it: the 8 bytes of the double, low first.
os::RegistryValue DoubleValue(double number);

// Reads or writes one named value of one sub key of a base key, tests, deletes and copies keys.
// On the UI thread all RegFuncs share the process's one connection to the store (opened anew when
// the store's file was replaced); changes reach the disk when the last live RegFunc ends, as with
// a connection of its own, or when the RegFuncBatch they live in ends. Other threads open their
// own. Reads never throw: an absent value, or one of another type, returns false and leaves the
// caller's variable as it was, so every caller presets its default. Reads and writes make a
// missing sub key. A write the store refuses throws ERegistryException.
class RegFunc
{
public:
    // Binds to the base key and opens it when it exists; it is not made here.
    explicit RegFunc(const std::string& baseKey);
    ~RegFunc();
    RegFunc(const RegFunc&) = delete;
    RegFunc& operator=(const RegFunc&) = delete;

    // Whether a key exists: a path beginning with "\" from the root, any other path from the
    // key opened last.
    bool KeyExists(const std::string& path);
    // Opens the base key, making it when missing.
    bool OpenBaseKey();

    // Write flag set: stores *value under valueName in base\subKey (an empty subKey names the
    // base key) and returns true. Clear: reads the value into *value and returns true, or
    // returns false with *value unchanged. Integers are 32-bit numbers, Booleans the numbers
    // 1 and 0 (any non-zero number reads as true), doubles binary values of exactly 8 bytes.
    bool ReadWriteInteger(const std::string& subKey, const std::string& valueName, bool write,
                          int* value);
    bool ReadWriteString(const std::string& subKey, const std::string& valueName, bool write,
                         std::string* value);
    bool ReadWriteBool(const std::string& subKey, const std::string& valueName, bool write,
                       bool* value);
    bool ReadWriteFloat(const std::string& subKey, const std::string& valueName, bool write,
                        double* value);
    // A stored block shorter than the buffer fills only its own length; a longer one is not
    // read.
    bool ReadWriteBinary(const std::string& subKey, const std::string& valueName, bool write,
                         void* buffer, size_t size);

    // Deletes the value when it exists.
    void DeleteValue(const std::string& subKey, const std::string& valueName);
    // Deletes base\subKey with everything below it when it exists.
    void DeleteKey(const std::string& subKey);
    // Copies the texts, integers and binary values of the key tree at source (a full path)
    // into target, depth first; values of other types are skipped. The source stays as it is.
    void CopyTree(const std::string& source, const std::string& target);

    // The registry object, for callers that walk keys themselves; null when the store could
    // not be opened.
    qyr::os::Registry* Registry() const { return registry_.get(); }
    // The store the UI thread's RegFuncs share, opened when needed; null with the reason in
    // *error when it cannot be opened. Only for the UI thread.
    static std::shared_ptr<qyr::os::Registry> SharedStore(std::string* error = nullptr);
    const std::string& Base() const { return baseKey_; }

private:
    std::string PathOf(const std::string& subKey) const;
    bool OpenKey(const std::string& path, bool create);
    std::optional<qyr::os::RegistryValue> Read(const std::string& subKey,
                                               const std::string& valueName);
    void Write(const std::string& subKey, const std::string& valueName,
               const qyr::os::RegistryValue& value);
    qyr::os::Registry& Writable(const std::string& what);

    std::shared_ptr<qyr::os::Registry> registry_;
    // Whether registry_ is the shared connection.
    bool shared_ = false;
    std::string openError_;
    std::string baseKey_;
    // The key opened last; empty (the root) until one is opened.
    std::string currentKey_;
};

// While one lives (on the UI thread), the changes of the RegFuncs that end reach the disk
// together when the last batch ends, not one RegFunc at a time: the program's start-up and a
// batch of conversions make dozens of small changes. Each change is still committed (and seen
// by the other program) at once, so the end of the program loses none of them.
class RegFuncBatch
{
public:
    RegFuncBatch();
    ~RegFuncBatch();
    RegFuncBatch(const RegFuncBatch&) = delete;
    RegFuncBatch& operator=(const RegFuncBatch&) = delete;
};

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
