#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qyr::link {

// The serial ports of this machine as "COMn" numbers. Entries with number 0 are empty.
constexpr int kComListSize = 255;
using ComPortNumbers = std::array<int32_t, kComListSize>;
using ComPortDescriptions = std::array<std::string, kComListSize + 1>;

// Where "COMn" names lead: the port-map folder (entries COMn pointing at a device) and the
// device folder (ttyS*, ttyUSB*, ttyACM*, numbered COM1.. in that order).
struct PortFolders
{
    std::string portMap;
    std::string devices = "/dev";

    // $QYR_PORTS (none when unset) and /dev.
    static PortFolders FromEnvironment();
};

// Every port the names reach, port-map entries first, with the device each one points at as
// its description. False when neither folder can be read (the list is then empty).
bool EnumComPortsSetupApi(ComPortNumbers& numbers, ComPortDescriptions& descriptions,
                          const PortFolders& folders = PortFolders::FromEnvironment());
// Tries COM1..COM255: a port is present when it opens, or is there but busy or not ours to
// open. The numbers found are stored one after another. Always true.
bool ProbeComPorts(ComPortNumbers& numbers,
                   const PortFolders& folders = PortFolders::FromEnvironment());
// Whether port n is listed (enumerated, else probed).
bool ComPortExists(int n, const PortFolders& folders = PortFolders::FromEnvironment());

// The number of a list item "COM12: ..." (12), from the characters after "COM"; 0 for none.
int32_t PortNumberOfItem(const std::string& item);

} // namespace qyr::link
