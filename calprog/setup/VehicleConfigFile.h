#pragma once

// The vehicle configuration file "ConfigWiz/QyrConfig.qyr": default file names (item 100 #0)
// and four levels of 110 items below the root (manufacturer, model, date, transmission), each
// named (1002) and optionally naming the firmware (1151), definition (1152) and calibration
// (1153) that override the ones above. VehicleWizard is the set-up wizard's step machine over
// it, without a window.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::model {
class DLLInterface;
}

namespace qyr::setup {

inline constexpr char VehicleConfigFolder[] = "ConfigWiz/";
inline constexpr char VehicleConfigFileName[] = "QyrConfig.qyr";

struct VehicleFileNames
{
    std::string firmware;
    std::string definition;
    std::string calibration;
};

struct VehicleChoice
{
    std::string name;
    int position = 0; // among the parent's 110 items
};

// Reads an open session; the cursor is left at the root.
class VehicleConfigFile
{
public:
    VehicleConfigFile(model::DLLInterface& dll, int32_t session) : dll_(dll), session_(session) {}

    // The items below the chosen path (positions of the levels above), sorted by name.
    std::vector<VehicleChoice> Choices(const std::vector<int>& path);
    // The names resolved top-down along the path, as far as it reaches.
    VehicleFileNames Resolve(const std::vector<int>& path);

private:
    // Goes down the path, reading names on the way; false when a level cannot be opened.
    bool Walk(const std::vector<int>& path, VehicleFileNames* names);
    void ReadNames(VehicleFileNames& names);

    model::DLLInterface& dll_;
    int32_t session_;
};

// What the wizard window shows at a step.
struct VehicleWizardView
{
    std::string message;
    std::string comboLabel;
    bool comboShown = false;
    std::vector<VehicleChoice> choices;
    std::string nextText = "Next >>";
    bool nextEnabled = false;
    bool backEnabled = false;
    std::array<std::string, 4> progress{"Manufacturer: ", "Model: ", "Year: ", "Transmission: "};
    std::array<bool, 4> progressEnabled{};
};

// Steps 0 (welcome) to 5 (finished); levels 1 to 4 are manufacturer, model, date and
// transmission.
class VehicleWizard
{
public:
    // file null: the configuration file is not open; nothing is shown.
    explicit VehicleWizard(VehicleConfigFile* file) : file_(file) {}

    int Step() const { return step_; }
    const VehicleWizardView& View() const { return view_; }
    bool Done() const { return view_.nextText == "Done"; }

    // FormShow: the current step, when the file is open.
    void Show();
    // Next: on "Done" nothing (the caller finishes); else the next step with the choice at
    // selected (an index into View().choices).
    void Next(int selected);
    // Back to the nearest earlier step that offered a real choice, or the welcome.
    void Back();

    struct Finish
    {
        bool ok = false;
        std::string error; // the box text when not ok
        std::string firmwarePath;
        std::string definitionPath;
        std::string calibrationPath;
    };
    // The three paths under folder + "ConfigWiz/"; a name missing, or one that is not a plain
    // file name, gives the error text.
    Finish Finishing(const std::string& programFolder) const;

    const std::array<std::string, 4>& Names() const { return names_; }
    const std::array<int, 4>& Positions() const { return positions_; }
    const VehicleFileNames& FileNames() const { return files_; }

private:
    void ShowStep(int k, const std::vector<VehicleChoice>& combo, int selected);
    std::vector<int> PathTo(int level) const;
    void UpdateProgress();

    VehicleConfigFile* file_;
    int step_ = 0;
    VehicleWizardView view_;
    std::array<std::string, 4> names_{};
    std::array<int, 4> positions_{};
    // Levels whose step offered more than one choice when last shown.
    std::array<bool, 5> offered_{};
    VehicleFileNames files_;
};

// A name read from the file that may stand for a file inside the configuration folder.
bool PlainFileName(const std::string& name);

} // namespace qyr::setup
