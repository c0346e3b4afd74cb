/*
 * Recognises a file by its first 19 bytes, reads the structured format into a session's flat list
 * of blocks and writes that list back. Reading runs from OpenSessionFile through ReadVelmoraBlocks
 * to ReadBlocks, which appends blocks in file order, so a parent comes before its children; sizing
 * and writing rely on that order. Large blobs may stay in the source file, so saving loads them
 * first and checks them again before the commit. WriteVelmoraBlocks writes the stored subtree
 * sizes as they are, so after an edit ComputeBlockSizes has to run before SaveSessionFile.
 */
#include "filelib/VelmoraFile.h"

#include "filelib/ByteReader.h"
#include "filelib/ByteSink.h"
#include "filelib/detail/LoggerImport.h"
#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace velmora {

// The case written to files. IdentifyBytes compares an upper-cased copy, so its table holds this
// text in capitals. The extra byte of the array is the terminating null, which is not written.
const char kVelmoraSignature[kSignatureSize + 1] = "VELMORA v1.00 file\x1A";

bool AtomicFileSink::Write(const void* data, size_t size)
{
    return file_.Write(data, size);
}

bool MemorySink::Write(const void* data, size_t size)
{
    auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
}

namespace {

bool Starts(const char* upper, const char* text, size_t count)
{
    return std::memcmp(upper, text, count) == 0;
}

// Low byte first, whatever the machine's own order: 1066 (0x042A) becomes 2A 04.
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The casts come before the shifts because a plain byte promotes to int, where a top byte of 0x80
// or more would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Blobs from this size on (a run's samples) stay in the file until first used.
constexpr uint32_t kDeferredBlobSize = 64 * 1024;

// Reads one value of the last block. Lengths come from the file, so each is checked against
// the bytes left before anything is allocated. A large blob of a file with deferred is only
// passed over.
bool ReadValue(ByteReader& in, ValueID id, uint32_t& blobSize, TItemBlock& block,
               const std::shared_ptr<const DeferredFile>& deferred)
{
    uint32_t size = 0;
    switch (ClassOf(id)) {
    case ValueClass::ShortText: {
        uint8_t length;
        // The length is only peeked at, so the read further down takes it in as part of the
        // value's own bytes.
        if (!in.Peek(&length, 1))
            return false;
        size = ValueSize(id, length);
        break;
    }
    case ValueClass::LongText: {
        uint8_t length[2];
        if (!in.Peek(length, 2))
            return false;
        // Low byte first: 2C 01 gives 300.
        size = ValueSize(id, static_cast<uint32_t>(length[0] | (length[1] << 8)));
        break;
    }
    case ValueClass::Blob:
        // A blob carries no length of its own. Its size is the last 1066 value read, possibly in
        // an earlier block, or 0 when none came before.
        size = blobSize;
        break;
    default:
        size = ValueSize(id, 0);
        break;
    }
    if (size > in.Remaining())
        return false;
    // A blob of 65536 bytes is deferred, one of 65535 is read now. The check against the bytes
    // left has already been made, so a deferred blob lay within the file when it was opened.
    if (deferred && ClassOf(id) == ValueClass::Blob && size >= kDeferredBlobSize) {
        // Taken before the seek moves past the bytes, as this is where the value will later find
        // them.
        const uint64_t at = in.Position();
        if (!in.Seek(at + size))
            return false;
        block.values.emplace_back(id, size, deferred, at);
        return true;
    }
    TValues value(id, size);
    if (size > 0 && !in.Read(value.Data(), size))
        return false;
    if (id == kBlobSizeValue)
        blobSize = GetU32(value.Data());
    block.values.push_back(std::move(value));
    return true;
}

// One level of the stack that ReadBlocks keeps in place of recursion.
struct Pending
{
    int32_t block;      // a block whose children are still being read
    uint32_t remaining; // of its children, those not yet begun
};

// Reads the tree in one pass. If the root announces two children, {0, 2} is pushed when the root
// ends; each child then takes one from the count, and a child with children of its own pushes its
// level on top, so its subtree is finished before its sibling begins.
bool ReadBlocks(TSession& session, ByteReader& in,
                const std::shared_ptr<const DeferredFile>& deferred)
{
    auto& blocks = session.blocks;
    if (!in.Seek(kSignatureSize))
        return false;
    blocks.push_back(std::make_unique<TItemBlock>());
    if (!in.ReadU32(blocks.back()->subtreeSize))
        return false;
    std::vector<Pending> stack;
    uint32_t blobSize = 0;
    uint32_t announced = 0; // children announced by the block being read
    uint64_t expected = 1;  // blocks the file announces so far, root included
    for (;;) {
        uint16_t number;
        if (!in.ReadU16(number))
            return false;
        TItemBlock& block = *blocks.back();
        // The 16-bit number decides what follows: a value identifier, an item type with its count,
        // or 0 for the end of the block. Types and values are accepted in any order here, while
        // the writer puts the types first.
        if (IsValueID(number)) {
            if (!ReadValue(in, number, blobSize, block, deferred))
                return false;
            continue;
        }
        if (number != 0) {
            uint16_t count;
            if (!in.ReadU16(count))
                return false;
            block.types.push_back({number, count});
            announced += count;
            expected += count;
            // Checked as soon as children are announced, so a small file with huge counts is
            // refused before blocks are created for them.
            if (expected > kMaxBlocks)
                return false;
            continue;
        }
        // End of the block: its children follow, then the rest of its parent's.
        if (announced > 0) {
            // A parent whose last child is being read is still on the stack with 0 remaining, so
            // the size is the true depth of nesting.
            if (stack.size() >= kMaxNesting)
                return false;
            stack.push_back({static_cast<int32_t>(blocks.size()) - 1, announced});
        }
        // One block can finish several levels. In a chain of root, child and grandchild, the end
        // of the grandchild finds {0, 0} and {1, 0} and pops both.
        while (!stack.empty() && stack.back().remaining == 0)
            stack.pop_back();
        // No announced child is left, so the tree is complete. Bytes after it are not looked at.
        if (stack.empty())
            return true;
        auto child = std::make_unique<TItemBlock>();
        // The cast keeps the index whole only while kMaxBlocks limits block indices to 16 bits.
        child->parent = static_cast<uint16_t>(stack.back().block);
        --stack.back().remaining;
        if (!in.ReadU32(child->subtreeSize))
            return false;
        blocks.push_back(std::move(child));
        announced = 0;
    }
}

} // namespace

