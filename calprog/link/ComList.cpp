/*
 * Lists the serial ports of the machine as COM numbers, filling fixed arrays that the caller owns.
 * Enumeration reads the port-map and device folders and also gives descriptions, while probing
 * tries to open the ports one after another and gives numbers alone. ComPortExists goes through
 * enumeration and falls back to probing when neither folder can be read.
 */
#include "calprog/link/ComList.h"

#include "platform/os/SerialPort.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace qyr::link {
namespace {

namespace fs = std::filesystem;

bool Readable(const std::string& folder)
{
    // The error_code overload does not throw, so a missing folder simply counts as not readable.
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

// The device a port-map entry points at; a device of the device folder is itself.
std::string DeviceOf(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
        return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec)
        return path;
    // A relative target is taken from the folder that holds the link: /ports/COM3 pointing at
    // ../dev/ttyS0 becomes /dev/ttyS0.
    if (target.is_relative())
        target = fs::path(path).parent_path() / target;
    return target.lexically_normal().string();
}

} // namespace

PortFolders PortFolders::FromEnvironment()
{
    PortFolders folders;
    if (const char* map = std::getenv("QYR_PORTS"))
        folders.portMap = map;
    return folders;
}

int32_t PortNumberOfItem(const std::string& item)
{
    // "COM" alone is too short. "COM12: x" gives 1, then 12, and stops at the colon.
    if (item.size() < 4 || item.compare(0, 3, "COM") != 0)
        return 0;
    // Up to three digits, as a port number has.
    int32_t number = 0;
    for (size_t i = 3; i < item.size() && i < 6; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(item[i])))
            break;
        number = number * 10 + (item[i] - '0');
    }
    return number;
}

bool EnumComPortsSetupApi(ComPortNumbers& numbers, ComPortDescriptions& descriptions,
                          const PortFolders& folders)
{
    numbers.fill(0);
    for (auto& description : descriptions)
        description.clear();
    if (!Readable(folders.portMap) && !Readable(folders.devices))
        return false;
    size_t index = 0;
    for (const auto& [name, device] : os::ListSerialPorts(folders.portMap, folders.devices)) {
        if (index == numbers.size())
            break;
        const int32_t number = PortNumberOfItem(name);
        // A skipped name leaves index where it is, so the filled entries have no gaps between
        // them.
        if (number <= 0 || number > kComListSize)
            continue;
        numbers[index] = number;
        descriptions[index] = DeviceOf(device);
        ++index;
    }
    return true;
}

bool ProbeComPorts(ComPortNumbers& numbers, const PortFolders& folders)
{
    numbers.fill(0);
    size_t found = 0;
    for (int n = 1; n <= kComListSize; ++n) {
        const std::string device =
            os::ResolvePortName("COM" + std::to_string(n), folders.portMap, folders.devices);
        if (device.empty())
            continue;
        os::SerialOpenError why = os::SerialOpenError::None;
        const bool opened = os::OpenSerialPort(device, nullptr, &why) != nullptr;
        if (opened || why == os::SerialOpenError::BusyOrDenied)
            numbers[found++] = n;
    }
    return true;
}

bool ComPortExists(int n, const PortFolders& folders)
{
    if (n <= 0)
        return false;
    ComPortNumbers numbers{};
    ComPortDescriptions descriptions;
    // A readable folder without ports still returns true, so it leads to no probing.
    if (!EnumComPortsSetupApi(numbers, descriptions, folders))
        ProbeComPorts(numbers, folders);
    for (int32_t number : numbers) {
        if (number == n)
            return true;
    }
    return false;
}

} // namespace qyr::link
