/*
 * Reads the tree of vehicle choices through a library session and runs the set-up wizard over it.
 * The session has one cursor, so VehicleConfigFile goes down from the root again for every
 * question: Choices lists the entries below a path, Resolve collects the file names along it.
 * VehicleWizard keeps the path as positions, and ShowStep stores the choice of the step before,
 * asks for the next entries and refills the view. Finishing then turns the resolved names into
 * paths or an error text.
 */
#include "calprog/setup/VehicleConfigFile.h"

#include "calprog/model/DLLInterface.h"

#include <algorithm>
#include <cctype>

namespace qyr::setup {

namespace {

// Levels share one item number at every depth, so which level an entry belongs to follows from how
// many were opened before it.
constexpr uint16_t DefaultsItem = 100;
constexpr uint16_t LevelItem = 110;
constexpr uint16_t NameId = 1002;
constexpr uint16_t FirmwareId = 1151;
constexpr uint16_t DefinitionId = 1152;
constexpr uint16_t CalibrationId = 1153;

const char* const WelcomeText = "This program will lead you "
                                "through configuring your ECU for your vehicle. At each stage "
                                "select the correct option for your vehicle and click the Next >> "
                                "button to proceed. Progress can be seen in the progress window "
                                "below. If at any stage you need to go back to change an option "
                                "click the << Back button.";

const char* const FinalText = "All variables have now been set. Please "
                              "review your options below. If you need to change any of them, "
                              "use the << Back key. Otherwise, press the Done key to continue."
                              " Qyr Pro will be configured for your selected vehicle options. "
                              "The correct program and "
                              "calibration can be uploaded to the ECU when you are connected.";

// The select text is for a level with several entries, noNeed for one with none. A level with a
// single entry is passed and shows neither.
struct Level
{
    const char* label;
    const char* select;
    const char* noNeed;
};

// The texts are the program's own, "selectand" included.
const Level Levels[4] = {
    {"Manufacturer:", "Select Manufacturer",
     "No need to select Manufacturer, Model, Date, and Transmission."},
    {"Model:", "Select Model",
     "No need to select Model, Date, and Transmission for this Manufacturer as they are "
     "predefined."},
    {"Date:", "Select Date",
     "No need to select Date, and Transmission for this Manufacturer and Model as they are "
     "predefined."},
    {"Transmission:", "Select Transmission",
     "No need to selectand Transmission for this Manufacturer, Model and Date, as they are "
     "predefined."},
};

const char* const ProgressBase[4] = {"Manufacturer: ", "Model: ", "Year: ", "Transmission: "};

bool LessText(const std::string& a, const std::string& b)
{
    // Compares without regard to case. The cast to unsigned char is required, as tolower is
    // undefined for negative values other than EOF.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

bool PlainFileName(const std::string& name)
{
    // The name is appended to a folder, so whatever could lead out of it is refused: separators,
    // "..", and a drive prefix such as "C:". This also turns down a name like "a..b".
    if (name.empty() || name.find_first_of("/\\") != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    return !(name.size() >= 2 && name[1] == ':');
}

void VehicleConfigFile::ReadNames(VehicleFileNames& names)
{
    uint16_t count = 0;
    if (!dll_.GetValueCount(&count, session_) || count == 0)
        return;
    std::vector<uint16_t> ids(count);
    if (!dll_.GetValueList(ids.data(), session_))
        return;
    // A name is replaced only by a text that was really read, so a level without one, or with an
    // empty one, keeps the name from above.
    for (const uint16_t id : ids) {
        std::string* target = id == FirmwareId      ? &names.firmware
                              : id == DefinitionId  ? &names.definition
                              : id == CalibrationId ? &names.calibration
                                                    : nullptr;
        int32_t size = 0;
        if (!target || !dll_.GetValSize(id, &size, session_) || size <= 0)
            continue;
        std::string text;
        if (dll_.GetText(id, text, session_))
            *target = std::move(text);
    }
}

bool VehicleConfigFile::Walk(const std::vector<int>& path, VehicleFileNames* names)
{
    if (!dll_.GotoRoot(session_))
        return false;
    uint16_t count = 0;
    // The defaults are read before the levels so that the levels can override them. Opening the
    // item moved the cursor, hence the second return to the root.
    if (names && dll_.GetItemCount(DefaultsItem, &count, session_) && count > 0 &&
        dll_.OpenItem(DefaultsItem, 0, session_)) {
        ReadNames(*names);
        if (!dll_.GotoRoot(session_))
            return false;
    }
    for (const int position : path) {
        // The library clamps an index past the last item: count first.
        if (!dll_.GetItemCount(LevelItem, &count, session_) || position < 0 || position >= count ||
            !dll_.OpenItem(LevelItem, position, session_))
            return false;
        // Read at each level before going deeper, so the deepest entry wins and a path that breaks
        // off still leaves the names found so far.
        if (names)
            ReadNames(*names);
    }
    return true;
}

std::vector<VehicleChoice> VehicleConfigFile::Choices(const std::vector<int>& path)
{
    std::vector<VehicleChoice> choices;
    uint16_t count = 0;
    if (!Walk(path, nullptr) || !dll_.GetItemCount(LevelItem, &count, session_))
        return choices;
    for (int i = 0; i < count; ++i) {
        if (!dll_.OpenItem(LevelItem, i, session_))
            continue;
        std::string name;
        if (!dll_.GetText(NameId, name, session_))
            name.clear();
        // The position is the place in the file, which is what Walk opens, not the row in the
        // sorted list: "beta" at 0 and "Alpha" at 1 are listed as Alpha (1), beta (0).
        choices.push_back({std::move(name), i});
        dll_.CloseItem(session_);
    }
    // Stable, so entries whose names differ in case alone keep their order in the file.
    std::stable_sort(
        choices.begin(), choices.end(),
        [](const VehicleChoice& a, const VehicleChoice& b) { return LessText(a.name, b.name); });
    dll_.GotoRoot(session_);
    return choices;
}

VehicleFileNames VehicleConfigFile::Resolve(const std::vector<int>& path)
{
    VehicleFileNames names;
    // The result is ignored on purpose: a path that can't be followed to its end still gives the
    // names read up to there.
    Walk(path, &names);
    dll_.GotoRoot(session_);
    return names;
}

// ---------------------------------------------------------------------------------------------

std::vector<int> VehicleWizard::PathTo(int level) const
{
    // The first entries of positions_, one for each level; later ones may be left from an earlier
    // choice and must stay out.
    return std::vector<int>(positions_.begin(), positions_.begin() + std::clamp(level, 0, 4));
}

void VehicleWizard::Show()
{
    if (file_)
        ShowStep(step_, {}, -1);
}

void VehicleWizard::Next(int selected)
{
    if (!file_ || Done())
        return;
    // A copy is needed, because ShowStep clears view_.choices before it reads the chosen entry
    // from the list it was given.
    const std::vector<VehicleChoice> combo = view_.choices;
    ShowStep(std::min(step_ + 1, 5), combo, selected);
}

void VehicleWizard::Back()
{
    if (!file_ || step_ <= 0)
        return;
    // A level that offered one choice passes itself at once: going back to it would land on
    // the same step again.
    int target = step_ - 1;
    // From step 4 with single entries at levels 2 and 3 this goes back to step 1. It ends at the
    // welcome step at the latest.
    while (target >= 1 && !offered_[std::size_t(target)])
        --target;
    ShowStep(target, {}, -1);
}

// Goes to step k. The list and the selection belong to the step before, so the choice is stored
// first and the entries of level k are looked up after that. A selection of -1 stores nothing.
void VehicleWizard::ShowStep(int k, const std::vector<VehicleChoice>& combo, int selected)
{
    view_.nextText = "Next >>";
    view_.nextEnabled = true;
    view_.backEnabled = false;
    view_.comboShown = false;
    view_.choices.clear();
    // A level's only entry, passed at once, is as much the path as one the user chose: the
    // summary names it.
    const bool chosen = selected >= 0 && std::size_t(selected) < combo.size();

    if (k <= 0) {
        step_ = 0;
        view_.message = WelcomeText;
        UpdateProgress();
        return;
    }
    if (k >= 5) {
        view_.backEnabled = true;
        view_.nextText = "Done";
        if (chosen) {
            names_[3] = combo[std::size_t(selected)].name;
            positions_[3] = combo[std::size_t(selected)].position;
        }
        // Resolved after the last position is stored, since PathTo(4) reads it.
        files_ = file_->Resolve(PathTo(4));
        view_.comboLabel = "Finished:";
        view_.message = FinalText;
        step_ = 5;
        UpdateProgress();
        return;
    }
    // Step k stores the choice of level k - 1, which is index k - 2: on entering step 3 the model
    // goes to index 1. Step 1 follows the welcome and has nothing to store.
    if (k >= 2 && chosen) {
        names_[std::size_t(k - 2)] = combo[std::size_t(selected)].name;
        positions_[std::size_t(k - 2)] = combo[std::size_t(selected)].position;
    }
    // What is chosen from here on is chosen again.
    for (int level = k; level <= 4; ++level)
        names_[std::size_t(level - 1)].clear();

    const Level& level = Levels[k - 1];
    // Done at every level, because the tree may end here and Finishing then uses the names
    // resolved so far.
    files_ = file_->Resolve(PathTo(k - 1));
    std::vector<VehicleChoice> choices = file_->Choices(PathTo(k - 1));
    view_.comboLabel = level.label;
    offered_[std::size_t(k)] = choices.size() > 1;
    if (choices.empty()) {
        view_.message = level.noNeed;
        step_ = k;
        view_.nextText = "Done";
        view_.backEnabled = true;
    } else if (choices.size() == 1) {
        // The step is entered again at k + 1 with the single entry as the selection, and that call
        // sets the entry's real position and the view. It ends at step 5 at the latest.
        positions_[std::size_t(k - 1)] = 0;
        ShowStep(k + 1, choices, 0);
        return;
    } else {
        view_.message = level.select;
        step_ = k;
        view_.comboShown = true;
        view_.choices = std::move(choices);
        view_.backEnabled = k >= 2;
    }
    UpdateProgress();
}

void VehicleWizard::UpdateProgress()
{
    for (std::size_t i = 0; i < 4; ++i) {
        view_.progress[i] = ProgressBase[i];
        view_.progressEnabled[i] = false;
        // Index i stands for level i + 1, which is settled once the next step is reached: at step
        // 3 manufacturer and model are filled in.
        if (step_ >= int(i) + 2) {
            view_.progress[i] += names_[i];
            view_.progressEnabled[i] = true;
        }
    }
}

VehicleWizard::Finish VehicleWizard::Finishing(const std::string& programFolder) const
{
    Finish finish;
    // The strings are joined as they are, so programFolder has to end with a separator.
    const std::string folder = programFolder + VehicleConfigFolder;
    const bool firmware = PlainFileName(files_.firmware);
    const bool definition = PlainFileName(files_.definition);
    const bool calibration = PlainFileName(files_.calibration);
    // Paths are filled in for the names that pass even when another is missing; ok is set for all
    // three together.
    if (firmware)
        finish.firmwarePath = folder + files_.firmware;
    if (definition)
        finish.definitionPath = folder + files_.definition;
    if (calibration)
        finish.calibrationPath = folder + files_.calibration;
    if (firmware && definition && calibration) {
        finish.ok = true;
        return finish;
    }
    // With a calibration present at least one of the other two is missing here, so the last case
    // of the second chain can only be the ZIN file.
    const char* missing = nullptr;
    if (!calibration)
        missing = !firmware && !definition ? "FIN, ZIN and calibration files are "
                  : !firmware              ? "FIN and calibration files are "
                  : !definition            ? "ZIN and calibration files are "
                                           : "Calibration file is ";
    else
        missing = !firmware && !definition ? "FIN and ZIN files are "
                  : !firmware              ? "FIN file is "
                                           : "ZIN file is ";
    // Names the levels already settled, by the same step limits as the progress lines: at step 3
    // manufacturer and model, joined by a backslash.
    std::string path;
    if (step_ >= 2)
        path = names_[0];
    if (step_ >= 3)
        path += "\\" + names_[1];
    if (step_ >= 4)
        path += "\\" + names_[2];
    if (step_ >= 5)
        path += "\\" + names_[3];
    finish.error = std::string("Error in Qyr configuration file.\n") + "The " + missing +
                   "missing from the configuration file.\n" + "For Path: " + path +
                   "\n\nContact Qyr for assistance";
    return finish;
}

} // namespace qyr::setup
