// The main window's look-ups on the current definition and its file names.
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/General.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/SameText.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/ParamCodes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qyr::shell {

namespace {

using qyr::model::Ini;
using qyr::model::Stdcom;

// Options that drive an ECU output: a new value takes effect only once the ECU stores them.
constexpr std::array<std::string_view, 20> OutputOptionNames = {
    "A/T LPress #3 PGMSK", "A/C Output#1",       "A/C Output#2",       "Purge PWM Output",
    "Purge Valve #1 Out",  "Purge Valve #2 Out", "Nitrous Output",     "Alt Function Output",
    "Main Relay Output",   "Shift Light Output", "A/T Manual Output",  "A/T Shift 1 Valve",
    "A/T Shift 2 Valve",   "A/T Shift 3 Valve",  "A/T CClutch Valve",  "A/T CPress Valve",
    "A/T LPress 1 Valve",  "A/T LPress 2 Valve", "A/T LPress 3 Valve", "User #1 PWM Output",
};

// The link window's code that makes the ECU store its outputs.
constexpr int StoreOutputsCode = 64;

// Shared guard of the by-name look-ups below: with no current definition the look-up is not run
// and the answer is -1, otherwise its result is passed on unchanged. The callers' lambdas capture
// by reference, which holds because they run before this returns.
template <class Lookup> int InCurrent(Lookup lookup)
{
    const Ini<Stdcom>* d = qyr::model::CurrentIni();
    return d ? lookup(*d) : -1;
}

} // namespace

// With no link window there is no ECU to tell, so the call does nothing. Otherwise "Purge PWM
// Output" is found in the list and sends code 64, while a name outside the list sends nothing.
void TMainForm::OutputOptionWritten(const std::string& optionName)
{
    qyr::model::LinkWindow* link = qyr::model::CommsForm();
    if (!link)
        return;
    // The search stops at the first match, so one written option asks for one store at most.
    const bool output =
        std::any_of(OutputOptionNames.begin(), OutputOptionNames.end(),
                    [&](std::string_view name) { return qyr::model::SameText(name, optionName); });
    if (output)
        link->Program(StoreOutputsCode);
}

// The index belongs to the definition that is current during the call; look it up again after
// another one becomes current. The same holds for the four look-ups that follow.
int TMainForm::FindOption(const std::string& name, bool ignoreCase)
{
    return InCurrent(
        [&](const Ini<Stdcom>& d) { return qyr::model::OptionIndexByName(d, name, ignoreCase); });
}

int TMainForm::FindParameter(const std::string& name, bool ignoreCase)
{
    return InCurrent(
        [&](const Ini<Stdcom>& d) { return qyr::model::ParamIndexByName(d, name, ignoreCase); });
}

int TMainForm::FindTable(const std::string& name, bool ignoreCase)
{
    return InCurrent(
        [&](const Ini<Stdcom>& d) { return qyr::model::TableIndexByName(d, name, ignoreCase); });
}

int TMainForm::FindMap(const std::string& name, bool ignoreCase)
{
    return InCurrent(
        [&](const Ini<Stdcom>& d) { return qyr::model::MapIndexByName(d, name, ignoreCase); });
}

int TMainForm::LogIndex(const std::string& name, bool ignoreCase)
{
    return InCurrent(
        [&](const Ini<Stdcom>& d) { return qyr::model::LogIndexByName(d, name, ignoreCase); });
}

// Unlike the look-ups by name, this one works on the definition the caller hands in, which need
// not be the current one. There is no null check here: the pointer goes on as it came.
int TMainForm::ParameterIndexByCode(const Ini<Stdcom>* definition, uint16_t code)
{
    return qyr::setup::ParameterIndexByCode(definition, code);
}

std::string TMainForm::ParameterNameByCode(const Ini<Stdcom>* definition, uint16_t code)
{
    return qyr::setup::ParameterNameByCode(definition, code);
}

// Gives an empty string both when the file cannot be loaded and when its notes are empty, so a
// caller cannot tell the two apart.
std::string TMainForm::CalibrationFileNotes(const std::string& path)
{
    using namespace qyr::model;
    // The Temporary flag leaves the result where the two Take calls below pick it up and become
    // its owners.
    const bool loaded = LoadCalibrationFile(path, CalLoadFlags::Temporary | CalLoadFlags::Silent);
    // Taken in every case, so nothing of the read stays behind; the image goes before the
    // definition it refers to.
    std::unique_ptr<Ini<Stdcom>> definition = TakeTemporaryDefinition();
    std::unique_ptr<IniMap<Stdcom>> image = TakeTemporaryImage();
    if (!loaded || !image)
        return {};
    // The text is returned by value, so it outlives the image and definition, which are freed on
    // return.
    return image->Notes();
}

} // namespace qyr::shell
