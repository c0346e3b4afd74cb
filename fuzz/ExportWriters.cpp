// An arbitrary session (any file the reader takes, as in the reader target's corpus) exported
// to one logger or display format, chosen by the input's first byte (the session follows it):
// each input costs one export, so every format is tried as often as if each input tried all.
// Invariants: no crash; an export either reports an error or writes a file of its format: a
// setup (Yabe, Xune) that the reader identifies and imports again, a display file that begins
// with its signature. A refused export leaves an earlier file whole, and the card file of a
// Zoki logger keeps its length. Files live in memory (/dev/shm where there is one), so each
// input costs no disk.
#include "filelib/ByteReader.h"
#include "filelib/Navigation.h"
#include "filelib/Session.h"
#include "filelib/VelmoraFile.h"
#include "filelib/detail/LoggerExport.h"
#include "filelib/detail/ZokiExport.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/TempFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace velmora;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "export_writers: %s\n", what);
        std::abort();
    }
}

constexpr size_t kCardSize = 8192;

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        folder = base + "/export_writers_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
    }
    ~Setup()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::string folder;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Format
{
    uint16_t number;
    // The setups: what the reader must identify in the written file and import again.
    VelmoraFileType type;
    // The display files, which the reader does not import: how they begin.
    const char* signature;
};

// ExportSession's formats; the Zoki cards (11, 15) are checked apart.
const Format kFormats[] = {
    {1, ftYabeSetup, nullptr},           {2, ftYabeSetup, nullptr},
    {12, ftXuneSetup, nullptr},          {13, ftXuneSetup, nullptr},
    {10, ftDorp, "Dorp v1.00 file\x1A"}, {17, ftDorp, "Dorp v2.00 file\x1A"},
};

const std::vector<uint8_t> kEarlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// An earlier file of the name must survive a refused export whole; false when the export
// wrote the file (the earlier one must be laid out again).
bool CheckExport(TSession& session, const Format& format, const std::string& file)
{
    const Cursor cursor = session.cursor;
    const bool ok = ExportLoggerFormat(session, file, format.number);
    Check(session.cursor.block == cursor.block, "an export moved the caller's cursor");
    if (!ok) {
        Check(ReadAll(file) == kEarlier, "a refused export changed the earlier file");
        return true;
    }
    if (format.signature) {
        const std::vector<uint8_t> bytes = ReadAll(file);
        const std::string_view signature(format.signature);
        Check(bytes.size() >= signature.size() &&
                  std::equal(signature.begin(), signature.end(), bytes.begin()),
              "an exported display file does not begin with its signature");
        return false;
    }
    ByteReader in;
    Check(in.Open(file), "an export reported success without a file");
    VelmoraFileType type = ftUnknown;
    Check(IdentifyFile(in, type) && type == format.type, "an exported file is not of its format");
    TSession again;
    Check(OpenSessionFile(again, file), "an exported setup does not import again");
    Check(TreeIsConsistent(again), "an imported export is not a sound tree");
    return false;
}

// Whether the session has an item of a Zoki logger below its root: only then does a Zoki
// export open the card file at all.
bool HasZokiLogger(TSession& session)
{
    const Cursor cursor = session.cursor;
    GotoRoot(session);
    bool found = false;
    for (ItemType type : {3, 12, 16})
        found = found || FindLocalType(session, type, 0, nullptr);
    session.cursor = cursor;
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The formats of kFormats, then the Zoki cards: flash 0 and 1, each as V1 and V3.
    const size_t choice = data[0] % (std::size(kFormats) + 4);
    ++data;
    --size;
    Setup& setup = TheSetup();
    ResetLibrary();
    // The sessions go when the input is done, not at the next one: an input that ends with
    // more blocks than it began with is run again under the leak checker, which costs more
    // than the export.
    struct Release
    {
        ~Release() { ResetLibrary(); }
    } release;
    auto& lib = TheLibrary();
    // Sessions of the library's table, as ExportSession hands them over.
    TSession& session = lib.Session(lib.NewSessionHandle());
    ByteReader in;
    in.OpenMemory(data, size);
    if (!OpenSessionFile(session, in) || session.Empty())
        return 0;
    if (!ComputeBlockSizes(session))
        return 0;
    if (choice < std::size(kFormats)) {
        const std::string file = setup.folder + "/export";
        WriteAll(file, kEarlier);
        CheckExport(session, kFormats[choice], file);
        return 0;
    }
    const int32_t flash = (choice - std::size(kFormats)) & 1;
    const bool v3 = (choice - std::size(kFormats)) & 2;
    const std::string card = setup.folder + "/card.stp";
    const bool writesCard = HasZokiLogger(session);
    // The second session is read only by a V3 export that writes the card.
    TSession& extra = lib.Session(lib.NewSessionHandle());
    if (v3 && writesCard) {
        ByteReader again;
        again.OpenMemory(data, size);
        OpenSessionFile(extra, again);
    }
    WriteAll(card, std::vector<uint8_t>(kCardSize, 0xA5));
    v3 ? ExportZokiSetupV3(card, flash, extra, session) : ExportZokiSetup(card, flash, session);
    Check(std::filesystem::file_size(card) >= kCardSize, "a card file lost bytes");
    return 0;
}
