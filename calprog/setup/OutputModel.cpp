/*
 * Finds which ECU outputs are free to be configured, lists the settings of each output function,
 * and keeps the users' names for outputs. BuildOutputList fills labels_ and suffixes_, and the
 * naming and listing methods then work from labels_, so it has to run before them. Names live as
 * strings in the calibration image, keyed by label; the load and save methods copy them from and
 * to a registry key for the ECU type, which SetEcuType must have set. The show-named flag is
 * separate and belongs to no ECU type.
 */
#include "calprog/setup/OutputModel.h"

#include "calprog/setup/SetupOptions.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"

namespace qyr::setup {

using qyr::model::BaseKey;
using qyr::model::RegFunc;
namespace RegLayout = qyr::model::RegLayout;

namespace {

// The pin-assignment options, each by its first, second or third name.
constexpr std::array<std::array<const char*, 3>, 18> PinOptions{{
    {"A/C out pin", "A/C Clutch Output", "A/C Clutch Output"},
    {"A/T CC Valve", "A/T CClutch Valve", "A/T CClutch Valve"},
    {"A/T CP Valve", "A/T CPress Valve", "A/T CPress Valve"},
    {"A/T LP1 Valve", "A/T LPress 1 Valve", "A/T LPress 1 Valve"},
    {"A/T LP2 Valve", "A/T LPress 2 Valve", "A/T LPress 2 Valve"},
    {"A/T LP3 Valve", "A/T LPress 3 Valve", "A/T LPress 3 Valve"},
    {"A/T S1 Valve", "A/T Shift 1 Valve", "A/T Shift 1 Valve"},
    {"A/T S2 Valve", "A/T Shift 2 Valve", "A/T Shift 2 Valve"},
    {"A/T S3 Valve", "A/T Shift 3 Valve", "A/T Shift 3 Valve"},
    {"A/T SS Spd in", "A/T Shaft Spd Input", "A/T Shaft Spd Input"},
    {"Gear Manual Out pin", "A/T Manual Output", "A/T Manual Output"},
    {"Main Relay Out", "Main Relay Output", "Main Relay Output"},
    {"N2O out pin", "Nitrous Active Outp", "NOS Output"},
    {"Purge PWM Valve", "Purge PWM Output", "Purge PWM Output"},
    {"Purge Valve#1", "Purge Valve #1 Out", "Purge Valve #1 Out"},
    {"Purge Valve#2", "Purge Valve #2 Out", "Purge Valve #2 Out"},
    {"Rev Light Out", "Shift Light Output", "Shift Light Output"},
    {"User#1 PWM out", "User #1 PWM Output", "User #1 PWM Output"},
}};

// The settings of each function: the first list when its first name is an option, else the
// second.
struct RowNames
{
    std::vector<const char*> first;
    std::vector<const char*> second;
};

const std::array<RowNames, OutputModel::FunctionCount>& FunctionRowNames()
{
    // Indexed by the same function number as Functions(), so the two tables must keep the same
    // order. The two lists of a function need not match entry by entry, VTEC having 8 names in one
    // and 10 in the other, so a list is taken whole. Fuel Pump has no settings.
    static const std::array<RowNames, OutputModel::FunctionCount> rows{{
        {{"AFR#1 Rich Limit", "AFR#1 Lean Limit", "AFR#2 Rich Limit", "AFR#2 Lean Limit"},
         {"O2 #1 Rich Limit", "O2 #1 Lean Limit", "O2 #2 Rich Limit", "O2 #2 Lean Limit"}},
        {{"Alt in pin", "Alt Load ON", "Alt Load OFF", "Alt Speed ON", "Alt Speed OFF",
          "Alt TPS ON", "Alt TPS OFF", "Alt Fuel", "Alt Spark"},
         {"Alt Function Input", "Alt On Above Load", "Alt Overboost Off", "Alt On Above RPM",
          "Alt Off Under RPM", "Alt On Above TPS", "Alt Off Below TPS", "Alt Fuel Trim",
          "Alt Spark Trim"}},
        {{"Rev Limit in pin"}, {"2Step Input"}},
        {{"SwtRtd in pin", "SwtRtd Rtd", "SwtRtd Adv", "SwtRtd Max", "SwtRtd ReArm",
          "SwtRtd Spark Cut", "SwtRtd Time"},
         {"Switch Rtd Input", "Switch Rtd Step", "Switch Rtd Advance", "Switch Rtd Max Rtd",
          "Switch Rtd ReArm", "Switch Rtd Ign Cut", "Switch Rtd Time Out"}},
        {{"VTEC Fuel", "VTEC Load OFF", "VTEC Load ON", "VTEC Spark", "VTEC Spd OFF", "VTEC Spd ON",
          "VTEC TPS OFF", "VTEC TPS ON"},
         {"VTEC Fuel Added", "VTEC Spark Offset", "VTEC On Above Load", "VTEC Off Below Load",
          "VTEC On Above RPM", "VTEC Off Below RPM", "VTEC On Above TPS", "VTEC Off Below TPS",
          "VTEC On Above Spd", "VTEC Off Below Spd"}},
        {{}, {}},
        {{"Rad fan on above", "Rad fan off below"}, {"Rad fan on above", "Rad fan off below"}},
    }};
    return rows;
}

// The option exists and shows exactly "OFF" (a driver not in use).
bool Off(const model::CalibrationRef& calibration, int option)
{
    const auto* definition = calibration.Definition();
    const auto* item = definition ? definition->GetOption(option) : nullptr;
    // A missing option does not count as off, so BuildOutputList leaves out an injector, coil or
    // idle slot whose driver option the definition lacks.
    return item && item->ValueText(CurrentOptionRaw(calibration, option)) == "OFF";
}

// A text-map key that can be one registry key name: it must not step into another key.
bool SafeLabelKey(const std::string& key)
{
    // A backslash would start a subkey, and a NUL would end the name early wherever it is read as
    // a C string.
    return !key.empty() && key.find('\\') == std::string::npos &&
           key.find('\0') == std::string::npos;
}

} // namespace

const std::array<OutputModel::Function, OutputModel::FunctionCount>& OutputModel::Functions()
{
    static const std::array<Function, FunctionCount> functions{{
        {"AFR Switch", "AFR"},
        {"Alt Switch", "AltSwt"},
        {"Rev Limit", "RevLimit2"},
        {"Retard Switch", "SwtRtd"},
        {"VTEC", "VTEC"},
        {"Fuel Pump", "Fuel Pump"},
        {"Rad Fan", "Rad Fan"},
    }};
    return functions;
}

std::string OutputModel::SlotLabel(int slot)
{
    // Each test relies on the ones before it having failed, so their order matters. Slot 13 gives
    // "HS1 ", 17 "Fuel1 ", 27 "Coil1 ", 33 "PW1 " and 36 "Idle3/4 ". The space at the end is part
    // of the label: option names are made by adding a suffix straight after it.
    if (slot >= 1 && slot <= 12)
        return "LS" + std::to_string(slot) + " ";
    if (slot <= 16)
        return "HS" + std::to_string(slot - 12) + " ";
    if (slot <= 26)
        return "Fuel" + std::to_string(slot - 16) + " ";
    if (slot <= 31)
        return "Coil" + std::to_string(slot - 26) + " ";
    if (slot == 32)
        return "FM ";
    if (slot <= 34)
        return "PW" + std::to_string(slot - 32) + " ";
    if (slot <= SlotCount) {
        const int a = 2 * (slot - 35) + 1;
        return "Idle" + std::to_string(a) + "/" + std::to_string(a + 1) + " ";
    }
    return {};
}

void OutputModel::SetEcuType(const std::string& type)
{
    // At most eight characters are kept, and they name the registry key for the saved names.
    // Longer types that begin with the same eight therefore share one set of names.
    ecuType_ = type.substr(0, 8);
}

void OutputModel::BuildOutputList()
{
    // Only the used marks are reset here. labels_ and suffixes_ are added to, so the method counts
    // on both being empty when it starts.
    used_.fill(false);
    const auto* definition = calibration_.Definition();
    for (const auto& names : PinOptions) {
        int option = -1;
        // Stops at the first name the definition knows, so an option is read once even where its
        // second and third names are the same.
        for (const char* name : names)
            if ((option = CurrentOption(calibration_, name)) >= 0)
                break;
        const auto* item = definition && option >= 0 ? definition->GetOption(option) : nullptr;
        if (!item)
            continue;
        int v = item->NormaliseRaw(CurrentOptionRaw(calibration_, option));
        // A negative assignment takes up the same slot as its positive one: -5 marks slot 5 as
        // used. Zero and values beyond SlotCount mark nothing, which also keeps the index within
        // used_.
        if (v >= -SlotCount && v <= -1)
            v = -v;
        if (v >= 1 && v <= SlotCount)
            used_[std::size_t(v)] = true;
    }
    for (int slot = 1; slot <= SlotCount; ++slot) {
        if (used_[std::size_t(slot)])
            continue;
        // Slots 1 to 16 and 32 to 34 are listed whenever no pin option uses them. The others have
        // a driver of their own and are free only while it is "OFF": slot 19 depends on "Injector
        // #3" and slot 28 on "Coil #2".
        bool listed = true;
        if (slot >= 17 && slot <= 26)
            listed = Off(calibration_,
                         CurrentOption(calibration_, "Injector #" + std::to_string(slot - 16)));
        else if (slot >= 27 && slot <= 31)
            listed = Off(calibration_,
                         CurrentOption(calibration_, "Coil #" + std::to_string(slot - 26)));
        else if (slot >= 35) {
            // Each idle slot covers a pair of steps: slot 36 gives 3 and 4, looked up as "Idle
            // Step#3/4" or "Idle Step #3/#4".
            const std::string a = std::to_string(2 * (slot - 35) + 1);
            const std::string b = std::to_string(2 * (slot - 35) + 2);
            listed = Off(calibration_, CurrentOption(calibration_, "Idle Step#" + a + "/" + b,
                                                     "Idle Step #" + a + "/#" + b));
        }
        if (listed)
            labels_.push_back(SlotLabel(slot));
    }
    for (const Function& f : Functions())
        suffixes_.emplace_back(f.suffix);
}

std::vector<OutputModel::Row> OutputModel::FunctionRows(int function) const
{
    std::vector<Row> rows;
    if (function < 0 || function >= FunctionCount)
        return rows;
    const RowNames& names = FunctionRowNames()[std::size_t(function)];
    // The first name alone decides between the lists. Once one is chosen, its missing names are
    // skipped and the other list is not consulted, so a function may show fewer rows than its list
    // has names.
    const bool first =
        !names.first.empty() && CurrentOption(calibration_, names.first.front()) >= 0;
    for (const char* name : first ? names.first : names.second)
        if (const int option = CurrentOption(calibration_, name); option >= 0)
            rows.push_back({name, option});
    return rows;
}

bool OutputModel::HasRoadSpeedRow() const
{
    // The first free output stands for all of them; the other labels are not checked.
    return !labels_.empty() && CurrentOption(calibration_, labels_.front() + "VS") >= 0;
}

std::string OutputModel::OutputUserName(const std::string& label) const
{
    const auto* image = calibration_.Image();
    const std::string name = image ? image->LookupString(label) : std::string();
    return name.empty() ? label : name;
}

std::vector<OutputModel::NamedEntry> OutputModel::NamedOutputs() const
{
    std::vector<NamedEntry> entries;
    // The position stored is the index in labels_, not in the shortened result, so it stays valid
    // when the user switches between the named outputs and all of them.
    for (std::size_t i = 0; i < labels_.size(); ++i)
        if (Named(labels_[i]))
            entries.push_back({OutputUserName(labels_[i]) + " (" + labels_[i] + ")", int(i)});
    return entries;
}

std::vector<OutputModel::NamedEntry> OutputModel::AllOutputs() const
{
    std::vector<NamedEntry> entries;
    for (std::size_t i = 0; i < labels_.size(); ++i)
        entries.push_back({labels_[i], int(i)});
    return entries;
}

void OutputModel::StoreOutputName(const std::string& label, const std::string& name) const
{
    if (auto* image = calibration_.Image())
        image->SetString(label, name);
}

void OutputModel::ClearOutputName(const std::string& label) const
{
    if (auto* image = calibration_.Image()) {
        // The label is stored as its own name instead of being left out. The string is then not
        // empty, so LoadOutputNames passes over it and does not bring the saved name back;
        // LoadDefaults still does.
        image->RemoveString(label);
        image->SetString(label, label);
    }
}

bool OutputModel::SafeType() const
{
    return qyr::model::IsSafeEcuTypeKey(ecuType_);
}

std::string OutputModel::TypeKey() const
{
    return std::string(RegLayout::OptionNames) + "\\" + ecuType_;
}

bool OutputModel::ReadSavedName(const std::string& label, std::string& name) const
{
    if (!SafeType() || !SafeLabelKey(label))
        return false;
    RegFunc registry(BaseKey);
    // This key is relative to BaseKey, as ReadWriteString is given it; KeyExists below gets the
    // full path.
    const std::string key = TypeKey() + "\\" + label;
    // Reading would make a missing key: only keys that exist are read.
    if (!registry.KeyExists(std::string(BaseKey) + "\\" + key))
        return false;
    return registry.ReadWriteString(key, RegLayout::OptionName, false, &name);
}

void OutputModel::LoadOutputNames() const
{
    auto* image = calibration_.Image();
    if (!image || !SafeType())
        return;
    for (const std::string& label : labels_) {
        // A name already in the calibration wins over the saved one, so loading only fills the
        // gaps.
        if (!image->LookupString(label).empty())
            continue;
        std::string name;
        if (ReadSavedName(label, name))
            image->SetString(label, name);
    }
}

void OutputModel::LoadDefaults() const
{
    auto* image = calibration_.Image();
    if (!image || !SafeType())
        return;
    for (const std::string& label : labels_) {
        // Removed before the look-up, so a label without a saved name loses its old one too and
        // shows as the bare label again.
        image->RemoveString(label);
        std::string name;
        if (ReadSavedName(label, name))
            image->SetString(label, name);
    }
}

bool OutputModel::SaveDefaults() const
{
    const auto* image = calibration_.Image();
    if (!image || !SafeType())
        return false;
    RegFunc registry(BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (!store)
        return false;
    const std::string typePath = std::string(BaseKey) + "\\" + TypeKey();
    // The type's old keys go first; otherwise a name since removed from the calibration would stay
    // saved and come back at the next load. The store is asked with the full path, while DeleteKey
    // is given one relative to BaseKey.
    if (store->KeyExists(typePath))
        for (const std::string& sub : store->SubKeyNames(typePath))
            registry.DeleteKey(TypeKey() + "\\" + sub);
    // Goes through every string in the image, not just those for labels_, so names of outputs that
    // are in use at the moment are saved as well. Keys that could not be a single registry key
    // name are left out.
    for (int n = 0; n < image->StringCount(); ++n) {
        std::string key = image->StringKey(n);
        std::string value = image->StringValue(n);
        if (SafeLabelKey(key))
            registry.ReadWriteString(TypeKey() + "\\" + key, RegLayout::OptionName, true, &value);
    }
    return true;
}

bool OutputModel::ReadShowNamed()
{
    bool named = false;
    RegFunc registry(BaseKey);
    // The empty key name puts the flag directly under BaseKey, shared by all ECU types.
    registry.ReadWriteBool("", RegLayout::ShowNamed, false, &named);
    return named;
}

void OutputModel::WriteShowNamed(bool named)
{
    RegFunc registry(BaseKey);
    registry.ReadWriteBool("", RegLayout::ShowNamed, true, &named);
}

} // namespace qyr::setup
