/*
 * Checks and copies wizard files, words the messages for missing items and plans log code
 * replacements. CopyWizardFile calls HasExtension before it queries the disk and returns an empty
 * result when a step fails. PlanLogCodeRepairs only returns the changes; applying them is left to
 * the caller.
 */
#include "calprog/shell/SetupChain.h"

#include "calprog/shell/General.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qyr::shell {

const WizardFileKind WizardDefinition{".zin", FolderKind::Definitions};
const WizardFileKind WizardFirmware{".fin", FolderKind::Firmware};
const WizardFileKind WizardCalibration{".cal", FolderKind::Calibrations};

bool HasExtension(const std::string& path, const std::string& extension)
{
    const std::string name = std::filesystem::path(path).filename().string();
    // Also keeps the iterator subtraction below within the name.
    if (name.size() <= extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), name.end() - long(extension.size()),
                      [](char a, char b) {
                          // The casts matter because tolower is undefined for negative values
                          // other than EOF, which a plain char can hold.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

std::optional<std::string> CopyWizardFile(const std::string& source, const std::string& extension,
                                          const std::string& folder)
{
    std::error_code error;
    // The error_code overload turns a failed query into false instead of an exception.
    if (!HasExtension(source, extension) || !std::filesystem::is_regular_file(source, error))
        return std::nullopt;
    // The source is fully in memory before the target is written, so a failed read leaves the
    // folder alone.
    const qyr::os::FileBytes read = qyr::os::ReadWholeFile(source);
    if (!read.Ok())
        return std::nullopt;
    const std::vector<uint8_t>& bytes = read.bytes;
    // The base name only: a name with folders in it must not reach beyond the folder.
    const std::string target = folder + std::filesystem::path(source).filename().string();
    if (!qyr::os::AtomicWriteFile(target, bytes.data(), bytes.size()))
        return std::nullopt;
    return target;
}

std::string CouldNotFindText(const std::string& path, const std::string& makerText)
{
    // The maker text " Qyr " gives "Contact Qyr for assistance".
    return "Could not find " + path + ". Contact" + makerText + "for assistance";
}

std::string MissingItemText(const std::string& what, const std::string& makerText)
{
    return "Could not find " + what + ". Contact" + makerText + "for assistance";
}

std::vector<LogCodeRepair> PlanLogCodeRepairs(const std::vector<int>& optionCodes,
                                              const std::vector<uint16_t>& paramCodes)
{
    std::vector<LogCodeRepair> repairs;
    // Moves only on a repair: options 5, 99, 98 with parameters 5, 7 give slot 1 code 5 and slot 2
    // code 7, so a code already in use can be given again.
    size_t next = 0;
    for (size_t slot = 0; slot < optionCodes.size(); ++slot) {
        const int code = optionCodes[slot];
        const bool known = std::any_of(paramCodes.begin(), paramCodes.end(),
                                       [code](uint16_t p) { return int(p) == code; });
        if (known)
            continue;
        // Without parameters this ends the loop at the first slot and the plan is empty.
        if (next >= paramCodes.size())
            break;
        repairs.push_back({int(slot), paramCodes[next++]});
    }
    return repairs;
}

} // namespace qyr::shell
