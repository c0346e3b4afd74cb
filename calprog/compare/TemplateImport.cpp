/*
 * Carries window templates and template buttons from one installed ECU version to that of the open
 * calibration. ReadInstalledEcus offers the versions found in the registry. ImportTemplates finds
 * the source's files by the suffix TemplateSuffix builds, has the host open each one and saves the
 * open windows under the current version's suffix. ImportTemplateButtons comes last, because it
 * stores a button's file name only if that file exists by then.
 */
#include "calprog/compare/TemplateImport.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace qyr::compare {

namespace {

namespace fs = std::filesystem;
using os::MsgAnswer;
using os::MsgButtons;
using os::MsgIcon;

std::string EcuKey()
{
    return model::RegLayout::Ecu;
}

std::string VersionKey(const std::string& type, const std::string& version)
{
    return EcuKey() + "\\" + type + "\\" + version;
}

// Names from the store become file patterns and key paths.
bool SafeName(const std::string& name)
{
    return model::IsSafeEcuTypeKey(name) && name.find("..") == std::string::npos;
}

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // end.
    return text.size() >= end.size() && model::SameText(text.substr(text.size() - end.size()), end);
}

void Inform(const std::string& text)
{
    os::ShowMessage(text, model::MessageCaption(), MsgIcon::Information, MsgButtons::Ok);
}

bool Exists(const std::string& path)
{
    std::error_code error;
    // The overload with an error code reports false where the other would throw, for instance on a
    // folder that cannot be read.
    return !path.empty() && fs::exists(path, error);
}

// Cuts one fixed-width field out of the identity and ends it at its first zero byte. "ABC" padded
// with five zeros and followed by "12345" gives "ABC" for (0, 8) and "12345" for (8, 5); an
// identity that ends before the field gives an empty text.
std::string Field(const std::string& identity, std::size_t from, std::size_t length)
{
    if (identity.size() <= from)
        return {};
    const std::string part = identity.substr(from, length);
    return part.substr(0, strnlen(part.c_str(), part.size()));
}

} // namespace

// Reads the types and their versions, and tidies up as it goes: a type key without versions is
// deleted if its name passes SafeName. Without a usable store the list is simply empty.
std::vector<InstalledEcu> ReadInstalledEcus()
{
    std::vector<InstalledEcu> ecus;
    model::RegFunc registry(model::BaseKey);
    os::Registry* store = registry.Registry();
    if (!store || !registry.OpenBaseKey())
        return ecus;
    const std::string root = std::string(model::BaseKey) + "\\" + EcuKey();
    if (!registry.KeyExists(root)) {
        // Reading a value of a missing key makes the key.
        int none = 0;
        registry.ReadWriteInteger(EcuKey(), "", false, &none);
    }
    for (const std::string& type : store->SubKeyNames(root)) {
        const auto versions = store->SubKeyNames(root + "\\" + type);
        if (versions.empty()) {
            if (SafeName(type))
                registry.DeleteKey(EcuKey() + "\\" + type);
            continue;
        }
        if (!SafeName(type))
            continue;
        InstalledEcu ecu{type, {}};
        for (const std::string& version : versions)
            if (SafeName(version))
                ecu.versions.push_back(version);
        // A type whose versions all fail the name test is not offered, but its key stays, unlike
        // that of a type with no versions.
        if (!ecu.versions.empty())
            ecus.push_back(std::move(ecu));
    }
    return ecus;
}

// Makes both parts fixed in width, padded on the left with blanks or cut on the right. "AB12" and
// "007" give "    AB12.  007.ztp", 18 characters. Files on disk are found by this exact form, so
// changing the format loses the existing ones.
std::string TemplateSuffix(const std::string& type, const std::string& version)
{
    char suffix[32] = {};
    std::snprintf(suffix, sizeof suffix, "%8.8s.%5.5s.ztp", type.c_str(), version.c_str());
    return suffix;
}

// Lists the files ending in a dot and the suffix, whatever their case, with at least one character
// in front. A folder that cannot be opened gives an empty list, since errors go to the error code
// and not to an exception.
std::vector<std::string> VersionTemplates(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    std::error_code error;
    const std::string end = "." + suffix;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), error), last;
         !error && it != last; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > end.size() && EndsWithNoCase(name, end) && it->is_regular_file(error))
            names.push_back(name);
    }
    // The order of a directory listing is unspecified; sorting makes the overwrite questions come
    // in a steady order.
    std::sort(names.begin(), names.end());
    return names;
}

