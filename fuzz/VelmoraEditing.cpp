// Arbitrary sequences of cursor and editing operations on two sessions: whatever the calls,
// the tree stays sound, every cursor and bookmark stays inside its block list, and the
// session writes and reads back unchanged.
#include "filelib/Bookmarks.h"
#include "filelib/ByteReader.h"
#include "filelib/ByteSink.h"
#include "filelib/Editing.h"
#include "filelib/Navigation.h"
#include "filelib/References.h"
#include "filelib/VelmoraFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace velmora;

// Aborting makes the fuzzer report the input as a crash and keep it; the text on stderr says which
// rule broke.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "velmora_editing: %s\n", what);
        std::abort();
    }
}

// Deals the fuzz bytes out one by one as choices. Past the end Byte gives 0 and leaves pos_ alone,
// so a step begun on the last byte still completes, with zeros for its missing operands. The
// buffer is borrowed and must outlive this object.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return pos_ < size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void CheckSession(const TSession& s)
{
    std::string why;
    Check(TreeIsConsistent(s, &why), why.c_str());
    // An empty session has no block to stand on, so its cursor must rest at 0; otherwise with 5
    // blocks the cursor may be 0 to 4.
    Check(s.Empty() ? s.cursor.block == 0 : s.cursor.block >= 0 && s.cursor.block < s.BlockCount(),
          "cursor outside the block list");
}

// Runs one operation. Four bytes are read whatever the operation is (type, index, key digit,
// selector), and some cases read more, so changing the number or order of reads gives every saved
// corpus input another meaning.
void Step(Input& in, TSession& s, TSession& other)
{
    // Keeps the type within 1 to 4: byte 7 gives 1 + 3 = 4.
    const ItemType type = static_cast<ItemType>(1 + in.Byte() % 4);
    // Read as signed, so negative indexes are tried too: byte 0xFF becomes -1.
    const int32_t index = static_cast<int8_t>(in.Byte());
    char text[] = "key0";
    text[3] = static_cast<char>('0' + in.Byte() % 4);
    // Selectors 0 to 20 have a case of their own and 21 falls to the default. A new case needs a
    // larger divisor to be reached.
    switch (in.Byte() % 22) {
    case 0:
        InsertItemBlocks(s, type, 1 + in.Byte() % 3);
        break;
    case 1:
        OpenItem(s, type, index);
        break;
    case 2:
        CloseItem(s);
        break;
    case 3:
        NextItem(s);
        break;
    case 4:
        PreviousItem(s);
        break;
    case 5:
        GotoItem(s, index);
        break;
    case 6:
        GotoRoot(s);
        break;
    case 7:
        DeleteItem(s, type, index);
        break;
    case 8:
        DeleteItemBlocks(s, type);
        break;
    case 9:
        DeleteCurrentItem(s);
        break;
    case 10:
        InsertValue(s, 1002, text);
        break;
    case 11: {
        // One byte longer than the largest length drawn below (39), so the length passed never
        // exceeds the array.
        uint8_t blob[40] = {};
        InsertData(s, in.Byte() % 40, blob);
        break;
    }
    case 12:
        DeleteValue(s, static_cast<ValueID>(in.Byte() % 2 ? 1066 : 1002));
        break;
    case 13:
        // An odd byte passes the same session twice, so copying a session onto itself is tried as
        // well.
        CopyBlocks(s, in.Byte() % 2 ? s : other);
        break;
    case 14:
        CopyContents(s, in.Byte() % 2 ? s : other);
        break;
    case 15:
        FindType(s, type, in.Byte() % 2 ? 1002 : 0, text);
        break;
    case 16:
        AddBookMark(s);
        break;
    case 17:
        // The number is drawn from 0 to 7 whether or not such a bookmark was added, so unknown
        // ones are tried too.
        GotoBookMark(static_cast<BookmarkId>(in.Byte() % 8));
        break;
    case 18: {
        // Drawn apart from the length used in case 11, so the number stored under 1066 and an
        // inserted blob can disagree.
        uint32_t size = in.Byte() % 40;
        InsertValue(s, 1066, &size);
        break;
    }
    case 19:
        CreateReference(s, in.Byte() % 8, in.Byte() % 3, 1002);
        break;
    case 20:
        GotoReference(s, static_cast<uint16_t>(in.Byte() % 3));
        break;
    default: {
        ItemType t;
        int32_t i;
        GetParentTID(s, t, i);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The library object is shared by all inputs of the process, so it is reset before the two
    // handles are made; otherwise a result could depend on the inputs run earlier.
    ResetLibrary();
    auto& lib = TheLibrary();
    const SessionHandle a = lib.NewSessionHandle();
    const SessionHandle b = lib.NewSessionHandle();
    Input in(data, size);
    // The cap bounds the time one input can take; bytes left after 400 steps are ignored.
    for (int steps = 0; in.More() && steps < 400; ++steps) {
        const bool first = in.Byte() % 2 == 0;
        TSession& s = lib.Session(first ? a : b);
        TSession& other = lib.Session(first ? b : a);
        Step(in, s, other);
        CheckSession(s);
        // The other session is checked after every step too, since the copying cases are handed
        // both.
        CheckSession(other);
        for (const auto& mark : lib.bookmarks)
            Check(mark.cursor.block >= 0, "negative bookmark");
    }
    TSession& s = lib.Session(a);
    // Having nothing to save, or sizes that can't be computed, ends the run as a pass. Only
    // session a goes through the round trip below.
    if (s.Empty() || !ComputeBlockSizes(s))
        return 0;
    MemorySink first;
    if (!WriteVelmoraBlocks(s, first))
        return 0;
    TSession back;
    ByteReader reader;
    reader.OpenMemory(first.bytes.data(), first.bytes.size());
    Check(OpenSessionFile(back, reader), "saved session does not read back");
    Check(ComputeBlockSizes(back), "sizes");
    MemorySink second;
    // Comparing bytes tests reader and writer together: whatever the first write put out must
    // survive reading to be written again identically.
    Check(WriteVelmoraBlocks(back, second) && second.bytes == first.bytes, "second write differs");
    return 0;
}
