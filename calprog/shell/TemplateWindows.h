#pragma once

// The windows that window templates close, open, place and save, as the template runner sees
// them. The editor, link, logging and set-up windows fill these in as they come; the main
// window's own implementation reaches the windows that exist through their tables.
#include "calprog/files/ZelkTemplate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace qyr::shell {

struct ProgramState;

// The template file's types, as the windows and the runner name them.
using files::PixelBounds;
using files::TemplateType;
using files::ZelkTemplate;
namespace TemplateRunSet = files::TemplateRunSet;

// A window handed out by Open during one run; NoTemplateWindow when there is none.
using TemplateWindowId = int;
inline constexpr TemplateWindowId NoTemplateWindow = -1;

// The background load of the calibration image: none running, running, or its data arrived
// while its window is still present.
enum class BackgroundLoad
{
    None,
    Running,
    Finished,
};

class TemplateWindows
{
public:
    virtual ~TemplateWindows() = default;

    // The main window's work area; template edges are fractions of it.
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;

    // Closes through the window's own close, by template kind: 'T', 'C', 'M', 'G', 'I' the
    // table's or map's view of index, 'X' and 'Y' the log's map window and target grid;
    // 'O', 'L', 'P', 'D' every option window, scalar list, parameter window and dashboard of
    // the definition (index -1); 'N' the notes window, 'V' the pot box, 'b' every option-group
    // window; 'a' the injector (index 0) or coil (index 3) option window. definition is null
    // when no calibration is open.
    virtual void Close(char kind, int index, const model::Ini<model::Stdcom>* definition) = 0;

    // Opens the window of the entry on the definition, created minimised with the main window
    // as owner; the entry has passed the runner's checks. 'S' gives the open status window, 'a'
    // the injector or coil window shown, 'b' the option-group window of the key path. A
    // dashboard whose file does not load is closed again and gives none.
    virtual TemplateWindowId Open(const TemplateType& entry,
                                  const model::Ini<model::Stdcom>* definition) = 0;
    // Gives a window its edges in the work area; false when that fails.
    virtual bool Place(TemplateWindowId window, const PixelBounds& bounds) = 0;
    // 0 normal, 1 minimised, 2 maximised.
    virtual void SetWindowState(TemplateWindowId window, uint8_t state) = 0;
    // A parameter window's row from an 'E' entry, an option row of a scalar list; false when
    // the window refuses it.
    virtual bool AddParameterRow(TemplateWindowId window, const TemplateType& row) = 0;
    virtual bool AddScalarRow(TemplateWindowId window, int option) = 0;
    // Ends a run: the ids handed out name no window any more.
    virtual void EndRun() {}

    virtual bool StatusWindowOpen() const = 0;
    virtual BackgroundLoad BackgroundLoadState() const = 0;

    // The entries of the windows open on the definition, edges as fractions of the work area,
    // each window's rows after it; what a template saves.
    virtual std::vector<TemplateType>
    OpenEntries(const model::Ini<model::Stdcom>* definition) const = 0;
};

// The program's own, in the work area of the main window given.
std::unique_ptr<TemplateWindows> MakeShellTemplateWindows(QWidget* mainWindow, ProgramState& state);

// The default template of an ECU identity (type followed by version, up to its first zero and
// at most 13 characters) in the templates folder: the folder, the identity and ".ZTP". Empty
// when the identity is empty or may not name a file.
std::string DefaultTemplatePath(const std::string& templatesFolder, std::string_view identity);
// A chosen template name with every extension of its file name removed, then "." + type + "."
// + version + ".ztp".
std::string TemplateSaveName(const std::string& chosen, const std::string& ecuType,
                             const std::string& ecuVersion);
// Whether an option-group entry's key path lies below the user menus' key and exists; the
// store is only read.
bool IsUserMenuKey(const std::string& keyPath);

} // namespace qyr::shell