// Folds only a to z, by hand, so the result does not depend on the locale and other bytes are
// compared unchanged. The caller must supply 19 bytes.
VelmoraFileType IdentifyBytes(const uint8_t* first)
{
    char upper[kSignatureSize];
    for (size_t i = 0; i < kSignatureSize; ++i) {
        char c = static_cast<char>(first[i]);
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const struct
    {
        const char* text;
        // Bytes compared, which may be fewer than 19: the row of 13 matches whatever the remaining
        // six bytes hold.
        size_t count;
        VelmoraFileType type;
    } table[] = {
        {"VELMORA V1.00 FILE\x1A", 19, ftVelmora},  {"YABE V1.00 STUP FIL", 19, ftYabeSetup},
        {"XUNE V1.00 STUP FIL", 19, ftXuneSetup},   {"XUNE V2.00 STUP FIL", 19, ftXuneSetup},
        {"YABE V1.00 DATA FIL", 19, ftLoggerData},  {"YABE V1.01 DATA FIL", 19, ftLoggerData},
        {"XUNE V2.00 DATA FIL", 19, ftLoggerData},  {"XUNE V1.00 DATA FIL", 19, ftXuneData},
        {"KELT V1.00 DISPLAY ", 19, ftKeltDisplay}, {"KELT V1.01 DISPLAY ", 19, ftKeltDisplay},
        {"ZELK INI FILE", 13, ftZelkIni},           {"DORP V1.00 FILE\x1A", 16, ftDorp},
        {"DORP V2.00 FILE\x1A", 16, ftDorp},
    };
    for (const auto& row : table) {
        if (Starts(upper, row.text, row.count))
            return row.type;
    }
    return ftUnknown;
}

bool IdentifyFile(ByteReader& in, VelmoraFileType& type)
{
    uint8_t first[kSignatureSize];
    // On failure type is left as it was, so callers must not use it then.
    if (!in.Seek(0) || !in.Read(first, kSignatureSize))
        return false;
    type = IdentifyBytes(first);
    return true;
}

bool OpenSessionFile(TSession& session, ByteReader& in)
{
    VelmoraFileType type;
    if (!IdentifyFile(in, type))
        return false;
    session.fileType = type;
    switch (type) {
    case ftVelmora:
        return ReadVelmoraBlocks(session, in);
    case ftYabeSetup:
    case ftLoggerData:
    case ftXuneSetup:
    case ftXuneData:
        return ImportLoggerFile(session, in);
    // Types that are recognised but have no reader end here too, with the session's blocks
    // untouched.
    default:
        return false;
    }
}

bool OpenSessionFile(TSession& session, const std::string& fileName, std::string* why)
{
    ByteReader in;
    if (!in.Open(fileName)) {
        if (why) {
            *why = qyr::os::FileProblem(fileName);
            if (why->empty())
                *why = "cannot be read";
        }
        return false;
    }
    if (OpenSessionFile(session, in))
        return true;
    if (why) {
        // Size is tested before type: a file shorter than the signature fails in IdentifyFile, and
        // session.fileType then still holds its earlier value.
        if (in.Size() == 0)
            *why = "the file is empty";
        else if (in.Size() < kSignatureSize)
            *why = "cut short (" + std::to_string(in.Size()) + " bytes)";
        else if (session.fileType == ftUnknown)
            *why = "not a file of a known type";
        else
            *why = "damaged or cut short";
    }
    return false;
}

bool ReadVelmoraBlocks(TSession& session, ByteReader& in)
{
    // The old content goes before the first block is read, so a failed read does not bring it
    // back. The cursor is reset with it because it points into the old blocks.
    session.index.Drop();
    session.blocks.clear();
    session.cursor = Cursor();
    // The open reads the tree; a run's samples are read from the file when first used.
    std::shared_ptr<const DeferredFile> deferred;
    // The duplicate lets deferred values be loaded after the reader is gone. Without a usable one,
    // deferred stays null and ReadValue loads every blob at once.
    if (const int fd = in.DuplicateDescriptor(); fd >= 0) {
        deferred = std::make_shared<DeferredFile>(fd, in.Path());
        if (!deferred->Usable())
            deferred.reset();
    }
    if (ReadBlocks(session, in, deferred)) {
        RecountBlocks(session);
        return true;
    }
    // Never keep half a tree: its counts would announce blocks that are not there.
    session.blocks.clear();
    session.blocks.push_back(std::make_unique<TItemBlock>());
    return false;
}

// A size leaves out the block's own 4-byte size field, but a parent counts that field for each
// child. A root with one type entry has 4 + 2 = 6 bytes of its own; a child with one 2-byte value
// has 2 + 2 + 2 = 6; the root's size is 6 + 6 + 4 = 16.
bool ComputeBlockSizes(TSession& session)
{
    const int32_t n = session.BlockCount();
    std::vector<uint64_t> own(static_cast<size_t>(n)), acc(static_cast<size_t>(n), 0);
    for (int32_t b = 0; b < n; ++b) {
        const auto& block = session.Block(b);
        uint64_t size = 4 * static_cast<uint64_t>(block.types.size()) + 2;
        for (const auto& value : block.values)
            size += 2 + static_cast<uint64_t>(value.Size());
        own[static_cast<size_t>(b)] = size;
    }
    // Runs backwards because children have higher indices than their parent: by the time a block
    // is added to its parent, its own descendants are already summed in acc.
    for (int32_t b = n - 1; b > 0; --b) {
        auto i = static_cast<size_t>(b);
        acc[session.Block(b).parent] += own[i] + acc[i] + 4;
    }
    bool fits = true;
    for (int32_t b = 0; b < n; ++b) {
        auto i = static_cast<size_t>(b);
        uint64_t size = own[i] + acc[i];
        // The sum is 64-bit, so an overflow is noticed here. The truncated size is stored all the
        // same, so after false the sizes must not be written.
        fits = fits && size <= std::numeric_limits<uint32_t>::max();
        session.Block(b).subtreeSize = static_cast<uint32_t>(size);
    }
    return fits;
}

// The parent indices are not written. A reader rebuilds the tree from the order of the blocks and
// the counts of their types, so those counts must match the children that follow.
bool WriteVelmoraBlocks(const TSession& session, ByteSink& out)
{
    // The limit ReadBlocks applies, so that no file is written that it would refuse for its number
    // of blocks.
    if (session.blocks.size() > kMaxBlocks)
        return false;
    if (!out.Write(kVelmoraSignature, kSignatureSize))
        return false;
    // Starts at 0 and carries over from block to block, just as blobSize does in ReadBlocks.
    uint32_t lastBlobSize = 0;
    uint8_t head[4];
    for (const auto& block : session.blocks) {
        PutU32(head, block->subtreeSize);
        if (!out.Write(head, 4))
            return false;
        for (const auto& entry : block->types) {
            PutU16(head, entry.type);
            PutU16(head + 2, entry.count);
            if (!out.Write(head, 4))
                return false;
        }
        for (const auto& value : block->values) {
            if (!value.TryLoad())
                return false;
            // Readers size a blob by the last 1066 before it; one that disagrees would
            // make every reader misparse the rest of the file.
            if (value.id == kBlobValue && value.Size() != lastBlobSize)
                return false;
            PutU16(head, value.id);
            if (!out.Write(head, 2) || (value.Size() > 0 && !out.Write(value.Data(), value.Size())))
                return false;
            if (value.id == kBlobSizeValue)
                lastBlobSize = GetU32(value.Data());
        }
        PutU16(head, 0);
        if (!out.Write(head, 2))
            return false;
    }
    return true;
}

bool SaveSessionFile(TSession& session, const std::string& fileName, std::string* why,
                     std::optional<int> replaced, bool* taken)
{
    // Set before anything can fail, so the session keeps this type even when the save does not
    // succeed.
    session.fileType = ftVelmora;
    // Bytes still in the file that cannot be read any more: refused before anything is written.
    for (const auto& block : session.blocks) {
        for (const auto& value : block->values) {
            if (std::string problem; !value.TryLoad(&problem)) {
                if (why)
                    *why = problem;
                return false;
            }
        }
    }
    // Saved over the file the bytes come from: it loses its name, and only that changes.
    std::vector<const DeferredFile*> sources, overwritten;
    for (const auto& block : session.blocks) {
        for (const auto& value : block->values) {
            const DeferredFile* from = value.File();
            // Values held in memory have no file, and several blobs may share one, so each source
            // is asked for its name once. This has to come before the commit, after which fileName
            // names the new file.
            if (!from || std::find(sources.begin(), sources.end(), from) != sources.end())
                continue;
            sources.push_back(from);
            if (from->Names(fileName))
                overwritten.push_back(from);
        }
    }
    // Declared outside the lambda because its error and Taken are still needed after the attempt.
    qyr::os::AtomicFile file;
    std::string changed;
    const bool saved = [&] {
        if (!file.Open(fileName))
            return false;
        AtomicFileSink sink(file);
        const bool written = WriteVelmoraBlocks(session, sink);
        // A write from mapped pages their disk no longer gives fails without reading them
        // ("Bad address"): read now, the check below names the file and its disk.
        if (!written) {
            for (const auto& block : session.blocks)
                for (const auto& value : block->values)
                    value.ReadPages();
        }
        // The file changed while its bytes were being written: what was written is not it.
        for (const auto& block : session.blocks) {
            for (const auto& value : block->values) {
                if (!value.TryLoad(&changed))
                    return false; // the file's destructor drops the temporary file
            }
        }
        // Tests whether a descriptor was given, not its value, so 0 and -1 both lead to
        // CommitReplacing.
        return written && (replaced ? file.CommitReplacing(*replaced) : file.Commit());
    }();
    // Not reached when a value failed to load at the start; taken then keeps the caller's value.
    if (taken)
        *taken = file.Taken();
    // Only after a successful commit: until then the sources still have their name.
    if (saved) {
        for (const DeferredFile* source : overwritten)
            source->SavedOver();
    }
    // A changed source comes first as the more exact cause. The general text serves refusals that
    // involve no system error, such as a blob whose size disagrees with its 1066.
    if (!saved && why)
        *why = !changed.empty()       ? changed
               : file.Error().empty() ? "cannot write " + fileName
                                      : file.Error();
    return saved;
}

} // namespace velmora
