#pragma once

// The decisions of the set-up chain and the set-up commands that need no window: where a
// wizard file goes, the texts of their boxes, and which internal-log codes are replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::shell {

// The set-up wizard's three files: the extension each must carry and the standard folder
// (a GetFolder kind) its copy goes into.
struct WizardFileKind
{
    const char* extension;
    int folderKind;
};
extern const WizardFileKind WizardDefinition;
extern const WizardFileKind WizardFirmware;
extern const WizardFileKind WizardCalibration;

// Whether the file name of path ends with extension (".zin"), ignoring case; a name that is
// only the extension does not count.
bool HasExtension(const std::string& path, const std::string& extension);

// Copies source into folder (ending with "/") under its own file name, through the atomic
// save; the copy's path. Nothing when source is no regular file, lacks the extension, or
// could not be read or written: the folder is then as it was.
std::optional<std::string> CopyWizardFile(const std::string& source, const std::string& extension,
                                          const std::string& folder);

// "Could not find <path>. Contact<maker>for assistance": the maker text carries its blanks.
std::string CouldNotFindText(const std::string& path, const std::string& makerText);
// The same for a missing item of the throttle range: "Could not find <what>. Contact...".
std::string MissingItemText(const std::string& what, const std::string& makerText);

// One "Log Code n" option to rewrite: its place in the list checked (0 for "Log Code 1") and
// the code it gets.
struct LogCodeRepair
{
    int slot = 0;
    uint16_t code = 0;
};

// The internal-log options' codes in order, against the codes of the live parameters in
// definition order: every code that no parameter has gets the code of parameters 0, 1, 2, ...
// in turn, until the parameters run out.
std::vector<LogCodeRepair> PlanLogCodeRepairs(const std::vector<int>& optionCodes,
                                              const std::vector<uint16_t>& paramCodes);

} // namespace qyr::shell
