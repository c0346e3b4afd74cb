#pragma once

// Carrying window templates and template buttons over from another installed ECU version: each
// of its templates is opened on the current calibration and saved again under the current
// version's name, and its buttons are copied, pointed at the new files. No widgets: the
// windows a template opens are the main window's, reached through the host.
#include <string>
#include <vector>

namespace qyr::compare {

struct InstalledEcu
{
    std::string type;
    std::vector<std::string> versions;
};

// The installed types and versions under the program's "\ECU" key (made when missing). A type
// key without versions is deleted; a type or version that may not name a file or key ("/",
// "\", "..", control bytes) is not listed.
std::vector<InstalledEcu> ReadInstalledEcus();

// "%8.8s.%5.5s.ztp" of a type and version: the 18 characters every template name of that
// version ends in, after a dot.
std::string TemplateSuffix(const std::string& type, const std::string& version);
// The file names (no folder) in folder ending in "." + suffix, compared without regard to case,
// in name order.
std::vector<std::string> VersionTemplates(const std::string& folder, const std::string& suffix);

class TemplateImportHost
{
public:
    virtual ~TemplateImportHost() = default;
    // The open calibration's type (8 characters) and version (5), as 13 characters.
    virtual std::string CurrentIdentity() const = 0;
    // The templates folder, ending in a separator.
    virtual std::string TemplatesFolder() = 0;
    // Opens the template's windows on the current calibration (closing the template windows
    // open); false when the template could not be read.
    virtual bool RunTemplate(const std::string& path) = 0;
    // Saves the windows open now as a template stamped with the current type and version.
    virtual bool SaveOpenWindows(const std::string& path) = 0;
};

// Algorithms of Templates > Import for the chosen version: the refusals, each template run and
// saved under the new suffix (asking before overwriting), then the buttons after asking. Every
// message goes through the program's message boxes.
void ImportTemplates(TemplateImportHost& host, const std::string& type, const std::string& version);

// Copies the buttons of the source version's key to the current one: every current button
// (1 to 100) cleared, then each source button whose file exists, re-pointed into the templates
// folder under the new suffix when its name ends in the old one.
void ImportTemplateButtons(const std::string& folder, const std::string& sourceType,
                           const std::string& sourceVersion, const std::string& currentType,
                           const std::string& currentVersion);

} // namespace qyr::compare
