#pragma once

namespace qyr::link {

// Calls the link library's CloseComs from the UI thread. The close waits for the link's worker,
// which may be waiting for this thread to show a box: the worker's boxes are served while the
// close runs, and nothing else.
void CloseLinkServingBoxes(void (*closeComs)());

} // namespace qyr::link
