// Arbitrary bytes as a structured file: the reader must refuse or build a sound tree, and a
// tree it built must write and read back to the same bytes.
#include "filelib/ByteReader.h"
#include "filelib/ByteSink.h"
#include "filelib/VelmoraFile.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "velmora_reader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora;
    TSession session;
    ByteReader in;
    in.OpenMemory(data, size);
    bool read = OpenSessionFile(session, in);
    Check(TreeIsConsistent(session), "inconsistent tree");
    if (!read || session.fileType != ftVelmora)
        return 0;
    if (!ComputeBlockSizes(session))
        return 0;
    MemorySink first;
    // A file whose blobs disagree with their sizes is refused by the writer, which is fine.
    if (!WriteVelmoraBlocks(session, first))
        return 0;
    TSession again;
    in.OpenMemory(first.bytes.data(), first.bytes.size());
    Check(OpenSessionFile(again, in), "written file does not read back");
    Check(again.BlockCount() == session.BlockCount(), "block count changed");
    Check(ComputeBlockSizes(again), "sizes changed");
    MemorySink second;
    Check(WriteVelmoraBlocks(again, second), "second write failed");
    Check(second.bytes == first.bytes, "second write differs");
    return 0;
}