void ImportTemplates(TemplateImportHost& host, const std::string& type, const std::string& version)
{
    const std::string identity = host.CurrentIdentity();
    const std::string currentType = Field(identity, 0, 8);
    const std::string currentVersion = Field(identity, 8, 5);
    // For the same version, the source and target names would be the same files.
    if (model::SameText(type, currentType) && model::SameText(version, currentVersion)) {
        Inform("Cannot import templates from the current ECU version");
        return;
    }
    const std::string folder = host.TemplatesFolder();
    const std::string oldSuffix = TemplateSuffix(type, version);
    const std::string newSuffix = TemplateSuffix(currentType, currentVersion);
    const auto templates = VersionTemplates(folder, oldSuffix);
    if (templates.empty()) {
        Inform("There are no templates for the selected ECU in the default template folder.");
        return;
    }
    // Keeps the structured-file library loaded across the templates: each template's read and
    // save would otherwise load and unload it again.
    std::optional<model::DLLInterface> library;
    try {
        library.emplace();
    } catch (const model::DLLErr&) {
        // Each read and save reports the missing library itself.
    }
    std::vector<std::string> unread;
    for (const std::string& name : templates) {
        // Takes off the suffix and the dot before it: a name of 23 characters with a suffix of 18
        // keeps 23 - 18 - 1 = 4, such as "Main".
        const std::string base = name.substr(0, name.size() - oldSuffix.size() - 1);
        // Nothing is put between folder and name, so the host's folder has to end with a separator
        // or be empty.
        const std::string source = folder + name;
        const std::string target = folder + base + "." + newSuffix;
        // Any answer but Yes skips this template only, and the loop goes on with the next.
        if (Exists(target) &&
            os::ShowMessage(
                "The file '" + target + "' already exists. Do you wish to overwrite the file?",
                model::MessageCaption(), MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
            continue;
        // A template that cannot be read must not save whatever windows happen to be open
        // under its new name.
        if (!host.RunTemplate(source)) {
            unread.push_back(name);
            continue;
        }
        host.SaveOpenWindows(target);
    }
    if (!unread.empty()) {
        std::string names;
        for (const std::string& name : unread)
            names += (names.empty() ? "" : ", ") + name;
        os::ShowMessage("These templates could not be imported: " + names, model::MessageCaption(),
                        MsgIcon::Warning, MsgButtons::Ok);
    }
    // Asked even if templates were skipped or could not be read; buttons whose target file is not
    // there are dealt with one by one.
    if (os::ShowMessage("Do you with to import the template buttons?", model::MessageCaption(),
                        MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes)
        ImportTemplateButtons(folder, type, version, currentType, currentVersion);
}

// Replaces the current version's button set with the source's, pointing each button at the renamed
// copy of its template. The old set is deleted first, so the two versions must differ, which
// ImportTemplates has checked.
void ImportTemplateButtons(const std::string& folder, const std::string& sourceType,
                           const std::string& sourceVersion, const std::string& currentType,
                           const std::string& currentVersion)
{
    namespace L = model::RegLayout;
    model::RegFunc registry(model::BaseKey);
    const std::string from = VersionKey(sourceType, sourceVersion);
    const std::string to = VersionKey(currentType, currentVersion);
    const std::string oldSuffix = TemplateSuffix(sourceType, sourceVersion);
    const std::string newSuffix = TemplateSuffix(currentType, currentVersion);
    // Every button the main window reads, so nothing of the old set mixes with the import.
    for (int n = 0; n <= L::EcuTemplateButtons; ++n) {
        registry.DeleteValue(to, L::EcuTempFName + std::to_string(n));
        registry.DeleteValue(to, L::EcuTempIcon + std::to_string(n));
    }
    for (int n = 1; n <= L::EcuTemplateButtons; ++n) {
        const std::string number = std::to_string(n);
        // The button's own number is its default icon, and it is set again after a failed read in
        // case the read changed it.
        int icon = n;
        if (!registry.ReadWriteInteger(from, L::EcuTempIcon + number, false, &icon))
            icon = n;
        std::string file;
        // A button without a stored file is skipped whole, so it gets no icon entry either.
        if (!registry.ReadWriteString(from, L::EcuTempFName + number, false, &file))
            continue;
        std::string target = file;
        // Only names with the source's suffix are redirected: the old folder is dropped, and
        // "Main" plus the old suffix becomes "Main" plus the new one in the template folder. Other
        // files keep their path.
        if (file.size() > oldSuffix.size() && EndsWithNoCase(file, oldSuffix)) {
            const std::string stem = file.substr(0, file.size() - oldSuffix.size() - 1);
            target = folder + fs::path(stem).filename().string() + "." + newSuffix;
        }
        // A target that was never written, say because its template could not be read, gets no
        // file name, while the icon below is stored all the same.
        if (Exists(target))
            registry.ReadWriteString(to, L::EcuTempFName + number, true, &target);
        registry.ReadWriteInteger(to, L::EcuTempIcon + number, true, &icon);
    }
}

} // namespace qyr::compare
