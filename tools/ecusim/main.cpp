// ecusim: a simulated ECU on a pseudo-terminal, for the demo and for trying the calibration
// program without hardware. Prints the terminal's path and links it into the port-map folder
// as COMn, so the program connects to "COMn" as it would to a real port.

#include "EcuSimRunner.h"
#if QYR_ECUSIM_CALIBRATIONS
#include "CalibrationImage.h"
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using qyr::ecusim::EcuSimRunner;

namespace {

const char* kUsage =
    "usage: ecusim [--com COMn] [--ports DIR] [--image FILE] [--at ADDRESS]\n"
    "              [--definition FILE --calibration FILE]\n"
    "              [--log-table ADDRESS SLOTS] [--only-baud RATE] [--little-endian] [--no-pace]\n"
    "  --com        the port name to link (default COM1)\n"
    "  --ports      the port-map folder (default $QYR_PORTS; without either, no link is made)\n"
    "  --image      a raw memory image loaded at --at (default 0), at most 8192 bytes\n"
    "  --definition, --calibration\n"
    "               an ECU definition and a calibration of it (the demo's M4Sport.zin and\n"
    "               M4Sport.cal): their regions, checksums and log table become the memory\n"
    "  --log-table  where the ECU keeps its log table and how many slots it has\n"
    "  --only-baud  answer only at this rate\n";

bool ParseNumber(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return end && *end == '\0' && end != text;
}

bool LoadImage(EcuSimRunner& sim, const std::string& path, long at)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() > qyr::ecusim::kMemorySize)
        bytes.resize(qyr::ecusim::kMemorySize);
    sim.Ecu().PokeBytes(static_cast<uint16_t>(at), bytes);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string com = "COM1";
    std::string ports = std::getenv("QYR_PORTS") ? std::getenv("QYR_PORTS") : "";
    std::string image, definition, calibration;
    long at = 0, logTable = -1, logSlots = 0, onlyBaud = 0;
    bool pace = true, bigEndian = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* value = nullptr;
        if (arg == "--com" && (value = next()))
            com = value;
        else if (arg == "--ports" && (value = next()))
            ports = value;
        else if (arg == "--image" && (value = next()))
            image = value;
        else if (arg == "--definition" && (value = next()))
            definition = value;
        else if (arg == "--calibration" && (value = next()))
            calibration = value;
        else if (arg == "--at" && (value = next()) && ParseNumber(value, at))
            continue;
        else if (arg == "--only-baud" && (value = next()) && ParseNumber(value, onlyBaud))
            continue;
        else if (arg == "--log-table" && (value = next()) && ParseNumber(value, logTable) &&
                 (value = next()) && ParseNumber(value, logSlots))
            continue;
        else if (arg == "--little-endian")
            bigEndian = false;
        else if (arg == "--no-pace")
            pace = false;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    // The name becomes an entry of the port map: "COM" and a number, nothing that is a path.
    if (com.size() < 4 || com.compare(0, 3, "COM") != 0 ||
        com.find_first_not_of("0123456789", 3) != std::string::npos) {
        std::fprintf(stderr, "ecusim: the port name must be COM and a number, not %s\n",
                     com.c_str());
        return 2;
    }

    // Stop cleanly on Ctrl+C or a kill: block the signals here and wait for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    EcuSimRunner sim;
    sim.Ecu().SetBigEndian(bigEndian);
    if (!image.empty() && !LoadImage(sim, image, at)) {
        std::fprintf(stderr, "ecusim: cannot read %s\n", image.c_str());
        return 1;
    }
    if (definition.empty() != calibration.empty()) {
        std::fputs("ecusim: --definition and --calibration go together\n", stderr);
        return 2;
    }
    if (!definition.empty()) {
#if QYR_ECUSIM_CALIBRATIONS
        std::string error;
        if (!qyr::ecusim::LoadCalibrationFiles(sim.Ecu(), definition, calibration, error)) {
            std::fprintf(stderr, "ecusim: %s\n", error.c_str());
            return 1;
        }
#else
        std::fputs("ecusim: built without the calibration model\n", stderr);
        return 1;
#endif
    }
    if (logTable >= 0)
        sim.Ecu().SetLogTable(static_cast<uint16_t>(logTable), static_cast<int>(logSlots));
    if (onlyBaud > 0)
        sim.Ecu().AnswerOnlyAtBaud(static_cast<uint32_t>(onlyBaud));
    sim.SetPacing(pace);
    if (!sim.Start()) {
        std::fprintf(stderr, "ecusim: %s\n", sim.Error().c_str());
        return 1;
    }

    fs::path link;
    if (!ports.empty()) {
        std::error_code ec;
        fs::create_directories(ports, ec);
        link = fs::path(ports) / com;
        // Only a link of ours is replaced; a real file of that name is left alone.
        if (fs::is_symlink(fs::symlink_status(link, ec)))
            fs::remove(link, ec);
        fs::create_symlink(sim.PortPath(), link, ec);
        if (ec) {
            std::fprintf(stderr, "ecusim: cannot link %s: %s\n", link.c_str(),
                         ec.message().c_str());
            link.clear();
        }
    }
    std::printf("ecusim: serving on %s%s%s\n", sim.PortPath().c_str(), link.empty() ? "" : " as ",
                link.empty() ? "" : com.c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    sim.Stop();
    std::error_code ec;
    if (!link.empty() && fs::read_symlink(link, ec) == sim.PortPath())
        fs::remove(link, ec);
    return 0;
}
