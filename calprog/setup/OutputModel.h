#pragma once

// The logic behind the output configuration window: which of the ECU's 38 general-purpose
// outputs are free (not taken by a pin-assignment option, or an injector, coil or idle-stepper
// driver in use), the seven functions an output can be tied to and the settings rows of each,
// and the user names of outputs kept in the calibration's text map and saved per ECU type in
// the registry ("OptionNames\<type>\<label>", value "Name"). Plain C++ over the definition and
// image of the calibration it is given.
#include "calprog/model/CalibrationRef.h"

#include <array>
#include <string>
#include <vector>

namespace qyr::setup {

class OutputModel
{
public:
    static constexpr int SlotCount = 38;
    static constexpr int FunctionCount = 7;

    explicit OutputModel(model::CalibrationRef calibration) : calibration_(calibration) {}

    struct Function
    {
        const char* shown;  // "AFR Switch"
        const char* suffix; // "AFR"
    };
    // The functions in list order.
    static const std::array<Function, FunctionCount>& Functions();
    // The label of slot 1..38 ("LS1 ", "Fuel3 ", "Idle1/2 "), ending in one space.
    static std::string SlotLabel(int slot);

    // The first 8 characters of the ECU type the names are saved under.
    void SetEcuType(const std::string& type);
    const std::string& EcuType() const { return ecuType_; }

    // Marks the slots the pin-assignment options hold, then appends the labels of the free
    // outputs and the seven function suffixes. The lists are not cleared first.
    void BuildOutputList();
    const std::vector<std::string>& OutputLabels() const { return labels_; }
    const std::vector<std::string>& FunctionSuffixes() const { return suffixes_; }
    // Whether slot 1..38 is held by a pin-assignment option (after BuildOutputList).
    bool SlotUsed(int slot) const { return slot >= 1 && slot <= SlotCount && used_[slot]; }

    // The settings rows of function 0..6: the option names the definition holds, with their
    // indexes.
    struct Row
    {
        std::string name;
        int option = -1;
    };
    std::vector<Row> FunctionRows(int function) const;
    // The basic activation's "Road Spd" row: the first listed label + "VS" is an option.
    bool HasRoadSpeedRow() const;

    // The name the user gave the output, or its label when it has none.
    std::string OutputUserName(const std::string& label) const;
    bool Named(const std::string& label) const { return OutputUserName(label) != label; }
    // The Show Named entries, "<name> (<label>)", with the label's position in the list.
    struct NamedEntry
    {
        std::string text;
        int position = 0;
    };
    std::vector<NamedEntry> NamedOutputs() const;
    // The entries of the output list, "Show All".
    std::vector<NamedEntry> AllOutputs() const;
    void StoreOutputName(const std::string& label, const std::string& name) const;
    // Clear: the entry is removed and the label stored as its own name (unnamed).
    void ClearOutputName(const std::string& label) const;

    // After a connect or File > New: registry names only for output labels the text map has
    // no entry for; nothing of the calibration's own names is lost.
    void LoadOutputNames() const;
    // "Load defaults": the entries of the output labels replaced by the registry's names;
    // other text-map entries kept.
    void LoadDefaults() const;
    // "Save as defaults": the type's saved names replaced by the text map's entries.
    bool SaveDefaults() const;
    // The "ShowNamed" setting; false when absent.
    static bool ReadShowNamed();
    static void WriteShowNamed(bool named);

private:
    bool SafeType() const;
    std::string TypeKey() const;
    bool ReadSavedName(const std::string& label, std::string& name) const;

    model::CalibrationRef calibration_;
    std::string ecuType_;
    std::array<bool, SlotCount + 1> used_{};
    std::vector<std::string> labels_;
    std::vector<std::string> suffixes_;
};

// What Show Named says when no output is named.
inline constexpr char NoNamesDefined[] = "No names have been defined";

} // namespace qyr::setup
