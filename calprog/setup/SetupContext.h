#pragma once

// What the set-up windows reach beyond the calibration they show: the main window as the
// editors and the connection windows see it, the live parameter readers and the program's
// clipboard grid. The window's maker fills it; each pointer is null where there is none (tests,
// tools) and the window then does without.
#include "calprog/model/CellStateColour.h"

namespace qyr::editors {
class EditorHost;
class ZelkClipbrd;
} // namespace qyr::editors
namespace qyr::link {
class MainWindowServices;
} // namespace qyr::link

namespace qyr::setup {

class ParamReaders;

struct SetupContext
{
    // Help follows the item under the mouse, the shortcuts window, the notes, the calibrations
    // folder, wizards and the close of each change.
    editors::EditorHost* host = nullptr;
    // Waiting for the link and the connection's state.
    link::MainWindowServices* linkHost = nullptr;
    // The parameter window's live values.
    ParamReaders* readers = nullptr;
    // Copy and Paste of a value.
    editors::ZelkClipbrd* clipboard = nullptr;
    // The paper and cell-state colours of the main window's settings; default ones for none.
    const model::CellColours* colours = nullptr;
};

} // namespace qyr::setup
