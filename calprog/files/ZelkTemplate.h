#pragma once

// Window templates (".ztp"): a saved arrangement of the windows open on a calibration. This
// unit reads every form of template file into a list of entries, brings entries of another
// firmware version onto the current definition by item names, and writes entries in the
// structured form. It opens no window: the runner opens what a list names, and the caller
// that saves collects the entries from its open windows.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qyr::model {
class DLLInterface;
}

// The windows a run opens are the shell's; it defines the running members.
namespace qyr::shell {
class TemplateWindows;
}

namespace qyr::files {

using shell::TemplateWindows;

// The run sets: a run in mode 1 opens the live entries, in mode 2 the calibration entries,
// in mode 3 both.
namespace TemplateRunSet {
inline constexpr int None = 0;
inline constexpr int Live = 1;
inline constexpr int Calibration = 2;
inline constexpr int All = Live | Calibration;
} // namespace TemplateRunSet

struct TemplateKind
{
    char kind;
    int runSet;
    const char* window;
};

// Every entry kind a template knows, the window it stands for and its run set.
extern const std::span<const TemplateKind> TemplateKinds;
// The run set of a kind; None for a letter that is not a template kind.
int RunSetOf(char kind);

// Window edges in pixels of the main window's client area.
struct PixelBounds
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// One entry of a template: a window, or a row ('E', 'R') of the window before it.
struct TemplateType
{
    // A kind of TemplateKinds; 'e' marks a record that could not be read and never stays in
    // a list.
    char kind = 0;
    // Table, map, option, parameter or log number in the definition; the option group for
    // 'O', the option-window number for 'a'; -1 when a name was not found.
    int32_t index = -1;
    // Edges as fractions of the main window's client width (left, right) and height (top,
    // bottom); not a number when the template gives no usable position. An 'E' row holds
    // its low limit, high limit, update rate and display kind here as whole numbers.
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    // 0 normal, 1 minimised, 2 maximised.
    uint8_t windowState = 0;
    // Zoom of a map table view, log map window or target grid; for a table view its low
    // byte is the narrow-column flag.
    int32_t viewOption = 0;
    // The item's name where the file or the source definition gave one.
    std::string name;
    // 'D': the dashboard file.
    std::string dashName;
    // 'b': the user-menu key of the option-group window.
    std::string keyPath;

    bool operator==(const TemplateType&) const = default;

    // Whether the entry is of the run set of mode.
    bool InRunSet(int mode) const { return (RunSetOf(kind) & mode) != 0; }
    // Whether all four edges are finite, so that the window can be placed.
    bool HasPosition() const;
    // The edges in pixels of a client area of width by height; false when the entry has no
    // position or a pixel edge would lie beyond the range of an int.
    bool ToPixels(int width, int height, PixelBounds& bounds) const;
    // Reads one fixed-layout record at the stream's position; end is the file's size. A
    // record cut short marks the entry 'e' and gives false, as does the end of the file.
    // 'b' records hold pixel left and top edges, divided here by the client size.
    bool ReadRecord(std::istream& in, std::streamoff end, int clientWidth, int clientHeight);
};

// One template operation: make one, load or save once, destroy.
class ZelkTemplate
{
public:
    // On the calibration's definition (none unless the addressing scheme is 1). Reading the
    // definition of another ECU version aside leaves the calibration's header as it was.
    explicit ZelkTemplate(model::CalibrationRef calibration);
    // On the definition given; every index of the list refers to it. calibration: the open
    // one, whose header the aside reading keeps.
    ZelkTemplate(const model::Ini<model::Stdcom>* definition, model::CalibrationRef calibration);
    ~ZelkTemplate();
    ZelkTemplate(const ZelkTemplate&) = delete;
    ZelkTemplate& operator=(const ZelkTemplate&) = delete;

    // The main window's client size, for the pixel edges of 'b' records.
    void SetClientSize(int width, int height);

    // The file's form (TemplateFileKind) and its entries read into the list. False when the
    // form is unknown or the file cannot be read; the caller reports it.
    bool LoadTemplate(const std::string& path);
    // Writes entries in the structured form, windows in the order of their kinds (each
    // window's rows after it); false when the library cannot save the file.
    bool SaveTemplate(const std::string& path, const std::vector<TemplateType>& entries);

    // 2 v1.00, 3 v1.01, 4 v1.02, 1 structured, 0 unknown or unreadable.
    static int TemplateFileKind(const std::string& path);

    // Appends the fixed-layout records from offset to the end of the file, up to the first
    // that does not read. False when the file cannot be opened.
    bool ReadRecords(const std::string& path, std::streamoff offset);
    // v1.01 and v1.02: the records, renumbered onto the definition when they were made on
    // another version whose installation is found.
    bool ReadVersionedTemplate(const std::string& path);
    bool ReadStructuredTemplate(const std::string& path);
    // Renumbers the list from source's items to target's by exact names, dropping what
    // target lacks.
    void RemapEntries(const model::Ini<model::Stdcom>* source,
                      const model::Ini<model::Stdcom>* target);

    const std::vector<TemplateType>& Entries() const { return entries; }
    // Set when the last file read was in the v1.02 form.
    bool PartialClose() const { return partialClose; }
    const model::Ini<model::Stdcom>* Definition() const { return definition; }

    // Running a template (defined in the shell, which owns the windows): on the windows given, else
    // on the main window's. Each run loads the file first; when that fails it returns false and no
    // window is closed or opened.
    void SetWindows(TemplateWindows* windows) { this->windows = windows; }
    // Closes the windows templates manage and opens every entry.
    bool RunTemplate(const std::string& path);
    // While a background load runs: closes, then opens the live entries only.
    bool RunLiveWindows(const std::string& path);
    // Once a background load has finished: opens the calibration entries beside the live
    // windows, closing nothing.
    bool RunCalibrationWindows(const std::string& path);
    // A v1.02 file closes only the parameter windows and dashboards.
    void CloseTemplateWindows();
    // Opens the entries of the run sets in mode (TemplateRunSet), in list order.
    bool OpenTemplateWindows(int mode);
    // Whether the item's axes take no start or step from a missing option; the map's check
    // says so in a box.
    bool MapAxesDefined(int n) const;
    bool TableAxesDefined(int n) const;

private:
    TemplateWindows* RunWindows() const;
    bool Run(const std::string& path, bool close, int mode);
    int OpenEntry(TemplateWindows& windows, const TemplateType& entry);

    void MakeBinding();
    bool WriteWindowEntry(const TemplateType& window, std::span<const TemplateType> rows);
    std::string NameOf(const TemplateType& entry) const;

    std::vector<TemplateType> entries;
    bool partialClose = false;
    const model::Ini<model::Stdcom>* definition = nullptr;
    model::CalibrationRef calibration;
    std::unique_ptr<model::DLLInterface> dll;
    int32_t session = -1;
    int clientWidth = 0;
    int clientHeight = 0;
    TemplateWindows* windows = nullptr;
};

} // namespace qyr::files
