// Arbitrary bytes behind each fixed-layout template header, through the template loader on a
// later version of the demo definition. The input's first byte chooses the header (v1.00,
// v1.01, v1.02); the rest follows it. A versioned file whose ECU type and version find the
// demo definition installed under QYR15M4S V2.00 is renumbered from it: that definition is
// read once here, as the loader would read the same installed file for every such input, and
// the file's records are read and renumbered from it as the loader does; every other file
// goes through the whole loader. Whatever the bytes, a known header gives
// a list: never more entries or key-path bytes than the file holds, no marked record,
// positions either usable or none, and remapped items that the definition has.
#include "calprog/files/ZelkTemplate.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/InstalledDefinitions.h"
#include "calprog/model/VelmoraDefinition.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>

using namespace qyr::model;
using qyr::files::TemplateType;
using qyr::files::ZelkTemplate;

namespace {

constexpr std::size_t RecordSize = 38;
constexpr std::size_t IdentitySize = 13;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "template_reader: %s\n", what);
        std::abort();
    }
}

// The files in a folder in memory (/dev/shm where there is one) and the store in memory: an
// input costs no disk. Removed at exit.
struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        std::string pattern = base + "/tplfuzzXXXXXX";
        Check(mkdtemp(pattern.data()) != nullptr, "no temp folder");
        folder = pattern;
        const std::string registry = "memory:tplfuzz_" + std::to_string(getpid());
        setenv("QYR_REGISTRY", registry.c_str(), 1);
        store = std::make_unique<qyr::os::Registry>(registry);
        // The missing-installation message and the library's boxes are not what is tested.
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
        auto tree = qyr::samples::DemoDefinitionTree();
        installed = folder + "/installed.zin";
        Check(qyr::samples::WriteVelmoraTree(tree, installed), "definition not written");
        Check(qyr::samples::InstallDefinition(registry, qyr::samples::DemoEcuType, "V2.00",
                                              installed),
              "definition not installed");
        // The later version lacks some items, so that remapping renumbers.
        for (const char* label : {"item:Fuel Throttle", "item:Throttle Sites", "item:Knock Log",
                                  "item:Knock Retard", "item:Launch RPM"})
            Check(qyr::samples::RemoveNode(tree, label), "no such demo item");
        const std::string later = folder + "/later.zin";
        Check(qyr::samples::WriteVelmoraTree(tree, later), "later definition not written");
        Check(ReadVelmoraDefinition(current, later), "later definition not read");
        Check(ReadVelmoraDefinition(installedDefinition, installed), "definition not read");
        current.SetEcuVersion("V2.10");
        input = folder + "/input.ztp";
    }
    ~Setup()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Holds the library loaded for the whole run, so that its coverage counters stay.
    DLLInterface library;
    std::unique_ptr<qyr::os::Registry> store;
    Ini<Stdcom> current{nullptr, nullptr, 0, 0, 0, 0};
    // What is installed under V2.00, which the loader renumbers such a file from.
    Ini<Stdcom> installedDefinition{nullptr, nullptr, 0, 0, 0, 0};
    std::string folder;
    std::string input;
    std::string installed;
    // Identities looked up so far: whether each finds the installed definition.
    std::unordered_map<std::string, bool> lookups;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

bool Named(const Ini<Stdcom>& d, const TemplateType& e)
{
    switch (e.kind) {
    case 'C':
    case 'T':
        return d.GetTable(e.index) != nullptr;
    case 'E':
        return d.GetParam(e.index) != nullptr;
    case 'R':
        return d.GetOption(e.index) != nullptr;
    case 'G':
    case 'I':
    case 'M':
        return d.GetMap(e.index) != nullptr;
    case 'X':
    case 'Y':
    case 'Z':
        return d.GetLog(e.index) != nullptr;
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Setup& setup = TheSetup();
    static const char* const versions[] = {"v1.00", "v1.01", "v1.02"};
    const int form = data[0] % 3;
    std::string header = std::string("ZELK Template ") + versions[form];
    header.resize(32, ' ');
    {
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(header.data(), std::streamsize(header.size()));
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        Check(bool(out), "input not written");
    }
    const std::size_t body = size - 1;
    const bool versioned = form != 0;
    // The look-up the loader makes for a versioned file (a type and version that differ from
    // the later definition's in bytes may still find the installed one). The store does not
    // change, so an identity's answer is kept: mutations mostly keep the identity.
    bool remapped = false;
    if (versioned && body >= IdentitySize) {
        const std::string identity(reinterpret_cast<const char*>(data + 1), IdentitySize);
        auto known = setup.lookups.find(identity);
        if (known == setup.lookups.end()) {
            if (setup.lookups.size() >= 4096)
                setup.lookups.clear();
            std::string found;
            const bool installed =
                FindInstalledDefinition(std::span<const uint8_t>(data + 1, IdentitySize), found) &&
                found == setup.installed;
            known = setup.lookups.emplace(identity, installed).first;
        }
        remapped = known->second;
    }

    ZelkTemplate t(&setup.current, qyr::model::CurrentCalibration());
    t.SetClientSize(800, 600);
    bool loaded = false;
    if (remapped) {
        loaded = t.ReadRecords(setup.input, std::streamoff(header.size() + IdentitySize));
        if (loaded)
            t.RemapEntries(&setup.installedDefinition, &setup.current);
    } else {
        loaded = t.LoadTemplate(setup.input);
        Check(!loaded || t.PartialClose() == (form == 2), "partial-close flag");
    }
    Check(loaded || (versioned && body < IdentitySize), "a known header refused");
    if (!loaded) {
        Check(t.Entries().empty(), "entries of a refused file");
        return 0;
    }
    const std::size_t records = versioned ? body - IdentitySize : body;
    Check(t.Entries().size() <= records / RecordSize, "more entries than the file holds");
    std::size_t keyBytes = 0;
    bool unknownSeen = false;
    for (const TemplateType& e : t.Entries()) {
        Check(e.kind != 'e', "a marked record in the list");
        keyBytes += e.keyPath.size();
        Check(e.dashName.size() <= 80, "dash name longer than its field");
        if (e.kind != 'E') {
            const bool none = std::isnan(e.left) && std::isnan(e.right) && std::isnan(e.top) &&
                              std::isnan(e.bottom);
            Check(e.HasPosition() || none, "a position half usable");
        }
        qyr::files::PixelBounds bounds;
        e.ToPixels(800, 600, bounds);
        unknownSeen = unknownSeen || qyr::files::RunSetOf(e.kind) == 0;
        if (remapped && !unknownSeen) {
            Check(Named(setup.current, e), "remapped to an item the definition lacks");
            Check(e.kind != 'D', "a dashboard kept by remapping");
        }
    }
    Check(keyBytes <= records, "more key-path bytes than the file holds");
    return 0;
}
