/*
 * Derives names and lookups from the shared state. WorkMapName fixes a base name,
 * CalibrationFileName picks the folder and CalibrationFileNameIn adds the version. The definition
 * is fetched from Current on each call, so results follow a change of definition, and a null one
 * is handled at each use.
 */
#include "calprog/shell/ProgramState.h"

#include "calprog/shell/General.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/services/ProgramHosts.h"

#include <cstring>

namespace qyr::shell {

ProgramState::ProgramState(model::CalibrationRef current, model::CalibrationRef compare,
                           services::ProgramHosts& hosts)
    : Current(current), Compare(compare), Hosts(&hosts)
{}

// Defined here, where IniMap.h is included, because destroying VerifyImage needs the complete
// type.
ProgramState::~ProgramState() = default;

std::string ProgramState::EcuType() const
{
    // The bound stops before the version when all 8 type characters are used; a zeroed identity
    // gives an empty string.
    return std::string(EcuIdentity.data(), strnlen(EcuIdentity.data(), 8));
}

std::string ProgramState::EcuIdentityText() const
{
    // The length is fixed, so a zeroed identity gives 13 NUL characters.
    return std::string(EcuIdentity.data(), 13);
}

std::string ProgramState::CalibrationFileName(const std::string& baseName) const
{
    // Without a general host, a temporary General over ProgramDirectory supplies the folder.
    const std::string folder = Hosts->general
                                   ? Hosts->general->GetFolder(FolderKind::Calibrations)
                                   : General(ProgramDirectory).GetFolder(FolderKind::Calibrations);
    return CalibrationFileNameIn(folder, baseName);
}

std::string ProgramState::CalibrationFileNameIn(const std::string& folder,
                                                const std::string& baseName) const
{
    const model::Ini<model::Stdcom>* definition = Current.Definition();
    // With no definition both dots stay, as in "WORKMAP..cal".
    return folder + baseName + "." + (definition ? definition->EcuVersion() : "") + ".cal";
}

std::string ProgramState::WorkMapName() const
{
    return CalibrationFileName("WORKMAP");
}

std::string ProgramState::ProgramFolder() const
{
    if (!ProgramDirectory.empty() && ProgramDirectory.back() == '/')
        return ProgramDirectory;
    return ProgramDirectory + "/";
}

int ProgramState::FindOption(const std::string& name, bool ignoreCase) const
{
    const model::Ini<model::Stdcom>* definition = Current.Definition();
    return definition ? model::OptionIndexByName(*definition, name, ignoreCase) : -1;
}

int ProgramState::FindParameter(const std::string& name, bool ignoreCase) const
{
    const model::Ini<model::Stdcom>* definition = Current.Definition();
    return definition ? model::ParamIndexByName(*definition, name, ignoreCase) : -1;
}

} // namespace qyr::shell
