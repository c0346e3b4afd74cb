#pragma once

// What an editor window is given by the window that makes it: the main window's side, the
// live-data server's readers, the program's clipboard grid and the colour settings. Each is
// null where there is none (tests, tools); the window then does the least that keeps the
// calibration sound. Windows that make other editors hand the same context on.
#include "calprog/editors/EditorPalette.h" // EditorHost and CellColours by declaration

namespace qyr::editors {

class LiveReaders;
class ZelkClipbrd;

struct EditorContext
{
    EditorHost* host = nullptr;
    LiveReaders* readers = nullptr;
    ZelkClipbrd* clipboard = nullptr;
    // The main window's settings, read at each use: the colour dialog changes them while the
    // windows are open. Null: the default colours.
    const model::CellColours* colours = nullptr;

    ViewPalette Palette() const { return CurrentViewPalette(host, colours); }
    uint32_t Paper() const { return Palette().paper; }
};

} // namespace qyr::editors
