#include "tools/samples/FirmwareSample.h"

#include "platform/os/AtomicFile.h"

#include <cstring>

namespace qyr::samples {

std::vector<uint8_t> DemoFirmwareBytes()
{
    std::vector<uint8_t> bytes(DemoFirmwareSize);
    // Code-like filler that repeats nowhere within a block, so a block sent to the wrong place
    // shows in the image the ECU received.
    uint32_t state = 0x51A7E5u;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state >> 8);
    }
    std::memcpy(bytes.data() + DemoFirmwareIdentityOffset, DemoFirmwareIdentity,
                std::strlen(DemoFirmwareIdentity));
    return bytes;
}

bool WriteDemoFirmware(const std::string& fileName)
{
    const std::vector<uint8_t> bytes = DemoFirmwareBytes();
    return qyr::os::AtomicWriteFile(fileName, bytes.data(), bytes.size());
}

} // namespace qyr::samples
