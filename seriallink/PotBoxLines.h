#pragma once

// Pot boxes: the windows that watch the modem input lines, and the four-phase sequence of
// the output lines (DTR, RTS) that scans them, one step per worker turn.

#include "platform/os/SerialPort.h"
#include "seriallink/SerialLink.h"

#include <utility>
#include <vector>

namespace qyr::link {

class LinkHost;

class PotBoxLines
{
public:
    explicit PotBoxLines(LinkHost& host) : host_(host) {}

    // InitComs: no windows. The phase goes on.
    void Clear() { windows_.clear(); }
    // The worker starts: the sequence begins again with both lines off.
    void Restart() { phase_ = 0; }
    int32_t Add(WindowHandle window);
    int32_t Remove(WindowHandle window);
    // Whether any window watches the input lines (else reading them is of no use).
    bool Watched() const { return !windows_.empty(); }
    // Reports the lines read now (set by the previous phase's outputs) with the new phase,
    // and returns the output lines (DTR, RTS) for it.
    std::pair<bool, bool> Step(const os::ModemLines& lines);

private:
    LinkHost& host_;
    std::vector<WindowHandle> windows_;
    int phase_ = 0;
};

} // namespace qyr::link
