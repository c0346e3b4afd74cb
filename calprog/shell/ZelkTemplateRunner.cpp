/*
 * Replays a saved window layout: a template's entries are loaded, the present windows may be
 * closed, and then the entries are opened and placed one after another. Run sets that order, and
 * OpenEntry checks an entry against the current definition before a window is asked for. All
 * window work goes through TemplateWindows, either the one set on the template or the main
 * window's. The helpers at the top build template file names and decide which menu keys a template
 * may name.
 */
#include "calprog/files/ZelkTemplate.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateWindows.h"
#include "calprog/shell/ViewMenu.h"

#include "calprog/model/Ini.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qyr::shell {

using model::Ini;
using model::Stdcom;

namespace {

// Whether index names one of count items that also fits a window table of slotCount entries.
bool Within(int index, int count, int slotCount)
{
    // The smaller limit counts: with 40 items and 32 slots, index 35 is refused although the item
    // exists.
    return index >= 0 && index < std::min(count, slotCount);
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string DefaultTemplatePath(const std::string& templatesFolder, std::string_view identity)
{
    // Ends the identity at its first NUL or after 13 characters, whichever comes first; without a
    // NUL, find gives npos and 13 wins.
    identity = identity.substr(0, std::min(identity.find('\0'), std::size_t(13)));
    // The identity becomes part of a file name, so one that is empty or fails the key check gives
    // an empty path.
    if (identity.empty() || !model::IsSafeEcuTypeKey(identity))
        return {};
    // The folder has to end with a separator, as the name is appended directly.
    return templatesFolder + std::string(identity) + ".ZTP";
}

std::string TemplateSaveName(const std::string& chosen, const std::string& ecuType,
                             const std::string& ecuVersion)
{
    namespace fs = std::filesystem;
    fs::path path(chosen);
    fs::path name = path.filename();
    // Takes off every suffix, so saving under an old name does not pile them up:
    // "my.QYRT0001.V2.13.ztp" shrinks to "my" and then gets the current type and version.
    while (name.has_extension())
        name = name.stem();
    return (path.parent_path() / (name.string() + "." + ecuType + "." + ecuVersion + ".ztp"))
        .string();
}

bool IsUserMenuKey(const std::string& keyPath)
{
    // The menus' key without the root's leading separator, as template files name it.
    const std::string menus =
        std::string(model::BaseKey).substr(1) + "\\" + model::RegLayout::Menus3 + "\\";
    std::string_view path = keyPath;
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    // A path no longer than the prefix names the menus' key itself or something else; refusing it
    // also keeps "below" non-empty for front() and back().
    if (path.size() <= menus.size() || !EqualNoCase(path.substr(0, menus.size()), menus))
        return false;
    // Every name below the menus' key is a real one: no empty step back to another key.
    const std::string_view below = path.substr(menus.size());
    if (below.find("\\\\") != std::string_view::npos || below.front() == '\\' ||
        below.back() == '\\')
        return false;
    model::RegFunc registry(model::BaseKey);
    // Exactly one leading separator is put back, however many the template had.
    return registry.KeyExists("\\" + std::string(path));
}

} // namespace qyr::shell

// The running members of the files module's template: they reach the main window's windows.
namespace qyr::files {

// The runner opens the shell's windows.
using namespace shell;

TemplateWindows* ZelkTemplate::RunWindows() const
{
    if (windows)
        return windows;
    return MainForm() ? &MainForm()->TemplateRunWindows() : nullptr;
}

bool ZelkTemplate::RunTemplate(const std::string& path)
{
    // The flag closes the present windows first; RunCalibrationWindows passes false and adds to
    // what is open.
    return Run(path, true, TemplateRunSet::All);
}

bool ZelkTemplate::RunLiveWindows(const std::string& path)
{
    return Run(path, true, TemplateRunSet::Live);
}

bool ZelkTemplate::RunCalibrationWindows(const std::string& path)
{
    return Run(path, false, TemplateRunSet::Calibration);
}

bool ZelkTemplate::Run(const std::string& path, bool close, int mode)
{
    TemplateWindows* run = RunWindows();
    if (!run)
        return false;
    SetClientSize(run->ClientWidth(), run->ClientHeight());
    // Loading comes before closing, so a template that cannot be read leaves the user's windows as
    // they are.
    if (!LoadTemplate(path))
        return false;
    if (close)
        CloseTemplateWindows();
    return OpenTemplateWindows(mode);
}

void ZelkTemplate::CloseTemplateWindows()
{
    TemplateWindows* run = RunWindows();
    if (!run)
        return;
    TemplateWindows& w = *run;
    const Ini<Stdcom>* d = definition;
    // A partial close takes only these two kinds and leaves the other windows open.
    if (partialClose) {
        w.Close('P', -1, d);
        w.Close('D', -1, d);
        return;
    }
    w.Close('O', -1, d);
    w.Close('L', -1, d);
    w.Close('N', -1, d);
    w.Close('P', -1, d);
    w.Close('V', -1, d);
    // Windows kept per index need the definition's counts; each loop also stops at the size of its
    // window table.
    if (d) {
        for (int t = 0; t < std::min<int>(d->TableCount(), model::TableViewSlots); ++t) {
            w.Close('T', t, d);
            w.Close('C', t, d);
        }
        for (int m = 0; m < std::min<int>(d->MapCount(), model::MapViewSlots); ++m) {
            w.Close('M', m, d);
            w.Close('G', m, d);
            w.Close('I', m, d);
        }
        for (int l = 0; l < std::min<int>(d->LogCount(), model::LogViewSlots); ++l) {
            w.Close('X', l, d);
            w.Close('Y', l, d);
        }
    }
    w.Close('D', -1, d);
    w.Close('b', -1, d);
    w.Close('a', 0, d);
    w.Close('a', 3, d);
}

bool ZelkTemplate::MapAxesDefined(int n) const
{
    if (definition && MapAxesAreDefined(*definition, n))
        return true;
    // Shown for a missing definition too. TableAxesDefined stays silent, since its two callers in
    // OpenEntry say different things.
    os::ShowMessage("This map has option parameters undefined", "Unable to draw View",
                    os::MsgIcon::None, os::MsgButtons::Ok);
    return false;
}

bool ZelkTemplate::TableAxesDefined(int n) const
{
    return definition && TableAxesAreDefined(*definition, n);
}

int ZelkTemplate::OpenEntry(TemplateWindows& w, const TemplateType& e)
{
    const Ini<Stdcom>* d = definition;
    const int n = e.index;
    // Without a definition the counts are 0, so Within refuses each index and the cases relying on
    // it never reach a null d.
    const int tables = d ? d->TableCount() : 0;
    const int maps = d ? d->MapCount() : 0;
    const int logs = d ? d->LogCount() : 0;
    const bool hasOptions = d && d->OptionCount() > 0;
    switch (e.kind) {
    case 'C':
        if (!Within(n, tables, model::TableViewSlots))
            return NoTemplateWindow;
        if (!TableAxesDefined(n)) {
            os::ShowMessage("This table has option parameters undefined", "Unable to draw View",
                            os::MsgIcon::Error, os::MsgButtons::Ok);
            return NoTemplateWindow;
        }
        break;
    case 'T':
        if (!Within(n, tables, model::TableViewSlots))
            return NoTemplateWindow;
        // Undefined axes only bring a warning here and the table still opens, whereas case 'C'
        // gives up.
        if (!TableAxesDefined(n))
            os::ShowMessage("Table axis uses unspecified options", "Table not fully defined",
                            os::MsgIcon::Warning, os::MsgButtons::Ok);
        break;
    case 'G':
    case 'I':
    case 'M':
        if (!Within(n, maps, model::MapViewSlots) || !MapAxesDefined(n))
            return NoTemplateWindow;
        break;
    case 'X':
    case 'Y':
        if (!Within(n, logs, model::LogViewSlots))
            return NoTemplateWindow;
        break;
    case 'Z':
        // The order of the tests matters: the index is checked before the log is fetched, and the
        // log before it is asked.
        if (!Within(n, logs, model::LogViewSlots) || !d->GetLog(n) || !d->GetLog(n)->Extended())
            return NoTemplateWindow;
        break;
    case 'L':
        if (!hasOptions)
            return NoTemplateWindow;
        break;
    case 'P':
        if (!d || d->ParamCount() == 0)
            return NoTemplateWindow;
        break;
    case 'O':
        // -1 and -2 both mean every option; any other group is a region.
        if (!hasOptions || n < -2 || n >= d->RegionCount())
            return NoTemplateWindow;
        break;
    case 'N':
    case 'D':
    case 'a':
        break;
    case 'S':
    case 'V':
        // These two kinds open only while the status window is there.
        if (!w.StatusWindowOpen())
            return NoTemplateWindow;
        break;
    case 'b':
        // The key comes from the template file, so it must be an existing one below the menus'
        // key.
        if (!IsUserMenuKey(e.keyPath))
            return NoTemplateWindow;
        break;
    default:
        return NoTemplateWindow;
    }
    return w.Open(e, d);
}

bool ZelkTemplate::OpenTemplateWindows(int mode)
{
    TemplateWindows* run = RunWindows();
    // Having no windows to work with counts as success here; Run has already turned that case
    // down.
    if (!run)
        return true;
    TemplateWindows& w = *run;
    const int width = w.ClientWidth();
    const int height = w.ClientHeight();
    // Row entries belong to the last parameter or scalar window opened in this run, so they must
    // follow it in the template; rows without such a window are dropped.
    TemplateWindowId parameters = NoTemplateWindow;
    TemplateWindowId scalars = NoTemplateWindow;
    for (const TemplateType& e : entries) {
        if (!e.InRunSet(mode))
            continue;
        if (e.kind == 'E') {
            if (parameters != NoTemplateWindow && definition && e.index >= 0 &&
                e.index < definition->ParamCount())
                w.AddParameterRow(parameters, e);
            continue;
        }
        if (e.kind == 'R') {
            if (scalars != NoTemplateWindow)
                w.AddScalarRow(scalars, e.index);
            continue;
        }
        const TemplateWindowId window = OpenEntry(w, e);
        if (window == NoTemplateWindow)
            continue;
        if (e.kind == 'P')
            parameters = window;
        else if (e.kind == 'L')
            scalars = window;
        // Without a usable position the window stays where it opened by itself.
        PixelBounds bounds;
        // Only state 0 uses the stored position. If Place fails, the state is not set either; any
        // other state is set without placing.
        if (e.windowState == 0 && e.ToPixels(width, height, bounds) && !w.Place(window, bounds))
            continue;
        w.SetWindowState(window, e.windowState);
    }
    // Reached once after the last entry, even if none opened.
    w.EndRun();
    return true;
}

} // namespace qyr::files
